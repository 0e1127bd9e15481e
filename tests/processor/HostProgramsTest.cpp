// The factory presets as the host's programs, and switches as a host sees them.

#include "processor/TestHelpers.h"

#include "FactoryPresetNames.h"

#include <gtest/gtest.h>

#include "presets/Presets.h"

namespace
{
// Reads the preset name stored on the state tree, giving "Init" when the property is absent.
juce::String presetName (MirravaneProcessor& p)
{
    return p.apvts.state.getProperty (Presets::presetNameProperty, "Init").toString();
}

// Takes a snapshot of the full state, so that comparing two snapshots shows whether anything
// changed.
juce::MemoryBlock save (MirravaneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

TEST (HostPrograms, TheProgramsAreTheFactoryPresetsInOrder)
{
    MirravaneProcessor p;
    // There are 26 programs, named in the order of factoryPresetNames; indices outside 0 to 25
    // give an empty name.
    ASSERT_EQ (p.getNumPrograms(), 26);
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ (p.getProgramName (i), factoryPresetNames[i]) << i;
    EXPECT_EQ (p.getProgramName (-1), "");
    EXPECT_EQ (p.getProgramName (26), "");
}

TEST (HostPrograms, ChoosingAProgramLoadsItAsThePresetBarDoes)
{
    MirravaneProcessor p;
    test::set (p, "width", 40.0f);
    test::set (p, "gainMatch", 1.0f);
    // The undo depth is counted first, so the test can check that loading a program adds exactly
    // one step.
    const auto stepsBefore = p.history.getUndoStack().size();

    p.setCurrentProgram (4); // Cathedral: mode 4, size 75, decay 9, predelay 40, ...

    EXPECT_EQ (presetName (p), "Cathedral");
    EXPECT_EQ (test::plain (p, "mode"), 4.0f);
    EXPECT_NEAR (test::plain (p, "decay"), 9.0f, 1e-4f);
    EXPECT_NEAR (test::plain (p, "predelay"), 40.0f, 1e-4f);
    EXPECT_EQ (test::plain (p, "width"), 100.0f) << "parameters the preset does not name return to their defaults";
    EXPECT_EQ (test::plain (p, "gainMatch"), 1.0f) << "a preset never touches gain match";
    ASSERT_EQ (p.history.getUndoStack().size(), stepsBefore + 1);
    EXPECT_EQ (p.history.getUndoStack().back().label, "Preset: Cathedral");
    EXPECT_EQ (p.getCurrentProgram(), 4);

    // Index 25 is the last valid program.
    p.setCurrentProgram (25);
    EXPECT_EQ (presetName (p), "One Bar Wash");
    EXPECT_EQ (p.getCurrentProgram(), 25);
}

TEST (HostPrograms, ProgramsOutOfRangeChangeNothing)
{
    MirravaneProcessor p;
    test::set (p, "mix", 64.0f);
    const auto before = save (p);
    // Indices -1, 26 and 1000 each fall outside 0 to 25, so the saved state must stay byte for
    // byte the same.
    for (const auto index : { -1, 26, 1000 })
        p.setCurrentProgram (index);
    EXPECT_EQ (save (p), before);
    EXPECT_EQ (p.getCurrentProgram(), 0) << "settings that are not a factory preset report the first program";
}

TEST (HostPrograms, ARestoredStateWinsOverAProgramChosenBeforeIt)
{
    MirravaneProcessor p;
    p.setCurrentProgram (12); // Chamber, then edited
    test::set (p, "mix", 77.0f);
    test::set (p, "mode", 6.0f);
    const auto saved = save (p);
    const auto savedProgram = p.getCurrentProgram();
    // Editing mix and mode afterwards still leaves the reported program at 12, matching the preset
    // name that stays "Chamber".
    EXPECT_EQ (savedProgram, 12);

    MirravaneProcessor restored;
    restored.setCurrentProgram (3); // a host that sets its saved program first...
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (test::plain (restored, "mix"), 77.0f);
    EXPECT_EQ (test::plain (restored, "mode"), 6.0f);
    EXPECT_EQ (presetName (restored), "Chamber");

    // ...or compares it with the restored one before re-sending it: they agree, so it is not sent.
    EXPECT_EQ (restored.getCurrentProgram(), savedProgram);
    // The restored processor saves the same bytes it was given, so the program chosen before the
    // restore left no trace.
    EXPECT_EQ (save (restored), saved);
}

TEST (HostSwitches, AnInBetweenValueReadsBackAsTheSwitchActsOnItAndSurvivesARestore)
{
    struct Case
    {
        float set;
        float reads;
    };
    for (const auto c : { Case { 0.3f, 0.0f }, Case { 0.17f, 0.0f }, Case { 0.5f, 1.0f }, Case { 0.75f, 1.0f }, Case { 1.0f, 1.0f } })
    {
        for (const auto* id : { "freeze", "gainMatch", "predelaySync", "decaySync" })
        {
            SCOPED_TRACE (juce::String (id) + " set to " + juce::String (c.set));
            MirravaneProcessor p;
            auto* parameter = p.apvts.getParameter (id);
            parameter->setValueNotifyingHost (c.set);
            EXPECT_EQ (parameter->getValue(), c.reads);
            EXPECT_EQ (test::plain (p, id), c.reads);

            // A save and a restore into a fresh instance must keep the snapped value rather than
            // the one first written.
            const auto saved = save (p);
            MirravaneProcessor restored;
            restored.setStateInformation (saved.getData(), (int) saved.getSize());
            EXPECT_EQ (restored.apvts.getParameter (id)->getValue(), c.reads);
        }
    }
}
