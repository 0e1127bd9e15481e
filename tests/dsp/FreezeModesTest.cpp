/*
 * Tests the freeze stage on its own, away from the reverb. A Rig feeds generated sources through
 * one FreezeModes in whole host-sized blocks and keeps every input and output frame, so each check
 * compares output with input or with a second instance. The tests cover pass-through in Normal and
 * unfrozen use, the Tuned combs' pitch, loop gain and glide, and the Spectral capture's level,
 * spectrum, random phases and re-capture. They also cover 30 ms cross-fades, bad input samples,
 * prepare, mono buffers and catching up a capture. Several checks read the stage's members
 * directly (combs, mix ramps, grain positions, the frozen spectrum).
 */
#include "dsp/FreezeModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Default host block; Rig::run rounds every duration up to a whole number of these.
constexpr int blockSize = 256;

// The arguments of FreezeModes::process bundled per call; the mode is cast to float when passed.
struct Settings
{
    bool freeze = false;
    int mode = FreezeModes::normal;
    // Note 69 is the tuning that the Tuned cases expect to ring at 440 Hz.
    int note = 69;
    float tone = 0.6f;
};

// Rig::run grows both channels together, so the size is read from the left only.
struct Stereo
{
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

// Produces the next input frame (the engine's wet output stands in as a test signal).
using Source = std::function<void (float& left, float& right)>;

// Mono white noise of a given RMS (uniform, so the peak is rms × sqrt 3).
Source noise (float rms, juce::int64 seed = 7)
{
    // The lambdas below are not mutable, so their running state lives behind a shared pointer;
    // copies of a Source share one sequence instead of restarting it.
    auto random = std::make_shared<juce::Random> (seed);
    // Uniform noise in [-a, a] has an RMS of a / sqrt 3, so the peak is rms × sqrt 3: an RMS of
    // 0.1 gives a peak near 0.173.
    const auto peak = rms * std::sqrt (3.0f);
    // Both channels get the same sample, so the input is mono.
    return [random, peak] (float& l, float& r) { l = r = peak * (2.0f * random->nextFloat() - 1.0f); };
}

Source sine (float frequency, float amplitude, double rate)
{
    // The phase is kept in double and never wrapped; it advances by 2π f / rate per frame, about
    // 0.1425 rad for 1000 Hz at 44100 Hz.
    auto phase = std::make_shared<double> (0.0);
    return [phase, frequency, amplitude, rate] (float& l, float& r)
    {
        l = r = amplitude * (float) std::sin (*phase);
        *phase += juce::MathConstants<double>::twoPi * frequency / rate;
    };
}

Source silence()
{
    return [] (float& l, float& r) { l = r = 0.0f; };
}

// One FreezeModes driven in host-sized blocks; every input and output frame is kept.
struct Rig
{
    // Read by samples(); a test may change it after re-preparing the stage at another rate.
    double rate;
    std::unique_ptr<FreezeModes> freeze = std::make_unique<FreezeModes>();
    Stereo in, out;

    explicit Rig (double sampleRate, juce::int64 seed = 1) : rate (sampleRate)
    {
        freeze->prepare (rate);
        // A fixed seed makes the stage's random choices repeat, so two Rigs built alike produce
        // the same grain phases.
        freeze->random.setSeed (seed);
    }

    // Seconds to frames, rounded to nearest.
    size_t samples (double seconds) const { return (size_t) std::lround (seconds * rate); }

    // Runs whole blocks until at least `seconds` have passed; returns the index of the first new frame.
    size_t run (const Source& source, double seconds, const Settings& s, int block = blockSize)
    {
        // The output keeps every earlier call's frames, so this index marks where this call's
        // first frame will land.
        const auto start = out.size();
        // The loop runs whole blocks and may overshoot: 0.3 s at 44100 Hz is 13230 frames, which
        // becomes 52 blocks of 256, or 13312 frames.
        const auto total = samples (seconds);
        std::vector<float> l ((size_t) block), r ((size_t) block);

        for (size_t done = 0; done < total; done += (size_t) block)
        {
            for (size_t n = 0; n < (size_t) block; ++n)
            {
                // Input frames are recorded before processing because process overwrites the
                // buffers in place.
                source (l[n], r[n]);
                in.left.push_back (l[n]);
                in.right.push_back (r[n]);
            }

            juce::ScopedNoDenormals noDenormals;
            // The buffers now hold the processed block, which is appended to the output record.
            freeze->process (l.data(), r.data(), block, s.freeze, s.tone, (float) s.mode, s.note);
            out.left.insert (out.left.end(), l.begin(), l.end());
            out.right.insert (out.right.end(), r.begin(), r.end());
        }
        return start;
    }
};

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (auto n = from; n < to; ++n)
        sum += (double) x[n] * x[n];
    // An empty range yields 0 instead of dividing by zero.
    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}

