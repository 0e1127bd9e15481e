#include "analysis/TailVisualiser.h"
#include "editor/Colours.h"

#include <cmath>
#include <limits>

namespace
{
const juce::Identifier analysisModeProperty { "analysisMode" };
const juce::Identifier clearUsedProperty { "clearUsed" };
constexpr int defaultAnalysisMode = 2;

// Camera: pitched down 0.55 rad, 4.5 scene units from the centre.
constexpr float pitchCos = 0.8525245f;
constexpr float pitchSin = 0.52268726f;
constexpr float cameraDistance = 4.5f;
constexpr float sceneFront = -0.8f;
constexpr float sceneBack = 0.8f;
constexpr float sceneTop = 0.9f;

constexpr double swingStepSeconds = 1.0 / 30.0;
constexpr double swingPeriodSeconds = 24.0;
constexpr float swingAmplitude = 0.42f;
constexpr float yawEasing = 0.08f;
constexpr float dragRadiansPerPixel = 0.006f;
constexpr float dragLimit = 0.75f;
constexpr double dragHoldMs = 12000.0;

constexpr double pulseMs = 1500.0;
constexpr double hintMs = 8000.0;
constexpr double hintFadeMs = 2000.0;
constexpr float maskingShownAbove = 0.35f;
constexpr float overlayFrom = 0.25f;
constexpr float stemFrom = 0.3f;

const juce::Colour ridgeNeutral { 0xffe8f4ff };

constexpr std::array<float, 8> gridFrequencies { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f };
const std::array<const char*, 8> gridLabels { "50", "100", "200", "500", "1k", "2k", "5k", "10k" };

const char* const visualiserTooltip =
    "Drag to rotate, double-click to reset and resume the slow rotation. Amber = tail masking the "
    "sidechain (or dry input) in that band.";

const char* const hintText =
    "Amber = your reverb is masking the sidechain / input.  Press CLEAR to move it out of the way.";

const char* const sidechainHelp =
    "SIDECHAIN\n\n"
    "Mirravane can only hear its own track. Feed it another track or group and it can:\n"
    "  \xe2\x80\xa2  duck the reverb when that signal plays (DUCK knob)\n"
    "  \xe2\x80\xa2  mark, in amber, the frequencies where the tail is masking it\n\n"
    "In Ableton Live:\n"
    "  1.  Click the small triangle at the left of Mirravane's title bar to unfold the sidechain section.\n"
    "  2.  Set Audio From to the track or group to protect, e.g. your bass group.\n"
    "  3.  Watch the visualiser: amber bands = the tail is piling onto that signal.\n"
    "      Raise LO CUT, lower BASS X, or add DUCK to clear it.\n\n"
    "With no sidechain, the masking check compares the tail against Mirravane's own input.";

float bandX (int band) noexcept
{
    return 2.0f * (float) band / (float) (SpectrumTap::numBands - 1) - 1.0f;
}

float frequencyX (float hz) noexcept
{
    return 2.0f * std::log (hz / 30.0f) / std::log (666.6667f) - 1.0f;
}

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

TailVisualiser::TailVisualiser (juce::AudioProcessorValueTreeState& state, SpectrumTap& tail, SpectrumTap& input,
                                std::atomic<float>& duckGainToShow, std::atomic<bool>& sidechainIsActive)
    : apvts (state), tailTap (tail), inputTap (input), duckGain (duckGainToShow), sidechainActive (sidechainIsActive)
{
    // Reserved once, so rebuilding 30 times a second reuses the storage.
    for (auto& row : framePaths)
    {
        row.outline.preallocateSpace (204);
        row.leftRibbon.preallocateSpace (198);
        row.rightRibbon.preallocateSpace (198);
    }
    segments.reserve ((size_t) numBands);
    gridPath.preallocateSpace (6 * (9 + (int) gridFrequencies.size()));
    labelAnchors.reserve (gridFrequencies.size());

    analysisButton.setComponentID ("analysis");
    analysisButton.setTooltip ("Analysis overlay: Off, Masking only, or Masking + Resonance. Saved with the set.");
    analysisButton.setColour (juce::TextButton::buttonColourId, Colours::panel.withAlpha (0.9f));
    analysisButton.onClick = [this] { setAnalysisMode ((analysisMode + 1) % 3, true); };
    addAndMakeVisible (analysisButton);

    clearButton.setComponentID ("clear");
    clearButton.setTooltip ("Move the reverb out of the way of the masked (amber) bands: raises Low Cut, lowers Bass Mult "
                            "and sets the tail EQ cut. Click again to undo.");
    clearButton.setColour (juce::TextButton::buttonColourId, kMask.withAlpha (0.25f));
    clearButton.setColour (juce::TextButton::textColourOffId, kMask);
    clearButton.setEnabled (false);
    clearButton.onClick = [this] { clearClicked(); };
    addAndMakeVisible (clearButton);

    helpButton.setComponentID ("help");
    helpButton.setTooltip ("Click: how to feed another track or group into Mirravane's sidechain for ducking and masking checks");
    helpButton.setColour (juce::TextButton::buttonColourId, Colours::panel.withAlpha (0.9f));
    helpButton.setColour (juce::TextButton::textColourOffId, Colours::dim);
    helpButton.onClick = [this] { showSidechainHelp(); };
    addAndMakeVisible (helpButton);

    setAnalysisMode (apvts.state.getProperty (analysisModeProperty, defaultAnalysisMode), false);
    setOpaque (true);
    setTooltip (visualiserTooltip);
    startTimer (33);
}

TailVisualiser::~TailVisualiser()
{
    stopTimer();
}

//==============================================================================
void TailVisualiser::setAnalysisMode (int mode, bool store)
{
    analysisMode = juce::jlimit (0, 2, mode);

    static const std::array<const char*, 3> texts { "ANALYSIS: OFF", "ANALYSIS: MASK", "ANALYSIS: ALL" };
    analysisButton.setButtonText (texts[(size_t) analysisMode]);
    analysisButton.setColour (juce::TextButton::textColourOffId, analysisMode > 0 ? Colours::text : Colours::dim);
    clearButton.setVisible (analysisMode > 0);

    if (store && (int) apvts.state.getProperty (analysisModeProperty, defaultAnalysisMode) != analysisMode)
        apvts.state.setProperty (analysisModeProperty, analysisMode, nullptr);

    repaint();
}

//==============================================================================
void TailVisualiser::timerCallback()
{
    tailTap.process();
    inputTap.process();

    storeFrame();
    analysis.update (tailTap.levelDb, inputTap.levelDb);
    followAnalysisModeInState();

    const auto now = clock();
    updateMaskingPresence (now);
    updateClearPulse (now);

    const auto published = duckGain.load();
    const auto g = std::isfinite (published) ? juce::jlimit (0.0f, 1.0f, published) : 1.0f;
    duckSmooth += (g - duckSmooth) * (duckSmooth > g ? 0.6f : 0.2f); // follows a duck fast, a recovery slowly

    updateSidechainButton();
    updateCamera (now);

    updateFit();
    rebuildGrid();
    rebuildFramePaths();
    repaint();
}

void TailVisualiser::storeFrame()
{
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
    return analysisMode >= 1 && analysis.maskMax > maskingShownAbove;
}

void TailVisualiser::updateMaskingPresence (double now)
{
    const auto present = maskingPresent();

    // While armed the button must stay clickable so the CLEAR can always be taken back.
    if (! clearArmed && clearButton.isEnabled() != present)
        clearButton.setEnabled (present);

    if (present && ! maskingWasPresent)
    {
        pulseEndMs = now + pulseMs;

        if (! hintShown && ! (bool) apvts.state.getProperty (clearUsedProperty, false))
        {
            hintVisible = true;
            hintShown = true;
            hintUntilMs = now + hintMs;
        }
    }

    maskingWasPresent = present;

    if (hintVisible && now > hintUntilMs)
        hintVisible = false;
}

void TailVisualiser::updateClearPulse (double now)
{
    if (pulseEndMs <= 0.0)
        return;

    const auto x = juce::jlimit (0.0, 1.0, (pulseEndMs - now) / pulseMs);
    if (x > 0.0)
    {
        const auto flash = (float) std::abs (std::sin (3.0 * juce::MathConstants<double>::pi * x));
        clearButton.setColour (juce::TextButton::buttonColourId, kMask.withAlpha (flash * 0.55f + 0.25f));
    }
    else
    {
        clearButton.setColour (juce::TextButton::buttonColourId, kMask.withAlpha (0.25f));
        pulseEndMs = 0.0;
    }
}

void TailVisualiser::updateSidechainButton()
{
    const auto active = sidechainActive.load();
    if (active == shownSidechain)
        return;

    shownSidechain = active;
    helpButton.setButtonText (active ? "SIDECHAIN ON  ?" : "NO SIDECHAIN  ?");
    helpButton.setColour (juce::TextButton::textColourOffId, active ? sidechainOnText : Colours::dim);
}

void TailVisualiser::updateCamera (double now)
{
    if (! autoRotate && now - lastDragMs > dragHoldMs)
        autoRotate = true;

    if (autoRotate)
    {
        phase += swingStepSeconds;
        yawTarget = swingAmplitude * (float) std::sin (phase * juce::MathConstants<double>::twoPi / swingPeriodSeconds);
    }

    yaw += (yawTarget - yaw) * yawEasing;
}

//==============================================================================
juce::Point<float> TailVisualiser::project (float x, float y, float z) const noexcept
{
    const auto xr = x * cosYaw + z * sinYaw;
    const auto zr = z * cosYaw - x * sinYaw;
    const auto depth = zr * pitchCos - y * pitchSin;
    const auto s = 1.0f / (depth / cameraDistance + 1.0f);

    auto px = xr * s;
    auto py = -(zr * pitchSin + 0.55f * y * pitchCos) * s;
    fit.transformPoint (px, py);
    return { px, py };
}

void TailVisualiser::updateFit()
{
    cosYaw = std::cos (yaw);
    sinYaw = std::sin (yaw);

    // Fit the scene's bounding box (floor and the top of the tallest ridge) to the plot area,
    // each axis on its own, so the landscape always fills the band it is given.
    fit = {};
    auto minX = std::numeric_limits<float>::max(), maxX = std::numeric_limits<float>::lowest();
    auto minY = minX, maxY = maxX;

    for (const auto x : { -1.0f, 1.0f })
        for (const auto z : { sceneFront, sceneBack })
            for (const auto y : { 0.0f, sceneTop })
            {
                const auto p = project (x, y, z);
                minX = std::min (minX, p.x);
                maxX = std::max (maxX, p.x);
                minY = std::min (minY, p.y);
                maxY = std::max (maxY, p.y);
            }

    const auto scaleX = plotArea.getWidth() / std::max (maxX - minX, 0.001f);
    const auto scaleY = plotArea.getHeight() / std::max (maxY - minY, 0.001f);
    fit = juce::AffineTransform (scaleX, 0.0f, plotArea.getX() - minX * scaleX,
                                 0.0f, scaleY, plotArea.getY() - minY * scaleY);
}

void TailVisualiser::rebuildGrid()
{
    gridPath.clear();
    labelAnchors.clear();

    if (plotArea.isEmpty())
        return;

    for (int n = 0; n <= 8; ++n)
    {
        const auto z = ((float) n / 8.0f - 0.5f) * 1.6f;
        gridPath.startNewSubPath (project (-1.0f, 0.0f, z));
        gridPath.lineTo (project (1.0f, 0.0f, z));
    }

    for (const auto hz : gridFrequencies)
    {
        const auto x = frequencyX (hz);
        const auto front = project (x, 0.0f, sceneFront);
        gridPath.startNewSubPath (front);
        gridPath.lineTo (project (x, 0.0f, sceneBack));
        labelAnchors.push_back (front);
    }
}

void TailVisualiser::rebuildFramePaths()
{
    if (plotArea.isEmpty())
        return;

    segments.clear();

    for (int i = 0; i < numRows; ++i)
    {
        const auto row = (size_t) ((head + 1 + i) % numRows);
        const auto& level = frameLevel[row];
        const auto& bal = frameBalance[row];
        auto& frame = framePaths[(size_t) i];
        const auto isNewest = i == numRows - 1;

        // Older rows crowd towards the back, so the recent past gets most of the depth.
        const auto a = (float) (numRows - 1 - i) / (float) (numRows - 1);
        const auto b = 0.85f * a * a + 0.15f * a;
        frame.recency = std::pow (1.0f - a, 1.5f);
        frame.depthFade = 1.0f - 0.6f * b;
        const auto z = (b - 0.5f) * 1.6f;
        const auto zLeft = (b + 0.012f - 0.5f) * 1.6f;
        const auto zRight = (b - 0.012f - 0.5f) * 1.6f;
        const auto step = b > 0.5f ? 2 : 1;

        frame.outline.clear();
        frame.leftRibbon.clear();
        frame.rightRibbon.clear();
        frame.outline.startNewSubPath (project (-1.0f, 0.0f, z));

        juce::Point<float> previous;
        for (int d = 0; d < numBands; d += step)
        {
            const auto v = level[(size_t) d];
            const auto g = bal[(size_t) d];
            const auto x = bandX (d);
            const auto left = project (x, juce::jlimit (0.0f, 1.0f, v * (1.0f - 0.35f * g)), zLeft);
            const auto right = project (x, juce::jlimit (0.0f, 1.0f, v * (1.0f + 0.35f * g)), zRight);
            const auto point = project (x, v, z);

            frame.outline.lineTo (point);

            if (d == 0)
            {
                frame.leftRibbon.startNewSubPath (left);
                frame.rightRibbon.startNewSubPath (right);
            }
            else
            {
                frame.leftRibbon.lineTo (left);
                frame.rightRibbon.lineTo (right);

                if (isNewest)
                {
                    // Lean towards the louder channel's colour.
                    const auto m = 0.5f * (bal[(size_t) d - 1] + g);
                    const auto channel = m < 0.0f ? Colours::accent : Colours::accent2;
                    segments.push_back ({ { previous, point }, ridgeNeutral.interpolatedWith (channel, std::min (1.0f, 1.4f * std::abs (m))) });
                }
            }

            previous = point;
        }

        frame.outline.lineTo (project (1.0f, 0.0f, z));
        frame.outline.closeSubPath();
    }
}

//==============================================================================
void TailVisualiser::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto e = std::max (0.04f * w, 12.0f);
    plotArea = box (e, 8.0f, w - 2.0f * e, std::max (h - 16.0f, 0.0f) - 14.0f);

