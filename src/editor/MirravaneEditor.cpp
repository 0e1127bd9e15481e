/*
 * Builds the plugin window on a canvas of fixed design size that is scaled as a whole to the
 * window: layOut places every control once in design coordinates, and resized only changes the
 * canvas transform. Controls are bound to processor parameters through attachments, while the page
 * and matrix view toggles are stored as properties on the parameter state's root so they persist
 * with it. A 30 Hz timer polls the processor's atomics for the wet meter, the duck overlay and the
 * knobs' modulation rings, repaints only what changed, and follows view flags changed by a host
 * restore. Undo and redo reach the processor's history through two buttons, its change callback
 * and the Cmd/Ctrl+Z keys.
 */
#include "editor/MirravaneEditor.h"

#include "editor/Colours.h"
#include "export/ImpulseResponsePrint.h"
#include "processor/ParamIDs.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
// The three main arrays run in parallel: entry i of ids, labels and tooltips makes one knob. Order
// fixes layout position, and layOut relies on decay being index 2 and predelay index 3 to attach
// the sync controls.
constexpr const char* mainIds[] { "mix", "size", "decay", "predelay", "tone", "mod", "width", "duck" };
constexpr const char* mainLabels[] { "MIX", "SIZE", "DECAY", "PREDELAY", "TONE", "MOD", "WIDTH", "DUCK" };
constexpr const char* mainTooltips[] {
    "Dry / wet balance. 100 % = reverb only (use on a return track).",
    "Room size: scales every delay line. Small = tight and dense, large = slow and wide.",
    "RT60: how long the tail takes to fall by 60 dB. SYNC below ties it to bars.",
    "Gap before the reverb starts. Larger values keep the source clear. SYNC ties it to a note value.",
    "Treble damping inside the tail: left = dark, right = bright.",
    "Pitch modulation of the tail: adds lushness and hides metallic ringing.",
    "Stereo width of the tail: 0 = mono, 100 = full.",
    "Ducks the reverb when the sidechain (or the dry input) plays. Release time is DUCK REL.",
};

// Parallel arrays for the second row; each id is used to build a slider attachment, so it must
// name a parameter in the state tree.
constexpr const char* smallIds[] { "early", "diffusion", "bassMult", "bassXover", "highCut",
                                   "lowCut", "duckRelease", "tailEqFreq", "tailEqGain" };
constexpr const char* smallLabels[] { "EARLY", "DIFFUSE", "BASS X", "XOVER", "HI CUT",
                                      "LO CUT", "DUCK REL", "EQ FREQ", "EQ CUT" };
constexpr const char* smallTooltips[] {
    "Early reflections level: the first echoes before the tail builds. More = closer, more defined room.",
    "Input diffusion: smooths the attack of the tail. Low = grainy and discrete, high = washed.",
    "Bass multiplier: low-frequency decay relative to the rest. Below 1 tightens the low end, above 1 makes it boom.",
    "Crossover frequency for the bass multiplier.",
    "Low-pass on the wet signal. Pull it down to sit a reverb behind a mix.",
    "High-pass on the way into the reverb. Keeps kick and bass out of the tail.",
    "How fast the ducked reverb comes back after the sidechain signal stops.",
    "Centre of the tail EQ cut (set automatically by CLEAR).",
    "Depth of the tail EQ cut. 0 dB = off.",
};

// These counts drive the construction loops, which index the arrays directly, so they must equal
// the array lengths.
constexpr int numMainKnobs = 8;
constexpr int numSmallKnobs = 9;
constexpr int headerHeight = 60;

// Help that names what a user of this platform does with the captured tail and the printed response.
#if JUCE_MAC
constexpr const char* captureTooltip = "CAPTURE records the reverb tail; then drag the strip into Live to drop it on a track as audio.";
constexpr const char* printIrTooltip = "Render the current settings as an impulse response WAV (for Live's Convolution Reverb, or to share)";
#else
constexpr const char* captureTooltip = "CAPTURE records the reverb tail; then drag the strip onto a track in your DAW to drop it there as audio.";
constexpr const char* printIrTooltip = "Render the current settings as an impulse response WAV (for a convolution reverb such as "
                                       "x42-zconvo or LSP Impulse Reverb, or to share)";
#endif

// The shortcut as this platform's users know it.
#if JUCE_MAC
constexpr const char* undoShortcut = "  (Cmd+Z)";
constexpr const char* redoShortcut = "  (Cmd+Shift+Z)";
#else
constexpr const char* undoShortcut = "  (Ctrl+Z)";
constexpr const char* redoShortcut = "  (Ctrl+Shift+Z)";
#endif