float peak (const std::vector<float>& x, size_t from, size_t to)
{
    float p = 0.0f;
    for (auto n = from; n < to; ++n)
        p = std::max (p, std::abs (x[n]));
    return p;
}

// Checks from index `from` to the end for NaN or infinity.
bool allFinite (const std::vector<float>& x, size_t from = 0)
{
    return std::all_of (x.begin() + (std::ptrdiff_t) from, x.end(), [] (float v) { return std::isfinite (v); });
}

// Normalised cross-correlation in [-1, 1]; a and b may be one vector at two offsets, giving an
// autocorrelation. Indexes are unchecked, so each start plus `length` must stay inside its vector.
// A silent input yields 0.
double correlation (const std::vector<float>& a, size_t aFrom, const std::vector<float>& b, size_t bFrom, size_t length)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t n = 0; n < length; ++n)
    {
        ab += (double) a[aFrom + n] * b[bFrom + n];
        aa += (double) a[aFrom + n] * a[aFrom + n];
        bb += (double) b[bFrom + n] * b[bFrom + n];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

// Fundamental by normalised autocorrelation within 0.7..1.4 of the expected period, refined by a
// parabola through the best lag and its neighbours. An octave error lands outside the search range.
double frequencyOf (const std::vector<float>& x, size_t from, size_t to, double expectedHz, double rate)
{
    // Example: 440 Hz at 44100 Hz gives an expected lag of 100.23 samples, so lo is 70 and hi is
    // 141.
    const auto expectedLag = rate / expectedHz;
    const auto lo = (size_t) std::floor (0.7 * expectedLag);
    const auto hi = (size_t) std::ceil (1.4 * expectedLag);
    // Leaves room for the largest lag, hi + 1, inside [from, to).
    const auto length = to - from - hi - 1;

    // Sized so r[hi + 1] exists; entries below lo - 1 stay zero and are never read.
    std::vector<double> r (hi + 2, 0.0);
    // One lag beyond each end is computed so the parabola always has both neighbours; lo must be
    // at least 1 for lo - 1 not to wrap.
    for (auto lag = lo - 1; lag <= hi + 1; ++lag)
        r[lag] = correlation (x, from, x, from + lag, length);

    // The best lag is chosen only within [lo, hi].
    auto best = lo;
    for (auto lag = lo; lag <= hi; ++lag)
        if (r[lag] > r[best])
            best = lag;

    const auto a = r[best - 1], b = r[best], c = r[best + 1];
    const auto denominator = a - 2.0 * b + c;
    // Vertex of the parabola through the three points. Example: a = 0.8, b = 0.9, c = 0.85 gives a
    // denominator of -0.15 and an offset of 0.5 × -0.05 / -0.15 ≈ 0.167. A near-flat curve gets no
    // offset.
    const auto offset = std::abs (denominator) > 1e-12 ? 0.5 * (a - c) / denominator : 0.0;
    // The refined period in samples turns into a frequency.
    return rate / ((double) best + offset);
}

// Share of the energy within ±bandHz of `centreHz`, from one Hann-windowed 16384-point transform.
double energyShareNear (const std::vector<float>& x, size_t from, double centreHz, double bandHz, double rate)
{
    // 2^14 = 16384 points.
    constexpr int order = 14, size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> hann ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    // The frequency-only transform works in place over a buffer of twice the transform size.
    std::vector<float> data (2 * (size_t) size, 0.0f);
    // Needs from + 16384 frames in x; nothing checks it.
    std::copy (x.begin() + (std::ptrdiff_t) from, x.begin() + (std::ptrdiff_t) from + size, data.begin());
    hann.multiplyWithWindowingTable (data.data(), (size_t) size);
    // Leaves magnitudes in the first half of the buffer, negative frequencies not computed.
    fft.performFrequencyOnlyForwardTransform (data.data(), true);

    double inside = 0.0, total = 0.0;
    // DC is skipped. Bin k sits at k × rate / size: about 2.69 Hz apart at 44100 Hz, so ±150 Hz
    // spans some 56 bins on each side.
    for (int k = 1; k <= size / 2; ++k)
    {
        const auto energy = (double) data[(size_t) k] * data[(size_t) k];
        total += energy;
        if (std::abs (k * rate / size - centreHz) <= bandHz)
            inside += energy;
    }
    // A silent frame yields 0.
    return total > 0.0 ? inside / total : 0.0;
}

// The 30 ms fade in frames: 1323 at 44100 Hz, 1440 at 48000 Hz, 2880 at 96000 Hz.
int fadeLength (double rate) { return (int) std::floor (0.03 * rate); }

const Settings unfrozen { false, FreezeModes::normal, 69, 0.6f };
Settings frozenIn (int mode, int note = 69, float tone = 0.6f) { return { true, mode, note, tone }; }
} // namespace

