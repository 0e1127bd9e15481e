/*
 * Tests the paged parameter view. A fixture builds it over a real processor at 816 × 300, so each
 * of the eight columns is 100 px wide. Most tests drive the strips by calling their mouse handlers
 * directly with hand-built events; the last test goes through a desktop peer instead. Gesture
 * presses in its constructor and releases in its destructor, so a temporary such as Gesture (s).up
 * (22.0f) is one complete press-drag-release. Results are read back from the processor's
 * parameters and undo history, and from rendered pixels for the step marks and the empty columns.
 */
#include "editor/MirravaneLookAndFeel.h"
#include "editor/PushView.h"
#include "processor/PluginProcessor.h"

#include "EditorTestSupport.h"
#include "StubProcessor.h"
#include "processor/TestHelpers.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
using Strip = PushView::Strip;

// The view at a size where every column is 100 px wide and the strips are 262 px high.
struct PushViewTest : public ::testing::Test
{
    // Declared before view, so it is constructed first and destroyed last; the view is built from
    // it.
    MirravaneProcessor processor;
    PushView view { processor };

    // 816 minus two 8 px margins leaves 800 px, which is 100 per column. The strips start at y 34,
    // below the 24 px button row at y 4, and end 4 px from the bottom: 300 − 34 − 4 = 262.
    PushViewTest() { view.setSize (816, 300); }

    // Scans every strip for the parameter ID and throws when none matches, so a wrong ID fails the
    // test instead of yielding a bad reference.
    Strip& strip (const char* id)
    {
        for (auto& s : view.strips)
            if (s->param.paramID == id)
                return *s;

        throw std::runtime_error ("no strip");
    }

    // The processor's own text for the parameter's current value, used to check where a drag or a
    // double click left it.
    juce::String text (const char* id) { return processor.apvts.getParameter (id)->getCurrentValueAsText(); }

    // Clicks the page button, then pumps the message loop until the view reports that page. A
    // failing ASSERT_TRUE here returns only from this helper, not from the calling test.
    void showPage (int page)
    {
        view.pageButtons[page]->triggerClick();
        ASSERT_TRUE (test::pumpUntil ([this, page] { return view.getCurrentPage() == page; }));
    }
};

// Both the event component and the originator are the strip, and the press time equals the event
// time. downAt is the press position the event reports; clicks and dragged are passed through
// unchanged.
juce::MouseEvent mouseEvent (Strip& strip, juce::Point<float> at, juce::Point<float> downAt, juce::ModifierKeys mods,
                             int clicks, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &strip, &strip, now, downAt, now,
             clicks, dragged };
}

// Two presses and releases in quick succession, as the framework delivers a double click.
void doubleClick (Strip& strip)
{
    const juce::Point<float> at (50.0f, 100.0f);
    const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);

    for (int clicks = 1; clicks <= 2; ++clicks)
    {
        strip.mouseDown (mouseEvent (strip, at, at, down, clicks, false));
        strip.mouseUp (mouseEvent (strip, at, at, {}, clicks, false));
    }

    // The double-click callback arrives after the second release, as the last event of the
    // sequence.
    strip.mouseDoubleClick (mouseEvent (strip, at, at, {}, 2, false));
}

// One press-drag-release on a strip made of the framework's own mouse events.
struct Gesture
{
    // Presses as soon as it is built. The shift flag is ORed onto the left button, so every event
    // of the gesture carries it.
    Gesture (Strip& s, bool shift = false)
        : strip (s), mods (juce::ModifierKeys::leftButtonModifier | (shift ? juce::ModifierKeys::shiftModifier : 0))
    {
        strip.mouseDown (event (y, false));
    }

    // Because the release happens in the destructor, a temporary Gesture ends its drag at the end
    // of the statement that created it. The release reports a drag only if up() ran.
    ~Gesture() { strip.mouseUp (event (y, dragged)); }

