/*
 * Pins the processor's parameter set as hosts see it: the ID, name, unit label, range, skew, step
 * and default of every parameter in host order, checked against a fixed table and the ParamID
 * lists. Further tests check the choice lists and the modulation targets, the text shown for
 * values, how typed text is read back and clamped into range, and the skew and step snapping of
 * stored values.
 */
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One row of the host contract: start, end, step and skew describe the parameter's range, and
// defaultValue is in plain units.
struct Row
{
    const char* id;
    const char* name;
    float start, end, step, skew, defaultValue;
    const char* label;
};

// The host-visible contract: order, names, ranges and defaults. Saved projects depend on it.
const Row expected[] {
    { "mix", "Mix", 0, 100, 0.1f, 1, 30, "%" },
    { "size", "Size", 0, 100, 0.1f, 1, 50, "%" },
    { "decay", "Decay", 0.1f, 30, 0.01f, 0.35f, 2.5f, "s" },
    { "predelay", "Predelay", 0, 250, 0.1f, 0.5f, 10, "ms" },
    { "tone", "Tone", 0, 100, 0.1f, 1, 60, "%" },
    { "mod", "Mod", 0, 100, 0.1f, 1, 25, "%" },
    { "width", "Width", 0, 100, 0.1f, 1, 100, "%" },
    { "duck", "Duck", 0, 100, 0.1f, 1, 0, "%" },
    { "duckRelease", "Duck Release", 20, 2000, 1, 0.4f, 250, "ms" },
    { "lowCut", "Low Cut", 20, 1000, 1, 0.4f, 80, "Hz" },
    { "freeze", "Freeze", 0, 1, 1, 1, 0, "" },
    { "gainMatch", "Gain Match", 0, 1, 1, 1, 0, "" },
    { "predelaySync", "Predelay Sync", 0, 1, 1, 1, 0, "" },
    { "predelayNote", "Predelay Note", 0, 12, 1, 1, 4, "" },
    { "decaySync", "Decay Sync", 0, 1, 1, 1, 0, "" },
    { "decayBars", "Decay Bars", 0, 6, 1, 1, 2, "" },
    { "freezeMode", "Freeze Mode", 0, 2, 1, 1, 0, "" },
    { "freezeNote", "Freeze Note", 24, 96, 1, 1, 48, "" },
    { "lfo1Rate", "LFO 1 Rate", 0.02f, 20, 0.001f, 0.35f, 1, "Hz" },
    { "lfo1Shape", "LFO 1 Shape", 0, 4, 1, 1, 0, "" },
    { "lfo2Rate", "LFO 2 Rate", 0.02f, 20, 0.001f, 0.35f, 0.25f, "Hz" },
    { "lfo2Shape", "LFO 2 Shape", 0, 4, 1, 1, 0, "" },
    { "mod1Source", "Mod 1 Source", 0, 6, 1, 1, 0, "" },
    { "mod1Target", "Mod 1 Target", 0, 14, 1, 1, 0, "" },
    { "mod1Depth", "Mod 1 Depth", -100, 100, 0.1f, 1, 0, "%" },
    { "mod2Source", "Mod 2 Source", 0, 6, 1, 1, 0, "" },
    { "mod2Target", "Mod 2 Target", 0, 14, 1, 1, 0, "" },
    { "mod2Depth", "Mod 2 Depth", -100, 100, 0.1f, 1, 0, "%" },
    { "mod3Source", "Mod 3 Source", 0, 6, 1, 1, 0, "" },
    { "mod3Target", "Mod 3 Target", 0, 14, 1, 1, 0, "" },
    { "mod3Depth", "Mod 3 Depth", -100, 100, 0.1f, 1, 0, "%" },
    { "mod4Source", "Mod 4 Source", 0, 6, 1, 1, 0, "" },
    { "mod4Target", "Mod 4 Target", 0, 14, 1, 1, 0, "" },
    { "mod4Depth", "Mod 4 Depth", -100, 100, 0.1f, 1, 0, "%" },
    { "mode", "Mode", 0, 6, 1, 1, 0, "" },
    { "colour", "Colour", 0, 2, 1, 1, 0, "" },
    { "diffusion", "Diffusion", 0, 100, 0.1f, 1, 70, "%" },
    { "bassMult", "Bass Mult", 0.25f, 4, 0.01f, 0.5f, 1, "x" },
    { "bassXover", "Bass Xover", 100, 1000, 1, 0.5f, 300, "Hz" },
    { "highCut", "High Cut", 1000, 20000, 1, 0.4f, 20000, "Hz" },
    { "early", "Early", 0, 100, 0.1f, 1, 30, "%" },
    { "tailEqFreq", "Tail EQ Freq", 40, 2000, 1, 0.4f, 150, "Hz" },
    { "tailEqGain", "Tail EQ Cut", -18, 0, 0.1f, 1, 0, "dB" },
};

