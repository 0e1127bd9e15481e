/*
 * Runs the tail display on a timer of about 30 ticks a second. Each tick drains both spectrum
 * taps, pushes the newest tail spectrum into a ring of rows, updates the masking analysis, and
 * follows the saved analysis mode, the ducking gain and the camera. The scene is only marked
 * stale; paint, or any read-out, rebuilds it through refreshGeometry. The analysis mode lives in
 * the processor's state tree, so presets and host restores reach the button on the next tick.
 * CLEAR toggles between applying ClearAction and restoring the values that apply returned.
 */
#include "analysis/TailVisualiser.h"
#include "editor/Colours.h"
#include "editor/PixelAlignedCache.h"

#include <cmath>
#include <limits>

namespace
{
// Kept in the state tree so it is saved with the set, and read back on every tick by
// followAnalysisModeInState.
const juce::Identifier analysisModeProperty { "analysisMode" };
// Becomes true once CLEAR has been applied; after that the first-masking hint is never offered
// again.
const juce::Identifier clearUsedProperty { "clearUsed" };
// Masking plus resonance, the same value the member starts with.
constexpr int defaultAnalysisMode = 2;

// The swing phase advances by this amount per tick, not by wall time, so it counts seconds only
// while ticks really come every 33 ms.
constexpr double swingStepSeconds = 1.0 / 30.0;
// One full swing takes 24 s with a peak yaw of 0.42 rad. For example, after 180 ticks the phase is
// 6, sin(π/2) = 1, and the target is 0.42.
constexpr double swingPeriodSeconds = 24.0;
constexpr float swingAmplitude = 0.42f;
// Each tick the yaw closes 8% of the gap to its target. For example, going from 0 towards 0.5, the
// first tick reaches 0.04.
constexpr float yawEasing = 0.08f;
// A drag of 100 px turns the target by 0.6 rad, clamped to ±0.75. The swing resumes 12 s after the
// last drag event.
constexpr float dragRadiansPerPixel = 0.006f;
constexpr float dragLimit = 0.75f;
constexpr double dragHoldMs = 12000.0;

// The CLEAR flash lasts 1.5 s. The hint lasts 8 s, and its last 2 s fade out.
constexpr double pulseMs = 1500.0;
constexpr double hintMs = 8000.0;
constexpr double hintFadeMs = 2000.0;
// maskingShownAbove is compared against the strongest band (maskMax). overlayFrom and stemFrom are
// per-band thresholds for the amber segment and the resonance stem.
constexpr float maskingShownAbove = 0.35f;
constexpr float overlayFrom = 0.25f;
constexpr float stemFrom = 0.3f;

// Yaw changes smaller than this do not count as a new picture while the camera is under the user's
// hand.
constexpr float yawTolerance = 1.0e-4f;

const char* const visualiserTooltip =
    "Drag to rotate, double-click to reset and resume the slow rotation. Amber = tail masking the "
    "sidechain (or dry input) in that band.";

const char* const hintText =
    "Amber = your reverb is masking the sidechain / input.  Press CLEAR to move it out of the way.";

// How to feed the sidechain, in the steps of the hosts this build runs in.
const char* const sidechainHelp =
    "SIDECHAIN\n\n"
    "Mirravane can only hear its own track. Feed it another track or group and it can:\n"
    "  \xe2\x80\xa2  duck the reverb when that signal plays (DUCK knob)\n"
    "  \xe2\x80\xa2  mark, in amber, the frequencies where the tail is masking it\n\n"
#if JUCE_MAC
    "In Ableton Live:\n"
    "  1.  Click the small triangle at the left of Mirravane's title bar to unfold the sidechain section.\n"
    "  2.  Set Audio From to the track or group to protect, e.g. your bass group.\n"
    "  3.  Watch the visualiser: amber bands = the tail is piling onto that signal.\n"
    "      Raise LO CUT, lower BASS X, or add DUCK to clear it.\n\n"
#else
    "Ardour: right-click Mirravane in the mixer strip, choose Pin Connections..., and in\n"
    "      its sidechain column add the track or bus to protect as the source.\n"
    "REAPER: on the track to protect, add a send to Mirravane's track on channels 3/4\n"
    "      (give that track 4 channels); the plug-in reads 3/4 as its sidechain.\n"
    "Bitwig: in Mirravane's device header, pick the track to protect as the sidechain input.\n"
    "Then watch the display: amber bands = the tail is piling onto that signal.\n"
    "      Raise LO CUT, lower BASS X, or add DUCK to clear it.\n\n"
#endif
    "With no sidechain, the masking check compares the tail against Mirravane's own input.";

// From 1000 Hz up the text uses kHz with one decimal, for example "2.5 kHz"; below that it shows
// whole hertz.
juce::String frequencyText (int band)
{
    const auto hz = SpectrumTap::bandFrequency ((float) band);
    if (hz >= 1000.0f)
        return juce::String (hz / 1000.0f, 1) + " kHz";

    return juce::String (juce::roundToInt (hz)) + " Hz";
}

juce::Font font (float size, bool bold = false)
{
    return juce::Font (juce::FontOptions (size, bold ? juce::Font::bold : juce::Font::plain));
}

// Non-negative size: on a tiny component the layout arithmetic would otherwise go below zero.
juce::Rectangle<float> box (float x, float y, float w, float h) noexcept
{
    return { x, y, std::max (w, 0.0f), std::max (h, 0.0f) };
}
} // namespace