    // Moves the mouse up by `pixels` (down when negative) in `events` equal moves.
    Gesture& up (float pixels, int events = 1)
    {
        for (int i = 0; i < events; ++i)
        {
            // Each move covers an equal share. For example, up (44, 4) sends four 11 px moves and
            // ends 44 px above the start, just as one 44 px move would.
            y -= pixels / static_cast<float> (events);
            dragged = true;
            strip.mouseDrag (event (y, true));
        }
        return *this;
    }

    juce::MouseEvent event (float atY, bool wasDragged) const
    {
        // x stays fixed, the press is always reported at startY, and the click count is always 1.
        return mouseEvent (strip, { x, atY }, { x, startY }, mods, 1, wasDragged);
    }

    Strip& strip;
    const juce::ModifierKeys mods;
    // y 400 lies below the strip's 262 px height. This does no harm, because the events go
    // straight to the strip's handlers and not through hit testing.
    const float x = 50.0f, startY = 400.0f;
    float y = startY;
    bool dragged = false;
};

// Horizontal runs of pixels down the fader's centre line that differ from the empty trough.
int marksOnFader (Strip& strip)
{
    const auto image = strip.createComponentSnapshot (strip.getLocalBounds(), true, 1.0f);
    const auto bar = strip.getFaderBounds();
    const auto x = juce::roundToInt (bar.getCentreX());
    const auto inset = bar.getWidth(); // clear of the rounded ends
    const juce::Colour trough (0xff242a36);

    int runs = 0;
    bool inRun = false;

    for (auto y = juce::roundToInt (bar.getY() + inset); y < juce::roundToInt (bar.getBottom() - inset); ++y)
    {
        // Any pixel that is not exactly the trough colour counts, so both step marks and a value
        // fill register.
        const auto marked = image.getPixelAt (x, y) != trough;
        // A run starts only where a marked pixel follows an unmarked one, so a mark several pixels
        // thick counts once.
        runs += (marked && ! inRun) ? 1 : 0;
        inRun = marked;
    }
    return runs;
}
} // namespace

TEST_F (PushViewTest, PagesTheParametersEightAtATime)
{
    // 43 parameters at eight per page need ceil (43 / 8) = 6 pages.
    ASSERT_EQ (view.strips.size(), 43u);
    EXPECT_EQ (view.getNumPages(), 6);
    ASSERT_EQ (view.pageButtons.size(), 6);
    EXPECT_EQ (view.getPageCaption(), "PAGE 1 / 6");

    for (int p = 0; p < 6; ++p)
    {
        EXPECT_EQ (view.pageButtons[p]->getButtonText(), juce::String (p + 1));
        EXPECT_EQ (view.pageButtons[p]->getToggleState(), p == 0);
        // Buttons are 30 px wide with a 4 px gap, so button p starts at 8 + 34 × p.
        EXPECT_EQ (view.pageButtons[p]->getBounds(), juce::Rectangle<int> (8 + 34 * p, 4, 30, 24));
    }

    EXPECT_EQ (view.pageButtons[0]->getTooltip(), "Page 1: parameters 1-8");
    EXPECT_EQ (view.pageButtons[1]->getTooltip(), "Page 2: parameters 9-16");
    // The last page holds what remains after five full pages: 43 − 40 = 3 parameters.
    EXPECT_EQ (view.pageButtons[5]->getTooltip(), "Page 6: parameters 41-43");

    for (size_t i = 0; i < view.strips.size(); ++i)
    {
        // Strips follow ParamID::all in order, and at start only the first page's eight are
        // visible.
        EXPECT_EQ (view.strips[i]->param.paramID, ParamID::all[i]);
        EXPECT_EQ (view.strips[i]->isVisible(), i < 8) << i;
    }
}

