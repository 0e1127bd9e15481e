#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/LineBank.h"
#include "dsp/LinearDelay.h"
#include "dsp/GlidingFilter.h"

#include <array>
#include <limits>

// The reverb network: an eight-line feedback delay network with a Householder mixing matrix, fed
// through a predelay and a four-stage allpass diffuser per channel. Seven algorithms share this one
// structure and differ only through a table of constants; three era colours change the damping, the
// modulation and an output roll-off. Stereo in, 100 % wet stereo out, in place.
//
// Use: construct, prepare(), then per block: fill `params`, update(), process(). The engine knows
// nothing of parameters, hosts or threads; one thread drives an instance.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // eight-lane values pass between inline functions only

class ReverbEngine
{
public:
    static constexpr int numModes = 7;
    static constexpr int numColours = 3;

    static constexpr const char* modeNames[numModes] { "Hall", "Plate", "Chamber", "Room", "Cathedral", "Nonlin", "Reverse" };
    static constexpr const char* colourNames[numColours] { "Now", "1980s", "1970s" };

    // Algorithm index, in the order of modeNames. Any int converts; the table clamps it.
    enum Mode : int { hall, plate, chamber, room, cathedral, nonlin, reverse };

    // Era index, in the order of colourNames.
    enum Colour : int { now, eighties, seventies };

    static constexpr int numLines = 8;
    static constexpr int numDiffuserStages = 4;

    // Everything the engine needs, in plain units (fractions, seconds, milliseconds, hertz).
    struct Params
    {
        float size = 0.5f;           // 0..1, scales every delay length by 0.3..2.0
        float decay = 2.5f;          // RT60 in seconds; the gate length for Nonlin and Reverse
        float predelay = 10.0f;      // ms
        float tone = 0.6f;           // 0..1, damping cut-off 1.5..18 kHz
        float mod = 0.25f;           // 0..1, depth and rate of the line modulation
        float width = 1.0f;          // 0..1, side level of the output
        float lowCut = 80.0f;        // Hz, input high-pass
        bool freeze = false;         // hold the tail with a loop gain of 1 and take no input
        int mode = hall;             // Mode
        int colour = now;            // Colour
        float diffusion = 0.7f;      // 0..1, input diffuser coefficient 0.25..0.75
        float bassMult = 1.0f;       // factor on the decay time below the crossover
        float bassXover = 300.0f;    // Hz
        float highCut = 20000.0f;    // Hz, output low-pass
        float early = 0.3f;          // 0..1, level of the diffused input in the output

        bool operator== (const Params& o) const noexcept
        {
            using juce::exactlyEqual;
            return exactlyEqual (size, o.size) && exactlyEqual (decay, o.decay) && exactlyEqual (predelay, o.predelay)
                && exactlyEqual (tone, o.tone) && exactlyEqual (mod, o.mod) && exactlyEqual (width, o.width)
                && exactlyEqual (lowCut, o.lowCut) && freeze == o.freeze && mode == o.mode && colour == o.colour
                && exactlyEqual (diffusion, o.diffusion) && exactlyEqual (bassMult, o.bassMult)
                && exactlyEqual (bassXover, o.bassXover) && exactlyEqual (highCut, o.highCut) && exactlyEqual (early, o.early);
        }
        bool operator!= (const Params& o) const noexcept { return ! (*this == o); }
    };

    // One row of the algorithm table.
    struct Row
    {
        std::array<float, numLines> lengthsMs;
        float diffuserScale;         // scales the diffuser lengths
        float innerAllpass;          // coefficient of the allpass inside each line; 0 = none
        float modRateHz;             // line modulation rate
        float modDepthScale;         // scales the line modulation depth
        float earlyScale;            // scales the early level
    };

    // The table row of a mode; indices outside 0..6 use the nearest row.
    static const Row& rowFor (Mode mode) noexcept;

