/*
 * Tests how makeEngineParams turns the parameters, fifteen modulation offsets, a freeze flag, a
 * tempo and a time signature into the values the engine runs on. Offsets act in a parameter's
 * normalised range: they follow its skew and clamp at its ends. When sync is on, note and bar
 * choices replace a knob and its modulation. The last test runs whole blocks through processBlock
 * and checks that a knob turn still reaches the sound while a route runs.
 */
#include "processor/TempoSync.h"
#include "processor/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
// Every offset is zero, so only the parameters shape the result; the tests below set index 1 to
// move size and index 2 to move decay.
const std::array<float, 15> noOffsets {};
} // namespace

TEST (EngineMapping, DefaultsGiveTheEngineDefaults)
{
    MirravaneProcessor p;
    const auto e = p.makeEngineParams (noOffsets, false, 120.0, 4, 4);
    EXPECT_NEAR (e.size, 0.5f, 1e-6f);
    EXPECT_NEAR (e.decay, 2.5f, 1e-5f);
    EXPECT_NEAR (e.predelay, 10.0f, 1e-4f);
    EXPECT_NEAR (e.tone, 0.6f, 1e-6f);
    EXPECT_NEAR (e.mod, 0.25f, 1e-6f);
    EXPECT_NEAR (e.width, 1.0f, 1e-6f);
    EXPECT_NEAR (e.lowCut, 80.0f, 1e-3f);
    EXPECT_NEAR (e.diffusion, 0.7f, 1e-6f);
    EXPECT_NEAR (e.early, 0.3f, 1e-6f);
    EXPECT_NEAR (e.highCut, 20000.0f, 1e-2f);
    EXPECT_NEAR (e.bassMult, 1.0f, 1e-5f);
    EXPECT_NEAR (e.bassXover, 300.0f, 1e-3f);
    EXPECT_EQ (e.mode, 0);
    EXPECT_EQ (e.colour, 0);
    EXPECT_FALSE (e.freeze);
    // The freeze flag passes straight through to the engine.
    EXPECT_TRUE (p.makeEngineParams (noOffsets, true, 120.0, 4, 4).freeze);
}

TEST (EngineMapping, OffsetsMoveAlongTheSkewAndClampAtTheEnds)
{
    MirravaneProcessor p;
    for (float size : { 0.0f, 37.0f, 100.0f })
    {
        test::set (p, "size", size);
        auto offsets = noOffsets;
        // From a knob at 0, 37 or 100, an offset of +1 goes past the top of size's normalised
        // range and clamps at 1, and -1 clamps at 0.
        offsets[1] = 1.0f;
        EXPECT_FLOAT_EQ (p.makeEngineParams (offsets, false, 120, 4, 4).size, 1.0f);
        offsets[1] = -1.0f;
        EXPECT_FLOAT_EQ (p.makeEngineParams (offsets, false, 120, 4, 4).size, 0.0f);
    }

    // Decay is skewed: half its travel up from the default is not half its range in seconds.
    auto offsets = noOffsets;
    offsets[2] = 0.1f;
    const auto* decay = p.apvts.getParameter ("decay");
    // The expected value adds 0.1 to decay's normalised value and converts it back through the
    // skewed range, so it is not 2.5 s plus a tenth of the range in seconds.
    EXPECT_NEAR (p.makeEngineParams (offsets, false, 120, 4, 4).decay, decay->convertFrom0to1 (decay->getValue() + 0.1f), 1e-4f);
}

TEST (EngineMapping, TempoSyncedPredelayAndDecay)
{
    struct Case { const char* what; int note, bars; double bpm; int num, den; float predelayMs, decaySeconds; };
    // At 120 bpm a beat is 500 ms, so note 10 (a quarter) gives 500 ms, note 4 gives 125 ms and
    // note 1 (1/32T) gives 500 / 8 x 2/3 = 500 / 12 ms. Bars 2 is one bar: 2 s in 4/4 and 6 x 250
    // ms = 1.5 s in 6/8. The limits: a half note at 30 bpm would be 4 s and stops at 2000 ms, and
    // 16 bars at 60 would be 64 s and stops at 30 s. A quarter bar of 2/4 at 900 bpm would be
    // about 0.033 s and is raised to 0.1 s.
    const Case cases[] {
        { "1/16 and 1 bar at 120 in 4/4", 4, 2, 120, 4, 4, 125.0f, 2.0f },
        { "1/2 at 30 bpm is limited", 12, 2, 30, 4, 4, 2000.0f, 8.0f },
        { "1 bar of 6/8", 4, 2, 120, 6, 8, 125.0f, 1.5f },
        { "16 bars at 60 is limited", 10, 6, 60, 4, 4, 1000.0f, 30.0f },
        { "1/4 bar at 240", 10, 0, 240, 4, 4, 250.0f, 0.25f },
        { "1/4 bar at 900 in 2/4 is raised", 10, 0, 900, 2, 4, 1000.0f * 60.0f / 900.0f, 0.1f },
        { "tempo 0 falls back to 120", 10, 2, 0, 4, 4, 500.0f, 2.0f },
        { "tempo 1000 falls back to 120", 10, 2, 1000, 4, 4, 500.0f, 2.0f },
        { "NaN tempo falls back to 120", 10, 2, std::nan (""), 4, 4, 500.0f, 2.0f },
        { "time signature 0/0 falls back to 4/4", 10, 2, 120, 0, 0, 500.0f, 2.0f },
        { "1/32T", 1, 2, 120, 4, 4, 500.0f / 12.0f, 2.0f },
    };

    for (const auto& c : cases)
    {
        // Each case starts from a fresh processor, so no setting carries over from the one before.
        MirravaneProcessor p;
        test::set (p, "predelaySync", 1.0f);
        test::set (p, "decaySync", 1.0f);
        test::set (p, "predelayNote", (float) c.note);
        test::set (p, "decayBars", (float) c.bars);
        const auto e = p.makeEngineParams (noOffsets, false, c.bpm, c.num, c.den);
        EXPECT_NEAR (e.predelay, c.predelayMs, 1e-3f) << c.what;
        EXPECT_NEAR (e.decay, c.decaySeconds, 1e-4f) << c.what;
    }
}

