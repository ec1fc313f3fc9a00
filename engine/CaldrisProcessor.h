#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/AnalyserFifo.h"
#include "engine/ColourStages.h"
#include "engine/EqDesign.h"
#include "engine/EqEngine.h"
#include "engine/HalfBandOversampler.h"
#include "engine/LoudnessMatch.h"
#include "engine/ParameterRead.h"
#include "engine/TimedParameterChanges.h"
#include "online/BackgroundJob.h"
#include "plugin/vst3/StateLoadResult.h"
#include "state/Platform.h"

#include <atomic>

// The plug-in processor, one per instance. Constructed and destroyed on the message thread;
// processBlock / processBlockBypassed run on the audio thread, which reads parameters through
// their atomic values and never allocates, locks or logs.
class CaldrisProcessor : public juce::AudioProcessor,
                         public caldris::StateLoadResult,
                         public caldris::TimedParameterChangesUser
{
public:
    CaldrisProcessor();
    ~CaldrisProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    // The double-precision calls keep the framework's behaviour.
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // The same, saying whether the state was applied: the framework's call has no way to refuse.
    bool restoreState (const void* data, int sizeInBytes);
    bool wasLastStateLoaded() const noexcept override;
    void refuseStateStream (size_t bytesRead) override;
    // The wrapper's changes inside a process call: the call is rendered in pieces at their offsets.
    void useTimedParameterChanges (caldris::TimedParameterChanges* changes) noexcept override;

    // A change lands at its own sample unless the one before it landed fewer samples ago than this;
    // then it lands this many samples after that one, which bounds the pieces a call is cut into.
    static constexpr int minChangeSpacing = 32;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Signal path (audio thread; resetDsp also from prepareToPlay).
    void renderBlock (juce::AudioBuffer<float>& buffer) noexcept;
    void resetDsp (double dspRate) noexcept;
    void fillOutputChannels (juce::AudioBuffer<float>& buffer) noexcept;
    caldris::EqSnapshot makeEqSnapshot() const noexcept;
    void processColourChain (float* const* channels, int numChannels, int numSamples) noexcept;

    // Analog response of the current settings in dB, for the screen's curve (message thread only).
    float getResponseDb (double frequencyHz);

    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    quarvel::Platform& getPlatform() noexcept { return platform; }
    caldris::AnalyserFifo& getAnalyser() noexcept { return analyser; }
    const caldris::EqEngine& getEqEngine() const noexcept { return eqEngine; }

    bool isOversamplingActive() const noexcept { return oversamplingActive; }
    double getHostSampleRate() const noexcept { return hostSampleRate; }
    int getPreparedBlockSize() const noexcept { return scratchA.getNumSamples(); }

    // Auto-gain in dB as last published by the audio thread.
    float getAutoGainDb() const noexcept { return autoGainDb.load (std::memory_order_relaxed); }

    static int processorsAlive() noexcept;

private:
    // The parameters the audio path reads, looked up (and checked) once. Their own atomic values
    // are read, not the parameter tree's copies: a host's change on the audio thread sets only the
    // parameter, and the tree hears of it later on the message thread.
    struct ParameterValues
    {
        caldris::ParameterRead bandGain[caldris::numBands] {};
        caldris::ParameterRead bandFreq[caldris::numBands] {};
        caldris::ParameterRead bandOn[caldris::numBands] {};
        caldris::ParameterRead bandChannel[caldris::numBands] {};
        caldris::ParameterRead hpf;
        caldris::ParameterRead lpf;
        caldris::ParameterRead interact;
        caldris::ParameterRead scale;
        caldris::ParameterRead step;
        caldris::ParameterRead eqIn;
        caldris::ParameterRead os;
        caldris::ParameterRead drive;
        caldris::ParameterRead preamp;
        caldris::ParameterRead transfo;
        caldris::ParameterRead tolerance;
        caldris::ParameterRead hmfDyn;
        caldris::ParameterRead mix;
        caldris::ParameterRead delta;
        caldris::ParameterRead autoGain;
        caldris::ParameterRead output;
        caldris::ParameterRead bypass;
    };

    // The same value the parameter tree's copy holds once it has heard of the change.
    static float load (const caldris::ParameterRead& parameter) noexcept
    {
        return parameter.load();
    }

    void renderSubBlock (juce::dsp::AudioBlock<float> wet, bool isAutoGainOn) noexcept;
    void renderWithChanges (juce::AudioBuffer<float>& buffer, caldris::TimedParameterChanges& changes) noexcept;

    // The colour settings of one block, read once; the transformers are voiced as they are read.
    struct ColourVoicing
    {
        double drive, tolerance;
        int preampIndex;
    };

    ColourVoicing voiceColourChain (int numChannels) noexcept;
    void voicePreamps (const ColourVoicing& voicing, int numChannels) noexcept;
    bool isPreampSteady (const ColourVoicing& voicing, int numChannels) const noexcept;
    bool processPreampInOnePass (float* const* channels, int numChannels, int numSamples) noexcept;
    bool isOversamplingWanted (double sampleRate) const noexcept;
    float outputGainTarget() const noexcept;
    void lookUpParameters();

    juce::UndoManager undoManager { 1, 100 };
    juce::AudioProcessorValueTreeState parameters;

    caldris::AnalyserFifo analyser;
    std::atomic<float> autoGainDb { 0.0f };
    std::atomic<bool> lastStateLoaded { true };
    std::atomic<caldris::TimedParameterChanges*> timedChanges { nullptr };
    int samplesSinceChange = minChangeSpacing; // as of the end of the last call, at most minChangeSpacing

    ParameterValues values;
    double loggedSampleRate = 0.0;
    int loggedBlockSize = 0;
    juce::AudioParameterBool* bypassParameter = nullptr;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> outputRamp;
    juce::SmoothedValue<float> bypassRamp;

    caldris::EqEngine eqEngine;

    // Both channels' 2x filters; its round trip gives the dry reference the same delay as the wet path.
    caldris::HalfBandOversampler oversampler { 0.05f, -90.0f, 0.06f, -75.0f };

    double hostSampleRate = 48000.0;
    bool oversamplingActive = false;

    caldris::PreampChannel preamp[2];
    caldris::TransformerChannel transformer[2];
    caldris::DriveRamp driveRamp;
    ColourVoicing voicedPreamps { -1.0, -1.0, -1 }; // the glided drive and the voicing the preamps were last set with
    int voicedChannels = 0;                          // and how many of them were set

    juce::AudioBuffer<float> scratchA, scratchB;

    caldris::LoudnessMatch loudness;

    juce::SmoothedValue<float> mixRamp, deltaRamp;
    bool autoGainWasOn = false;

    caldris::EqSnapshot responseSnapshot;
    caldris::SectionSet responseSections;
    bool isResponseCacheValid = false;

    orvik::online::JobUse jobUse;
    quarvel::Platform platform;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaldrisProcessor)
};
