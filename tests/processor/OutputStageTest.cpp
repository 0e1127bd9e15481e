#include "dsp/TailEq.h"
#include "processor/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 240; // 5 ms

struct Rig
{
    explicit Rig (bool withSidechain = false)
    {
        p.getBus (true, 1)->enable (withSidechain);
        p.prepareToPlay (rate, block);
        buffer.setSize (std::max (p.getTotalNumInputChannels(), 2), block);
    }

    // One block of a 200 Hz sine at the given main and sidechain amplitudes.
    void run (float main, float side = 0.0f, bool bypass = false)
    {
        for (int n = 0; n < block; ++n, ++t)
        {
            const auto s = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * (double) t / rate);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, n, (c < 2 ? main : side) * s);
        }
        dry.makeCopyOf (buffer);
        juce::MidiBuffer midi;
        if (bypass)
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);
    }

    void runFor (double seconds, float main, float side = 0.0f)
    {
        for (int i = 0; i < (int) (seconds * rate / block); ++i)
            run (main, side);
    }

    MirravaneProcessor p;
    juce::AudioBuffer<float> buffer, dry;
    juce::int64 t = 0;
};
} // namespace

TEST (OutputStage, DuckDepthFollowsTheDuckAmount)
{
    struct Case { float duck; float expectedGain; };
    for (const auto& c : { Case { 100.0f, 0.01f }, Case { 50.0f, 0.1f }, Case { 0.0f, 1.0f } })
    {
        Rig rig;
        test::set (rig.p, "duck", c.duck);
        rig.runFor (0.3, 0.8f);
        EXPECT_NEAR (rig.p.duckGain.load(), c.expectedGain, c.expectedGain * 0.02f) << "duck " << c.duck;
    }
}

TEST (OutputStage, DuckReleaseSetsTheRecovery)
{
    auto recoverySeconds = [] (float releaseMs)
    {
        Rig rig;
        test::set (rig.p, "duck", 100.0f);
        test::set (rig.p, "duckRelease", releaseMs);
        rig.runFor (0.3, 0.8f);
        int blocks = 0;
        while (rig.p.duckGain.load() < 0.5f && blocks < 4000)
        {
            rig.run (0.0f);
            ++blocks;
        }
        return blocks * block / rate;
    };

    EXPECT_LT (recoverySeconds (20.0f), 0.1);
    EXPECT_GT (recoverySeconds (2000.0f), 3.0);
}

TEST (OutputStage, ASidechainWithSignalDrivesTheDucker)
{
    Rig rig (true);
    test::set (rig.p, "duck", 100.0f);
    rig.runFor (0.3, 0.01f, 0.8f);
    EXPECT_LT (rig.p.duckGain.load(), 0.02f);

    rig.runFor (2.0, 0.8f, 0.0f); // a loud main input does not duck while the sidechain is connected
    EXPECT_GT (rig.p.duckGain.load(), 0.9f);
}

TEST (OutputStage, MixZeroPassesTheInputAndSendsNoWet)
{
    Rig rig;
    test::set (rig.p, "mix", 0.0f);
    rig.p.prepareToPlay (rate, block);
    for (int i = 0; i < 20; ++i)
    {
        rig.run (0.5f);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < block; ++n)
                ASSERT_FLOAT_EQ (rig.buffer.getSample (c, n), rig.dry.getSample (c, n));
    }
    EXPECT_FLOAT_EQ (rig.p.wetPeak.load(), 0.0f);

    const auto ready = rig.p.tailTap.getNumReady();
    ASSERT_GT (ready, 0);
    for (int i = 0; i < ready * 2; ++i)
        ASSERT_FLOAT_EQ (rig.p.tailTap.frames[(size_t) i], 0.0f);
}

