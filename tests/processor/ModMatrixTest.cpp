#include "processor/TestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480; // 10 ms

struct MatrixRig
{
    MatrixRig() { matrix.prepare (rate); silence.assign (block, 0.0f); }

    ModMatrix::Offsets run (const float* main = nullptr, const float* side = nullptr)
    {
        return matrix.process (settings, main != nullptr ? main : silence.data(), side, block, amounts, sources);
    }

    void route (int r, ModMatrix::Source source, int target, float depth)
    {
        settings.source[r] = (float) source;
        settings.target[r] = (float) target;
        settings.depth[r] = depth;
    }

    ModMatrix matrix;
    ModMatrix::Settings settings;
    float amounts[ModMatrix::numRoutes] {}, sources[ModMatrix::numSources] {};
    std::vector<float> silence;
};
} // namespace

TEST (ModMatrix, LfoShapes)
{
    struct Case { int shape; float phase, expected; };
    const Case cases[] {
        { 0, 0.25f, 1.0f }, { 0, 0.75f, -1.0f }, { 1, 0.0f, -1.0f }, { 1, 0.5f, 1.0f }, { 1, 0.25f, 0.0f },
        { 2, 0.0f, -1.0f }, { 2, 0.75f, 0.5f }, { 3, 0.25f, 1.0f }, { 3, 0.5f, -1.0f }, { 7, 0.3f, 0.0f },
    };
    juce::Random random;
    for (const auto& c : cases)
    {
        ModMatrix::Lfo lfo;
        lfo.phase = c.phase;
        EXPECT_NEAR (lfo.advance (1.0f, c.shape, 0, rate, random), c.expected, 1e-5f) << c.shape << " @ " << c.phase;
    }
}

TEST (ModMatrix, SampleAndHoldHoldsForOnePeriod)
{
    MatrixRig rig;
    rig.settings.lfoRate[0] = 1.0f;
    rig.settings.lfoShape[0] = 4.0f;
    rig.run();
    const auto first = rig.sources[ModMatrix::lfo1];
    EXPECT_NE (first, 0.0f); // a fresh value right after prepare

    int blocksUntilChange = 1;
    while (rig.run(), juce::exactlyEqual (rig.sources[ModMatrix::lfo1], first) && blocksUntilChange < 500)
        ++blocksUntilChange;
    EXPECT_NEAR (blocksUntilChange, 100, 1); // one second of 10 ms blocks
    EXPECT_GE (rig.sources[ModMatrix::lfo1], -1.0f);
    EXPECT_LT (rig.sources[ModMatrix::lfo1], 1.0f);
}

TEST (ModMatrix, RoutesSumPerTarget)
{
    MatrixRig rig;
    rig.matrix.velocityValue = 0.8f;
    rig.matrix.modWheelValue = 0.5f;
    rig.route (0, ModMatrix::velocity, 4, 60.0f);
    rig.route (1, ModMatrix::velocity, 4, -60.0f);    // cancels route 0
    rig.route (2, ModMatrix::modWheel, 14, -100.0f);
    rig.route (3, ModMatrix::off, 2, 100.0f);         // "Off" contributes nothing at any depth
    const auto offsets = rig.run();

    EXPECT_FLOAT_EQ (offsets[4], 0.0f);
    EXPECT_FLOAT_EQ (offsets[14], -0.5f);
    EXPECT_FLOAT_EQ (offsets[2], 0.0f);
    EXPECT_FLOAT_EQ (rig.amounts[0], 0.48f);
    EXPECT_FLOAT_EQ (rig.amounts[3], 0.0f);
    EXPECT_FLOAT_EQ (rig.sources[ModMatrix::velocity], 0.8f);
    EXPECT_FLOAT_EQ (rig.sources[ModMatrix::off], 0.0f);
}

TEST (ModMatrix, EnvelopesFollowTheirInputs)
{
    MatrixRig rig;
    std::vector<float> loud ((size_t) block, 0.5f);
    rig.route (0, ModMatrix::env, 2, -50.0f);
    for (int i = 0; i < 20; ++i)
        rig.run (loud.data(), loud.data());
    EXPECT_FLOAT_EQ (rig.sources[ModMatrix::env], 1.0f); // 4 x 0.5, clamped
    EXPECT_FLOAT_EQ (rig.sources[ModMatrix::sidechainEnv], 1.0f);
    EXPECT_FLOAT_EQ (rig.amounts[0], -0.5f);

    // Silence releases over 150 ms: after 300 ms the envelope is down to e^-2 of its value.
    for (int i = 0; i < 30; ++i)
        rig.run (nullptr, nullptr);
    EXPECT_NEAR (rig.matrix.inputEnvelope.value, 0.5f * std::exp (-2.0f), 0.01f);
    EXPECT_NEAR (rig.matrix.sidechainEnvelope.value, 0.5f * std::exp (-2.0f), 0.01f); // no sidechain: decays alike
}

