#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/ParamIDs.h"

// The plug-in's 43 parameters, in host order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Moves one parameter inside its own change gesture, so that a host records the move as automation
// and the undo history as one edit. Message thread.
void setInGesture (juce::RangedAudioParameter&, float normalised);

namespace ParamLists
{
// Texts of the choice parameters that only the parameter set owns.
inline const juce::StringArray noteDivisions { "1/64", "1/32T", "1/32", "1/16T", "1/16", "1/16D", "1/8T",
                                               "1/8", "1/8D", "1/4T", "1/4", "1/4D", "1/2" };
inline const juce::StringArray barLengths { "1/4 bar", "1/2 bar", "1 bar", "2 bars", "4 bars", "8 bars", "16 bars" };
inline const juce::StringArray freezeModes { "Normal", "Tuned", "Spectral" };
} // namespace ParamLists
