/*
 * Turns the modulation sources into per-target offsets, one block or control tick at a time. Each
 * LFO is a phase accumulator read through one of five shapes, and each envelope follower is a
 * one-pole smoother with separate attack and release. process() first feeds the followers, then
 * evaluate() steps the LFOs and routes() adds the four routes into the offsets. prepare() resets
 * phases, followers, the random seed and the note values; the constructor runs it at 44100 Hz, and
 * a later call with the real rate starts everything again.
 */
#include "processor/ModMatrix.h"

#include "dsp/SampleMagnitude.h"

#include <cmath>

float ModMatrix::Lfo::advance (float rateHz, int shape, int numSamples, double rate, juce::Random& rng) noexcept
{
    step (rateHz, shape, numSamples, rate, rng);
    return value (shape);
}

void ModMatrix::Lfo::step (float rateHz, int shape, int numSamples, double rate, juce::Random& rng) noexcept
{
    // At 2 Hz, 512 samples at 48 kHz advance the phase by about 0.0213. The loop wraps rates that
    // pass more than one cycle per block.
    phase += rateHz * (float) numSamples / (float) rate;
    const auto wrapped = phase >= 1.0f;
    while (phase >= 1.0f)
        phase -= 1.0f;

    // S&H draws a new value when the phase wraps, or while held is exactly 0, which is how it
    // starts after a reset.
    if (shape == 4 && (wrapped || juce::exactlyEqual (held, 0.0f)))
        held = 2.0f * rng.nextFloat() - 1.0f;
}

float ModMatrix::Lfo::value (int shape) const noexcept
{
    switch (shape)
    {
        case 0: return std::sin (juce::MathConstants<float>::twoPi * phase);
        // Every shape spans -1..1: the triangle is -1 at phase 0 and +1 at 0.5. Unknown shapes
        // give 0.
        case 1: return 1.0f - 4.0f * std::abs (phase - 0.5f);
        case 2: return 2.0f * phase - 1.0f;
        case 3: return phase < 0.5f ? 1.0f : -1.0f;
        case 4: return held;
        default: return 0.0f;
    }
}

void ModMatrix::EnvelopeFollower::prepare (double rate) noexcept
{
    value = 0.0f;
    // Time constants of 10 ms attack and 150 ms release; at 48 kHz the attack coefficient is
    // exp(-1/480), about 0.9979.
    attack = (float) std::exp (-1.0 / (0.01 * rate));
    release = (float) std::exp (-1.0 / (0.15 * rate));
    // -1 matches no block length, so the first decay() works out decayGain.
    decayLength = -1;
    coarse.setCoefficients (attack, release);
}

void ModMatrix::EnvelopeFollower::process (const float* samples, int numSamples) noexcept
{
    // Digital silence on an envelope that has all but gone: it would only shrink towards 0.
    if (value < 1.0e-10f && ! anyAbove (samples, numSamples, 0.0f))
    {
        // A hard zero here lets decay() skip its work on later ticks.
        value = 0.0f;
        return;
    }

    for (int n = 0; n < numSamples; ++n)
    {
        const auto x = std::abs (samples[n]);
        if (! std::isfinite (x))
            continue; // a stray NaN must not stick in the follower
        // Both candidate steps before the comparison picks one: a run waits on one multiply and add per sample.
        const auto rising = attack * value + (1.0f - attack) * x;
        const auto falling = release * value + (1.0f - release) * x;
        value = value < x ? rising : falling;
    }
}

void ModMatrix::EnvelopeFollower::processCoarse (const float* samples, int numSamples) noexcept
{
    coarse.follow (value, numSamples, [samples] (int i) { return std::abs (samples[i]); });
}

void ModMatrix::EnvelopeFollower::decay (int numSamples) noexcept
{
    // Without a sidechain this runs at every control tick, on a follower that is mostly at rest.
    if (juce::exactlyEqual (value, 0.0f))
        return;
    if (numSamples != decayLength)
    {
        decayLength = numSamples;
        // release^n equals n falling steps fed zeros: at 48 kHz with n = 64, the gain is about
        // 0.991.
        decayGain = std::pow (release, (float) numSamples);
    }
    value *= decayGain;
}

ModMatrix::ModMatrix()
{
    prepare (sampleRate);
}

