/*
 * Builds the plug-in's parameter layout. Small helpers wrap the float, switch and choice
 * constructors, and text parsers turn typed values back into numbers. setInGesture brackets a
 * single parameter write in a change gesture.
 */
#include "processor/Parameters.h"

#include "dsp/ReverbEngine.h"
#include "processor/ModMatrix.h"
#include "processor/SwitchParameter.h"

#include <cmath>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Every parameter ID carries version hint 1.
juce::ParameterID idOf (const char* id) { return { id, 1 }; }

// Takes the array by reference so that N is deduced, which lets the fixed name tables of ModMatrix
// and ReverbEngine pass straight in.
template <size_t N>
juce::StringArray toStringArray (const char* const (&names)[N])
{
    juce::StringArray result;
    for (auto* name : names)
        result.add (name);
    return result;
}

// Typed text is read as the framework reads it (the number, ignoring a unit after it), except that
// no text may become a value that is not a number: "nan" means the default, an infinity the
// nearer end of the range.
std::function<float (const juce::String&)> finiteValueFromText (float start, float end, float defaultValue)
{
    // Captures by value, so the function stays valid after addFloat returns. For example, "inf"
    // gives `end`, "-inf" gives `start`, and "nan" gives `defaultValue`.
    return [=] (const juce::String& text)
    {
        const auto value = text.getFloatValue();
        if (std::isnan (value))
            return defaultValue;
        return std::isinf (value) ? (value > 0.0f ? end : start) : value;
    };
}

// A skew below 1 gives more of the knob's travel to the low end of the range. The final false
// keeps the skew one-sided.
void addFloat (Layout& layout, const char* id, const char* name, float start, float end, float step, float skew,
               float defaultValue, const char* label)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        idOf (id), name, juce::NormalisableRange<float> (start, end, step, skew, false), defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (label).withValueFromStringFunction (finiteValueFromText (start, end, defaultValue))));
}

// Every switch starts off.
void addBool (Layout& layout, const char* id, const char* name)
{
    layout.add (std::make_unique<SwitchParameter> (idOf (id), name, false));
}

void addChoice (Layout& layout, const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (idOf (id), name, choices, defaultIndex));
}

// The length limit is ignored. Notes use sharps and show the octave, with middle C as octave 3, so
// 48 shows as "C2".
juce::String noteName (int note, int /*maximumLength*/)
{
    return juce::MidiMessage::getMidiNoteName (note, true, true, 3);
}

