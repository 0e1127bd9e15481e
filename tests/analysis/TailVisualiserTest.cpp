/*
 * Drives the TailVisualiser through a VisualiserRig and checks what it shows. Tones go into the
 * processor's taps with feed, each Tone holding a frequency, a left and a right tail level, and an
 * input level. Ticks then advance the display, at times with a clock step given in milliseconds.
 * The checks cover the smoothed masking and resonance analysis, the texts, the three buttons and
 * the undo history, the analysis mode kept in the state, the camera, the duck indicator, the ridge
 * geometry and the layout. The on-screen tests map the display on an X11 server. Xlib's Status,
 * None and Bool macros are undefined after its headers so they cannot collide with the framework's
 * names.
 */
#include "VisualiserRig.h"
#include "processor/TestHelpers.h"
#include "editor/Colours.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status
#undef None
#undef Bool

#include <algorithm>

using rig::Tone;
using rig::VisualiserRig;

namespace
{
// Index of the loudest band in the tap; std::max_element returns the first of equal maxima, so a
// tie goes to the lowest band.
int loudestBand (const SpectrumTap& tap)
{
    return (int) std::distance (tap.levelDb.begin(), std::max_element (tap.levelDb.begin(), tap.levelDb.end()));
}

// Counts only the vertices that start a subpath or end a line, so a ribbon drawn with N lines
// through N points reports N, and close or curve elements add nothing.
int countPoints (const juce::Path& path)
{
    int points = 0;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            ++points;
    return points;
}

juce::Image render (juce::Component& c)
{
    // Each side is at least one pixel, because a zero-sized image cannot be created. The too-small
    // test paints at 0 x 0, which gives a 1 x 1 picture here.
    juce::Image image (juce::Image::ARGB, std::max (1, c.getWidth()), std::max (1, c.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}
} // namespace

//==============================================================================
TEST (TailVisualiserTest, MaskingTargetsFromRealAudio)
{
    // Levels are read by the taps from real sines; the smoothed amount settles on the target.
    struct Case { const char* what; float tail, input, expected; };
    // Amplitude 1.0 against 0.5 is 20·log10(2), about 6 dB. Amplitude 0.001 is -60 dB, under the
    // -54 dB floor where a band stops counting, so those cases expect no masking.
    const Case cases[] {
        { "equal level", 0.5f, 0.5f, 0.5f },
        { "tail 6 dB louder", 1.0f, 0.5f, 1.0f },
        { "tail 6 dB quieter", 0.25f, 0.5f, 0.0f },
        { "tail below -54 dB", 0.001f, 0.5f, 0.0f },
        { "compared signal below -54 dB", 0.5f, 0.001f, 0.0f },
    };

    for (const auto& c : cases)
    {
        VisualiserRig r;
        // Sixty ticks let the smoothing settle to within the 2e-3 tolerance. The same level goes
        // to both tail channels.
        r.feedAndTick ({ { 1033.6f, c.tail, c.tail, c.input } }, 60);
        // The band is read from the louder tap, because the quieter one may sit below the floor
        // and then has no clear peak at the sine.
        const auto band = loudestBand (c.input > c.tail ? r.processor.inputTap : r.processor.tailTap);
        EXPECT_NEAR (r.visualiser.getAnalysis().maskSmooth[(size_t) band], c.expected, 2.0e-3f) << c.what;
    }
}

TEST (TailVisualiserTest, ResonanceOfTheInputIsReportedOnlyBelow1500Hz)
{
    VisualiserRig low;
    // Only the input carries the tone and the tail stays silent, so the resonance comes from the
    // compared signal alone.
    low.feedAndTick ({ { 400.0f, 0.0f, 0.0f, 0.1f } }, 40);
    const auto band = loudestBand (low.processor.inputTap);
    EXPECT_EQ (low.visualiser.getAnalysis().resBand, band);
    // The line reports the frequency of the band that holds the peak, 396 Hz, and not the tone's
    // 400 Hz.
    EXPECT_EQ (low.visualiser.getResonanceLine(), "INPUT RESONANCE 396 Hz");

    low.processor.sidechainActive = true;
    // One tick is enough for the prefix to follow the sidechain flag, because the band was already
    // named.
    low.feedAndTick ({ { 400.0f, 0.0f, 0.0f, 0.1f } }, 1);
    EXPECT_EQ (low.visualiser.getResonanceLine(), "SIDECHAIN RESONANCE 396 Hz");

    VisualiserRig high;
    // Eighty ticks is twice the time that named the 400 Hz resonance, so at 2 kHz the smoothed
    // strength has had ample time to settle.
    high.feedAndTick ({ { 2000.0f, 0.0f, 0.0f, 0.1f } }, 80);
    EXPECT_EQ (high.visualiser.getAnalysis().resBand, -1);
    EXPECT_TRUE (high.visualiser.getResonanceLine().isEmpty());
    // No band may reach 0.3, the strength a resonance needs before it is named.
    for (const auto r : high.visualiser.getAnalysis().resSmooth)
        EXPECT_LT (r, 0.3f);
}

TEST (TailVisualiserTest, MaskingLineNamesTheComparedSignal)
{
    VisualiserRig r;
    r.feedAndTick ({ rig::lowMasking }, 30);
    const auto line = r.visualiser.getMaskingLine();
    EXPECT_TRUE (line.startsWith ("MASKING ")) << line;
    // The masking line puts two spaces before "vs", and the suffix names the signal the tail is
    // compared with.
    EXPECT_TRUE (line.endsWith (" Hz  vs INPUT")) << line;

    r.processor.sidechainActive = true;
    r.feedAndTick ({ rig::lowMasking }, 1);
    EXPECT_TRUE (r.visualiser.getMaskingLine().endsWith (" Hz  vs SIDECHAIN")) << r.visualiser.getMaskingLine();
}

TEST (TailVisualiserTest, AnalysisModeDecidesOverlaysTextsAndClear)
{
    // The tail masks the input at 400 Hz, where the input also resonates.
    VisualiserRig r;
    const Tone tone { 400.0f, 0.2f, 0.2f, 0.1f };
    r.feedAndTick ({ tone }, 40);

    struct Expect { int mode; bool masking, resonance, clearVisible; };
    // Mode 0 is off, 1 is masking only and 2 is masking plus resonance. CLEAR is visible in modes
    // 1 and 2, and it is enabled only while a masking line is shown.
    for (const auto& e : { Expect { 0, false, false, false }, Expect { 1, true, false, true }, Expect { 2, true, true, true } })
    {
        r.visualiser.setAnalysisMode (e.mode, true);
        // One tick after the mode change lets the texts and buttons follow the new mode.
        r.feedAndTick ({ tone }, 1);
        EXPECT_EQ (r.visualiser.getMaskingLine().isNotEmpty(), e.masking) << "mode " << e.mode;
        EXPECT_EQ (r.visualiser.getResonanceLine().isNotEmpty(), e.resonance) << "mode " << e.mode;
        EXPECT_EQ (r.button ("clear").isVisible(), e.clearVisible) << "mode " << e.mode;
        EXPECT_EQ (r.button ("clear").isEnabled(), e.masking) << "mode " << e.mode;
    }
}

TEST (TailVisualiserTest, AnalysisButtonCyclesAndStoresTheModeInTheState)
{
    VisualiserRig r;
    auto& button = r.button ("analysis");
    // A fresh state has no analysisMode property, and the display then defaults to mode 2.
    EXPECT_FALSE (r.processor.apvts.state.hasProperty ("analysisMode"));
    EXPECT_EQ (r.visualiser.getAnalysisMode(), 2);
    EXPECT_EQ (button.getButtonText(), "ANALYSIS: ALL");
    EXPECT_EQ (button.getTooltip(), "Analysis overlay: Off, Masking only, or Masking + Resonance. Saved with the set.");

    struct Step { const char* text; int mode; juce::Colour textColour; bool clearVisible; };
    // The first click wraps from ALL back to OFF, so the cycle runs 2, 0, 1, 2, 0. OFF dims the
    // button text and hides CLEAR.
    const Step steps[] { { "ANALYSIS: OFF", 0, Colours::dim, false },
                         { "ANALYSIS: MASK", 1, Colours::text, true },
                         { "ANALYSIS: ALL", 2, Colours::text, true },
                         { "ANALYSIS: OFF", 0, Colours::dim, false } };

    for (const auto& step : steps)
    {
        rig::click (button);
        EXPECT_EQ (button.getButtonText(), step.text);
        EXPECT_EQ (r.visualiser.getAnalysisMode(), step.mode);
        EXPECT_EQ ((int) r.processor.apvts.state.getProperty ("analysisMode"), step.mode);
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), step.textColour);
        EXPECT_EQ (r.button ("clear").isVisible(), step.clearVisible);
    }

