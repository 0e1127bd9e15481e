/*
 * Checks the A/B bar (slot buttons A and B, COPY, MATCH and a gain readout) against a real
 * MirravaneProcessor. Each test gets a new processor and a bar built on it at 280x48. Clicks made
 * with triggerClick run on a later message-loop pass, so `press` pumps the loop until the expected
 * state appears. Some tests stop the bar's 100 ms timer so that only button actions can light
 * anything. Others call timerCallback by hand so the readout follows one exact value. The COPY
 * test sends real mouse events through a desktop peer while another thread holds the A/B lock.
 */
#include "editor/ABBar.h"
#include "processor/PluginProcessor.h"

#include "EditorTestSupport.h"
#include "processor/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <thread>
#include <vector>

namespace
{
// Every parameter's normalised value, in the processor's own order. Two results compare element by
// element, which shows whether a switch or copy changed any parameter at all.
std::vector<float> allValues (MirravaneProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// The toggle state is the only on-screen sign of which slot is active and whether gain match is
// on, so every "lit" check goes through it.
bool lit (const juce::Button& b) { return b.getToggleState(); }

struct ABBarTest : public ::testing::Test
{
    // Declared before `bar`, so the processor is built before the bar that takes it and is
    // destroyed after it.
    MirravaneProcessor processor;
    ABBar bar { processor };

    // The same size the layout test calls the editor's size, so default tests run on the real
    // layout.
    ABBarTest() { bar.setSize (280, 48); }

    // triggerClick only posts the click; the button's action runs when the message loop next
    // dispatches. Pumping until `until` holds lets the caller's assertions see the result. The
    // helper ignores whether the condition was met, so callers check the state themselves.
    void press (juce::Button& button, std::function<bool()> until)
    {
        button.triggerClick();
        test::pumpUntil (std::move (until));
    }
};
} // namespace

TEST_F (ABBarTest, FreshInstanceLightsA)
{
    EXPECT_TRUE (lit (bar.aButton));
    EXPECT_FALSE (lit (bar.bButton));
    EXPECT_FALSE (lit (bar.copyButton));
    EXPECT_FALSE (lit (bar.matchButton));
    EXPECT_TRUE (bar.gainLabel.getText().isEmpty());
    // The bar refreshes its buttons and readout from the processor on this timer, which is why
    // later tests can wait for a tick instead of clicking.
    EXPECT_TRUE (bar.isTimerRunning());
    EXPECT_EQ (bar.getTimerInterval(), 100);
}

TEST_F (ABBarTest, ButtonsCarryTheirTextsAndTooltips)
{
    const std::pair<juce::TextButton*, const char*> expected[] = {
        { &bar.aButton, "Load snapshot A" },
        { &bar.bButton, "Load snapshot B" },
        { &bar.copyButton, "Copy the active snapshot to the other slot" },
        { &bar.matchButton, "Gain match: compensate output loudness to equal the dry input (+/-12 dB)" },
    };

    // Index-aligned with `expected`: texts[i] is the caption of expected[i].first.
    const char* texts[] = { "A", "B", "COPY", "MATCH" };

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ (expected[i].first->getButtonText(), texts[i]);
        EXPECT_EQ (expected[i].first->getTooltip(), expected[i].second);
        EXPECT_TRUE (expected[i].first->isVisible());
    }

    EXPECT_TRUE (bar.gainLabel.isVisible());
}

TEST_F (ABBarTest, SwitchingLightsTheChosenSlotAndComparesSettings)
{
    bar.stopTimer(); // so only the buttons' own actions can light them

    // Slot A's settings before the first switch: mix at 50.
    test::set (processor, ParamID::mix, 50.0f);
    const auto before = allValues (processor);

    press (bar.bButton, [this] { return lit (bar.bButton); });
    EXPECT_TRUE (lit (bar.bButton));
    EXPECT_FALSE (lit (bar.aButton));
    EXPECT_EQ (allValues (processor), before); // the first visit to B starts as a copy of A
    // Moving to B for the first time records nothing in the undo history.
    EXPECT_TRUE (processor.history.getUndoStack().empty());

    test::set (processor, ParamID::mix, 20.0f);
    press (bar.aButton, [this] { return lit (bar.aButton); });
    EXPECT_TRUE (lit (bar.aButton));
    EXPECT_FALSE (lit (bar.bButton));
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::mix), 50.0f);
    // After one edit on B and the switch back, the history holds exactly one entry, and it is
    // labelled after the edited parameter.
    ASSERT_EQ (processor.history.getUndoStack().size(), 1u);
    EXPECT_EQ (processor.history.getUndoStack().back().label, "Mix");

    press (bar.bButton, [this] { return lit (bar.bButton); });
    // Each slot keeps its own settings: A came back with mix 50 and B now returns with the 20 set
    // while it was active.
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::mix), 20.0f);
}