void styleChooser (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, Colours::track);
    box.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    box.setColour (juce::ComboBox::textColourId, Colours::text);
    box.setColour (juce::ComboBox::arrowColourId, Colours::dim);
}

// Header buttons toggle on click; their onClick handlers read the toggle state the click has just
// set.
void styleHeaderButton (juce::TextButton& button, juce::Colour onColour)
{
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonColourId, Colours::track);
    button.setColour (juce::TextButton::buttonOnColourId, onColour);
    button.setColour (juce::TextButton::textColourOffId, Colours::text);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
}

} // namespace

MirravaneEditor::MirravaneEditor (MirravaneProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      presetBar (p.apvts),
      tailDrag (p.capture),
      predelaySyncControl (p.apvts, ParamID::predelaySync, ParamID::predelayNote),
      decaySyncControl (p.apvts, ParamID::decaySync, ParamID::decayBars),
      abBar (p),
      visualiser (p.apvts, p.tailTap, p.inputTap, p.duckGain, p.sidechainActive),
      pageView (p),
      matrixPanel (p)
{
    setLookAndFeel (&lookAndFeel);
    // The canvas paints through this callback, so the header and meter are drawn in design
    // coordinates and scale with everything else.
    canvas.onPaint = [this] (juce::Graphics& g) { paintCanvas (g); };
    // Both paint every pixel they cover, so neither the host window nor the editor clears under them.
    canvas.setOpaque (true);
    setOpaque (true);
    addAndMakeVisible (canvas);

    // Main knobs get wider value boxes and larger labels than the second row.
    for (int i = 0; i < numMainKnobs; ++i)
        addKnob (knobs, mainIds[i], mainLabels[i], mainTooltips[i], 70, 18, 12.0f);
    for (int i = 0; i < numSmallKnobs; ++i)
        addKnob (smallKnobs, smallIds[i], smallLabels[i], smallTooltips[i], 58, 14, 10.0f);

    canvas.addAndMakeVisible (presetBar);

    // Item ids start at 1 because a combo box reserves 0 for no selection; the attachment maps
    // choice index i to id i + 1, which lines up with the engine's name order.
    modeBox.addItemList (juce::StringArray (ReverbEngine::modeNames, ReverbEngine::numModes), 1);
    colourBox.addItemList (juce::StringArray (ReverbEngine::colourNames, ReverbEngine::numColours), 1);
    for (auto* box : { &modeBox, &colourBox })
    {
        styleChooser (*box);
        canvas.addAndMakeVisible (*box);
    }
    modeBox.setTooltip ("Algorithm: Hall, Plate, Chamber, Room, Cathedral, Nonlin (gated), Reverse");
    colourBox.setTooltip ("Era colour: Now is clean; 1980s rolls off at 15 kHz; 1970s is darker with random pitch wobble");
    modeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (p.apvts, ParamID::mode, modeBox);
    colourAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (p.apvts, ParamID::colour, colourBox);

    for (auto [label, text] : { std::pair { &modeLabel, "MODE" }, std::pair { &colourLabel, "COLOUR" } })
    {
        label->setText (text, juce::dontSendNotification);
        label->setFont (juce::FontOptions (10.0f, juce::Font::bold));
        label->setJustificationType (juce::Justification::centredRight);
        canvas.addAndMakeVisible (*label);
    }

    freezeButton.setTooltip ("Hold the tail forever (also: any held MIDI note or the sustain pedal).");
    abBar.setTooltip ("A/B: two full settings to compare. COPY clones the active one to the other; MATCH level-matches them.");
    presetBar.setTooltip ("Presets: factory by category, your own with tags and favourites.");
    tailDrag.setTooltip (captureTooltip);

    for (auto* button : { &undoButton, &redoButton })
    {
        button->setColour (juce::TextButton::buttonColourId, Colours::track);
        button->setColour (juce::TextButton::textColourOffId, Colours::text);
        canvas.addAndMakeVisible (*button);
    }
    // The history's change callback keeps the buttons' enabled state and tooltips current; the
    // destructor clears it.
    undoButton.onClick = [this] { processor.history.undo(); };
    redoButton.onClick = [this] { processor.history.redo(); };
    processor.history.onChange = [this] { refreshUndoButtons(); };
    refreshUndoButtons();

    setWantsKeyboardFocus (true);

    canvas.addAndMakeVisible (freezeButton);
    freezeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (p.apvts, ParamID::freeze, freezeButton);

    // Ids run 1 to 3, so id 2 is TUNED: the note slider is shown only in that mode, and layOut
    // runs again so the bottom row gives it room or takes it back.
    freezeModeBox.addItemList ({ "NORMAL", "TUNED", "SPECTRAL" }, 1);
    freezeModeBox.setTooltip ("Freeze flavour: Normal holds the loop; Tuned rings the tail at the held MIDI note (or Freeze Note); "
                              "Spectral resynthesises the tail's spectrum endlessly");
    styleChooser (freezeModeBox);
    freezeModeBox.onChange = [this]
    {
        freezeNoteSlider.setVisible (freezeModeBox.getSelectedId() == 2);
        layOut();
    };
    canvas.addAndMakeVisible (freezeModeBox);
    freezeModeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (p.apvts, ParamID::freezeMode, freezeModeBox);

    freezeNoteSlider.setSliderStyle (juce::Slider::LinearBar);
    freezeNoteSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 20);
    freezeNoteSlider.setTooltip ("Pitch of the Tuned freeze when no MIDI note is held (drag up/down)");
    freezeNoteSlider.setColour (juce::Slider::trackColourId, Colours::accent2.withAlpha (static_cast<juce::uint8> (0x73)));
    freezeNoteSlider.setColour (juce::Slider::backgroundColourId, Colours::track);
    // Added hidden; visibility follows the freeze mode just below.
    canvas.addChildComponent (freezeNoteSlider);
    freezeNoteAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (p.apvts, ParamID::freezeNote, freezeNoteSlider);
    // Set after the attachment, which installs the parameter's own text functions.
    freezeNoteSlider.textFromValueFunction = [] (double value)
    {
        // Shows the note as a name with sharps and an octave, middle C in octave 3, so 60 reads
        // "C3".
        return juce::MidiMessage::getMidiNoteName (juce::roundToInt (value), true, true, 3);
    };
    freezeNoteSlider.valueFromTextFunction = [] (const juce::String& text)
    {
        // Typed text counts only when it starts with digits, clamped to 127 above: "200" gives
        // 127, while a note name such as "C3" or a leading minus sign gives 0.
        const auto trimmed = text.trimStart();
        if (! juce::CharacterFunctions::isDigit (trimmed[0]))
            return 0.0;
        return static_cast<double> (juce::jmin (trimmed.getLargeIntValue(), static_cast<juce::int64> (127)));
    };
    // Refreshes the shown text so it uses the note-name function at once, not the parameter's
    // text.
    freezeNoteSlider.updateText();
    freezeNoteSlider.setVisible (freezeModeBox.getSelectedId() == 2);

    printIrButton.setTooltip (printIrTooltip);
    printIrButton.setColour (juce::TextButton::buttonColourId, Colours::track);
    printIrButton.setColour (juce::TextButton::textColourOffId, Colours::text);
    printIrButton.onClick = [this] { printImpulseResponse(); };
    canvas.addAndMakeVisible (printIrButton);

    canvas.addAndMakeVisible (tailDrag);
    canvas.addAndMakeVisible (abBar);
    canvas.addAndMakeVisible (visualiser);
    canvas.addAndMakeVisible (predelaySyncControl);
    canvas.addAndMakeVisible (decaySyncControl);

    pushViewButton.setTooltip ("Show the controls as 8-parameter pages, in the same order a Push controller shows them");
    styleHeaderButton (pushViewButton, Colours::accent);
    pushViewButton.onClick = [this] { setPushViewEnabled (pushViewButton.getToggleState()); };
    canvas.addAndMakeVisible (pushViewButton);
    canvas.addChildComponent (pageView);

    matrixButton.setTooltip ("Modulation matrix: LFOs, envelopes and MIDI routed to any control");
    styleHeaderButton (matrixButton, Colours::accent2);
    matrixButton.onClick = [this] { setMatrixViewEnabled (matrixButton.getToggleState()); };
    canvas.addAndMakeVisible (matrixButton);
    canvas.addChildComponent (matrixPanel);

    // Views are restored from the state's root flags; with both flags set, refreshControlArea lets
    // the matrix win.
    setPushViewEnabled (rootFlag ("pushView"));
    setMatrixViewEnabled (rootFlag ("matrixView"));

    // Children made their text boxes with the default look before they had a parent; redo them in ours.
    sendLookAndFeelChange();

    setResizable (true, true);
    setResizeLimits (660, 540, 1650, 1350);
    // A fixed aspect ratio keeps the window's shape equal to the canvas's, so uniform scaling
    // fills it; resized still takes the smaller of the two ratios.
    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio ((double) designWidth / designHeight);
    // The canvas always keeps the design size; only its transform changes with the window.
    canvas.setBounds (0, 0, designWidth, designHeight);
    // layOut carves from the canvas's local bounds, so the canvas must have its size first.
    layOut();
    setSize (designWidth, designHeight);

    // At 30 Hz the interval reads back as 33 ms, which the two child timers below reuse.
    startTimerHz (30);

    // The tail display and the matrix meters step every 33 ms too: restarted together with this
    // timer, one wake-up of the message thread serves all three.
    visualiser.startTimer (getTimerInterval());
    matrixPanel.startTimer (getTimerInterval());
}

