#pragma once

#include <cstdint>
#include <cstring>

// Whether any of n samples has a magnitude above `threshold` (>= 0); NaNs and infinities count as
// above. The sign bit masked off, a float's bits order like its magnitude, so the test is a
// vectorised integer sweep with no branch per sample; it stops at the first 64 samples that
// answer it (sound usually does at once).
inline bool anyAbove (const float* samples, int numSamples, float threshold) noexcept
{
    std::int32_t limit;
    std::memcpy (&limit, &threshold, sizeof limit);

    constexpr int stretch = 64;
    for (int start = 0; start < numSamples; start += stretch)
    {
        const auto end = numSamples - start < stretch ? numSamples : start + stretch;
        std::int32_t above = 0;
        for (int n = start; n < end; ++n)
        {
            std::int32_t bits;
            std::memcpy (&bits, samples + n, sizeof bits);
            above |= (std::int32_t) ((bits & 0x7fffffff) > limit);
        }
        if (above != 0)
            return true;
    }
    return false;
}

// The largest magnitude among n samples (0 for none), by the same integer sweep.
inline float largestMagnitude (const float* samples, int numSamples) noexcept
{
    std::int32_t largest = 0;
    for (int n = 0; n < numSamples; ++n)
    {
        std::int32_t bits;
        std::memcpy (&bits, samples + n, sizeof bits);
        bits &= 0x7fffffff;
        largest = bits > largest ? bits : largest;
    }

    float magnitude;
    std::memcpy (&magnitude, &largest, sizeof magnitude);
    return magnitude;
}
