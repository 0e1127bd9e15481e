#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor-wide look: ring-shaped knobs with a gradient value arc and, while
// a knob's parameter is modulated, an amber ring showing where modulation has
// moved it. The editor reports modulation through two slider properties:
// "modActive" (bool) and "modNorm" (modulated value, normalised 0..1).
class MirravaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MirravaneLookAndFeel();
    ~MirravaneLookAndFeel() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider& slider) override;

    // Value boxes whose font follows the box height, so a value with its unit fits the box.
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // Button and chooser texts sized to the window's compact controls, so none is squeezed or cut.
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // Colour of the modulation ring and of its position dot.
    static juce::Colour modulationRingColour() { return juce::Colour (0xe6ffb347); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MirravaneLookAndFeel)
};