MirravaneEditor::~MirravaneEditor()
{
    // The timer stops first so no callback reaches a half-destroyed editor.
    stopTimer();
    // The history outlives this window; it must not call back into it.
    processor.history.onChange = nullptr;
    // The look-and-feel is a member destroyed with the editor, so the editor stops using it before
    // that happens.
    setLookAndFeel (nullptr);
}

void MirravaneEditor::addKnob (std::vector<std::unique_ptr<Knob>>& row, const char* id, const char* labelText,
                               const char* tooltip, int textBoxWidth, int textBoxHeight, float labelFontHeight)
{
    // Rotary knobs that follow a drag in either direction.
    auto knob = std::make_unique<Knob>();
    knob->slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob->slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, textBoxWidth, textBoxHeight);
    knob->label.setText (labelText, juce::dontSendNotification);
    knob->label.setJustificationType (juce::Justification::centred);
    knob->label.setFont (juce::FontOptions (labelFontHeight, juce::Font::bold));
    knob->slider.setTooltip (tooltip);
    canvas.addAndMakeVisible (knob->slider);
    canvas.addAndMakeVisible (knob->label);
    // The attachment installs the parameter's own text conversion, which the wrapper below
    // captures as parse; the unit suffix is set afterwards.
    knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, id, knob->slider);
    // The value reads with its unit, as the page view and the host show it; typed text may carry it or not.
    if (auto* parameter = processor.apvts.getParameter (id); parameter != nullptr && parameter->getLabel().isNotEmpty())
        knob->slider.setTextValueSuffix (" " + parameter->getLabel());

    // Text that is no number leaves the value where it was (the slider strips the unit first).
    auto* slider = &knob->slider;
    // After an optional sign and an optional leading dot the text must start with a digit: "-.5"
    // and "12 ms" parse, "abc" or "+x" return the slider's current value so nothing moves. Without
    // an installed function the plain number is used.
    knob->slider.valueFromTextFunction = [slider, parse = knob->slider.valueFromTextFunction] (const juce::String& text)
    {
        const auto t = text.trim();
        auto digits = t.startsWithChar ('-') || t.startsWithChar ('+') ? t.substring (1) : t;
        if (digits.startsWithChar ('.'))
            digits = digits.substring (1);
        if (! juce::CharacterFunctions::isDigit (digits[0]))
            return slider->getValue();
        return parse != nullptr ? parse (t) : t.getDoubleValue();
    };
    // The index into the modulation targets, or -1 for knobs that cannot be modulated, which
    // updateModRing then skips.
    knob->modTarget = modTargetFor (id);
    row.push_back (std::move (knob));
}

