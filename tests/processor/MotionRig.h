#pragma once

// Plays two low sines through the processor at 48 kHz and measures how cleanly its output moves
// while something changes: the largest second difference |x[n] − 2x[n−1] + x[n−2]| while the
// change happens, against the largest in a steady second before it and a steady second after
// it. A smooth output stays near 0 dB; a jump, a burst or a kink shows as a spike.

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace motion
{
constexpr double rate = 48000.0;

inline int samples (double seconds) { return (int) std::lround (seconds * rate); }

struct Rig
{
    explicit Rig (int blockSize = 512) : block (blockSize)
    {
        processor.setSleepAllowed (false);
        setPlain ("mix", 100.0f);
    }

    void setPlain (const char* id, float plain)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    void prepare (int maximumBlock = 0) { processor.prepareToPlay (rate, maximumBlock > 0 ? maximumBlock : block); }

    // Renders until `until` samples of output exist; `beforeBlock (position)` runs before each
    // block, as a host sets values at the start of a block. `nextBlock` may vary the block size.
    void renderUntil (int until, const std::function<void (int)>& beforeBlock = {}, const std::function<int()>& nextBlock = {})
    {
        juce::AudioBuffer<float> buffer (2, 8192);
        juce::MidiBuffer midi;
        while ((int) left.size() < until)
        {
            const auto position = (int) left.size();
            const auto n = std::min (nextBlock ? nextBlock() : block, until - position);
            if (beforeBlock)
                beforeBlock (position);

            buffer.setSize (2, n, false, false, true);
            for (int i = 0; i < n; ++i)
            {
                if (noiseInput)
                {
                    buffer.setSample (0, i, 0.25f * (2.0f * noise.nextFloat() - 1.0f));
                    buffer.setSample (1, i, 0.25f * (2.0f * noise.nextFloat() - 1.0f));
                    continue;
                }
                const auto t = (double) (position + i) / rate;
                const auto x = (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t)
                                        + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 165.0 * t));
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            processor.processBlock (buffer, midi);
            for (int i = 0; i < n; ++i)
            {
                left.push_back (buffer.getSample (0, i));
                right.push_back (buffer.getSample (1, i));
            }
        }
    }

    // Largest second difference of either channel over [from, to).
    double secondDifference (int from, int to) const
    {
        double largest = 0.0;
        for (const auto* channel : { &left, &right })
            for (int n = std::max (2, from); n < std::min (to, (int) channel->size()); ++n)
            {
                const auto& x = *channel;
                largest = std::max (largest, std::abs ((double) x[(size_t) n] - 2.0 * x[(size_t) n - 1] + x[(size_t) n - 2]));
            }
        return largest;
    }

    // The figure for a change over [changeFrom, changeTo): in dB over the larger of the steady
    // second before changeFrom and the second from `steadyAfter` on.
    double figureDb (int changeFrom, int changeTo, int steadyAfter) const
    {
        const auto steady = std::max (secondDifference (changeFrom - samples (1.0), changeFrom),
                                      secondDifference (steadyAfter, steadyAfter + samples (1.0)));
        return 20.0 * std::log10 (secondDifference (changeFrom, changeTo) / std::max (steady, 1.0e-12));
    }

    // Largest sample magnitude of either channel over [from, to).
    double peak (int from, int to) const
    {
        double largest = 0.0;
        for (const auto* channel : { &left, &right })
            for (int n = from; n < std::min (to, (int) channel->size()); ++n)
                largest = std::max (largest, (double) std::abs ((*channel)[(size_t) n]));
        return largest;
    }

    double rmsDb (int from, int to) const
    {
        double sum = 0.0;
        for (const auto* channel : { &left, &right })
            for (int n = from; n < to; ++n)
                sum += (double) (*channel)[(size_t) n] * (*channel)[(size_t) n];
        return 10.0 * std::log10 (sum / (2.0 * std::max (1, to - from)) + 1.0e-30);
    }

    MirravaneProcessor processor;
    int block;
    bool noiseInput = false;         // steady white noise instead of the two sines
    juce::Random noise { 11 };
    std::vector<float> left, right;
};
} // namespace motion