    const auto width = getWidth();
    helpButton.setBounds (width - 128, 5, 118, 16);
    clearButton.setBounds (helpButton.getX() - 98, 5, 92, 16);
    analysisButton.setBounds (clearButton.getX() - 110, 5, 104, 16);

    background = {};
    if (getWidth() > 0 && getHeight() > 0)
    {
        background = juce::Image (juce::Image::RGB, getWidth(), getHeight(), false);
        juce::Graphics g (background);
        g.setGradientFill (juce::ColourGradient::vertical (Colours::bg, 0.0f, Colours::panel, h));
        g.fillAll();
    }

    updateFit();
    rebuildGrid();
    rebuildFramePaths();
}

void TailVisualiser::mouseDown (const juce::MouseEvent& e)
{
    hintVisible = false;
    dragStartYaw = yaw;
    dragStartX = e.position.x;
    repaint();
}

void TailVisualiser::mouseDrag (const juce::MouseEvent& e)
{
    autoRotate = false;
    lastDragMs = clock();
    yawTarget = juce::jlimit (-dragLimit, dragLimit, dragStartYaw + (e.position.x - dragStartX) * dragRadiansPerPixel);
}

void TailVisualiser::mouseDoubleClick (const juce::MouseEvent&)
{
    autoRotate = true;
    phase = 0.0;
    yawTarget = 0.0f;
}