int MirravaneEditor::modTargetFor (const juce::String& id)
{
    for (size_t i = 0; i < ParamID::targets.size(); ++i)
        if (id == ParamID::targets[i])
            return static_cast<int> (i);
    return -1;
}

bool MirravaneEditor::rootFlag (const char* property) const
{
    // A property that was never set reads as false.
    return static_cast<bool> (processor.apvts.state.getProperty (property, false));
}

void MirravaneEditor::setRootFlag (const char* property, bool on)
{
    // An unchanged flag leaves the state tree untouched, so its listeners are not notified for
    // nothing.
    if (rootFlag (property) != on)
        processor.apvts.state.setProperty (property, on, nullptr);
}

void MirravaneEditor::setPushViewEnabled (bool on)
{
    // Without notification, setting the button from state does not re-enter its onClick.
    pushViewButton.setToggleState (on, juce::dontSendNotification);
    setRootFlag ("pushView", on);
    refreshControlArea();
}

void MirravaneEditor::setMatrixViewEnabled (bool on)
{
    matrixButton.setToggleState (on, juce::dontSendNotification);
    setRootFlag ("matrixView", on);
    refreshControlArea();
}

void MirravaneEditor::refreshControlArea()
{
    // The matrix wins over the page view, and the knobs show only when neither is on: matrix on
    // gives the matrix, push alone gives the pages, neither gives the knobs and their sync
    // controls.
    const bool matrix = matrixButton.getToggleState();
    const bool page = pushViewButton.getToggleState() && ! matrix;
    const bool knobsShown = ! matrix && ! page;

    for (auto* row : { &knobs, &smallKnobs })
        for (auto& knob : *row)
        {
            knob->slider.setVisible (knobsShown);
            knob->label.setVisible (knobsShown);
        }
    predelaySyncControl.setVisible (knobsShown);
    decaySyncControl.setVisible (knobsShown);
    pageView.setVisible (page);
    matrixPanel.setVisible (matrix);
}