TEST_F (PushViewTest, StripsFillEightColumnsBelowTheButtonRow)
{
    for (size_t i = 0; i < view.strips.size(); ++i)
    {
        // Strip i sits in column i % 8 whatever its page, so hidden strips are already laid out.
        const auto c = static_cast<int> (i % 8);
        EXPECT_EQ (view.strips[i]->getBounds(), juce::Rectangle<int> (8 + 100 * c, 34, 100, 262)) << i;
    }

    // Columns that do not divide evenly are rounded, without gaps between them.
    view.setSize (16 + 803, 300);
    // 803 / 8 = 100.375 px per column. Each strip must start where the previous one ended and be
    // 100 or 101 px wide, and the last must end exactly at 8 + 803.
    int right = 8;
    for (size_t i = 0; i < 8; ++i)
    {
        const auto bounds = view.strips[i]->getBounds();
        EXPECT_EQ (bounds.getX(), right);
        EXPECT_TRUE (bounds.getWidth() == 100 || bounds.getWidth() == 101);
        right = bounds.getRight();
    }
    EXPECT_EQ (right, 8 + 803);
}

TEST_F (PushViewTest, LastPageShowsThreeStripsAndPlaceholders)
{
    // Page index 5 is the sixth page, which holds strips 40 to 42.
    showPage (5);

    EXPECT_EQ (view.getPageCaption(), "PAGE 6 / 6");
    EXPECT_TRUE (view.pageButtons[5]->getToggleState());
    EXPECT_FALSE (view.pageButtons[0]->getToggleState());

    const char* expected[] = { ParamID::early, ParamID::tailEqFreq, ParamID::tailEqGain };
    for (int c = 0; c < 3; ++c)
    {
        auto& s = *view.strips[static_cast<size_t> (40 + c)];
        EXPECT_EQ (s.param.paramID, expected[c]);
        EXPECT_TRUE (s.isVisible());
        EXPECT_EQ (s.getBounds(), juce::Rectangle<int> (8 + 100 * c, 34, 100, 262));
    }

    for (size_t i = 0; i < 40; ++i)
        EXPECT_FALSE (view.strips[i]->isVisible()) << i;

    // Columns 4 to 8 hold only an outline, in line with the strips' cards.
    const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    // The vertical middle of the strips: their top at 34 plus half of 262.
    const int midY = 34 + 131;

    for (int c = 0; c < 8; ++c)
    {
        const auto left = 8 + 100 * c;
        SCOPED_TRACE (c);

        if (c < 3)
        {
            EXPECT_EQ (image.getPixelAt (left + 6, midY), juce::Colour (0xff12151d)); // a strip's card
        }
        else
        {
            // Takes the stronger of two neighbouring pixels, since the antialiased outline may
            // fall on either. It must be visible but below half alpha.
            const auto edge = juce::jmax (image.getPixelAt (left + 2, midY).getAlpha(), image.getPixelAt (left + 3, midY).getAlpha());
            EXPECT_GT (edge, 0);
            EXPECT_LT (edge, 0x80);
            EXPECT_EQ (image.getPixelAt (left + 50, midY).getAlpha(), 0); // no fill of its own
        }
    }

    test::saveSnapshot (view, "PushView_page6");
}

TEST_F (PushViewTest, SetPageKeepsToThePagesThereAre)
{
    // A page beyond either end is clamped to the first or last page rather than ignored, and the
    // toggle states follow the clamp.
    view.setPage (17);
    EXPECT_EQ (view.getCurrentPage(), 5);
    view.setPage (-3);
    EXPECT_EQ (view.getCurrentPage(), 0);
    EXPECT_TRUE (view.pageButtons[0]->getToggleState());
    EXPECT_FALSE (view.pageButtons[5]->getToggleState());
}

