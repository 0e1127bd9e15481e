#pragma once

#include "dsp/FreezeModes.h"
#include "dsp/ReverbEngine.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Drives a ReverbEngine (and, where asked, the freeze stage after it) over stereo buffers, and
// measures what comes out: levels per window, one band of the output, slopes, the stereo image.
namespace rig
{
struct Stereo
{
    explicit Stereo (int length) : left ((size_t) length, 0.0f), right ((size_t) length, 0.0f) {}
    int size() const { return (int) left.size(); }
    std::vector<float> left, right;
};

inline int samples (double seconds, double sampleRate) { return (int) std::lround (seconds * sampleRate); }

// Prepares with `p` in place, so nothing ramps.
inline void start (ReverbEngine& engine, const ReverbEngine::Params& p, double sampleRate, int block = 512)
{
    engine.params = p;
    engine.prepare (sampleRate, block);
}

// Runs `signal` through the engine in place, in blocks of `block` samples; with `freeze` given, the
// freeze stage follows the engine as in the processor (note 60, the engine's freeze flag and tone).
inline void run (ReverbEngine& engine, Stereo& signal, int block = 512, FreezeModes* freeze = nullptr, int freezeMode = 0)
{
    juce::ScopedNoDenormals noDenormals;
    for (int pos = 0; pos < signal.size(); pos += block)
    {
        const auto n = std::min (block, signal.size() - pos);
        engine.process (signal.left.data() + pos, signal.right.data() + pos, n);
        if (freeze != nullptr)
            freeze->process (signal.left.data() + pos, signal.right.data() + pos, n,
                             engine.params.freeze, engine.params.tone, (float) freezeMode, 60);
    }
}

// Decorrelated white noise in [from, to), other samples silent.
inline Stereo noise (int length, int from, int to, float amplitude, juce::int64 seed = 7)
{
    Stereo s (length);
    juce::Random random (seed);
    for (int i = from; i < std::min (to, length); ++i)
    {
        s.left[(size_t) i] = amplitude * (2.0f * random.nextFloat() - 1.0f);
        s.right[(size_t) i] = amplitude * (2.0f * random.nextFloat() - 1.0f);
    }
    return s;
}

inline double toDb (double power) { return 10.0 * std::log10 (power + 1.0e-30); }

// Mean power of both channels over [from, to).
inline double power (const Stereo& s, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) s.left[(size_t) i] * s.left[(size_t) i] + (double) s.right[(size_t) i] * s.right[(size_t) i];
    return sum / (2.0 * std::max (1, to - from));
}

inline double levelDb (const Stereo& s, int from, int to) { return toDb (power (s, from, to)); }

// The signal through a cascade of framework filters (one band of an output).
inline Stereo filtered (Stereo s, const std::vector<juce::dsp::IIR::Coefficients<float>::Ptr>& stages)
{
    for (auto* channel : { &s.left, &s.right })
        for (const auto& c : stages)
        {
            juce::dsp::IIR::Filter<float> filter (c);
            for (auto& x : *channel)
                x = filter.processSample (x);
        }
    return s;
}

// Fourth-order Butterworth high-pass: what lies above `frequency`.
inline Stereo above (const Stereo& s, double frequency, double sampleRate)
{
    using C = juce::dsp::IIR::Coefficients<float>;
    return filtered (s, { C::makeHighPass (sampleRate, (float) frequency, 0.5411961f),
                          C::makeHighPass (sampleRate, (float) frequency, 1.3065630f) });
}

// Level in dB of consecutive windows of `window` samples from `from` on.
inline std::vector<double> windowLevels (const Stereo& s, int from, int window)
{
    std::vector<double> levels;
    for (int pos = from; pos + window <= s.size(); pos += window)
        levels.push_back (levelDb (s, pos, pos + window));
    return levels;
}

// Least-squares slope of `values` against their index.
inline double slope (const std::vector<double>& values)
{
    const auto n = (double) values.size();
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (size_t i = 0; i < values.size(); ++i)
    {
        sx += (double) i;
        sy += values[i];
        sxx += (double) i * (double) i;
        sxy += (double) i * values[i];
    }
    const auto d = n * sxx - sx * sx;
    return d > 0.0 ? (n * sxy - sx * sy) / d : 0.0;
}

// Normalised correlation of left and right over [from, to): the stereo image in one figure.
inline double correlation (const Stereo& s, int from, int to)
{
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (int i = from; i < to; ++i)
    {
        const auto l = (double) s.left[(size_t) i], r = (double) s.right[(size_t) i];
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }
    return lr / std::sqrt (ll * rr + 1.0e-30);
}

// Left-to-right level difference over [from, to), in dB.
inline double balanceDb (const Stereo& s, int from, int to)
{
    double ll = 0.0, rr = 0.0;
    for (int i = from; i < to; ++i)
    {
        ll += (double) s.left[(size_t) i] * s.left[(size_t) i];
        rr += (double) s.right[(size_t) i] * s.right[(size_t) i];
    }
    return toDb (ll) - toDb (rr);
}
} // namespace rig
