/*
 * Tests the control that pairs a sync toggle with a choice box for a second parameter. While sync
 * is off, the toggle is shown alone and centred. Turning sync on, whether by a click, by
 * automation on the message thread or from a host thread, shows the box beside a toggle moved to
 * the left. The fixture builds the control over the decay sync and bars parameters at 200 × 22 and
 * checks the layout through the children's bounds.
 */
#include "editor/MirravaneLookAndFeel.h"
#include "editor/SyncControl.h"
#include "processor/PluginProcessor.h"

#include "EditorTestSupport.h"
#include "processor/TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct SyncControlTest : public ::testing::Test
{
    MirravaneProcessor processor;
    SyncControl decay { processor.apvts, ParamID::decaySync, ParamID::decayBars };

    SyncControlTest() { decay.setSize (200, 22); }

    bool syncOn() { return test::plain (processor, ParamID::decaySync) > 0.5f; }

    void expectClosed()
    {
        EXPECT_FALSE (decay.choiceBox.isVisible());
        // The toggle is 64 px wide, so centring it gives x = (200 − 64) / 2 = 68.
        EXPECT_EQ (decay.syncButton.getBounds(), juce::Rectangle<int> (68, 0, 64, 22)); // centred
    }

    void expectOpen()
    {
        EXPECT_TRUE (decay.choiceBox.isVisible());
        EXPECT_EQ (decay.syncButton.getBounds(), juce::Rectangle<int> (0, 0, 64, 22));
        // The box takes the rest of the width, 200 − 64 = 136, inset by 1 px at top and bottom.
        EXPECT_EQ (decay.choiceBox.getBounds(), juce::Rectangle<int> (64, 1, 136, 20));
    }
};
} // namespace

TEST_F (SyncControlTest, StartsWithOnlyTheCentredToggle)
{
    EXPECT_EQ (decay.syncButton.getButtonText(), "SYNC");
    EXPECT_TRUE (decay.syncButton.isVisible());
    EXPECT_EQ (decay.choiceBox.getParentComponent(), &decay);
    expectClosed();
}

TEST_F (SyncControlTest, ClickingSyncShowsTheBoxBesideANarrowedToggle)
{
    decay.syncButton.triggerClick();
    // The click changes the parameter; the wait lets any queued update run before the layout is
    // checked.
    ASSERT_TRUE (test::pumpUntil ([this] { return syncOn(); }));
    expectOpen();
    EXPECT_EQ (decay.choiceBox.getText(), "1 bar");

    decay.syncButton.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([this] { return ! syncOn(); }));
    expectClosed();
}

TEST_F (SyncControlTest, AutomationShowsAndHidesTheBox)
{
    // Set on the message thread, the change shows at once, with no pumping.
    test::set (processor, ParamID::decaySync, 1.0f);
    expectOpen();

    test::set (processor, ParamID::decaySync, 0.0f);
    expectClosed();

    // From a host thread the change arrives asynchronously on the message thread.
    std::thread host ([this] { test::set (processor, ParamID::decaySync, 1.0f); });
    host.join();
    EXPECT_TRUE (test::pumpUntil ([this] { return decay.choiceBox.isVisible(); }));
    expectOpen();
}

TEST_F (SyncControlTest, LayoutSplitsNarrowControlsInHalf)
{
    struct Case
    {
        int width;
        bool syncOn;
        juce::Rectangle<int> sync, box;
    };

    // Below 128 px an open control splits in half, and the box takes the odd pixel: 41 gives 20
    // and 21. When closed, the toggle is at most 64 px and centred, as in (100 − 64) / 2 = 18, or
    // it fills a narrower control.
    const Case cases[] = {
        { 40, true, { 0, 0, 20, 22 }, { 20, 1, 20, 20 } },
        { 41, true, { 0, 0, 20, 22 }, { 20, 1, 21, 20 } },
        { 128, true, { 0, 0, 64, 22 }, { 64, 1, 64, 20 } },
        { 40, false, { 0, 0, 40, 22 }, {} },
        { 100, false, { 18, 0, 64, 22 }, {} },
    };

    for (const auto& c : cases)
    {
        test::set (processor, ParamID::decaySync, c.syncOn ? 1.0f : 0.0f);
        decay.setSize (c.width, 22);
        SCOPED_TRACE (juce::String (c.width) + (c.syncOn ? " on" : " off"));
        EXPECT_EQ (decay.syncButton.getBounds(), c.sync);
        EXPECT_EQ (decay.choiceBox.isVisible(), c.syncOn);

        if (c.syncOn)
        {
            EXPECT_EQ (decay.choiceBox.getBounds(), c.box);
        }
    }
}

TEST_F (SyncControlTest, BoxOffersTheChoiceParametersTextsAndSetsIt)
{
    SyncControl predelay (processor.apvts, ParamID::predelaySync, ParamID::predelayNote);
    predelay.setSize (120, 22);

    // Thirteen note values, indexed from 0; the shown text is the parameter's current choice.
    ASSERT_EQ (predelay.choiceBox.getNumItems(), 13);
    EXPECT_EQ (predelay.choiceBox.getItemText (0), "1/64");
    EXPECT_EQ (predelay.choiceBox.getItemText (12), "1/2");
    EXPECT_EQ (predelay.choiceBox.getText(), "1/16");
    EXPECT_EQ (predelay.choiceBox.getJustificationType(), juce::Justification (juce::Justification::centred));

    // A synchronous selection writes the index straight to the parameter, and setting the
    // parameter moves the box back in turn.
    predelay.choiceBox.setSelectedItemIndex (7, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::predelayNote), 7.0f);

    test::set (processor, ParamID::predelayNote, 10.0f);
    EXPECT_EQ (predelay.choiceBox.getText(), "1/4");

    EXPECT_EQ (decay.choiceBox.getNumItems(), 7);
    EXPECT_EQ (decay.choiceBox.getItemText (6), "16 bars");
}

TEST_F (SyncControlTest, Snapshot)
{
    MirravaneLookAndFeel lookAndFeel; // the editor's, which colours the toggle
    decay.setLookAndFeel (&lookAndFeel);

    test::set (processor, ParamID::decaySync, 1.0f);
    decay.setSize (120, 22);
    test::saveSnapshot (decay, "SyncControl_120x22_on");
    test::set (processor, ParamID::decaySync, 0.0f);
    test::saveSnapshot (decay, "SyncControl_120x22_off");
    decay.setLookAndFeel (nullptr);
    SUCCEED();
}
