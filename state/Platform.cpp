#include "state/Platform.h"

#include "engine/CaldrisProcessor.h"

namespace quarvel
{

int numPrograms()
{
    return 1;
}

juce::String factoryProgramName (int index)
{
    return index == 0 ? juce::String ("Init") : juce::String();
}

Platform::Platform (CaldrisProcessor& p, juce::AudioProcessorValueTreeState& tree, juce::UndoManager& undo)
    : processor (p), parameters (tree), undoManager (undo)
{
}

Platform::~Platform() = default;

void Platform::beginAudioBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&, bool) noexcept
{
}

void Platform::applySwitchFade (juce::AudioBuffer<float>&, int, double, double) noexcept
{
}

void Platform::setCurrentProgram (int)
{
}

int Platform::currentProgram() const
{
    return 0;
}

void Platform::writeState (juce::MemoryBlock& destination)
{
    if (auto xml = parameters.copyState().createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

void Platform::readState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

} // namespace quarvel
