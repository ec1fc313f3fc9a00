#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

// The hostile and damaged shapes of outside files and streams, built for any root element, so
// that the in-process tests, the module tests and the benchmark feed every reader the same ones.
namespace caldris::test::hostile
{

// A document whose root <tag attributes> holds elements nested `levels` deep, the root included.
inline std::string nested (const std::string& tag, const std::string& attributes, int levels)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + tag + " " + attributes + ">";
    text.reserve (text.size() + (size_t) levels * 8);

    for (int i = 1; i < levels; ++i)
        text += "<x>";

    for (int i = 1; i < levels; ++i)
        text += "</x>";

    return text + "</" + tag + ">";
}

// One attribute made of line-feed references, about `bytes` long.
inline std::string referenceHeavy (const std::string& tag, const std::string& attributes, int bytes)
{
    std::string text = "<" + tag + " " + attributes + " notes=\"";

    for (int i = 0; i < bytes / 5; ++i)
        text += "&#10;";

    return text + "\"/>";
}

// A well-formed document padded past `bytes`.
inline std::string oversize (const std::string& tag, const std::string& attributes, juce::int64 bytes)
{
    std::string text = "<" + tag + " " + attributes + ">";
    text.append ((size_t) bytes, ' ');
    return text + "</" + tag + ">";
}

inline std::string nestedJson (int levels)
{
    return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']');
}

// The framework's plug-in state container ("VC2!", length, text, zero) around a text.
inline juce::MemoryBlock hostState (const std::string& xml)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) xml.size());
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

enum class Special { fifo, device, symlinkLoop };

inline const char* describe (Special kind)
{
    switch (kind)
    {
        case Special::fifo:        return "a FIFO";
        case Special::device:      return "a device";
        case Special::symlinkLoop: return "a symlink loop";
    }

    return "";
}

// Puts a file of that kind at `file`; the device is a link to /dev/zero, which never ends.
inline bool makeSpecial (const juce::File& file, Special kind)
{
    file.getParentDirectory().createDirectory();
    file.deleteRecursively();
    const auto path = file.getFullPathName();

    switch (kind)
    {
        case Special::fifo:
            return ::mkfifo (path.toRawUTF8(), 0644) == 0;

        case Special::device:
            return ::symlink ("/dev/zero", path.toRawUTF8()) == 0;

        case Special::symlinkLoop:
        {
            const auto other = file.getSiblingFile (file.getFileName() + ".loop");
            other.deleteFile();
            return ::symlink (other.getFullPathName().toRawUTF8(), path.toRawUTF8()) == 0
                && ::symlink (path.toRawUTF8(), other.getFullPathName().toRawUTF8()) == 0;
        }
    }

    return false;
}

// A reader that blocks on a FIFO would hang the test: after two seconds this opens the FIFO's
// writing end, which lets the reader go on, and the test fails instead.
class FifoWatchdog
{
public:
    explicit FifoWatchdog (const juce::File& file)
        : thread ([this, path = file.getFullPathName().toStdString()]
          {
              const auto start = std::chrono::steady_clock::now();

              while (! isDone)
              {
                  if (std::chrono::steady_clock::now() - start > std::chrono::seconds (2))
                      if (const auto handle = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW); handle >= 0)
                      {
                          // Only a FIFO with a reader waiting opens like this.
                          struct stat info {};
                          hasBlocked = hasBlocked || (::fstat (handle, &info) == 0 && S_ISFIFO (info.st_mode));
                          ::close (handle);
                      }

                  std::this_thread::sleep_for (std::chrono::milliseconds (5));
              }
          })
    {
    }

    ~FifoWatchdog() { finish(); }

    bool finish()
    {
        isDone = true;

        if (thread.joinable())
            thread.join();

        return hasBlocked;
    }

private:
    std::atomic<bool> isDone { false }, hasBlocked { false };
    std::thread thread;
};

} // namespace caldris::test::hostile
