#include "dsp/CrossfadedEngine.h"
#include "dsp/ReverbEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <utility>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

int samples (double seconds, double sampleRate = rate) { return (int) std::lround (seconds * sampleRate); }

struct Stereo
{
    explicit Stereo (int length) : left ((size_t) length, 0.0f), right ((size_t) length, 0.0f) {}
    int size() const { return (int) left.size(); }
    std::vector<float> left, right;
};

// Prepares with `p` in place, so nothing ramps; the 1970s wobble gets a fixed seed for repeatable runs.
void start (ReverbEngine& engine, const ReverbEngine::Params& p, double sampleRate = rate)
{
    engine.params = p;
    engine.prepare (sampleRate, 512);
    engine.wobble.random.setSeed (1234);
}

// Runs `signal` through the engine in place, in blocks of `block` samples.
void run (ReverbEngine& engine, Stereo& signal, int block = 512)
{
    juce::ScopedNoDenormals noDenormals;
    for (int pos = 0; pos < signal.size(); pos += block)
    {
        const auto n = std::min (block, signal.size() - pos);
        engine.process (signal.left.data() + pos, signal.right.data() + pos, n);
    }
}

Stereo impulse (int length, int at = 0)
{
    Stereo s (length);
    s.left[(size_t) at] = s.right[(size_t) at] = 1.0f;
    return s;
}

// Decorrelated white noise in [from, to), other samples silent.
Stereo noise (int length, int from, int to, float amplitude, juce::int64 seed = 7)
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

Stereo sine (int length, double frequency, float amplitude)
{
    Stereo s (length);
    for (int i = 0; i < length; ++i)
        s.left[(size_t) i] = s.right[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);
    return s;
}

// RMS level of both channels over [from, to), in dB.
double levelDb (const Stereo& s, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) s.left[(size_t) i] * s.left[(size_t) i] + (double) s.right[(size_t) i] * s.right[(size_t) i];
    return 10.0 * std::log10 (sum / (2.0 * (to - from)) + 1.0e-30);
}

bool allFinite (const Stereo& s)
{
    for (int i = 0; i < s.size(); ++i)
        if (! std::isfinite (s.left[(size_t) i]) || ! std::isfinite (s.right[(size_t) i]))
            return false;
    return true;
}

float peak (const Stereo& s)
{
    float p = 0.0f;
    for (int i = 0; i < s.size(); ++i)
        p = std::max ({ p, std::abs (s.left[(size_t) i]), std::abs (s.right[(size_t) i]) });
    return p;
}

// Decay time from the backward-integrated energy (Schroeder): the −5 to −25 dB slope, extrapolated to 60 dB.
double decayTime (const Stereo& s)
{
    std::vector<double> energy ((size_t) s.size() + 1, 0.0);
    for (int i = s.size() - 1; i >= 0; --i)
        energy[(size_t) i] = energy[(size_t) i + 1] + (double) s.left[(size_t) i] * s.left[(size_t) i]
                                                    + (double) s.right[(size_t) i] * s.right[(size_t) i];

    int t5 = -1, t25 = -1;
    for (int i = 0; i < s.size(); ++i)
    {
        const auto db = 10.0 * std::log10 (energy[(size_t) i] / energy[0] + 1.0e-30);
        if (t5 < 0 && db < -5.0)
            t5 = i;
        if (t25 < 0 && db < -25.0)
        {
            t25 = i;
            break;
        }
    }
    return t5 < 0 || t25 < 0 ? -1.0 : 3.0 * (t25 - t5) / rate;
}

// Runs `s` through a framework biquad, to look at one band of an output.
Stereo bandOf (Stereo s, const std::array<float, 6>& coefficients)
{
    for (auto* channel : { &s.left, &s.right })
    {
        juce::dsp::IIR::Filter<float> filter (new juce::dsp::IIR::Coefficients<float> (coefficients));
        for (auto& x : *channel)
            x = filter.processSample (x);
    }
    return s;
}

ReverbEngine::Params withMode (int mode, float decay)
{
    ReverbEngine::Params p;
    p.mode = mode;
    p.decay = decay;
    return p;
}
} // namespace

//==============================================================================
TEST (ReverbEngineTable, OutOfRangeModesUseTheNearestRow)
{
    EXPECT_EQ (&ReverbEngine::rowFor ((ReverbEngine::Mode) -4), &ReverbEngine::rowFor (ReverbEngine::hall));
    EXPECT_EQ (&ReverbEngine::rowFor ((ReverbEngine::Mode) 11), &ReverbEngine::rowFor (ReverbEngine::reverse));

    // Nonlin and Reverse are built on the Chamber's lines.
    for (auto gated : { ReverbEngine::nonlin, ReverbEngine::reverse })
        EXPECT_EQ (ReverbEngine::rowFor (gated).lengthsMs, ReverbEngine::rowFor (ReverbEngine::chamber).lengthsMs);

    // Only the Hall has no inner allpass.
    for (int m = 0; m < ReverbEngine::numModes; ++m)
        EXPECT_EQ (ReverbEngine::rowFor ((ReverbEngine::Mode) m).innerAllpass > 0.0f, m != ReverbEngine::hall) << m;
}

