/*
 * Checks the factory preset list and Presets::apply against a processor that holds only the
 * parameter layout and, optionally, a ParamHistory. The expected list is written as "id=value"
 * text, parsed into maps and compared with Presets::factory() entry by entry. Most apply tests
 * first push every parameter off its default, so a parameter that apply failed to reset would show
 * up. Further tests check the undo side: one labelled step, complete undo and redo, no step when
 * nothing changes, the step landing in the right history, loading with no history, and change
 * gestures as a host would see them.
 */
#include "presets/Presets.h"
#include "processor/ParamHistory.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include "StubProcessor.h"

#include <map>
#include <optional>
#include <set>

namespace
{
// Just the parameter set and (optionally) an undo history, without the rest of the plug-in.
class PresetTestProcessor final : public StubProcessor
{
public:
    // The body runs after apvts is built, so the history attaches to a processor whose parameters
    // already exist; with false the optional stays empty and apply has no history to record into.
    explicit PresetTestProcessor (bool withHistory = true)
    {
        if (withHistory)
            history.emplace (*this);
    }

    // No undo manager is passed here; the undo steps these tests inspect come from the optional
    // ParamHistory instead.
    juce::AudioProcessorValueTreeState apvts { *this, nullptr, "PARAMS", createParameterLayout() };
    std::optional<ParamHistory> history;


    // Reads the parameter in its real units, not 0 to 1; size, for example, reads 50 at its
    // default.
    float plain (const juce::String& id) { return apvts.getRawParameterValue (id)->load(); }

