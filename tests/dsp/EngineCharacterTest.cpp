#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

// What the network sounds like, measured from its output against the figures of its design: the
// line modulation's depth and rate, the era depth scales and the 1970s wobble, the early level, the
// diffuser coefficient and the era roll-offs.
namespace
{
using rig::Stereo;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// A near-dry network: a 10 ms decay leaves the second pass some 60 dB down, so the output is the
// diffused input (the early path) plus one pass through each line.
ReverbEngine::Params firstPassOnly (int mode, int colour, float mod)
{
    ReverbEngine::Params p;
    p.mode = mode;
    p.colour = colour;
    p.mod = mod;
    p.decay = 0.01f;
    p.predelay = 0.0f;
    p.lowCut = 20.0f;
    p.tone = 1.0f;
    p.highCut = 45000.0f;
    p.early = 0.0f;
    return p;
}

Stereo render (const ReverbEngine::Params& p, double sampleRate, Stereo input)
{
    ReverbEngine engine;
    rig::start (engine, p, sampleRate);
    rig::run (engine, input);
    return input;
}

Stereo sine (double seconds, double frequency, double sampleRate, float amplitude = 0.5f)
{
    Stereo s (rig::samples (seconds, sampleRate));
    for (int i = 0; i < s.size(); ++i)
        s.left[(size_t) i] = s.right[(size_t) i] = amplitude * (float) std::sin (twoPi * frequency * i / sampleRate);
    return s;
}

// The component at `frequency` of one channel over [from, from + length), Hann-weighted.
std::complex<double> component (const std::vector<float>& x, int from, int length, double frequency, double sampleRate)
{
    std::complex<double> sum;
    const auto w = twoPi * frequency / sampleRate;
    for (int n = 0; n < length; ++n)
    {
        const auto hann = 0.5 - 0.5 * std::cos (twoPi * n / length);
        sum += hann * (double) x[(size_t) (from + n)] * std::polar (1.0, -w * (from + n));
    }
    return sum;
}

// The output of the early path alone: the run with `early` minus the same run without it.
Stereo earlyPath (ReverbEngine::Params p, float early, double sampleRate, const Stereo& input)
{
    p.early = 0.0f;
    const auto without = render (p, sampleRate, input);
    p.early = early;
    auto with = render (p, sampleRate, input);
    for (int i = 0; i < with.size(); ++i)
    {
        with.left[(size_t) i] -= without.left[(size_t) i];
        with.right[(size_t) i] -= without.right[(size_t) i];
    }
    return with;
}

float depthScaleOf (int mode, int colour)
{
    // The modes' depth scales and the eras' factors, as designed.
    const float modes[] { 1.0f, 0.6f, 0.8f, 0.5f, 1.5f, 0.6f, 0.6f };
    const float eras[] { 1.0f, 1.3f, 1.6f };
    return modes[mode] * eras[colour];
}

double modRateOf (int mode, float mod)
{
    const double rates[] { 0.5, 1.1, 0.7, 0.9, 0.25, 0.7, 0.7 };
    return (mod * 1.4 + 0.6) * rates[mode];
}
} // namespace

