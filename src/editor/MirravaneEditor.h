#pragma once

#include "analysis/TailVisualiser.h"
#include "editor/ABBar.h"
#include "editor/MirravaneLookAndFeel.h"
#include "editor/ModMatrixPanel.h"
#include "editor/PresetBar.h"
#include "editor/PushView.h"
#include "editor/SyncControl.h"
#include "export/TailDragComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class MirravaneProcessor;

// The plug-in window: header with meter and undo/view buttons, the tail display, the preset row,
// the knobs (or the page view, or the modulation matrix) and the freeze/capture/A-B strip. Holds no
// parameter state of its own: every control is attached to its parameter.
class MirravaneEditor : public juce::AudioProcessorEditor,
                        private juce::Timer
{
public:
    explicit MirravaneEditor (MirravaneProcessor&);
    ~MirravaneEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    // One 30 Hz step: modulation rings, the meter, the header repaint and the view sync.
    void timerCallback() override;
    void updateModRings();
    void setPushViewEnabled (bool on);
    void setMatrixViewEnabled (bool on);
    void refreshControlArea();
    void refreshUndoButtons();

    // The modulation target index of a parameter ID, or -1 when no route can reach it.
    static int modTargetFor (const juce::String& id);

    // The window is laid out once at this size and shown scaled whole to the size the host gives it.
    static constexpr int designWidth = 880;
    static constexpr int designHeight = 720;
    float getScale() const noexcept { return scale; }

    // Holds every control at the design size; the editor gives it a scaling transform.
    struct Canvas : juce::Component
    {
        std::function<void (juce::Graphics&)> onPaint;
        void paint (juce::Graphics& g) override
        {
            if (onPaint)
                onPaint (g);
        }
    };

    struct Knob
    {
        juce::Slider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
        int modTarget = -1;
        float lastNorm = -1.0f;
        bool lastActive = false;
    };

    juce::TextButton printIrButton { "PRINT IR" };
    std::unique_ptr<juce::FileChooser> fileChooser;

    MirravaneProcessor& processor;
    MirravaneLookAndFeel lookAndFeel;
    Canvas canvas;
    juce::TooltipWindow tooltipWindow { nullptr, 500 };
    juce::TextButton undoButton { "UNDO" };
    juce::TextButton redoButton { "REDO" };
    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<std::unique_ptr<Knob>> smallKnobs;
    PresetBar presetBar;
    juce::ComboBox modeBox, colourBox;
    juce::Label modeLabel, colourLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> modeAttachment, colourAttachment;
    juce::ToggleButton freezeButton { "FREEZE" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> freezeAttachment;
    juce::ComboBox freezeModeBox;
    juce::Slider freezeNoteSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> freezeModeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> freezeNoteAttachment;
    TailDragComponent tailDrag;
    SyncControl predelaySyncControl;
    SyncControl decaySyncControl;
    float meterPeak = 0.0f;
    float meterDuck = 1.0f;
    ABBar abBar;
    TailVisualiser visualiser;
    PushView pageView;
    juce::TextButton pushViewButton { "PUSH VIEW" };
    ModMatrixPanel matrixPanel;
    juce::TextButton matrixButton { "MATRIX" };

private:
    void addKnob (std::vector<std::unique_ptr<Knob>>& row, const char* id, const char* label, const char* tooltip,
                  int textBoxWidth, int textBoxHeight, float labelFontHeight);
    void updateModRing (Knob&);
    bool rootFlag (const char* property) const;
    void setRootFlag (const char* property, bool on);
    void printImpulseResponse();
    void layOut();
    void paintCanvas (juce::Graphics&);
    void paintMeter (juce::Graphics&);
    juce::Rectangle<int> meterArea() const;
    juce::Rectangle<int> meterTroughArea() const; // the bar alone
    // The part of the trough that a new level or duck gain changes: what the meter repaints.
    juce::Rectangle<int> meterChange (float oldFraction, float newFraction, float oldDuck, float newDuck) const;

    float scale = 1.0f;
    float shownMeterFraction = -1.0f;
    float shownMeterDuck = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MirravaneEditor)
};
