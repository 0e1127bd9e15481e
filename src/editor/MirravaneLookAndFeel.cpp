/*
 * Draws the editor's rotary knobs and sizes the text of its buttons, choosers and value boxes from
 * each control's height. drawRotarySlider strokes a dim track over the whole sweep, then a
 * gradient arc from the start angle to the knob's value. When the slider's "modActive" property is
 * true, it adds a thinner ring just outside that arc, running between the value and the modulated
 * position read from "modNorm", with a dot at the modulated end. The helper functions measure
 * angles clockwise from twelve o'clock, the same convention addCentredArc uses, so arcs and dots
 * line up.
 */
#include "editor/MirravaneLookAndFeel.h"
#include "editor/Colours.h"

#include <cmath>

namespace
{
// The modulated position the editor reported, or the knob's own position when
// it reported none. Kept inside 0..1 so a stray value never draws off the sweep.
float modulatedPosition (const juce::Slider& slider, float sliderPos)
{
    // A property that was never set reads as a void var, so a knob the editor never reported on is
    // drawn at its own position.
    const auto& norm = slider.getProperties()["modNorm"];
    auto m = norm.isVoid() ? sliderPos : static_cast<float> (static_cast<double> (norm));

    // NaN and infinity fall back to the knob position as well, because jlimit would pass a NaN
    // straight through.
    if (! std::isfinite (m))
        m = sliderPos;

    return juce::jlimit (0.0f, 1.0f, m);
}

juce::Path arc (float cx, float cy, float radius, float fromAngle, float toAngle)
{
    juce::Path p;
    p.addCentredArc (cx, cy, radius, radius, 0.0f, fromAngle, toAngle, true);
    return p;
}

juce::Point<float> pointOnCircle (float cx, float cy, float radius, float angle)
{
    // Angle 0 points straight up and grows clockwise because screen y grows downward; for example,
    // angle pi/2 gives (cx + radius, cy).
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

void fillDot (juce::Graphics& g, juce::Point<float> centre, float diameter)
{
    g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
}
} // namespace

MirravaneLookAndFeel::MirravaneLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, Colours::text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, Colours::dim);
    setColour (juce::ToggleButton::textColourId, Colours::text);
    setColour (juce::ToggleButton::tickColourId, Colours::accent2);
}

MirravaneLookAndFeel::~MirravaneLookAndFeel() = default;

juce::Font MirravaneLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    const auto h = static_cast<float> (buttonHeight);
    // Short buttons get a larger share of their height. A height of 18 gives 10.8, 24 gives 12,
    // and 30 gives 15, which is capped to 13.
    return withDefaultMetrics (juce::FontOptions (juce::jmin (13.0f, h < 20.0f ? 0.6f * h : 0.5f * h)));
}

juce::Font MirravaneLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // A 20 px box gets a 10 pt font; from 24 px up, the font is capped at 12.
    return withDefaultMetrics (juce::FontOptions (juce::jmin (12.0f, 0.5f * static_cast<float> (box.getHeight()))));
}

void MirravaneLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text runs up to the arrow, which sits 13 to 27 px from the right edge.
    label.setBounds (1, 1, juce::jmax (0, box.getWidth() - 26), juce::jmax (0, box.getHeight() - 2));
    label.setBorderSize ({ 1, 5, 1, 1 });
    label.setFont (getComboBoxFont (box));
}

juce::Label* MirravaneLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V4::createSliderTextBox (slider);
    // With a 20 px text box the font would be 16, so it is capped at 15.
    box->setFont (juce::FontOptions (juce::jmin (15.0f, 0.8f * static_cast<float> (slider.getTextBoxHeight()))));
    box->setBorderSize ({ 1, 2, 1, 2 });
    return box;
}

void MirravaneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                             juce::Slider& slider)
{
    // Rectangle::reduced clamps the size at zero, so tiny knobs degrade to a point.
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (6.0f);
    const auto r  = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const auto cx = bounds.getCentreX();
    const auto cy = bounds.getCentreY();
    // The line width scales with the radius but never drops below 2 px; for example, r = 40 gives
    // 4.8.
    const auto lw = juce::jmax (0.12f * r, 2.0f);
    const juce::PathStrokeType stroke (lw, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    const auto sweep = rotaryEndAngle - rotaryStartAngle;
    // With a start angle of -2.4, an end angle of 2.4 and sliderPos 0.5, the thumb sits at angle
    // 0, straight up.
    const auto a = rotaryStartAngle + sliderPos * sweep;

    g.setColour (Colours::track);
    g.strokePath (arc (cx, cy, r, rotaryStartAngle, rotaryEndAngle), stroke);

    g.setGradientFill (juce::ColourGradient (Colours::accent, bounds.getTopLeft(),
                                             Colours::accent2, bounds.getBottomRight(), false));
    g.strokePath (arc (cx, cy, r, rotaryStartAngle, a), stroke);

    if (static_cast<bool> (slider.getProperties()["modActive"]))
    {
        const auto ma = rotaryStartAngle + modulatedPosition (slider, sliderPos) * sweep;
        const auto ringRadius = r + 1.1f * lw; // just outside the value arc

        g.setColour (modulationRingColour());
        // min and max make the arc always run forward, whichever side of the value the modulation
        // has pushed it.
        g.strokePath (arc (cx, cy, ringRadius, juce::jmin (a, ma), juce::jmax (a, ma)),
                      juce::PathStrokeType (0.55f * lw, juce::PathStrokeType::curved,
                                            juce::PathStrokeType::rounded));
        fillDot (g, pointOnCircle (cx, cy, ringRadius, ma), 1.1f * lw);
    }

    const auto thumb = pointOnCircle (cx, cy, r, a);
    // A quarter-opacity halo, three line widths across, sits behind the small white thumb core.
    g.setColour (Colours::accent.withAlpha (static_cast<juce::uint8> (0x40)));
    fillDot (g, thumb, 3.0f * lw);
    g.setColour (juce::Colours::white);
    fillDot (g, thumb, 1.2f * lw);
}
