#include "dsp/LinearDelay.h"

#include <vector>

#include <gtest/gtest.h>

// The network's delay must give exactly the framework's numbers, so swapping it in changes no sound.
TEST (LinearDelay, MatchesTheFrameworkDelayLineSampleForSample)
{
    for (const auto maxDelay : { 0, 3, 100, 4801 })
    {
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> reference;
        reference.setMaximumDelayInSamples (maxDelay);
        reference.prepare ({ 48000.0, 1, 1 });
        LinearDelay ours;
        ours.setMaximumDelayInSamples (maxDelay);
        ours.prepare ({ 48000.0, 1, 1 });
        ASSERT_EQ (ours.getMaximumDelayInSamples(), reference.getMaximumDelayInSamples());

        juce::Random random (maxDelay);
        for (int n = 0; n < 20000; ++n)
        {
            const auto x = random.nextFloat() * 2.0f - 1.0f;
            // Modulated, beyond the end, and "keep the last delay" (-1), read before or after the write.
            const auto choice = random.nextInt (10);
            const auto delay = choice == 0 ? -1.0f : choice == 1 ? (float) maxDelay + 5.0f : random.nextFloat() * (float) (maxDelay + 1);
            const auto readFirst = (n / 997) % 2 == 0;

            if (! readFirst)
            {
                reference.pushSample (0, x);
                ours.pushSample (0, x);
            }
            ASSERT_EQ (ours.popSample (0, delay), reference.popSample (0, delay)) << "max " << maxDelay << ", sample " << n;
            if (readFirst)
            {
                reference.pushSample (0, x);
                ours.pushSample (0, x);
            }
        }
    }
}

