// The factory presets offered in the host's own preset menu (a VST3 program list, LV2 presets).
// Choosing one there loads it exactly as the preset bar does. The current program is read from
// the name of the loaded preset, so it is a function of the saved state: a host that re-sends the
// program it saved with a session, before or after giving the state back, asks for the program
// the restored state already reports, and the framework's wrappers then leave the state alone.

#include "processor/MessageThreadCall.h"
#include "processor/PluginProcessor.h"
#include "presets/Presets.h"

int MirravaneProcessor::getNumPrograms()
{
    return (int) Presets::factory().size();
}

const juce::String MirravaneProcessor::getProgramName (int index)
{
    const auto& presets = Presets::factory();
    return juce::isPositiveAndBelow (index, presets.size()) ? juce::String (presets[(size_t) index].name) : juce::String();
}

int MirravaneProcessor::getCurrentProgram()
{
    // Settings that are not an unchanged-name factory preset (Init, a user preset) report the
    // first program: a host needs some index, and it has to be the same after a restore.
    int current = 0;
    MessageThreadCall::run ([this, &current]
    {
        const auto name = apvts.state.getProperty (Presets::presetNameProperty).toString();
        const auto& presets = Presets::factory();
        for (size_t i = 0; i < presets.size(); ++i)
            if (name == presets[i].name)
                current = (int) i;
    }, audioThread.load());
    return current;
}

void MirravaneProcessor::setCurrentProgram (int index)
{
    const auto& presets = Presets::factory();
    if (! juce::isPositiveAndBelow (index, presets.size()))
        return;

    MessageThreadCall::run ([this, index] { Presets::apply (apvts, Presets::factory()[(size_t) index]); },
                            audioThread.load());
}
