/*
 * Helpers shared by the processor tests: they set a parameter from a plain value as a host would,
 * read one back, and check a buffer for non-finite samples.
 */
#pragma once

#include "processor/PluginProcessor.h"

#include <cmath>

namespace test
{
// Sets a parameter to a plain value as a host would.
inline void set (MirravaneProcessor& p, const char* id, float plain)
{
    // The id must name a parameter of apvts.
    auto* parameter = p.apvts.getParameter (id);
    // convertTo0to1 maps the plain value through the parameter's own range before it reaches the
    // host-facing setter.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

inline float plain (MirravaneProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    // Returns false at the first non-finite sample in any channel.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            if (! std::isfinite (buffer.getSample (c, n)))
                return false;
    return true;
}
} // namespace test
