/*
 * Embeds the editor in a black, opaque Frame that is attached to the host's X11 window. Sizes
 * cross to the host in physical pixels: toPhysical multiplies the editor's logical size by
 * hostScale and toLogical divides, each rounding. When the editor resizes itself,
 * componentMovedOrResized refits the frame and asks the host to follow, unless the resize came
 * from setSize. Host-requested sizes pass through adjustSize and the editor's constrainer first.
 * create must run before the sizing and window calls, which return false without an editor.
 */
#include "plugin/clap/EditorHost.h"

#include <cmath>
#include <cstring>

namespace quarvel::clap
{

// What goes into the host's window: the editor at the host's scale, sized in physical pixels.
class EditorHost::Frame : public juce::Component
{
public:
    // Opaque black fill covers any area the editor does not paint.
    Frame() { setOpaque (true); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

EditorHost::EditorHost (juce::AudioProcessor& p, const clap_host_t& h) : processor (p), host (h)
{
    // Null when the host lacks the GUI extension; resize requests are then skipped.
    hostGui = static_cast<const clap_host_gui_t*> (host.get_extension (&host, CLAP_EXT_GUI));
}

EditorHost::~EditorHost()
{
    destroy();
}

bool EditorHost::isApiSupported (const char* api, bool isFloating) noexcept
{
    // Only embedded X11 windows are accepted; a null api or floating window is refused.
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating;
}

bool EditorHost::create()
{
    // A second create keeps the existing editor and succeeds.
    if (editor != nullptr)
        return true;

    editor.reset (processor.createEditorIfNeeded());

    if (editor == nullptr)
        return false;

    frame = std::make_unique<Frame>();

    // The scale factor is set only when the host scale differs from 1.
    if (! juce::approximatelyEqual (hostScale, 1.0f))
        editor->setScaleFactor (hostScale);

    frame->addAndMakeVisible (*editor);
    editor->setTopLeftPosition (0, 0);
    editor->addComponentListener (this);
    // Sizes the frame once the editor is placed and listened to.
    fitFrame();
    return true;
}

void EditorHost::destroy()
{
    if (editor == nullptr)
        return;

    editor->removeComponentListener (this);
    frame->setVisible (false);
    // As the framework's own wrappers do: the processor forgets the editor before it goes.
    processor.editorBeingDeleted (editor.get());
    // The editor is reset before the frame that contains it.
    editor.reset();
    frame.reset();
}

juce::Rectangle<int> EditorHost::toPhysical (juce::Rectangle<int> logical) const
{
    // Scales width and height at origin 0,0. For example, 800x600 at scale 1.5 becomes 1200x900;
    // toLogical of 1201 at 1.5 gives 801.
    return { juce::roundToInt ((float) logical.getWidth() * hostScale),
             juce::roundToInt ((float) logical.getHeight() * hostScale) };
}

juce::Rectangle<int> EditorHost::toLogical (juce::Rectangle<int> physical) const
{
    return { juce::roundToInt ((float) physical.getWidth() / hostScale),
             juce::roundToInt ((float) physical.getHeight() / hostScale) };
}

void EditorHost::fitFrame()
{
    // Never lets the frame reach zero size.
    frame->setSize (juce::jmax (1, toPhysical (editor->getLocalBounds()).getWidth()),
                    juce::jmax (1, toPhysical (editor->getLocalBounds()).getHeight()));
}

bool EditorHost::getSize (uint32_t& width, uint32_t& height) const
{
    if (editor == nullptr)
        return false;

    const auto size = toPhysical (editor->getLocalBounds());
    width = (uint32_t) juce::jmax (1, size.getWidth());
    height = (uint32_t) juce::jmax (1, size.getHeight());
    return true;
}

bool EditorHost::canResize() const
{
    return editor != nullptr && editor->isResizable();
}

bool EditorHost::getResizeHints (clap_gui_resize_hints_t& hints) const
{
    if (! canResize())
        return false;

    hints = {};
    hints.can_resize_horizontally = true;
    hints.can_resize_vertically = true;

    // Expresses the ratio over 1000. For example, a ratio of 1.5 becomes 1500:1000, and a ratio of
    // 0 or less adds no aspect hint.
    if (auto* constrainer = editor->getConstrainer())
    {
        const auto ratio = constrainer->getFixedAspectRatio();

        if (ratio > 0.0)
        {
            hints.preserve_aspect_ratio = true;
            hints.aspect_ratio_width = (uint32_t) juce::roundToInt (ratio * 1000.0);
            hints.aspect_ratio_height = 1000;
        }
    }

    return true;
}

juce::Rectangle<int> EditorHost::constrained (juce::Rectangle<int> wanted) const
{
    // Lets the constrainer adjust the wanted size as if the bottom-right corner were dragged,
    // keeping the top-left fixed.
    if (auto* constrainer = editor->getConstrainer())
        constrainer->checkBounds (wanted, editor->getLocalBounds(), {}, false, false, true, true);

    return wanted;
}

bool EditorHost::adjustSize (uint32_t& width, uint32_t& height) const
{
    if (! canResize())
        return false;

    // Caps each side at 32768 before the int cast and the scale division.
    const auto wanted = toLogical ({ (int) juce::jmin (width, 1u << 15), (int) juce::jmin (height, 1u << 15) });
    const auto fitted = toPhysical (constrained (wanted));
    width = (uint32_t) juce::jmax (1, fitted.getWidth());
    height = (uint32_t) juce::jmax (1, fitted.getHeight());
    return true;
}

bool EditorHost::setSize (uint32_t width, uint32_t height)
{
    if (editor == nullptr)
        return false;

    uint32_t w = 0, h = 0;
    // A request matching the current size succeeds even when the editor cannot resize.
    getSize (w, h);

    if (w == width && h == height)
        return true;

    if (! canResize())
        return false;

    w = width;
    h = height;
    // The host's size is fitted to the editor's limits first; canResize was already checked, so
    // the result is not needed.
    adjustSize (w, h);

    {
        const auto logical = toLogical ({ (int) w, (int) h });
        // Suppresses the request_resize that the editor's own resize would trigger through
        // componentMovedOrResized.
        const juce::ScopedValueSetter<bool> forHost (isResizingForHost, true);
        editor->setSize (logical.getWidth(), logical.getHeight());
    }

    getSize (w, h);
    // Fails when constraints or rounding give a different size than the host asked for.
    return w == width && h == height;
}

bool EditorHost::setScale (double scale)
{
    if (! std::isfinite (scale) || scale <= 0.0)
        return false;

    hostScale = (float) scale;

    // With no editor, only the scale is stored and create applies it later. An editor already at
    // this scale is left alone.
    if (editor == nullptr || juce::approximatelyEqual (editor->getTransform().mat00, hostScale))
        return true;

    const auto before = frame->getBounds();
    editor->setScaleFactor (hostScale);
    fitFrame();

    // Once embedded, the host's window follows the new physical size.
    if (frame->isOnDesktop() && frame->getBounds() != before && hostGui != nullptr && hostGui->request_resize != nullptr)
        hostGui->request_resize (&host, (uint32_t) frame->getWidth(), (uint32_t) frame->getHeight());

    return true;
}

bool EditorHost::setParent (const clap_window_t* window)
{
    // A zero X11 window id, an unsupported api or a missing editor is refused.
    if (editor == nullptr || window == nullptr || ! isApiSupported (window->api, false) || window->x11 == 0)
        return false;

    // The X11 window id is passed as the native parent handle.
    frame->addToDesktop (0, reinterpret_cast<void*> (window->x11));
    frame->setVisible (true);
    return frame->isOnDesktop();
}

bool EditorHost::show()
{
    if (editor == nullptr)
        return false;

    frame->setVisible (true);
    return true;
}

bool EditorHost::hide()
{
    if (editor == nullptr)
        return false;

    frame->setVisible (false);
    return true;
}

void EditorHost::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Moves are ignored; only size changes concern the host.
    if (! wasResized)
        return;

    fitFrame();

    if (isResizingForHost || hostGui == nullptr || hostGui->request_resize == nullptr)
        return;

    hostGui->request_resize (&host, (uint32_t) frame->getWidth(), (uint32_t) frame->getHeight());
}

} // namespace quarvel::clap