    // Converts through the parameter's own range before sending the normalised value, and begins
    // no gesture, so it leaves no undo step, as the single-entry stack in the undo test relies on.
    void setPlain (const juce::String& id, float value)
    {
        auto* parameter = apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Moves every parameter, gainMatch included, away from its default (no gestures, so no undo step).
    void moveEverythingOffDefault()
    {
        // A default below 0.5 goes to 1 and any other to 0, so every parameter ends up somewhere
        // other than its default: a default of 0.3 becomes 1.0 and one of 0.5 becomes 0.0.
        for (auto* parameter : getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
    }

    juce::String presetName() const { return apvts.state.getProperty ("presetName").toString(); }
};

// Returns the default in real units, so it can be compared directly with plain().
float defaultPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* parameter = state.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

// "id=value id=value ..." as a map; the way the factory list is written in the product notes.
std::map<juce::String, float> parseValues (const char* text)
{
    // Splits on spaces with no quote characters: "size=65 decay=3.2" gives {decay: 3.2, size: 65};
    // a key written twice keeps its last value.
    std::map<juce::String, float> values;
    for (const auto& pair : juce::StringArray::fromTokens (text, " ", ""))
        values[pair.upToFirstOccurrenceOf ("=", false, false)] = pair.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
    return values;
}

// One row of the expected menu: the category heading, the preset name, and its values as
// "id=value" text in real units, with choices given as indexes.
struct ExpectedPreset
{
    const char* category;
    const char* name;
    const char* values;
};

// Kept in menu order, since the list test compares position by position; ids missing from a row
// are expected at their defaults after apply.
const ExpectedPreset expectedFactoryList[] {
    { "Halls", "Concert Hall", "mode=0 size=65 decay=3.2 predelay=22 tone=55 mod=30 early=25 bassMult=1.2" },
    { "Halls", "Big Lush Hall", "mode=0 size=85 decay=6.5 predelay=35 tone=50 mod=45 diffusion=85 early=15" },
    { "Halls", "Vocal Hall 80s", "mode=0 colour=1 size=55 decay=2.4 predelay=60 tone=65 mod=35 bassMult=0.7" },
    { "Halls", "Dark Hall 70s", "mode=0 colour=2 size=70 decay=4 predelay=15 tone=35 mod=50 bassMult=1.5" },
    { "Halls", "Cathedral", "mode=4 size=75 decay=9 predelay=40 tone=45 mod=25 diffusion=90 early=20 bassMult=1.3" },
    { "Halls", "Endless Cathedral", "mode=4 size=100 decay=20 predelay=80 tone=40 mod=40 diffusion=100 early=10 mix=45" },
    { "Plates", "Bright Plate", "mode=1 size=50 decay=2 predelay=10 tone=85 mod=20 diffusion=90 early=10 bassMult=0.6" },
    { "Plates", "Vocal Plate", "mode=1 size=45 decay=1.6 predelay=40 tone=70 mod=25 diffusion=95 early=10 bassMult=0.5 lowCut=150" },
    { "Plates", "Drum Plate 80s", "mode=1 colour=1 size=40 decay=1.2 predelay=5 tone=75 mod=15 diffusion=100 early=20" },
    { "Plates", "Long Dark Plate", "mode=1 colour=2 size=70 decay=4.5 predelay=20 tone=40 mod=30 diffusion=90 early=5" },
    { "Rooms", "Tight Room", "mode=3 size=30 decay=0.5 predelay=2 tone=65 mod=10 early=70 mix=22" },
    { "Rooms", "Live Room", "mode=3 size=55 decay=0.9 predelay=8 tone=60 mod=15 early=55 diffusion=60" },
    { "Rooms", "Chamber", "mode=2 size=50 decay=1.8 predelay=12 tone=55 mod=25 early=35" },
    { "Rooms", "Wood Chamber 70s", "mode=2 colour=2 size=45 decay=1.4 predelay=10 tone=45 mod=30 early=40 bassMult=1.4" },
    { "Ambience", "Small Ambience", "mode=3 size=20 decay=0.3 predelay=0 tone=70 mod=5 early=90 mix=18" },
    { "Ambience", "Air", "mode=2 size=35 decay=0.8 predelay=5 tone=90 mod=15 early=50 lowCut=400 bassMult=0.4 mix=20" },
    { "Ambience", "Glue", "mode=0 size=40 decay=1.1 predelay=15 tone=50 mod=20 early=30 mix=15 duck=40" },
    { "Special", "Gated Drums", "mode=5 size=55 decay=0.35 predelay=0 tone=70 mod=10 early=60 mix=40" },
    { "Special", "Reverse Swell", "mode=6 size=60 decay=0.8 predelay=0 tone=60 mod=20 early=20 mix=50" },
    { "Special", "Frozen Pad", "mode=4 size=90 decay=12 tone=50 mod=30 freezeMode=2 mix=60" },
    { "Special", "Tuned Freeze", "mode=0 size=60 decay=5 tone=60 mod=20 freezeMode=1 mix=55" },
    { "Special", "Breathing Hall", "mode=0 size=70 decay=4 tone=55 mod=30 mod1Source=1 mod1Target=1 mod1Depth=35 lfo1Rate=0.08" },
    { "Ableton", "Ducked Vocal", "mode=0 size=60 decay=2.8 predelay=50 tone=60 mod=25 duck=65 duckRelease=350 mix=35" },
    { "Ableton", "Sidechain Pump", "mode=1 size=50 decay=2 tone=70 mod=20 duck=90 duckRelease=180 mix=40" },
    { "Ableton", "Synced Slap", "mode=2 size=40 decay=1.2 tone=65 mod=15 predelaySync=1 predelayNote=3 early=40" },
    { "Ableton", "One Bar Wash", "mode=0 size=75 decay=2 tone=50 mod=35 decaySync=1 decayBars=2 mix=45" },
};

// Searches by name and throws rather than returning a reference to nothing, so a misspelt name
// fails the test that asked for it.
const Presets::Preset& factoryPreset (const juce::String& name)
{
    for (const auto& preset : Presets::factory())
        if (name == preset.name)
            return preset;

    throw std::runtime_error ("no factory preset " + name.toStdString());
}

// Counts change gestures per parameter index, as a host recording automation would see them.
struct GestureCounter final : juce::AudioProcessorListener
{
    // Keyed by parameter index; reading an index that never saw a gesture through operator[]
    // inserts and returns zero.
    std::map<int, int> begins, ends;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Only the gesture callbacks are counted; value and processor changes are ignored.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }
};
} // namespace

TEST (FactoryPresets, ListHasTheNamesAndCategoriesInMenuOrder)
{
    const auto& factory = Presets::factory();
    // Asserted first so that indexing both arrays below stays in bounds.
    ASSERT_EQ (factory.size(), std::size (expectedFactoryList));

    for (size_t i = 0; i < factory.size(); ++i)
    {
        SCOPED_TRACE (expectedFactoryList[i].name);
        EXPECT_STREQ (factory[i].category, expectedFactoryList[i].category);
        EXPECT_STREQ (factory[i].name, expectedFactoryList[i].name);
    }
}

TEST (FactoryPresets, EachSetsExactlyItsValuesAndDefaultsEverythingElseButGainMatch)
{
    PresetTestProcessor processor;
    const auto& factory = Presets::factory();
    ASSERT_EQ (factory.size(), std::size (expectedFactoryList));

    for (size_t i = 0; i < factory.size(); ++i)
    {
        SCOPED_TRACE (factory[i].name);
        const auto expected = parseValues (expectedFactoryList[i].values);

        std::set<juce::String> namedIds;
        // A set of the ids a preset names; if one appears twice the set ends up smaller than the
        // parsed expectation and the check below fails.
        for (const auto& [id, value] : factory[i].values)
            namedIds.insert (id);
        EXPECT_EQ (namedIds.size(), expected.size()) << "a preset names a parameter twice or names the wrong ones";

        // Each preset is applied once with gainMatch off and once with it on, showing that apply
        // leaves gainMatch as it was in both cases.
        for (const auto gainMatchBefore : { 0.0f, 1.0f })
        {
            // Reset before every apply, so the earlier preset's values cannot make a default look
            // as if it had been restored.
            processor.moveEverythingOffDefault();
            processor.setPlain (ParamID::gainMatch, gainMatchBefore);

            Presets::apply (processor.apvts, factory[i]);

            for (const auto* id : ParamID::all)
            {
                SCOPED_TRACE (id);
                const auto found = expected.find (id);

                // gainMatch must equal its value before apply exactly; named ids allow 1e-4 for
                // the round trip through the normalised range, and every other id must sit exactly
                // at its default.
                if (juce::String (id) == ParamID::gainMatch)
                    EXPECT_EQ (processor.plain (id), gainMatchBefore);
                else if (found != expected.end())
                    EXPECT_NEAR (processor.plain (id), found->second, 1.0e-4f);
                else
                    EXPECT_EQ (processor.plain (id), defaultPlain (processor.apvts, id));
            }

            EXPECT_EQ (processor.presetName(), factory[i].name);
        }
    }
}

TEST (FactoryPresets, ChoicesAndSwitchesLandOnTheIntendedEntries)
{
    struct Case { const char* preset; const char* id; const char* text; };
    // Checks the shown text, not the number, so a choice index that is off by one is caught:
    // colour=1 must read "1980s". The Off cases for freeze and for mod 2 and mod 4 sources show
    // that values moved off their defaults were brought back.
    const Case cases[] {
        { "Vocal Hall 80s", ParamID::colour, "1980s" },
        { "Dark Hall 70s", ParamID::colour, "1970s" },
        { "Cathedral", ParamID::mode, "Cathedral" },
        { "Gated Drums", ParamID::mode, "Nonlin" },
        { "Reverse Swell", ParamID::mode, "Reverse" },
        { "Frozen Pad", ParamID::freezeMode, "Spectral" },
        { "Frozen Pad", ParamID::freeze, "Off" },
        { "Tuned Freeze", ParamID::freezeMode, "Tuned" },
        { "Tuned Freeze", ParamID::freeze, "Off" },
        { "Synced Slap", ParamID::predelaySync, "On" },
        { "Synced Slap", ParamID::predelayNote, "1/16T" },
        { "One Bar Wash", ParamID::decaySync, "On" },
        { "One Bar Wash", ParamID::decayBars, "1 bar" },
        { "Breathing Hall", "mod1Source", "LFO 1" },
        { "Breathing Hall", "mod1Target", "Size" },
        { "Breathing Hall", "mod2Source", "Off" },
        { "Breathing Hall", "mod4Source", "Off" },
    };

    PresetTestProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.preset) + " " + c.id);
        processor.moveEverythingOffDefault();
        Presets::apply (processor.apvts, factoryPreset (c.preset));
        EXPECT_EQ (processor.apvts.getParameter (c.id)->getCurrentValueAsText(), juce::String (c.text));
    }
}