TEST_F (ABBarTest, PressingTheLitSlotAgainKeepsItLit)
{
    bar.stopTimer();
    press (bar.aButton, [this] { return bar.aButton.isDown(); }); // the press flash shows it was handled

    EXPECT_TRUE (lit (bar.aButton));
    EXPECT_FALSE (lit (bar.bButton));
    EXPECT_FALSE (processor.abState.slots[0].isValid()); // no switch happened
}

TEST_F (ABBarTest, MatchTogglesGainMatchAndFillsTheReadout)
{
    // While gain match is off, a tick leaves the readout empty.
    bar.timerCallback();
    EXPECT_TRUE (bar.gainLabel.getText().isEmpty());

    press (bar.matchButton, [this] { return lit (bar.matchButton); });
    EXPECT_TRUE (lit (bar.matchButton));
    // A plain value of 1 for gainMatch means the MATCH click switched it on.
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::gainMatch), 1.0f);

    // The readout follows on the timer's own tick.
    EXPECT_TRUE (test::pumpUntil ([this] { return bar.gainLabel.getText().isNotEmpty(); }));
    EXPECT_EQ (bar.gainLabel.getText(), "+0.0 dB");

    // The readout shows one decimal with an explicit sign. For example, 2.26 dB rounds to "+2.3
    // dB", and the ±12 limits print as "+12.0 dB" and "-12.0 dB".
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "+0.0 dB" }, { -3.5f, "-3.5 dB" }, { 12.0f, "+12.0 dB" }, { -12.0f, "-12.0 dB" }, { 2.26f, "+2.3 dB" },
        { -0.04f, "-0.0 dB" }, // below zero keeps its sign even when it rounds to nothing
    };

    for (const auto& [gainDb, text] : cases)
    {
        // The measured gain is written directly and the tick is run by hand, so each label check
        // depends only on its own value.
        processor.loudness.gainDb = gainDb;
        bar.timerCallback();
        EXPECT_EQ (bar.gainLabel.getText(), text) << gainDb;
    }

    // A second click turns gain match off again, and the next tick clears the readout.
    press (bar.matchButton, [this] { return ! lit (bar.matchButton); });
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::gainMatch), 0.0f);
    bar.timerCallback();
    EXPECT_TRUE (bar.gainLabel.getText().isEmpty());
}

TEST_F (ABBarTest, MatchFollowsGainMatchAutomation)
{
    // Sets the parameter as automation would, without any click. The bar picks it up on its own
    // timer, so both the button and the readout are waited for.
    test::set (processor, ParamID::gainMatch, 1.0f);
    EXPECT_TRUE (test::pumpUntil ([this] { return lit (bar.matchButton); }));
    EXPECT_TRUE (test::pumpUntil ([this] { return bar.gainLabel.getText() == "+0.0 dB"; }));
}

TEST_F (ABBarTest, RestoredStateWithSlotBLightsBOnTheNextTick)
{
    juce::MemoryBlock saved;
    {
        // A second processor is switched to B and saved; the inner scope destroys it before the
        // state is restored here.
        MirravaneProcessor other;
        other.abState.switchTo (1);
        other.getStateInformation (saved);
    }

    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    // Restoring the state makes slot B active at once in the processor.
    ASSERT_EQ (processor.abState.active.load(), 1);
    EXPECT_TRUE (lit (bar.aButton)); // nothing has run on the message thread yet

    // The bar catches up only on a timer tick.
    EXPECT_TRUE (test::pumpUntil ([this] { return lit (bar.bButton); }));
    EXPECT_FALSE (lit (bar.aButton));
}