    // Everything a mode and a colour fix, as numbers that can be blended: a switch of either morphs
    // the running network from one to the other (lengths, diffusers, inner allpasses, gate, colour
    // filters and modulation) instead of jumping, so its tail carries on through the switch. (The
    // processor hands a new mode to a second engine instead: see CrossfadedEngine.)
    struct Structure
    {
        std::array<float, numLines> lengthsMs {};
        float diffuserScale = 1.0f;
        float innerCoefficient = 0.0f; // of the inner allpass, where there is one
        float innerMix = 0.0f;         // 1 with an inner allpass, 0 without
        float modRateHz = 0.5f;
        float modDepthScale = 1.0f;    // the mode's scale times the colour's
        float earlyScale = 0.8f;
        float gateMix = 0.0f;          // 1 for the gated modes (their gate, and a loop decay of 4 s)
        bool swell = false;            // the gate swells (Reverse) rather than holds (Nonlin)
        float toneCapHz = 18000.0f;    // the colour's ceiling on the tone frequency
        float eraCutoffHz = 20000.0f;  // the colour's roll-off
        float wobbleAmount = 0.0f;
    };

    static Structure structureFor (int mode, int colour, double sampleRate) noexcept;

    using Delay = LinearDelay; // the framework's linear delay line, inline

    // Schroeder allpass, both channels at once (the same length and coefficient): flat magnitude,
    // smears the input in time.
    struct Allpass
    {
        StereoLinearDelay line;

        // Both channels in place over a run of samples; sample i is delayed by length × scale[i] with
        // the coefficient coefficients[i]. Where `steadyLength`, every scale[i] is scale[0] and the
        // read position is worked out once; where `steadyCoefficient`, every coefficient is
        // coefficients[0].
        // (Always inlined, like every stage of the sample loop, so that each build of the loop gets
        // its own copy for its registers.)
        __attribute__ ((always_inline)) void process (float* left, float* right, const float* scale, const float* coefficients,
                                                      bool steadyLength, bool steadyCoefficient, float length, int numSamples) noexcept
        {
            // One sample through the allpass: what goes into the line.
            const auto pass = [&] (int i, float coefficient, float delayedLeft, float delayedRight) noexcept
            {
                const auto wLeft = left[i] - coefficient * delayedLeft;
                const auto wRight = right[i] - coefficient * delayedRight;
                left[i] = delayedLeft + coefficient * wLeft;
                right[i] = delayedRight + coefficient * wRight;
                return StereoLinearDelay::Pair { wLeft, wRight };
            };

            if (steadyLength)
            {
                if (steadyCoefficient)
                {
                    const auto coefficient = coefficients[0];
                    line.popThenPush (numSamples, length * scale[0], [&] (int i, float delayedLeft, float delayedRight)
                                      { return pass (i, coefficient, delayedLeft, delayedRight); });
                }
                else
                {
                    line.popThenPush (numSamples, length * scale[0], [&] (int i, float delayedLeft, float delayedRight)
                                      { return pass (i, coefficients[i], delayedLeft, delayedRight); });
                }
                return;
            }

            // A glide of lengths mostly keeps its whole-sample part over a tick's length of samples:
            // then the read position moves on as for a steady length, and only the fractions glide.
            // A stretch that runs through several ticks goes a tick's length at a time, so that a
            // whole part that moves on once costs one piece the path, not the whole stretch. Within a
            // tick the lengths ramp evenly, so where the first and last delays differ in their whole
            // part it does not hold (popThenPushGliding() tests every sample); an audio-rate glide
            // (a route on the size) fails here for nothing.
            for (int first = 0; first < numSamples; first += controlInterval)
            {
                const auto count = std::min (controlInterval, numSamples - first);
                if ((int) (length * scale[first]) == (int) (length * scale[first + count - 1]))
                {
                    std::array<float, controlInterval> delays;
                    for (int i = 0; i < count; ++i)
                        delays[(size_t) i] = length * scale[first + i];
                    if (line.popThenPushGliding (count, delays.data(), [&] (int i, float delayedLeft, float delayedRight)
                                                 { return pass (first + i, coefficients[first + i], delayedLeft, delayedRight); }))
                        continue;
                }

                line.run (count, [&] (int i, StereoLinearDelay::Cursor& cursor)
                {
                    float delayedLeft, delayedRight;
                    cursor.pop (length * scale[first + i], delayedLeft, delayedRight);
                    const auto pushed = pass (first + i, coefficients[first + i], delayedLeft, delayedRight);
                    cursor.push (pushed.left, pushed.right);
                });
            }
        }
    };