    // The mode travels with the saved set into a new instance and a new window.
    juce::MemoryBlock block;
    // The mode is a property of the APVTS state, so it travels inside the saved block.
    r.processor.getStateInformation (block);
    MirravaneProcessor reloaded;
    reloaded.setStateInformation (block.getData(), (int) block.getSize());
    // A visualiser built on the reloaded processor's members reads the mode at construction,
    // before any tick. The last click left OFF, hence 0.
    TailVisualiser reopened { reloaded.apvts, reloaded.tailTap, reloaded.inputTap, reloaded.duckGain, reloaded.sidechainActive };
    EXPECT_EQ (reopened.getAnalysisMode(), 0);
    EXPECT_EQ (dynamic_cast<juce::Button*> (reopened.findChildWithID ("analysis"))->getButtonText(), "ANALYSIS: OFF");
}

TEST (TailVisualiserTest, ModeFollowsAStateRestoreWithinOneTick)
{
    VisualiserRig r;
    MirravaneProcessor other;
    other.apvts.state.setProperty ("analysisMode", 1, nullptr);
    juce::MemoryBlock block;
    other.getStateInformation (block);

    r.processor.setStateInformation (block.getData(), (int) block.getSize());
    // Restoring the state does not change the display at once. The mode is taken from the state on
    // the next tick.
    EXPECT_EQ (r.visualiser.getAnalysisMode(), 2);
    r.tick();
    EXPECT_EQ (r.visualiser.getAnalysisMode(), 1);
    EXPECT_EQ (r.button ("analysis").getButtonText(), "ANALYSIS: MASK");

    // The value 7 lies outside 0 to 2 and is clamped to the highest mode.
    r.processor.apvts.state.setProperty ("analysisMode", 7, nullptr); // out of range: clamped
    r.tick();
    EXPECT_EQ (r.visualiser.getAnalysisMode(), 2);
}