//==============================================================================
TEST (FreezeModes, NormalAndUnfrozenPassTheTailThroughUnchanged)
{
    struct Case { const char* name; Settings settings; };
    const Case cases[] {
        { "unfrozen, Normal", { false, FreezeModes::normal, 69, 0.6f } },
        { "unfrozen, Tuned", { false, FreezeModes::tuned, 60, 0.2f } },
        { "unfrozen, Spectral", { false, FreezeModes::spectral, 69, 0.6f } },
        { "frozen, Normal", frozenIn (FreezeModes::normal) },
    };

    // Each case gets a fresh Rig, so no state carries between settings.
    for (const auto& c : cases)
    {
        Rig rig (44100.0);
        const auto source = noise (0.2f);
        rig.run (source, 1.0, c.settings);
        float difference = 0.0f;
        for (size_t n = 0; n < rig.out.size(); ++n)
            difference = std::max ({ difference, std::abs (rig.out.left[n] - rig.in.left[n]),
                                     std::abs (rig.out.right[n] - rig.in.right[n]) });
        // Exact equality: these settings must pass the input through bit for bit.
        EXPECT_EQ (difference, 0.0f) << c.name;
    }
}

//==============================================================================
TEST (FreezeModesTuned, RingsAtTheNoteAndTheRightCombSitsFourCentsHigher)
{
    struct Case { double rate; int note; float tone; double expectedHz; };
    const Case cases[] {
        { 44100.0, 69, 0.6f, 440.0 },        // freeze-note default tuning: A4
        { 44100.0, 60, 0.6f, 261.6256 },     // middle C from a held key
        { 48000.0, 81, 1.0f, 880.0 },
        { 96000.0, 45, 0.3f, 110.0 },
        { 44100.0, 10, 0.6f, 20.0 },         // below 20 Hz: held at the longest comb
        { 22050.0, 57, 1.0f, 220.0 },        // low rate with the brightest damping stays stable
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, note " << c.note << ", tone " << c.tone);
        Rig rig (c.rate);
        const auto source = noise (0.1f);

        // A Normal hold first: the combs must engage in tune after following the tail for a while.
        rig.run (source, 0.3, unfrozen);
        rig.run (source, 0.3, frozenIn (FreezeModes::normal, c.note, c.tone));
        const auto start = rig.run (source, 1.8, frozenIn (FreezeModes::tuned, c.note, c.tone));

        // Skips 0.6 s after the switch so the fade and the combs' build-up are over before
        // measuring.
        const auto from = start + rig.samples (0.6), to = rig.out.size();
        ASSERT_TRUE (allFinite (rig.out.left) && allFinite (rig.out.right));

        const auto left = frequencyOf (rig.out.left, from, to, c.expectedHz, c.rate);
        const auto right = frequencyOf (rig.out.right, from, to, c.expectedHz, c.rate);
        // In tune within 5 cents: the line is shortened by the damping filter's phase delay.
        EXPECT_NEAR (left / c.expectedHz, 1.0, 0.003);
        // 2^(4/1200) ≈ 1.0023131: the right comb rings four cents above the left.
        EXPECT_NEAR (right / left, 1.0023131, 0.001);

        const auto& combs = rig.freeze->combs;
        // The target delay is shorter than one period at the note, taken at no lower than 20 Hz;
        // for note 10 at 44100 Hz that period is 2205 samples.
        EXPECT_LT (combs[0].targetDelay, c.rate / std::max (c.expectedHz, 20.0));
        // The right comb is higher, so its delay is shorter.
        EXPECT_LT (combs[1].targetDelay, combs[0].targetDelay);

        // A resonance, not a pass-through: the comb output's period dominates the noise it is fed.
        EXPECT_GT (correlation (rig.out.left, from, rig.out.left, from + (size_t) std::lround (c.rate / left), to - from - 4000), 0.3);
        EXPECT_LT (std::abs (correlation (rig.in.left, from, rig.in.left, from + (size_t) std::lround (c.rate / left), to - from - 4000)), 0.1);
    }
}

