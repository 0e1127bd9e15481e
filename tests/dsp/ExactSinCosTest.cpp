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

// The modulation clock's run: the phase stepped and wrapped as the engine's own loop steps it,
// each angle's sine and cosine the library's, and the phase left where that loop leaves it.
TEST (ExactSinCos, PhaseRunsStepAndWrapAsTheLibraryLoop)
{
    if (! processorHasAvx2AndFma())
        GTEST_SKIP() << "the vector form needs AVX2 and FMA";
    ASSERT_TRUE (ExactSinCos::available());

    struct Case { float start, increment; int count; };
    // Runs go four steps at a time where they stay in one binade of the phase: the cases cross the
    // binades' edges from just below, start from phases so small that the steps are coarse against
    // them, step by exactly half a grid point (where a single step's rounding follows the phase's
    // last bit), and run for many turns at the engine's own rates.
    const auto tieStep = std::ldexp (1.5f, -24); // one and a half grid points of [0.5, 1): every step a tie
    const Case cases[] { { 0.0f, 1.0f / 48000.0f, 128 }, { 0.9999f, 2.0e-5f, 13 }, { 0.97f, 0.011f, 128 }, { 0.5f, 0.3f, 7 },
                         { 0.25f, 0.0f, 1 }, { 0.49999f, 1.0e-6f, 64 }, { 0.2499f, 3.1e-5f, 64 }, { 1.0e-9f, 1.7e-5f, 4096 },
                         { std::ldexp (1.0f, -30), std::ldexp (1.0f, -40), 64 }, { 0.5f, tieStep, 400 },
                         { 0.75f, std::ldexp (2.5f, -24), 400 }, { 0.3f, 0.5f * 1.4f / 48000.0f, 300000 }, { 0.0f, 1.1f * 2.0f / 44100.0f, 250000 },
                         { 0.1f, -1.0e-5f, 64 } };

    for (const auto& c : cases)
    {
        std::vector<float> sines ((size_t) c.count), cosines ((size_t) c.count);
        auto phase = c.start;
        ExactSinCos::runPhase (phase, c.increment, sines.data(), cosines.data(), c.count);

        auto expectedPhase = c.start;
        int wraps = 0, mismatches = 0;
        for (size_t i = 0; i < (size_t) c.count; ++i)
        {
            expectedPhase += c.increment;
            if (expectedPhase >= 1.0f)
            {
                expectedPhase -= 1.0f;
                ++wraps;
            }
            const auto angle = juce::MathConstants<float>::twoPi * expectedPhase;
            mismatches += bitsOf (std::sin (angle)) != bitsOf (sines[i]) || bitsOf (std::cos (angle)) != bitsOf (cosines[i]);
        }
        EXPECT_EQ (mismatches, 0) << "from " << c.start << " by " << c.increment;
        EXPECT_EQ (bitsOf (phase), bitsOf (expectedPhase)) << "from " << c.start << " by " << c.increment;
        if (c.increment > 0.01f)
        {
            EXPECT_GT (wraps, 0) << "the case should cross the turn";
        }
    }
}

TEST (ReverbEngineBuilds, BothGiveTheSameSound)
{
    // The AVX2 build takes its sines four at a time, assembles its line reads from whole frames
    // and fuses its multiply-adds; the baseline build calls the library per sample, loads every
    // read lane by lane and rounds every product. Every mode, the drifting 1970s colour, odd block
    // sizes (runs of sines that are not a multiple of four) and, half way, settings that glide
    // (size, tone, cut-offs, predelay: moving lengths, moving filters, a predelay fade) and a
    // freeze must come out alike to the rounding of a float: the fused operations may change the
    // last bits of the sound, never a read length (a whole-sample read while frozen, a glide of
    // the size), an onset of the gate or anything else the ear could follow.
    for (int mode = 0; mode < ReverbEngine::numModes; ++mode)
    {
        ReverbEngine::Params p;
        p.mode = mode;
        p.colour = mode % 2 == 0 ? ReverbEngine::seventies : ReverbEngine::now;
        p.mod = 0.8f;
        p.size = 0.2f + 0.1f * (float) mode;
        p.lowCut = 20.0f; // where the input high-pass's rounding noise is loudest

        ReverbEngine wide, baseline;
        baseline.baselineOnly = true;
        std::vector<rig::Stereo> outputs;
        for (auto* engine : { &wide, &baseline })
        {
            rig::start (*engine, p, 48000.0, 512);
            auto first = rig::noise (rig::samples (0.4, 48000.0), 0, rig::samples (0.05, 48000.0), 0.5f);
            rig::run (*engine, first, 61);

            auto moved = p;
            moved.size = 0.9f;
            moved.tone = 0.2f;
            moved.lowCut = 400.0f;
            moved.highCut = 6000.0f;
            moved.predelay = 40.0f;
            moved.freeze = mode == ReverbEngine::hall;
            engine->params = moved;
            engine->update();
            auto second = rig::noise (rig::samples (0.3, 48000.0), 0, rig::samples (0.05, 48000.0), 0.5f, 11);
            rig::run (*engine, second, 61);

            first.left.insert (first.left.end(), second.left.begin(), second.left.end());
            first.right.insert (first.right.end(), second.right.begin(), second.right.end());
            outputs.push_back (first);
        }

        double signal = 0.0, error = 0.0;
        for (int i = 0; i < outputs[0].size(); ++i)
            for (auto channel : { &rig::Stereo::left, &rig::Stereo::right })
            {
                const auto expected = (double) (outputs[1].*channel)[(size_t) i];
                const auto difference = (double) (outputs[0].*channel)[(size_t) i] - expected;
                signal += expected * expected;
                error += difference * difference;
            }
        ASSERT_GT (signal, 0.0) << ReverbEngine::modeNames[mode];
        // A float's own rounding is some -140 dB; reads moved by the last bit of their lengths give
        // -80 dB, and the framework's filter form fused at this low cut -56 dB.
        EXPECT_LT (10.0 * std::log10 (error / signal + 1.0e-30), -120.0) << ReverbEngine::modeNames[mode];
    }
}