//==============================================================================
void TailVisualiser::clearClicked()
{
    auto* history = Presets::historyFor (apvts.processor);

    if (clearArmed)
    {
        ClearAction::restore (apvts, history, clearSaved);
        clearArmed = false;
        clearButton.setButtonText ("CLEAR");
        return;
    }

    const auto saved = ClearAction::apply (apvts, history, analysis.maskSmooth);
    if (! saved)
        return;

    clearSaved = *saved;
    clearArmed = true;
    clearButton.setButtonText ("UNDO CLEAR");

    hintVisible = false;
    apvts.state.setProperty (clearUsedProperty, true, nullptr);
    repaint();
}

void TailVisualiser::showSidechainHelp()
{
    auto help = std::make_unique<juce::Label>();
    help->setText (juce::String (juce::CharPointer_UTF8 (sidechainHelp)), juce::dontSendNotification);
    help->setFont (font (12.5f));
    help->setColour (juce::Label::textColourId, Colours::text);
    help->setJustificationType (juce::Justification::topLeft);
    help->setSize (420, 250);
    juce::CallOutBox::launchAsynchronously (std::move (help), helpButton.getScreenBounds(), nullptr);
}

//==============================================================================
juce::String TailVisualiser::getMaskingLine() const
{
    if (analysisMode == 0 || analysis.maskBand < 0 || analysis.maskMax <= maskingShownAbove)
        return {};

    return "MASKING " + frequencyText (analysis.maskBand) + (shownSidechain ? "  vs SIDECHAIN" : "  vs INPUT");
}