TEST (ReverbEngineTable, LoopGainsForAKnownSetting)
{
    // Hall at size 0.5: lines sum to 405.2 ms, size scale 1.15, so the mean loop is 58.2475 ms.
    // 2.5 s: g = 10^(−3 · 0.0582475 / 2.5). Plate counts its inner allpasses: mean 22.525 ms · 1.15 · 1.23.
    struct Case { int mode; float decay; float bassMult; double g; double bassRatio; };
    const Case cases[] {
        { ReverbEngine::hall, 2.5f, 1.0f, std::pow (10.0, -3.0 * 0.0582475 / 2.5), 1.0 },
        { ReverbEngine::hall, 2.5f, 4.0f, std::pow (10.0, -3.0 * 0.0582475 / 2.5), std::pow (10.0, 3.0 * 0.0582475 / 2.5 * 0.75) },
        { ReverbEngine::plate, 1.0f, 1.0f, std::pow (10.0, -3.0 * 0.022525 * 1.15 * 1.23 / 1.0), 1.0 },
        // The gated modes ignore the decay for the loop (4 s) and keep it as the gate length.
        { ReverbEngine::nonlin, 0.5f, 1.0f, std::pow (10.0, -3.0 * 0.0317750 * 1.15 * 1.23 / 4.0), 1.0 },
        // A negative multiplier would need a loop gain above 1; it stops at 1 instead.
        { ReverbEngine::hall, 2.5f, -1.0f, std::pow (10.0, -3.0 * 0.0582475 / 2.5), std::pow (10.0, 3.0 * 0.0582475 / 2.5) },
    };

    for (const auto& c : cases)
    {
        ReverbEngine engine;
        auto p = withMode (c.mode, c.decay);
        p.bassMult = c.bassMult;
        start (engine, p);
        EXPECT_NEAR (engine.feedbackGain, c.g, 1.0e-4) << "mode " << c.mode;
        EXPECT_NEAR (engine.bassRatio, c.bassRatio, 1.0e-4) << "mode " << c.mode << " bass " << c.bassMult;
        EXPECT_LE (engine.feedbackGain * engine.bassRatio, 1.0f + 1.0e-6f);
    }
}

//==============================================================================
TEST (ReverbEngineDecay, ImpulseFallsSixtyDecibelsInTheDecayTime)
{
    struct Case { int mode; float decay; };
    const Case cases[] {
        { ReverbEngine::hall, 1.0f },      { ReverbEngine::hall, 3.0f },
        { ReverbEngine::plate, 2.0f },     { ReverbEngine::chamber, 1.5f },
        { ReverbEngine::room, 0.6f },      { ReverbEngine::cathedral, 4.0f },
    };

    for (const auto& c : cases)
    {
        ReverbEngine engine;
        auto p = withMode (c.mode, c.decay);
        p.tone = 1.0f;   // little damping, so the broadband slope follows the loop gain
        p.predelay = 0.0f;
        start (engine, p);
        auto s = impulse (samples (1.5 * c.decay + 0.5));
        run (engine, s);
        const auto measured = decayTime (s);
        EXPECT_NEAR (measured, c.decay, 0.12 * c.decay) << ReverbEngine::modeNames[c.mode] << " " << c.decay << " s";
    }
}

TEST (ReverbEngineDecay, BassMultiplierStretchesOnlyTheLowBand)
{
    // Low band well below the 300 Hz crossover, mid band well above it.
    const auto lowBand = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (rate, 80.0f);
    const auto midBand = juce::dsp::IIR::ArrayCoefficients<float>::makeBandPass (rate, 1500.0f, 2.0f);

    auto measure = [&] (float bassMult, const std::array<float, 6>& band)
    {
        ReverbEngine engine;
        auto p = withMode (ReverbEngine::hall, 1.0f);
        p.bassMult = bassMult;
        p.lowCut = 20.0f;
        p.tone = 1.0f;
        start (engine, p);
        auto s = impulse (samples (4.0));
        run (engine, s);
        return decayTime (bandOf (s, band));
    };

    EXPECT_NEAR (measure (2.0f, lowBand) / measure (1.0f, lowBand), 2.0, 0.4);
    EXPECT_NEAR (measure (0.5f, lowBand) / measure (1.0f, lowBand), 0.5, 0.15);
    EXPECT_NEAR (measure (2.0f, midBand) / measure (1.0f, midBand), 1.0, 0.1);
}

TEST (ReverbEngineDecay, TailNeverGrowsWithoutFreeze)
{
    // Long decays with extreme bass settings: the low band's loop gain stays at or below 1.
    for (auto bassMult : { 4.0f, 0.25f, 0.0f, -1.0f })
        for (auto mode : { ReverbEngine::hall, ReverbEngine::room })
        {
            ReverbEngine engine;
            auto p = withMode (mode, 30.0f);
            p.bassMult = bassMult;
            p.lowCut = 20.0f;
            start (engine, p);
            auto s = noise (samples (8.0), 0, samples (0.5), 0.5f);
            run (engine, s);
            ASSERT_TRUE (allFinite (s));
            EXPECT_LE (levelDb (s, samples (7.0), samples (8.0)), levelDb (s, samples (1.0), samples (2.0)) + 0.5)
                << "bass " << bassMult << " mode " << mode;
        }
}

// A caller that leaves denormals on (an offline render): the dying tail never reaches them, and the
// caller's setting is as it was after every call. A caller that has turned them off keeps them off.
TEST (ReverbEngineDecay, DyingTailNeverTurnsDenormalWhateverTheCallerSet)
{
    for (const auto callerFlushes : { false, true })
    {
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (callerFlushes);
        ReverbEngine engine;
        start (engine, withMode (ReverbEngine::room, 0.1f));
        auto s = impulse (samples (4.0));
        int denormal = 0, settingChanged = 0;
        for (int pos = 0; pos < s.size(); pos += 256)
        {
            const auto n = std::min (256, s.size() - pos);
            engine.process (s.left.data() + pos, s.right.data() + pos, n);
            settingChanged += juce::FloatVectorOperations::areDenormalsDisabled() != callerFlushes;
            for (int i = pos; i < pos + n; ++i)
                for (const auto x : { s.left[(size_t) i], s.right[(size_t) i] })
                    denormal += x != 0.0f && std::abs (x) < std::numeric_limits<float>::min();
        }
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
        EXPECT_EQ (denormal, 0) << "caller flushes: " << callerFlushes;
        EXPECT_EQ (settingChanged, 0) << "caller flushes: " << callerFlushes;
    }
}