TEST (PushViewPaging, FollowsTheNumberOfParameters)
{
    struct Case
    {
        int parameters, pages;
        const char* lastTooltip;
    };

    // Zero parameters still give one page, whose tooltip range reads 1-0 because the range ends at
    // the parameter count. Nine parameters spill one onto page 2, giving 9-9.
    const Case cases[] = { { 0, 1, "Page 1: parameters 1-0" }, { 8, 1, "Page 1: parameters 1-8" }, { 9, 2, "Page 2: parameters 9-9" } };

    for (const auto& c : cases)
    {
        // A fresh stub per case, holding only the float parameters added here.
        StubProcessor stub;
        for (int i = 0; i < c.parameters; ++i)
            stub.addParameter (new juce::AudioParameterFloat ({ "p" + juce::String (i), 1 }, "P" + juce::String (i), 0.0f, 1.0f, 0.5f));

        PushView view (stub);
        SCOPED_TRACE (c.parameters);
        EXPECT_EQ (view.getNumPages(), c.pages);
        EXPECT_EQ (view.getPageCaption(), "PAGE 1 / " + juce::String (c.pages));
        ASSERT_EQ (view.pageButtons.size(), c.pages);
        EXPECT_EQ (view.pageButtons.getLast()->getTooltip(), c.lastTooltip);
    }
}

TEST_F (PushViewTest, StripsNameTheirParameterAndShowItsValue)
{
    struct Case
    {
        const char* id;
        const char* name;
        const char* value;
    };

    // The shown name need not match the ID: tailEqGain's strip reads TAIL EQ CUT.
    const Case cases[] = {
        { ParamID::predelayNote, "PREDELAY NOTE", "1/16" }, { ParamID::predelay, "PREDELAY", "10.0 ms" },
        { ParamID::mix, "MIX", "30.0 %" },                { ParamID::decay, "DECAY", "2.50 s" },
        { ParamID::mode, "MODE", "Hall" },                { ParamID::tailEqGain, "TAIL EQ CUT", "0.0 dB" },
        { ParamID::freezeNote, "FREEZE NOTE", "C2" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (strip (c.id).getNameText(), c.name);
        EXPECT_EQ (strip (c.id).getValueText(), c.value);
    }

    EXPECT_EQ (strip (ParamID::freeze).getValueText(), text (ParamID::freeze)); // a switch shows no unit either
}

TEST_F (PushViewTest, ContinuousDragCoversTheRangeIn220Pixels)
{
    struct Case
    {
        float fromPercent, upPixels;
        bool shift;
        int events;
        float toPercent;
    };

    // 220 px covers the whole range whether it comes in one move or eleven. Shift slows the drag
    // tenfold, so 220 px gives 10 %. 22 px is a tenth of the range, so 22 px down from 50 gives
    // 40. 500 px down from 30 stops at 0.
    const Case cases[] = {
        { 0.0f, 220.0f, false, 1, 100.0f },
        { 0.0f, 220.0f, false, 11, 100.0f },
        { 0.0f, 220.0f, true, 1, 10.0f },
        { 0.0f, 110.0f, false, 5, 50.0f },
        { 50.0f, -22.0f, false, 1, 40.0f },
        { 30.0f, -500.0f, false, 1, 0.0f },
    };

    for (const auto& c : cases)
    {
        test::set (processor, ParamID::mix, c.fromPercent);
        // Each case is one whole gesture on a temporary, released before the check.
        Gesture (strip (ParamID::mix), c.shift).up (c.upPixels, c.events);
        EXPECT_NEAR (test::plain (processor, ParamID::mix), c.toPercent, 1.0e-3f)
            << c.fromPercent << " up " << c.upPixels << (c.shift ? " with shift" : "");
    }
}

TEST_F (PushViewTest, ContinuousDragPastAnEndTurnsBackAtOnce)
{
    test::set (processor, ParamID::mix, 0.0f);
    // The 400 px up pins mix at 100 %, and the next 22 px down gives 90 %, not 100 %. The 180 px
    // of overshoot is not kept, unlike in a discrete drag.
    Gesture (strip (ParamID::mix)).up (400.0f).up (-22.0f);
    EXPECT_NEAR (test::plain (processor, ParamID::mix), 90.0f, 1.0e-3f);
}

TEST_F (PushViewTest, DiscreteDragMovesOneStepPer22Pixels)
{
    auto& mode = strip (ParamID::mode);
    EXPECT_TRUE (mode.isDiscrete());
    // Seven steps, one per mode.
    EXPECT_EQ (mode.getNumSteps(), 7);

    // From Hall, 22 px up is one step, to Plate. Each later gesture starts from the value its
    // press found.
    Gesture (mode).up (22.0f);
    EXPECT_EQ (text (ParamID::mode), "Plate");

    // 21 px is short of a step, so nothing changes.
    Gesture (mode).up (21.0f);
    EXPECT_EQ (text (ParamID::mode), "Plate");

    // 44 px in four moves is two steps, from Plate to Room.
    Gesture (mode).up (44.0f, 4);
    EXPECT_EQ (text (ParamID::mode), "Room");

    Gesture (mode, true).up (22.0f);
    EXPECT_EQ (text (ParamID::mode), "Room"); // shift: half a step

    // With shift, 44 px makes one step, from Room to Cathedral.
    Gesture (mode, true).up (44.0f);
    EXPECT_EQ (text (ParamID::mode), "Cathedral");

    // 1000 px stops at the last mode instead of wrapping.
    Gesture (mode).up (1000.0f);
    EXPECT_EQ (text (ParamID::mode), "Reverse");
}

TEST_F (PushViewTest, DiscreteDragPastTheFirstStepMustComeAllTheWayBack)
{
    auto& mode = strip (ParamID::mode);
    // One gesture is held across all the moves below, so its offset accumulates.
    Gesture gesture (mode);

    // 44 px down from the first step cannot go lower, but the overshoot is remembered. The first
    // two 22 px moves up only return to the start, and only the third reaches Plate.
    gesture.up (-44.0f);
    EXPECT_EQ (text (ParamID::mode), "Hall");
    gesture.up (22.0f);
    EXPECT_EQ (text (ParamID::mode), "Hall");
    gesture.up (22.0f);
    EXPECT_EQ (text (ParamID::mode), "Hall"); // back where the drag began
    gesture.up (22.0f);
    EXPECT_EQ (text (ParamID::mode), "Plate");
}

TEST_F (PushViewTest, BoolStripFlipsAfter22PixelsAndHasNoStepMarks)
{
    auto& freeze = strip (ParamID::freeze);
    EXPECT_TRUE (freeze.isDiscrete());
    EXPECT_EQ (freeze.getNumSteps(), 2);

    // A switch shows no marks. n steps show n − 2 marks between the ends.
    EXPECT_EQ (marksOnFader (freeze), 0);
    EXPECT_EQ (marksOnFader (strip (ParamID::mode)), 5);    // seven modes, five marks between the ends
    EXPECT_EQ (marksOnFader (strip (ParamID::colour)), 1);  // three colours
    EXPECT_EQ (marksOnFader (strip (ParamID::duck)), 0);     // continuous, at 0

    // 21 px leaves it off. 22 px in two 11 px moves turns it on, and 22 px down from on turns it
    // off again.
    Gesture (freeze).up (21.0f);
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::freeze), 0.0f);

    Gesture (freeze).up (22.0f, 2);
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::freeze), 1.0f);

    Gesture (freeze).up (-22.0f);
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::freeze), 0.0f);
}