void MirravaneEditor::refreshUndoButtons()
{
    // Each tooltip names the label of the step that the next undo or redo would apply.
    const auto& undoStack = processor.history.getUndoStack();
    const auto& redoStack = processor.history.getRedoStack();

    undoButton.setEnabled (! undoStack.empty());
    redoButton.setEnabled (! redoStack.empty());
    undoButton.setTooltip (undoStack.empty() ? juce::String ("Nothing to undo")
                                             : "Undo " + undoStack.back().label + undoShortcut);
    redoButton.setTooltip (redoStack.empty() ? juce::String ("Nothing to redo")
                                             : "Redo " + redoStack.back().label + redoShortcut);
}

bool MirravaneEditor::keyPressed (const juce::KeyPress& key)
{
    // X11 reports the letter in the case the modifiers produce.
    const auto code = key.getKeyCode();
    // Both cases of Z are accepted; the command modifier is Cmd on a Mac and Ctrl elsewhere. Any
    // other key returns false so it goes on to the parent and host.
    if ((code != 'Z' && code != 'z') || ! key.getModifiers().isCommandDown())
        return false;

    if (key.getModifiers().isShiftDown())
        processor.history.redo();
    else
        processor.history.undo();
    return true;
}

void MirravaneEditor::printImpulseResponse()
{
    namespace IR = ImpulseResponsePrint;

    // The sample rate is taken when the button is clicked, not when the file is chosen.
    const double sampleRate = IR::sampleRateFor (processor);
    // Held in a member so the chooser lives on while its asynchronous dialog is open.
    fileChooser = std::make_unique<juce::FileChooser> (IR::chooserTitle, IR::suggestedFile (processor), IR::filePattern);

    const auto chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
    fileChooser->launchAsync (chooserFlags, [this, sampleRate] (const juce::FileChooser& chooser)
    {
        const auto chosen = chooser.getResult();
        // An empty result means the dialog was cancelled.
        if (chosen == juce::File())
            return;

        // The chosen name gets a WAV extension before rendering, so the file written and the file
        // revealed are the same.
        const auto file = IR::withWavExtension (chosen);
        const auto result = IR::render (processor, file, sampleRate);
        if (result.failed())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, IR::failureTitle,
                                                    result.getErrorMessage());
        else
            file.revealToUser();
    });
}

//==============================================================================
void MirravaneEditor::updateModRing (Knob& knob)
{
    // Knobs with no target, and knobs hidden behind another view, are skipped.
    if (knob.modTarget < 0 || ! knob.slider.isVisible())
        return;

    const auto target = static_cast<size_t> (knob.modTarget);
    const bool active = processor.modTargetActive[target].load (std::memory_order_relaxed);
    const float norm = processor.modTargetNorm[target].load (std::memory_order_relaxed);

    // Repaints only when the active flag changes or, while active, the normalised value has moved
    // by at least 0.004; an inactive knob is never repainted for value drift.
    if (active == knob.lastActive && (! active || std::abs (norm - knob.lastNorm) < 0.004f))
        return;

    knob.lastActive = active;
    knob.lastNorm = norm;
    // The ring state travels as slider properties, and the repaint lets the slider's drawing pick
    // it up.
    knob.slider.getProperties().set ("modActive", active);
    knob.slider.getProperties().set ("modNorm", static_cast<double> (norm));
    knob.slider.repaint();
}

void MirravaneEditor::updateModRings()
{
    for (auto* row : { &knobs, &smallKnobs })
        for (auto& knob : *row)
            updateModRing (*knob);
}