TEST (EngineCharacter, LineModulationDepthFollowsModeEraAndAmount)
{
    // A sine through a delay swung by D seconds, sinusoidally, keeps J0(2π f D) of its carrier over
    // whole modulation periods, whatever the line's phase: the carrier against an unmodulated run
    // gives the depth. The design: D = mode scale × era scale × mod × 2 ms.
    struct Case { int mode, colour; float mod; };
    const Case cases[] {
        { ReverbEngine::hall, ReverbEngine::now, 0.25f }, { ReverbEngine::hall, ReverbEngine::now, 1.0f },
        { ReverbEngine::hall, ReverbEngine::eighties, 0.5f }, { ReverbEngine::plate, ReverbEngine::now, 0.5f },
        { ReverbEngine::chamber, ReverbEngine::eighties, 0.5f }, { ReverbEngine::room, ReverbEngine::now, 0.75f },
        { ReverbEngine::cathedral, ReverbEngine::now, 0.25f }, { ReverbEngine::cathedral, ReverbEngine::eighties, 0.5f },
    };
    const auto sr = 48000.0;

    for (const auto& c : cases)
    {
        const auto depthSeconds = depthScaleOf (c.mode, c.colour) * c.mod * 0.002;
        const auto frequency = 1.2 / (twoPi * depthSeconds); // a carrier of J0(1.2) = 0.67 expected
        const auto period = 1.0 / modRateOf (c.mode, c.mod);
        const auto from = rig::samples (0.5, sr);
        const auto length = rig::samples (std::ceil (8.0 / period) * period, sr);
        const auto input = sine ((from + length) / sr + 0.1, frequency, sr);

        const auto modulated = render (firstPassOnly (c.mode, c.colour, c.mod), sr, input);
        const auto still = render (firstPassOnly (c.mode, c.colour, 0.0f), sr, input);

        const auto where = std::string (ReverbEngine::modeNames[c.mode]) + " " + ReverbEngine::colourNames[c.colour] + " mod " + std::to_string (c.mod);
        for (auto channel : { &Stereo::left, &Stereo::right })
        {
            const auto ratio = std::abs (component (modulated.*channel, from, length, frequency, sr))
                             / std::abs (component (still.*channel, from, length, frequency, sr));

            // Invert J0 on its first branch.
            double lo = 0.0, hi = 2.4;
            for (int i = 0; i < 60; ++i)
            {
                const auto mid = 0.5 * (lo + hi);
                (std::cyl_bessel_j (0.0, mid) > ratio ? lo : hi) = mid;
            }
            const auto measuredDepth = 0.5 * (lo + hi) / (twoPi * frequency);
            EXPECT_NEAR (measuredDepth / depthSeconds, 1.0, 0.03) << where;
        }
    }
}

TEST (EngineCharacter, LineModulationRateFollowsModeAndAmount)
{
    // The network swings with one period, the same on every line: the output's level pattern under
    // a steady sine repeats at 1 / rate, rate = (mod × 1.4 + 0.6) × the mode's rate.
    struct Case { int mode; float mod; };
    const Case cases[] { { ReverbEngine::hall, 0.25f }, { ReverbEngine::hall, 1.0f }, { ReverbEngine::plate, 0.5f },
                         { ReverbEngine::room, 0.1f }, { ReverbEngine::cathedral, 0.6f } };
    const auto sr = 48000.0;
    const auto frame = rig::samples (0.005, sr);

    for (const auto& c : cases)
    {
        const auto expectedPeriod = 1.0 / modRateOf (c.mode, c.mod);
        const auto depthSeconds = depthScaleOf (c.mode, ReverbEngine::now) * c.mod * 0.002;
        const auto out = render (firstPassOnly (c.mode, ReverbEngine::now, c.mod), sr,
                                 sine (0.5 + 3.5 * expectedPeriod, 1.5 / (twoPi * depthSeconds), sr));

        std::vector<double> envelope;
        for (int pos = rig::samples (0.5, sr); pos + frame <= out.size(); pos += frame)
            envelope.push_back (std::sqrt (rig::power (out, pos, pos + frame)));
        double mean = 0.0;
        for (auto e : envelope) mean += e;
        mean /= (double) envelope.size();
        for (auto& e : envelope) e -= mean;

        // Normalised autocorrelation; the first lag that comes within 2 % of the best one.
        const auto correlationAt = [&envelope] (size_t lag)
        {
            double ab = 0.0, aa = 0.0, bb = 0.0;
            for (size_t i = 0; i + lag < envelope.size(); ++i)
            {
                ab += envelope[i] * envelope[i + lag];
                aa += envelope[i] * envelope[i];
                bb += envelope[i + lag] * envelope[i + lag];
            }
            return ab / std::sqrt (aa * bb + 1.0e-30);
        };
        const auto framesPerSecond = sr / frame;
        const auto firstLag = (size_t) (0.2 * framesPerSecond), lastLag = (size_t) (1.6 * expectedPeriod * framesPerSecond);
        double best = -1.0;
        for (auto lag = firstLag; lag <= lastLag; ++lag)
            best = std::max (best, correlationAt (lag));
        auto found = lastLag;
        for (auto lag = firstLag; lag <= lastLag; ++lag)
            if (correlationAt (lag) >= best - 0.02) { found = lag; break; }

        // Refine to the local peak.
        while (found < lastLag && correlationAt (found + 1) > correlationAt (found))
            ++found;

        EXPECT_GT (best, 0.9) << ReverbEngine::modeNames[c.mode];
        EXPECT_NEAR ((double) found / framesPerSecond, expectedPeriod, 0.02 * expectedPeriod + 1.0 / framesPerSecond)
            << ReverbEngine::modeNames[c.mode] << " mod " << c.mod;
    }
}