    // The eight lines of the network, side by side: each a modulated main delay, a two-band decay
    // (the low band below the crossover gets its own loop gain through the bass ratio), tone
    // damping and an optional inner allpass that thickens the echo density without changing the
    // loop gain. A bass ratio above 1 is applied where a line is written, not where it is read: the
    // read feeds the output too, and a short decay with a long bass multiplier asks for ratios up
    // to 10^4. Every step treats the eight lines alike, one lane each.
    struct Lines
    {
        // The filters' running state, one lane per line.
        struct State
        {
            Lanes low {};            // crossover low-pass state of the read
            Lanes writeLow {};       // crossover low-pass state of the write
            Lanes damped {};         // tone low-pass state
            Lanes heldLength {};     // whole-sample read lengths while frozen: a whole-sample read
            Lanes heldInner {};      // interpolates nothing, so it loses nothing on each pass
        };

        LineBank main, inner;
        Lanes baseLength {};         // samples at size scale 1
        Lanes innerLength {};        // samples at size scale 1
        State state;

        void clearState() noexcept
        {
            main.clear();
            inner.clear();
            state = State {};
        }

        // `innerMix` blends the inner allpass in (1: fully, 0: not run at all), so a mode without
        // one can turn into a mode with one smoothly. `x` is the main lines' read and `delayed` the
        // inner lines' (where innerMix > 0).
        // The coefficients come as floats or as eight lanes that hold them (see runNetworkLoop()).
        template <typename Coefficient>
        MIRRAVANE_LANES_INLINE Lanes pass (State& s, Lanes x, Lanes delayed, Coefficient crossover, Coefficient bassRatio, Coefficient tone,
                                           Coefficient innerCoefficient, float innerMix) noexcept
        {
            s.low += (x - s.low) * crossover;
            s.damped += ((s.low * bassRatio + (x - s.low)) - s.damped) * tone;
            auto y = s.damped;

            if (innerMix > 0.0f)
            {
                const auto w = y - innerCoefficient * delayed;
                inner.write (w);
                const auto passed = delayed + innerCoefficient * w;
                y = innerMix >= 1.0f ? passed : y * (1.0f - innerMix) + passed * innerMix;
            }
            return y;
        }

        // Writes the fed-back x with its low band at lowGain and the rest at highGain, plus the input.
        template <typename Coefficient>
        MIRRAVANE_LANES_INLINE void write (State& s, Lanes x, Coefficient crossover, Coefficient lowGain, Coefficient highGain, Lanes input) noexcept
        {
            s.writeLow += (x - s.writeLow) * crossover;
            main.write (s.writeLow * lowGain + (x - s.writeLow) * highGain + input);
        }
    };

    // Householder reflection I - (2/N)·11ᵀ: lossless, and every line feeds every other line. The
    // sum of the eight lanes comes to every lane at once, by three exchanges: halves, pairs, then
    // neighbours (rather than eight lanes taken out one by one).
    struct Householder
    {
        MIRRAVANE_LANES_INLINE static Lanes reflect (Lanes v) noexcept
        {
            auto sum = v + __builtin_shuffle (v, IntLanes { 4, 5, 6, 7, 0, 1, 2, 3 });
            sum = sum + __builtin_shuffle (sum, IntLanes { 2, 3, 0, 1, 6, 7, 4, 5 });
            sum = sum + __builtin_shuffle (sum, IntLanes { 1, 0, 3, 2, 5, 4, 7, 6 });
            return v + -2.0f / (float) numLines * sum;
        }
    };

    // Slow random drift of the line lengths for the 1970s colour (tape-like pitch wobble).
    struct Wobble
    {
        juce::Random random;         // reseeded by reset()
        float value = 0.0f, target = 0.0f;
        int countdown = 0;

        // A fixed seed, so every prepare starts the same drift and renders repeat exactly.
        void reset() noexcept { value = target = 0.0f; countdown = 0; random.setSeed (0x6d697272); }

