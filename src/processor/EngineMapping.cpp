// Where the user's parameters, their modulation and the host tempo become the engine's settings.

#include "processor/PluginProcessor.h"
#include "processor/TempoSync.h"

float MirravaneProcessor::modulatedValue (int target, const ModMatrix::Offsets& offsets) const noexcept
{
    const auto* parameter = targetParams[(size_t) target];
    return parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue() + offsets[(size_t) target]));
}

ReverbEngine::Params MirravaneProcessor::makeEngineParams (const std::array<float, 15>& offsets, bool freeze, double bpm,
                                                           int timeSigNum, int timeSigDen) const
{
    enum Target { mix, size, decay, predelay, tone, mod, width, duck, lowCut, diffusion, early, highCut, bassMult, bassXover };
    auto v = [&] (Target t) { return modulatedValue (t, offsets); };

    ReverbEngine::Params p;
    p.size = v (size) * 0.01f;
    p.decay = v (decay);
    p.predelay = v (predelay);
    p.tone = v (tone) * 0.01f;
    p.mod = v (mod) * 0.01f;
    p.width = v (width) * 0.01f;
    p.lowCut = v (lowCut);
    p.freeze = freeze;
    p.mode = juce::roundToInt (raw.mode->load());
    p.colour = juce::roundToInt (raw.colour->load());
    p.diffusion = v (diffusion) * 0.01f;
    p.early = v (early) * 0.01f;
    p.highCut = v (highCut);
    p.bassMult = v (bassMult);
    p.bassXover = v (bassXover);

    if (raw.predelaySync->load() > 0.5f)
        p.predelay = (float) TempoSync::syncedPredelayMs (juce::roundToInt (raw.predelayNote->load()), bpm);

    if (raw.decaySync->load() > 0.5f)
        p.decay = (float) TempoSync::syncedDecaySeconds (juce::roundToInt (raw.decayBars->load()), bpm, timeSigNum, timeSigDen);

    return p;
}
