#pragma once

#include <juce_core/juce_core.h>

#include "dsp/CoarseEnvelope.h"

#include <array>

// The modulation matrix: two LFOs, two envelope followers, note velocity and the mod wheel feed four
// routes. The result is one offset per target, in the target's normalised units; the parameters
// themselves never move. Evaluated at the control rate on the audio thread.
class ModMatrix
{
public:
    static constexpr int numShapes = 5;
    static constexpr int numSources = 7;
    static constexpr int numTargets = 15;
    static constexpr int numRoutes = 4;

    static constexpr const char* shapeNames[numShapes] { "Sine", "Triangle", "Saw", "Square", "S&H" };

    static constexpr const char* sourceNames[numSources] {
        "Off", "LFO 1", "LFO 2", "Env", "Sidechain Env", "Velocity", "Mod Wheel"
    };

    static constexpr const char* targetNames[numTargets] {
        "Mix", "Size", "Decay", "Predelay", "Tone", "Mod", "Width", "Duck",
        "Low Cut", "Diffusion", "Early", "High Cut", "Bass Mult", "Bass Xover", "Duck Release"
    };

    enum Source { off, lfo1, lfo2, env, sidechainEnv, velocity, modWheel };

    // Target indices, in the order of targetNames.
    enum Target { mixTarget, sizeTarget, decayTarget, predelayTarget, toneTarget, modTarget, widthTarget, duckTarget,
                  lowCutTarget, diffusionTarget, earlyTarget, highCutTarget, bassMultTarget, bassXoverTarget, duckReleaseTarget };

    using Offsets = std::array<float, numTargets>;

    struct Lfo
    {
        // Advances by one block and returns the value for it.
        float advance (float rateHz, int shape, int numSamples, double sampleRate, juce::Random&) noexcept;
        // The same advance without working out the value (an S&H still draws where it wraps).
        void step (float rateHz, int shape, int numSamples, double sampleRate, juce::Random&) noexcept;
        float value (int shape) const noexcept;

        float phase = 0.0f;
        float held = 0.0f; // sample-and-hold value
    };

    struct EnvelopeFollower
    {
        void prepare (double sampleRate) noexcept;
        void process (const float* samples, int numSamples) noexcept;
        void decay (int numSamples) noexcept; // as if fed silence
        // The same course sixteen samples at a time, for while no route reads the follower.
        void processCoarse (const float* samples, int numSamples) noexcept;
        float source() const noexcept { return juce::jlimit (0.0f, 1.0f, 4.0f * value); }

        float value = 0.0f;
        float attack = 0.0f, release = 0.0f;
        CoarseEnvelope coarse;
        // release^n for the last n decay() took: it mostly takes a control tick's samples at a time.
        int decayLength = -1;
        float decayGain = 1.0f;
    };

    // Plain values of the LFO and route parameters for one block.
    struct Settings
    {
        float lfoRate[2] { 1.0f, 0.25f };
        float lfoShape[2] {};
        float source[numRoutes] {}, target[numRoutes] {}, depth[numRoutes] {};
    };

    ModMatrix();

    void prepare (double sampleRate) noexcept;

    // One block: follow the envelopes (`sidechain` may be null), then evaluate() after numSamples.
    Offsets process (const Settings&, const float* mainMono, const float* sidechain, int numSamples,
                     float (&routeAmounts)[numRoutes], float (&sourceValues)[numSources]) noexcept;

    // The envelopes over numSamples of input; `sidechain` may be null (the follower then decays).
    // `exactly`: sample by sample, as a route reading them needs; otherwise their course only.
    void follow (const float* mainMono, const float* sidechain, int numSamples, bool exactly = true) noexcept;

    // Whether any route reads an envelope follower.
    static bool readsAnEnvelope (const Settings&) noexcept;

    // Advances the LFOs by numSamples and sums the routes from the sources as they stand. Fills the
    // route amounts and source values for publication and returns the offsets. The processor calls
    // it at every control tick, so the modulation moves the same way whatever the host's blocks.
    // Without `everySource`, an LFO no route reads only keeps time and its source value stays as it
    // stood: for ticks whose source values nobody publishes.
    Offsets evaluate (const Settings&, int numSamples, float (&routeAmounts)[numRoutes], float (&sourceValues)[numSources],
                      bool everySource = true) noexcept;

    // evaluate() without the values, for ticks whose values nobody reads: the LFOs keep time.
    void advance (const Settings&, int numSamples) noexcept;

private:
    Offsets routes (const Settings&, float (&routeAmounts)[numRoutes], float (&sourceValues)[numSources]) noexcept;

public:

    double sampleRate = 44100.0;
    Lfo lfos[2];
    EnvelopeFollower inputEnvelope, sidechainEnvelope;
    float velocityValue = 0.0f;  // velocity / 127 of the last note-on
    float modWheelValue = 0.0f;  // value / 127 of the last controller 1
    juce::Random random;
};
