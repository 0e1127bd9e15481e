#pragma once

#include "dsp/SpectrumTap.h"
#include "processor/ParamHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

// CLEAR: moves the reverb out of the way of the signal its tail masks. Masking that sits mostly in
// the low end raises the low cut and lowers the bass multiplier; in every case the tail EQ cuts at
// the worst masked band. Each direction is one undo step.
namespace ClearAction
{
// Plain values of the four parameters CLEAR moves, in their own units (Hz, x, Hz, dB).
struct Values
{
    float lowCut = 0.0f;
    float bassMult = 0.0f;
    float tailEqFreq = 0.0f;
    float tailEqGain = 0.0f;
};

// The bands that count as masked and how the masking is spread over them.
struct Scan
{
    int firstBand = -1;       // lowest masked band, -1 when none qualifies
    int peakBand = -1;        // the most masked band (the lowest one on a tie)
    float peakAmount = 0.0f;
    float total = 0.0f;       // summed masking of all masked bands
    float lowTotal = 0.0f;    // the part of it below 300 Hz
};

Scan scan (const std::array<float, SpectrumTap::numBands>& maskSmooth) noexcept;

Values read (juce::AudioProcessorValueTreeState&);

// Writes each value as its own change gesture, in the order lowCut, bassMult, tailEqFreq,
// tailEqGain; a parameter that cannot be found is skipped.
void write (juce::AudioProcessorValueTreeState&, const Values&);

// Applies CLEAR for these smoothed masking amounts as the undo step "Clear" (no step without a
// history). Returns the values from before, or nothing, having touched nothing, when no band is
// masked enough.
std::optional<Values> apply (juce::AudioProcessorValueTreeState&, ParamHistory*,
                             const std::array<float, SpectrumTap::numBands>& maskSmooth);

// Puts back the values from before a CLEAR as the undo step "Undo Clear".
void restore (juce::AudioProcessorValueTreeState&, ParamHistory*, const Values& saved);
} // namespace ClearAction