juce::String TailVisualiser::getResonanceLine() const
{
    if (analysisMode != 2 || analysis.resBand < 0)
        return {};

    return (shownSidechain ? "SIDECHAIN RESONANCE " : "INPUT RESONANCE ") + frequencyText (analysis.resBand);
}

juce::String TailVisualiser::getDuckLine() const
{
    if (1.0f - duckSmooth <= 0.005f)
        return {};

    const auto db = duckSmooth > 0.0f ? 20.0f * std::log10 (duckSmooth) : -60.0f;
    return "DUCK " + juce::String (std::max (db, -60.0f), 1) + " dB";
}

//==============================================================================
void TailVisualiser::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // The vertical gradient only changes with the size, so it is drawn once in resized().
    if (background.isValid())
        g.drawImageAt (background, 0, 0);

    if (h > 0.0f)
    {
        // Beyond its radius the glow is fully transparent: only its square needs filling.
        const auto radius = 0.9f * h;
        const auto glowCentre = project (0.0f, 0.0f, sceneBack);
        g.setGradientFill (juce::ColourGradient (Colours::accent2.withAlpha (0.1f), glowCentre,
                                                 Colours::accent2.withAlpha (0.0f), glowCentre.translated (radius, 0.0f), true));
        g.fillRect (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (glowCentre));
    }

    g.setColour (Colours::track.withAlpha (0.55f));
    g.strokePath (gridPath, juce::PathStrokeType (0.75f));

    // Too small for a plot: the landscape goes, the texts and indicators stay.
    if (! plotArea.isEmpty())
    {
        paintLandscape (g);
        paintOverlays (g);
    }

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

