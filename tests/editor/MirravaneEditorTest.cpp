// The plug-in window driven as a user drives it: layout at the default and extreme sizes, view
// switching, undo buttons and keys, modulation rings, the meter and typed values.

#include "EditorTestSupport.h"
#include "editor/Colours.h"
#include "editor/MirravaneEditor.h"
#include "processor/PluginProcessor.h"
#include "processor/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using test::drag;
using test::pumpMessages;

namespace
{
// Each test gets a fresh processor prepared at 48 kHz with 512-sample blocks and an editor built
// on it, so no state carries from one test to the next.
struct EditorFixture : ::testing::Test
{
    MirravaneProcessor processor;
    // Held by pointer so tests can destroy and rebuild the editor on the same processor, as a host
    // does when it closes and reopens the window.
    std::unique_ptr<MirravaneEditor> editor;

    void SetUp() override
    {
        // The processor is prepared before the editor exists, so the editor is built against a
        // processor that already knows its sample rate and block size.
        processor.prepareToPlay (48000.0, 512);
        editor = std::make_unique<MirravaneEditor> (processor);
    }

    // Destroys the editor explicitly; it refers to the processor, which outlives it here both by
    // this call and by member order.
    void TearDown() override { editor.reset(); }

    // Finds a knob by its visible label text rather than its index, so tests keep working if knobs
    // move within a row.
    MirravaneEditor::Knob& knob (const char* label)
    {
        // Searches the main row first, then the small row, and returns the first match; a label
        // used twice would only ever find the first.
        for (auto* row : { &editor->knobs, &editor->smallKnobs })
            for (auto& k : *row)
                if (k->label.getText() == label)
                    return *k;
        // A missing label throws, which gtest reports as a failure of the calling test instead of
        // a crash.
        throw std::runtime_error ("no knob");
    }

    // A vertical drag on the knob, as a user would make it.
    void dragKnob (MirravaneEditor::Knob& k, float dy)
    {
        // The drag starts at the slider's centre in its own coordinates, so the gesture lands on
        // the knob at any window size; a negative dy drags upward.
        const auto centre = k.slider.getLocalBounds().getCentre().toFloat();
        drag (k.slider, centre, centre.translated (0.0f, dy));
    }

    // Renders the whole editor, children included, at scale 1, so each pixel of the image is one
    // window pixel.
    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }
};

// Shorthand for the integer rectangles compared with getBounds() in the layout tests.
juce::Rectangle<int> r (int x, int y, int w, int h) { return { x, y, w, h }; }
} // namespace

// Checks the default 880 x 720 window against fixed pixel rectangles, so any change to the layout
// code must update these numbers together; the grid cases follow the formulas in the comments
// below.
TEST_F (EditorFixture, OpensAtDefaultSizeWithTheLayoutToThePixel)
{
    ASSERT_EQ (editor->getWidth(), 880);
    ASSERT_EQ (editor->getHeight(), 720);

    EXPECT_EQ (editor->undoButton.getBounds(), r (414, 18, 48, 22));
    EXPECT_EQ (editor->redoButton.getBounds(), r (466, 18, 48, 22));
    EXPECT_EQ (editor->matrixButton.getBounds(), r (522, 18, 74, 22));
    EXPECT_EQ (editor->pushViewButton.getBounds(), r (604, 18, 84, 22));

    EXPECT_EQ (editor->visualiser.getBounds(), r (0, 60, 880, 180));
    EXPECT_EQ (editor->colourBox.getBounds(), r (770, 245, 90, 24));
    EXPECT_EQ (editor->colourLabel.getBounds(), r (714, 245, 56, 24));
    EXPECT_EQ (editor->modeBox.getBounds(), r (610, 245, 104, 24));
    EXPECT_EQ (editor->modeLabel.getBounds(), r (564, 245, 46, 24));
    EXPECT_EQ (editor->presetBar.getBounds(), r (20, 245, 360, 24));

    EXPECT_EQ (editor->freezeButton.getBounds(), r (20, 664, 84, 48));
    EXPECT_EQ (editor->freezeModeBox.getBounds(), r (104, 674, 92, 28));
    EXPECT_EQ (editor->abBar.getBounds(), r (580, 664, 280, 48));
    EXPECT_EQ (editor->printIrButton.getBounds(), r (506, 672, 74, 32));
    EXPECT_EQ (editor->tailDrag.getBounds(), r (212, 664, 284, 48));

    EXPECT_EQ (editor->pageView.getBounds(), r (0, 274, 880, 382));
    EXPECT_EQ (editor->matrixPanel.getBounds(), r (0, 274, 880, 382));

    // Main grid: 220 px columns, 143 px rows, cells inset by 8, an 18 px label on top.
    EXPECT_EQ (editor->knobs[0]->label.getBounds(), r (8, 282, 204, 18));
    EXPECT_EQ (editor->knobs[0]->slider.getBounds(), r (8, 300, 204, 109));
    // The last main knob sits in column 3 of row 1: x = 3 * 220 + 8 = 668, y = 300 + 143 = 443,
    // with the same 204 x 109 slider as knob 0.
    EXPECT_EQ (editor->knobs[7]->slider.getBounds(), r (668, 443, 204, 109));
    // DECAY and PREDELAY give their bottom 22 px to the sync controls.
    EXPECT_EQ (editor->knobs[2]->slider.getBounds(), r (448, 300, 204, 87));
    // The sync control takes the 22 px the DECAY slider gave up: 300 + 87 = 387, and 387 + 22 =
    // 409, which is where the full-height sliders end.
    EXPECT_EQ (editor->decaySyncControl.getBounds(), r (448, 387, 204, 22));
    EXPECT_EQ (editor->predelaySyncControl.getBounds(), r (668, 387, 204, 22));

    // Small row: 95 px high at the bottom of the control area, 95 px columns from x 16.
    EXPECT_EQ (editor->smallKnobs[0]->label.getBounds(), r (16, 561, 87, 14));
    // A small cell is 95 - 8 = 87 wide, and its slider is the 95 px row minus the 14 px label, 81
    // px high.
    EXPECT_EQ (editor->smallKnobs[0]->slider.getBounds(), r (16, 575, 87, 81));
    // The ninth small knob starts at 16 + 8 * 95 = 776.
    EXPECT_EQ (editor->smallKnobs[8]->slider.getBounds(), r (776, 575, 87, 81));
}

