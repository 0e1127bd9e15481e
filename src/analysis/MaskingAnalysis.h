#pragma once

#include "dsp/SpectrumTap.h"

#include <array>

// Compares the tail's spectrum with the signal it should leave room for (the sidechain, or the dry
// input without one). Masking: bands where the tail is about as loud as that signal or louder.
// Resonance: narrow peaks of that signal below 1500 Hz, which a reverb tail piles up on. Both are
// smoothed once per display tick so the overlay neither flickers nor lags far behind.
struct MaskingAnalysis
{
    static constexpr int numBands = SpectrumTap::numBands;
    using Bands = std::array<float, numBands>;

    // 0 with the tail 6 dB below the compared signal, 0.5 at equal level, 1 at 6 dB above; 0 when
    // either is too quiet to matter.
    static float maskingTarget (float tailDb, float comparedDb) noexcept;

    // How much band k of the compared signal stands out from its neighbours two to four bands away.
    static float resonanceTarget (const Bands& comparedDb, int band) noexcept;

    // One display tick: smooths towards this tick's targets and finds the worst bands.
    void update (const Bands& tailDb, const Bands& comparedDb) noexcept;

    Bands maskSmooth {};
    int maskBand = -1;      // first band with the largest smoothed masking above 0, or -1
    float maskMax = 0.0f;
    Bands resSmooth {};
    int resBand = -1;       // first band with the largest smoothed resonance, if that is above 0.3
};