void TailVisualiser::paintLandscape (juce::Graphics& g)
{
    const auto t = std::abs (sinYaw); // the ribbons separate as the camera turns
    const auto turnShare = 0.55f * t + 0.45f;

    for (size_t i = 0; i + 1 < (size_t) numRows; ++i)
    {
        const auto& frame = framePaths[i];
        g.setColour (Colours::bg.withAlpha (0.82f)); // hides what lies behind
        g.fillPath (frame.outline);

        const juce::PathStrokeType stroke (frame.depthFade * 0.9f + 0.6f);
        const auto alpha = (frame.recency * 0.7f + 0.1f) * turnShare;
        g.setColour (Colours::accent.withAlpha (alpha));
        g.strokePath (frame.leftRibbon, stroke);
        g.setColour (Colours::accent2.withAlpha (alpha));
        g.strokePath (frame.rightRibbon, stroke);
    }

    const auto& newest = framePaths.back();
    g.setColour (Colours::bg);
    g.fillPath (newest.outline);
    g.setGradientFill (juce::ColourGradient::vertical (Colours::accent.withAlpha (0.38f), plotArea.getY(),
                                                       Colours::accent2.withAlpha (0.04f), plotArea.getBottom()));
    g.fillPath (newest.outline);

    if (t > 0.05f)
    {
        const juce::PathStrokeType stroke (1.2f);
        g.setColour (Colours::accent.withAlpha (0.6f * t));
        g.strokePath (newest.leftRibbon, stroke);
        g.setColour (Colours::accent2.withAlpha (0.6f * t));
        g.strokePath (newest.rightRibbon, stroke);
    }

    for (const auto& segment : segments)
    {
        g.setColour (segment.colour.withAlpha (0.45f));
        g.drawLine (segment.line, 3.0f);
        g.setColour (segment.colour);
        g.drawLine (segment.line, 1.3f);
    }
}

