/*
 * Runs once per display tick. Each band's masking and resonance values move part of the way
 * towards this tick's targets, rising faster than they fall. While smoothing, update records the
 * band with the largest value of each kind. Resonance is reported only above a threshold.
 */
#include "analysis/MaskingAnalysis.h"

#include <cmath>

namespace
{
constexpr float audibleDb = -54.0f;      // quieter bands neither mask nor get masked
constexpr float peakFloorDb = -50.0f;    // quieter peaks are no resonance
constexpr float resonanceTopHz = 1500.0f;
constexpr float minProminenceDb = 5.0f;

constexpr float maskRise = 0.25f, maskFall = 0.08f;
constexpr float resRise = 0.2f, resFall = 0.05f;
constexpr float resReportThreshold = 0.3f;

float approach (float current, float target, float rise, float fall) noexcept
{
    // One-pole smoothing: from 0 towards a target of 1 with rise 0.25, the value is 0.25 after one
    // tick and 0.4375 after two.
    return current + (target - current) * (target > current ? rise : fall);
}
} // namespace

float MaskingAnalysis::maskingTarget (float tailDb, float comparedDb) noexcept
{
    if (tailDb <= audibleDb || comparedDb <= audibleDb)
        return 0.0f;

    // A tail at -20 dB against -20 dB gives 0.5; -26 against -20 gives 0; -14 against -20 gives 1.
    return juce::jlimit (0.0f, 1.0f, (tailDb - comparedDb + 6.0f) / 12.0f);
}

float MaskingAnalysis::resonanceTarget (const Bands& comparedDb, int band) noexcept
{
    // Edge bands are skipped so that k - 1 and k + 1 always exist.
    if (band < 1 || band > numBands - 2 || SpectrumTap::bandFrequency ((float) band) > resonanceTopHz)
        return 0.0f;

    const auto& level = comparedDb;
    const auto k = (size_t) band;
    const auto isPeak = level[k] >= peakFloorDb && level[k] > level[k - 1] && level[k] >= level[k + 1];
    if (! isPeak)
        return 0.0f;

    // The immediate neighbours share the peak's own spread, so they are left out of the reference.
    float sum = 0.0f;
    int count = 0;
    // Near the low edge, out-of-range neighbours are dropped: for band 1, only offsets +2 to +4
    // count, so count is 3.
    for (const auto offset : { -4, -3, -2, 2, 3, 4 })
    {
        const auto neighbour = band + offset;
        if (neighbour >= 0 && neighbour < numBands)
        {
            sum += level[(size_t) neighbour];
            ++count;
        }
    }

    const auto prominence = level[k] - sum / (float) count;
    if (prominence < minProminenceDb)
        return 0.0f;

    // A prominence of 5 dB gives 0.3, and 12 dB or more gives 1.
    return std::min (1.0f, (prominence - minProminenceDb) / 10.0f + 0.3f);
}

void MaskingAnalysis::update (const Bands& tailDb, const Bands& comparedDb) noexcept
{
    maskBand = -1;
    maskMax = 0.0f;

    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        auto& m = maskSmooth[i];
        m = approach (m, maskingTarget (tailDb[i], comparedDb[i]), maskRise, maskFall);

        // The strict comparison keeps the first band on a tie. maskBand stays -1 when every value
        // is 0.
        if (m > maskMax)
        {
            maskMax = m;
            maskBand = (int) i;
        }
    }

    resBand = -1;
    float resMax = 0.0f;

    for (size_t k = 0; k < (size_t) numBands; ++k)
    {
        auto& r = resSmooth[k];
        r = approach (r, resonanceTarget (comparedDb, (int) k), resRise, resFall);

        if (r > resMax)
        {
            resMax = r;
            resBand = (int) k;
        }
    }

    // A weak peak that smooths only up to 0.3 is not reported.
    if (resMax <= resReportThreshold)
        resBand = -1;
}
