#include "dsp/RoundedRamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}
} // namespace

// fill() takes a shortcut while the value sits on the ramp; it must give exactly what the same
// number of getNextValue() calls gives, through retargets small and large, arrivals and fills of
// any length.
TEST (RoundedRamp, FillGivesTheValuesOfSingleSteps)
{
    struct Case { const char* name; std::vector<float> targets; int fillLength; };
    const Case cases[] {
        { "a slow route, retargeted at every tick", { 0.1f, 0.1003f, 0.1007f, 0.1012f, 0.1010f, 0.1004f, 0.0998f, 0.0990f }, 32 },
        { "jumps that open the corner", { 0.0f, 1.0f, 1.0f, 0.2f, 0.2f, 0.2f, 0.9f, 0.9f }, 32 },
        { "arrivals in the middle of fills", { 0.5f, 0.5001f, 0.5001f, 0.5001f, 0.0f, 0.0f, 0.0f, 0.0f }, 100 },
        { "fills shorter than a tick", { 0.3f, 0.3002f, 0.3001f, 0.7f, 0.7f, 0.7001f }, 7 },
        { "single samples", { 0.3f, 0.31f, 0.3f }, 1 },
    };

    for (const auto& c : cases)
    {
        RoundedRamp filled, stepped;
        for (auto* r : { &filled, &stepped })
        {
            r->reset (48000.0, 0.005, 0.001);
            r->setCurrentAndTargetValue (c.targets.front());
        }

        int differing = 0, snappedSamples = 0;
        std::vector<float> out ((size_t) c.fillLength);
        for (auto target : c.targets)
        {
            filled.setTargetValue (target);
            stepped.setTargetValue (target);
            // Ten fills per target, so ramps arrive and corners close again.
            for (int f = 0; f < 10; ++f)
            {
                filled.fill (out.data(), c.fillLength);
                for (auto v : out)
                {
                    const auto expected = stepped.getNextValue();
                    differing += bitsOf (v) != bitsOf (expected);
                    snappedSamples += juce::exactlyEqual (v, stepped.ramp.getCurrentValue());
                }
            }
        }
        EXPECT_EQ (differing, 0) << c.name;
        EXPECT_GT (snappedSamples, 0) << c.name << ": the shortcut was never taken";
        EXPECT_TRUE (juce::exactlyEqual (filled.getCurrentValue(), stepped.getCurrentValue())) << c.name;
    }
}
