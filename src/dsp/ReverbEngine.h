#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/InlineFilter.h"
#include "dsp/LineBank.h"
#include "dsp/LinearDelay.h"

#include <array>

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

    using Delay = LinearDelay; // the framework's linear delay line, inline
    using Filter = InlineFilter; // the framework's IIR step, inline

    // Schroeder allpass, both channels at once (the same length and coefficient): flat magnitude,
    // smears the input in time.
    struct Allpass
    {
        StereoLinearDelay line;

        // Both channels in place over a run of samples; sample i is delayed by length × scale[i].
        // With `scaleHolds` every scale[i] is scale[0], and the read position is worked out once.
        void process (float* left, float* right, const float* scale, bool scaleHolds, float length, float coefficient,
                      int numSamples) noexcept
        {
            if (scaleHolds)
            {
                line.popThenPush (numSamples, length * scale[0], [&] (int i, float delayedLeft, float delayedRight)
                {
                    const auto wLeft = left[i] - coefficient * delayedLeft;
                    const auto wRight = right[i] - coefficient * delayedRight;
                    left[i] = delayedLeft + coefficient * wLeft;
                    right[i] = delayedRight + coefficient * wRight;
                    return StereoLinearDelay::Pair { wLeft, wRight };
                });
                return;
            }

            line.run (numSamples, [&] (int i, StereoLinearDelay::Cursor& cursor)
            {
                float delayedLeft, delayedRight;
                cursor.pop (length * scale[i], delayedLeft, delayedRight);
                const auto wLeft = left[i] - coefficient * delayedLeft;
                const auto wRight = right[i] - coefficient * delayedRight;
                cursor.push (wLeft, wRight);
                left[i] = delayedLeft + coefficient * wLeft;
                right[i] = delayedRight + coefficient * wRight;
            });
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

        MIRRAVANE_LANES_INLINE Lanes read (State& s, Lanes length, Lanes innerScaled, bool inRange, float crossover, float bassRatio,
                    float tone, float innerCoefficient) noexcept
        {
            const auto x = main.read (length, inRange);
            s.low += (x - s.low) * crossover;
            s.damped += ((s.low * bassRatio + (x - s.low)) - s.damped) * tone;
            auto y = s.damped;

            if (innerCoefficient > 0.0f)
            {
                const auto delayed = inner.read (innerScaled, inRange);
                const auto w = y - innerCoefficient * delayed;
                inner.write (w);
                y = delayed + innerCoefficient * w;
            }
            return y;
        }

        // Writes the fed-back x with its low band at lowGain and the rest at highGain, plus the input.
        MIRRAVANE_LANES_INLINE void write (State& s, Lanes x, float crossover, float lowGain, float highGain, Lanes input) noexcept
        {
            s.writeLow += (x - s.writeLow) * crossover;
            main.write (s.writeLow * lowGain + (x - s.writeLow) * highGain + input);
        }
    };

    // Householder reflection I - (2/N)·11ᵀ: lossless, and every line feeds every other line. The
    // sum runs line by line, in order.
    struct Householder
    {
        MIRRAVANE_LANES_INLINE static Lanes reflect (Lanes v) noexcept
        {
            float sum = 0.0f;
            for (int k = 0; k < numLines; ++k)
                sum += v[k];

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

            value += (target - value) * 0.0015f;
            return value;
        }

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
            slow += (peak - slow) * 0.0004f;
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

    ReverbEngine() = default;

    // Allocates and clears every line and filter; the smoothers start at the current targets.
    void prepare (double newSampleRate, int maximumBlockSize);

    // Recomputes the derived values below from `params` and the sample rate. Call after every change
    // of `params`; cheap enough for once per block.
    void update() noexcept;

    // Replaces both channels with the wet reverb of their content: on processors with AVX2, with
    // the same code compiled for their wider registers (the same numbers: no fused operations).
    void process (float* left, float* right, int numSamples) noexcept;

    // The two builds of the sample loop; process() picks one. Tests run both.
    void processBaseline (float* left, float* right, int numSamples) noexcept;
    void processWide (float* left, float* right, int numSamples) noexcept;
    void processSamples (float* left, float* right, int numSamples) noexcept; // the loop both compile

    // Blocks run in chunks of this many samples, each through the stages one after the other.
    static constexpr int chunkSize = 64;

    // Whether this processor runs processWide(), and the name of the build process() runs.
    static bool wideAvailable() noexcept;
    static const char* pathName() noexcept { return wideAvailable() ? "AVX2" : "baseline"; }

    double sampleRate = 44100.0;
    Params params;
    bool baselineOnly = false;       // for tests and benchmarks: process() always runs the baseline build
    bool wide = false;               // prepare() found AVX2 (so the audio thread never asks)

    // Network and filters.
    Lines lines;
    StereoLinearDelay predelayLine;
    std::array<Allpass, numDiffuserStages> diffusers; // left and right chains side by side
    std::array<Filter, 2> inputHighPass, outputLowPass, eraLowPass;

    // Derived values, written by update().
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
    float inputGain = 0.5f;
    float earlyLevel = 0.0f;
    float lineOutputGain = 0.5f;
    float predelayTarget = 0.0f;
    float modDepth = 0.0f;           // samples
    float modIncrement = 0.0f;       // cycles per sample
    float wobbleAmount = 0.0f;
    double gateLength = 2.5;         // seconds
    enum class GateKind { none, flat, swell };
    GateKind gateKind = GateKind::none; // flat for Nonlin, swell for Reverse

    // What holds for a whole block, worked out once for the stages.
    struct BlockPlan
    {
        bool holding, gated, swell, blending, drifting, inRange;
        float readBassRatio, writeLowGain, sideGain;
    };

    // Whether the size and freeze ramps hold still over a chunk.
    struct Ramps
    {
        bool sizeHolds, blendHolds;
    };

    // The stages of processSamples(), one chunk each: the ramps; input, predelay and diffusers;
    // the lines' modulation; the network; the gate, output filters and width.
    BlockPlan planBlock() const noexcept;
    Ramps stepRamps (int numSamples) noexcept;
    void runInput (const float* left, const float* right, int numSamples, const BlockPlan&, const Ramps&) noexcept;
    void runModulation (int numSamples, const BlockPlan&) noexcept;
    void runNetwork (float* left, float* right, int numSamples, const BlockPlan&, const Ramps&) noexcept;
    void runOutput (float* left, float* right, int numSamples, const BlockPlan&) noexcept;

    // The loop's gains at one point of the freeze fade.
    struct LoopGains
    {
        float bassRatio, gain, lowWriteGain, feed, tone;
    };

    // The per-sample values of one chunk, handed from stage to stage.
    struct Chunk
    {
        std::array<float, chunkSize> blend, size, earlyLeft, earlyRight, level, sine, cosine, drift;
    };
    Chunk chunk {};

    // Running state.
    float modPhase = 0.0f;
    Wobble wobble;
    OnsetGate gate;
    juce::SmoothedValue<float> sizeScale { 1.15f }, predelaySamples { 0.0f };
    // 0 = decaying, 1 = frozen. Every loss in the loop (feedback gain, two-band decay, tone,
    // fractional reads) and the input fade towards the lossless frozen loop over 30 ms and back.
    juce::SmoothedValue<float> freezeBlend { 0.0f };
};

#pragma GCC diagnostic pop