// Looks a parameter up by ID in the processor's apvts and records a failure naming the ID when it
// is missing.
juce::RangedAudioParameter& param (MirravaneProcessor& p, const char* id)
{
    auto* parameter = p.apvts.getParameter (id);
    EXPECT_NE (parameter, nullptr) << id;
    return *parameter;
}
} // namespace

TEST (ParameterSet, HasEveryParameterInHostOrderWithItsRangeAndDefault)
{
    MirravaneProcessor processor;
    const auto& params = processor.getParameters();
    // The table, ParamID::all and the processor must have the same count, so index i names the
    // same parameter in all three.
    ASSERT_EQ (params.size(), 43);
    ASSERT_EQ (std::size (expected), ParamID::all.size());

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = expected[i];
        SCOPED_TRACE (row.id);
        // Every parameter must be a ranged parameter, including the choices and bools.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_STREQ (ParamID::all[(size_t) i], row.id);
        // A length of 100 leaves room so that no name is shortened before the comparison.
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->isAutomatable());

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // Only float parameters have their step compared; for choices and bools the table's step
        // of 1 is not checked.
        if (dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr)
        {
            EXPECT_FLOAT_EQ (range.interval, row.step);
        }

        // The default is compared in plain units, once through the parameter and once through the
        // raw value the apvts holds right after construction.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue, 1e-4f);
        EXPECT_NEAR (processor.apvts.getRawParameterValue (row.id)->load(), row.defaultValue, 1e-4f);
    }
}

TEST (ParameterSet, ModulationTargetsFollowTheTargetOrder)
{
    MirravaneProcessor processor;
    auto& target = dynamic_cast<juce::AudioParameterChoice&> (param (processor, "mod2Target"));
    // 15 targets use indices 0 to 14; the last is shown as "Duck Release" and has the ID at index
    // 14 of ParamID::targets.
    ASSERT_EQ (target.choices.size(), 15);
    EXPECT_EQ (target.choices[14], "Duck Release");
    EXPECT_STREQ (ParamID::targets[14], "duckRelease");

    // Every ID in ParamID::targets must name an existing parameter.
    for (size_t t = 0; t < ParamID::targets.size(); ++t)
        EXPECT_NE (processor.apvts.getParameter (ParamID::targets[t]), nullptr) << ParamID::targets[t];

    // These IDs must never appear among the targets.
    for (const auto* notATarget : { "freeze", "tailEqFreq", "tailEqGain", "gainMatch" })
        EXPECT_EQ (std::find_if (ParamID::targets.begin(), ParamID::targets.end(),
                                 [&] (const char* id) { return juce::String (id) == notATarget; }),
                   ParamID::targets.end());
}

TEST (ParameterSet, ChoiceListsAreInTheirFixedOrder)
{
    MirravaneProcessor processor;
    // Casting to a reference throws std::bad_cast when the ID is not a choice parameter, so the
    // test fails with an exception rather than a null pointer.
    auto choices = [&] (const char* id) { return dynamic_cast<juce::AudioParameterChoice&> (param (processor, id)).choices; };

    // Order matters because a choice parameter's value is the index of its entry in this list.
    EXPECT_EQ (choices ("predelayNote").joinIntoString (","), "1/64,1/32T,1/32,1/16T,1/16,1/16D,1/8T,1/8,1/8D,1/4T,1/4,1/4D,1/2");
    EXPECT_EQ (choices ("decayBars").joinIntoString (","), "1/4 bar,1/2 bar,1 bar,2 bars,4 bars,8 bars,16 bars");
    EXPECT_EQ (choices ("freezeMode").joinIntoString (","), "Normal,Tuned,Spectral");
    EXPECT_EQ (choices ("lfo2Shape").joinIntoString (","), "Sine,Triangle,Saw,Square,S&H");
    EXPECT_EQ (choices ("mod3Source").joinIntoString (","), "Off,LFO 1,LFO 2,Env,Sidechain Env,Velocity,Mod Wheel");
    EXPECT_EQ (choices ("mode").joinIntoString (","), "Hall,Plate,Chamber,Room,Cathedral,Nonlin,Reverse");
    EXPECT_EQ (choices ("colour").joinIntoString (","), "Now,1980s,1970s");
}