TEST (FactoryPresets, ApplyIsOneLabelledUndoStepThatUndoesCompletely)
{
    PresetTestProcessor processor;
    // These plain sets add no step, so the single entry counted after apply comes from apply
    // alone.
    processor.setPlain (ParamID::width, 40.0f);
    processor.setPlain (ParamID::mix, 70.0f);

    Presets::apply (processor.apvts, factoryPreset ("Concert Hall"));

    const auto& undoStack = processor.history->getUndoStack();
    ASSERT_EQ (undoStack.size(), 1u);
    // The label is "Preset: " followed by the preset's name.
    EXPECT_EQ (undoStack.back().label, "Preset: Concert Hall");

    processor.history->undo();
    EXPECT_FLOAT_EQ (processor.plain (ParamID::width), 40.0f);
    EXPECT_FLOAT_EQ (processor.plain (ParamID::mix), 70.0f);
    // 50 is size's default, restored by undoing the same step that set width and mix back to 40
    // and 70.
    EXPECT_FLOAT_EQ (processor.plain (ParamID::size), 50.0f);

    processor.history->redo();
    EXPECT_FLOAT_EQ (processor.plain (ParamID::size), 65.0f);
    // Concert Hall does not name width, so redo puts it back to its default of 100 rather than to
    // 40.
    EXPECT_FLOAT_EQ (processor.plain (ParamID::width), 100.0f);
}