        float next (double sampleRate) noexcept
        {
            const auto expired = countdown < 1;
            --countdown;

            if (expired)
            {
                countdown = (int) (sampleRate * 0.02);
                target = 2.0f * random.nextFloat() - 1.0f;
            }

            // The drift moves every line's read, which every build must do alike (see
            // runNetworkLoop()).
            value += roundedApart ((target - value) * 0.0015f);
            return value;
        }

        static constexpr double keep = 1.0 - 0.0015; // the share of the gap to the target kept at each sample

        // What numSamples calls of next() do, the glide between two draws taken in one step: the
        // schedule of targets is kept exactly, the value to float rounding. For when it is not heard.
        void advance (double sampleRate, int numSamples) noexcept;
    };

    // The Nonlin and Reverse gate: an onset detector restarts a gate that stays open (Nonlin) or
    // swells with a square law (Reverse) for the gate length, then closes.
    struct OnsetGate
    {
        float peak = 0.0f, slow = 0.0f;
        double samplesSinceTrigger = 1.0e9;
        float value = 0.0f;
        double time = 0.0;           // seconds since the last onset

        void reset() noexcept
        {
            peak = slow = value = 0.0f;
            samplesSinceTrigger = 1.0e9;
            time = 0.0;
        }

        // Onsets stand well above the recent average; at most one every 50 ms.
        void detect (float level, double sampleRate) noexcept
        {
            peak = level > peak ? level : peak * 0.998f;
            // So that an onset falls on the same sample in every build.
            slow += roundedApart ((peak - slow) * 0.0004f);
            samplesSinceTrigger += 1.0;

            if (peak > 0.02f && peak > 2.5f * slow && samplesSinceTrigger > 0.05 * sampleRate)
            {
                samplesSinceTrigger = 0.0;
                time = 0.0;
                slow = peak;
            }
        }

        // Advances the gate's clock by `step` seconds (one sample, or none while the tail is held) and
        // returns the gain; opens fast, closes more slowly to avoid clicks.
        float next (double length, bool swell, double step) noexcept
        {
            time += step;

            float target = 0.0f;
            if (time < length)
                target = swell ? (float) ((time / length) * (time / length)) : 1.0f;

            value += (target - value) * (target > value ? 0.02f : 0.004f);
            return value;
        }
    };

    // The predelay's read: a new delay is reached by a cross-fade from the old read position to the
    // new one, never by sliding the read along the line (which would replay the input at a
    // different speed, or backwards).
    struct PredelayTap
    {
        float delay = 0.0f;          // samples, the read in use
        float from = 0.0f, to = 0.0f; // a fade's two reads
        int position = 0, length = 0; // samples into the fade; length 0: no fade running

        bool fading() const noexcept { return length > 0; }

        void advance (int numSamples) noexcept
        {
            if (! fading())
                return;
            position += numSamples;
            if (position >= length)
            {
                delay = to;
                length = position = 0;
            }
        }
    };

    // The values that move inside the loop and the output sample by sample while a setting glides:
    // at each control tick they are worked out anew, and the samples between two ticks step evenly
    // from the last tick's values to the new ones.
    struct Moving
    {
        float size = 1.15f;          // scale of every delay length
        float diffuser = 0.6f;       // diffuser coefficient
        float depth = 0.0f;          // line modulation depth, samples
        float gain = 0.0f;           // feedback gain
        float readBass = 1.0f;       // bass ratio applied on the read (at most 1)
        float writeLow = 0.0f;       // low band's gain on the write
        float tone = 0.0f;           // tone coefficient
        float crossover = 0.0f;      // crossover coefficient
        float early = 0.0f;          // early level
        float side = 0.5f;           // side gain of the width stage
        float diffuserScale = 1.0f;  // of the diffuser lengths, during a morph
        float inner = 0.0f;          // inner allpass coefficient
        float innerMix = 0.0f;
        float gateMix = 0.0f;
        float wobble = 0.0f;         // the 1970s drift's amount
        Lanes base {};               // line lengths at size scale 1

