#pragma once

#include "OfflineHost.h"

#include <functional>

class MirravaneProcessor;

// What every file of a render shares: the host's job less the input, the sidechain, the format.
struct RenderSetup
{
    RenderJob job;               // input and sample rate are filled per file
    double sidechainRate = 0.0;  // 0: no sidechain
    int bits = 32;
};

// The summary line of a file written, or the reason it was not.
struct FileOutcome
{
    bool ok = false;
    juce::String message;
};

// An output peak this far over full scale is reported: no mix of plausible material gets there.
inline constexpr float implausiblePeakDb = 24.0f;

// Reads `input` (the demo phrase when it is empty), renders it through the processor as set up and
// writes `output` through a temporary file, so an output exists only complete.
FileOutcome renderFile (MirravaneProcessor&, const RenderSetup&, const juce::File& input, const juce::File& output,
                        const std::function<void (double fractionDone)>& progress = {});
