#include "dsp/LinearDelay.h"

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