// Each button's picture is cached, and the mode is taken from the saved state without writing it
// back. The timer then starts the tick loop.
TailVisualiser::TailVisualiser (juce::AudioProcessorValueTreeState& state, SpectrumTap& tail, SpectrumTap& input,
                                std::atomic<float>& duckGainToShow, std::atomic<bool>& sidechainIsActive)
    : apvts (state), tailTap (tail), inputTap (input), duckGain (duckGainToShow), sidechainActive (sidechainIsActive)
{
    analysisButton.setComponentID ("analysis");
    analysisButton.setTooltip ("Analysis overlay: Off, Masking only, or Masking + Resonance. Saved with the set.");
    analysisButton.setColour (juce::TextButton::buttonColourId, Colours::panel.withAlpha (0.9f));
    // Cycles OFF → MASK → ALL → OFF and stores the new mode in the state.
    analysisButton.onClick = [this] { setAnalysisMode ((analysisMode + 1) % 3, true); };
    addAndMakeVisible (analysisButton);

    clearButton.setComponentID ("clear");
    clearButton.setTooltip ("Move the reverb out of the way of the masked (amber) bands: raises Low Cut, lowers Bass Mult "
                            "and sets the tail EQ cut. Click again to undo.");
    clearButton.setColour (juce::TextButton::buttonColourId, kMask.withAlpha (0.25f));
    clearButton.setColour (juce::TextButton::textColourOffId, kMask);
    // Stays disabled until updateMaskingPresence finds masking.
    clearButton.setEnabled (false);
    clearButton.onClick = [this] { clearClicked(); };
    addAndMakeVisible (clearButton);

    helpButton.setComponentID ("help");
    helpButton.setTooltip ("Click: how to feed another track or group into Mirravane's sidechain for ducking and masking checks");
    helpButton.setColour (juce::TextButton::buttonColourId, Colours::panel.withAlpha (0.9f));
    helpButton.setColour (juce::TextButton::textColourOffId, Colours::dim);
    helpButton.onClick = [this] { showSidechainHelp(); };
    addAndMakeVisible (helpButton);

    // The buttons sit over the landscape, which repaints 30 times a second: each keeps its picture,
    // drawn again only when the button itself changes.
    for (auto* button : { &analysisButton, &clearButton, &helpButton })
        button->setCachedComponentImage (new PixelAlignedCache (*button));

    // The property comes back as a var and is converted to int; setAnalysisMode clamps it.
    setAnalysisMode (apvts.state.getProperty (analysisModeProperty, defaultAnalysisMode), false);
    setOpaque (true);
    setTooltip (visualiserTooltip);
    // 33 ms gives about 30 ticks a second, the rate swingStepSeconds assumes.
    startTimer (33);
}

TailVisualiser::~TailVisualiser()
{
    stopTimer();
}

