#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

// The factory presets compiled into the plug-in, and loading one into the parameters.
namespace Presets
{
struct Preset
{
    const char* category;
    const char* name;

    // The parameters the preset cares about, by ID, with plain values in the parameter's own units
    // (choices by index, bools as 0/1). Every other parameter is loaded at its default.
    std::vector<std::pair<const char*, float>> values;
};

// The root property of the parameter tree that names the loaded preset.
inline constexpr const char* presetNameProperty = "presetName";

// The undo-step label of a preset load.
inline juce::String undoLabelFor (const juce::String& presetName) { return "Preset: " + presetName; }

// The 26 factory presets in menu order; built once on first use and never changed.
const std::vector<Preset>& factory();

// Returns every parameter except gainMatch to its default, sets the preset's values and names the
// tree after it. Each parameter moves inside a change gesture so hosts record automation; the whole
// load is one step in the undo history of the processor that owns `state`.
void apply (juce::AudioProcessorValueTreeState& state, const Preset& preset);
} // namespace Presets