TEST (FactoryPresets, ReloadingTheCurrentSettingsRecordsNothing)
{
    PresetTestProcessor processor;
    Presets::apply (processor.apvts, factoryPreset ("Glue"));
    ASSERT_EQ (processor.history->getUndoStack().size(), 1u);

    int changes = 0;
    processor.history->onChange = [&changes] { ++changes; };
    // Only the name differs from the loaded preset; the values are the same.
    processor.apvts.state.setProperty ("presetName", "Something else", nullptr);

    Presets::apply (processor.apvts, factoryPreset ("Glue"));

    // Applying values that already match adds no step and fires no onChange, yet the name is still
    // written, so the name alone is not compared.
    EXPECT_EQ (processor.history->getUndoStack().size(), 1u);
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (processor.presetName(), "Glue");
}

TEST (FactoryPresets, StepGoesToTheHistoryOfTheProcessorBeingSet)
{
    PresetTestProcessor first;
    // Built last, so a step sent to whichever history was created most recently, rather than to
    // the target processor's, would show up here.
    PresetTestProcessor newest; // the most recently constructed instance

    Presets::apply (first.apvts, factoryPreset ("Air"));

    EXPECT_EQ (first.history->getUndoStack().size(), 1u);
    EXPECT_TRUE (newest.history->getUndoStack().empty());
    EXPECT_FLOAT_EQ (newest.plain (ParamID::size), 50.0f);
}

TEST (FactoryPresets, ApplyWithoutAHistoryStillLoads)
{
    // Without a history apply must still set both the values and the name.
    PresetTestProcessor processor (false);
    Presets::apply (processor.apvts, factoryPreset ("Tight Room"));

    EXPECT_FLOAT_EQ (processor.plain (ParamID::size), 30.0f);
    EXPECT_EQ (processor.presetName(), "Tight Room");
}

TEST (FactoryPresets, EveryParameterButGainMatchMovesInsideAChangeGesture)
{
    PresetTestProcessor processor;
    GestureCounter gestures;
    // The listener is attached only while apply runs, so the counts cover nothing else.
    processor.addListener (&gestures);

    Presets::apply (processor.apvts, factoryPreset ("Breathing Hall"));
    processor.removeListener (&gestures);

    const auto& parameters = processor.getParameters();
    for (int index = 0; index < parameters.size(); ++index)
    {
        // This uses the same index for getParameters() and ParamID::all, so it assumes both lists
        // are in the same order.
        SCOPED_TRACE (ParamID::all[(size_t) index]);
        const bool isGainMatch = juce::String (ParamID::all[(size_t) index]) == ParamID::gainMatch;
        // Every parameter except gainMatch needs at least one begin, and gainMatch needs none;
        // each begin must have a matching end.
        EXPECT_EQ (gestures.begins[index] > 0, ! isGainMatch);
        EXPECT_EQ (gestures.begins[index], gestures.ends[index]);
    }
}