//==============================================================================
void TailVisualiser::setAnalysisMode (int mode, bool store)
{
    // A stored value outside 0..2 is shown as the nearest mode.
    analysisMode = juce::jlimit (0, 2, mode);

    static const std::array<const char*, 3> texts { "ANALYSIS: OFF", "ANALYSIS: MASK", "ANALYSIS: ALL" };
    analysisButton.setButtonText (texts[(size_t) analysisMode]);
    analysisButton.setColour (juce::TextButton::textColourOffId, analysisMode > 0 ? Colours::text : Colours::dim);
    clearButton.setVisible (analysisMode > 0);

    // Writes only when the stored value differs, so restoring from the state never writes it back.
    if (store && (int) apvts.state.getProperty (analysisModeProperty, defaultAnalysisMode) != analysisMode)
        apvts.state.setProperty (analysisModeProperty, analysisMode, nullptr);

    repaint();
}

//==============================================================================
void TailVisualiser::timerCallback()
{
    // Both taps must be processed before storeFrame and analysis.update read their levelDb arrays.
    tailTap.process();
    inputTap.process();

    storeFrame();
    analysis.update (tailTap.levelDb, inputTap.levelDb);
    followAnalysisModeInState();

    const auto now = clock();
    // Visibility is taken once per tick; the pulse and the repaint below both use it.
    const bool seen = onScreen();
    updateMaskingPresence (now);
    // The flash is only a picture: out of sight it is not drawn, and it goes on from where the clock
    // has got to when the window is seen again.
    if (seen || getPeer() == nullptr)
        updateClearPulse (now);

    // The audio side publishes this gain. A value that is not finite counts as no ducking.
    const auto published = duckGain.load();
    const auto g = std::isfinite (published) ? juce::jlimit (0.0f, 1.0f, published) : 1.0f;
    // For example, when the gain drops from 1 to 0.5 the first tick gives 0.7. When it returns
    // from 0.5 to 1 the first tick gives only 0.6.
    duckSmooth += (g - duckSmooth) * (duckSmooth > g ? 0.6f : 0.2f); // follows a duck fast, a recovery slowly

    updateSidechainButton();
    updateCamera (now);

    // The ridges are rebuilt when something asks for them (a paint, a read-out), not on every tick.
    geometryStale = true;

    // Nothing is painted that nobody sees, nor a picture that would come out the same.
    const bool still = showsNothingNew();
    // atRest needs two still ticks in a row. The first still tick still paints, because restShown
    // is false, and then sets restShown. Later still ticks return here until something changes;
    // resized clears restShown.
    atRest = still && restShown;
    if (atRest || ! seen)
        return;

    restShown = still;
    // showsNothingNew compares the yaw against this value to detect a user-turned camera.
    shownYaw = yaw;
    repaint();
}