// Runs at a held length (read in stretches between the ring's ends) against two framework-exact
// single lines stepped sample by sample: the same numbers across wraps, clamping and kept delays,
// in both orders of reading and writing, and with a run's reads taken ahead of its writes.
TEST (StereoLinearDelay, HeldRunsMatchLinesSteppedSampleBySample)
{
    for (const auto maxDelay : { 3, 100, 1000 })
    {
        StereoLinearDelay ours;
        ours.setMaximumDelayInSamples (maxDelay);
        LinearDelay left, right;
        left.setMaximumDelayInSamples (maxDelay);
        right.setMaximumDelayInSamples (maxDelay);

        juce::Random random (maxDelay);
        std::vector<float> inL (300), inR (300), outL (300), outR (300);
        int splitRuns = 0;
        for (int run = 0; run < 400; ++run)
        {
            const auto length = 1 + random.nextInt (250);
            const auto choice = random.nextInt (8);
            const auto delay = choice == 0 ? -1.0f : choice == 1 ? (float) maxDelay + 7.0f : 1.0f + random.nextFloat() * (float) maxDelay;
            for (int i = 0; i < length; ++i)
            {
                inL[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
                inR[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
            }

            if (run % 2 == 0)
            {
                // A delay line: write, then read. Every other time in two halves, all the reads
                // first, where the delay is at least the run (otherwise refused).
                if (run % 4 == 2 && ours.readAheadOfPushes (outL.data(), outR.data(), length, delay))
                {
                    ours.pushLater (inL.data(), inR.data(), length);
                    ++splitRuns;
                }
                else
                {
                    EXPECT_FALSE (run % 4 == 2 && delay >= 0.0f && (int) std::min (delay, (float) maxDelay) >= length);
                    outL = inL;
                    outR = inR;
                    ours.pushThenPop (outL.data(), outR.data(), length, delay);
                }
                for (int i = 0; i < length; ++i)
                {
                    left.pushSample (0, inL[(size_t) i]);
                    right.pushSample (0, inR[(size_t) i]);
                    ASSERT_EQ (outL[(size_t) i], left.popSample (0, delay)) << "max " << maxDelay << ", run " << run << ", sample " << i;
                    ASSERT_EQ (outR[(size_t) i], right.popSample (0, delay)) << "max " << maxDelay << ", run " << run << ", sample " << i;
                }
            }
            else
            {
                // An allpass-like loop: read, then write what the read makes of the input.
                ours.popThenPush (length, delay, [&] (int i, float delayedL, float delayedR)
                {
                    outL[(size_t) i] = delayedL;
                    outR[(size_t) i] = delayedR;
                    return StereoLinearDelay::Pair { inL[(size_t) i] - 0.5f * delayedL, inR[(size_t) i] - 0.5f * delayedR };
                });
                for (int i = 0; i < length; ++i)
                {
                    const auto dL = left.popSample (0, delay), dR = right.popSample (0, delay);
                    ASSERT_EQ (outL[(size_t) i], dL) << "max " << maxDelay << ", run " << run << ", sample " << i;
                    ASSERT_EQ (outR[(size_t) i], dR) << "max " << maxDelay << ", run " << run << ", sample " << i;
                    left.pushSample (0, inL[(size_t) i] - 0.5f * dL);
                    right.pushSample (0, inR[(size_t) i] - 0.5f * dR);
                }
            }
        }
        if (maxDelay >= 1000)
        {
            EXPECT_GT (splitRuns, 30);
        }
    }
}

TEST (StereoLinearDelay, GlidingRunsMatchLinesSteppedSampleBySample)
{
    // Runs whose delay glides a little from sample to sample: where the whole-sample part holds,
    // the gliding run must give exactly what per-sample reads give; where it changes, or a delay
    // leaves the line, it must refuse (and the caller steps sample by sample).
    constexpr int maxDelay = 200;
    StereoLinearDelay ours;
    ours.setMaximumDelayInSamples (maxDelay);
    LinearDelay left, right;
    left.setMaximumDelayInSamples (maxDelay);
    right.setMaximumDelayInSamples (maxDelay);

    juce::Random random (17);
    std::vector<float> delays (64), outL (64), outR (64), inL (64), inR (64);
    int glided = 0, refused = 0;
    for (int run = 0; run < 600; ++run)
    {
        const auto length = 1 + random.nextInt (64);
        const auto start = run % 50 == 0 ? (float) maxDelay - 0.5f : 1.0f + random.nextFloat() * 190.0f;
        const auto slope = (random.nextFloat() - 0.5f) * (run % 3 == 0 ? 0.2f : 0.004f);
        bool sameWhole = true;
        for (int i = 0; i < length; ++i)
        {
            delays[(size_t) i] = start + slope * (float) i;
            sameWhole = sameWhole && delays[(size_t) i] <= (float) maxDelay && (int) delays[(size_t) i] == (int) delays[0];
            inL[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
            inR[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
        }

        const auto step = [&] (int i, float delayedL, float delayedR)
        {
            outL[(size_t) i] = delayedL;
            outR[(size_t) i] = delayedR;
            return StereoLinearDelay::Pair { inL[(size_t) i] - 0.5f * delayedL, inR[(size_t) i] - 0.5f * delayedR };
        };
        const auto tookIt = ours.popThenPushGliding (length, delays.data(), step);
        ASSERT_EQ (tookIt, sameWhole) << "run " << run;
        if (! tookIt)
        {
            ++refused;
            ours.run (length, [&] (int i, StereoLinearDelay::Cursor& cursor)
            {
                float delayedL, delayedR;
                cursor.pop (delays[(size_t) i], delayedL, delayedR);
                const auto pushed = step (i, delayedL, delayedR);
                cursor.push (pushed.left, pushed.right);
            });
        }
        else
        {
            ++glided;
        }

        for (int i = 0; i < length; ++i)
        {
            const auto dL = left.popSample (0, delays[(size_t) i]), dR = right.popSample (0, delays[(size_t) i]);
            ASSERT_EQ (outL[(size_t) i], dL) << "run " << run << ", sample " << i;
            ASSERT_EQ (outR[(size_t) i], dR) << "run " << run << ", sample " << i;
            left.pushSample (0, inL[(size_t) i] - 0.5f * dL);
            right.pushSample (0, inR[(size_t) i] - 0.5f * dR);
        }
    }
    EXPECT_GT (glided, 100);
    EXPECT_GT (refused, 100);
}

// Writing a run while skipping its reads leaves the line as pops and pushes sample by sample would:
// later reads at every delay agree.
TEST (LinearDelay, PushingWithoutReadsLeavesTheSameLine)
{
    for (const auto maxDelay : { 3, 100, 4801 })
    {
        LinearDelay skipping, stepped;
        skipping.setMaximumDelayInSamples (maxDelay);
        stepped.setMaximumDelayInSamples (maxDelay);

        juce::Random random (maxDelay + 1);
        std::vector<float> samples (9000);
        for (int round = 0; round < 60; ++round)
        {
            const auto length = random.nextInt (9000);
            const auto delay = random.nextFloat() * (float) (maxDelay + 3);
            for (int i = 0; i < length; ++i)
                samples[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;

            skipping.pushSkippingReads (samples.data(), length, delay);
            for (int i = 0; i < length; ++i)
            {
                stepped.popSample (0, delay);
                stepped.pushSample (0, samples[(size_t) i]);
            }

            for (int i = 0; i < 20; ++i)
            {
                const auto readDelay = random.nextBool() ? -1.0f : random.nextFloat() * (float) maxDelay;
                ASSERT_EQ (skipping.popSample (0, readDelay), stepped.popSample (0, readDelay)) << "max " << maxDelay << ", round " << round;
                const auto x = random.nextFloat();
                skipping.pushSample (0, x);
                stepped.pushSample (0, x);
            }
        }
    }
}
