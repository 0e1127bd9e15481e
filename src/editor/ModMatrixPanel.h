#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/BipolarBarLookAndFeel.h"

#include <array>
#include <memory>

class MirravaneProcessor;

// The modulation matrix: shape and rate of the two LFOs and the four routes (source, target,
// bipolar depth). Every control is attached to its parameter, so the panel keeps no parameter
// state; beside each LFO and route a small bipolar meter shows the value the audio thread last
// published.
class ModMatrixPanel : public juce::Component,
                       public juce::Timer
{
public:
    explicit ModMatrixPanel (MirravaneProcessor&);
    ~ModMatrixPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    struct LfoRow
    {
        juce::Label label;
        juce::ComboBox shapeBox;
        juce::Slider rateSlider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> shapeAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> rateAttachment;
        juce::Rectangle<int> meterArea;
    };

    struct SlotRow
    {
        juce::ComboBox sourceBox, targetBox;
        juce::Slider depthSlider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> sourceAttachment, targetAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> depthAttachment;
        juce::Rectangle<int> meterArea;
    };

    // Meters in order: LFO 1, LFO 2, route 1 .. route 4.
    static constexpr int numMeters = 6;
    juce::Rectangle<int> getMeterArea (int meter) const;

    BipolarBarLookAndFeel barLook;
    std::array<LfoRow, 2> lfoRows;
    std::array<SlotRow, 4> slotRows;
    juce::Label routesHeader;
    std::array<float, numMeters> liveValues {};

private:
    void styleLabel (juce::Label&, const juce::String& text);
    void setUpLfoRow (LfoRow&, int lfoNumber, const char* shapeId, const char* rateId);
    void setUpSlotRow (SlotRow&, int route);
    void styleComboBox (juce::ComboBox&, const char* const* names, int numNames);

    MirravaneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModMatrixPanel)
};