bool TailVisualiser::onScreen()
{
    // Hidden components are a walk up the tree; then the window itself.
    for (auto* c = static_cast<juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    // A component with no peer has no window and is treated as unseen.
    return getPeer() != nullptr && ! windowOutOfSight();
}

bool TailVisualiser::windowOutOfSight()
{
    // Whether the window is minimised is a question to the window system (on X11 a round trip to the
    // server), so while it is not, it is asked twice a second rather than on every tick; while it is,
    // on every tick, so the picture resumes at once.
    auto* peer = getPeer();
    if (peer == nullptr)
        return false;

    // minimisedCheckIn starts at 0, so the first tick asks at once. While the window is not
    // minimised, the next question comes after 15 ticks, about half a second.
    if (--minimisedCheckIn <= 0)
    {
        minimised = peer->isMinimised();
        minimisedCheckIn = minimised ? 1 : 15;
    }
    occlusion.follow (peer->getNativeHandle()); // the same window most of the time: then nothing to do

    // A window other windows cover completely: the server says so when it happens, and the picture
    // is painted afresh when it is uncovered (the framework repaints what the server exposes).
    return minimised || occlusion.fullyCovered();
}

// Returns false as soon as anything drawn would differ: a dragged camera, the hint, a running
// pulse, visible ducking, a status line, a band overlay or stem, or any ridge above the floor. An
// auto-swinging camera alone does not count.
bool TailVisualiser::showsNothingNew() const noexcept
{
    // The slow automatic swing over an empty floor is not worth a picture; a camera the user turns is.
    if ((! autoRotate && std::abs (yaw - shownYaw) > yawTolerance) || hintVisible || pulseEndMs > 0.0 || 1.0f - duckSmooth > 0.005f)
        return false;

    if (getMaskingLine().isNotEmpty() || getResonanceLine().isNotEmpty())
        return false;

    for (int i = 0; i < numBands; ++i)
        if (analysis.maskSmooth[(size_t) i] >= overlayFrom || analysis.resSmooth[(size_t) i] >= stemFrom)
            return false;

    // Every ridge flat on the floor: silence that has fallen through the whole history.
    for (const auto& row : frameLevel)
        for (const auto v : row)
            if (v > 0.0f)
                return false;

    return true;
}

// Stays const through the mutable members. The version bump tells the painter that its cached
// landscape is out of date.
void TailVisualiser::refreshGeometry() const
{
    if (! geometryStale)
        return;

    geometryStale = false;
    ++geometryVersion;
    scene.setYaw (yaw);
    scene.rebuildFrames (frameLevel, frameBalance, head);
}

void TailVisualiser::storeFrame()
{
    // Advance first, then write, so head always holds the newest row and (head + 1) % numRows the
    // oldest.
    head = (head + 1) % numRows;
    auto& level = frameLevel[(size_t) head];

    for (size_t i = 0; i < (size_t) numBands; ++i)
        level[i] = juce::jlimit (0.0f, 1.0f, (tailTap.levelDb[i] + 84.0f) / 78.0f);

    frameBalance[(size_t) head] = tailTap.balance;
}

void TailVisualiser::followAnalysisModeInState()
{
    // A preset or a host restore may change it behind our back.
    const int stored = apvts.state.getProperty (analysisModeProperty, defaultAnalysisMode);
    if (stored != analysisMode)
        setAnalysisMode (stored, false);
}

bool TailVisualiser::maskingPresent() const noexcept
{
    // Masking counts only while analysis is on and the strongest band exceeds 0.35.
    return analysisMode >= 1 && analysis.maskMax > maskingShownAbove;
}

void TailVisualiser::updateMaskingPresence (double now)
{
    const auto present = maskingPresent();

    // While armed the button must stay clickable so the CLEAR can always be taken back.
    if (! clearArmed && clearButton.isEnabled() != present)
        clearButton.setEnabled (present);

    // The pulse and the hint start only when masking appears, not on every tick while it lasts.
    if (present && ! maskingWasPresent)
    {
        pulseEndMs = now + pulseMs;

        // The hint appears at most once per component, and never after CLEAR has been used in this
        // state.
        if (! hintShown && ! (bool) apvts.state.getProperty (clearUsedProperty, false))
        {
            hintVisible = true;
            hintShown = true;
            hintUntilMs = now + hintMs;
        }
    }

    maskingWasPresent = present;

    // Once the time runs out the hint disappears; paintHint fades it over the last 2 s before
    // that.
    if (hintVisible && now > hintUntilMs)
        hintVisible = false;
}

void TailVisualiser::updateClearPulse (double now)
{
    if (pulseEndMs <= 0.0)
        return;

    // x runs from 1 to 0 over the pulse, and |sin(3πx)| gives three flashes with alpha between
    // 0.25 and 0.8. For example, at x = 1/6 the alpha is 0.8.
    const auto x = juce::jlimit (0.0, 1.0, (pulseEndMs - now) / pulseMs);
    if (x > 0.0)
    {
        const auto flash = (float) std::abs (std::sin (3.0 * juce::MathConstants<double>::pi * x));
        clearButton.setColour (juce::TextButton::buttonColourId, kMask.withAlpha (flash * 0.55f + 0.25f));
    }
    else
    {
        clearButton.setColour (juce::TextButton::buttonColourId, kMask.withAlpha (0.25f));
        // A pulseEndMs of zero means no pulse is running; showsNothingNew relies on this.
        pulseEndMs = 0.0;
    }
}

void TailVisualiser::updateSidechainButton()
{
    const auto active = sidechainActive.load();
    // The button text and colour change only when the sidechain state flips.
    if (active == shownSidechain)
        return;

    shownSidechain = active;
    helpButton.setButtonText (active ? "SIDECHAIN ON  ?" : "NO SIDECHAIN  ?");
    helpButton.setColour (juce::TextButton::textColourOffId, active ? sidechainOnText : Colours::dim);
}

void TailVisualiser::updateCamera (double now)
{
    // The swing resumes once 12 s have passed since the last drag.
    if (! autoRotate && now - lastDragMs > dragHoldMs)
        autoRotate = true;

    if (autoRotate)
    {
        phase += swingStepSeconds;
        yawTarget = swingAmplitude * (float) std::sin (phase * juce::MathConstants<double>::twoPi / swingPeriodSeconds);
    }

    // Easing applies to dragged and swinging targets alike, so a drag moves the camera smoothly
    // rather than jumping.
    yaw += (yawTarget - yaw) * yawEasing;
}

//==============================================================================
void TailVisualiser::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The side margin is 4% of the width, at least 12 px. For example, a 500×200 component gets a
    // plot at x 20, 460 wide and 170 high. A very short component gets zero height, so the plot is
    // empty and the landscape is skipped.
    const auto e = std::max (0.04f * w, 12.0f);
    scene.setPlotArea (box (e, 8.0f, w - 2.0f * e, std::max (h - 16.0f, 0.0f) - 14.0f));

    const auto width = getWidth();
    // The buttons are laid out right to left from the right edge, with 6 px gaps: help, then
    // clear, then analysis.
    helpButton.setBounds (width - 128, 5, 118, 16);
    clearButton.setBounds (helpButton.getX() - 98, 5, 92, 16);
    analysisButton.setBounds (clearButton.getX() - 110, 5, 104, 16);

    // The painter's cached pictures are for the old size, and restShown is cleared so the next
    // tick repaints.
    painter.invalidate();
    geometryStale = true;
    restShown = false;
}

