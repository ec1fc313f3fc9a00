/*
 * Sets up and drives one plug-in instance: bus layout, parameter lookup, preparation for a sample
 * rate, dispatch of each process call, state, programs and the editor. The constructor looks up
 * every parameter once, so the audio thread reads their atomic values directly. prepareToPlay must
 * run before rendering: it sizes the scratch buffers, prepares the oversampler and loudness match,
 * sets the ramp lengths, chooses oversampling and resets the DSP at the resulting rate.
 * processBlock renders through timed changes when a wrapper has supplied them, otherwise as one
 * block, then applies the platform's switch fade and feeds the analyser. State and programs are
 * delegated to the platform.
 */
#include "engine/CaldrisProcessor.h"

#include "editor/CaldrisEditor.h"

#include "editor/ImageCache.h"
#include "engine/BandTable.h"
#include "engine/ParameterLayout.h"
#include "online/BackgroundJob.h"
#include "online/Diagnostics.h"

#include <cstdlib>

namespace
{
    // Shared by every instance in the process; counts the processors currently alive.
    std::atomic<int> processorCount { 0 };
}

CaldrisProcessor::CaldrisProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, "CALDRIS", caldris::createParameterLayout()),
      platform (*this, parameters, undoManager)
{
    // Resting values (unity output, bypass off, mix at 100 %, delta off) so that nothing fades
    // before prepareToPlay sets the ramps from the parameters.
    outputRamp.setCurrentAndTargetValue (1.0f);
    bypassRamp.setCurrentAndTargetValue (0.0f);
    mixRamp.setCurrentAndTargetValue (1.0f);
    deltaRamp.setCurrentAndTargetValue (0.0f);

    lookUpParameters();
    processorCount.fetch_add (1);

    orvik::diag::writeLog ("CALDRIS EQ " JucePlugin_VersionString " loaded (" + orvik::diag::wrapperTypeName (*this) + ")");
}

CaldrisProcessor::~CaldrisProcessor()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last live instance
    // and the shared image cache can go.
    if (processorCount.fetch_sub (1) == 1)
        quarvel::ui::clearImageCache();
}

int CaldrisProcessor::processorsAlive() noexcept
{
    return processorCount.load();
}

void CaldrisProcessor::lookUpParameters()
{
    // The layout makes every one of these; the audio path reads them without checking.
    auto raw = [this] (const juce::String& id)
    {
        const auto* parameter = parameters.getParameter (id);
        jassert (parameter != nullptr);
        return parameter;
    };

    for (int b = 0; b < caldris::numBands; ++b)
    {
        // Each band's parameter ids are its table prefix followed by a suffix such as "Gain" or
        // "Freq".
        const juce::String prefix (caldris::bandTable[(size_t) b].idPrefix);
        values.bandGain[b] = raw (prefix + "Gain");
        values.bandFreq[b] = raw (prefix + "Freq");
        values.bandOn[b] = raw (prefix + "On");
        values.bandChannel[b] = raw (prefix + "Chan");
    }

    values.hpf = raw ("hpf");
    values.lpf = raw ("lpf");
    values.interact = raw ("interact");
    values.scale = raw ("scale");
    values.step = raw ("step");
    values.eqIn = raw ("eqIn");
    values.os = raw ("os");
    values.drive = raw ("drive");
    values.preamp = raw ("preamp");
    values.transfo = raw ("transfo");
    values.tolerance = raw ("tolerance");
    values.hmfDyn = raw ("hmfDyn");
    values.mix = raw ("mix");
    values.delta = raw ("delta");
    values.autoGain = raw ("autoGain");
    values.output = raw ("output");
    values.bypass = raw ("bypass");

    // Kept as a bool parameter so that it can be handed to the host through getBypassParameter.
    bypassParameter = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter ("bypass"));
    jassert (bypassParameter != nullptr);
}

const juce::String CaldrisProcessor::getName() const
{
    return "CALDRIS EQ";
}

bool CaldrisProcessor::isOversamplingWanted (double sampleRate) const noexcept
{
    // The choice is rounded and only index 1 asks for oversampling, and only below 88 kHz: 44.1 or
    // 48 kHz runs at 88.2 or 96 kHz inside, while 96 kHz stays as it is.
    return juce::roundToInt (load (values.os)) == 1 && sampleRate < 88000.0;
}

float CaldrisProcessor::outputGainTarget() const noexcept
{
    const auto outputDb = load (values.output);
    // -100 dB and below means silence; otherwise dB becomes a linear gain, so -6 dB gives about
    // 0.501.
    return outputDb <= -100.0f ? 0.0f : std::pow (10.0f, outputDb / 20.0f);
}

void CaldrisProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // At least 512 samples; renderBlock cuts any longer call into sub-blocks of this size, so a
    // host that reports small or wrong block sizes still fits.
    const auto size = juce::jmax (512, samplesPerBlock);

    // Reallocates only when the size or channel count changes, so repeated prepares with the same
    // set-up keep their buffers.
    if (scratchA.getNumSamples() != size || scratchA.getNumChannels() != 2)
        scratchA.setSize (2, size);
    // scratchB always matches scratchA, since the dry and raw copies of a sub-block share its
    // size.
    if (scratchB.getNumSamples() != scratchA.getNumSamples() || scratchB.getNumChannels() != 2)
        scratchB.setSize (2, scratchA.getNumSamples());

    hostSampleRate = sampleRate;

    oversampler.prepare (size);

    loudness.prepare (sampleRate);
    autoGainWasOn = load (values.autoGain) > 0.5f;

    // Ramp lengths are counted in host-rate samples: 20 ms at 48 kHz is 960 samples for the mix,
    // and 10 ms is 480 for delta.
    mixRamp.reset ((int) std::floor (0.02 * sampleRate));
    mixRamp.setCurrentAndTargetValue (load (values.mix) / 100.0f);
    deltaRamp.reset ((int) std::floor (0.01 * sampleRate));
    deltaRamp.setCurrentAndTargetValue (load (values.delta) > 0.5f ? 1.0f : 0.0f);

    // Chosen before resetDsp so that the colour chain and EQ are prepared at twice the host rate
    // when oversampling is on.
    oversamplingActive = isOversamplingWanted (sampleRate);
    resetDsp (oversamplingActive ? 2.0 * sampleRate : sampleRate);

    outputRamp.reset ((int) std::floor (0.02 * sampleRate));
    outputRamp.setCurrentAndTargetValue (outputGainTarget());
    bypassRamp.reset ((int) std::floor (0.02 * sampleRate));
    bypassRamp.setCurrentAndTargetValue (load (values.bypass) > 0.5f ? 1.0f : 0.0f);
    // A full spacing lets the first change of the next call land at its own sample.
    samplesSinceChange = minChangeSpacing;

    // Hosts prepare often; the log keeps only changes of set-up.
    if (sampleRate != loggedSampleRate || samplesPerBlock != loggedBlockSize)
    {
        loggedSampleRate = sampleRate;
        loggedBlockSize = samplesPerBlock;
        orvik::diag::writeLog ("Prepared at " + juce::String (sampleRate, 0) + " Hz, blocks of up to "
                               + juce::String (samplesPerBlock) + " samples, oversampling "
                               + (oversamplingActive ? "on" : "off"));
    }
}

void CaldrisProcessor::releaseResources()
{
}

void CaldrisProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    platform.beginAudioBlock (buffer, midi, false);

    // The acquire pairs with the release in useTimedParameterChanges, so the change list is fully
    // visible once its pointer is seen.
    if (auto* changes = timedChanges.load (std::memory_order_acquire))
        renderWithChanges (buffer, *changes);
    else
        renderBlock (buffer);

    const auto outputChannels = getMainBusNumOutputChannels();
    const auto fadeChannels = juce::jmin (buffer.getNumChannels(), outputChannels);

    if (fadeChannels > 0)
    {
        // The buffer is marked as holding audio before the fade, whatever the host flagged it as.
        buffer.setNotClear();
        platform.applySwitchFade (buffer, 30.0);
    }

    // The analyser takes at most two channels; a mono output passes null for the second.
    const auto analyserChannels = juce::jmin (buffer.getNumChannels(), juce::jmin (2, outputChannels));

    if (analyserChannels > 0)
        analyser.push (buffer.getReadPointer (0), analyserChannels > 1 ? buffer.getReadPointer (1) : nullptr,
                       buffer.getNumSamples());

    // MIDI is accepted but none is produced, so whatever came in is dropped.
    midi.clear();
}

void CaldrisProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    platform.beginAudioBlock (buffer, midi, true);
    midi.clear();
    // While the host bypasses, the input passes unchanged apart from copying mono to stereo or
    // clearing the output channels that have no input.
    fillOutputChannels (buffer);
}

double CaldrisProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool CaldrisProcessor::acceptsMidi() const
{
    return true;
}

bool CaldrisProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorParameter* CaldrisProcessor::getBypassParameter() const
{
    return bypassParameter;
}

namespace
{
    // The framework's window system falls back to display :0 when none is named; an X server there
    // that goes away ends the whole host. Without a display named there is no editor.
    bool isDisplayNamed()
    {
        const auto* display = std::getenv ("DISPLAY");
        return display != nullptr && *display != 0;
    }
}

juce::AudioProcessorEditor* CaldrisProcessor::createEditor()
{
    // With no display named, neither an editor nor a window is created.
    return isDisplayNamed() ? new CaldrisEditor (*this) : nullptr;
}

bool CaldrisProcessor::hasEditor() const
{
    return isDisplayNamed();
}

int CaldrisProcessor::getNumPrograms()
{
    return quarvel::numPrograms();
}

int CaldrisProcessor::getCurrentProgram()
{
    return platform.currentProgram();
}

void CaldrisProcessor::setCurrentProgram (int index)
{
    platform.setCurrentProgram (index);
}

const juce::String CaldrisProcessor::getProgramName (int index)
{
    return quarvel::factoryProgramName (index);
}

void CaldrisProcessor::changeProgramName (int, const juce::String&)
{
}

void CaldrisProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    platform.writeState (destination);
}

void CaldrisProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool CaldrisProcessor::restoreState (const void* data, int sizeInBytes)
{
    // The result is kept for wasLastStateLoaded, since setStateInformation discards it.
    const auto isLoaded = platform.readState (data, sizeInBytes);
    lastStateLoaded.store (isLoaded);
    return isLoaded;
}

bool CaldrisProcessor::wasLastStateLoaded() const noexcept
{
    return lastStateLoaded.load();
}

void CaldrisProcessor::refuseStateStream (size_t bytesRead)
{
    // A refused stream counts as a state not loaded, and the log keeps the limit and how much was
    // read.
    lastStateLoaded.store (false);
    orvik::diag::writeLog ("A host state of more than " + juce::String ((juce::int64) caldris::maxStateStreamBytes)
                           + " bytes was refused (" + juce::String ((juce::int64) bytesRead) + " bytes read)");
}

void CaldrisProcessor::useTimedParameterChanges (caldris::TimedParameterChanges* changes) noexcept
{
    // Release pairs with the acquire in processBlock; storing null returns processing to
    // whole-block rendering.
    timedChanges.store (changes, std::memory_order_release);
}

bool CaldrisProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    // Mono in to stereo out is the only mixed layout; fillOutputChannels then copies channel 0
    // into channel 1.
    return in == out || (in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CaldrisProcessor();
}