        bool operator== (const Moving& o) const noexcept
        {
            for (int k = 0; k < numLines; ++k)
                if (! juce::exactlyEqual (base[k], o.base[k]))
                    return false;
            return juce::exactlyEqual (diffuserScale, o.diffuserScale) && juce::exactlyEqual (inner, o.inner)
                && juce::exactlyEqual (innerMix, o.innerMix) && juce::exactlyEqual (gateMix, o.gateMix) && juce::exactlyEqual (wobble, o.wobble)
                && juce::exactlyEqual (size, o.size) && juce::exactlyEqual (diffuser, o.diffuser) && juce::exactlyEqual (depth, o.depth)
                && juce::exactlyEqual (gain, o.gain) && juce::exactlyEqual (readBass, o.readBass) && juce::exactlyEqual (writeLow, o.writeLow)
                && juce::exactlyEqual (tone, o.tone) && juce::exactlyEqual (crossover, o.crossover) && juce::exactlyEqual (early, o.early)
                && juce::exactlyEqual (side, o.side);
        }
    };

    ReverbEngine() = default;
    // Allocates and clears every line and filter; the settings take effect at once, with no glide.
    void prepare (double newSampleRate, int maximumBlockSize);

    // Takes `params` as the new settings. Continuous settings glide to them at the control rate
    // (mode and colour switch at the next tick; freeze starts its own fade at once). Right after
    // prepare(), before any audio, everything takes effect at once.
    void update() noexcept;

    // Replaces both channels with the wet reverb of their content: on processors with AVX2 and FMA,
    // with the same code compiled for their wider registers and fused multiply-adds (the same
    // sound to a float's rounding: every read length and the filters' steps come out alike).
    void process (float* left, float* right, int numSamples) noexcept;

    // New settings `at` samples into a call: as though the call stopped there, `params` took them
    // and update() ran, and the call went on. Handed a block's changes in one call, the engine may
    // run one stretch over several control ticks where those ticks only move what it steps sample
    // by sample or tick by tick anyway (the loop's gains, tone, crossover, diffusion, early level,
    // width, a moving size or modulation, a gliding cut-off, a predelay under its fade): a route
    // then costs hardly more stretches than the settings at rest. Changes are in order of `at`.
    struct Change
    {
        int at = 0;                  // counted from the sample `origin` samples before `left`
        Params params;
    };
    void process (float* left, float* right, int numSamples, const Change* changes, int numChanges, int origin = 0) noexcept;

    // The two builds of the sample loop; process() picks one. Tests run both.
    void processBaseline (float* left, float* right, int numSamples) noexcept;
    void processWide (float* left, float* right, int numSamples) noexcept;
    // The loop both compile; `wideRegisters` for the AVX2 build, whose loads go straight into
    // vector lanes (the baseline build assembles lanes through memory, and prefers fresh loads).
    void processSamples (float* left, float* right, int numSamples, bool wideRegisters) noexcept;

    // Settings glide, and their filters and gains are brought to them, once every this many
    // samples, counted from prepare() whatever the host's blocks: so the same settings sound the
    // same at any block size. Blocks run in stretches between these ticks.
    static constexpr int controlInterval = 32;
    static constexpr int chunkSize = 4 * controlInterval; // the longest stretch, while nothing moves
    static constexpr double glideSeconds = 0.02;     // time constant of most glides
    static constexpr double sizeGlideSeconds = 0.08; // each of the size glide's two stages
    static constexpr double predelayFadeSeconds = 0.04;

    // Samples until the next control tick (0: the next sample starts one).
    int samplesToNextTick() const noexcept { return (controlInterval - tickPosition) % controlInterval; }

    // Whether any setting is still on its way to `params`.
    bool isGliding() const noexcept { return gliding || predelayTap.fading() || freezeBlend.isSmoothing(); }

    // Mode and colour the engine runs now (they change at a tick once `params` asks for others).
    int runningMode() const noexcept { return current.mode; }
    int runningColour() const noexcept { return current.colour; }

    // Whether any derived value moves within the current tick.
    bool isMoving() const noexcept { return tickMoving; }

    // Starts a stretch of at most `remaining` samples: runs the control tick when one is due and
    // returns the stretch's length (up to the next tick). endStretch() moves the clock on.
    int beginStretch (int remaining) noexcept;
    void endStretch (int numSamples) noexcept { tickPosition = (tickPosition + numSamples) % controlInterval; }
    // (A stretch ends at the next tick while anything glides or steps; otherwise it may run on.)