TEST (OutputStage, BypassFadesToTheDryInputOverThirtyMilliseconds)
{
    Rig rig;
    test::set (rig.p, "mix", 100.0f);
    rig.runFor (0.5, 0.5f);

    rig.run (0.5f, 0.0f, true); // first 5 ms of the fade: still mostly wet
    EXPECT_GT (std::abs (rig.buffer.getSample (0, 0) - rig.dry.getSample (0, 0)), 1e-3f);

    for (int i = 0; i < 6; ++i) // 30 ms later the output is the dry input
        rig.run (0.5f, 0.0f, true);
    for (int n = 0; n < block; ++n)
        ASSERT_FLOAT_EQ (rig.buffer.getSample (0, n), rig.dry.getSample (0, n));

    rig.run (0.5f); // un-bypassed: fading back, the reverb ran all along underneath
    EXPECT_NEAR (rig.buffer.getSample (0, 0), rig.dry.getSample (0, 0), 0.05f);
    EXPECT_GT (rig.p.wetPeak.load(), 0.0f);
}

// Two identical processors (the default colour draws no random numbers) play the same tail; one of
// them is bypassed for 5 ms. With silence at the input the bypassed output is the tail times (1 - v),
// so the fade weight v can be read off sample by sample: it must rise and fall back without a jump.
TEST (OutputStage, BypassOnAndOffWithinTenMillisecondsReversesWithoutAJump)
{
    Rig reference, bypassed;
    for (auto* rig : { &reference, &bypassed })
    {
        test::set (rig->p, "mix", 100.0f);
        rig->runFor (0.3, 0.5f);
        rig->run (0.0f);
    }

    std::vector<float> weights;
    for (int b = 0; b < 8; ++b)
    {
        reference.run (0.0f);
        bypassed.run (0.0f, 0.0f, b == 0); // 5 ms of bypass, then none
        for (int n = 0; n < block; ++n)
        {
            const auto tail = reference.buffer.getSample (0, n);
            ASSERT_GT (std::abs (tail), 1e-4f);
            weights.push_back (1.0f - bypassed.buffer.getSample (0, n) / tail);
        }
    }

    const auto step = 1.0f / (float) std::floor (0.03 * rate);
    EXPECT_NEAR (weights[0], step, 1e-3f);
    EXPECT_NEAR (weights[block - 1], step * (float) block, 1e-3f); // one sixth of the way after 5 ms
    for (size_t n = 1; n < weights.size(); ++n)
        ASSERT_LE (std::abs (weights[n] - weights[n - 1]), step * 1.5f) << "jump at sample " << n;
    EXPECT_NEAR (weights.back(), 0.0f, 1e-4f);
}

TEST (OutputStage, NonFiniteInputNeverPoisonsTheOutput)
{
    Rig rig (true);
    test::set (rig.p, "mix", 100.0f);
    rig.runFor (0.2, 0.5f, 0.3f);
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() })
    {
        rig.run (0.5f, 0.3f);
        rig.buffer.setSample (0, 0, bad);
        rig.buffer.setSample (3, 7, bad);
        juce::MidiBuffer midi;
        rig.p.processBlock (rig.buffer, midi);
        ASSERT_TRUE (test::allFinite (rig.buffer));
        for (int i = 0; i < 100; ++i)
        {
            rig.run (0.5f, 0.3f);
            ASSERT_TRUE (test::allFinite (rig.buffer));
        }
        EXPECT_GT (rig.p.wetPeak.load(), 1e-4f); // the reverb still sounds
        EXPECT_TRUE (std::isfinite (rig.p.loudness.gainDb.load()));
    }
}