// A short decay with a long bass multiplier asks the low band for a loop gain far above the rest
// (ratios up to 10^4); the wet output must never hear that as a boost, while the decay moves on.
TEST (ReverbEngineDecay, ShortDecayWithLongBassNeverBoostsTheOutput)
{
    for (auto mode : { ReverbEngine::hall, ReverbEngine::cathedral, ReverbEngine::room })
        for (auto decay : { 0.1f, 0.3f })
        {
            ReverbEngine engine;
            auto p = withMode (mode, decay);
            p.size = 1.0f;
            p.bassMult = 4.0f;
            p.bassXover = 1000.0f;
            p.lowCut = 20.0f;
            start (engine, p);

            // A bass line at full scale, with the decay jumping between its extremes as automation would.
            Stereo s (samples (3.0));
            for (int i = 0; i < s.size(); ++i)
                s.left[(size_t) i] = s.right[(size_t) i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * i / rate);
            for (int pos = 0; pos < s.size(); pos += 512)
            {
                engine.params.decay = (pos / 512) % 8 < 4 ? 30.0f : decay;
                engine.update();
                engine.process (s.left.data() + pos, s.right.data() + pos, std::min (512, s.size() - pos));
            }

            float peak = 0.0f;
            for (auto x : s.left)
                peak = std::max (peak, std::abs (x));
            EXPECT_LT (peak, 4.0f) << "mode " << mode << " decay " << decay;
        }
}

//==============================================================================
namespace
{
// Excites the network with a burst, then freezes it just after the burst for `frozenSeconds`.
Stereo freezeAfterBurst (ReverbEngine& engine, double frozenSeconds, bool feedDuringFreeze = false)
{
    start (engine, engine.params);

    auto before = noise (samples (0.7), 0, samples (0.5), 0.5f);
    run (engine, before);

    engine.params.freeze = true;
    engine.update();
    // Fed from 30 ms on, once the input has faded out of the lines.
    auto frozen = feedDuringFreeze ? noise (samples (frozenSeconds), samples (0.03), samples (frozenSeconds), 0.5f, 99)
                                   : Stereo (samples (frozenSeconds));
    run (engine, frozen);
    return frozen;
}
} // namespace

TEST (ReverbEngineFreeze, HoldsTheTailLevelAtEveryBassMultiplier)
{
    // The bass ratio that stretches the low band's decay would make a frozen loop grow on every pass.
    // The tone low-pass still darkens the held tail, so the band below the crossover must hold its
    // level over ten seconds and the whole signal must never rise.
    const auto lowBand = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (rate, 250.0f);

    for (auto mode : { ReverbEngine::hall, ReverbEngine::plate, ReverbEngine::cathedral })
        for (auto bassMult : { 0.25f, 1.0f, 2.0f, 4.0f })
        {
            ReverbEngine engine;
            engine.params = withMode (mode, 4.0f);
            engine.params.bassMult = bassMult;
            engine.params.lowCut = 20.0f;
            engine.params.tone = 1.0f;
            const auto s = freezeAfterBurst (engine, 10.5);
            ASSERT_TRUE (allFinite (s));

            // One-second windows average out most of the beating of the held modes.
            const auto low = bandOf (s, lowBand);
            const auto atStart = levelDb (s, 0, samples (1.0));
            const auto lowAtStart = levelDb (low, 0, samples (1.0));
            const auto afterTen = levelDb (s, samples (9.5), samples (10.5));
            const auto lowAfterTen = levelDb (low, samples (9.5), samples (10.5));
            const auto where = std::string (ReverbEngine::modeNames[mode]) + ", bass x" + std::to_string (bassMult);

            EXPECT_GT (atStart, -40.0) << where;
            EXPECT_LE (afterTen, atStart + 0.5) << where;
            EXPECT_NEAR (lowAfterTen, lowAtStart, 1.5) << where;
        }
}

TEST (ReverbEngineFreeze, FrozenTailTakesNoInput)
{
    // Without the early path the output comes only from the lines, so input while frozen must not show.
    ReverbEngine quiet, fed;
    quiet.params = fed.params = withMode (ReverbEngine::chamber, 2.0f);
    quiet.params.early = fed.params.early = 0.0f;
    const auto a = freezeAfterBurst (quiet, 2.0, false);
    const auto b = freezeAfterBurst (fed, 2.0, true);
    EXPECT_GT (levelDb (a, 0, a.size()), -60.0);
    for (int i = 0; i < a.size(); i += 97)
    {
        ASSERT_FLOAT_EQ (a.left[(size_t) i], b.left[(size_t) i]) << i;
        ASSERT_FLOAT_EQ (a.right[(size_t) i], b.right[(size_t) i]) << i;
    }
}

TEST (ReverbEngineFreeze, ReleaseResumesTheDecay)
{
    ReverbEngine engine;
    engine.params = withMode (ReverbEngine::hall, 1.0f);
    const auto held = freezeAfterBurst (engine, 3.0);

    engine.params.freeze = false;
    engine.update();
    Stereo after (samples (2.0));
    run (engine, after);

    const auto heldLevel = levelDb (held, held.size() - samples (0.2), held.size());
    EXPECT_LT (levelDb (after, samples (1.0), samples (1.2)), heldLevel - 40.0);
}

