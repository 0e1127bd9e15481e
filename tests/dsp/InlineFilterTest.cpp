#include "dsp/InlineFilter.h"

#include <gtest/gtest.h>

// The network's filters must give exactly the framework's numbers.
TEST (InlineFilter, MatchesTheFrameworkFilterSampleForSample)
{
    using Factory = juce::dsp::IIR::ArrayCoefficients<float>;
    const double rate = 48000.0;

    auto check = [&] (const auto& first, const auto& second, const char* what)
    {
        juce::dsp::IIR::Filter<float> reference;
        reference.coefficients = new juce::dsp::IIR::Coefficients<float> (first);
        reference.reset();
        InlineFilter ours;
        ours.setCoefficients (first);

        juce::Random random (7);
        for (int n = 0; n < 20000; ++n)
        {
            if (n == 10000) // new settings carry the state on, as in the engine's update
            {
                *reference.coefficients = second;
                ours.setCoefficients (second);
            }
            const auto x = random.nextFloat() * 2.0f - 1.0f;
            ASSERT_EQ (ours.processSample (x), reference.processSample (x)) << what << ", sample " << n;
        }
    };

    check (Factory::makeHighPass (rate, 80.0f, 0.7071f), Factory::makeHighPass (rate, 400.0f, 0.7071f), "high-pass");
    check (Factory::makeLowPass (rate, 20000.0f, 0.7071f), Factory::makeLowPass (rate, 3000.0f, 0.7071f), "low-pass");
    check (Factory::makeFirstOrderLowPass (rate, 9000.0f), Factory::makeFirstOrderLowPass (rate, 15000.0f), "first order");
    check (Factory::makePeakFilter (rate, 150.0f, 1.8f, 0.2f), Factory::makePeakFilter (rate, 900.0f, 1.8f, 0.5f), "peak");
}
