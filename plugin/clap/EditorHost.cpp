#include "plugin/clap/EditorHost.h"

#include <cstring>

namespace quarvel::clap
{

EditorHost::EditorHost (juce::AudioProcessor& p, const clap_host_t& h) : processor (p), host (h)
{
    hostGui = static_cast<const clap_host_gui_t*> (host.get_extension (&host, CLAP_EXT_GUI));
}

EditorHost::~EditorHost()
{
    destroy();
}

bool EditorHost::isApiSupported (const char* api, bool isFloating) noexcept
{
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating;
}

bool EditorHost::create()
{
    if (editor != nullptr)
        return true;

    editor.reset (processor.createEditorIfNeeded());

    if (editor == nullptr)
        return false;

    editor->addComponentListener (this);
    return true;
}

void EditorHost::destroy()
{
    if (editor == nullptr)
        return;

    editor->removeComponentListener (this);
    editor->setVisible (false);
    editor.reset();
}

bool EditorHost::getSize (uint32_t& width, uint32_t& height) const
{
    if (editor == nullptr)
        return false;

    width = (uint32_t) juce::jmax (1, editor->getWidth());
    height = (uint32_t) juce::jmax (1, editor->getHeight());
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
    if (auto* constrainer = editor->getConstrainer())
        constrainer->checkBounds (wanted, editor->getLocalBounds(), {}, false, false, true, true);

    return wanted;
}

bool EditorHost::adjustSize (uint32_t& width, uint32_t& height) const
{
    if (! canResize())
        return false;

    const auto fitted = constrained ({ (int) juce::jmin (width, 1u << 15), (int) juce::jmin (height, 1u << 15) });
    width = (uint32_t) juce::jmax (1, fitted.getWidth());
    height = (uint32_t) juce::jmax (1, fitted.getHeight());
    return true;
}

bool EditorHost::setSize (uint32_t width, uint32_t height)
{
    if (editor == nullptr)
        return false;

    if ((int) width == editor->getWidth() && (int) height == editor->getHeight())
        return true;

    if (! canResize())
        return false;

    auto w = width, h = height;
    adjustSize (w, h);

    const juce::ScopedValueSetter<bool> forHost (isResizingForHost, true);
    editor->setSize ((int) w, (int) h);
    return w == width && h == height;
}

bool EditorHost::setParent (const clap_window_t* window)
{
    if (editor == nullptr || window == nullptr || ! isApiSupported (window->api, false) || window->x11 == 0)
        return false;

    editor->addToDesktop (0, reinterpret_cast<void*> (window->x11));
    editor->setVisible (true);
    return editor->isOnDesktop();
}

bool EditorHost::show()
{
    if (editor == nullptr)
        return false;

    editor->setVisible (true);
    return true;
}

bool EditorHost::hide()
{
    if (editor == nullptr)
        return false;

    editor->setVisible (false);
    return true;
}

void EditorHost::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (! wasResized || isResizingForHost || hostGui == nullptr || hostGui->request_resize == nullptr)
        return;

    hostGui->request_resize (&host, (uint32_t) component.getWidth(), (uint32_t) component.getHeight());
}

} // namespace quarvel::clap