//==============================================================================
TEST (ReverbEngineGate, NonlinHoldsTheTailForTheDecayTimeAfterEachOnset)
{
    // Gate 0.5 s. The gate is also open for the first 0.5 s after prepare, so most onsets come later.
    struct Case { const char* what; double firstAt; float firstLevel; double secondAt; float secondLevel; double openUntil; };
    const Case cases[] {
        { "one onset", 1.0, 1.0f, -1.0, 0.0f, 1.5 },
        { "a later onset restarts the gate", 1.0, 1.0f, 1.3, 1.0f, 1.8 },
        { "an onset within 50 ms is ignored", 1.0, 0.1f, 1.03, 1.0f, 1.5 },
        { "the first onset after prepare counts at once", 0.045, 1.0f, -1.0, 0.0f, 0.545 },
    };

    for (const auto& c : cases)
    {
        ReverbEngine engine;
        start (engine, withMode (ReverbEngine::nonlin, 0.5f));
        Stereo s (samples (2.5));
        for (auto [at, level] : { std::pair (c.firstAt, c.firstLevel), std::pair (c.secondAt, c.secondLevel) })
            if (at >= 0.0)
                s.left[(size_t) samples (at)] = s.right[(size_t) samples (at)] = level;
        run (engine, s);

        // The tail itself decays over 4 s, so the gate alone decides between these windows.
        const auto body = levelDb (s, samples (c.openUntil - 0.4), samples (c.openUntil - 0.3));
        const auto lastMoment = levelDb (s, samples (c.openUntil - 0.03), samples (c.openUntil - 0.005));
        const auto shut = levelDb (s, samples (c.openUntil + 0.045), samples (c.openUntil + 0.1));
        EXPECT_GT (body, -70.0) << c.what;
        EXPECT_GT (lastMoment, body - 10.0) << c.what;
        EXPECT_LT (shut, body - 50.0) << c.what;
    }
}

TEST (ReverbEngineGate, ReverseSwellsOverTheDecayTimeThenFalls)
{
    // Steady noise after a quiet stretch: one onset at 3 s, then the output swells for 2 s.
    ReverbEngine engine;
    start (engine, withMode (ReverbEngine::reverse, 2.0f));
    auto s = noise (samples (5.5), samples (3.0), samples (5.5), 0.3f);
    run (engine, s);

    double previous = -1000.0;
    for (double t : { 3.2, 3.6, 4.0, 4.4, 4.8 })
    {
        const auto level = levelDb (s, samples (t), samples (t + 0.15));
        EXPECT_GT (level, previous + 1.0) << t;
        previous = level;
    }

    // A square law: from 0.6 s to 1.8 s into the swell the gain grows nine times, about 19 dB
    // (the network's own build-up adds a little).
    const auto rise = levelDb (s, samples (4.75), samples (4.85)) - levelDb (s, samples (3.55), samples (3.65));
    EXPECT_NEAR (rise, 19.1, 4.0);
    EXPECT_LT (levelDb (s, samples (5.2), samples (5.5)), previous - 40.0);
}

TEST (ReverbEngineGate, OpenAfterPrepareThenClosedUntilTheFirstOnset)
{
    for (auto mode : { ReverbEngine::nonlin, ReverbEngine::reverse })
    {
        // Quiet noise never reaches the detector's threshold; a click at 2 s does, at once.
        ReverbEngine engine;
        start (engine, withMode (mode, 0.5f));
        auto s = noise (samples (2.5), 0, samples (2.5), 0.004f);
        s.left[(size_t) samples (2.0)] = s.right[(size_t) samples (2.0)] = 1.0f;
        run (engine, s);

        const auto duringFirstGate = levelDb (s, samples (0.3), samples (0.45));
        const auto closed = levelDb (s, samples (1.0), samples (1.9));
        const auto afterClick = levelDb (s, samples (2.2), samples (2.45));
        EXPECT_GT (duringFirstGate, closed + 40.0) << ReverbEngine::modeNames[mode];
        EXPECT_GT (afterClick, closed + 40.0) << ReverbEngine::modeNames[mode];
    }
}

//==============================================================================
TEST (ReverbEngineInput, NonFiniteSamplesCountAsSilence)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float value; bool left; int at; };
    const Case cases[] {
        { std::numeric_limits<float>::quiet_NaN(), true, 100 },
        { std::numeric_limits<float>::quiet_NaN(), false, 3000 },
        { inf, true, 5 },
        { -inf, false, 2000 },
        { std::numeric_limits<float>::signaling_NaN(), true, 0 },
    };

    for (const auto& c : cases)
    {
        ReverbEngine clean, poisoned;
        start (clean, withMode (ReverbEngine::plate, 3.0f));
        start (poisoned, withMode (ReverbEngine::plate, 3.0f));

        auto reference = noise (samples (2.0), 0, samples (0.2), 0.5f);
        auto hit = reference;
        (c.left ? reference.left : reference.right)[(size_t) c.at] = 0.0f;
        (c.left ? hit.left : hit.right)[(size_t) c.at] = c.value;

        run (clean, reference);
        run (poisoned, hit);

        ASSERT_TRUE (allFinite (hit)) << c.value;
        EXPECT_GT (levelDb (hit, samples (1.5), samples (2.0)), -60.0) << "the network still rings";
        for (int i = 0; i < hit.size(); ++i)
        {
            ASSERT_FLOAT_EQ (hit.left[(size_t) i], reference.left[(size_t) i]) << c.value << " at " << i;
            ASSERT_FLOAT_EQ (hit.right[(size_t) i], reference.right[(size_t) i]) << c.value << " at " << i;
        }
    }
}