//==============================================================================
TEST (TailVisualiserTest, HintAppearsOnceOnTheFirstMaskingAndAPressHidesIt)
{
    VisualiserRig r;
    r.feedAndTick ({ rig::lowMasking }, 1);
    // The first tick with masking shows no hint, because the smoothed masking has not yet enabled
    // CLEAR.
    EXPECT_FALSE (r.visualiser.isHintVisible());

    int ticks = 1;
    // At most 20 ticks are allowed for CLEAR to become enabled. The hint appears together with it.
    while (! r.button ("clear").isEnabled() && ticks++ < 20)
        r.feedAndTick ({ rig::lowMasking }, 1);
    ASSERT_TRUE (r.button ("clear").isEnabled());
    EXPECT_TRUE (r.visualiser.isHintVisible());

    auto& v = r.visualiser;
    // A press anywhere on the display hides the hint.
    v.mouseDown (rig::mouseEvent (v, 300.0f, 300.0f, 1, false));
    EXPECT_FALSE (v.isHintVisible());

    // The masking goes away and comes back: no second hint in this window.
    r.tick (60);
    ASSERT_FALSE (r.button ("clear").isEnabled());
    r.feedAndTick ({ rig::lowMasking }, 30);
    ASSERT_TRUE (r.button ("clear").isEnabled());
    // The hint was dismissed by a press and not by Clear, yet it stays hidden in this window, so
    // the "already shown" mark lives in the visualiser instance.
    EXPECT_FALSE (v.isHintVisible());

    // A new window may show it again.
    TailVisualiser reopened { r.processor.apvts, r.processor.tailTap, r.processor.inputTap, r.processor.duckGain,
                              r.processor.sidechainActive };
    // With its own timer stopped, the second visualiser is driven only by the explicit
    // timerCallback calls below. It reads the same taps that r.feed fills.
    reopened.stopTimer();
    reopened.setSize (880, 180);
    for (int i = 0; i < 30; ++i)
    {
        r.feed ({ rig::lowMasking });
        reopened.timerCallback();
    }
    // The press did not set clearUsed in the state, so a new instance is free to show the hint
    // again.
    EXPECT_TRUE (reopened.isHintVisible());
}

TEST (TailVisualiserTest, HintLastsEightSeconds)
{
    VisualiserRig r;
    r.feedAndTick ({ rig::lowMasking }, 30);
    ASSERT_TRUE (r.visualiser.isHintVisible());

    r.feed ({ rig::lowMasking });
    // After 7 s the hint is still shown. The next tick brings the total to 9 s and it is gone, so
    // the hint ends between those points.
    r.tick (1, 7000.0);
    EXPECT_TRUE (r.visualiser.isHintVisible());
    r.feed ({ rig::lowMasking });
    r.tick (1, 2000.0);
    EXPECT_FALSE (r.visualiser.isHintVisible());
}

TEST (TailVisualiserTest, HintNeverAppearsOnceClearWasUsedInTheSet)
{
    VisualiserRig r;
    // Once clearUsed is set in the state, CLEAR can be enabled without the hint ever showing.
    r.processor.apvts.state.setProperty ("clearUsed", true, nullptr);
    r.feedAndTick ({ rig::lowMasking }, 30);
    EXPECT_TRUE (r.button ("clear").isEnabled());
    EXPECT_FALSE (r.visualiser.isHintVisible());
}

TEST (TailVisualiserTest, ClearFlashesThreeTimesWhenMaskingAppears)
{
    VisualiserRig r;
    auto& clear = r.button ("clear");
    EXPECT_EQ (clear.getTooltip(), "Move the reverb out of the way of the masked (amber) bands: raises Low Cut, lowers "
                                   "Bass Mult and sets the tail EQ cut. Click again to undo.");
    // At rest the button fill is the mask colour at alpha 0.25. A flash raises the alpha above
    // 0.7.
    EXPECT_EQ (clear.findColour (juce::TextButton::buttonColourId), TailVisualiser::kMask.withAlpha (0.25f));
    EXPECT_EQ (clear.findColour (juce::TextButton::textColourOffId), TailVisualiser::kMask);
    EXPECT_FALSE (clear.isEnabled());

    // The clock cap stops the loop if masking never arrives.
    while (! clear.isEnabled() && r.now < 200000.0)
        r.feedAndTick ({ rig::lowMasking }, 1);

    int flashes = 0;
    bool bright = false;
    // There are 160 steps of 10 ms, 1.6 s in all. Counting rising edges through alpha 0.7 gives
    // the number of flashes, after which the fill returns to its resting alpha.
    for (int step = 0; step < 160; ++step)
    {
        r.feed ({ rig::lowMasking });
        r.tick (1, 10.0);
        const auto alpha = clear.findColour (juce::TextButton::buttonColourId).getFloatAlpha();
        if (alpha > 0.7f && ! bright)
            ++flashes;
        bright = alpha > 0.7f;
    }

    EXPECT_EQ (flashes, 3);
    EXPECT_EQ (clear.findColour (juce::TextButton::buttonColourId), TailVisualiser::kMask.withAlpha (0.25f));
}