TEST (ParameterSet, ValueTexts)
{
    MirravaneProcessor processor;
    struct Case { const char* id; float plain; const char* text; };
    // The number of decimals follows the step: mix (0.1) shows one, decay (0.01) two, lfo1Rate
    // (0.001) three, lowCut (1) none. With 60 shown as C3, 24 is C0 and 96 is C6. predelayNote 10
    // and mode 4 pick the entries at those indices, "1/4" and "Cathedral".
    const Case cases[] {
        { "freezeNote", 24, "C0" }, { "freezeNote", 48, "C2" }, { "freezeNote", 60, "C3" },
        { "freezeNote", 61, "C#3" }, { "freezeNote", 96, "C6" },
        { "mix", 30, "30.0" }, { "decay", 2.5f, "2.50" }, { "lfo1Rate", 1, "1.000" }, { "lowCut", 80, "80" },
        { "mode", 4, "Cathedral" }, { "predelayNote", 10, "1/4" },
    };

    for (const auto& c : cases)
    {
        auto& p = param (processor, c.id);
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.plain), 0), c.text) << c.id << " = " << c.plain;
    }

    auto& mode = param (processor, "mode");
    // Text maps back to the choice index, so "Plate" reads as 1.
    EXPECT_FLOAT_EQ (mode.convertFrom0to1 (mode.getValueForText ("Plate")), 1.0f);
}

// What a host hands back from its own parameter box: the texts shown, a unit after the number,
// other spellings of a note, and words the framework would read as NaN or infinity.
TEST (ParameterSet, TypedTextsBecomeValuesInsideTheRange)
{
    MirravaneProcessor processor;
    struct Case { const char* id; const char* typed; float plain; };
    // Note names are read regardless of case; Eb2 is C2 (48) + 3 = 51 and B5 is C5 (84) + 11 = 95.
    // Out-of-range input clamps: C9 to 96, C-1 to 24, -1e30 dB to -18, and 1e39, beyond the
    // largest float, to 20000; inf and -inf go to the ends of mix. NaN in either spelling gives
    // the default (lowCut 80, decay 2.5), and "120 ms" shows that a unit after the number is
    // accepted.
    const Case cases[] {
        { "freezeNote", "C3", 60 }, { "freezeNote", "c#3", 61 }, { "freezeNote", "Eb2", 51 }, { "freezeNote", "B5", 95 },
        { "freezeNote", "72", 72 }, { "freezeNote", "C9", 96 }, { "freezeNote", "C-1", 24 },
        { "mix", "42.5", 42.5f }, { "predelay", "120 ms", 120 }, { "lowCut", "nan", 80 }, { "decay", "NaN", 2.5f },
        { "mix", "inf", 100 }, { "mix", "-inf", 0 }, { "tailEqGain", "-1e30", -18 }, { "highCut", "1e39", 20000 },
    };

    for (const auto& c : cases)
    {
        auto& p = param (processor, c.id);
        const auto value = p.getValueForText (c.typed);
        // The result must be a normalised value before its plain value is compared; a NaN also
        // fails this check, since every comparison with NaN is false.
        ASSERT_TRUE (value >= 0.0f && value <= 1.0f) << c.id << " \"" << c.typed << "\"";
        EXPECT_NEAR (p.convertFrom0to1 (value), c.plain, 1.0e-3f) << c.id << " \"" << c.typed << "\"";
    }

    // Every note shown reads back as itself.
    auto& note = param (processor, "freezeNote");
    // Each note from 24 to 96 must come back as itself after going through its own text.
    for (int n = 24; n <= 96; ++n)
        EXPECT_EQ (note.convertFrom0to1 (note.getValueForText (note.getText (note.convertTo0to1 ((float) n), 0))), (float) n);
}

TEST (ParameterSet, SkewAndLimits)
{
    MirravaneProcessor processor;
    auto& decay = param (processor, "decay");
    // A skewed range maps plain to normalised as ((v - start) / (end - start)) ^ skew, here ((2.5
    // - 0.1) / 29.9) ^ 0.35 ≈ 0.414.
    EXPECT_NEAR (decay.getDefaultValue(), std::pow ((2.5 - 0.1) / 29.9, 0.35), 1e-4);
    EXPECT_NEAR (decay.getDefaultValue(), 0.414, 1e-3);

    auto& cut = param (processor, "tailEqGain");
    EXPECT_EQ (cut.getName (100), "Tail EQ Cut");
    // 6 dB lies above the range end of 0, so the stored value clamps to 0.
    cut.setValueNotifyingHost (cut.convertTo0to1 (6.0f));
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("tailEqGain")->load(), 0.0f);

    auto& mix = param (processor, "mix");
    mix.setValueNotifyingHost (mix.convertTo0to1 (33.333f));
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("mix")->load(), 33.3f, 1e-4f); // snapped to the 0.1 step
}