TEST_F (ABBarTest, CopyClonesTheActiveSlotUnderTheLockAndChangesNothingOnScreen)
{
    // A real click through a window, so the button ends as it started once the mouse leaves.
    bar.addToDesktop (0);
    // A real mouse click needs a desktop peer; without one the test cannot send events, so it
    // stops.
    bar.setVisible (true);
    auto* peer = bar.getPeer();
    ASSERT_NE (peer, nullptr);

    // Each event is stamped 20 ms after the previous one, so the peer sees them strictly in order.
    auto time = juce::Time::currentTimeMillis();
    auto mouse = [&] (juce::Point<float> at, juce::ModifierKeys mods) {
        time += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    };

    // The click gives COPY the keyboard focus, which shades it; give it the focus beforehand.
    bar.copyButton.grabKeyboardFocus();
    ASSERT_TRUE (bar.copyButton.hasKeyboardFocus (false));

    test::set (processor, ParamID::mix, 42.0f);
    const auto values = allValues (processor);
    // The bar's picture before the click, compared pixel for pixel at the end.
    const auto before = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);

    juce::WaitableEvent lockTaken;
    // Takes the A/B lock, tells the test it holds it, then writes a marker into slot 1 after 150
    // ms. A COPY that respects the lock runs after the marker and replaces it.
    std::thread holder ([this, &lockTaken] {
        const juce::ScopedLock sl (processor.abState.lock);
        lockTaken.signal();
        // COPY, clicked meanwhile, has to wait for this write and so overwrite it.
        juce::Thread::sleep (150);
        processor.abState.slots[1] = juce::ValueTree ("MARKER");
    });

    // Clicking only after the lock is held guarantees that COPY has to wait.
    lockTaken.wait();
    const auto onCopy = bar.copyButton.getBounds().getCentre().toFloat();
    mouse (onCopy, {});
    mouse (onCopy, juce::ModifierKeys::leftButtonModifier);
    mouse (onCopy, {}); // the click runs COPY here, waiting for the lock
    holder.join();
    // Moving the mouse off the bar lets COPY return from its hover look to its normal state.
    mouse ({ -50.0f, -50.0f }, {});

    {
        const juce::ScopedLock sl (processor.abState.lock);
        // Slot 1 holds a proper slot again, equal to slot 0 and carrying mix 42. This shows the
        // copy ran after the marker and overwrote it.
        EXPECT_TRUE (processor.abState.slots[1].hasType (ABState::slotType));
        EXPECT_TRUE (processor.abState.slots[1].isEquivalentTo (processor.abState.slots[0]));
        EXPECT_DOUBLE_EQ (static_cast<double> (processor.abState.slots[1][ParamID::mix]), 42.0);
    }

    // COPY changes no parameter and records nothing in the undo history.
    EXPECT_EQ (allValues (processor), values);
    EXPECT_TRUE (processor.history.getUndoStack().empty());

    EXPECT_TRUE (lit (bar.aButton));
    EXPECT_FALSE (lit (bar.bButton));
    EXPECT_FALSE (lit (bar.copyButton));
    EXPECT_EQ (bar.copyButton.getState(), juce::Button::buttonNormal);
    // The picture is identical to the one taken before the click.
    EXPECT_TRUE (test::imagesEqual (before, bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f)));

    bar.removeFromDesktop();
}

TEST_F (ABBarTest, LayoutGivesTheButtonsTheirWidthsFirst)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> a, b, copy, match, label;
    };

    // Worked example at 280x48: a 3 px inset gives heights of 42. A takes x 3 to 39 and B starts 2
    // px later at 41. COPY starts at 83 after a 6 px gap, MATCH at 149, and the label at 219 runs
    // to 277, which is 280 minus 3.
    const Case cases[] = {
        // The editor's size: every button and the gain readout keep their room.
        { 280, 48, { 3, 3, 36, 42 }, { 41, 3, 36, 42 }, { 83, 3, 60, 42 }, { 149, 3, 66, 42 }, { 219, 3, 58, 42 } },
        // Wide: the readout gets the rest.
        { 400, 48, { 3, 3, 36, 42 }, { 41, 3, 36, 42 }, { 83, 3, 60, 42 }, { 149, 3, 66, 42 }, { 219, 3, 178, 42 } },
        // Low: buttons never drop below 18 + 6 px wide.
        { 300, 20, { 3, 3, 24, 14 }, { 29, 3, 24, 14 }, { 59, 3, 36, 14 }, { 101, 3, 42, 14 }, { 147, 3, 150, 14 } },
        // Narrow: later items shrink to nothing.
        { 60, 24, { 3, 3, 24, 18 }, { 29, 3, 24, 18 }, { 57, 3, 0, 18 }, { 57, 3, 0, 18 }, { 57, 3, 0, 18 } },
    };

    for (const auto& c : cases)
    {
        bar.setSize (c.width, c.height);
        // Labels any failure with the size being tested, for example "60x24".
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        EXPECT_EQ (bar.aButton.getBounds(), c.a);
        EXPECT_EQ (bar.bButton.getBounds(), c.b);
        EXPECT_EQ (bar.copyButton.getBounds(), c.copy);
        EXPECT_EQ (bar.matchButton.getBounds(), c.match);
        // Only the label's width is checked.
        EXPECT_EQ (bar.gainLabel.getBounds().getWidth(), c.label.getWidth());
    }
}

TEST_F (ABBarTest, Snapshot)
{
    test::set (processor, ParamID::gainMatch, 1.0f);
    processor.loudness.gainDb = -3.5f;
    bar.setSize (400, 48);
    bar.timerCallback();
    test::saveSnapshot (bar, "ABBar_400x48_match");

    const auto image = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
    // At x 1, inside the 3 px inset, no button or label covers the bar.
    EXPECT_EQ (image.getPixelAt (1, 24), juce::Colour (0xff12151d)); // the bar's own background
}
