#pragma once

#include "RoomAcoustics.h"

// The figures of an analysis as a table for people and as one JSON object for scripts.
namespace AcousticsReport
{
// One row per band; "—" where the dynamic range is too small for the figure.
juce::String text (const RoomAcoustics::Result&, const juce::String& fileName);

// {"file", "sampleRate", "lengthSeconds", "onsetSeconds", "requiredRangeDb": {...},
//  "bands": [{"band", "centreHz", "usable", "dynamicRangeDb", "noiseDb", "noiseFloorReached", "crossPointSeconds",
//  "edtSeconds", "t20Seconds", "t30Seconds", "c50Db", "c80Db", "d50", "tsSeconds"}]}; figures that
// cannot be given are null.
juce::String json (const RoomAcoustics::Result&, const juce::String& fileName);
} // namespace AcousticsReport