// An impulse into a Tuned hold comes out at 0.48 of its height and then returns once per period with
// the comb's loop gain of 0.985. The damping low-pass passes DC unchanged, so everything the impulse
// ever produces adds up to 0.48 / (1 - 0.985) = 32.
TEST (FreezeModesTuned, AnImpulseRingsWithTheCombsLoopGain)
{
    Rig rig (44000.0);
    // 0.1 s of silence in the Tuned hold lets the 30 ms fade finish before the impulse arrives.
    rig.run (silence(), 0.1, frozenIn (FreezeModes::tuned, 69, 1.0f));

    auto count = std::make_shared<int> (0);
    // The counter is shared across calls, so only the very first frame produced is the impulse.
    const Source impulse = [count] (float& l, float& r) { l = r = (++*count == 1) ? 1.0f : 0.0f; };
    // At about 100 samples a period, 4 s is some 1760 periods; 0.985^1760 ≈ 3e-12, so the ring has
    // died before the sum is taken.
    const auto start = rig.run (impulse, 4.0, frozenIn (FreezeModes::tuned, 69, 1.0f));

    // The first output frame is the impulse's direct share.
    EXPECT_NEAR (rig.out.left[start], 0.48f, 1e-6f);
    double sum = 0.0;
    for (size_t n = start; n < rig.out.size(); ++n)
        sum += rig.out.left[n];
    EXPECT_NEAR (sum, 0.48 / (1.0 - 0.985), 0.05);
}

TEST (FreezeModesTuned, ANewNoteGlidesTheCombsInsteadOfJumping)
{
    Rig rig (44100.0);
    const auto source = noise (0.1f);
    // Half a second lets the comb reach its target for note 69.
    rig.run (source, 0.5, frozenIn (FreezeModes::tuned, 69));

    const auto& comb = rig.freeze->combs[0];
    const auto from = comb.currentDelay;
    EXPECT_NEAR (from, comb.targetDelay, 0.01f);
    EXPECT_NEAR (from, 44100.0f / 440.0f, 1.0f); // less the damping's phase delay

    // One sample per block so the delay can be watched on every sample.
    std::vector<float> delays;
    for (int n = 0; n < 6000; ++n)
    {
        // Block size 1 and one sample's duration make each call produce exactly one frame, so the
        // delay is read after every sample.
        rig.run (source, 1.0 / 44100.0, frozenIn (FreezeModes::tuned, 81), 1);
        delays.push_back (comb.currentDelay);
    }

    const auto to = comb.targetDelay;
    EXPECT_NEAR (to, 44100.0f / 880.0f, 1.0f);
    // The gap here is about 100 to 50 samples.
    EXPECT_NEAR (delays.front(), from - (from - to) * 0.002f, 1e-3f) << "first step is 0.2 % of the way";
    EXPECT_TRUE (std::is_sorted (delays.rbegin(), delays.rend())) << "moves one way only";
    // 1000 samples is 22.7 ms at 44100 Hz. A steady 0.2 % per sample would leave 0.998^1000 ≈
    // 0.135 of a 50-sample gap, near 7 samples.
    EXPECT_GT (delays[1000], to + 5.0f) << "still gliding after 23 ms";
    // After 6000 such steps the remaining share is about 6e-6, far under 0.01 samples.
    EXPECT_NEAR (delays.back(), to, 0.01f);

    const auto start = rig.run (source, 1.0, frozenIn (FreezeModes::tuned, 81));
    // Wider tolerance than the first Tuned test.
    EXPECT_NEAR (frequencyOf (rig.out.left, start + rig.samples (0.3), rig.out.size(), 880.0, 44100.0) / 880.0, 1.0, 0.015);
}

