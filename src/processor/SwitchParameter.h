#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// An on/off parameter that reports the value it acts on. A host may set a switch to anything
// between 0 and 1 (0.3 from a drawn automation line, a randomised test); the switch acts on
// "at least 0.5", so it reads back as exactly 0 or 1, and a host that set an in-between value is
// told the snapped one on the message thread, where the plug-in formats pass it on (a VST3 edit,
// an LV2 patch:Set). Saving and restoring therefore never changes what the host sees.
class SwitchParameter final : public juce::AudioParameterBool,
                              private juce::AudioProcessorParameter::Listener,
                              private juce::Timer
{
public:
    SwitchParameter (const juce::ParameterID&, const juce::String& name, bool defaultValue);
    ~SwitchParameter() override;

    float getValue() const override { return get() ? 1.0f : 0.0f; }

private:
    // Any thread, the audio thread included: only marks the switch for the next timer tick.
    void parameterValueChanged (int, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override;

    std::atomic<bool> echoPending { false };
};