TEST (ReverbEngineInput, PredelayPlacesTheFirstSoundWithoutARampAfterPrepare)
{
    struct Case { float predelayMs; double sampleRate; };
    const Case cases[] { { 0.0f, 44100.0 }, { 10.0f, 44100.0 }, { 100.0f, 44100.0 }, { 250.0f, 48000.0 }, { 2000.0f, 44100.0 } };

    for (const auto& c : cases)
    {
        ReverbEngine engine;
        auto p = withMode (ReverbEngine::room, 1.0f);
        p.predelay = c.predelayMs;
        start (engine, p, c.sampleRate);
        auto s = impulse (samples (2.3, c.sampleRate));
        run (engine, s);

        const auto threshold = 1.0e-3f * peak (s);
        int first = 0;
        while (first < s.size() && std::abs (s.left[(size_t) first]) < threshold)
            ++first;

        EXPECT_NEAR (first, c.predelayMs * 0.001 * c.sampleRate, 2.0) << c.predelayMs << " ms";
    }
}

// A new size moves every read along its line, so it glides: it sets off gently (two stages of
// 80 ms) rather than at full speed. A new predelay is reached by a 40 ms cross-fade between the
// old read and the new one, never by sliding the read.
// A tick works out again only what its moved settings change: the same sound, to the bit, as
// working out everything at every tick. Each setting moved at every tick as a route moves it, with
// a colour switch half way (a morph, which works out everything) and a tone that keeps moving.
TEST (ReverbEngineGlide, TicksThatWorkOutOnlyWhatMovedSoundAsWorkingOutEverything)
{
    struct Moved { const char* name; float ReverbEngine::Params::* setting; float centre, swing; };
    const Moved settings[] { { "tone", &ReverbEngine::Params::tone, 0.5f, 0.3f },         { "mod", &ReverbEngine::Params::mod, 0.5f, 0.4f },
                             { "width", &ReverbEngine::Params::width, 0.5f, 0.5f },       { "low cut", &ReverbEngine::Params::lowCut, 300.0f, 250.0f },
                             { "diffusion", &ReverbEngine::Params::diffusion, 0.5f, 0.4f }, { "high cut", &ReverbEngine::Params::highCut, 5000.0f, 4000.0f },
                             { "early", &ReverbEngine::Params::early, 0.5f, 0.4f },       { "predelay", &ReverbEngine::Params::predelay, 50.0f, 40.0f },
                             { "decay", &ReverbEngine::Params::decay, 2.0f, 1.5f },       { "size", &ReverbEngine::Params::size, 0.5f, 0.3f },
                             { "bass mult", &ReverbEngine::Params::bassMult, 1.5f, 1.0f }, { "bass xover", &ReverbEngine::Params::bassXover, 400.0f, 300.0f } };
    const auto input = noise (samples (1.5), 0, samples (1.5), 0.5f);
    for (const auto& moved : settings)
    {
        ReverbEngine partly, fully;
        fully.alwaysDeriveEverything = true;
        Stereo outputs[2] { input, input };
        int engineIndex = 0;
        for (auto* engine : { &partly, &fully })
        {
            auto& out = outputs[engineIndex++];
            start (*engine, withMode (ReverbEngine::plate, 2.0f));
            juce::ScopedNoDenormals noDenormals;
            int tick = 0;
            for (int pos = 0; pos < out.size(); pos += ReverbEngine::controlInterval, ++tick)
            {
                auto& p = engine->params;
                p.*moved.setting = moved.centre + moved.swing * std::sin (0.05f * (float) tick);
                if (tick == 700)
                    p.colour = ReverbEngine::seventies;
                if (tick > 700)
                    p.tone = 0.5f + 0.3f * std::sin (0.11f * (float) tick);
                engine->update();
                const auto n = std::min (ReverbEngine::controlInterval, out.size() - pos);
                engine->process (out.left.data() + pos, out.right.data() + pos, n);
            }
        }
        int differ = 0;
        for (int i = 0; i < input.size(); ++i)
            differ += outputs[0].left[(size_t) i] != outputs[1].left[(size_t) i] || outputs[0].right[(size_t) i] != outputs[1].right[(size_t) i];
        EXPECT_EQ (differ, 0) << moved.name;
    }
}