TEST (EngineCharacter, SeventiesWobbleAddsARandomDriftOfSixTenthsOfTheDepth)
{
    // 1970s: the sine swing at 1.6 × the depth, plus a drift of 0.6 × the depth towards a fresh
    // random target every 20 ms (one-pole, 0.0015 per sample). The carrier keeps J0(β) of the
    // sine swing times the mean of cos(κ w) over the drift w. The drift's statistics come from
    // the design's own recipe, simulated here.
    const auto sr = 48000.0;
    const auto mode = ReverbEngine::hall;
    const auto mod = 0.5f;
    const auto depthSeconds = depthScaleOf (mode, ReverbEngine::seventies) * mod * 0.002;
    const auto frequency = 2.0 / (twoPi * depthSeconds);
    const auto beta = 2.0, kappa = 0.6 * beta;

    double meanCos = 0.0;
    {
        juce::Random random (99);
        double value = 0.0, target = 0.0;
        const auto hold = (int) (sr * 0.02), count = rig::samples (200.0, sr);
        for (int i = 0; i < count; ++i)
        {
            if (i % hold == 0)
                target = 2.0 * random.nextFloat() - 1.0;
            value += (target - value) * 0.0015;
            meanCos += std::cos (kappa * value);
        }
        meanCos /= count;
    }

    const auto period = 1.0 / modRateOf (mode, mod);
    const auto from = rig::samples (0.5, sr);
    const auto length = rig::samples (std::ceil (20.0 / period) * period, sr);
    const auto input = sine ((from + length) / sr + 0.1, frequency, sr);
    const auto modulated = render (firstPassOnly (mode, ReverbEngine::seventies, mod), sr, input);
    const auto still = render (firstPassOnly (mode, ReverbEngine::seventies, 0.0f), sr, input);

    double ratio = 0.0;
    for (auto channel : { &Stereo::left, &Stereo::right })
        ratio += 0.5 * std::abs (component (modulated.*channel, from, length, frequency, sr))
                     / std::abs (component (still.*channel, from, length, frequency, sr));

    const auto sineOnly = std::cyl_bessel_j (0.0, beta);
    EXPECT_LT (meanCos, 0.93);                             // the drift is worth measuring at all
    EXPECT_NEAR (ratio, sineOnly * meanCos, 0.012);        // wobble present, and of its designed size
    EXPECT_LT (ratio, sineOnly - 0.01);
}

TEST (EngineCharacter, EarlyLevelIsEarlyTimesTheModeScaleTimesSevenTenths)
{
    // The diffusers are allpasses, so a 500 Hz tone passes the early path at the early level.
    const auto sr = 100000.0;
    const auto input = sine (0.6, 500.0, sr);
    const float scales[] { 0.8f, 0.3f, 0.9f, 1.4f, 0.5f, 1.0f };

    for (int mode = 0; mode <= ReverbEngine::nonlin; ++mode)
        for (auto early : { 0.3f, 1.0f })
        {
            auto p = firstPassOnly (mode, ReverbEngine::now, 0.25f);
            p.decay = 20.0f; // Nonlin's gate stays open as long as the decay
            const auto out = earlyPath (p, early, sr, input);
            const auto from = rig::samples (0.2, sr), to = out.size();
            const auto gain = std::sqrt (rig::power (out, from, to) / rig::power (input, from, to));
            EXPECT_NEAR (gain, early * scales[mode] * 0.7, 0.004 * early * scales[mode] * 0.7 + 1.0e-4)
                << ReverbEngine::modeNames[mode] << " early " << early;
        }
}