void MirravaneEditor::timerCallback()
{
    updateModRings();

    // Peak hold with release: each tick keeps the larger of 0.85 times the held peak and the new
    // peak, a fall of about 1.4 dB per tick, around 42 dB a second at 30 Hz.
    meterPeak = juce::jmax (meterPeak * 0.85f, processor.wetPeak.load (std::memory_order_relaxed));
    meterDuck = processor.duckGain.load (std::memory_order_relaxed);

    // Only a change that moves the bar or the overlay costs a repaint, and then only of the meter.
    const float d = meterPeak > 0.0f ? juce::jmax (20.0f * std::log10 (meterPeak), -60.0f) + 60.0f : 0.0f;
    const float fraction = juce::jlimit (0.0f, 1.0f, d / 60.0f);
    // A step of 0.002 is about a third of a pixel on a 160-pixel trough.
    if (std::abs (fraction - shownMeterFraction) >= 0.002f || std::abs (meterDuck - shownMeterDuck) >= 0.002f)
    {
        // The rectangle is worked out from the old shown values, so they are replaced only
        // afterwards.
        canvas.repaint (meterChange (shownMeterFraction, fraction, shownMeterDuck, meterDuck));
        shownMeterFraction = fraction;
        shownMeterDuck = meterDuck;
    }

    // A host restore changes the root properties; follow it here.
    if (rootFlag ("pushView") != pushViewButton.getToggleState())
        setPushViewEnabled (rootFlag ("pushView"));
    if (rootFlag ("matrixView") != matrixButton.getToggleState())
        setMatrixViewEnabled (rootFlag ("matrixView"));
}

//==============================================================================
void MirravaneEditor::paint (juce::Graphics& g)
{
    // Only a sliver of rounding can show beside the scaled canvas, which paints all of itself.
    g.excludeClipRegion (canvas.getBoundsInParent().reduced (1));
    if (! g.isClipEmpty())
        g.fillAll (Colours::bg);
}

void MirravaneEditor::paintCanvas (juce::Graphics& g)
{
    const int w = designWidth;
    const int hh = headerHeight;

    g.fillAll (Colours::bg);

    // The header fades from the panel colour at the top into the background at its lower edge.
    g.setGradientFill (juce::ColourGradient (Colours::panel, 0.0f, 0.0f, Colours::bg, 0.0f, static_cast<float> (hh), false));
    g.fillRect (0, 0, w, hh);

    // The meter's own repaint covers only its trough: the titles and scale are laid out only when seen
    // (their glyphs keep clear of the header's edges, which repaints beside the display may graze).
    if (g.clipRegionIntersects ({ 20, 4, meterArea().getX() - 22, hh - 8 }))
    {
        g.setColour (Colours::text);
        g.setFont (juce::FontOptions (22.0f, juce::Font::bold));
        g.drawText ("MIRRAVANE", juce::Rectangle<int> (20, 0, w - 40, hh), juce::Justification::centredLeft, true);

        g.setColour (Colours::dim);
        g.setFont (juce::FontOptions (11.0f));
        g.drawText (juce::String::fromUTF8 ("ZERO LATENCY  \xc2\xb7  SIDECHAIN DUCK  \xc2\xb7  MIDI FREEZE"),
                    juce::Rectangle<int> (20, 18, w - 40, hh), juce::Justification::centredLeft, true);
    }

    paintMeter (g);
}

juce::Rectangle<int> MirravaneEditor::meterArea() const
{
    // The meter with its caption above and its dB scale below.
    const int m = juce::jmin (designWidth - 40, 160);
    return { designWidth - 20 - m, 6, m, headerHeight - 8 };
}

juce::Rectangle<int> MirravaneEditor::meterTroughArea() const
{
    const int m = juce::jmin (designWidth - 40, 160);
    // The trough sits 20 pixels down and is headerHeight - 40 tall, never negative.
    return { designWidth - 20 - m, 20, m, juce::jmax (headerHeight - 40, 0) };
}