//==============================================================================
TEST (TailVisualiserTest, ClearButtonMovesParametersAsOneUndoStep)
{
    VisualiserRig r;
    // Low Cut starts at 20 so that the raise made by Clear is visible.
    test::set (r.processor, ParamID::lowCut, 20.0f);
    r.feedAndTick ({ rig::lowMasking }, 40);
    auto& clear = r.button ("clear");
    ASSERT_TRUE (clear.isEnabled());
    ASSERT_TRUE (r.visualiser.isHintVisible());

    const auto& mask = r.visualiser.getAnalysis().maskSmooth;
    // This is the lowest band whose smoothed masking reaches 0.3. Clear sets Low Cut to 1.15 times
    // that band's frequency, snapped to the parameter's steps.
    const auto first = (int) std::distance (mask.begin(), std::find_if (mask.begin(), mask.end(), [] (float m) { return m >= 0.3f; }));
    // Tail EQ gain is derived from the strongest masking as -4 - 8·peak dB, before snapping. A
    // peak of 0.5, for example, gives -8 dB.
    const auto peak = *std::max_element (mask.begin(), mask.end());
    const auto steps = r.processor.history.getUndoStack().size();

    rig::click (clear);

    // The three parameter moves form a single undo entry labelled "Clear".
    ASSERT_EQ (r.processor.history.getUndoStack().size(), steps + 1);
    EXPECT_EQ (r.processor.history.getUndoStack().back().label, "Clear");
    EXPECT_FLOAT_EQ (test::plain (r.processor, ParamID::lowCut),
                     rig::snapped (r.processor, ParamID::lowCut, 1.15f * SpectrumTap::bandFrequency ((float) first)));
    EXPECT_FLOAT_EQ (test::plain (r.processor, ParamID::bassMult), 0.6f);
    EXPECT_FLOAT_EQ (test::plain (r.processor, ParamID::tailEqGain), rig::snapped (r.processor, ParamID::tailEqGain, -4.0f - 8.0f * peak));
    EXPECT_EQ (clear.getButtonText(), "UNDO CLEAR");
    EXPECT_TRUE (r.visualiser.isClearArmed());
    EXPECT_FALSE (r.visualiser.isHintVisible());
    // Clear records in the state that it was used, which suppresses the hint from then on.
    EXPECT_TRUE ((bool) r.processor.apvts.state.getProperty ("clearUsed"));

    // Armed, the button stays clickable after the masking has gone.
    r.tick (80);
    EXPECT_TRUE (clear.isEnabled());
    EXPECT_TRUE (r.visualiser.getMaskingLine().isEmpty());
}

TEST (TailVisualiserTest, UndoClearAfterHistoryUndoRecordsNothing)
{
    VisualiserRig r;
    test::set (r.processor, ParamID::lowCut, 20.0f);
    r.feedAndTick ({ rig::lowMasking }, 40);
    auto& clear = r.button ("clear");
    rig::click (clear);
    ASSERT_EQ (r.processor.history.getUndoStack().size(), 1u);

    // The history undo already returned the parameters, yet the button still reads UNDO CLEAR
    // because the visualiser keeps its armed state.
    r.processor.history.undo();
    EXPECT_EQ (clear.getButtonText(), "UNDO CLEAR");
    EXPECT_FLOAT_EQ (test::plain (r.processor, ParamID::lowCut), 20.0f);

    // Pressed now, it finds nothing to restore. It records no new step, the undone Clear stays on
    // the redo stack, and the button disarms.
    rig::click (clear);
    EXPECT_TRUE (r.processor.history.getUndoStack().empty());
    EXPECT_EQ (r.processor.history.getRedoStack().size(), 1u);
    EXPECT_EQ (clear.getButtonText(), "CLEAR");
    EXPECT_FALSE (r.visualiser.isClearArmed());
    EXPECT_FLOAT_EQ (test::plain (r.processor, ParamID::lowCut), 20.0f);
    EXPECT_FLOAT_EQ (test::plain (r.processor, ParamID::bassMult), 1.0f);
}

TEST (TailVisualiserTest, UndoClearRestoresEvenAfterAHandMove)
{
    VisualiserRig r;
    test::set (r.processor, ParamID::lowCut, 20.0f);
    r.feedAndTick ({ rig::lowMasking }, 40);
    auto& clear = r.button ("clear");
    rig::click (clear);

    auto* lowCut = r.processor.apvts.getParameter (ParamID::lowCut);
    lowCut->beginChangeGesture();
    // A gesture by hand records its own undo step, bringing the count to two.
    lowCut->setValueNotifyingHost (lowCut->convertTo0to1 (250.0f));
    lowCut->endChangeGesture();
    ASSERT_EQ (r.processor.history.getUndoStack().size(), 2u);

    // Undo Clear restores every parameter to its value from before Clear, so Low Cut returns to 20
    // and not to the 250 set by hand. This is recorded as a third step.
    rig::click (clear);
    ASSERT_EQ (r.processor.history.getUndoStack().size(), 3u);
    EXPECT_EQ (r.processor.history.getUndoStack().back().label, "Undo Clear");
    EXPECT_FLOAT_EQ (test::plain (r.processor, ParamID::lowCut), 20.0f);
    EXPECT_FLOAT_EQ (test::plain (r.processor, ParamID::bassMult), 1.0f);
    EXPECT_FLOAT_EQ (test::plain (r.processor, ParamID::tailEqGain), 0.0f);
    EXPECT_EQ (clear.getButtonText(), "CLEAR");

    // Disarmed, the timer again enables it only while masking is present.
    r.tick (80);
    EXPECT_FALSE (clear.isEnabled());
}