void TailVisualiser::mouseDown (const juce::MouseEvent& e)
{
    // Any press dismisses the hint. The drag is then measured from this yaw and x.
    hintVisible = false;
    dragStartYaw = yaw;
    dragStartX = e.position.x;
    repaint();
}

void TailVisualiser::mouseDrag (const juce::MouseEvent& e)
{
    autoRotate = false;
    lastDragMs = clock();
    // The target is relative to the press, not to the previous event. For example, 100 px to the
    // right of the press adds 0.6 rad, clamped to ±0.75.
    yawTarget = juce::jlimit (-dragLimit, dragLimit, dragStartYaw + (e.position.x - dragStartX) * dragRadiansPerPixel);
}

void TailVisualiser::mouseDoubleClick (const juce::MouseEvent&)
{
    // Restarting at phase 0 sends the swing out from the centre, so the camera eases back to 0
    // before swinging again.
    autoRotate = true;
    phase = 0.0;
    yawTarget = 0.0f;
}

//==============================================================================
void TailVisualiser::clearClicked()
{
    auto* history = Presets::historyFor (apvts.processor);

    // While armed, a click restores the values saved by apply and disarms the button.
    if (clearArmed)
    {
        ClearAction::restore (apvts, history, clearSaved);
        clearArmed = false;
        clearButton.setButtonText ("CLEAR");
        return;
    }

    // If apply gives back nothing, the button stays unarmed and the hint is left as it was.
    const auto saved = ClearAction::apply (apvts, history, analysis.maskSmooth);
    if (! saved)
        return;

    clearSaved = *saved;
    clearArmed = true;
    clearButton.setButtonText ("UNDO CLEAR");

    hintVisible = false;
    // Recorded in the state so the hint is not offered again.
    apvts.state.setProperty (clearUsedProperty, true, nullptr);
    repaint();
}

void TailVisualiser::showSidechainHelp()
{
    // The label is moved into the call-out box, which owns it from then on.
    auto help = std::make_unique<juce::Label>();
    help->setText (juce::String (juce::CharPointer_UTF8 (sidechainHelp)), juce::dontSendNotification);
    // The call-out lives on the desktop, outside the window's scaling: it takes the window's scale itself.
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (this);
    help->setFont (font (12.5f * scale));
    help->setColour (juce::Label::textColourId, Colours::text);
    help->setJustificationType (juce::Justification::topLeft);
    help->setSize (juce::roundToInt (420.0f * scale), juce::roundToInt (250.0f * scale));
    // With no parent component the box sits on the desktop, pointing at the help button's screen
    // position.
    juce::CallOutBox::launchAsynchronously (std::move (help), helpButton.getScreenBounds(), nullptr);
}