// A block's settings, one per control tick as the routes give them, handed over with the block in
// one call sound to the bit as handing them over tick by tick. The engine may then run on through
// ticks that only move what it steps sample by sample or tick by tick; changes of another kind (a
// predelay jump, a cut-off setting off or arriving, lengths that start or stop moving, a freeze,
// a colour or mode switch, a gate) must still end its stretches. Blocks of random length, so changes fall at their starts, inside
// them and at their ends.
TEST (ReverbEngineGlide, ChangesHandedOverWithTheBlockSoundAsTickByTick)
{
    using Params = ReverbEngine::Params;
    const auto swing = [] (int tick, float rate) { return std::sin (rate * (float) tick); };
    struct Case { const char* name; std::function<void (Params&, int)> atTick; };
    const Case cases[] {
        { "tone", [&] (Params& p, int t) { p.tone = 0.5f + 0.3f * swing (t, 0.05f); } },
        { "decay and bass", [&] (Params& p, int t)
          {
              p.decay = 2.0f + 1.5f * swing (t, 0.03f);
              p.bassMult = 1.5f + 1.0f * swing (t, 0.07f);
              p.bassXover = 400.0f + 300.0f * swing (t, 0.02f);
          } },
        { "width, early and diffusion, then a size glide", [&] (Params& p, int t)
          {
              p.width = 0.5f + 0.5f * swing (t, 0.04f);
              p.diffusion = 0.5f + 0.4f * swing (t, 0.06f);
              p.early = 0.5f + 0.4f * swing (t, 0.09f);
              p.size = t < 600 ? 0.5f : 0.8f;
          } },
        { "tone with the cut-offs, predelay and modulation jumping now and then", [&] (Params& p, int t)
          {
              p.tone = 0.5f + 0.3f * swing (t, 0.05f);
              p.highCut = (t / 300) % 2 == 0 ? 20000.0f : 3000.0f;
              p.lowCut = (t / 400) % 2 == 0 ? 80.0f : 500.0f;
              p.predelay = (t / 250) % 2 == 0 ? 10.0f : 60.0f;
              p.mod = (t / 350) % 2 == 0 ? 0.25f : 0.6f;
              p.diffusion = (t / 450) % 2 == 0 ? 0.7f : 0.3f;
          } },
        { "size, modulation and predelay moved at every tick", [&] (Params& p, int t)
          {
              p.size = 0.5f + 0.2f * swing (t, 0.02f);
              p.mod = 0.4f + 0.3f * swing (t, 0.05f);
              p.predelay = 40.0f + 30.0f * swing (t, 0.01f);
          } },
        { "low and high cut moved at every tick, the predelay short", [&] (Params& p, int t)
          {
              p.lowCut = 300.0f + 250.0f * swing (t, 0.03f);
              p.highCut = 5000.0f + 4000.0f * swing (t, 0.02f);
              p.predelay = 1.0f;
          } },
        { "a short predelay moved at every tick", [&] (Params& p, int t) { p.predelay = 2.0f + 1.5f * swing (t, 0.02f); } },
        { "decay through a freeze", [&] (Params& p, int t)
          {
              p.decay = 2.0f + 1.5f * swing (t, 0.03f);
              p.freeze = t >= 500 && t < 900;
          } },
        { "tone through colour and mode switches", [&] (Params& p, int t)
          {
              p.tone = 0.5f + 0.3f * swing (t, 0.05f);
              p.colour = t < 400 ? ReverbEngine::now : ReverbEngine::seventies;
              p.mode = t < 800 ? ReverbEngine::hall : t < 1400 ? ReverbEngine::plate : ReverbEngine::hall;
          } },
        { "decay behind the Nonlin gate", [&] (Params& p, int t)
          {
              p.mode = ReverbEngine::nonlin;
              p.decay = 0.4f + 0.3f * swing (t, 0.03f);
          } },
    };

    const auto input = noise (samples (2.0), 0, samples (2.0), 0.5f);
    const auto ticks = (input.size() + ReverbEngine::controlInterval - 1) / ReverbEngine::controlInterval;
    for (const auto& c : cases)
    {
        std::vector<Params> settings ((size_t) ticks, withMode (ReverbEngine::hall, 2.0f));
        for (int t = 0; t < ticks; ++t)
            c.atTick (settings[(size_t) t], t);

        // Settings handed over at every tick (as a route gives them), or at every seventh with the
        // engine gliding on its own between (as automation does).
        const auto render = [&] (bool inBlocks, int every)
        {
            CrossfadedEngine engine;
            engine.active().params = withMode (ReverbEngine::hall, 2.0f);
            engine.prepare (rate, 512);
            auto out = input;
            juce::ScopedNoDenormals noDenormals;
            std::mt19937 random (5);
            std::uniform_int_distribution<int> blockLength (1, 700);
            const auto changesAt = [&] (int sample) { return sample % (every * ReverbEngine::controlInterval) == 0; };
            for (int pos = 0; pos < out.size();)
            {
                if (! inBlocks)
                {
                    if (changesAt (pos))
                        engine.setParams (settings[(size_t) (pos / ReverbEngine::controlInterval)]);
                    const auto n = std::min (ReverbEngine::controlInterval, out.size() - pos);
                    engine.process (out.left.data() + pos, out.right.data() + pos, n);
                    pos += n;
                    continue;
                }
                const auto n = std::min (blockLength (random), out.size() - pos);
                std::vector<ReverbEngine::Change> changes;
                for (int i = 0; i < n; ++i)
                    if (changesAt (pos + i))
                        changes.push_back ({ i, settings[(size_t) ((pos + i) / ReverbEngine::controlInterval)] });
                engine.process (out.left.data() + pos, out.right.data() + pos, n, changes.data(), (int) changes.size(), true);
                pos += n;
            }
            return out;
        };

        for (const auto every : { 1, 7 })
        {
            const auto tickByTick = render (false, every);
            const auto inBlocks = render (true, every);
            int differ = 0;
            double peak = 0.0;
            for (size_t i = 0; i < input.left.size(); ++i)
            {
                differ += ! juce::exactlyEqual (tickByTick.left[i], inBlocks.left[i]) || ! juce::exactlyEqual (tickByTick.right[i], inBlocks.right[i]);
                peak = std::max (peak, (double) std::abs (tickByTick.left[i]));
            }
            EXPECT_EQ (differ, 0) << c.name << ", settings every " << every << " ticks";
            EXPECT_GT (peak, 0.01) << c.name;
        }
    }
}

