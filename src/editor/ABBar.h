#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MirravaneProcessor;

// The A/B strip at the right end of the editor's bottom row: switch between the two stored
// settings, clone the active one into the other slot, and toggle gain match so both can be heard
// at equal loudness. A 10 Hz timer follows the processor, because a host restore can change the
// active slot behind the editor's back, and refreshes the match-gain readout.
class ABBar : public juce::Component,
              public juce::SettableTooltipClient,
              public juce::Timer
{
public:
    explicit ABBar (MirravaneProcessor&);
    ~ABBar() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    MirravaneProcessor& processor;

public:
    juce::TextButton aButton;
    juce::TextButton bButton;
    juce::TextButton copyButton;
    juce::TextButton matchButton;
    juce::Label gainLabel;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> matchAttachment;

    void switchSlot (int index);
    void lightActiveSlot();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ABBar)
};
