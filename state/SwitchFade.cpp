/*
 * Drives the audio side of a click-free switch. While a requested generation is neither applied
 * nor abandoned, the output fades out and the silence is acknowledged. Once the change is applied,
 * silence holds for the hold time and then fades back in.
 */
#include "state/SwitchFade.h"

#include "engine/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace quarvel
{

SwitchFade::Generation SwitchFade::request() noexcept
{
    return requested.fetch_add (1) + 1;
}

void SwitchFade::markApplied (Generation generation) noexcept
{
    applied.store (generation);
}

bool SwitchFade::isAcknowledged (Generation generation) const noexcept
{
    // Wrap-aware: with acknowledged at 0xFFFFFFFF, generation 0 gives a distance of -1, so it is
    // not yet acknowledged.
    return distance (acknowledged.load(), generation) >= 0;
}

void SwitchFade::latch() noexcept
{
    // The snapshot is used by the next process call only. A change applied while this block
    // renders is therefore still treated as pending for it.
    latchedRequested = requested.load();
    latchedApplied = applied.load();
    latched = true;
}

void SwitchFade::settleBypassed() noexcept
{
    latched = false;
    const auto r = requested.load();

    if (r == applied.load() || r == abandoned.load())
    {
        gain = 1.0f;
    }
    else
    {
        // A bypassed plug-in answers a request at once: nothing of it is heard.
        gain = 0.0f;
        acknowledged.store (r);
    }

    silentSamples = 0;
}

void SwitchFade::acknowledgeSilence (Generation r, int numSamples, double sr) noexcept
{
    acknowledged.store (r);
    silentSamples += numSamples;

    // Nobody applied the change within a quarter second: give it up and let the sound back in.
    if ((double) silentSamples > 0.25 * sr)
    {
        abandoned.store (r);
        silentSamples = 0;
    }
}

void SwitchFade::process (float* const* channels, int numChannels, int numSamples, double sampleRate,
                          double holdMs) noexcept
{
    const auto r = latched ? latchedRequested : requested.load();
    const auto a = latched ? latchedApplied : applied.load();
    latched = false;

    const auto pending = r != a && r != abandoned.load();

    if (! pending && gain >= 1.0f)
    {
        silentSamples = 0;
        return;
    }

    const auto sr = sampleRate > 0.0 ? sampleRate : 44100.0;

    if (pending)
    {
        // Recomputed on each pending block: 20 ms at 48000 Hz gives 960 samples.
        holdSamples = (std::int32_t) std::ceil (std::max (holdMs, 0.0) * 0.001 * sr);

        if (gain <= 0.0f)
        {
            for (int c = 0; c < numChannels; ++c)
                std::fill (channels[c], channels[c] + numSamples, 0.0f);

            acknowledgeSilence (r, numSamples, sr);
            return;
        }
    }

    // At 48000 Hz, down is 1/240, so the gain falls from 1 to 0 in 240 samples; rising back takes
    // 480.
    const auto down = (float) (1000.0 / (sr * 5.0));
    const auto up = (float) (1000.0 / (sr * 10.0));

    for (int i = 0; i < numSamples; ++i)
    {
        if (pending)
            gain = std::max (gain - down, 0.0f);
        else if (gain <= 0.0f && holdSamples > 0)
            --holdSamples;
        else
            gain = std::min (gain + up, 1.0f);

        // Raised cosine of the gain: 0 at 0 and 1 at 1, flat at both ends, so the fade has no
        // corner.
        const auto factor = 0.5f - 0.5f * std::cos (gain * (float) caldris::pi);

        for (int c = 0; c < numChannels; ++c)
            channels[c][i] *= factor;
    }

    // Silence counts toward abandoning only once the gain has reached zero.
    if (pending && gain <= 0.0f)
        acknowledgeSilence (r, numSamples, sr);
    else
        silentSamples = 0;
}

} // namespace quarvel