//==============================================================================
juce::String TailVisualiser::getMaskingLine() const
{
    // The line shows only under the same conditions as maskingPresent, plus a valid band.
    if (analysisMode == 0 || analysis.maskBand < 0 || analysis.maskMax <= maskingShownAbove)
        return {};

    // The comparison source follows the last sidechain state that updateSidechainButton saw.
    return "MASKING " + frequencyText (analysis.maskBand) + (shownSidechain ? "  vs SIDECHAIN" : "  vs INPUT");
}

juce::String TailVisualiser::getResonanceLine() const
{
    // Resonance is reported only in mode 2.
    if (analysisMode != 2 || analysis.resBand < 0)
        return {};

    return (shownSidechain ? "SIDECHAIN RESONANCE " : "INPUT RESONANCE ") + frequencyText (analysis.resBand);
}

juce::String TailVisualiser::getDuckLine() const
{
    // The duck line shows once the gain is more than 0.005 below unity.
    if (1.0f - duckSmooth <= 0.005f)
        return {};

    // A gain of 0 or below reads as -60 dB, and the value is also floored there. For example, 0.5
    // gives -6.0 dB.
    const auto db = duckSmooth > 0.0f ? 20.0f * std::log10 (duckSmooth) : -60.0f;
    return "DUCK " + juce::String (std::max (db, -60.0f), 1) + " dB";
}

//==============================================================================
void TailVisualiser::paint (juce::Graphics& g)
{
    // Counted so that tests can see whether a tick actually led to a paint.
    ++paintCount;
    // Rebuilds the scene only if a tick or resize has marked it stale.
    refreshGeometry();

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // An empty plot area, from a component too small to plot, skips the landscape and the
    // overlays.
    const auto plotted = ! scene.getPlotArea().isEmpty();

    // Background, grid, labels and ridges, at the real pixel size of this context.
    painter.paint (g, getWidth(), getHeight(), scene, geometryVersion, plotted);

    // Too small for a plot: the landscape goes, the texts and indicators stay.
    if (plotted)
        paintOverlays (g);

    paintTexts (g);
    paintHint (g);
    paintDuck (g);

    if (w >= 1.0f)
    {
        g.setColour (Colours::track.withAlpha (0.6f));
        g.fillRect (0.0f, 0.0f, w, 1.0f);
        g.fillRect (0.0f, h - 1.0f, w, 1.0f);
    }
}

void TailVisualiser::paintOverlays (juce::Graphics& g)
{
    if (analysisMode > 0)
    {
        // The lowest segment never carries the overlay.
        const auto& segments = scene.getSegments();
        // Segment k is paired with band k's mask value by index.
        for (size_t k = 1; k < segments.size(); ++k)
        {
            const auto m = analysis.maskSmooth[k];
            if (m >= overlayFrom)
            {
                // A stronger mask draws brighter and thicker. For example, m = 0.5 gives alpha
                // 0.55 and a width of 3.5 px.
                g.setColour (kMask.withAlpha (0.6f * m + 0.25f));
                g.drawLine (segments[k].line, 2.0f * m + 2.5f);
            }
        }
    }

    if (analysisMode == 2)
    {
        for (int i = 0; i < numBands; ++i)
        {
            const auto r = analysis.resSmooth[(size_t) i];
            if (r >= stemFrom)
            {
                const auto x = TailScene::bandX (i);
                g.setColour (kResonance.withAlpha (0.6f * r + 0.35f));
                // The stem rises from the floor at the front edge to 0.12 + 0.25r. For example, r
                // = 1 reaches 0.37, well below sceneTop.
                g.drawLine ({ scene.project (x, 0.0f, TailScene::sceneFront), scene.project (x, 0.25f * r + 0.12f, TailScene::sceneFront) },
                            1.5f * r + 1.5f);
            }
        }
    }

}

