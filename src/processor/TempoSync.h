#pragma once

#include <array>
#include <cmath>

// Beat and bar lengths behind the tempo-synced predelay and decay choices.
namespace TempoSync
{
// Quarter-note beats per predelay division, in the order of the "Predelay Note" choices.
inline constexpr std::array<double, 13> noteBeats {
    0.0625, 1.0 / 12.0, 0.125, 1.0 / 6.0, 0.25, 0.375, 1.0 / 3.0, 0.5, 0.75, 2.0 / 3.0, 1.0, 1.5, 2.0
};

// Bars per decay choice, in the order of the "Decay Bars" choices.
inline constexpr std::array<double, 7> barCounts { 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0 };

// A host tempo outside (1, 1000) bpm, or not a number, is not trusted.
inline double usableBpm (double bpm) noexcept { return (bpm > 1.0 && bpm < 1000.0) ? bpm : 120.0; }

// Predelay for a note division, in ms, limited to what the predelay lines hold.
double syncedPredelayMs (int noteIndex, double bpm) noexcept;

// Decay for a bar length, in seconds, within the decay range.
double syncedDecaySeconds (int barIndex, double bpm, int timeSigNum, int timeSigDen) noexcept;
} // namespace TempoSync
