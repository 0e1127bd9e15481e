#include "editor/ABBar.h"

#include "processor/PluginProcessor.h"

namespace
{
// The palette's values; the bar keeps its own copies so it reads at a glance.
const juce::Colour barBg   { 0xff12151d };
const juce::Colour btnOff  { 0xff242a36 };
const juce::Colour accent  { 0xff5ce1ff };
const juce::Colour accent2 { 0xffb36bff };
const juce::Colour text    { 0xffd7dce6 };
const juce::Colour dim     { 0xff6b7384 };

void styleButton (juce::TextButton& button, juce::Colour onColour)
{
    button.setColour (juce::TextButton::buttonColourId, btnOff);
    button.setColour (juce::TextButton::buttonOnColourId, onColour);
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
}
} // namespace

ABBar::ABBar (MirravaneProcessor& processorToUse)
    : processor (processorToUse),
      aButton ("A", "Load snapshot A"),
      bButton ("B", "Load snapshot B"),
      copyButton ("COPY", "Copy the active snapshot to the other slot"),
      matchButton ("MATCH", "Gain match: compensate output loudness to equal the dry input (+/-12 dB)")
{
    styleButton (aButton, accent);
    styleButton (bButton, accent);
    styleButton (copyButton, accent);
    styleButton (matchButton, accent2);

    // A and B never toggle themselves: only the active slot decides which one is lit.
    aButton.onClick = [this] { switchSlot (0); };
    bButton.onClick = [this] { switchSlot (1); };

    // COPY changes no parameter and nothing on screen; the ABState call holds the A/B lock.
    copyButton.onClick = [this] { processor.abState.copyActiveToOther(); };

    matchButton.setClickingTogglesState (true);
    matchAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.apvts, ParamID::gainMatch, matchButton);

    gainLabel.setJustificationType (juce::Justification::centredLeft);
    gainLabel.setFont (juce::FontOptions (11.0f, juce::Font::plain));
    gainLabel.setColour (juce::Label::textColourId, dim);

    for (auto* child : std::initializer_list<juce::Component*> { &aButton, &bButton, &copyButton, &matchButton, &gainLabel })
        addAndMakeVisible (child);

    lightActiveSlot();
    timerCallback();
    startTimer (100);
}

ABBar::~ABBar()
{
    stopTimer();
}

void ABBar::switchSlot (int index)
{
    processor.abState.switchTo (index);
    lightActiveSlot();
}

void ABBar::lightActiveSlot()
{
    const auto active = processor.abState.active.load();
    aButton.setToggleState (active == 0, juce::dontSendNotification);
    bButton.setToggleState (active == 1, juce::dontSendNotification);
}

void ABBar::timerCallback()
{
    lightActiveSlot();

    if (! matchButton.getToggleState())
    {
        gainLabel.setText ({}, juce::dontSendNotification);
        return;
    }

    // The number carries its own minus sign; only gains of 0 dB and up get a "+".
    const auto gain = processor.loudness.gainDb.load();
    gainLabel.setText ((gain >= 0.0f ? "+" : "") + juce::String (gain, 1) + " dB", juce::dontSendNotification);
}

void ABBar::paint (juce::Graphics& g)
{
    g.setColour (barBg);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

void ABBar::resized()
{
    auto r = getLocalBounds().reduced (3);
    // Buttons sized so the gain readout keeps room for "-12.0 dB" at the window's size.
    const auto s = juce::jlimit (18, 30, getHeight() - 6);

    // Each removal takes at most what is left, so on a narrow bar the later items shrink away.
    aButton.setBounds (r.removeFromLeft (s + 6));
    r.removeFromLeft (2);
    bButton.setBounds (r.removeFromLeft (s + 6));
    r.removeFromLeft (6);
    copyButton.setBounds (r.removeFromLeft (2 * s));
    r.removeFromLeft (6);
    matchButton.setBounds (r.removeFromLeft (2 * s + 6));
    r.removeFromLeft (4);
    gainLabel.setBounds (r);
}