TEST_F (PushViewTest, DragIsOneUndoStepNamedAfterTheParameter)
{
    auto& history = processor.history;

    {
        // Moves of 11 px up, 5 down and 30 up within one press still make a single entry.
        Gesture drag (strip (ParamID::size));
        drag.up (11.0f, 4).up (-5.0f).up (30.0f, 3);
        EXPECT_TRUE (history.getUndoStack().empty()); // nothing is recorded until the release
    }

    ASSERT_EQ (history.getUndoStack().size(), 1u);
    EXPECT_EQ (history.getUndoStack().back().label, "Size");

    // The braces make this a temporary, not a declaration. It presses and releases at once without
    // calling up(), so its release reports no drag.
    Gesture { strip (ParamID::size) }; // a click without movement records nothing
    EXPECT_EQ (history.getUndoStack().size(), 1u);

    // Undo returns size to its value before the drag, 50.
    history.undo();
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::size), 50.0f);
}

TEST_F (PushViewTest, DoubleClickRestoresTheDefaultAsOneUndoStep)
{
    // Set directly, not through the view, so the only undo entry afterwards comes from the double
    // click.
    test::set (processor, ParamID::decay, 7.0f);

    auto& decay = strip (ParamID::decay);
    doubleClick (decay);

    // The parameter's own text has no unit, unlike the strip, which shows 2.50 s for the same
    // value.
    EXPECT_EQ (text (ParamID::decay), "2.50");
    ASSERT_EQ (processor.history.getUndoStack().size(), 1u);
    EXPECT_EQ (processor.history.getUndoStack().back().label, "Decay");

    // At the default already, a double click changes and records nothing.
    doubleClick (decay);
    EXPECT_EQ (processor.history.getUndoStack().size(), 1u);
}