//==============================================================================
TEST (TailVisualiserTest, HelpButtonFollowsTheSidechainAndOpensTheHelp)
{
    VisualiserRig r;
    auto& help = r.button ("help");
    EXPECT_EQ (help.getButtonText(), "NO SIDECHAIN  ?");
    EXPECT_EQ (help.getTooltip(), "Click: how to feed another track or group into Mirravane's sidechain for ducking and masking checks");
    EXPECT_EQ (help.findColour (juce::TextButton::textColourOffId), Colours::dim);
    EXPECT_EQ (help.findColour (juce::TextButton::buttonColourId), Colours::panel.withAlpha (0.9f));

    // The sidechain flag is read on each tick, which swaps the text and turns it green, and back
    // again.
    r.processor.sidechainActive = true;
    r.tick();
    EXPECT_EQ (help.getButtonText(), "SIDECHAIN ON  ?");
    EXPECT_EQ (help.findColour (juce::TextButton::textColourOffId), juce::Colour (0xff6ee7a0));
    r.processor.sidechainActive = false;
    r.tick();
    EXPECT_EQ (help.getButtonText(), "NO SIDECHAIN  ?");
    EXPECT_EQ (help.findColour (juce::TextButton::textColourOffId), Colours::dim);

    // The click opens a CallOutBox on the desktop. The loops keep the last matching box and the
    // last label inside it.
    rig::click (help);

    juce::CallOutBox* box = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* candidate = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            box = candidate;
    ASSERT_NE (box, nullptr);

    juce::Label* label = nullptr;
    for (auto* child : box->getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            label = l;
    ASSERT_NE (label, nullptr);

    // The text holds multi-byte characters, hence CharPointer_UTF8 for the literal.
    const auto intro = juce::String (juce::CharPointer_UTF8 (
        "SIDECHAIN\n\nMirravane can only hear its own track. Feed it another track or group and it can:\n"
        "  \xe2\x80\xa2  duck the reverb when that signal plays (DUCK knob)\n"
        "  \xe2\x80\xa2  mark, in amber, the frequencies where the tail is masking it\n\n"));
    const juce::String outro ("With no sidechain, the masking check compares the tail against Mirravane's own input.");
#if JUCE_MAC
    const auto expected = intro + juce::String (
        "In Ableton Live:\n"
        "  1.  Click the small triangle at the left of Mirravane's title bar to unfold the sidechain section.\n"
        "  2.  Set Audio From to the track or group to protect, e.g. your bass group.\n"
        "  3.  Watch the visualiser: amber bands = the tail is piling onto that signal.\n"
        "      Raise LO CUT, lower BASS X, or add DUCK to clear it.\n\n") + outro;
    EXPECT_EQ (label->getText(), expected);
#else
    // Where Live does not run, the steps name the hosts that do, and never Live.
    const auto text = label->getText();
    EXPECT_TRUE (text.startsWith (intro));
    EXPECT_TRUE (text.endsWith (outro));
    for (const char* host : { "Ardour", "REAPER", "Bitwig", "Pin Connections", "3/4", "sidechain input" })
        EXPECT_TRUE (text.contains (host)) << host;
    EXPECT_FALSE (text.contains ("Live"));
#endif
    // The label has a fixed 420 x 250 size, a 12.5 font and top-left text.
    EXPECT_EQ (label->getWidth(), 420);
    EXPECT_EQ (label->getHeight(), 250);
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 12.5f);
    EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::topLeft));
    EXPECT_EQ (label->findColour (juce::Label::textColourId), Colours::text);

    // Dismissing is asynchronous, so the message loop is pumped for up to 200 × 5 ms until no
    // desktop component is left for the next test.
    box->dismiss();
    for (int i = 0; i < 200 && desktop.getNumComponents() > 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

TEST (TailVisualiserTest, OwnTooltipAndOpacity)
{
    VisualiserRig r;
    EXPECT_EQ (r.visualiser.getTooltip(), "Drag to rotate, double-click to reset and resume the slow rotation. Amber = tail "
                                          "masking the sidechain (or dry input) in that band.");
    // Opaque: the display fills its whole area itself.
    EXPECT_TRUE (r.visualiser.isOpaque());
}

//==============================================================================
TEST (TailVisualiserTest, DragTurnsTheCameraUpToItsLimit)
{
    struct Case { float pixels, target; };
    // Yaw is 0.006 per pixel of drag, clamped to ±0.75. For example, 125 px gives 0.75, 200 px
    // clamps to 0.75, -50 px gives -0.3, and -400 px clamps to -0.75.
    for (const auto& c : { Case { 125.0f, 0.75f }, Case { 200.0f, 0.75f }, Case { -50.0f, -0.3f }, Case { -400.0f, -0.75f } })
    {
        VisualiserRig r;
        auto& v = r.visualiser;
        v.mouseDown (rig::mouseEvent (v, 400.0f, 400.0f, 1, false));
        v.mouseDrag (rig::mouseEvent (v, 400.0f + c.pixels, 400.0f, 1, true));
        EXPECT_NEAR (v.getYawTarget(), c.target, 1.0e-5f) << c.pixels;
        EXPECT_FALSE (v.isAutoRotating());

        // Eases there by 8 % of the distance per tick.
        r.tick();
        // One tick eases 8 % of the way from 0, so the yaw is 0.08·target. After a second tick the
        // remaining distance is 0.92² of the target.
        EXPECT_NEAR (v.getYaw(), 0.08f * c.target, 1.0e-5f);
        r.tick();
        EXPECT_NEAR (v.getYaw(), c.target - 0.92f * 0.92f * c.target, 1.0e-5f);
        EXPECT_NEAR (v.getYawTarget(), c.target, 1.0e-5f);
    }
}

TEST (TailVisualiserTest, CameraHoldsTwelveSecondsAfterADragThenSwingsOn)
{
    VisualiserRig r;
    auto& v = r.visualiser;
    r.tick (10);
    // Automatic swing is 0.42·sin(2π·t/24) with t = ticks/30, a 24 s period at 30 ticks per
    // second. The argument counts only the ticks on which the swing advanced.
    const auto phaseAfter = [] (int ticks) { return 0.42f * (float) std::sin ((ticks / 30.0) * juce::MathConstants<double>::twoPi / 24.0); };
    EXPECT_NEAR (v.getYawTarget(), phaseAfter (10), 1.0e-5f);

    v.mouseDown (rig::mouseEvent (v, 400.0f, 400.0f, 1, false));
    v.mouseDrag (rig::mouseEvent (v, 450.0f, 400.0f, 1, true));
    const auto held = v.getYawTarget();

    // Two 6 s steps end exactly 12 s after the drag, and the hold still applies at that instant.
    // One further millisecond releases it.
    r.tick (1, 6000.0);
    r.tick (1, 6000.0); // exactly 12 s after the drag: still held
    EXPECT_FALSE (v.isAutoRotating());
    EXPECT_FLOAT_EQ (v.getYawTarget(), held);

    r.tick (1, 1.0);
    EXPECT_TRUE (v.isAutoRotating());
    // The swing resumes at phase 11, not 13: the two held ticks did not advance it.
    EXPECT_NEAR (v.getYawTarget(), phaseAfter (11), 1.0e-5f);
}

TEST (TailVisualiserTest, DoubleClickRestartsTheSwingFromTheFront)
{
    VisualiserRig r;
    auto& v = r.visualiser;
    r.tick (100);
    v.mouseDown (rig::mouseEvent (v, 400.0f, 400.0f, 1, false));
    v.mouseDrag (rig::mouseEvent (v, 500.0f, 400.0f, 1, true));
    v.mouseDoubleClick (rig::mouseEvent (v, 500.0f, 500.0f, 2, false));
    // A double click drops the drag, sets the target to 0 and restarts the swing phase from zero,
    // so the next tick is one 1/30 s step along the sine.
    EXPECT_TRUE (v.isAutoRotating());
    EXPECT_FLOAT_EQ (v.getYawTarget(), 0.0f);

    r.tick();
    EXPECT_NEAR (v.getYawTarget(), 0.42f * (float) std::sin ((1.0 / 30.0) * juce::MathConstants<double>::twoPi / 24.0), 1.0e-6f);
}

//==============================================================================
TEST (TailVisualiserTest, DuckIndicatorReadsTheSmoothedGainAndDarkensThePicture)
{
    VisualiserRig r;
    r.tick (5);
    const auto plain = render (r.visualiser);
    EXPECT_TRUE (r.visualiser.getDuckLine().isEmpty());

    r.processor.duckGain = 0.5f;
    r.tick();
    // Following a duck is fast: 1 + 0.6·(0.5 - 1) = 0.7 after one tick.
    EXPECT_NEAR (r.visualiser.getDuckSmooth(), 0.7f, 1.0e-5f); // a duck is followed at 60 % per tick
    r.tick (30);
    // 20·log10(0.5) is about -6.02, shown with one decimal.
    EXPECT_EQ (r.visualiser.getDuckLine(), "DUCK -6.0 dB");

    // 30 % of the background over a corner that only the background gradient reaches.
    const auto ducked = render (r.visualiser);
    // At this duck the corner pixel, reached only by the background gradient, has moved 30 % of
    // the way toward the background colour.
    const auto expected = plain.getPixelAt (3, 170).interpolatedWith (Colours::bg, 0.3f);
    const auto actual = ducked.getPixelAt (3, 170);
    EXPECT_NEAR (actual.getRed(), expected.getRed(), 2);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 2);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 2);

    r.processor.duckGain = 0.0f;
    r.tick (40);
    // A gain of zero is shown as -60.0 dB rather than minus infinity.
    EXPECT_EQ (r.visualiser.getDuckLine(), "DUCK -60.0 dB");

    // Recovery is slower: 20 % of the distance per tick.
    r.processor.duckGain = 1.0f;
    r.tick();
    // Recovery moves 20 % of the distance per tick: from about 0, one tick reaches 0.2.
    EXPECT_NEAR (r.visualiser.getDuckSmooth(), 0.2f, 1.0e-4f);
}

