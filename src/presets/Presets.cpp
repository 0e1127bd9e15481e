#include "presets/Presets.h"

#include "processor/ParamHistory.h"
#include "processor/ParamIDs.h"
#include "processor/Parameters.h"

void Presets::apply (juce::AudioProcessorValueTreeState& state, const Preset& preset)
{
    // The history of this very processor: with several instances open, another one's history
    // must never receive (or undo) this load.
    const ParamHistory::Scope transaction (historyFor (state.processor), undoLabelFor (preset.name));

    for (auto* parameter : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() != ParamID::gainMatch) // gain match is never part of a preset
                setInGesture (*ranged, ranged->getDefaultValue());

    for (const auto& [id, plainValue] : preset.values)
        if (auto* parameter = state.getParameter (id))
            setInGesture (*parameter, parameter->convertTo0to1 (plainValue));

    state.state.setProperty (presetNameProperty, juce::String (preset.name), nullptr);
}
