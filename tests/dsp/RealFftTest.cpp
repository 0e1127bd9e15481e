#include "dsp/RealFft.h"

#include <gtest/gtest.h>

#include <vector>

// The half-size transforms must give the framework's real-only numbers.
TEST (RealFft, MatchesTheFrameworkRealTransforms)
{
    for (const auto order : { 3, 8, 11 })
    {
        const auto n = 1 << order;
        juce::dsp::FFT reference (order);
        RealFft ours (order);
        juce::Random random (order);

        std::vector<float> a ((size_t) (2 * n)), b ((size_t) (2 * n));
        for (int i = 0; i < n; ++i)
            a[(size_t) i] = b[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;

        reference.performFrequencyOnlyForwardTransform (a.data(), true);
        ours.magnitudes (b.data());
        for (int i = 0; i < 2 * n; ++i)
            ASSERT_NEAR (b[(size_t) i], a[(size_t) i], 1e-5f * (float) n) << "order " << order << ", bin " << i;

        // A random spectrum, with imaginary parts at DC and Nyquist that a real signal cannot carry.
        for (int i = 0; i < n + 2; ++i)
            a[(size_t) i] = b[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
        std::fill (a.begin() + n + 2, a.end(), 0.0f);
        std::fill (b.begin() + n + 2, b.end(), 0.0f);

        reference.performRealOnlyInverseTransform (a.data());
        ours.inverse (b.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (b[(size_t) i], a[(size_t) i], 1e-6f) << "order " << order << ", sample " << i;
    }
}