//==============================================================================
TEST (FreezeModesSpectral, HoldsTheCapturedLevelAfterTheTailIsGone)
{
    struct Case { double rate; float rms; };
    const Case cases[] { { 44100.0, 0.05f }, { 48000.0, 0.3f }, { 96000.0, 0.1f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, RMS " << c.rms);
        Rig rig (c.rate);
        rig.run (noise (c.rms), 0.5, unfrozen);
        // The hold begins on 1 ms of a different noise, rounded up to one 256-frame block.
        rig.run (noise (c.rms, 11), 1.0 / 1000.0, frozenIn (FreezeModes::spectral));

        // The capture, not the input, is what sounds from here on.
        const auto start = rig.run (silence(), 1.5, frozenIn (FreezeModes::spectral));
        // Skips 0.2 s so the fade and the first grains have settled.
        const auto from = start + rig.samples (0.2), to = rig.out.size();
        ASSERT_TRUE (allFinite (rig.out.left) && allFinite (rig.out.right));
        // Silence goes in, yet the output keeps the captured RMS within 10 %.
        EXPECT_NEAR (rms (rig.out.left, from, to) / c.rms, 1.0, 0.1);
        EXPECT_NEAR (rms (rig.out.right, from, to) / c.rms, 1.0, 0.1);
    }
}

// The capture is the tail as it stood when the hold began: not the older tail before it, and not
// whatever arrives later.
TEST (FreezeModesSpectral, ResynthesisKeepsTheSpectrumCapturedWhenTheHoldBegan)
{
    struct Case { float captured, other; };
    const Case cases[] { { 250.0f, 2000.0f }, { 1000.0f, 300.0f }, { 4000.0f, 700.0f } };
    constexpr double rate = 44100.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.captured << " Hz captured, " << c.other << " Hz around it");
        Rig rig (rate);
        // The same `other` source is used before and after, so its phase carries on from where it
        // stopped.
        const auto other = sine (c.other, 0.3f, rate);
        rig.run (other, 0.5, unfrozen);
        // The captured tone sounds only in the 0.15 s just before the hold.
        rig.run (sine (c.captured, 0.3f, rate), 0.15, unfrozen);
        const auto start = rig.run (other, 1.0, frozenIn (FreezeModes::spectral));

        const auto from = start + rig.samples (0.2);
        // More than 95 % of the resynthesis lies within ±150 Hz of the captured tone, not the tone
        // playing around it.
        EXPECT_GT (energyShareNear (rig.out.left, from, c.captured, 150.0, rate), 0.95);
        // A sine of amplitude 0.3 has an RMS of 0.3 / sqrt 2 ≈ 0.212.
        EXPECT_NEAR (rms (rig.out.left, from, rig.out.size()) / (0.3 / std::sqrt (2.0)), 1.0, 0.15);
    }
}

TEST (FreezeModesSpectral, GrainsGetFreshRandomPhasesPerChannelAndHop)
{
    Rig rig (44100.0);
    const auto source = noise (0.2f);
    rig.run (source, 0.5, unfrozen);
    const auto start = rig.run (source, 1.5, frozenIn (FreezeModes::spectral));
    const auto from = start + rig.samples (0.2);
    // Leaves room for the largest lag tested below, 4096.
    const auto length = rig.out.size() - from - 4096;

    // The input is identical in both channels; independent phases make the outputs unrelated.
    EXPECT_LT (std::abs (correlation (rig.out.left, from, rig.out.right, from, length)), 0.1);

    // A grain reused with the same phases would repeat every hop or every frame.
    for (size_t lag : { 512u, 1024u, 2048u, 4096u })
        EXPECT_LT (std::abs (correlation (rig.out.left, from, rig.out.left, from + lag, length)), 0.1) << "lag " << lag;

    // Not a replay of the input either.
    EXPECT_LT (std::abs (correlation (rig.out.left, from, rig.in.left, from, length)), 0.1);
}

TEST (FreezeModesSpectral, ASilentCaptureStaysSilent)
{
    Rig rig (44100.0);
    // Silence both before and during the hold, so the capture holds no energy.
    rig.run (silence(), 0.2, unfrozen);
    rig.run (silence(), 1.0, frozenIn (FreezeModes::spectral));
    EXPECT_EQ (peak (rig.out.left, 0, rig.out.size()), 0.0f);
    EXPECT_EQ (peak (rig.out.right, 0, rig.out.size()), 0.0f);
}