void TailVisualiser::paintOverlays (juce::Graphics& g)
{
    if (analysisMode > 0)
    {
        // The lowest segment never carries the overlay.
        for (size_t k = 1; k < segments.size(); ++k)
        {
            const auto m = analysis.maskSmooth[k];
            if (m >= overlayFrom)
            {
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
                const auto x = bandX (i);
                g.setColour (kResonance.withAlpha (0.6f * r + 0.35f));
                g.drawLine ({ project (x, 0.0f, sceneFront), project (x, 0.25f * r + 0.12f, sceneFront) }, 1.5f * r + 1.5f);
            }
        }
    }

    g.setFont (font (9.5f));
    g.setColour (Colours::dim);
    for (size_t k = 0; k < labelAnchors.size() && k < gridLabels.size(); ++k)
    {
        const auto anchor = labelAnchors[k];
        g.drawText (gridLabels[k], juce::Rectangle<float> (anchor.x - 20.0f, anchor.y + 2.0f, 40.0f, 12.0f),
                    juce::Justification::centred, false);
    }
}

void TailVisualiser::paintTexts (juce::Graphics& g)
{
    g.setFont (font (9.0f, true));
    g.setColour (Colours::dim);
    g.drawText ("L", juce::Rectangle<float> (10.0f, 6.0f, 10.0f, 10.0f), juce::Justification::centred, false);
    g.drawText ("R", juce::Rectangle<float> (54.0f, 6.0f, 10.0f, 10.0f), juce::Justification::centred, false);
    g.setGradientFill (juce::ColourGradient::horizontal (Colours::accent, 10.0f, Colours::accent2, 64.0f));
    g.fillRoundedRectangle (20.0f, 9.0f, 34.0f, 4.0f, 2.0f);

    auto area = box (10.0f, 6.0f, (float) getWidth() - 20.0f, (float) getHeight() - 12.0f);
    g.setFont (font (10.0f, true));

    auto drawLine = [&] (const juce::String& text, juce::Colour colour)
    {
        const auto line = area.removeFromTop (std::min (12.0f, area.getHeight()));
        g.setColour (colour);
        g.drawText (text, line, juce::Justification::centredTop, false);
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
    const auto strength = (float) juce::jlimit (0.0, 1.0, (hintUntilMs - clock()) / hintFadeMs);
    const auto hintWidth = std::min (w - 40.0f, 520.0f);
    const auto frame = box ((w - hintWidth) * 0.5f, h - 41.0f, hintWidth, 22.0f);

    g.setColour (Colours::panel.withAlpha (0.92f * strength));
    g.fillRoundedRectangle (frame, 6.0f);
    g.setColour (kMask.withAlpha (strength));
    g.drawRoundedRectangle (frame, 6.0f, 1.0f);

    g.setColour (Colours::text.withAlpha (strength));
    g.setFont (font (11.0f));
    g.drawFittedText (hintText, box (frame.getX() + 8.0f, frame.getY(), hintWidth - 16.0f, 22.0f).toNearestInt(),
                      juce::Justification::centred, 1, 0.8f);
}

void TailVisualiser::paintDuck (juce::Graphics& g)
{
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