// The names noteName shows ("C3", "F#4"), flats ("Eb2") or a MIDI note number, so that a host
// that shows a note can take the same text back.
int noteFromText (const juce::String& typed)
{
    const auto text = typed.trim();
    const auto letter = juce::CharacterFunctions::toUpperCase (text[0]);
    const auto letterIndex = juce::String ("CDEFGAB").indexOfChar (letter);
    // Text that does not start with a note letter is read as a MIDI note number, so "60" gives 60.
    if (letterIndex < 0)
        return text.getIntValue();

    // Semitones above C for C, D, E, F, G, A and B.
    constexpr int semitones[] { 0, 2, 4, 5, 7, 9, 11 };
    auto note = semitones[letterIndex];
    auto rest = text.substring (1);
    // Only a lowercase 'b' straight after the letter counts as a flat. For example, "Bb2" gives 11
    // - 1 + 12 × 4 = 58, and "F#4" gives 5 + 1 + 12 × 6 = 78.
    if (rest.startsWithChar ('#') || rest.startsWithChar ('b'))
    {
        note += rest.startsWithChar ('#') ? 1 : -1;
        rest = rest.substring (1);
    }

    // Middle C (60) is C3.
    return note + 12 * (rest.trim().getIntValue() + 2);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // The order of the add calls below fixes the parameter order, so it must follow ParamID::all
    // entry for entry; snapshots and hosts rely on that order.
    Layout layout;

    // Each row gives the ID, name, start, end, step, skew, default and unit label.
    addFloat (layout, ParamID::mix,         "Mix",          0.0f,   100.0f,   0.1f,  1.0f,  30.0f, "%");
    addFloat (layout, ParamID::size,        "Size",         0.0f,   100.0f,   0.1f,  1.0f,  50.0f, "%");
    addFloat (layout, ParamID::decay,       "Decay",        0.1f,   30.0f,    0.01f, 0.35f, 2.5f,  "s");
    addFloat (layout, ParamID::predelay,    "Predelay",     0.0f,   250.0f,   0.1f,  0.5f,  10.0f, "ms");
    addFloat (layout, ParamID::tone,        "Tone",         0.0f,   100.0f,   0.1f,  1.0f,  60.0f, "%");
    addFloat (layout, ParamID::mod,         "Mod",          0.0f,   100.0f,   0.1f,  1.0f,  25.0f, "%");
    addFloat (layout, ParamID::width,       "Width",        0.0f,   100.0f,   0.1f,  1.0f,  100.0f, "%");
    addFloat (layout, ParamID::duck,        "Duck",         0.0f,   100.0f,   0.1f,  1.0f,  0.0f,  "%");
    addFloat (layout, ParamID::duckRelease, "Duck Release", 20.0f,  2000.0f,  1.0f,  0.4f,  250.0f, "ms");
    addFloat (layout, ParamID::lowCut,      "Low Cut",      20.0f,  1000.0f,  1.0f,  0.4f,  80.0f, "Hz");

    addBool   (layout, ParamID::freeze,       "Freeze");
    addBool   (layout, ParamID::gainMatch,    "Gain Match");
    addBool   (layout, ParamID::predelaySync, "Predelay Sync");
    // Default index 4 is "1/16". The decayBars default, index 2, is "1 bar", and the freezeMode
    // default, index 0, is "Normal".
    addChoice (layout, ParamID::predelayNote, "Predelay Note", ParamLists::noteDivisions, 4);
    addBool   (layout, ParamID::decaySync,    "Decay Sync");
    addChoice (layout, ParamID::decayBars,    "Decay Bars", ParamLists::barLengths, 2);
    addChoice (layout, ParamID::freezeMode,   "Freeze Mode", ParamLists::freezeModes, 0);

    // The note runs from 24 to 96 and defaults to 48 ("C2"). It shows and accepts note names
    // through noteName and noteFromText.
    layout.add (std::make_unique<juce::AudioParameterInt> (
        idOf (ParamID::freezeNote), "Freeze Note", 24, 96, 48,
        juce::AudioParameterIntAttributes().withStringFromValueFunction (noteName).withValueFromStringFunction (noteFromText)));

    // Both LFOs share one shape list, and each starts on its first shape.
    const auto shapes = toStringArray (ModMatrix::shapeNames);
    addFloat  (layout, ParamID::lfo1Rate,  "LFO 1 Rate",  0.02f, 20.0f, 0.001f, 0.35f, 1.0f, "Hz");
    addChoice (layout, ParamID::lfo1Shape, "LFO 1 Shape", shapes, 0);
    addFloat  (layout, ParamID::lfo2Rate,  "LFO 2 Rate",  0.02f, 20.0f, 0.001f, 0.35f, 0.25f, "Hz");
    addChoice (layout, ParamID::lfo2Shape, "LFO 2 Shape", shapes, 0);

    const auto sources = toStringArray (ModMatrix::sourceNames);
    const auto targets = toStringArray (ModMatrix::targetNames);
    // The ID arrays hold four routes, so numRoutes must not exceed four. Names come out as "Mod 1
    // Source" and so on, and every depth starts at 0 %.
    for (int route = 0; route < ModMatrix::numRoutes; ++route)
    {
        const auto prefix = "Mod " + juce::String (route + 1) + " ";
        const auto r = (size_t) route;
        addChoice (layout, ParamID::modSource[r], (prefix + "Source").toRawUTF8(), sources, 0);
        addChoice (layout, ParamID::modTarget[r], (prefix + "Target").toRawUTF8(), targets, 0);
        addFloat  (layout, ParamID::modDepth[r],  (prefix + "Depth").toRawUTF8(), -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%");
    }

    addChoice (layout, ParamID::mode,   "Mode",   toStringArray (ReverbEngine::modeNames), 0);
    addChoice (layout, ParamID::colour, "Colour", toStringArray (ReverbEngine::colourNames), 0);

    addFloat (layout, ParamID::diffusion,  "Diffusion",    0.0f,    100.0f,   0.1f,  1.0f, 70.0f,    "%");
    addFloat (layout, ParamID::bassMult,   "Bass Mult",    0.25f,   4.0f,     0.01f, 0.5f, 1.0f,     "x");
    addFloat (layout, ParamID::bassXover,  "Bass Xover",   100.0f,  1000.0f,  1.0f,  0.5f, 300.0f,   "Hz");
    addFloat (layout, ParamID::highCut,    "High Cut",     1000.0f, 20000.0f, 1.0f,  0.4f, 20000.0f, "Hz");
    addFloat (layout, ParamID::early,      "Early",        0.0f,    100.0f,   0.1f,  1.0f, 30.0f,    "%");
    addFloat (layout, ParamID::tailEqFreq, "Tail EQ Freq", 40.0f,   2000.0f,  1.0f,  0.4f, 150.0f,   "Hz");
    // The range stops at 0 dB, so this band can only cut, as its display name says.
    addFloat (layout, ParamID::tailEqGain, "Tail EQ Cut",  -18.0f,  0.0f,     0.1f,  1.0f, 0.0f,     "dB");

    return layout;
}

void setInGesture (juce::RangedAudioParameter& parameter, float normalised)
{
    // The begin, set, end order makes a single write one finished gesture, which the undo history
    // records as one step unless a transaction is open.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}