TEST (EngineMapping, SyncReplacesTheKnobAndItsModulation)
{
    MirravaneProcessor p;
    test::set (p, "decaySync", 1.0f);
    auto offsets = noOffsets;
    offsets[2] = 0.5f;
    // With decaySync on, the default bar choice gives one bar, 2 s at 120 in 4/4, and the offset
    // of 0.5 on decay is ignored.
    EXPECT_FLOAT_EQ (p.makeEngineParams (offsets, false, 120, 4, 4).decay, 2.0f);

    // Choice 99 clamps to the longest note, 1000 ms at 120 bpm; -3 clamps to the quarter bar,
    // which is 0.5 s at 120 in 4/4.
    EXPECT_DOUBLE_EQ (TempoSync::syncedPredelayMs (99, 120.0), 1000.0); // out-of-range choices clamp
    EXPECT_DOUBLE_EQ (TempoSync::syncedDecaySeconds (-3, 120.0, 4, 4), 0.5);
}

// While a route moves a target at every control tick, a knob turned on another target, or on the
// routed one itself, still reaches the sound: here the predelay, heard as the time of the first
// wet sample after a click (a route of 1 % on the predelay moves it by under 5 ms).
TEST (EngineMapping, AKnobTurnedWhileARouteRunsReachesTheSound)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    struct Case { const char* name; int routeTarget; float depth; };
    // A depth of 60 on the duck release, and 1 on the predelay itself, which keeps the predelay's
    // swing small beside the 200 ms being measured.
    const Case cases[] { { "route on another target", ModMatrix::duckReleaseTarget, 60.0f },
                         { "route on the knob's own target", ModMatrix::predelayTarget, 1.0f } };
    for (const auto& c : cases)
    {
        MirravaneProcessor p;
        test::set (p, "mix", 100.0f);
        test::set (p, "predelay", 0.0f);
        test::set (p, ParamID::modSource[0], 1.0f); // LFO 1
        test::set (p, ParamID::modTarget[0], (float) c.routeTarget);
        test::set (p, ParamID::modDepth[0], c.depth);
        // Preparing comes after the settings, so the route and a predelay of 0 are already in
        // place when processing starts.
        p.prepareToPlay (rate, block);

        // At least two channels, since the search below reads channels 0 and 1.
        juce::AudioBuffer<float> buffer (std::max (2, p.getTotalNumInputChannels()), block);
        juce::MidiBuffer midi;
        for (int b = 0; b < 40; ++b) // a little over 0.2 s of the route before the knob moves
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }

        // The knob moves from 0 to 200 ms while the route keeps running.
        test::set (p, "predelay", 200.0f);
        for (int b = 0; b < 40; ++b) // the predelay fades over to its new read
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }

        int firstWet = -1;
        // Eighty blocks of 256 samples cover about 0.43 s, which is well past the expected 0.2 s.
        for (int b = 0; b < 80 && firstWet < 0; ++b)
        {
            buffer.clear();
            if (b == 0)
                buffer.setSample (0, 0, 1.0f);
            p.processBlock (buffer, midi);
            for (int n = 0; n < block && firstWet < 0; ++n)
                if (std::abs (buffer.getSample (0, n)) > 1.0e-4f || std::abs (buffer.getSample (1, n)) > 1.0e-4f)
                    firstWet = b * block + n;
        }
        // At 48 kHz, 0.2 s is 9600 samples, so the first wet sample should land near block 37,
        // sample 128. Any later or lost knob turn falls outside the 10 ms tolerance.
        EXPECT_NEAR (firstWet / rate, 0.2, 0.01) << c.name;
    }
}
