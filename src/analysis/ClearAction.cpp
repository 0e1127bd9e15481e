/*
 * Turns per-band masking amounts into parameter moves. The amounts are scanned for the lowest band
 * at or above the threshold, the most masked band, and how much of the total lies below 300 Hz.
 * These decide new low cut, bass multiplier and tail EQ values. apply reads the old values before
 * writing, inside one history scope, and returns them; restore writes them back later as its own
 * undo step.
 */
#include "analysis/ClearAction.h"
#include "processor/ParamIDs.h"
#include "processor/Parameters.h"

namespace
{
constexpr float maskedThreshold = 0.3f;
constexpr float lowRegionHz = 300.0f;
constexpr float lowShareForLowMoves = 0.5f;
constexpr float lowCutHeadroom = 1.15f;
constexpr float lowCutCeilingHz = 400.0f;
constexpr float bassMultCeiling = 0.6f;
constexpr float eqLowestHz = 40.0f, eqHighestHz = 2000.0f;

// A parameter that is missing reads as 0.
float plainValue (juce::AudioProcessorValueTreeState& apvts, const char* id)
{
    auto* value = apvts.getRawParameterValue (id);
    return value != nullptr ? value->load() : 0.0f;
}

void writeOne (juce::AudioProcessorValueTreeState& apvts, const char* id, float plain)
{
    auto* parameter = apvts.getParameter (id);
    if (parameter == nullptr)
        return;

    // Converts the plain value to the parameter's normalised 0..1 range before sending it as a
    // gesture.
    setInGesture (*parameter, parameter->convertTo0to1 (plain));
}
} // namespace

ClearAction::Scan ClearAction::scan (const std::array<float, SpectrumTap::numBands>& maskSmooth) noexcept
{
    Scan result;

    for (int i = 0; i < SpectrumTap::numBands; ++i)
    {
        const auto amount = maskSmooth[(size_t) i];
        // Bands below the threshold are left out of every field, including total and lowTotal.
        if (amount < maskedThreshold)
            continue;

        if (result.firstBand < 0)
            result.firstBand = i;

        // The strict comparison keeps the lowest band when two peaks are equal.
        if (amount > result.peakAmount)
        {
            result.peakAmount = amount;
            result.peakBand = i;
        }

        result.total += amount;
        if (SpectrumTap::bandFrequency ((float) i) < lowRegionHz)
            result.lowTotal += amount;
    }

    return result;
}

ClearAction::Values ClearAction::read (juce::AudioProcessorValueTreeState& apvts)
{
    return { plainValue (apvts, ParamID::lowCut), plainValue (apvts, ParamID::bassMult),
             plainValue (apvts, ParamID::tailEqFreq), plainValue (apvts, ParamID::tailEqGain) };
}

void ClearAction::write (juce::AudioProcessorValueTreeState& apvts, const Values& values)
{
    writeOne (apvts, ParamID::lowCut, values.lowCut);
    writeOne (apvts, ParamID::bassMult, values.bassMult);
    writeOne (apvts, ParamID::tailEqFreq, values.tailEqFreq);
    writeOne (apvts, ParamID::tailEqGain, values.tailEqGain);
}

std::optional<ClearAction::Values> ClearAction::apply (juce::AudioProcessorValueTreeState& apvts, ParamHistory* history,
                                                       const std::array<float, SpectrumTap::numBands>& maskSmooth)
{
    const auto found = scan (maskSmooth);
    if (found.firstBand < 0)
        return std::nullopt;

    // The scope is opened before any write, so every write below forms the single "Clear" step.
    // The saved values are taken before anything changes.
    const ParamHistory::Scope step (history, "Clear");
    const auto saved = read (apvts);

    // Low-end masking is better removed at its source than notched: cut lows and shorten the bass,
    // but never undo a stronger setting the user already chose.
    if (found.total > 0.0f && found.lowTotal / found.total > lowShareForLowMoves)
    {
        // The cut goes 15% above the lowest masked band, capped at 400 Hz: a first band at 200 Hz
        // gives 230 Hz, one at 380 Hz gives 400 Hz.
        const auto lowCut = std::min (lowCutHeadroom * SpectrumTap::bandFrequency ((float) found.firstBand), lowCutCeilingHz);
        writeOne (apvts, ParamID::lowCut, std::max (saved.lowCut, lowCut));
        writeOne (apvts, ParamID::bassMult, std::min (saved.bassMult, bassMultCeiling));
    }

    // The EQ frequency is the peak band's centre, clamped to 40..2000 Hz.
    writeOne (apvts, ParamID::tailEqFreq,
              juce::jlimit (eqLowestHz, eqHighestHz, SpectrumTap::bandFrequency ((float) found.peakBand)));
    // Since peakAmount is at least 0.3, the cut ranges from -6.4 dB at 0.3 to -12 dB at 1.
    writeOne (apvts, ParamID::tailEqGain, -4.0f - 8.0f * found.peakAmount);
    return saved;
}

void ClearAction::restore (juce::AudioProcessorValueTreeState& apvts, ParamHistory* history, const Values& saved)
{
    const ParamHistory::Scope step (history, "Undo Clear");
    write (apvts, saved);
}
