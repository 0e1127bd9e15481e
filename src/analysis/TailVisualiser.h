#pragma once

#include "analysis/ClearAction.h"
#include "analysis/MaskingAnalysis.h"
#include "analysis/TailPainter.h"
#include "analysis/TailScene.h"
#include "analysis/TextSprite.h"
#include "dsp/SpectrumTap.h"
#include "editor/WindowOcclusion.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

// The reverb tail as a 3-D landscape: the last 40 spectra of the wet signal as receding ridges
// (frequency across, age into the depth, level up), seen by a slowly swinging camera the user can
// turn by dragging. Over it, the masking analysis marks in amber where the tail is as loud as the
// sidechain (or the dry input) and, with stems, narrow resonances of that signal. Its CLEAR button
// moves the reverb out of the way. Message thread only; the taps are only borrowed.
class TailVisualiser : public juce::Component,
                       public juce::SettableTooltipClient,
                       public juce::Timer
{
public:
    static constexpr int numRows = TailScene::numRows;
    static constexpr int numBands = SpectrumTap::numBands;

    static inline const juce::Colour kMask { 0xffffb347 };
    static inline const juce::Colour kResonance { 0xffff6b8b };
    static inline const juce::Colour sidechainOnText { 0xff6ee7a0 };

    using FramePath = TailScene::FramePath;
    using Segment = TailScene::Segment;

    TailVisualiser (juce::AudioProcessorValueTreeState& state, SpectrumTap& tail, SpectrumTap& input,
                    std::atomic<float>& duckGainToShow, std::atomic<bool>& sidechainIsActive);
    ~TailVisualiser() override;

    // 0 OFF, 1 masking only, 2 masking and resonance. `store` writes it into the saved state.
    void setAnalysisMode (int mode, bool store);
    int getAnalysisMode() const noexcept { return analysisMode; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    // One display tick: drains and analyses the taps, follows state, camera and ducking, rebuilds.
    void timerCallback() override;

    // The status texts as painted; empty while a line is not shown.
    juce::String getMaskingLine() const;
    juce::String getResonanceLine() const;
    juce::String getDuckLine() const;

    // Read-outs of what is drawn.
    const MaskingAnalysis& getAnalysis() const noexcept { return analysis; }
    bool isHintVisible() const noexcept { return hintVisible; }
    bool isClearArmed() const noexcept { return clearArmed; }
    float getYaw() const noexcept { return yaw; }
    float getYawTarget() const noexcept { return yawTarget; }
    bool isAutoRotating() const noexcept { return autoRotate; }
    float getDuckSmooth() const noexcept { return duckSmooth; }
    juce::Rectangle<float> getPlotArea() const noexcept { return scene.getPlotArea(); }
    const std::array<FramePath, numRows>& getFramePaths() const { refreshGeometry(); scene.buildPaths(); return scene.getFrames(); }
    const std::vector<Segment>& getSegments() const { refreshGeometry(); return scene.getSegments(); }
    const std::vector<juce::Point<float>>& getLabelAnchors() const { refreshGeometry(); return scene.getLabelAnchors(); }
    const TailScene& getScene() const { refreshGeometry(); return scene; }

    // Paints so far, and whether the last tick asked for one: the display paints only when what it
    // shows has changed and it can be seen.
    int getPaintCount() const noexcept { return paintCount; }
    bool isAtRest() const noexcept { return atRest; }
    int getStageBuilds() const noexcept { return painter.getStageBuilds(); }
    int getLandscapeBuilds() const noexcept { return painter.getFrameBuilds(); }

    // Milliseconds for the hint, pulse and camera hold; replaceable so their timing can be stepped.
    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };

private:
    bool showsNothingNew() const noexcept;
    bool onScreen();
    bool windowOutOfSight();
    void refreshGeometry() const;

    void storeFrame();
    void followAnalysisModeInState();
    void updateMaskingPresence (double now);
    void updateClearPulse (double now);
    void updateSidechainButton();
    void updateCamera (double now);

    void clearClicked();
    void showSidechainHelp();

    void paintOverlays (juce::Graphics&);
    void paintTexts (juce::Graphics&);
    void paintHint (juce::Graphics&);
    void paintDuck (juce::Graphics&);

    bool maskingPresent() const noexcept;

    juce::AudioProcessorValueTreeState& apvts;
    SpectrumTap& tailTap;
    SpectrumTap& inputTap;
    std::atomic<float>& duckGain;
    std::atomic<bool>& sidechainActive;

    std::array<std::array<float, numBands>, numRows> frameLevel {};
    std::array<std::array<float, numBands>, numRows> frameBalance {};
    int head = 0;
    mutable TailScene scene;
    mutable bool geometryStale = true;
    mutable int geometryVersion = 0; // counts rebuilds: the painter redraws its picture only for a new one
    TailPainter painter;
    int paintCount = 0;
    bool atRest = false;
    bool restShown = false;
    bool minimised = false;
    int minimisedCheckIn = 0; // ticks until the window system is asked again
    WindowOcclusion occlusion;
    float shownYaw = 1.0e9f; // the camera of the picture last asked for

    float yaw = 0.0f, yawTarget = 0.0f;
    bool autoRotate = true;
    double phase = 0.0;
    double lastDragMs = 0.0;
    float dragStartYaw = 0.0f, dragStartX = 0.0f;

    juce::TextButton helpButton { "NO SIDECHAIN  ?" };
    bool shownSidechain = false;

    MaskingAnalysis analysis;

    juce::TextButton analysisButton;
    int analysisMode = 2;
    bool hintVisible = false;
    bool hintShown = false;
    bool maskingWasPresent = false;
    double hintUntilMs = 0.0;
    double pulseEndMs = 0.0;
    std::array<TextSprite, 2> legendSprites, lineSprites;
    GridPicture hintPicture; // the hint at full strength, at hintScale device pixels per pixel
    float hintScale = 0.0f;
    juce::Rectangle<float> hintFrame;

    juce::TextButton clearButton { "CLEAR" };
    ClearAction::Values clearSaved;
    bool clearArmed = false;

    float duckSmooth = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TailVisualiser)
};
