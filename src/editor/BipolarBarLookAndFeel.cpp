#include "editor/BipolarBarLookAndFeel.h"
#include "editor/Colours.h"

BipolarBarLookAndFeel::~BipolarBarLookAndFeel() = default;

void BipolarBarLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPos, float /*minSliderPos*/, float /*maxSliderPos*/,
                                              juce::Slider::SliderStyle /*style*/, juce::Slider& slider)
{
    // The bar takes the middle 40 % of the height, leaving room for the marks.
    const auto h   = static_cast<float> (height);
    const auto top = static_cast<float> (y) + 0.3f * h;
    const auto bh  = juce::jmax (h - 0.6f * h, 0.0f);
    const auto left = static_cast<float> (x);
    const auto bw  = juce::jmax (static_cast<float> (width), 0.0f);
    const auto cx  = left + bw * 0.5f; // where a symmetric range has its zero

    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.fillRoundedRectangle (left, top, bw, bh, 3.0f);

    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.fillRoundedRectangle (juce::jmin (sliderPos, cx), top, std::abs (sliderPos - cx), bh, 3.0f);

    g.setColour (Colours::dim);
    g.fillRect (cx - 0.5f, top - 3.0f, 1.0f, bh + 6.0f);

    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (sliderPos - 1.5f, top - 3.0f, 3.0f, bh + 6.0f, 1.5f);
}
