#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvik
{

// The glass key of the preset browser and the quick-start panel; its name is its label. The owner
// repaints it after changing the flags. Message thread.
class GlassButton : public juce::Button
{
public:
    explicit GlassButton (const juce::String& name);

    bool accent = false;
    bool lit = false;

    void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassButton)
};

} // namespace orvik
