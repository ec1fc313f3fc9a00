#pragma once

namespace caldris
{

// Rational tanh that is exact enough for audio and much cheaper than the library call.
double padeTanh (double x) noexcept;

// Shared by both saturation stages: what the saturator adds on top of a unity-slope copy of its
// input, DC-blocked. Zero at zero input with zero slope, so low levels pass untouched.
struct SaturatorState
{
    double bias = 0.0;
    double tanhBias = 0.0;
    double slopeNorm = 1.0;
    double dcCoefficient = 0.999;
    double lastResidue = 0.0;
    double lastOutput = 0.0;

    // At a new DSP rate: the DC blocker's corner at 10 Hz, its history cleared.
    void prepare (double sampleRate) noexcept;
    void setBias (double newBias) noexcept;

    // slopeOverGain is slopeNorm / gain, worked out once per chunk.
    double residue (double u, double gain, double slopeOverGain) const noexcept
    {
        return (padeTanh (gain * u + bias) - tanhBias) * slopeOverGain - u;
    }

    double dcBlock (double e) noexcept
    {
        const auto out = dcCoefficient * (e - lastResidue + lastOutput);
        lastResidue = e;
        lastOutput = out;
        return out;
    }
};

// Preamp channel: audio thread only; small and deliberately copyable.
struct PreampChannel
{
    SaturatorState saturator;
    double inputGain = 0.25;
    double amount = 0.0;

    // The voicing is set again for every chunk, so only the saturator's DC blocker depends on the rate.
    void prepare (double sampleRate) noexcept { saturator.prepare (sampleRate); }
};

// Output transformer channel: saturates only the band below its one-pole split.
struct TransformerChannel
{
    SaturatorState saturator;
    double sampleRate = 48000.0;
    double lowpassCoefficient = 0.0;
    double level = 1.0;
    double lowpassState = 0.0;
    double amount = 0.0;
    double targetAmount = 0.0;
    double amountStep = 0.001;

    // At a new DSP rate: fades of 20 ms and a clean history; the voicing and the fade's state stay.
    void prepare (double newSampleRate) noexcept;
};

struct DriveRamp
{
    double current = 0.0;
    double largestStep = 0.0;
    int chunkPosition = 0; // samples of the preamp's current chunk already run, across calls

    // Jumps to the drive and glides from then on over the full range (10) in 30 ms at the DSP rate;
    // the next sample starts a chunk.
    void prepare (double sampleRate, double drive) noexcept;

    // 2.4 dB of saturator input gain per unit of drive; the power is worked out only when it moves.
    double inputGainFactor() noexcept;

private:
    double factorDrive = -1.0;
    double factor = 1.0;
};

struct PreampVoicing
{
    double bias, gain;
};

struct TransformerVoicing
{
    double bias, cornerHz, level;
};

// "Clean", "Warm", "Hot".
inline constexpr PreampVoicing preampVoicings[3] { { 0.0, 0.7 }, { 0.35, 1.0 }, { 0.25, 3.0 } };

// "Off", "Nickel", "Iron".
inline constexpr TransformerVoicing transformerVoicings[3] { { 0.0, 0.0, 0.0 }, { 0.0, 90.0, 0.7 }, { 0.15, 160.0, 1.4 } };

// Sets up one preamp channel for a chunk; channelSign is -0.5 for channel 0 and +0.5 for channel 1.
void voicePreamp (PreampChannel& channel, double drive, double driveGainFactor, int preampIndex, double tolerance,
                  double channelSign) noexcept;

void processPreamp (PreampChannel& channel, float* samples, int numSamples) noexcept;

// Both channels at once; they must share the amount (they always do: it follows the drive).
void processPreampPair (PreampChannel& left, PreampChannel& right, float* leftSamples, float* rightSamples,
                        int numSamples) noexcept;

// Sets up one transformer channel for a block; "Off" only fades out with the last voicing.
void voiceTransformer (TransformerChannel& channel, int transformerIndex, double tolerance, double channelSign) noexcept;

void processTransformer (TransformerChannel& channel, float* samples, int numSamples) noexcept;

// Both channels at once when their fades run in step, else one after the other.
void processTransformerPair (TransformerChannel& left, TransformerChannel& right, float* leftSamples,
                             float* rightSamples, int numSamples) noexcept;

} // namespace caldris
