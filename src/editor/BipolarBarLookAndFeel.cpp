/*
 * Draws horizontal bars that fill outward from their centre and styles their value boxes in the
 * window's palette. The constructor sets the colour ids once for every slider using this look,
 * createSliderTextBox adjusts each box the base class builds, and drawLinearSlider paints the
 * trough, the fill between centre and thumb, a centre mark and the thumb on every repaint.
 */
#include "editor/BipolarBarLookAndFeel.h"
#include "editor/Colours.h"

BipolarBarLookAndFeel::BipolarBarLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, Colours::text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, Colours::track);
    setColour (juce::Slider::textBoxHighlightColourId, Colours::accent2.withAlpha (0.4f));
    setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::focusedOutlineColourId, Colours::accent2);
}

BipolarBarLookAndFeel::~BipolarBarLookAndFeel() = default;

juce::Label* BipolarBarLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V4::createSliderTextBox (slider);
    // The font is 80 % of the text box height, capped at 15: a 14-pixel box gets 11.2, while a
    // 20-pixel box would get 16 and is held at 15.
    box->setFont (juce::FontOptions (juce::jmin (15.0f, 0.8f * static_cast<float> (slider.getTextBoxHeight()))));
    box->setBorderSize ({ 1, 2, 1, 2 });
    return box;
}

void BipolarBarLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPos, float /*minSliderPos*/, float /*maxSliderPos*/,
                                              juce::Slider::SliderStyle /*style*/, juce::Slider& slider)
{
    // The bar takes the middle 40 % of the height, leaving room for the marks.
    const auto h   = static_cast<float> (height);
    const auto top = static_cast<float> (y) + 0.3f * h;
    // The bar is 40 % of the height: for a height of 30 it starts 9 pixels down and is 12 tall,
    // leaving room for the centre mark and thumb, which reach 3 pixels past it on each side.
    const auto bh  = juce::jmax (h - 0.6f * h, 0.0f);
    const auto left = static_cast<float> (x);
    const auto bw  = juce::jmax (static_cast<float> (width), 0.0f);
    // The centre is always taken as zero; the slider's actual range is not consulted.
    const auto cx  = left + bw * 0.5f; // where a symmetric range has its zero

    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.fillRoundedRectangle (left, top, bw, bh, 3.0f);

    g.setColour (slider.findColour (juce::Slider::trackColourId));
    // The fill starts at whichever of thumb and centre lies further left and spans the distance
    // between them, so it has zero width with the thumb on the centre.
    g.fillRoundedRectangle (juce::jmin (sliderPos, cx), top, std::abs (sliderPos - cx), bh, 3.0f);

    g.setColour (Colours::dim);
    g.fillRect (cx - 0.5f, top - 3.0f, 1.0f, bh + 6.0f);

    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (sliderPos - 1.5f, top - 3.0f, 3.0f, bh + 6.0f, 1.5f);
}
