/* Clicks the first mouse button at a screen position on the X display in DISPLAY, through the
   XTEST extension: under Xvfb without a window manager, clicks reach a host's widgets where
   keystrokes do not. Usage: xclick X Y [COUNT] */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

typedef void* (*OpenDisplay) (const char*);
typedef int (*CloseDisplay) (void*);
typedef int (*Flush) (void*);
typedef int (*FakeMotion) (void*, int, int, int, unsigned long);
typedef int (*FakeButton) (void*, unsigned, int, unsigned long);

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        fprintf (stderr, "usage: xclick X Y [COUNT]\n");
        return 2;
    }

    void* x11 = dlopen ("libX11.so.6", RTLD_NOW);
    void* xtst = dlopen ("libXtst.so.6", RTLD_NOW);

    if (x11 == NULL || xtst == NULL)
    {
        fprintf (stderr, "xclick: libX11 or libXtst missing\n");
        return 1;
    }

    OpenDisplay openDisplay = (OpenDisplay) dlsym (x11, "XOpenDisplay");
    CloseDisplay closeDisplay = (CloseDisplay) dlsym (x11, "XCloseDisplay");
    Flush flush = (Flush) dlsym (x11, "XFlush");
    FakeMotion motion = (FakeMotion) dlsym (xtst, "XTestFakeMotionEvent");
    FakeButton button = (FakeButton) dlsym (xtst, "XTestFakeButtonEvent");
    void* display = openDisplay (NULL);

    if (display == NULL)
    {
        fprintf (stderr, "xclick: no X display\n");
        return 1;
    }

    const int count = argc > 3 ? atoi (argv[3]) : 1;
    motion (display, -1, atoi (argv[1]), atoi (argv[2]), 0);
    flush (display);
    usleep (100000);

    for (int i = 0; i < count; ++i)
    {
        button (display, 1, 1, 0);
        button (display, 1, 0, 0);
        flush (display);
        usleep (60000);
    }

    closeDisplay (display);
    return 0;
}