TEST (EngineCharacter, DiffuserCoefficientRunsFromAQuarterToThreeQuarters)
{
    // Each Schroeder stage passes a × the input at once and the rest at least one stage length later,
    // so the first samples of the early path's impulse response are a⁴ × the fixed filters'. Those
    // filters (20 Hz high-pass, era and output low-pass) are built here from their design figures.
    const auto sr = 100000.0;
    Stereo impulse (rig::samples (0.05, sr));
    impulse.left[0] = impulse.right[0] = 1.0f;

    using C = juce::dsp::IIR::Coefficients<float>;
    const auto fixedFilters = rig::filtered (impulse, { C::makeHighPass (sr, 20.0f, 0.70710678f),
                                                        C::makeFirstOrderLowPass (sr, 45000.0f),
                                                        C::makeLowPass (sr, 45000.0f, 0.70710678f) });
    const auto window = 48; // shorter than the shortest stage at the smallest size (Room, 3.58 ms × 0.5 × 0.3)
    const auto fixedEnergy = rig::power (fixedFilters, 0, window);

    for (auto mode : { ReverbEngine::hall, ReverbEngine::room, ReverbEngine::cathedral })
        for (auto diffusion : { 0.0f, 0.5f, 1.0f })
        {
            auto p = firstPassOnly (mode, ReverbEngine::now, 0.25f);
            p.diffusion = diffusion;
            p.size = 0.0f;
            const auto out = earlyPath (p, 1.0f, sr, impulse);
            const auto earlyLevel = 0.7 * ReverbEngine::rowFor ((ReverbEngine::Mode) mode).earlyScale;
            const auto a = std::pow (rig::power (out, 0, window) / (earlyLevel * earlyLevel * fixedEnergy), 1.0 / 8.0);
            EXPECT_NEAR (a, 0.25 + 0.5 * diffusion, 0.005) << ReverbEngine::modeNames[mode] << " diffusion " << diffusion;
        }
}

TEST (EngineCharacter, EraLowPassesRollOffAtTheirCutOffs)
{
    // First-order roll-offs: 3 dB down at 15 kHz (1980s) and 9 kHz (1970s); "Now" sits at 0.45 × the
    // rate, out of the way. Measured on the early path of a Hall at 100 kHz, whose diffuser
    // lengths fall on whole samples at size scale 1, so the path is flat but for these filters.
    const auto sr = 100000.0;
    struct Case { int colour; double frequency, expectedDb; };
    const Case cases[] {
        { ReverbEngine::now, 9000.0, 0.0 }, { ReverbEngine::now, 15000.0, -0.03 },
        { ReverbEngine::eighties, 15000.0, -3.01 }, { ReverbEngine::eighties, 7500.0, -0.87 },
        { ReverbEngine::seventies, 9000.0, -3.01 }, { ReverbEngine::seventies, 18000.0, -7.61 },
    };

    for (const auto& c : cases)
    {
        auto p = firstPassOnly (ReverbEngine::hall, c.colour, 0.25f);
        p.size = 0.7f / 1.7f;
        const auto gainAt = [&] (double frequency)
        {
            const auto input = sine (0.3, frequency, sr);
            const auto out = earlyPath (p, 1.0f, sr, input);
            const auto from = rig::samples (0.1, sr), to = out.size();
            return rig::levelDb (out, from, to) - rig::levelDb (input, from, to);
        };
        EXPECT_NEAR (gainAt (c.frequency) - gainAt (200.0), c.expectedDb, 0.1)
            << ReverbEngine::colourNames[c.colour] << " at " << c.frequency;
    }
}