TEST (FreezeModesSpectral, LeavingSpectralDropsTheCaptureSoTheNextHoldCapturesAfresh)
{
    struct Case { const char* name; Settings between; };
    const Case cases[] {
        { "unfreeze", unfrozen },
        { "Normal while frozen", frozenIn (FreezeModes::normal) },
        { "Tuned while frozen", frozenIn (FreezeModes::tuned) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (44100.0);
        rig.run (noise (0.2f), 0.5, unfrozen);
        rig.run (noise (0.2f, 3), 0.5, frozenIn (FreezeModes::spectral));
        // The quieter tail is a fifth of the first hold's RMS, so the tolerance below tells a
        // fresh capture from the old one.
        rig.run (noise (0.04f, 5), 0.5, c.between);       // a quieter tail meanwhile
        const auto start = rig.run (silence(), 1.0, frozenIn (FreezeModes::spectral));

        // Level of the new capture, measured against the 0.04 tail.
        EXPECT_NEAR (rms (rig.out.left, start + rig.samples (0.2), rig.out.size()) / 0.04, 1.0, 0.12);
    }
}

//==============================================================================
// Two identical instances (same input, same phases); one changes setting at a block boundary. Over the
// fade its output leaves the other's at most linearly, and from 30 ms on it is fully in the new setting.
TEST (FreezeModes, SwitchesCrossFadeOverThirtyMillisecondsWithoutAJump)
{
    struct Case { const char* name; Settings before, after; bool endsAsInput; };
    const Case cases[] {
        { "freeze into Tuned", unfrozen, frozenIn (FreezeModes::tuned), false },
        { "release from Tuned", frozenIn (FreezeModes::tuned), unfrozen, true },
        { "freeze into Spectral", unfrozen, frozenIn (FreezeModes::spectral), false },
        { "release from Spectral", frozenIn (FreezeModes::spectral), unfrozen, true },
        { "Tuned to Spectral while frozen", frozenIn (FreezeModes::tuned), frozenIn (FreezeModes::spectral), false },
        { "Spectral to Tuned while frozen", frozenIn (FreezeModes::spectral), frozenIn (FreezeModes::tuned), false },
        { "Normal to Tuned while frozen", frozenIn (FreezeModes::normal), frozenIn (FreezeModes::tuned), false },
        { "Spectral to Normal while frozen", frozenIn (FreezeModes::spectral), frozenIn (FreezeModes::normal), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        constexpr double rate = 44100.0;
        // Both Rigs use the default seed, so their grain phases match.
        Rig switched (rate), held (rate);
        // Both get the same history, so they differ only by the switch below.
        for (auto* rig : { &switched, &held })
        {
            rig->run (noise (0.1f), 0.5, unfrozen);
            rig->run (noise (0.1f, 9), 0.5, c.before);
        }

        // Same seed for both after the switch, so any difference comes from the setting.
        const auto start = switched.run (noise (0.1f, 13), 0.2, c.after);
        held.run (noise (0.1f, 13), 0.2, c.before);

        const auto fade = (size_t) fadeLength (rate);
        // One block past the fade.
        const auto end = start + fade + 256;
        const auto& a = switched.out;
        const auto& b = held.out;
        const auto& x = switched.in;
        ASSERT_TRUE (allFinite (a.left) && allFinite (a.right));

        // Twice the sum of both outputs' peaks and the input's peak bounds any difference between
        // two blends of these signals, so a linear fade can differ by at most scale × (m + 1) /
        // fade at step m.
        const auto scale = 2.0f * (std::max (peak (a.left, start, end), peak (a.right, start, end))
                                   + std::max (peak (b.left, start, end), peak (b.right, start, end))
                                   + peak (x.left, start, end));

        for (size_t m = 0; m < fade; ++m)
        {
            // A small constant covers rounding at the fade's first samples.
            const auto allowed = scale * (float) (m + 1) / (float) fade + 1e-6f;
            const auto n = start + m;
            ASSERT_LE (std::abs (a.left[n] - b.left[n]), allowed) << "left, sample " << m << " of the fade";
            ASSERT_LE (std::abs (a.right[n] - b.right[n]), allowed) << "right, sample " << m << " of the fade";
        }

        // Still fading just before 30 ms, done at 30 ms.
        EXPECT_GT (std::max (std::abs (a.left[start + fade - 100] - b.left[start + fade - 100]),
                             std::abs (a.left[start + fade - 101] - b.left[start + fade - 101])), 0.0f);
        // After the fade each mix ramp sits at its end: 1 for the mode now held, 0 otherwise.
        EXPECT_FLOAT_EQ (switched.freeze->tunedMix.getCurrentValue(), c.after.freeze && c.after.mode == FreezeModes::tuned ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ (switched.freeze->spectralMix.getCurrentValue(), c.after.freeze && c.after.mode == FreezeModes::spectral ? 1.0f : 0.0f);

        // Cases that end unfrozen or in Normal must return the input exactly once the fade is
        // over.
        if (c.endsAsInput)
        {
            float difference = 0.0f, during = 0.0f;
            for (auto n = start + fade; n < a.size(); ++n)
                difference = std::max (difference, std::abs (a.left[n] - x.left[n]));
            // The last 300 samples of the fade, excluding its final sample.
            for (auto n = start + fade - 300; n < start + fade - 1; ++n)
                during = std::max (during, std::abs (a.left[n] - x.left[n]));
            EXPECT_EQ (difference, 0.0f) << "the tail passes unchanged once the fade is over";
            EXPECT_GT (during, 0.0f) << "the fade is not over before 30 ms";
        }
    }
}

//==============================================================================
TEST (FreezeModes, OutputStaysFiniteAfterABadInputSample)
{
    struct Case { const char* name; int mode; bool badWhileFrozen; float bad; bool levelAfterwards = true; };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const Case cases[] {
        { "Normal, NaN while frozen", FreezeModes::normal, true, nan },
        { "Tuned, NaN while frozen", FreezeModes::tuned, true, nan },
        { "Tuned, +inf while frozen", FreezeModes::tuned, true, inf },
        { "Tuned, huge while frozen", FreezeModes::tuned, true, 1.0e30f, false }, // rings loudly, but finitely
        { "Spectral, -inf while frozen", FreezeModes::spectral, true, -inf },
        { "Spectral, NaN before the capture", FreezeModes::spectral, false, nan },
        { "Spectral, +inf before the capture", FreezeModes::spectral, false, inf },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (44100.0);
        const auto clean = noise (0.1f);
        auto count = std::make_shared<int> (0);
        // Replaces this source's 100th frame, on both channels, with the bad value; the counter
        // persists across calls.
        const Source spoilt = [clean, count, bad = c.bad] (float& l, float& r)
        {
            clean (l, r);
            if (++*count == 100)
                l = r = bad;
        };

        // Bad-while-frozen cases run clean unfrozen, clean frozen, then the bad sample while
        // frozen. The others put it into the unfrozen history before the hold begins.
        rig.run (clean, 0.5, unfrozen);
        rig.run (c.badWhileFrozen ? clean : spoilt, 0.5, c.badWhileFrozen ? frozenIn (c.mode) : unfrozen);
        rig.run (c.badWhileFrozen ? spoilt : clean, 0.5, frozenIn (c.mode));
        const auto start = rig.run (clean, 1.0, frozenIn (c.mode));

        EXPECT_TRUE (allFinite (rig.out.left) && allFinite (rig.out.right));
        // The huge-value case only has to stay finite.
        if (! c.levelAfterwards)
            continue;

        // The peak is taken over the whole run, the bad sample's aftermath included.
        EXPECT_LT (peak (rig.out.left, 0, rig.out.size()), 50.0f);

        // And the mode still sounds as it should afterwards.
        const auto level = rms (rig.out.left, start, rig.out.size());
        // The input has an RMS of 0.1; the mode must still sound near that level, neither silenced
        // nor blown up.
        EXPECT_GT (level, 0.05);
        EXPECT_LT (level, 5.0);
    }
}

//==============================================================================
TEST (FreezeModes, PrepareResetsPositionsAndFadesSoTheFirstHoldMakesGrainsAtOnce)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // Built at 44100 Hz whatever the loop's rate, so prepare must re-size for the new rate.
        Rig rig (44100.0);
        rig.run (noise (0.1f), 0.5, unfrozen);
        rig.run (noise (0.1f), 0.3, frozenIn (FreezeModes::spectral));

        auto& f = *rig.freeze;
        f.prepare (rate);
        // Keeps samples() in step with the stage's new rate.
        rig.rate = rate;
        EXPECT_EQ (f.samplesUntilNextGrain, 0);
        EXPECT_EQ (f.outputWritePos, 0);
        EXPECT_EQ (f.outputReadPos, 0);
        EXPECT_FALSE (f.spectrumCaptured);
        EXPECT_FLOAT_EQ (f.tunedMix.getCurrentValue(), 0.0f);
        EXPECT_FLOAT_EQ (f.spectralMix.getCurrentValue(), 0.0f);
        EXPECT_GE (f.combs[0].line.getMaximumDelayInSamples(), (int) (rate / 20.0));
        // The captured level is not cleared by prepare.
        EXPECT_GT (f.frozenRms, 0.0f) << "the spectra survive";

        // The first frozen Spectral sample makes the first two grains.
        rig.run (noise (0.1f), 1.0 / rate, frozenIn (FreezeModes::spectral), 1);
        EXPECT_EQ (f.outputWritePos, FreezeModes::hopSize);
        // One frame has passed since the grain, so the countdown is one short of a hop.
        EXPECT_EQ (f.samplesUntilNextGrain, FreezeModes::hopSize - 1);
        EXPECT_TRUE (f.spectrumCaptured);

        // The new ramp length applies: after 30 ms at the new rate the resynthesis is fully in.
        rig.run (noise (0.1f), (fadeLength (rate) - 1) / rate, frozenIn (FreezeModes::spectral), 1);
        EXPECT_FLOAT_EQ (f.spectralMix.getCurrentValue(), 1.0f);
    }
}

TEST (FreezeModes, AMonoBufferIsProcessedAsLeftEqualsRight)
{
    FreezeModes stereo, mono;
    // The same seed for both, so any random choices match.
    stereo.random.setSeed (3);
    mono.random.setSeed (3);
    auto source = noise (0.1f);

    juce::AudioBuffer<float> pair (2, 700), single (1, 700);
    for (int block = 0; block < 200; ++block)
    {
        for (int n = 0; n < 700; ++n)
        {
            float l, r;
            source (l, r);
            pair.setSample (0, n, l);
            pair.setSample (1, n, l);
            // The stereo buffer carries the same sample in both channels as the mono one.
            single.setSample (0, n, l);
        }
        // Normal until block 60, Tuned until 130, Spectral after; freezing starts at block 40, so
        // each mode is entered while frozen.
        const auto mode = block < 60 ? FreezeModes::normal : (block < 130 ? FreezeModes::tuned : FreezeModes::spectral);
        stereo.process (pair, 700, block >= 40, 0.6f, (float) mode, 57);
        mono.process (single, 700, block >= 40, 0.6f, (float) mode, 57);

        // The mono channel must match the stereo left on every sample of every block.
        for (int n = 0; n < 700; ++n)
            ASSERT_FLOAT_EQ (single.getSample (0, n), pair.getSample (0, n)) << "block " << block << ", sample " << n;
    }
}

// Outside Spectral the analysis frames are only counted and caught up from the history when
// Spectral comes in: the capture must be what continuous analysis would have captured.
TEST (FreezeModesSpectral, ACaughtUpCaptureEqualsAContinuousOne)
{
    constexpr double rate = 48000.0;
    // 300 is not a multiple of the hop, so frames straddle blocks.
    constexpr int block = 300; // not a multiple of the hop
    FreezeModes continuous, caughtUp;
    continuous.prepare (rate);
    caughtUp.prepare (rate);

    juce::Random random (17);
    std::vector<float> l1 (block), r1 (block), l2 (block), r2 (block);
    for (int b = 0; b < 400; ++b)
    {
        // Only the last ten blocks are frozen.
        const auto capture = b >= 390;
        for (int n = 0; n < block; ++n)
        {
            // Noise with a level that swings over about 628 samples, so frames differ and a
            // capture taken from the wrong frames would not match.
            const auto x = 0.3f * (random.nextFloat() - 0.5f) * (1.0f + std::sin ((float) (b * block + n) * 0.01f));
            l1[(size_t) n] = l2[(size_t) n] = x;
            // The right channel is a scaled, inverted copy, so the channels carry different
            // levels.
            r1[(size_t) n] = r2[(size_t) n] = -0.5f * x;
        }
        continuous.process (l1.data(), r1.data(), block, capture, 0.6f, 2.0f, 60);
        // The continuous instance gets mode 2.0 on every block; the other gets 0.0 until the hold
        // begins.
        caughtUp.process (l2.data(), r2.data(), block, capture, 0.6f, capture ? 2.0f : 0.0f, 60);
    }

    ASSERT_TRUE (continuous.spectrumCaptured && caughtUp.spectrumCaptured);
    // The tolerance below scales with the loudest bin.
    const auto peak = *std::max_element (continuous.frozenMagnitude.begin(), continuous.frozenMagnitude.end());
    ASSERT_GT (peak, 0.0f);
    for (size_t k = 0; k < continuous.frozenMagnitude.size(); ++k)
        ASSERT_NEAR (caughtUp.frozenMagnitude[k], continuous.frozenMagnitude[k], 1e-5f * peak) << "bin " << k;
    // The frozen level must agree to float precision.
    EXPECT_FLOAT_EQ (caughtUp.frozenRms, continuous.frozenRms);
}
