#include "dsp/ExactSinCos.h"
#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
bool processorHasAvx2AndFma() { return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"); }

std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

float floatOf (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

// Every `stride`-th float from `from` up to `to` (both at least 0), with the sign `sign`.
std::vector<float> everyNthFloat (float from, float to, std::uint32_t stride, float sign = 1.0f)
{
    std::vector<float> angles;
    for (auto bits = bitsOf (from); bits <= bitsOf (to); bits += stride)
        angles.push_back (std::copysign (floatOf (bits), sign));
    return angles;
}
} // namespace

TEST (ExactSinCos, GivesTheLibrarysSinesAndCosinesToTheLastBit)
{
    if (! processorHasAvx2AndFma())
        GTEST_SKIP() << "the vector form needs AVX2 and FMA";
    ASSERT_TRUE (ExactSinCos::available()) << "the vector form disagrees with this C library";

    // The engine's angles lie in [0, 2π); the sweep reaches past them on both sides, through the
    // tiny range near zero and up to where the library's slower reduction begins.
    struct Sweep { float from, to; std::uint32_t stride; float sign; };
    const Sweep sweeps[] { { 0.0f, 6.2831855f, 97, 1.0f }, { 1.0e-6f, 1.0e-3f, 1 << 12, 1.0f }, { 6.2831855f, 119.9f, 4099, 1.0f },
                           { 0.0f, 6.2831855f, 1009, -1.0f } };

    for (const auto& sweep : sweeps)
    {
        auto angles = everyNthFloat (sweep.from, sweep.to, sweep.stride, sweep.sign);
        angles.push_back (angles.front()); // a count that is not a multiple of four

        std::vector<float> sines (angles.size()), cosines (angles.size());
        ExactSinCos::run (angles.data(), sines.data(), cosines.data(), (int) angles.size());

        int mismatches = 0;
        for (size_t i = 0; i < angles.size(); ++i)
        {
            const auto sine = std::sin (angles[i]), cosine = std::cos (angles[i]);
            if (bitsOf (sine) != bitsOf (sines[i])
                || bitsOf (cosine) != bitsOf (cosines[i]))
            {
                if (mismatches++ < 5)
                    ADD_FAILURE() << "at " << angles[i] << ": " << sines[i] << ", " << cosines[i] << " against the library's " << sine << ", "
                                  << cosine;
            }
        }
        EXPECT_EQ (mismatches, 0) << "of " << angles.size() << " angles from " << sweep.sign * sweep.from;
    }
}

TEST (ReverbEngineBuilds, BothGiveTheSameSamples)
{
    // The AVX2 build takes its sines four at a time and reuses line reads; the baseline build calls
    // the library per sample and loads every read. Every mode, the drifting 1970s colour and odd
    // block sizes (runs of sines that are not a multiple of four) must come out bit for bit alike.
    for (int mode = 0; mode < ReverbEngine::numModes; ++mode)
    {
        ReverbEngine::Params p;
        p.mode = mode;
        p.colour = mode % 2 == 0 ? ReverbEngine::seventies : ReverbEngine::now;
        p.mod = 0.8f;
        p.size = 0.2f + 0.1f * (float) mode;

        ReverbEngine wide, baseline;
        baseline.baselineOnly = true;
        rig::start (wide, p, 48000.0, 512);
        rig::start (baseline, p, 48000.0, 512);

        auto a = rig::noise (rig::samples (0.6, 48000.0), 0, rig::samples (0.05, 48000.0), 0.5f);
        auto b = a;
        rig::run (wide, a, 61);
        rig::run (baseline, b, 61);

        int differing = 0;
        for (int i = 0; i < a.size(); ++i)
            differing += (bitsOf (a.left[(size_t) i]) != bitsOf (b.left[(size_t) i]))
                       + (bitsOf (a.right[(size_t) i]) != bitsOf (b.right[(size_t) i]));
        EXPECT_EQ (differing, 0) << ReverbEngine::modeNames[mode];
    }
}