juce::Rectangle<int> MirravaneEditor::meterChange (float oldFraction, float newFraction, float oldDuck, float newDuck) const
{
    const auto trough = meterTroughArea();
    // A negative old value means nothing has been shown yet, so the whole trough is repainted.
    if (oldFraction < 0.0f || oldDuck < 0.0f)
        return trough; // nothing shown yet

    // Only the stretch between the old and the new end of the bar, and between the old and the new
    // start of the duck overlay, looks different, with the bar's rounded end on either side of it.
    // A bar shorter than its two rounded ends changes its shape all along.
    constexpr float corner = 4.0f;
    const auto m = (float) trough.getWidth();
    float from = m, to = 0.0f;
    // Each call widens the [from, to] span: on a 160-wide trough, old 0.5 and new 0.6 give 80 and
    // 96, and with the 5-pixel margin of a rounded end the span becomes 75 to 101.
    const auto include = [&] (float a, float b, bool roundedEnd)
    {
        a = juce::jlimit (0.0f, 1.0f, a) * m;
        b = juce::jlimit (0.0f, 1.0f, b) * m;
        if (juce::exactlyEqual (a, b))
            return;
        const auto margin = roundedEnd ? corner + 1.0f : 1.0f;
        // When the shorter end lies within two corner radii of the start, its rounding reshapes
        // the bar from its start, so the span is taken from 0.
        from = std::min (from, std::min (a, b) < 2.0f * corner && roundedEnd ? 0.0f : std::min (a, b) - margin);
        to = std::max (to, std::max (a, b) + margin);
    };
    include (oldFraction, newFraction, true);
    include (oldDuck, newDuck, false);
    // Both pairs equal leaves an empty rectangle.
    if (to <= from)
        return {};

    const int left = trough.getX() + (int) std::floor (from);
    const int right = trough.getX() + (int) std::ceil (to);
    // The intersection keeps the margins from spilling past the trough.
    return juce::Rectangle<int> (left, trough.getY(), right - left, trough.getHeight()).getIntersection (trough);
}

void MirravaneEditor::paintMeter (juce::Graphics& g)
{
    const int hh = headerHeight;
    const auto m = static_cast<float> (juce::jmin (designWidth - 40, 160));
    const auto mh = static_cast<float> (juce::jmax (hh - 40, 0));
    const auto x0 = static_cast<float> (designWidth - 20) - m;
    const float y = 20.0f;

    // The trough's own repaint, rounded out to device pixels, may graze a row beside it: not the texts.
    const bool labelsSeen = g.clipRegionIntersects (meterArea().withBottom (18))
                         || g.clipRegionIntersects (meterArea().withTop (juce::roundToInt (y + mh) + 2));
    if (labelsSeen)
    {
        g.setColour (Colours::dim);
        g.setFont (juce::FontOptions (9.0f, juce::Font::bold));
        g.drawText ("WET", juce::Rectangle<float> (x0, 8.0f, m, 11.0f), juce::Justification::bottomLeft, false);
    }

    g.setColour (Colours::track);
    g.fillRoundedRectangle (x0, y, m, mh, 4.0f);

    // Wet level over 60 dB, with the duck overlay dimming the part the ducker takes away.
    const float d = meterPeak > 0.0f ? juce::jmax (20.0f * std::log10 (meterPeak), -60.0f) + 60.0f : 0.0f;
    const float f = juce::jlimit (0.0f, 1.0f, d / 60.0f);
    g.setGradientFill (juce::ColourGradient (Colours::accent, x0, 0.0f, Colours::accent2, x0 + m, 0.0f, false));
    g.fillRoundedRectangle (x0, y, f * m, mh, 4.0f);

    // A duck gain of 1 puts the overlay at the right end with no width; 0.5 dims the right half.
    const float duckStart = x0 + meterDuck * m;
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x80)));
    g.fillRect (duckStart, y, juce::jmax (0.0f, x0 + m - duckStart), mh);

    // The dB scale: ticks across the trough's lower edge and their values beneath.
    g.setFont (juce::FontOptions (8.5f));
    for (const int db : { -48, -36, -24, -12, 0 })
    {
        // A tick sits at (db + 60) / 60 of the width: -12 dB falls at 0.8 of the trough.
        const float x = x0 + m * static_cast<float> (db + 60) / 60.0f;
        g.setColour (Colours::bg.withAlpha (0.7f));
        g.fillRect (x - 0.5f, y + mh - 4.0f, 1.0f, 4.0f);
        // Ticks sit on the trough, just repainted, so they are always drawn; their values only
        // when the scale row is in the clip.
        if (! labelsSeen)
            continue;

        g.setColour (Colours::dim);
        const auto text = db == 0 ? juce::String ("0 dB") : juce::String (db);
        const float tw = db == 0 ? 20.0f : 18.0f;
        const auto just = db == 0 ? juce::Justification::centredRight : juce::Justification::centred;
        // The 0 dB label is right-aligned at the trough's end so it does not hang past the right
        // edge.
        const float left = db == 0 ? x0 + m - tw : x - tw * 0.5f;
        g.drawText (text, juce::Rectangle<float> (left, y + mh + 1.0f, tw, 10.0f), just, false);
    }
}