TEST (ReverbEngineInput, SizeGlidesAndPredelayCrossFades)
{
    ReverbEngine engine;
    start (engine, ReverbEngine::Params {});
    Stereo first (64);
    run (engine, first);
    EXPECT_FALSE (engine.isGliding());

    engine.params.size = 1.0f;
    engine.params.predelay = 110.0f;
    engine.update();

    // 10 ms in: under the share a single 80 ms stage would have covered (12 %), but on its way.
    Stereo s (samples (0.01));
    run (engine, s);
    const auto sizeAt10ms = engine.to.size;
    EXPECT_GT (sizeAt10ms, 1.15f);
    EXPECT_LT (sizeAt10ms, 1.15f + 0.85f * 0.12f);
    EXPECT_TRUE (engine.predelayTap.fading());
    EXPECT_FLOAT_EQ (engine.predelayTap.from, 441.0f);
    EXPECT_FLOAT_EQ (engine.predelayTap.to, 4851.0f);

    Stereo rest (samples (3.0));
    run (engine, rest);
    EXPECT_FLOAT_EQ (engine.to.size, 2.0f);
    EXPECT_FALSE (engine.predelayTap.fading());
    EXPECT_FLOAT_EQ (engine.predelayTap.delay, 4851.0f);
    EXPECT_FALSE (engine.isGliding());
}

TEST (ReverbEngineInput, OutputDoesNotDependOnTheBlockSize)
{
    ReverbEngine::Params p = withMode (ReverbEngine::cathedral, 3.0f);
    p.colour = ReverbEngine::seventies;   // the wobble too, with the same seed
    Stereo reference = noise (samples (1.5), 0, samples (0.3), 0.5f);
    Stereo input = reference;
    ReverbEngine whole;
    start (whole, p);
    run (whole, reference, reference.size());

    for (int block : { 1, 37, 512 })
    {
        ReverbEngine engine;
        start (engine, p);
        auto s = input;
        run (engine, s, block);
        for (int i = 0; i < s.size(); i += 11)
            ASSERT_FLOAT_EQ (s.left[(size_t) i], reference.left[(size_t) i]) << "block " << block << " at " << i;
    }
}

TEST (ReverbEngineInput, PrepareClearsTheTailAndEmptyBlocksChangeNothing)
{
    ReverbEngine engine;
    start (engine, withMode (ReverbEngine::hall, 10.0f));
    auto s = noise (samples (0.5), 0, samples (0.5), 0.5f);
    run (engine, s);

    float untouched[2] { 0.25f, -0.5f };
    engine.process (untouched, untouched + 1, 0);
    engine.process (untouched, untouched + 1, -3);
    EXPECT_FLOAT_EQ (untouched[0], 0.25f);
    EXPECT_FLOAT_EQ (untouched[1], -0.5f);

    engine.prepare (rate, 512);
    Stereo silence (samples (0.5));
    run (engine, silence);
    EXPECT_FLOAT_EQ (peak (silence), 0.0f);
}

//==============================================================================
TEST (ReverbEngineTone, FiltersShapeTheWetSignal)
{
    // A steady sine through the network with a control at its open and its closing setting. No early
    // level: that path skips the tone damping.
    struct Case { const char* name; double frequency; float ReverbEngine::Params::* field; float open, closing; double minCutDb; };
    const Case cases[] {
        { "low cut", 40.0, &ReverbEngine::Params::lowCut, 20.0f, 400.0f, 20.0 },
        { "high cut", 8000.0, &ReverbEngine::Params::highCut, 20000.0f, 1000.0f, 30.0 },
        { "tone", 10000.0, &ReverbEngine::Params::tone, 1.0f, 0.0f, 15.0 },
    };

    for (const auto& c : cases)
    {
        double level[2] {};
        for (int k = 0; k < 2; ++k)
        {
            ReverbEngine engine;
            auto p = withMode (ReverbEngine::hall, 2.0f);
            p.early = 0.0f;
            p.*c.field = k == 0 ? c.open : c.closing;
            start (engine, p);
            auto s = sine (samples (1.5), c.frequency, 0.3f);
            run (engine, s);
            level[k] = levelDb (s, samples (1.0), samples (1.5));
        }
        EXPECT_GT (level[0], -40.0) << c.name;
        EXPECT_LT (level[1], level[0] - c.minCutDb) << c.name;
    }
}

TEST (ReverbEngineTone, EraColoursCapTheTone)
{
    // Tone settings past an era's cap sound the same; below it (or in "Now") they differ.
    struct Case { int colour; float toneA, toneB; bool same; };
    const Case cases[] {
        { ReverbEngine::seventies, 1.0f, 0.4f, true },      // 18 and 8.1 kHz, both held at 8 kHz
        { ReverbEngine::seventies, 1.0f, 0.37f, false },    // 7.6 kHz is below the cap
        { ReverbEngine::eighties, 1.0f, 0.64f, true },      // 18 and 12.06 kHz, both held at 12 kHz
        { ReverbEngine::eighties, 1.0f, 0.6f, false },      // 11.4 kHz is below the cap
        { ReverbEngine::now, 1.0f, 0.7f, false },
    };

    for (const auto& c : cases)
    {
        Stereo out[2] { Stereo (0), Stereo (0) };
        for (int k = 0; k < 2; ++k)
        {
            ReverbEngine engine;
            auto p = withMode (ReverbEngine::plate, 2.0f);
            p.colour = c.colour;
            p.tone = k == 0 ? c.toneA : c.toneB;
            start (engine, p);
            out[k] = noise (samples (0.5), 0, samples (0.1), 0.5f);
            run (engine, out[k]);
        }

        float maxDiff = 0.0f;
        for (int i = 0; i < out[0].size(); ++i)
            maxDiff = std::max (maxDiff, std::abs (out[0].left[(size_t) i] - out[1].left[(size_t) i]));

        if (c.same)
            EXPECT_FLOAT_EQ (maxDiff, 0.0f) << ReverbEngine::colourNames[c.colour];
        else
            EXPECT_GT (maxDiff, 1.0e-3f) << ReverbEngine::colourNames[c.colour];
    }
}