    // Takes over another engine's control clock and the clocks of its modulation, so that a fresh
    // engine started beside a running one ticks in step with it.
    void followClockOf (const ReverbEngine& other) noexcept
    {
        tickPosition = other.tickPosition;
        modPhase = other.modPhase;
        wobble = other.wobble;
    }

    // Whether this processor runs processWide(), and the name of the build process() runs.
    static bool wideAvailable() noexcept;
    static const char* pathName() noexcept { return wideAvailable() ? "AVX2" : "baseline"; }

    double sampleRate = 44100.0;
    Params params;                   // the settings asked for
    Params current;                  // where the glides stand
    bool baselineOnly = false;       // for tests and benchmarks: process() always runs the baseline build
    bool alwaysDeriveEverything = false; // for tests: every tick works out every derived value
    bool wide = false;               // prepare() found AVX2 (so the audio thread never asks)
    bool exactSines = false;         // the AVX2 build takes the modulation's sines four at a time

    // Network and filters.
    Lines lines;
    StereoLinearDelay predelayLine;
    std::array<Allpass, numDiffuserStages> diffusers; // left and right chains side by side
    GlidingFilter inputHighPass { GlidingFilter::Kind::highPass }, outputLowPass { GlidingFilter::Kind::lowPass };
    GlidingFilter eraLowPass { GlidingFilter::Kind::firstOrderLowPass };

    // Derived values, written at each control tick (and at once after prepare()).
    std::array<float, numLines> phaseOffsets {};
    Lanes offsetSin {}, offsetCos {}; // of the phase offsets, for the line modulation
    Lanes driftSign {};              // +1 on even lines, -1 on odd ones
    Lanes leftLanes {};              // 1 on the even lines, fed from the left; 0 on the odd ones
    std::array<float, numDiffuserStages> diffuserLengths {};
    float diffuserCoefficient = 0.6f;
    float feedbackGain = 0.0f;
    float bassRatio = 1.0f;
    float crossoverCoefficient = 0.0f;
    float toneCoefficient = 0.0f;
    float innerCoefficient = 0.0f;
    float innerMix = 0.0f;           // how much of the inner allpass is in the line
    float diffuserScale = 1.0f;
    float gateAmount = 0.0f;         // how much of the gate is on the output
    float inputGain = 0.5f;
    float earlyLevel = 0.0f;
    float lineOutputGain = 0.5f;
    double meanLoop = 0.0;           // samples, the lines' mean loop length
    float predelayTarget = 0.0f;
    float modDepth = 0.0f;           // samples
    float modIncrement = 0.0f;       // cycles per sample
    float wobbleAmount = 0.0f;
    double gateLength = 2.5;         // seconds
    enum class GateKind { none, flat, swell };
    GateKind gateKind = GateKind::none; // flat for Nonlin, swell for Reverse

    // The moving values at the last tick and at this one, and what holds between them (set by
    // takeUpTick() wherever they change).
    Moving from, to;
    bool tickMoving = false;         // any of them moves within this tick
    bool tickReadsInRange = false;   // every read length stays within its line

    // The ticks a stretch runs through: span k steps from its tick's `from` to its `to`, with its
    // tick's phase increment, and ends `end` samples into the stretch. One span, unless
    // joinTicks() ran the ticks after the first.
    struct Span
    {
        Moving from, to;
        float modIncrement = 0.0f;
        StereoSvf::Coefficients lowCut, highCut; // the cut-offs' gliding forms, where they glide
        int end = 0;
    };
    static constexpr int maxSpans = chunkSize / controlInterval + 1; // a first tick part-run, then whole ones
    std::array<Span, maxSpans> spans {};
    int numSpans = 1;
    bool stretchMoving = false;      // any span moves
    bool stretchReadsInRange = false; // in every span, every read length stays within its line
    bool tickTakenUp = false;        // the tick due at the next stretch's start has run already
    // The moving values where the stretch ends: what holds over the whole stretch, the stages read
    // from here (`to` may already be a later tick's).
    const Moving& stretchEnd() const noexcept { return spanTo (numSpans - 1); }
    // Span k of the stretch: the tick's own values, until a tick joins it (then `spans`).
    const Moving& spanFrom (int k) const noexcept { return spansFilled ? spans[(size_t) k].from : from; }
    const Moving& spanTo (int k) const noexcept { return spansFilled ? spans[(size_t) k].to : to; }
    int spanEnd (int k) const noexcept { return spansFilled ? spans[(size_t) k].end : stretchLength; }
    bool spansFilled = false;        // `spans` holds the stretch (several ticks, or a tick taken up)
    int stretchLength = 0;

