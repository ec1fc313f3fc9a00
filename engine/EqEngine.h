#pragma once

#include "engine/EqDesign.h"
#include "engine/MatchedDesign.h"

#include <atomic>

namespace caldris
{

// Tolerance spreads the two channels like component values: channel 0 one way, channel 1 the other.
EqSnapshot applyTolerance (const EqSnapshot& snapshot, int channel);

// 3:1 downward compressor with a 6 dB soft knee and at most 12 dB of cut.
double dynamicGainComputer (double levelDb, double thresholdDb);

// The digital equaliser. Lives on the audio thread: the renderer sets a target snapshot every block
// and the engine glides to it in 32-sample chunks, redesigning its sections while anything moves.
// The chunks run on from one call to the next, counted from prepare, so that how the host cuts its
// blocks changes nothing: a chunk takes the target set last before it starts. Filters run in double
// precision on float audio. Only the published dynamic-HMF gain is read from another thread (the screen).
class EqEngine
{
public:
    static constexpr int chunkSize = 32;

    EqEngine() noexcept;

    void prepare (double sampleRate) noexcept;
    void setTarget (const EqSnapshot& snapshot) noexcept { target = snapshot; }

    // numChannels 1 or 2; the audio is filtered in place.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    // True when the equaliser is flat and has nothing left to glide to, so that a block of numSamples
    // would leave its audio as it is: then this takes the place of processing that block.
    bool passWhileFlat (bool isStereo, int numSamples) noexcept;

    float getPublishedDynamicGainDb() const noexcept { return publishedDynamicGain.load (std::memory_order_relaxed); }

    double getSampleRate() const noexcept { return sampleRate; }
    const EqSnapshot& getCurrent() const noexcept { return current; }
    const BiquadCoefficients& getCoefficients (int channel, int slot) const noexcept { return coefficients[channel][slot]; }
    bool isSlotActive (int slot) const noexcept { return slot == dynamicSlot ? dynamicActive : slotActive[slot]; }
    double getDynamicGainDb() const noexcept { return dynamicGain; }

private:
    void beginChunk (bool isStereo) noexcept;
    bool advanceSmoothing() noexcept;
    void rebuildCoefficients() noexcept;
    void updateDynamicBell() noexcept;
    void runDynamicDetector (const float* left, const float* right, int count) noexcept;
    void stepDynamicGain() noexcept;
    void routeSlots (bool isStereo) noexcept;
    void runSlots (float* left, float* right, int count) noexcept;
    void clearSlotState (int slot) noexcept;

    double sampleRate = 48000.0;
    double smoothing = 0.0;
    EqSnapshot target, current;
    bool firstStep = true;
    int chunkPosition = 0; // samples of the current chunk already run
    BiquadCoefficients coefficients[2][numSlots];
    AnalogSection designedFrom[2][numSlots - 1]; // what each slot's coefficients were designed from
    bool areDesignsCurrent = false;              // false after prepare: every slot is designed anew
    bool slotActive[numSlots - 1] {};
    bool dynamicActive = false;
    int slotMode[numSlots] {};
    int routedModes[4] {}; // the band modes slotMode was last set from
    double state[2][numSlots][2] {};
    BiquadCoefficients detector;
    double detectorState[2] {};
    double detectorFrequency = 0.0;
    double envelope = 0.0;
    double detectorCoefficient = 0.0;
    double attack = 0.0, release = 0.0;
    double dynamicGain = 0.0;
    std::atomic<float> publishedDynamicGain { 0.0f };
    double bellMarkedFrequency = 0.0, bellFrequency = 0.0; // calibration cache

    // The dynamic bell's designs at fixed gains for one frequency, filled as the gain reaches them;
    // the bell in between is interpolated from its two neighbours where that was checked to hold.
    static constexpr double bellGainStepDb = 0.25;
    static constexpr int numBellGains = 49; // 0 to -12 dB
    BiquadCoefficients bellDesigns[numBellGains];
    bool bellDesigned[numBellGains] {};
    signed char bellCellMixes[numBellGains - 1] {}; // 0 not known yet, 1 mixed, -1 designed directly
    double bellDesignsFrequency = 0.0;
    BiquadCoefficients dynamicBellAt (double frequency, double gainDb) noexcept;

};

} // namespace caldris