void TailVisualiser::paintTexts (juce::Graphics& g)
{
    // A fixed legend in the top-left corner: the letters L and R around a bar that shades from one
    // accent colour to the other.
    const auto legendFont = font (9.0f, true);
    legendSprites[0].draw (g, "L", legendFont, Colours::dim, { 10.0f, 6.0f, 10.0f, 10.0f }, juce::Justification::centred);
    legendSprites[1].draw (g, "R", legendFont, Colours::dim, { 54.0f, 6.0f, 10.0f, 10.0f }, juce::Justification::centred);
    g.setGradientFill (juce::ColourGradient::horizontal (Colours::accent, 10.0f, Colours::accent2, 64.0f));
    g.fillRoundedRectangle (20.0f, 9.0f, 34.0f, 4.0f, 2.0f);

    auto area = box (10.0f, 6.0f, (float) getWidth() - 20.0f, (float) getHeight() - 12.0f);
    const auto lineFont = font (10.0f, true);
    size_t line = 0;

    auto drawLine = [&] (const juce::String& text, juce::Colour colour)
    {
        // Each line takes up to 12 px from the top, or less if the area is shorter. At most two
        // lines are drawn, matching the two sprites.
        const auto lineArea = area.removeFromTop (std::min (12.0f, area.getHeight()));
        lineSprites[line++].draw (g, text, lineFont, colour, lineArea, juce::Justification::centredTop);
    };

    if (const auto masking = getMaskingLine(); masking.isNotEmpty())
        drawLine (masking, kMask.withAlpha (0.6f * analysis.maskMax + 0.4f));

    if (const auto resonance = getResonanceLine(); resonance.isNotEmpty())
        drawLine (resonance, kResonance.withAlpha (0.6f * analysis.resSmooth[(size_t) analysis.resBand] + 0.4f));
}

void TailVisualiser::paintHint (juce::Graphics& g)
{
    if (! hintVisible)
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // Full strength until 2 s remain, then a linear fade. For example, 1 s left gives 0.5.
    const auto strength = (float) juce::jlimit (0.0, 1.0, (hintUntilMs - clock()) / hintFadeMs);
    // The hint is at most 520 px wide with at least 20 px on each side, and sits 41 px above the
    // bottom edge.
    const auto hintWidth = std::min (w - 40.0f, 520.0f);
    const auto frame = box ((w - hintWidth) * 0.5f, h - 41.0f, hintWidth, 22.0f);

    // Set once as a picture at the real pixel size, on the device's pixel grid, then only placed:
    // laying out its text 30 times a second would cost more than the landscape behind it.
    const auto scale = juce::jlimit (0.05f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // The picture is redrawn only when the scale or the frame changes; otherwise the cached image
    // is reused.
    if (! hintPicture.image.isValid() || ! juce::exactlyEqual (scale, hintScale) || frame != hintFrame)
    {
        hintScale = scale;
        hintFrame = frame;
        hintPicture = GridPicture (frame, scale);
        juce::Graphics hg (hintPicture.image);
        hg.addTransform (hintPicture.drawingTransform (scale));

        hg.setColour (Colours::panel.withAlpha (0.92f));
        hg.fillRoundedRectangle (frame, 6.0f);
        hg.setColour (kMask);
        hg.drawRoundedRectangle (frame, 6.0f, 1.0f);

        hg.setColour (Colours::text);
        hg.setFont (font (11.0f));
        hg.drawFittedText (hintText, box (frame.getX() + 8.0f, frame.getY(), hintWidth - 16.0f, 22.0f).toNearestInt(),
                           juce::Justification::centred, 1, 0.8f);
    }

    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (strength);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // The image holds device pixels, so it is drawn back at 1/scale and placed at the picture's
    // origin.
    g.drawImageTransformed (hintPicture.image, juce::AffineTransform::scale (1.0f / scale).translated (hintPicture.origin));
}

void TailVisualiser::paintDuck (juce::Graphics& g)
{
    // The deeper the duck, the darker the veil. For example, a smoothed gain of 0.5 dims
    // everything by alpha 0.3 and shows "DUCK -6.0 dB".
    const auto d = juce::jlimit (0.0f, 1.0f, 1.0f - duckSmooth);
    if (d <= 0.005f)
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour (Colours::bg.withAlpha (0.6f * d));
    g.fillAll();

    g.setColour (Colours::accent2.withAlpha (0.7f * d));
    g.fillRect (0.0f, 0.0f, w, 2.0f);
    g.setFont (font (10.0f, true));
    g.drawText (getDuckLine(), box (10.0f, 20.0f, w - 20.0f, h - 40.0f), juce::Justification::topRight, false);
}
