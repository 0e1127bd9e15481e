/*
 * Turns a note division or bar count into milliseconds or seconds at the host tempo, clamping
 * indices outside the tables to their nearest end.
 */
#include "processor/TempoSync.h"

#include <algorithm>

namespace TempoSync
{
double syncedPredelayMs (int noteIndex, double bpm) noexcept
{
    const auto i = (size_t) std::clamp (noteIndex, 0, (int) noteBeats.size() - 1);
    return std::clamp (noteBeats[i] * 60000.0 / usableBpm (bpm), 0.0, 2000.0);
}

double syncedDecaySeconds (int barIndex, double bpm, int timeSigNum, int timeSigDen) noexcept
{
    const auto i = (size_t) std::clamp (barIndex, 0, (int) barCounts.size() - 1);
    const auto num = timeSigNum < 1 ? 4 : timeSigNum;
    const auto den = timeSigDen < 1 ? 4 : timeSigDen;
    // Quarter-note beats per bar: 6/8 gives 6 * 4 / 8 = 3, so one bar at 120 bpm lasts 1.5 s.
    const auto beatsPerBar = num * 4.0 / den;
    return std::clamp (beatsPerBar * barCounts[i] * 60.0 / usableBpm (bpm), 0.1, 30.0);
}
} // namespace TempoSync