    // The changes of the running call that are yet to come (process() with changes).
    const Change* nextChange = nullptr;
    const Change* lastChange = nullptr;
    int changeOrigin = 0;

    // What holds for a whole stretch, worked out once for the stages.
    struct BlockPlan
    {
        bool holding, gated, swell, blending, drifting, inRange;
        // The era's roll-off at rest, and the high cut at rest or gliding in its second-order form:
        // the network loop runs the output stage.
        bool outputInLoop;
        bool highCutGliding;         // (then) the high cut runs in its gliding form
    };

    // Whether the moving values and the freeze ramp hold still over a stretch.
    struct Ramps
    {
        bool moving, blendHolds;
        bool lengthsHold;            // while moving: the line lengths stand
        bool scaleHolds;             // while they move: only their modulation's depth does, not the size or the lines
        bool diffuserLengthsHold;    // while moving: the diffuser lengths stand
        bool diffusionHolds;         // while moving: the diffuser coefficient stands
    };

    // The stages of processSamples(), one stretch each: the ramps; input, predelay and diffusers;
    // the lines' modulation; the network; the gate, output filters and width.
    BlockPlan planBlock() const noexcept;
    Ramps stepRamps (int numSamples) noexcept;
    // Returns whether it left the input's high-pass to the network loop (see there).
    bool runInput (const float* left, const float* right, int numSamples, const BlockPlan&, const Ramps&) noexcept;
    void runModulation (int numSamples, const BlockPlan&, const Ramps&) noexcept;
    void runNetwork (float* left, float* right, int numSamples, const BlockPlan&, const Ramps&, bool highPassDeferred, bool wideRegisters) noexcept;
    // `glidingCuts`: a cut filter the loop runs is in its gliding form.
    template <bool moving, bool wideRegisters, bool glidingCuts>
    void runNetworkLoop (float* left, float* right, int numSamples, const BlockPlan&, const Ramps&, bool highPassDeferred) noexcept;
    void runOutput (float* left, float* right, int numSamples, const BlockPlan&, const Ramps&) noexcept;

    // The loop's gains at one point of the freeze fade.
    struct LoopGains
    {
        float bassRatio, gain, lowWriteGain, feed, tone;
    };
    LoopGains loopGains (float readBass, float gain, float writeLow, float tone, float blend) const noexcept;

    // One value per sample of a stretch, read by the stages. A value that holds is written over the
    // whole chunk once, and again only when it changes: a route that moves one setting leaves the
    // arrays of the others as they stand. Every write goes through hold() or overwrite().
    struct PerSample
    {
        const float& operator[] (size_t i) const noexcept { return values[i]; }

        // Every sample `value`.
        void hold (float value) noexcept
        {
            if (whole && juce::exactlyEqual (held, value))
                return;
            values.fill (value);
            held = value;
            whole = true;
        }

        // For writing sample by sample.
        float* overwrite() noexcept
        {
            whole = false;
            return values.data();
        }

    private:
        std::array<float, chunkSize> values {};
        float held = 0.0f;
        bool whole = false;          // every sample holds `held`
    };

    // The per-sample values of one stretch, handed from stage to stage.
    struct Chunk
    {
        std::array<float, chunkSize> earlyLeft, earlyRight, level, sine, cosine, drift;
        PerSample blend, size;
        std::array<float, chunkSize> inLeft, inRight; // the input, before its high-pass
        std::array<float, chunkSize> fadeLeft, fadeRight; // a predelay fade's old reads
        // Filled only while the moving values move, and only those some stage reads (stepRamps()).
        std::array<float, chunkSize> diffuser, diffuserSize, depth, gateMix, wobble;
        std::array<float, chunkSize> tickFraction; // while the lengths move: how far into its tick each sample is
        PerSample gain, readBass, writeLow, tone, crossover, early, side, inner, innerMix;
        // Through a freeze fade or while they move, the loop's gains of each sample (LoopGains): the
        // gain, bass and tone arrays above then hold them blended towards the frozen loop.
        PerSample feed;
        // The network's read lengths, main and inner lines.
        std::array<Lanes, chunkSize> mainLength, innerLength;
    };
    Chunk chunk {};