TEST_F (EditorFixture, KnobsCarryTheirParametersLabelsAndTooltips)
{
    // Eight main and nine small knobs; tests further down index smallKnobs[8] and knobs[7], so
    // these counts guard them.
    ASSERT_EQ (editor->knobs.size(), 8u);
    ASSERT_EQ (editor->smallKnobs.size(), 9u);
    EXPECT_EQ (knob ("MIX").slider.getTooltip(), "Dry / wet balance. 100 % = reverb only (use on a return track).");
    EXPECT_EQ (knob ("EQ CUT").slider.getTooltip(), "Depth of the tail EQ cut. 0 dB = off.");
    // modTarget is the knob's slot in the modulation target list; -1 means no modulation source
    // can reach it, as for the two tail EQ knobs.
    EXPECT_EQ (knob ("MIX").modTarget, 0);
    EXPECT_EQ (knob ("DUCK REL").modTarget, 14);
    EXPECT_EQ (knob ("EQ FREQ").modTarget, -1);
    EXPECT_EQ (knob ("EQ CUT").modTarget, -1);
    // The lookup is by parameter ID, independent of any knob, and an ID that is not a target gives
    // -1.
    EXPECT_EQ (MirravaneEditor::modTargetFor ("bassXover"), 13);
    EXPECT_EQ (MirravaneEditor::modTargetFor ("gainMatch"), -1);

    // The knob moves its parameter.
    knob ("SIZE").slider.setValue (80.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (test::plain (processor, "size"), 80.0f);
}

TEST_F (EditorFixture, ResizeKeepsTheAspectRatioWithinTheLimits)
{
    // The editor must install a constrainer; without one a host resize would not be held to the
    // limits checked below.
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    struct Case { int w, h; };
    // Cases cover too large, too small, a wider-than-design shape, and a larger size already close
    // to the design ratio.
    for (auto c : { Case { 2400, 2000 }, Case { 300, 200 }, Case { 1000, 720 }, Case { 1320, 1080 } })
    {
        // The flags stretch the bottom and right edges only, as a corner drag does, and leave the
        // top-left corner fixed.
        constrainer->setBoundsForComponent (editor.get(), r (0, 0, c.w, c.h), false, false, true, true);
        const int w = editor->getWidth();
        const int h = editor->getHeight();
        EXPECT_GE (w, 660);
        EXPECT_LE (w, 1650);
        EXPECT_GE (h, 540);
        EXPECT_LE (h, 1350);
        // The ratio stays at 880 / 720, about 1.222, within 0.01 whatever shape was asked for.
        EXPECT_NEAR (static_cast<double> (w) / h, 880.0 / 720.0, 0.01) << c.w << "x" << c.h;
    }

    // At the extremes nothing lands at a negative size or outside the window.
    for (auto c : { Case { 660, 540 }, Case { 1650, 1350 } })
    {
        editor->setSize (c.w, c.h);
        for (auto* child : editor->getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
            // The corner resizer is left out of the containment check; every other visible child
            // must lie fully inside the window.
            if (child->isVisible() && dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr)
            {
                EXPECT_TRUE (editor->getLocalBounds().contains (child->getBoundsInParent())) << child->getName();
            }
        }
    }
    // The header keeps its design: PUSH VIEW sits at 604 of 880, scaled with the window.
    const auto push = editor->getLocalArea (&editor->pushViewButton, editor->pushViewButton.getLocalBounds().toFloat());
    // At 1650 px wide the design x of 604 scales to 604 * 1650 / 880 = 1132.5, allowed to be off
    // by one pixel.
    EXPECT_NEAR (push.getX(), 604.0f * 1650.0f / 880.0f, 1.0f);
}

TEST_F (EditorFixture, UndoButtonsFollowTheHistoryAndAKnobDrag)
{
    // A fresh processor has an empty history, so both buttons start disabled with the "nothing"
    // tooltips.
    EXPECT_FALSE (editor->undoButton.isEnabled());
    EXPECT_FALSE (editor->redoButton.isEnabled());
    EXPECT_EQ (editor->undoButton.getTooltip(), "Nothing to undo");
    EXPECT_EQ (editor->redoButton.getTooltip(), "Nothing to redo");

    const float before = test::plain (processor, "mix");
    // A real mouse drag, not setValue, so the knob's gesture begin and end produce one undo entry
    // named after the parameter.
    dragKnob (knob ("MIX"), -60.0f);
    ASSERT_NE (test::plain (processor, "mix"), before);

    EXPECT_TRUE (editor->undoButton.isEnabled());
    // The tooltip names the parameter the next undo will restore, followed by its shortcut.
    EXPECT_EQ (editor->undoButton.getTooltip(), "Undo Mix  (Ctrl+Z)");
    EXPECT_FALSE (editor->redoButton.isEnabled());

    editor->undoButton.triggerClick();
    // The buttons and parameter are checked only after pumping messages, which gives any
    // asynchronous update time to arrive.
    pumpMessages (50);
    // Undo restores the exact value from before the drag, not just a nearby one.
    EXPECT_FLOAT_EQ (test::plain (processor, "mix"), before);
    EXPECT_FALSE (editor->undoButton.isEnabled());
    EXPECT_TRUE (editor->redoButton.isEnabled());
    EXPECT_EQ (editor->redoButton.getTooltip(), "Redo Mix  (Ctrl+Shift+Z)");

    editor->redoButton.triggerClick();
    pumpMessages (50);
    EXPECT_NE (test::plain (processor, "mix"), before);
}

TEST_F (EditorFixture, CommandZUndoesAndCommandShiftZRedoes)
{
    const float before = test::plain (processor, "size");
    dragKnob (knob ("SIZE"), -50.0f);
    const float after = test::plain (processor, "size");
    ASSERT_NE (after, before);

    using MK = juce::ModifierKeys;
    // Each case gives the key, its modifiers, whether the editor is expected to consume the press,
    // and the SIZE value expected after it; the cases run in order and build on one another.
    struct Case { int key; int mods; bool consumed; float expected; };
    // Starting from the dragged value: undo goes to before, redo back to after, the Alt case
    // undoes again, and the lowercase-z case redoes; the last two change nothing.
    const Case cases[] {
        { 'Z', MK::commandModifier, true, before },
        { 'Z', MK::commandModifier | MK::shiftModifier, true, after },
        { 'Z', MK::commandModifier | MK::altModifier, true, before },      // other modifiers are not examined
        { 'z', MK::commandModifier | MK::shiftModifier, true, after },     // as the key arrives from X11
        { 'Z', 0, false, after },                                          // plain Z is the host's
        { 'Y', MK::commandModifier, false, after },
    };
    for (const auto& c : cases)
    {
        // A key the editor does not consume is left to the host, which is why plain Z and
        // Command+Y must return false.
        EXPECT_EQ (editor->keyPressed (juce::KeyPress (c.key, MK (c.mods), 0)), c.consumed) << c.key << " " << c.mods;
        EXPECT_FLOAT_EQ (test::plain (processor, "size"), c.expected) << c.key << " " << c.mods;
    }
}

TEST_F (EditorFixture, MatrixWinsOverPushViewAndBothFollowTheRootProperties)
{
    // True only when controls from the main grid, the small row and the sync controls are all
    // visible, the three groups the other views hide.
    const auto knobsShown = [this] { return editor->knobs[0]->slider.isVisible() && editor->smallKnobs[8]->label.isVisible()
                                            && editor->decaySyncControl.isVisible(); };
    EXPECT_TRUE (knobsShown());
    EXPECT_FALSE (editor->pageView.isVisible());
    EXPECT_FALSE (editor->matrixPanel.isVisible());

    editor->pushViewButton.triggerClick();
    pumpMessages (50);
    EXPECT_TRUE (editor->pushViewButton.getToggleState());
    // The view is stored as a property on the parameter tree's root state, so it is saved with the
    // plug-in state.
    EXPECT_TRUE (static_cast<bool> (processor.apvts.state.getProperty ("pushView")));
    EXPECT_FALSE (knobsShown());
    EXPECT_FALSE (editor->predelaySyncControl.isVisible());
    EXPECT_TRUE (editor->pageView.isVisible());

    editor->matrixButton.triggerClick();
    pumpMessages (50);
    // Matrix view takes over while PUSH VIEW keeps its toggle on, so leaving matrix view falls
    // back to the page view rather than to the knobs.
    EXPECT_TRUE (editor->pushViewButton.getToggleState());
    EXPECT_TRUE (editor->matrixPanel.isVisible());
    EXPECT_FALSE (editor->pageView.isVisible());

    editor->matrixButton.triggerClick();
    pumpMessages (50);
    EXPECT_FALSE (static_cast<bool> (processor.apvts.state.getProperty ("matrixView")));
    EXPECT_TRUE (editor->pageView.isVisible());
    EXPECT_FALSE (editor->matrixPanel.isVisible());

    // A reopened editor shows the view the properties hold.
    editor.reset();
    editor = std::make_unique<MirravaneEditor> (processor);
    EXPECT_TRUE (editor->pageView.isVisible());
    EXPECT_TRUE (editor->pushViewButton.getToggleState());
}

TEST_F (EditorFixture, AHostRestoreOfMatrixViewReachesAnOpenEditorWithinATick)
{
    // A second processor produces a saved state whose only change from the default is the
    // matrixView property.
    MirravaneProcessor other;
    other.apvts.state.setProperty ("matrixView", true, nullptr);
    juce::MemoryBlock saved;
    other.getStateInformation (saved);

    // Restores the state into the processor while its editor is open, as a host does when it loads
    // a project.
    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    // Right after the restore the editor has not yet changed view, so the update reaches it later
    // on the message thread, within the 120 pumped messages below.
    ASSERT_FALSE (editor->matrixPanel.isVisible());
    pumpMessages (120);
    EXPECT_TRUE (editor->matrixButton.getToggleState());
    EXPECT_TRUE (editor->matrixPanel.isVisible());
    EXPECT_FALSE (editor->knobs[0]->slider.isVisible());
}

TEST_F (EditorFixture, TunedFreezeShowsTheNoteSliderWithNoteNames)
{
    EXPECT_FALSE (editor->freezeNoteSlider.isVisible());
    // The capture area's width is kept so the test can check that it gives way to the note slider
    // and gets it back.
    const int captureWidth = editor->tailDrag.getWidth();

    // Menu id 2 sets the freezeMode parameter to 1.0, one less than the id; ids 1 and 3 are the
    // modes that hide the note slider.
    editor->freezeModeBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (editor->freezeNoteSlider.isVisible());
    // The note slider sits at x 202, 6 px after the mode box ends at 104 + 92 = 196, and the
    // capture area loses exactly its 64 px width.
    EXPECT_EQ (editor->freezeNoteSlider.getBounds(), r (202, 674, 64, 28));
    EXPECT_EQ (editor->tailDrag.getWidth(), captureWidth - 64);
    EXPECT_EQ (test::plain (processor, "freezeMode"), 1.0f);

    editor->freezeNoteSlider.setValue (48.0, juce::sendNotificationSync);
    // Note names here put MIDI note 48 at C2 and 60 at C3.
    EXPECT_EQ (editor->freezeNoteSlider.getTextFromValue (48.0), "C2");
    // Plain numbers typed into the slider are read as MIDI note numbers.
    const double typed = editor->freezeNoteSlider.getValueFromText ("60");
    EXPECT_EQ (typed, 60.0);
    editor->freezeNoteSlider.setValue (typed, juce::sendNotificationSync);
    EXPECT_EQ (test::plain (processor, "freezeNote"), 60.0f);
    EXPECT_EQ (editor->freezeNoteSlider.getTextFromValue (60.0), "C3");
    EXPECT_EQ (editor->freezeNoteSlider.getValueFromText ("C3"), 0.0);

    for (int id : { 1, 3 })
    {
        editor->freezeModeBox.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_FALSE (editor->freezeNoteSlider.isVisible());
        // Width is checked after each switch, so the capture area must also grow back when going
        // from one non-tuned mode to the other.
        EXPECT_EQ (editor->tailDrag.getWidth(), captureWidth);
    }
}

TEST_F (EditorFixture, ModulationRingsStepOnlyOnVisibleChangesOfAtLeastTheThreshold)
{
    auto& mix = knob ("MIX");
    // The ring state is passed to the knob through the slider's properties, which its
    // look-and-feel can read when painting.
    auto& props = mix.slider.getProperties();

    // Nothing active: no property is ever written.
    editor->updateModRings();
    // With no target active the property is never created, not just set false, which keeps idle
    // knobs free of ring state.
    EXPECT_FALSE (props.contains ("modActive"));

    // Index 0 is the MIX target, matching knob("MIX").modTarget in the test above.
    processor.modTargetActive[0] = true;
    processor.modTargetNorm[0] = 0.5f;
    editor->updateModRings();
    EXPECT_TRUE (static_cast<bool> (props["modActive"]));
    EXPECT_DOUBLE_EQ (static_cast<double> (props["modNorm"]), 0.5);

    struct Step { float norm; double shown; };
    // Each step is measured against the last value shown: 0.503 differs by 0.003 and is held;
    // 0.5045 differs by 0.0045 and is shown; 0.501 differs by 0.0035 and is held; 0.4995 differs
    // by 0.005 and is shown. So the threshold lies above 0.0035 and at or below 0.0045.
    for (auto s : { Step { 0.503f, 0.5 }, Step { 0.5045f, 0.5045f }, Step { 0.501f, 0.5045f }, Step { 0.4995f, 0.4995f } })
    {
        processor.modTargetNorm[0] = s.norm;
        editor->updateModRings();
        EXPECT_NEAR (static_cast<double> (props["modNorm"]), s.shown, 1e-6) << s.norm;
    }

    processor.modTargetActive[0] = false;
    editor->updateModRings();
    EXPECT_FALSE (static_cast<bool> (props["modActive"]));

    // Hidden knobs are skipped until they show again.
    editor->setMatrixViewEnabled (true);
    processor.modTargetActive[0] = true;
    editor->updateModRings();
    EXPECT_FALSE (static_cast<bool> (props["modActive"]));
    editor->setMatrixViewEnabled (false);
    // Once the knob is back, the next update writes the activity that was set while it was hidden.
    editor->updateModRings();
    EXPECT_TRUE (static_cast<bool> (props["modActive"]));
}

TEST_F (EditorFixture, LiveModulationLightsTheRingButNeverTheTailEqKnobs)
{
    // The numeric values are choice indices: source 1 and target 0, as the trailing comments name
    // them, at 50 % depth.
    test::set (processor, "mod1Source", 1.0f); // LFO 1
    test::set (processor, "mod1Target", 0.0f); // mix
    test::set (processor, "mod1Depth", 50.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Twenty silent 512-sample blocks at 48 kHz, about 0.2 s, run the modulation so the processor
    // reports live activity.
    for (int i = 0; i < 20; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
    for (auto& target : processor.modTargetActive)
        target = true; // even if every target claimed activity

    // Here the rings are updated by the editor's own timer through pumped messages, not by a
    // direct call to updateModRings.
    pumpMessages (100);
    EXPECT_TRUE (static_cast<bool> (knob ("MIX").slider.getProperties()["modActive"]));
    for (auto* label : { "EQ FREQ", "EQ CUT" })
    {
        EXPECT_FALSE (knob (label).slider.getProperties().contains ("modActive")) << label;
        // Neither property may exist on the EQ knobs, so no code path may write them even as
        // false.
        EXPECT_FALSE (knob (label).slider.getProperties().contains ("modNorm")) << label;
    }
}

TEST_F (EditorFixture, MeterShowsThePeakAndDimsWhatTheDuckerTakes)
{
    // Samples the meter's middle row at a fraction of its width (x0 700, 160 px wide, y 20..40).
    const auto meterAt = [this] (float fraction)
    {
        // The sample x runs from 700 to 859 by rounding fraction * 159, so fraction 1 hits the
        // meter's last pixel; y 30 is the middle of rows 20 to 40.
        return test::brightness (snapshot().getPixelAt (700 + juce::roundToInt (fraction * 159.0f), 30));
    };

    // 0.0005 is about -66 dB, under the meter's -60 dB floor, so the sampled brightness is the
    // empty meter's.
    processor.wetPeak = 0.0005f; // below -60 dB
    processor.duckGain = 1.0f;
    // Clears the held peak so the trough reading is not raised by anything the editor held before.
    editor->meterPeak = 0.0f;
    pumpMessages (80);
    const float trough = meterAt (0.5f);

    processor.wetPeak = 1.0f;
    pumpMessages (80);
    // The editor copies the processor's peak straight into meterPeak when the new peak is higher.
    EXPECT_FLOAT_EQ (editor->meterPeak, 1.0f);
    EXPECT_GT (meterAt (0.02f), trough + 0.2f);
    EXPECT_GT (meterAt (0.97f), trough + 0.2f);
    const float lit = meterAt (0.5f);

    // A duck gain of 0.25 leaves the quarter of the bar the reverb keeps at full brightness and
    // draws the part the ducker removes darker.
    processor.duckGain = 0.25f;
    pumpMessages (80);
    EXPECT_NEAR (meterAt (0.2f), lit, 0.15f);        // left quarter stays lit
    EXPECT_LT (meterAt (0.5f), lit * 0.6f);           // the rest is dimmed
    EXPECT_LT (meterAt (0.9f), meterAt (0.2f) * 0.7f);

    // The held peak falls by 0.85 a tick once the audio stops.
    processor.wetPeak = 0.0f;
    processor.duckGain = 1.0f;
    const float held = editor->meterPeak;
    pumpMessages (80);
    EXPECT_LT (editor->meterPeak, held);
    EXPECT_GT (editor->meterPeak, 0.0f);
}

TEST_F (EditorFixture, TypedGarbageInAValueBoxLeavesTheParameterValid)
{
    auto& decay = knob ("DECAY");
    // The slider's text box is found as its Label child; there is no direct accessor used here.
    auto* box = [&]() -> juce::Label*
    {
        for (auto* child : decay.slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }();
    ASSERT_NE (box, nullptr);
    auto* parameter = processor.apvts.getParameter ("decay");
    const auto range = processor.apvts.getParameterRange ("decay");

    // Covers non-numbers, empty text, infinities, values far past either end of the range, a
    // negative decay and text with a unit.
    for (const char* text : { "nan", "NaN", "abc", "", "inf", "-inf", "1e30", "-1e30", "99999", "-5", "3.5 s" })
    {
        box->setText (text, juce::sendNotificationSync);
        const float value = test::plain (processor, "decay");
        // Both the plain value and the normalised value are checked, since either could carry a
        // NaN to the host.
        EXPECT_TRUE (std::isfinite (value)) << text;
        EXPECT_GE (value, range.start) << text;
        EXPECT_LE (value, range.end) << text;
        EXPECT_TRUE (std::isfinite (parameter->getValue())) << text;
    }
}

namespace
{
// Every component drawn inside the window, children of children included.
void collectShown (juce::Component& parent, std::vector<juce::Component*>& out)
{
    // Recurses only into visible children, so a hidden panel and everything inside it is left out.
    for (auto* child : parent.getChildren())
        if (child->isVisible())
        {
            out.push_back (child);
            collectShown (*child, out);
        }
}

// The widest run of the text in the font the framework draws it with.
float widthOf (const juce::Font& font, const juce::String& text)
{
    // Multi-line text is measured line by line and the widest line counts, as a label draws each
    // line separately.
    float widest = 0.0f;
    for (const auto& line : juce::StringArray::fromLines (text))
        widest = std::max (widest, juce::GlyphArrangement::getStringWidth (font, line));
    return widest;
}

// The room a text button leaves its text (the framework's indents).
float textRoomOf (juce::TextButton& button)
{
    // Uses the look-and-feel's own button font at the button's height, so the measure follows any
    // font change.
    const auto font = button.getLookAndFeel().getTextButtonFont (button, button.getHeight());
    // For a 48 x 22 button: cornerSize = 11 and 2 + 11 / 2 = 7, so the indent is 7 unless the font
    // height times 0.6 rounds lower, leaving 48 - 14 = 34 px for the text.
    const int cornerSize = std::min (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int indent = std::min (fontHeight, 2 + cornerSize / 2);
    return static_cast<float> (button.getWidth() - 2 * indent);
}

float knobRadiusIn (MirravaneEditor& editor, juce::Slider& slider)
{
    // The look-and-feel draws the ring 6 px inside the rotary area, at half its smaller side.
    const auto area = slider.getLookAndFeel().getSliderLayout (slider).sliderBounds;
    // The rotary area is mapped into editor coordinates, so the result includes the window's
    // scale.
    const auto shown = editor.getLocalArea (&slider, area.toFloat());
    const auto s = editor.getScale();
    // The 6 px inset is multiplied by the scale because it is drawn in design units inside the
    // scaled canvas.
    return 0.5f * std::min (shown.getWidth(), shown.getHeight()) - 6.0f * s;
}

struct Size { int w, h; };
// The minimum, default and maximum sizes the constrainer allows.
const Size sizes[] { { 660, 540 }, { 880, 720 }, { 1650, 1350 } };
} // namespace

TEST_F (EditorFixture, EverySizeShowsTheDefaultLayoutScaledWhole)
{
    // The design: every visible control in all three views, in window pixels at 880 x 720.
    editor->setSize (880, 720);
    std::vector<juce::Component*> shown;
    // Both flags true is not needed because matrix view wins over PUSH VIEW; components shown in
    // several views, such as the header, are recorded once per view.
    for (auto [page, matrix] : { std::pair { false, false }, std::pair { true, false }, std::pair { false, true } })
    {
        editor->setPushViewEnabled (page);
        editor->setMatrixViewEnabled (matrix);
        collectShown (editor->canvas, shown);
    }
    editor->setMatrixViewEnabled (false);
    editor->setPushViewEnabled (false);
    // Guards against an empty or nearly empty list, which would make the comparisons below pass
    // without checking anything.
    ASSERT_GT (shown.size(), 60u);

    std::vector<juce::Rectangle<float>> design;
    for (auto* c : shown)
        design.push_back (editor->getLocalArea (c, c->getLocalBounds().toFloat()));

    for (const auto size : sizes)
    {
        editor->setSize (size.w, size.h);
        // The scale comes from width alone; the constrainer keeps the height at the same ratio.
        const float s = static_cast<float> (size.w) / 880.0f;
        SCOPED_TRACE (juce::String (size.w) + " x " + juce::String (size.h));
        EXPECT_FLOAT_EQ (editor->getScale(), s);

        for (size_t i = 0; i < shown.size(); ++i)
        {
            const auto real = editor->getLocalArea (shown[i], shown[i]->getLocalBounds().toFloat());
            // Every rectangle must scale as a whole, position and size, within one pixel; a
            // component laid out separately for a size would fail here.
            const auto want = design[i] * s;
            EXPECT_NEAR (real.getX(), want.getX(), 1.0f) << shown[i]->getName();
            EXPECT_NEAR (real.getY(), want.getY(), 1.0f) << shown[i]->getName();
            EXPECT_NEAR (real.getWidth(), want.getWidth(), 1.0f) << shown[i]->getName();
            EXPECT_NEAR (real.getHeight(), want.getHeight(), 1.0f) << shown[i]->getName();
        }
    }
}

TEST_F (EditorFixture, EveryTextFitsItsBoxAndKnobsKeepTheirProportions)
{
    // Values at their widest, so the boxes are measured against the longest texts they show.
    for (const auto& [id, value] : { std::pair { "highCut", 20000.0f }, std::pair { "predelay", 250.0f },
                                     std::pair { "duckRelease", 2000.0f }, std::pair { "tailEqGain", -18.0f },
                                     std::pair { "mod1Depth", -100.0f }, std::pair { "bassMult", 0.25f },
                                     std::pair { "mode", 4.0f } })
        test::set (processor, id, value);
    // Sets a loudness gain and turns gain match on, so any readout of that gain shows a value
    // while the texts are measured.
    processor.loudness.gainDb = -12.0f;
    test::set (processor, "gainMatch", 1.0f);
    pumpMessages (150);

    for (const auto size : sizes)
    {
        editor->setSize (size.w, size.h);
        const float s = editor->getScale();
        SCOPED_TRACE (juce::String (size.w) + " x " + juce::String (size.h));

        // Page view is not measured here, only the knob view and the matrix view.
        for (auto [page, matrix] : { std::pair { false, false }, std::pair { false, true } })
        {
            editor->setPushViewEnabled (page);
            editor->setMatrixViewEnabled (matrix);
            std::vector<juce::Component*> shown;
            collectShown (editor->canvas, shown);

            for (auto* c : shown)
            {
                // Empty labels are skipped; the room is the label's width minus its left and right
                // border.
                if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->getText().isNotEmpty())
                {
                    const auto border = label->getBorderSize();
                    const auto room = static_cast<float> (label->getWidth() - border.getLeftAndRight());
                    // On failure the message gives the text, width, font height, border and parent
                    // type so the overflowing label can be found.
                    EXPECT_LE (widthOf (label->getFont(), label->getText()), room) << "\"" << label->getText() << "\" in " << label->getWidth() << " at " << label->getFont().getHeight() << " border " << label->getBorderSize().getLeftAndRight() << " parent " << typeid (*label->getParentComponent()).name();
                }
                else if (auto* button = dynamic_cast<juce::TextButton*> (c))
                {
                    const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
                    EXPECT_LE (widthOf (font, button->getButtonText()), textRoomOf (*button)) << "\"" << button->getButtonText() << "\"";
                }
            }
        }
        // Back to the knob view, since the knob rings are measured on the knobs, which matrix view
        // hides.
        editor->setMatrixViewEnabled (false);

        // The ring of every knob: its design radius times the scale; main knobs larger than small ones.
        float smallestMain = 1.0e9f, largestSmall = 0.0f;
        for (auto* row : { &editor->knobs, &editor->smallKnobs })
            for (auto& k : *row)
            {
                const auto area = k->slider.getLookAndFeel().getSliderLayout (k->slider).sliderBounds;
                // sliderBounds is in the slider's own coordinates, which stay at design size, so
                // this radius has no scale in it.
                const auto designRadius = 0.5f * static_cast<float> (std::min (area.getWidth(), area.getHeight())) - 6.0f;
                const auto radius = knobRadiusIn (*editor, k->slider);
                EXPECT_NEAR (radius, designRadius * s, 1.0f) << k->label.getText();
                (row == &editor->knobs ? smallestMain : largestSmall) = row == &editor->knobs ? std::min (smallestMain, radius)
                                                                                              : std::max (largestSmall, radius);
            }
        EXPECT_GT (smallestMain, largestSmall);
        // Small knobs must keep a ring of at least 10 px even at 660 x 540.
        EXPECT_GE (largestSmall, 10.0f);
    }
}

TEST_F (EditorFixture, ValuesShowTheirUnitAndTypedTextWorksWithOrWithoutIt)
{
    struct Shown { const char* label; const char* id; float value; const char* text; };
    for (const auto& c : { Shown { "DECAY", "decay", 2.5f, "2.50 s" }, Shown { "PREDELAY", "predelay", 10.0f, "10.0 ms" },
                           Shown { "MIX", "mix", 30.0f, "30.0 %" }, Shown { "LO CUT", "lowCut", 80.0f, "80 Hz" },
                           Shown { "EQ CUT", "tailEqGain", -6.0f, "-6.0 dB" }, Shown { "BASS X", "bassMult", 1.0f, "1.00 x" } })
    {
        // The parameter is set directly and the messages pumped let the attachment move the slider
        // before its text is read.
        test::set (processor, c.id, c.value);
        pumpMessages (20);
        // Each unit keeps its own precision, e.g. two decimals for seconds and whole numbers for
        // hertz.
        EXPECT_EQ (knob (c.label).slider.getTextFromValue (knob (c.label).slider.getValue()), c.text) << c.label;
    }

    // What hosts see stays the parameter's own text.
    EXPECT_EQ (processor.apvts.getParameter ("decay")->getCurrentValueAsText(), "2.50");

    auto& decay = knob ("DECAY");
    auto* box = [&]() -> juce::Label*
    {
        for (auto* child : decay.slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }();
    ASSERT_NE (box, nullptr);

    // Typed as a user types: into the box's editor, then Return.
    const auto type = [&] (const char* text)
    {
        // Opens the label's text editor as a click would; if no editor appears, the lambda returns
        // false and the ASSERT below stops the test.
        box->showEditor();
        auto* typing = box->getCurrentTextEditor();
        if (typing == nullptr)
            return false;
        typing->setText (text, false);
        // hideEditor (false) is the non-discarding close, so the typed text is applied, as Return
        // does.
        box->hideEditor (false);
        pumpMessages (10);
        return true;
    };

    struct Typed { float before; const char* text; float after; };
    // Typed values with or without a unit, with or without a space, are read; text with no number,
    // such as "junk" or a lone "s", leaves the value where it was.
    for (const auto& c : { Typed { 5.0f, "2.5 s", 2.5f }, Typed { 5.0f, "2.5", 2.5f }, Typed { 5.0f, "2.5s", 2.5f },
                           Typed { 1.0f, "12 s", 12.0f }, Typed { 4.0f, "junk", 4.0f }, Typed { 4.0f, "s", 4.0f } })
    {
        test::set (processor, "decay", c.before);
        pumpMessages (20);
        ASSERT_TRUE (type (c.text)) << c.text;
        EXPECT_NEAR (test::plain (processor, "decay"), c.after, 1.0e-4f) << c.text;
        // After typing, the box shows the formatted value with its unit, not the text that was
        // typed.
        EXPECT_EQ (box->getText(), decay.slider.getTextFromValue (c.after)) << c.text;
    }
    // The last case typed "s" over 4.0, so the box still shows that value in its formatted form.
    EXPECT_EQ (box->getText(), "4.00 s");
}

// Opens and closes the editor 25 times while a second thread runs audio blocks, so editor
// construction and teardown race against processBlock.
TEST (EditorLifetime, OpensAndClosesManyTimesWhileAudioRuns)
{
    MirravaneProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // A fixed seed gives the same noise on each run; samples fall between -0.25 and 0.25.
        juce::Random random (3);
        while (running)
        {
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 256; ++n)
                    buffer.setSample (c, n, random.nextFloat() * 0.5f - 0.25f);
            processor.processBlock (buffer, midi);
        }
    });

    for (int i = 0; i < 25; ++i)
    {
        // createEditorIfNeeded is the host's route to the editor, and the pointer here takes
        // ownership so reset() closes it.
        auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditorIfNeeded());
        if (dynamic_cast<MirravaneEditor*> (editor.get()) == nullptr)
        {
            ADD_FAILURE() << "createEditor returned another editor";
            break;
        }
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpMessages (20);
        // Every fifth pass changes MIX while the window is open, so a history entry exists to undo
        // after it closes.
        if (i % 5 == 0)
            test::set (processor, "mix", static_cast<float> (i)); // a change while open
        editor.reset();
        // The history must not call into a window that is gone.
        EXPECT_EQ (processor.history.onChange, nullptr);
        processor.history.undo();
        pumpMessages (5);
    }
    // The audio thread is stopped and joined before the processor it uses goes out of scope.
    running = false;
    audio.join();
}

TEST (EditorSnapshots, ThreeViewsAndTheSizeLimitsAsPng)
{
    MirravaneProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    // A standalone editor on the stack, outside the fixture, so the images come from a freshly
    // built processor.
    MirravaneEditor editor (processor);

    struct Shot { const char* name; int w, h; bool page, matrix; };
    for (auto s : { Shot { "editor-knobs-880x720", 880, 720, false, false },
                    Shot { "editor-pages-880x720", 880, 720, true, false },
                    Shot { "editor-matrix-880x720", 880, 720, false, true },
                    Shot { "editor-knobs-660x540", 660, 540, false, false },
                    Shot { "editor-knobs-1650x1350", 1650, 1350, false, false } })
    {
        // View flags are set before the size so each snapshot is of the view already laid out at
        // its final size.
        editor.setPushViewEnabled (s.page);
        editor.setMatrixViewEnabled (s.matrix);
        editor.setSize (s.w, s.h);
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), s.w);
        test::savePng (image, s.name);

        // The same design at every size: the mode box, the MATRIX button and the header's title sit
        // where the default puts them, times the scale.
        const float scale = static_cast<float> (s.w) / 880.0f;
        const auto at = [&] (float x, float y) { return image.getPixelAt (juce::roundToInt (x * scale), juce::roundToInt (y * scale)); };
        // The point 620, 257 lies inside the mode box (610 to 714 across, 245 to 269 down); its
        // brightness must match the track colour at every scale.
        EXPECT_LT (std::abs (at (620.0f, 257.0f).getBrightness() - Colours::track.getBrightness()), 0.05f) << s.name;
        if (! s.matrix) // lit, MATRIX takes its accent
        {
            // The point 528, 36 lies inside the MATRIX button (522 to 596, 18 to 40), which is
            // checked only when matrix view is off.
            EXPECT_LT (std::abs (at (528.0f, 36.0f).getBrightness() - Colours::track.getBrightness()), 0.05f) << s.name;
        }
        bool titleShown = false;
        // Scans half-pixel steps from x 20 to 40 along y 30 for any bright pixel of the header
        // title; the steps keep the scan fine enough at the small size.
        for (float x = 20.0f; x < 40.0f && ! titleShown; x += 0.5f)
            titleShown = at (x, 30.0f).getBrightness() > 0.6f;
        EXPECT_TRUE (titleShown) << s.name;
        // savePng is expected to write the image into the snapshot folder under the shot's name.
        EXPECT_TRUE (test::snapshotFolder().getChildFile (juce::String (s.name) + ".png").existsAsFile());
    }
}
