#include "engine/BiquadCascade.h"

#include "engine/DoublePair.h"

namespace caldris
{

namespace
{

// Runs a cascade sample by sample over both lanes together, so that the stages pipeline and the
// two lanes share instructions. Each stage's output is rounded to float, exactly as if every
// stage had run over the float buffer on its own.
template <int N>
void runStages (const CascadeStage* stages, float* left, float* right, int count) noexcept
{
    constexpr auto n = (size_t) N;
    DoublePair b0[n], b1[n], b2[n], a1[n], a2[n], s1[n], s2[n];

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

    for (int i = 0; i < count; ++i)
    {
        auto x = DoublePair::loadFloats (left, right, i);

        for (size_t k = 0; k < n; ++k)
        {
            const auto y = b0[k] * x + s1[k];
            s1[k] = b1[k] * x - a1[k] * y + s2[k];
            s2[k] = b2[k] * x - a2[k] * y;
            x = y.roundedToFloat();
        }

        x.storeFloats (left, right, i);
    }

    for (size_t k = 0; k < n; ++k)
    {
        stages[k].state[0][0] = s1[k].lane0();
        stages[k].state[1][0] = s1[k].lane1();
        stages[k].state[0][1] = s2[k].lane0();
        stages[k].state[1][1] = s2[k].lane1();
    }
}

using Cascade = void (*) (const CascadeStage*, float*, float*, int) noexcept;

constexpr Cascade cascades[maxCascadeStages + 1] {
    nullptr, runStages<1>, runStages<2>, runStages<3>, runStages<4>, runStages<5>, runStages<6>,
    runStages<7>, runStages<8>, runStages<9>, runStages<10>, runStages<11>,
};

} // namespace

void runCascade (const CascadeStage* stages, int numStages, float* lane0, float* lane1, int numSamples) noexcept
{
    if (numStages > 0 && numStages <= maxCascadeStages)
        cascades[numStages] (stages, lane0, lane1, numSamples);
}

} // namespace caldris
