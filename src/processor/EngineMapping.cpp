// Where the user's parameters, their modulation and the host tempo become the engine's settings.

#include "processor/PluginProcessor.h"
#include "processor/TempoSync.h"

float MirravaneProcessor::modulatedValue (int target, const ModMatrix::Offsets& offsets) const noexcept
{
    // The offset is added in normalised units and clamped before converting back, so a knob at 0.9
    // with an offset of +0.3 gives the plain value at the top of its range.
    const auto* parameter = targetParams[(size_t) target];
    return parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue() + offsets[(size_t) target]));
}

float MirravaneProcessor::knobNormalisedOnTick (size_t t) noexcept
{
    auto& c = control;
    // Converts again only when the plain value changed since the last tick, so ticks with an
    // unmoved knob skip convertTo0to1.
    const auto plain = targetValues[t]->load (std::memory_order_relaxed);
    if (! juce::exactlyEqual (plain, c.knobPlain[t]))
    {
        c.knobPlain[t] = plain;
        c.knobNormalised[t] = targetParams[t]->convertTo0to1 (plain);
    }
    return c.knobNormalised[t];
}

float MirravaneProcessor::modulatedValueOnTick (int target) noexcept
{
    const auto t = (size_t) target;
    auto& c = control;
    const auto normalised = knobNormalisedOnTick (t);
    // control.offsets holds this tick's offsets and control.offset the ones value[t] was built
    // from, so a steady knob and offset reuse the cached plain value.
    if (! juce::exactlyEqual (normalised, c.normalised[t]) || ! juce::exactlyEqual (c.offsets[t], c.offset[t]))
    {
        c.value[t] = targetParams[t]->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised + c.offsets[t]));
        c.normalised[t] = normalised;
        c.offset[t] = c.offsets[t];
    }
    return c.value[t];
}

// `v` gives each target's modulated plain value, and percent targets are scaled to 0..1 (a size of
// 50 becomes 0.5). Mix, Duck and Duck Release are not set here.
template <typename ValueOf>
ReverbEngine::Params MirravaneProcessor::mapToEngine (ValueOf&& v, const RawParams& raw, bool freeze, double bpm, int timeSigNum,
                                                      int timeSigDen)
{
    ReverbEngine::Params p;
    p.size = v (ModMatrix::sizeTarget) * 0.01f;
    p.decay = v (ModMatrix::decayTarget);
    p.predelay = v (ModMatrix::predelayTarget);
    p.tone = v (ModMatrix::toneTarget) * 0.01f;
    p.mod = v (ModMatrix::modTarget) * 0.01f;
    p.width = v (ModMatrix::widthTarget) * 0.01f;
    p.lowCut = v (ModMatrix::lowCutTarget);
    p.freeze = freeze;
    // Mode and colour are taken from the raw parameters, unmodulated, and rounded to their choice
    // index.
    p.mode = juce::roundToInt (raw.mode->load());
    p.colour = juce::roundToInt (raw.colour->load());
    p.diffusion = v (ModMatrix::diffusionTarget) * 0.01f;
    p.early = v (ModMatrix::earlyTarget) * 0.01f;
    p.highCut = v (ModMatrix::highCutTarget);
    p.bassMult = v (ModMatrix::bassMultTarget);
    p.bassXover = v (ModMatrix::bassXoverTarget);

    // A sync switch above 0.5 replaces the modulated predelay or decay with a value worked out
    // from the note or bar count and the tempo, so modulation of that target has no effect while
    // sync is on.
    if (raw.predelaySync->load() > 0.5f)
        p.predelay = (float) TempoSync::syncedPredelayMs (juce::roundToInt (raw.predelayNote->load()), bpm);

    if (raw.decaySync->load() > 0.5f)
        p.decay = (float) TempoSync::syncedDecaySeconds (juce::roundToInt (raw.decayBars->load()), bpm, timeSigNum, timeSigDen);

    return p;
}

ReverbEngine::Params MirravaneProcessor::makeEngineParams (const std::array<float, 15>& offsets, bool freeze, double bpm,
                                                           int timeSigNum, int timeSigDen) const
{
    // Each target is computed afresh from the offsets passed in, and no per-tick cache is touched.
    return mapToEngine ([&] (ModMatrix::Target t) { return modulatedValue (t, offsets); }, raw, freeze, bpm, timeSigNum, timeSigDen);
}

ReverbEngine::Params MirravaneProcessor::engineParamsOnTick (bool freeze, double bpm, int timeSigNum, int timeSigDen, bool everyTarget) noexcept
{
    // Unless everyTarget is set, a target no route reads reuses control.value as it was last
    // computed, so that value has to have been filled by an earlier pass.
    return mapToEngine ([this, everyTarget] (ModMatrix::Target t)
                        { return everyTarget || control.routed[(size_t) t] ? modulatedValueOnTick (t) : control.value[(size_t) t]; },
                        raw, freeze, bpm, timeSigNum, timeSigDen);
}
