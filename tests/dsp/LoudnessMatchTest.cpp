#include "dsp/LoudnessMatch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A steady 440 Hz sine as the dry input and `ratio` times it as the output, block by block.
struct SineRig
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 256;

    SineRig() { match.prepare (rate, 2, block); }

    void run (double seconds, float ratio, bool enabled)
    {
        for (int b = 0; b < (int) (seconds * rate / block); ++b)
        {
            for (int n = 0; n < block; ++n, phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / rate)
                for (int c = 0; c < 2; ++c)
                {
                    dry.setSample (c, n, 0.2f * (float) std::sin (phase));
                    out.setSample (c, n, ratio * dry.getSample (c, n));
                }
            match.copyDry (dry);
            match.process (out, block, enabled);
        }
    }

    LoudnessMatch match;
    juce::AudioBuffer<float> dry { 2, block }, out { 2, block };
    double phase = 0.0;
};

// Runs `seconds` of the sine with the output at `ratio`; returns the final gain in dB.
float settle (float ratio, bool enabled, float seconds = 3.0f)
{
    SineRig rig;
    rig.run (seconds, ratio, enabled);
    return rig.match.gainDb.load();
}
} // namespace

TEST (LoudnessMatch, BringsTheOutputToTheDryLevelWithinTwelveDecibels)
{
    struct Case { float ratioDb; bool enabled; float expectedDb; };
    const Case cases[] {
        { 6.0f, true, -6.0f },
        { -6.0f, true, 6.0f },
        { 20.0f, true, -12.0f },
        { -20.0f, true, 12.0f },
        { 6.0f, false, 0.0f },
        { 0.0f, true, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (settle (juce::Decibels::decibelsToGain (c.ratioDb), c.enabled), c.expectedDb, 0.2f)
            << c.ratioDb << " dB, " << (c.enabled ? "on" : "off");
}

TEST (LoudnessMatch, SilenceLeavesTheGainAlone)
{
    LoudnessMatch match;
    match.prepare (44100.0, 2, 64);
    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();
    for (int i = 0; i < 2000; ++i)
    {
        match.copyDry (silence);
        match.process (silence, 64, true);
    }
    EXPECT_FLOAT_EQ (match.gain, 1.0f);
    EXPECT_FLOAT_EQ (match.gainDb.load(), 0.0f);
}

// Switched off and at rest, nothing is measured; switched on again, the first target comes from
// what it has heard since, not from a window left over from before the rest.
TEST (LoudnessMatch, SwitchedOnAgainMeasuresOnlyWhatCameSince)
{
    SineRig rig;
    rig.run (1.0, 10.0f, true);  // 20 dB too loud: the window fills with that
    rig.run (8.0, 10.0f, false); // off until the gain rests on 1
    ASSERT_FLOAT_EQ (rig.match.gain, 1.0f);
    rig.run (0.25, 2.0f, true);  // 6 dB too loud, a part of a window long
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rig.match.target), -6.0f, 0.3f);
}
