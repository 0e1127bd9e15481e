#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Horizontal bars that fill outward from their centre, for sliders whose range
// is symmetric around zero (the modulation depths). Colours come from the
// slider: backgroundColourId for the trough, trackColourId for the fill.
class BipolarBarLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Text boxes in the window's palette: no framework outline around the depth values.
    BipolarBarLookAndFeel();
    ~BipolarBarLookAndFeel() override;

    // Always drawn horizontally: minSliderPos, maxSliderPos and style are ignored.
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;

    // Value boxes whose font follows the box height, as on the knobs.
    juce::Label* createSliderTextBox (juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BipolarBarLookAndFeel)
};
