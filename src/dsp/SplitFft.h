#pragma once

#include "dsp/Lanes.h"

#include <vector>

// A complex FFT of split real and imaginary arrays, radix 2 in Stockham's self-sorting order: each
// stage reads the two contiguous halves of its input and writes its output in order, so every stage
// goes eight lanes at a time and no bit-reversed reordering is needed. The framework's portable
// transform (the one used where no vendor library is present) works one complex value at a time;
// the freeze grains spend most of their time here.
//
// Prepared by the constructor (tables, scratch); perform() allocates nothing.
class SplitFft
{
public:
    explicit SplitFft (int order);

    int getSize() const noexcept { return size; }

    // Transforms re[0 .. N-1], im[0 .. N-1] in place: forward with e^(-2πi kn/N), inverse with
    // e^(+2πi kn/N), neither scaled.
    void perform (float* re, float* im, bool inverse) noexcept;

    // The two builds of the stages; perform() picks one. Tests run both.
    void performBaseline (float* re, float* im, bool inverse) noexcept;
    void performWide (float* re, float* im, bool inverse) noexcept;
    bool baselineOnly = false;

private:
    void stages (float* re, float* im, bool inverse) noexcept;

    int size, half;
    bool wide;
    std::vector<float> twiddleRe, twiddleIm; // half entries per stage, stage after stage
    std::vector<float> scratchRe, scratchIm;
};