TEST (TailEq, CutsOnlyBelowATwentiethOfADecibel)
{
    auto outputLevel = [] (float gainDb)
    {
        TailEq eq;
        eq.prepare (rate);
        std::vector<float> left ((size_t) rate), right;
        for (size_t n = 0; n < left.size(); ++n)
            left[n] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 150.0 * (double) n / rate);
        right = left;
        const auto input = left;
        eq.process (left.data(), right.data(), (int) left.size(), 150.0f, gainDb);
        float peak = 0.0f, maxDiff = 0.0f;
        for (size_t n = left.size() / 2; n < left.size(); ++n)
        {
            peak = std::max (peak, std::abs (left[n]));
            maxDiff = std::max (maxDiff, std::abs (left[n] - input[n]));
        }
        return std::make_pair (juce::Decibels::gainToDecibels (peak), maxDiff);
    };

    EXPECT_FLOAT_EQ (outputLevel (-0.04f).second, 0.0f); // not run at all
    EXPECT_GT (outputLevel (-0.06f).second, 0.0f);
    EXPECT_NEAR (outputLevel (-18.0f).first, -18.0f, 0.3f); // full cut at the centre frequency
    EXPECT_NEAR (outputLevel (-6.0f).first, -6.0f, 0.2f);
}

// Settings that jump (automation, CLEAR) glide instead, so a deep cut moved about under a loud
// signal never rings out above the signal it filters.
TEST (TailEq, JumpsBetweenSettingsNeverRingAboveTheInput)
{
    TailEq eq;
    eq.prepare (88200.0);
    juce::Random random (5);
    std::vector<float> left (4096), right (4096);
    double phase = 0.0;
    float peak = 0.0f;

    for (int block = 0; block < 600; ++block)
    {
        const auto n = (size_t) (1 + random.nextInt (4096));
        for (size_t i = 0; i < n; ++i, phase += 0.003)
        {
            left[i] = 0.5f * (float) std::sin (phase) + 0.5f * (random.nextFloat() * 2.0f - 1.0f);
            right[i] = left[i];
        }
        const auto pick = [&] (float lo, float hi) { const auto r = random.nextInt (5); return r == 0 ? lo : r == 1 ? hi : lo + (hi - lo) * random.nextFloat(); };
        eq.process (left.data(), right.data(), (int) n, pick (40.0f, 2000.0f), pick (-18.0f, 0.0f));
        for (size_t i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (left[i]));
    }
    EXPECT_LT (peak, 1.41f); // within 3 dB of the input's full scale
}

// With duck at 0 the envelope only keeps its course (coarsely, as nobody hears it): ducking switched
// on later starts from where an envelope followed all along would stand.
TEST (OutputStage, DuckSwitchedOnLaterFindsTheEnvelopeInPlace)
{
    Rig later, allAlong;
    test::set (allAlong.p, "duck", 100.0f);
    for (auto* rig : { &later, &allAlong })
    {
        rig->runFor (0.3, 0.15f); // below the full-duck level, where the gain tells the envelope
        rig->runFor (0.1, 0.0f);  // falling
    }
    test::set (later.p, "duck", 100.0f);
    for (auto* rig : { &later, &allAlong })
        rig->runFor (0.05, 0.0f);

    const auto allAlongGain = allAlong.p.duckGain.load();
    ASSERT_LT (allAlongGain, 0.5f);
    ASSERT_GT (allAlongGain, 0.011f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (later.p.duckGain.load()), juce::Decibels::gainToDecibels (allAlongGain), 1.0f);
}

TEST (OutputStage, DuckGainsFollowTheDecibelLaw)
{
    // Every duck depth from 0 to -40 dB, and past it, against 10^(dB/20) in double precision.
    EXPECT_EQ (Ducker::decibelsToGain (0.0f), 1.0f);
    for (float dB = -45.0f; dB <= 0.0f; dB += 0.0137f)
    {
        const auto expected = std::pow (10.0, (double) dB / 20.0);
        EXPECT_NEAR (Ducker::decibelsToGain (dB) / expected, 1.0, 1.0e-6) << dB << " dB"; // 0.00001 dB
    }

    // The law ends at full duck: an envelope past 0.25 asks for no more than -40 dB, amount 0 for none.
    EXPECT_NEAR (Ducker::gainAt (1.0f, 1.0f), 0.01, 1.0e-8);
    EXPECT_NEAR (Ducker::gainAt (0.125f, 1.0f), 0.1, 1.0e-7);
    EXPECT_EQ (Ducker::gainAt (1.0f, 0.0f), 1.0f);
}