void MirravaneEditor::resized()
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    // Uniform scale from the tighter of the two ratios, kept at least 0.01 so a zero-sized window
    // still gives an invertible transform.
    scale = juce::jmax (0.01f, juce::jmin (w / designWidth, h / designHeight));
    canvas.setTransform (juce::AffineTransform::scale (scale));
}

void MirravaneEditor::layOut()
{
    const int w = designWidth;
    const int h = designHeight;
    auto area = canvas.getLocalBounds();

    area.removeFromTop (headerHeight);
    // The tail display takes a quarter of the design height under the header.
    visualiser.setBounds (area.removeFromTop (juce::roundToInt (h * 0.25)));

    // The choosers fill the row from the right, and the preset bar takes the first 360 pixels of
    // what remains.
    auto row = area.removeFromTop (34).reduced (20, 5);
    colourBox.setBounds (row.removeFromRight (90));
    colourLabel.setBounds (row.removeFromRight (56));
    modeBox.setBounds (row.removeFromRight (104));
    modeLabel.setBounds (row.removeFromRight (46));
    row.removeFromRight (8);
    presetBar.setBounds (row.removeFromLeft (360));

    auto bottom = area.removeFromBottom (64).reduced (20, 8);
    freezeButton.setBounds (bottom.removeFromLeft (84));
    freezeModeBox.setBounds (bottom.removeFromLeft (92).reduced (0, 10));
    bottom.removeFromLeft (6);
    if (freezeNoteSlider.isVisible())
        freezeNoteSlider.setBounds (bottom.removeFromLeft (64).reduced (0, 10));
    // The A/B strip and the print button come off the right, and the capture strip gets whatever
    // is left in the middle.
    abBar.setBounds (bottom.removeFromRight (280));
    printIrButton.setBounds (bottom.removeFromRight (74).reduced (0, 8));
    tailDrag.setBounds (bottom.reduced (10, 0));

    // Header buttons are placed from the right edge: the push button ends at w - 192, 12 pixels
    // short of the meter, which starts at w - 180.
    const int pushX = w - 276;
    const int matrixX = pushX - 82;
    const int redoX = matrixX - 56;
    const int undoX = redoX - 52;
    pushViewButton.setBounds (pushX, 18, 84, 22);
    matrixButton.setBounds (matrixX, 18, 74, 22);
    redoButton.setBounds (redoX, 18, 48, 22);
    undoButton.setBounds (undoX, 18, 48, 22);

    pageView.setBounds (area);
    matrixPanel.setBounds (area);

    const int areaHeight = area.getHeight();
    // The small-knob row takes a quarter of the remaining area, at least 72 pixels, but never more
    // than the area.
    const auto smallRow = area.removeFromBottom (juce::jmin (areaHeight, juce::jmax (72, areaHeight / 4)));
    // Nine equal columns across w - 24, starting 16 in, each cell 8 pixels narrower than its
    // column to leave a gap.
    const int smallColumn = juce::jmax (0, w - 24) / numSmallKnobs;
    for (size_t i = 0; i < smallKnobs.size(); ++i)
    {
        juce::Rectangle<int> cell (16 + smallColumn * static_cast<int> (i), smallRow.getY(),
                                   juce::jmax (0, smallColumn - 8), smallRow.getHeight());
        smallKnobs[i]->label.setBounds (cell.removeFromTop (juce::jmin (14, cell.getHeight())));
        smallKnobs[i]->slider.setBounds (cell);
    }

    // Main knobs go in four columns and two rows: knob i sits in column i % 4 and row i / 4, so
    // decay (index 2) is in row 0, column 2.
    const int column = w / 4;
    const int rowHeight = area.getHeight() / 2;
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const int c = static_cast<int> (i % 4);
        const int r = static_cast<int> (i / 4);
        auto cell = juce::Rectangle<int> (column * c, area.getY() + rowHeight * r, column, rowHeight).reduced (8);
        knobs[i]->label.setBounds (cell.removeFromTop (juce::jmin (18, cell.getHeight())));
        knobs[i]->slider.setBounds (cell);
    }

    // Takes up to 22 pixels off the bottom of a knob's slider for its sync control. Each layOut
    // first sets the slider from its full cell, so calling layOut again, as a freeze-mode change
    // does, never shrinks it twice.
    const auto placeSync = [] (juce::Slider& slider, juce::Component& sync)
    {
        auto bounds = slider.getBounds();
        sync.setBounds (bounds.removeFromBottom (juce::jmin (22, bounds.getHeight())));
        slider.setBounds (bounds);
    };
    placeSync (knobs[2]->slider, decaySyncControl);
    placeSync (knobs[3]->slider, predelaySyncControl);
}
