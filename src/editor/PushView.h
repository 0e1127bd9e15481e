#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

// Every parameter as a vertical fader strip, eight to a page in parameter-list order (the order a
// Push controller pages through them), with a row of numbered page buttons. The view holds no
// parameter state: each strip is bound to its parameter, so automation, knobs and strips agree.
class PushView : public juce::Component
{
public:
    static constexpr int stripsPerPage = 8;

    // One parameter as a fader: drag vertically (shift for finer), double-click for the default.
    class Strip : public juce::Component
    {
    public:
        explicit Strip (juce::RangedAudioParameter&);
        ~Strip() override;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        // What the strip shows: the name in capitals, and the value with its unit unless discrete.
        juce::String getNameText() const;
        juce::String getValueText() const;

        // Where the fader bar is drawn, in the strip's own coordinates.
        juce::Rectangle<float> getFaderBounds() const;

        bool isDiscrete() const noexcept { return discrete; }
        int getNumSteps() const noexcept { return steps; }

        juce::RangedAudioParameter& param;

    private:
        juce::ParameterAttachment attachment;
        bool discrete;
        bool dragging = false;
        std::int32_t steps;
        float dragStartValue = 0.0f;
        float dragAccum = 0.0f;
        float lastDragY = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Strip)
    };

    explicit PushView (juce::AudioProcessor&);
    ~PushView() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Shows page `page` (0-based, limited to the pages there are) and lights its button.
    void setPage (int page);

    int getNumPages() const noexcept { return numPages; }
    int getCurrentPage() const noexcept { return currentPage; }
    juce::String getPageCaption() const;

    std::vector<std::unique_ptr<Strip>> strips;
    juce::OwnedArray<juce::TextButton> pageButtons;

private:
    int numPages = 1;
    int currentPage = 0;

    juce::Rectangle<int> stripArea() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PushView)
};