TEST (ReverbEngineTone, WidthScalesOnlyTheSide)
{
    // Against width 1: the mid is unchanged and the side is scaled by the width; 0 is mono.
    auto render = [] (float width)
    {
        ReverbEngine engine;
        auto p = withMode (ReverbEngine::chamber, 1.5f);
        p.width = width;
        start (engine, p);
        auto s = noise (samples (0.6), 0, samples (0.1), 0.5f);
        run (engine, s);
        return s;
    };

    const auto full = render (1.0f);
    for (float width : { 0.0f, 0.3f, 0.75f })
    {
        const auto s = render (width);
        double sideError = 0.0, midError = 0.0, side = 0.0;
        for (int i = 0; i < s.size(); ++i)
        {
            const auto fullSide = full.left[(size_t) i] - full.right[(size_t) i];
            side += std::abs (fullSide);
            sideError += std::abs ((s.left[(size_t) i] - s.right[(size_t) i]) - width * fullSide);
            midError += std::abs ((s.left[(size_t) i] + s.right[(size_t) i]) - (full.left[(size_t) i] + full.right[(size_t) i]));
        }
        EXPECT_GT (side, 1.0) << "the full-width tail is stereo";
        EXPECT_LT (sideError, 1.0e-4 * side) << width;
        EXPECT_LT (midError, 1.0e-4 * side) << width;
    }
}

//==============================================================================
TEST (ReverbEngineRobustness, ExtremeSettingsStayFiniteAndBounded)
{
    struct Case { double sampleRate; int mode; int colour; float size, decay, tone, mod, diffusion, bassMult, bassXover, lowCut, highCut, early; };
    const Case cases[] {
        { 44100.0, ReverbEngine::hall, ReverbEngine::now, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f, 0.25f, 100.0f, 20.0f, 1000.0f, 0.0f },
        { 44100.0, ReverbEngine::cathedral, ReverbEngine::seventies, 1.0f, 30.0f, 1.0f, 1.0f, 1.0f, 4.0f, 1000.0f, 1000.0f, 20000.0f, 1.0f },
        { 22050.0, ReverbEngine::room, ReverbEngine::seventies, 0.0f, 30.0f, 1.0f, 1.0f, 1.0f, 4.0f, 5.0f, 20.0f, 20000.0f, 1.0f },
        { 192000.0, ReverbEngine::plate, ReverbEngine::eighties, 1.0f, 12.0f, 0.5f, 1.0f, 0.5f, 2.0f, 100000.0f, 0.0f, 90000.0f, 0.5f },
        { 48000.0, -3, 9, 0.5f, 5.0f, 0.6f, 0.5f, 0.7f, 1.0f, 300.0f, 80.0f, 20000.0f, 0.3f },
        { 48000.0, 12, -1, 0.5f, 0.0f, 0.6f, 0.5f, 0.7f, 0.0f, 300.0f, 80.0f, 20000.0f, 0.3f },
        { 96000.0, ReverbEngine::reverse, ReverbEngine::now, 1.0f, 30.0f, 1.0f, 1.0f, 1.0f, 4.0f, 1000.0f, 20.0f, 20000.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        ReverbEngine engine;
        ReverbEngine::Params p;
        p.mode = c.mode;
        p.colour = c.colour;
        p.size = c.size;
        p.decay = c.decay;
        p.tone = c.tone;
        p.mod = c.mod;
        p.diffusion = c.diffusion;
        p.bassMult = c.bassMult;
        p.bassXover = c.bassXover;
        p.lowCut = c.lowCut;
        p.highCut = c.highCut;
        p.early = c.early;
        start (engine, p, c.sampleRate);

        auto s = noise (samples (3.0, c.sampleRate), 0, samples (1.0, c.sampleRate), 1.0f);
        run (engine, s, 480);
        EXPECT_TRUE (allFinite (s)) << c.sampleRate << " mode " << c.mode;
        EXPECT_LT (peak (s), 20.0f) << c.sampleRate << " mode " << c.mode;
    }
}

// The line buffers are sized for the longest line at the largest size with its deepest swing; no
// setting may ask for more, or the longest echoes would be cut short.
TEST (Robustness, EveryLineFitsItsBufferAtTheLargestSizeAndDeepestSwing)
{
    for (const auto rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
        for (int mode = 0; mode < ReverbEngine::numModes; ++mode)
            for (int colour = 0; colour < ReverbEngine::numColours; ++colour)
            {
                ReverbEngine engine;
                engine.prepare (rate, 64);
                engine.params.size = 1.0f;
                engine.params.mod = 1.0f;
                engine.params.mode = mode;
                engine.params.colour = colour;
                engine.update();

                for (size_t k = 0; k < ReverbEngine::numLines; ++k)
                {
                    const auto longest = engine.lines.baseLength[k] * 2.0f + 1.6f * engine.modDepth;
                    EXPECT_LT (longest, engine.lines.main.getMaximumDelayInSamples()) << rate << " Hz, mode " << mode << ", colour " << colour;
                    EXPECT_LT (engine.lines.innerLength[k] * 2.0f, engine.lines.inner.getMaximumDelayInSamples());
                }
            }
}