//==============================================================================
TEST (TailVisualiserTest, RidgesThinOutWithAgeAndTheNewestIsColouredByBalance)
{
    struct Case { const char* what; Tone tone; juce::Colour colour; };
    const Case cases[] {
        { "both channels", { 1033.6f, 0.5f, 0.5f, 0.0f }, juce::Colour (0xffe8f4ff) },
        { "left only", { 1033.6f, 0.5f, 0.0f, 0.0f }, Colours::accent },
        { "right only", { 1033.6f, 0.0f, 0.5f, 0.0f }, Colours::accent2 },
    };

    for (const auto& c : cases)
    {
        VisualiserRig r;
        r.feedAndTick ({ c.tone }, 40);
        // Rows run from the oldest at the front of the vector to the newest at the back.
        const auto& rows = r.visualiser.getFramePaths();

        // The newest ribbon keeps one point per band, 64, and its outline has two more. The oldest
        // ribbon is thinned to 32 points.
        EXPECT_EQ (countPoints (rows.back().leftRibbon), 64) << c.what;
        EXPECT_EQ (countPoints (rows.back().outline), 66) << c.what;
        EXPECT_EQ (countPoints (rows.front().rightRibbon), 32) << c.what;
        EXPECT_FLOAT_EQ (rows.back().recency, 1.0f);
        EXPECT_FLOAT_EQ (rows.front().depthFade, 0.4f);

        const auto& segments = r.visualiser.getSegments();
        // Sixty-three segments join the 64 bands of the newest ridge. Each carries its own colour.
        ASSERT_EQ (segments.size(), 63u) << c.what;
        const auto band = (size_t) loudestBand (r.processor.tailTap);
        // The colour follows the left/right balance: near-white when both channels are equal,
        // accent for left only and accent2 for right only.
        EXPECT_EQ (segments[band].colour, c.colour) << c.what;

        // The peak stands above the floor: a higher ridge is further up the screen.
        EXPECT_LT (segments[band].line.getStartY(), segments.front().line.getStartY()) << c.what;
    }
}

