#include "processor/SwitchParameter.h"

SwitchParameter::SwitchParameter (const juce::ParameterID& id, const juce::String& displayName, bool defaultValue)
    : juce::AudioParameterBool (id, displayName, defaultValue)
{
    addListener (this);

    // Without an event loop (a command-line renderer) nobody can be told anything, and nothing
    // needs to be.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (50);
}

SwitchParameter::~SwitchParameter()
{
    stopTimer();
    removeListener (this);
}

void SwitchParameter::parameterValueChanged (int, float newValue)
{
    if (! juce::exactlyEqual (newValue, 0.0f) && ! juce::exactlyEqual (newValue, 1.0f))
        echoPending.store (true);
}

void SwitchParameter::timerCallback()
{
    // Notifying with the snapped value goes through the formats' usual path for a change made by
    // the plug-in, which reaches the host whichever thread set the in-between value. The value
    // itself is left alone: the audio thread may be setting a newer one.
    if (echoPending.exchange (false))
        sendValueChangedMessageToListeners (getValue());
}