TEST_F (PushViewTest, Snapshots)
{
    MirravaneLookAndFeel lookAndFeel;
    view.setLookAndFeel (&lookAndFeel);

    test::set (processor, ParamID::mix, 62.0f);
    test::set (processor, ParamID::predelay, 40.0f);
    test::saveSnapshot (view, "PushView_page1");

    // Page index 2 is the third page.
    showPage (2);
    test::set (processor, ParamID::lfo1Shape, 2.0f);
    test::saveSnapshot (view, "PushView_page3");

    // The card and the trough are there whatever the page.
    const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    // Column 1's card at the strips' middle height, 34 + 131 = 165, still shows on page 3.
    EXPECT_EQ (image.getPixelAt (8 + 6, 165), juce::Colour (0xff12151d));

    // The look and feel is a local that goes out of scope while the fixture's view lives on, so
    // the view must stop using it first.
    view.setLookAndFeel (nullptr);
}

//==============================================================================
// The same gestures through a window on the desktop, as the mouse delivers them.
TEST (PushViewOnDesktop, RealMouseDragsAndDoubleClicks)
{
    MirravaneProcessor processor;
    PushView view (processor);
    view.setSize (816, 300);
    // Adding the view to the desktop gives it a peer, so the events below pass through the
    // framework's own dispatch and hit testing.
    view.addToDesktop (0);
    view.setVisible (true);

    auto* peer = view.getPeer();
    ASSERT_NE (peer, nullptr);

    // Each event comes 20 ms after the previous one, close enough for two presses to count as a
    // double click.
    auto time = juce::Time::currentTimeMillis();
    const auto pressed = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    auto send = [&] (float x, float y, juce::ModifierKeys mods) {
        time += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { x, y }, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    };

    // mix is column 1, decay column 3 of page 1.
    test::set (processor, ParamID::mix, 0.0f);
    // x 58 is the middle of column 1 (8 + 50). The first event is a move that brings the mouse
    // over the strip. Then comes a press at y 260, a drag up through 150 to 40 (220 px, the full
    // range), and a release.
    send (58.0f, 260.0f, {});
    send (58.0f, 260.0f, pressed);
    send (58.0f, 150.0f, pressed);
    send (58.0f, 40.0f, pressed);
    send (58.0f, 40.0f, {});
    EXPECT_NEAR (test::plain (processor, ParamID::mix), 100.0f, 1.0e-3f);
    ASSERT_EQ (processor.history.getUndoStack().size(), 1u);
    EXPECT_EQ (processor.history.getUndoStack().back().label, "Mix");

    test::set (processor, ParamID::decay, 12.0f);
    // x 258 is the middle of column 3 (8 + 200 + 50). Two press-release pairs at one spot make a
    // double click, which restores decay's default of 2.5 s as a second undo step.
    send (258.0f, 200.0f, {});
    send (258.0f, 200.0f, pressed);
    send (258.0f, 200.0f, {});
    send (258.0f, 200.0f, pressed);
    send (258.0f, 200.0f, {});
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::decay), 2.5f);
    ASSERT_EQ (processor.history.getUndoStack().size(), 2u);
    EXPECT_EQ (processor.history.getUndoStack().back().label, "Decay");

    view.removeFromDesktop();
}
