/*
 * Pairs a toggle bound to a bool parameter with a combo box bound to a choice parameter, and shows
 * the box only while the toggle is on. The constructor fills the box from the choice texts,
 * creates both attachments, then routes every toggle state change to updateChoiceVisibility, which
 * shows or hides the box and lays the two out again through resized.
 */
#include "editor/SyncControl.h"

namespace
{
// Caps the toggle's width: in a 200 px control it gets 64 px, centred when alone or at the left
// with the box taking the other 136 px.
constexpr int maxSyncWidth = 64;
} // namespace

SyncControl::SyncControl (juce::AudioProcessorValueTreeState& state, const char* syncId, const char* choiceId)
    : syncButton ("SYNC")
{
    addAndMakeVisible (syncButton);

    // The attachment selects by item index, so the IDs only need to be distinct.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (choiceId)))
        choiceBox.addItemList (choice->choices, 1);

    choiceBox.setJustificationType (juce::Justification::centred);
    choiceBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff242a36));
    choiceBox.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    choiceBox.setColour (juce::ComboBox::textColourId, juce::Colour (0xffd7dce6));
    choiceBox.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff6b7384));
    // Added hidden; the updateChoiceVisibility call below decides whether it shows.
    addChildComponent (choiceBox);

    syncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, syncId, syncButton);
    choiceAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, choiceId, choiceBox);

    // Clicks and automation both arrive here, through the attachment setting the toggle.
    syncButton.onStateChange = [this] { updateChoiceVisibility(); };

    updateChoiceVisibility();
    resized();
}

SyncControl::~SyncControl()
{
    // Detached first, since the callback captures this and calls back into the control.
    syncButton.onStateChange = nullptr;
}

void SyncControl::updateChoiceVisibility()
{
    const auto syncOn = syncButton.getToggleState();

    // onStateChange also fires for hover and press, so nothing is laid out unless the visibility
    // really changes.
    if (choiceBox.isVisible() == syncOn)
        return;

    choiceBox.setVisible (syncOn);
    resized();
}

void SyncControl::resized()
{
    auto area = getLocalBounds();

    if (! choiceBox.isVisible())
    {
        syncButton.setBounds (area.withSizeKeepingCentre (juce::jmin (area.getWidth(), maxSyncWidth), area.getHeight()));
        return;
    }

    // Half the width, at most 64 px: 100 px gives a 50 px toggle and a 50 px box.
    syncButton.setBounds (area.removeFromLeft (juce::jmin (area.getWidth() / 2, maxSyncWidth)));
    choiceBox.setBounds (area.reduced (0, 1));
}
