#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A "SYNC" toggle with a choice box beside it that shows only while the toggle is on (the note
// division under PREDELAY, the bar length under DECAY). Both are bound to parameters, so host
// automation of the toggle shows and hides the box just as a click does.
class SyncControl : public juce::Component
{
public:
    // syncId names a bool parameter of the state, choiceId an AudioParameterChoice whose texts
    // fill the box.
    SyncControl (juce::AudioProcessorValueTreeState& state, const char* syncId, const char* choiceId);
    ~SyncControl() override;

    void resized() override;

    juce::ToggleButton syncButton;
    juce::ComboBox choiceBox;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> syncAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> choiceAttachment;

    void updateChoiceVisibility();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncControl)
};
