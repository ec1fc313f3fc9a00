#pragma once

#include "plugin/clap/ClapExtensions.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quarvel::clap
{

// The processor's editor embedded in the host's X11 window. Its size follows the editor: when the
// editor resizes itself the host is asked to follow, and host resizes stay within the editor's
// limits. A host's content scale is applied as JUCE's VST3 wrapper applies it on Linux (the
// editor's scale factor, inside a frame); the host sees X11 sizes in physical pixels. Message thread.
class EditorHost : private juce::ComponentListener
{
public:
    EditorHost (juce::AudioProcessor& processor, const clap_host_t& host);
    ~EditorHost() override;

    static bool isApiSupported (const char* api, bool isFloating) noexcept;

    bool create();
    void destroy();
    bool exists() const noexcept { return editor != nullptr; }

    bool getSize (uint32_t& width, uint32_t& height) const;
    bool canResize() const;
    bool getResizeHints (clap_gui_resize_hints_t& hints) const;
    bool adjustSize (uint32_t& width, uint32_t& height) const;
    bool setSize (uint32_t width, uint32_t height);
    bool setScale (double scale);
    bool setParent (const clap_window_t* window);
    bool show();
    bool hide();

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

private:
    class Frame;

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    juce::Rectangle<int> constrained (juce::Rectangle<int> wanted) const;
    juce::Rectangle<int> toPhysical (juce::Rectangle<int> logical) const;
    juce::Rectangle<int> toLogical (juce::Rectangle<int> physical) const;
    void fitFrame();

    juce::AudioProcessor& processor;
    const clap_host_t& host;
    const clap_host_gui_t* hostGui = nullptr;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<Frame> frame;
    float hostScale = 1.0f;
    bool isResizingForHost = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorHost)
};

} // namespace quarvel::clap