TEST (TailVisualiserTest, GridAndLabelsFitThePlotArea)
{
    VisualiserRig r;
    r.tick();
    const auto area = r.visualiser.getPlotArea();
    // At 880 x 180 the plot area starts at 4 % of the width (35.2) and spans 92 % of it (809.6).
    // It sits 8 px from the top and is 150 px high.
    EXPECT_NEAR (area.getX(), 35.2f, 1.0e-4f);
    EXPECT_NEAR (area.getY(), 8.0f, 1.0e-4f);
    EXPECT_NEAR (area.getWidth(), 809.6f, 1.0e-3f);
    EXPECT_NEAR (area.getHeight(), 150.0f, 1.0e-4f);
    // There are eight frequency labels, all inside the plot area, each to the right of the one
    // before it at yaw 0.
    ASSERT_EQ (r.visualiser.getLabelAnchors().size(), 8u);

    for (const auto& anchor : r.visualiser.getLabelAnchors())
        EXPECT_TRUE (area.expanded (0.01f).contains (anchor)) << anchor.toString();

    // The labels run left to right from 50 Hz to 10 kHz at yaw 0.
    const auto& anchors = r.visualiser.getLabelAnchors();
    for (size_t i = 1; i < anchors.size(); ++i)
        EXPECT_GT (anchors[i].x, anchors[i - 1].x);

    // The buttons sit in a row 5 px from the top, 16 px high and 6 px apart. The help button ends
    // 10 px before the right edge, at 870.
    EXPECT_EQ (r.button ("help").getBounds(), juce::Rectangle<int> (752, 5, 118, 16));
    EXPECT_EQ (r.button ("clear").getBounds(), juce::Rectangle<int> (654, 5, 92, 16));
    EXPECT_EQ (r.button ("analysis").getBounds(), juce::Rectangle<int> (544, 5, 104, 16));
}

TEST (TailVisualiserTest, TooSmallForAPlotStillPaintsTextsAndIndicators)
{
    VisualiserRig r;
    r.processor.duckGain = 0.5f;
    r.feedAndTick ({ { 400.0f, 0.2f, 0.2f, 0.1f } }, 40);
    ASSERT_TRUE (r.visualiser.getMaskingLine().isNotEmpty());

    // Each size, down to 0 x 0, must leave an empty plot area with no negative size and no labels,
    // and it must still paint.
    for (const auto size : { juce::Point<int> (880, 20), juce::Point<int> (30, 30), juce::Point<int> (1, 1), juce::Point<int> (0, 0) })
    {
        r.visualiser.setSize (size.x, size.y);
        r.feedAndTick ({ { 400.0f, 0.2f, 0.2f, 0.1f } }, 2);
        EXPECT_TRUE (r.visualiser.getPlotArea().isEmpty());
        EXPECT_GE (r.visualiser.getPlotArea().getWidth(), 0.0f);
        EXPECT_GE (r.visualiser.getPlotArea().getHeight(), 0.0f);
        EXPECT_TRUE (r.visualiser.getLabelAnchors().empty());
        const auto image = render (r.visualiser);
        EXPECT_TRUE (image.isValid());
    }

    r.visualiser.setSize (880, 20);
    r.tick();
    const auto image = render (r.visualiser);

    // The legend bar, the masking line in amber and the duck stripe all reach the picture.
    EXPECT_GT (image.getPixelAt (22, 10).getGreen(), 90);
    bool amber = false;
    for (int y = 4; y < 20 && ! amber; ++y)
        for (int x = 300; x < 580 && ! amber; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            amber = c.getRed() > 120 && c.getGreen() > 70 && c.getBlue() < 90;
        }
    EXPECT_TRUE (amber);
    EXPECT_GT (image.getPixelAt (400, 1).getRed(), 40);
}