// Without a sidechain the follower decays at every control tick, in pieces of any length: 300 ms
// of them take it to e^-2 at any rate, also after preparing again at another rate.
TEST (ModMatrix, SidechainFollowerDecaysAtItsReleaseInPiecesOfAnyLength)
{
    ModMatrix::EnvelopeFollower follower;
    for (const auto sampleRate : { 48000.0, 96000.0, 44100.0 })
    {
        follower.prepare (sampleRate);
        follower.value = 0.5f;
        const auto total = (int) (0.3 * sampleRate);
        const int pieces[] { 32, 32, 7, 1, 32, 100 };
        for (int done = 0, p = 0; done < total; ++p)
        {
            const auto n = std::min (pieces[(size_t) p % std::size (pieces)], total - done);
            follower.decay (n);
            done += n;
        }
        EXPECT_NEAR (follower.value, 0.5f * std::exp (-2.0f), 1.0e-4f) << sampleRate;
        follower.decay (pieces[0]); // the next rate starts on the length this one ended on
    }
}

// Ticks that publish nothing work out only the LFOs some route reads: the routes' offsets are the
// same at every tick, and an LFO no route reads (a sample-and-hold here, whose draws must keep
// their order) shows the same value as ever at the ticks that publish.
TEST (ModMatrix, TicksThatPublishNothingKeepEveryLfoOnTime)
{
    MatrixRig full, lean;
    for (auto* rig : { &full, &lean })
    {
        rig->route (0, ModMatrix::lfo1, ModMatrix::toneTarget, 40.0f);
        rig->settings.lfoRate[0] = 0.7f;
        rig->settings.lfoRate[1] = 9.0f;
        rig->settings.lfoShape[1] = 4.0f; // sample and hold
    }
    for (int tick = 0; tick < 600; ++tick)
    {
        const auto publishes = tick % 16 == 15;
        const auto expected = full.matrix.evaluate (full.settings, 32, full.amounts, full.sources);
        const auto got = lean.matrix.evaluate (lean.settings, 32, lean.amounts, lean.sources, publishes);
        ASSERT_EQ (got, expected) << "tick " << tick;
        if (publishes)
        {
            for (int s = 0; s < ModMatrix::numSources; ++s)
                ASSERT_EQ (lean.sources[s], full.sources[s]) << "tick " << tick << ", source " << s;
        }
    }
}

TEST (ModMatrix, LfoOnMixSwingsTheKnobAndPublishesTheRing)
{
    MirravaneProcessor p;
    p.prepareToPlay (rate, block);
    test::set (p, "mix", 50.0f);
    test::set (p, "lfo1Rate", 1.0f);
    test::set (p, "lfo1Shape", 3.0f); // square: +1 then -1
    test::set (p, "mod1Source", 1.0f);
    test::set (p, "mod1Target", 0.0f);
    test::set (p, "mod1Depth", 25.0f);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    float low = 1.0f, high = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        low = std::min (low, p.modTargetNorm[0].load());
        high = std::max (high, p.modTargetNorm[0].load());
        EXPECT_TRUE (p.modTargetActive[0].load());
        EXPECT_FALSE (p.modTargetActive[1].load());
    }
    EXPECT_NEAR (low, 0.25f, 1e-5f);
    EXPECT_NEAR (high, 0.75f, 1e-5f);
    EXPECT_NEAR (std::abs (p.modRouteAmount[0].load()), 0.25f, 1e-5f);
    EXPECT_FLOAT_EQ (test::plain (p, "mix"), 50.0f); // the parameter itself never moves

    // The ring follows the knob when it moves, and stops at the range's end.
    test::set (p, "mix", 80.0f);
    low = 1.0f;
    high = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        low = std::min (low, p.modTargetNorm[0].load());
        high = std::max (high, p.modTargetNorm[0].load());
    }
    EXPECT_NEAR (low, 0.55f, 1e-5f);
    EXPECT_NEAR (high, 1.0f, 1e-5f);
}
