#include "engine/BiquadCascade.h"

#include "engine/DoublePair.h"

#include <algorithm>
#include <utility>

namespace caldris
{

namespace
{

// A cascade run sample by sample over both lanes together, so that the two lanes share
// instructions, and skewed: in one step stage k takes sample j - k, the output stage k - 1 gave
// in the step before. The stages of one step then depend on nothing else in that step and run
// side by side, where sample by sample each would wait for the one before it. Each stage sees
// the same samples in the same order and rounds its output to float, exactly as if every stage
// had run over the float buffer on its own.
template <int N>
class Pipeline
{
public:
    Pipeline (const CascadeStage* stagesToRun, int midSideStart, float* leftLane, float* rightLane) noexcept
        : stages (stagesToRun), midSideFrom (midSideStart), left (leftLane), right (rightLane)
    {
        for (size_t k = 0; k < n; ++k)
        {
            const auto& c0 = stages[k].c[0];
            const auto& c1 = stages[k].c[1];
            b0[k] = { c0.b0, c1.b0 };
            b1[k] = { c0.b1, c1.b1 };
            b2[k] = { c0.b2, c1.b2 };
            a1[k] = { c0.a1, c1.a1 };
            a2[k] = { c0.a2, c1.a2 };
            s1[k] = { stages[k].state[0][0], stages[k].state[1][0] };
            s2[k] = { stages[k].state[0][1], stages[k].state[1][1] };
        }
    }

    void run (int count) noexcept
    {
        const auto fill = std::min (N - 1, count);

        for (int j = 0; j < fill; ++j)
            partialStep (j, 0, j);

        for (int j = N - 1; j < count; ++j)
            fullStep (j, std::make_index_sequence<n>());

        for (int j = count; j < count + N - 1; ++j)
            partialStep (j, j - count + 1, std::min (j, N - 1));

        for (size_t k = 0; k < n; ++k)
        {
            stages[k].state[0][0] = s1[k].lane0();
            stages[k].state[1][0] = s1[k].lane1();
            stages[k].state[0][1] = s2[k].lane0();
            stages[k].state[1][1] = s2[k].lane1();
        }
    }

private:
    static constexpr auto n = (size_t) N;

    // Stage k at sample j - k. Later stages go first, so that each reads what the stage before
    // it left in the step before.
    template <size_t K>
    void stage (int j) noexcept
    {
        auto x = K == 0 ? DoublePair::loadFloats (left, right, j) : pending[K];

        if ((int) K == midSideFrom)
            x = x.midSideOfFloats();

        const auto y = b0[K] * x + s1[K];
        s1[K] = b1[K] * x - a1[K] * y + s2[K];
        s2[K] = b2[K] * x - a2[K] * y;

        if constexpr (K + 1 < n)
        {
            pending[K + 1] = y.roundedToFloat();
        }
        else
        {
            const auto out = midSideFrom < N ? y.roundedToFloat().leftRightOfFloats() : y;
            out.storeFloats (left, right, j - N + 1);
        }
    }

    template <size_t... K>
    void fullStep (int j, std::index_sequence<K...>) noexcept
    {
        (stage<n - 1 - K> (j), ...);
    }

    // While the pipeline fills and drains: stages first..last only.
    void partialStep (int j, int first, int last) noexcept
    {
        partialStages (j, first, last, std::make_index_sequence<n>());
    }

    template <size_t... K>
    void partialStages (int j, int first, int last, std::index_sequence<K...>) noexcept
    {
        ((void) ((int) (n - 1 - K) >= first && (int) (n - 1 - K) <= last && (stage<n - 1 - K> (j), true)), ...);
    }

    const CascadeStage* stages;
    const int midSideFrom;
    float* left;
    float* right;
    DoublePair b0[n], b1[n], b2[n], a1[n], a2[n], s1[n], s2[n];
    DoublePair pending[n];
};

template <int N>
void runStages (const CascadeStage* stages, int midSideFrom, float* left, float* right, int count) noexcept
{
    Pipeline<N> (stages, midSideFrom, left, right).run (count);
}

using Cascade = void (*) (const CascadeStage*, int, float*, float*, int) noexcept;

constexpr Cascade cascades[maxCascadeStages + 1] {
    nullptr, runStages<1>, runStages<2>, runStages<3>, runStages<4>, runStages<5>, runStages<6>,
    runStages<7>, runStages<8>, runStages<9>, runStages<10>, runStages<11>,
};

} // namespace

void runCascade (const CascadeStage* stages, int numStages, float* lane0, float* lane1, int numSamples,
                 int midSideFrom) noexcept
{
    if (numStages > 0 && numStages <= maxCascadeStages && numSamples > 0)
        cascades[numStages] (stages, std::max (0, midSideFrom), lane0, lane1, numSamples);
}

} // namespace caldris
