#include "analysis/MaskingAnalysis.h"

#include <gtest/gtest.h>

namespace
{
int bandAt (float hz)
{
    int best = 0;
    for (int i = 1; i < MaskingAnalysis::numBands; ++i)
        if (std::abs (SpectrumTap::bandFrequency ((float) i) - hz) < std::abs (SpectrumTap::bandFrequency ((float) best) - hz))
            best = i;
    return best;
}

MaskingAnalysis::Bands flat (float db)
{
    MaskingAnalysis::Bands bands;
    bands.fill (db);
    return bands;
}
} // namespace

TEST (MaskingAnalysisTest, MaskingTargetFollowsTheLevelDifference)
{
    struct Case { float tailDb, comparedDb, expected; };
    const Case cases[] {
        { -20.0f, -20.0f, 0.5f },   // equal level
        { -14.0f, -20.0f, 1.0f },   // tail 6 dB above
        { -2.0f, -20.0f, 1.0f },    // clamped
        { -23.0f, -20.0f, 0.25f },
        { -26.0f, -20.0f, 0.0f },   // tail 6 dB below
        { -53.9f, -53.9f, 0.5f },
        { -54.0f, -20.0f, 0.0f },   // at -54 dB a band no longer counts
        { -20.0f, -54.0f, 0.0f },
        { -60.0f, -70.0f, 0.0f },
        { -96.0f, -96.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (MaskingAnalysis::maskingTarget (c.tailDb, c.comparedDb), c.expected, 1.0e-5f)
            << "tail " << c.tailDb << " dB, compared " << c.comparedDb << " dB";
}

TEST (MaskingAnalysisTest, ResonanceTargetMeasuresProminenceBelow1500Hz)
{
    struct Case { const char* what; float hz; float peakDb; float targetDb; };
    const Case cases[] {
        { "400 Hz, 10 dB above its neighbours", 400.0f, -30.0f, 0.8f },
        { "400 Hz, 5 dB above", 400.0f, -35.0f, 0.3f },
        { "400 Hz, 4.9 dB above", 400.0f, -35.1f, 0.0f },
        { "400 Hz, 20 dB above", 400.0f, -20.0f, 1.0f },
        { "2 kHz is never reported", 2000.0f, -20.0f, 0.0f },
        { "peak below -50 dB", 400.0f, -50.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto levels = flat (c.peakDb > -50.0f ? -40.0f : -70.0f);
        const auto band = bandAt (c.hz);
        levels[(size_t) band] = c.peakDb;
        const auto expected = c.peakDb > -50.0f ? c.targetDb : 0.0f;
        EXPECT_NEAR (MaskingAnalysis::resonanceTarget (levels, band), expected, 1.0e-4f) << c.what;
    }
}

TEST (MaskingAnalysisTest, OnlyLocalPeaksAwayFromTheEdgesResonate)
{
    // On a plateau the lower band is the peak: above its left neighbour, level with its right one.
    auto levels = flat (-40.0f);
    levels[10] = -25.0f;
    levels[11] = -25.0f;
    EXPECT_FLOAT_EQ (MaskingAnalysis::resonanceTarget (levels, 10), 1.0f);
    EXPECT_FLOAT_EQ (MaskingAnalysis::resonanceTarget (levels, 11), 0.0f);
    EXPECT_FLOAT_EQ (MaskingAnalysis::resonanceTarget (levels, 12), 0.0f);

    levels = flat (-40.0f);
    levels[0] = -10.0f;
    levels[63] = -10.0f;
    EXPECT_FLOAT_EQ (MaskingAnalysis::resonanceTarget (levels, 0), 0.0f);
    EXPECT_FLOAT_EQ (MaskingAnalysis::resonanceTarget (levels, 63), 0.0f);

    // Band 1 has no neighbours four to two bands below: the mean uses those that exist.
    levels = flat (-40.0f);
    levels[1] = -30.0f;
    EXPECT_NEAR (MaskingAnalysis::resonanceTarget (levels, 1), 0.8f, 1.0e-4f);
}

TEST (MaskingAnalysisTest, SmoothingRisesFasterThanItFallsAndFindsTheWorstBands)
{
    MaskingAnalysis analysis;
    auto tail = flat (-30.0f);
    const auto compared = flat (-30.0f);
    tail[20] = -24.0f; // target 1 there, 0.5 everywhere else

    analysis.update (tail, compared);
    EXPECT_NEAR (analysis.maskSmooth[20], 0.25f, 1.0e-6f);
    EXPECT_NEAR (analysis.maskSmooth[5], 0.125f, 1.0e-6f);
    EXPECT_EQ (analysis.maskBand, 20);
    EXPECT_NEAR (analysis.maskMax, 0.25f, 1.0e-6f);

    // Silence: everything falls by 8 % of the distance per tick.
    analysis.update (flat (-96.0f), flat (-96.0f));
    EXPECT_NEAR (analysis.maskSmooth[20], 0.25f * 0.92f, 1.0e-6f);

    // A tie goes to the lowest band.
    MaskingAnalysis even;
    even.update (compared, compared);
    EXPECT_EQ (even.maskBand, 0);

    // A resonance is only named once its smoothed strength passes 0.3.
    MaskingAnalysis resonance;
    auto levels = flat (-40.0f);
    levels[(size_t) bandAt (400.0f)] = -20.0f; // target 1
    resonance.update (flat (-96.0f), levels);
    EXPECT_NEAR (resonance.resSmooth[(size_t) bandAt (400.0f)], 0.2f, 1.0e-6f);
    EXPECT_EQ (resonance.resBand, -1);
    resonance.update (flat (-96.0f), levels);
    EXPECT_EQ (resonance.resBand, bandAt (400.0f));
    EXPECT_EQ (resonance.maskBand, -1);
}
