#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>

// Review sheets written beside the artwork: the panel composed as the editor draws it in image
// mode, and a contact sheet of every image. Decoded from the written bytes, as the panel decodes them.
namespace artwork
{

using EncodedFiles = std::map<juce::String, juce::MemoryBlock>;

juce::Image composePanelPreview (const EncodedFiles& files, bool is2x);
juce::Image drawContactSheet (const EncodedFiles& files, bool is2x);

} // namespace artwork