    // Running state.
    float modPhase = 0.0f;
    Wobble wobble;
    OnsetGate gate;
    PredelayTap predelayTap;
    // 0 = decaying, 1 = frozen. Every loss in the loop (feedback gain, two-band decay, tone,
    // fractional reads) and the input fade towards the lossless frozen loop over 30 ms and back.
    juce::SmoothedValue<float> freezeBlend { 0.0f };

    // The control clock and the glides.
    int tickPosition = 0;            // samples since the last tick
    bool snapPending = true;         // after prepare(), settings take effect at once
    bool gliding = false;            // `current` still differs from `params`
    float sizeStage = 0.5f;          // first stage of the size glide
    Structure morphFrom, morphTo;    // a switch of mode or colour morphs between these
    float morph = 1.0f, morphStage = 1.0f; // two glide stages, 0 at the switch, 1 arrived
    bool lowCutMoving = false, highCutMoving = false; // their filters run in the trapezoidal form

    // One glided value: a one-pole per control tick, kept in double so that it never stalls short
    // of its target; the float the engine reads lands exactly on the target.
    struct Glide
    {
        double value = 0.0;
        // Moves `out` one step towards `target`; whether it changed.
        bool step (float& out, float target, double coefficient, bool logarithmic) noexcept;
    };
    struct Glides
    {
        Glide sizeStage, size, decay, tone, mod, width, lowCut, diffusion, bassMult, bassXover, highCut, early, morphStage, morph;
    };
    Glides glides;

    // The last input and result of the tick's costlier conversions: a route that moves one setting
    // does not recompute the powers and exponentials of the others.
    struct Pow10Memo
    {
        double exponent = std::numeric_limits<double>::quiet_NaN(), value = 0.0;
        double pow10 (double newExponent) noexcept; // 10^newExponent
    };
    struct OnePoleMemo
    {
        double frequency = std::numeric_limits<double>::quiet_NaN(), sampleRate = 0.0;
        float value = 0.0f;
        float coefficient (double newFrequency, double newSampleRate) noexcept;
    };
    Pow10Memo loopGainMemo, lowGainMemo;
    OnePoleMemo crossoverMemo, toneMemo;
    float glideCoefficient = 0.0f, sizeGlideCoefficient = 0.0f; // per tick
    int predelayFadeLength = 1;      // samples

private:
    void controlTick() noexcept;
    void takeUpTick() noexcept;
    void glideTowardsParams() noexcept;
    void computeDerived() noexcept;
    // computeDerived() in parts, for a tick where only some settings moved.
    void deriveLengths (const Structure&) noexcept;
    void deriveLoopGains (const Structure&) noexcept; // after deriveLengths() of the same structure
    void deriveTone (const Structure&) noexcept;
    void deriveDiffusion() noexcept;
    void deriveEarly (const Structure&) noexcept;
    void deriveFilters() noexcept;
    void derivePredelay() noexcept;
    void deriveModulation (const Structure&) noexcept;
    Moving movingValues() const noexcept;
    Structure blendedStructure() const noexcept;
    void snapToParams() noexcept;

    // Changes due at `position` samples into the call, taken up; and where the next one falls.
    void takeChangesDueAt (int position) noexcept;
    int nextChangeAt (int numSamples) const noexcept;
    // Lengthens a stretch of `n` samples starting `start` samples into a call of `numSamples` over
    // the ticks that follow it, while tickJoins() lets them (see Change); fills `spans`.
    int joinTicks (int n, int start, int numSamples) noexcept;
    // Whether the tick about to come, `n` samples into the stretch, taking up `next`, moves only
    // what the stages step sample by sample or span by span, so that the stretch may run on
    // through it.
    bool tickJoins (const Params& next, int n) const noexcept;
};

#pragma GCC diagnostic pop
