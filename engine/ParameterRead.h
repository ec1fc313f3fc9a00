#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace caldris
{

// One parameter as the audio path reads it: the value the parameter tree's copy holds once it has
// heard of the change (the parameter's own value taken to 0..1 and back), read from the parameter
// itself. Taking a skewed range to 0..1 and back costs powers and logarithms, dozens per block, so
// a float parameter's last conversion is kept with the value it was made from; a choice or a switch
// needs none. Reads may come from any thread: the kept pair is one atomic word.
class ParameterRead
{
public:
    ParameterRead() = default;
    ParameterRead (const ParameterRead&) = delete;

    ParameterRead& operator= (const juce::RangedAudioParameter* p) noexcept
    {
        parameter = p;
        asFloat = dynamic_cast<const juce::AudioParameterFloat*> (p);
        asChoice = dynamic_cast<const juce::AudioParameterChoice*> (p);
        asBool = dynamic_cast<const juce::AudioParameterBool*> (p);
        kept.store (nothingKept, std::memory_order_relaxed);
        return *this;
    }

    float load() const noexcept
    {
        if (asFloat != nullptr)
        {
            const auto own = asFloat->get();
            const auto word = kept.load (std::memory_order_relaxed);

            if ((uint32_t) (word >> 32) == bitsOf (own))
                return fromBits ((uint32_t) word);

            const auto value = parameter->convertFrom0to1 (parameter->convertTo0to1 (own));
            kept.store (((uint64_t) bitsOf (own) << 32) | bitsOf (value), std::memory_order_relaxed);
            return value;
        }

        if (asChoice != nullptr)
            return (float) asChoice->getIndex();

        if (asBool != nullptr)
            return asBool->get() ? 1.0f : 0.0f;

        return parameter->convertFrom0to1 (parameter->getValue());
    }

private:
    static uint32_t bitsOf (float x) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    static float fromBits (uint32_t bits) noexcept
    {
        float x;
        std::memcpy (&x, &bits, sizeof (x));
        return x;
    }

    // A NaN's bits, which no parameter's value has.
    static constexpr uint64_t nothingKept = ~(uint64_t) 0;

    const juce::RangedAudioParameter* parameter = nullptr;
    const juce::AudioParameterFloat* asFloat = nullptr;
    const juce::AudioParameterChoice* asChoice = nullptr;
    const juce::AudioParameterBool* asBool = nullptr;
    mutable std::atomic<uint64_t> kept { nothingKept };
};

} // namespace caldris