//==============================================================================
// On screen, the display paints as the tail moves, and not at all while it cannot be seen or while
// silence has settled under a still camera. Paints are counted over a run of ticks.
TEST (TailVisualiserOnScreenTest, PaintsNothingWhileHiddenCoveredOrSilentAtRest)
{
    VisualiserRig r;
    // Setting clearUsed keeps a lingering CLEAR hint from causing paints of its own.
    r.processor.apvts.state.setProperty ("clearUsed", true, nullptr); // no CLEAR hint lingering on screen
    auto& v = r.visualiser;
    v.addToDesktop (0);
    v.setVisible (true);
    // The dispatch loop runs for 150 ms so the window is mapped and its first paints are done
    // before any counting.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);

    // The loop is pumped for 15 ms after each tick and 50 ms at the end, so every pending repaint
    // is delivered before the paints are counted.
    const auto paintsOver = [&] (int ticks, bool sound)
    {
        const int before = v.getPaintCount();
        for (int i = 0; i < ticks; ++i)
        {
            if (sound)
                r.feed ({ { 400.0f, 0.2f, 0.1f, 0.05f } });
            r.tick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (15);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return v.getPaintCount() - before;
    };

    EXPECT_GT (paintsOver (20, true), 5);

    // Silence settles: the automatic swing goes on, but an empty floor is not painted again.
    paintsOver (100, false);
    EXPECT_TRUE (v.isAutoRotating());
    EXPECT_TRUE (v.isAtRest());
    // The swing still runs, but an empty floor under it is not painted again.
    EXPECT_EQ (paintsOver (30, false), 0);

    // A drag turns the camera in silence too, and the picture follows it.
    v.mouseDown (rig::mouseEvent (v, 400.0f, 400.0f, 1, false));
    v.mouseDrag (rig::mouseEvent (v, 480.0f, 400.0f, 1, true));
    EXPECT_GT (paintsOver (10, false), 3);

    // Hold the camera with a drag, then let the tail fall silent through the whole history.
    v.mouseDown (rig::mouseEvent (v, 400.0f, 400.0f, 1, false));
    v.mouseDrag (rig::mouseEvent (v, 420.0f, 400.0f, 1, true));
    // A short drag holds the camera still, and 150 silent ticks carry the whole history into
    // silence.
    paintsOver (150, false);
    EXPECT_TRUE (v.isAtRest());
    EXPECT_EQ (paintsOver (30, false), 0);
    const int stageBuilds = v.getStageBuilds();

    // Sound again: the display wakes on the next tick.
    EXPECT_GT (paintsOver (10, true), 3);
    // The stage build counter shows the grid is redrawn only when the camera moves, not when sound
    // returns.
    EXPECT_EQ (v.getStageBuilds(), stageBuilds); // the camera did not move: the grid was not redrawn

    // Covered by another window, it paints nothing; uncovered, it paints again.
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto screen = DefaultScreen (display);
    const auto shown = v.getScreenBounds();
    // A black X window is created at the display's screen bounds and raised over it to cover it
    // completely.
    const auto cover = XCreateSimpleWindow (display, RootWindow (display, screen), shown.getX(), shown.getY(), (unsigned) shown.getWidth(),
                                            (unsigned) shown.getHeight(), 0, 0, BlackPixel (display, screen));
    XMapRaised (display, cover);
    XSync (display, False);
    // These three ticks give the server's report of the covering time to arrive. Paints in them
    // are not checked.
    paintsOver (3, true); // the server's report arrives
    EXPECT_EQ (paintsOver (20, true), 0);
    XUnmapWindow (display, cover);
    XSync (display, False);
    EXPECT_GT (paintsOver (10, true), 3);
    XDestroyWindow (display, cover);
    XCloseDisplay (display);

    // Hidden, it paints nothing however much it plays.
    v.setVisible (false);
    // Hidden, it paints nothing even while sound keeps changing the tail.
    EXPECT_EQ (paintsOver (20, true), 0);
    v.removeFromDesktop();
}

//==============================================================================
// On screen the landscape is drawn once per tick and reused by the other repaints over it (buttons,
// texts). After a run of ticks with sound the screen must show exactly what a whole repaint of the
// display would: nothing left stale. Read back from the X server.
TEST (TailVisualiserOnScreenTest, TheScreenShowsWhatAWholeRepaintWould)
{
    VisualiserRig r;
    r.processor.apvts.state.setProperty ("clearUsed", true, nullptr); // no hint fading with the clock
    r.processor.sidechainActive = true;
    auto& v = r.visualiser;
    v.addToDesktop (0);
    v.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);

    // A fixed seed keeps the wandering 400 to 500 Hz tone the same on every run.
    juce::Random random (3);
    for (int i = 0; i < 60; ++i)
    {
        const auto swell = 0.5f + 0.5f * (float) std::sin (i * 0.3);
        r.feed ({ { 70.0f, 0.3f * swell, 0.2f, 0.25f }, { 400.0f + 100.0f * random.nextFloat(), 0.05f, 0.08f * swell, 0.15f },
                  { 2500.0f, 0.02f * swell, 0.01f, 0.0f } });
        r.tick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    // More than 30 paints over 60 ticks show that the screen was updated piece by piece, not only
    // once at the end.
    ASSERT_GT (v.getPaintCount(), 30);

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    // This reads the visualiser's native X window back as a ZPixmap, whose pixels are taken as
    // red, green and blue bytes from bit 16 down.
    auto* shown = XGetImage (display, (::Window) (juce::pointer_sized_int) v.getPeer()->getNativeHandle(), 0, 0,
                             (unsigned) v.getWidth(), (unsigned) v.getHeight(), AllPlanes, ZPixmap);
    ASSERT_NE (shown, nullptr);

    juce::Image whole (juce::Image::ARGB, v.getWidth(), v.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (whole);
        v.paintEntireComponent (g, true);
    }

    int stale = 0;
    for (int y = 0; y < v.getHeight(); ++y)
        for (int x = 0; x < v.getWidth(); ++x)
        {
            const auto p = (juce::uint32) XGetPixel (shown, x, y);
            const auto q = whole.getPixelAt (x, y);
            // A pixel counts as stale when any channel differs by more than 8 from a fresh whole
            // repaint.
            stale += std::abs ((int) ((p >> 16) & 0xff) - q.getRed()) > 8 || std::abs ((int) ((p >> 8) & 0xff) - q.getGreen()) > 8
                     || std::abs ((int) (p & 0xff) - q.getBlue()) > 8;
        }
    // XGetImage allocates the image, so it is freed here before the display is closed.
    XDestroyImage (shown);
    XCloseDisplay (display);
    v.removeFromDesktop();

    EXPECT_EQ (stale, 0);
}