void ModMatrix::prepare (double rate) noexcept
{
    // A rate of zero or below falls back to 44100 so the coefficients stay finite.
    sampleRate = rate > 0.0 ? rate : 44100.0;
    for (auto& lfo : lfos)
        lfo = {};
    random.setSeed (0x5348); // the same S&H steps in every render of the same input
    inputEnvelope.prepare (sampleRate);
    sidechainEnvelope.prepare (sampleRate);
    velocityValue = 0.0f;
    modWheelValue = 0.0f;
}

ModMatrix::Offsets ModMatrix::process (const Settings& settings, const float* mainMono, const float* sidechain, int numSamples,
                                       float (&routeAmounts)[numRoutes], float (&sourceValues)[numSources]) noexcept
{
    follow (mainMono, sidechain, numSamples);
    return evaluate (settings, numSamples, routeAmounts, sourceValues);
}

void ModMatrix::follow (const float* mainMono, const float* sidechain, int numSamples, bool exactly) noexcept
{
    if (exactly)
        inputEnvelope.process (mainMono, numSamples);
    else
        inputEnvelope.processCoarse (mainMono, numSamples);

    // With no sidechain signal, the sidechain follower fades as if it were fed silence.
    if (sidechain == nullptr)
        sidechainEnvelope.decay (numSamples);
    else if (exactly)
        sidechainEnvelope.process (sidechain, numSamples);
    else
        sidechainEnvelope.processCoarse (sidechain, numSamples);
}

bool ModMatrix::readsAnEnvelope (const Settings& settings) noexcept
{
    for (size_t r = 0; r < numRoutes; ++r)
    {
        // Route parameters hold choice indices as floats, so they are rounded before they are
        // compared.
        const auto source = juce::roundToInt (settings.source[r]);
        if (source == env || source == sidechainEnv)
            return true;
    }
    return false;
}

ModMatrix::Offsets ModMatrix::evaluate (const Settings& settings, int numSamples, float (&routeAmounts)[numRoutes],
                                        float (&sourceValues)[numSources], bool everySource) noexcept
{
    const auto anyRouteReads = [&] (int source)
    {
        for (size_t r = 0; r < numRoutes; ++r)
            if (juce::roundToInt (settings.source[r]) == source)
                return true;
        return false;
    };

    // The Off source always reads 0.
    sourceValues[off] = 0.0f;
    for (int i = 0; i < 2; ++i)
    {
        const auto shape = juce::roundToInt (settings.lfoShape[i]);
        if (everySource || anyRouteReads (lfo1 + i))
            sourceValues[lfo1 + i] = lfos[i].advance (settings.lfoRate[i], shape, numSamples, sampleRate, random);
        else
            lfos[i].step (settings.lfoRate[i], shape, numSamples, sampleRate, random);
    }
    return routes (settings, routeAmounts, sourceValues);
}

void ModMatrix::advance (const Settings& settings, int numSamples) noexcept
{
    for (int i = 0; i < 2; ++i)
        lfos[i].step (settings.lfoRate[i], juce::roundToInt (settings.lfoShape[i]), numSamples, sampleRate, random);
}

ModMatrix::Offsets ModMatrix::routes (const Settings& settings, float (&routeAmounts)[numRoutes], float (&sourceValues)[numSources]) noexcept
{

    // source() scales the follower by 4 and clamps it, so an envelope of 0.1 reads 0.4 and
    // anything from 0.25 upwards reads 1.
    sourceValues[env] = inputEnvelope.source();
    sourceValues[sidechainEnv] = sidechainEnvelope.source();
    sourceValues[velocity] = velocityValue;
    sourceValues[modWheel] = modWheelValue;

    Offsets offsets {};
    for (int r = 0; r < numRoutes; ++r)
    {
        // Clamping keeps out-of-range indices inside the arrays.
        const auto s = juce::jlimit (0, numSources - 1, juce::roundToInt (settings.source[r]));
        const auto t = juce::jlimit (0, numTargets - 1, juce::roundToInt (settings.target[r]));
        // Depth is a percentage: depth 50 with an LFO at -1 gives -0.5. Routes to the same target
        // add up, and the sum is not clamped here.
        const auto amount = s != off ? settings.depth[r] * 0.01f * sourceValues[s] : 0.0f;
        routeAmounts[r] = amount;
        offsets[(size_t) t] += amount;
    }
    return offsets;
}
