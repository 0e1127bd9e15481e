/*
 * Tests ABState, which keeps two value-tree slots, A and B, of parameter values. Switching stores
 * the live settings in the active slot and applies the other slot through per-parameter gestures,
 * so ParamHistory records one labelled step per changed parameter. The test processor mixes float,
 * choice and bool parameters, an unranged parameter, and an excluded gainMatch, independent of the
 * plug-in's layout. Tests cover which parameters are visited, how capture stores them,
 * first-switch filling, the change tolerance, clamping of hand-edited slots, copying, and
 * listeners taking the state's lock during a switch.
 */
#include <gtest/gtest.h>

#include "StubProcessor.h"

#include "processor/ABState.h"
#include "processor/ParamHistory.h"

namespace
{
// A parameter without a range, which the A/B slots must skip.
class UnrangedParameter final : public juce::AudioProcessorParameter
{
public:
    float getValue() const override { return value; }
    void setValue (float newValue) override { value = newValue; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int) const override { return "Unranged"; }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }

private:
    // Starts at 0.25 rather than its default. As it is not a RangedAudioParameter, the slots have
    // no range to store it through.
    float value = 0.25f;
};

// A few parameters of each kind, independent of the plug-in's own processor.
class ABTestProcessor final : public StubProcessor
{
public:
    ABTestProcessor()
    {
        // mix runs 0..100 with skew 0.5 and defaults to 30, so its plain and normalised values
        // differ. addParameter takes ownership, and the raw pointers kept here are for direct
        // access in tests.
        addParameter (mix = new juce::AudioParameterFloat ({ "mix", 1 }, "Mix", { 0.0f, 100.0f, 0.0f, 0.5f }, 30.0f));
        addParameter (size = new juce::AudioParameterFloat ({ "size", 1 }, "Size", { 0.1f, 10.0f, 0.0f, 0.3f }, 2.0f));
        // Placed between ranged parameters so the visiting-order test shows a skip in the middle
        // of the list.
        addParameter (new UnrangedParameter());
        // A linear 0..1 range makes normalised and plain values equal, which the tolerance test
        // relies on.
        addParameter (width = new juce::AudioParameterFloat ({ "width", 1 }, "Width", { 0.0f, 1.0f }, 0.5f));
        addParameter (mode = new juce::AudioParameterChoice ({ "mode", 1 }, "Mode", { "Hall", "Plate", "Room" }, 0));
        addParameter (freeze = new juce::AudioParameterBool ({ "freeze", 1 }, "Freeze", false));
        addParameter (gainMatch = new juce::AudioParameterBool ({ "gainMatch", 1 }, "Gain Match", false));
    }


    juce::AudioParameterFloat* mix = nullptr;
    juce::AudioParameterFloat* size = nullptr;
    juce::AudioParameterFloat* width = nullptr;
    juce::AudioParameterChoice* mode = nullptr;
    juce::AudioParameterBool* freeze = nullptr;
    juce::AudioParameterBool* gainMatch = nullptr;
};

float plainOf (const juce::RangedAudioParameter& parameter)
{
    // Converts the current normalised value back to plain units through the parameter's own range.
    return parameter.convertFrom0to1 (parameter.getValue());
}

// A knob drag as the editor's attachment performs it.
void drag (juce::RangedAudioParameter& parameter, float plain)
{
    // The begin/end pair around the set lets the history treat the drag as one gesture, as it
    // would a real knob drag.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
    parameter.endChangeGesture();
}

double stored (const juce::ValueTree& slot, const char* id)
{
    // Converts the slot's var to double. Properties the slot lacks give a void var.
    return static_cast<double> (slot.getProperty (id));
}

// Records the gestures the host would see.
struct GestureLog final : juce::AudioProcessorListener
{
    // Registers itself on construction and deregisters in the destructor, so it must not outlive
    // the processor.
    explicit GestureLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        // Stores the parameter's name, capped at 32 characters, rather than its index, so
        // expectations read as names.
        begun.add (processor.getParameters()[index]->getName (32));
    }

    juce::AudioProcessor& processor;
    juce::StringArray begun;
};

// The labels of the steps from `first` on.
juce::StringArray labelsFrom (const std::vector<ParamHistory::Snapshot>& stack, size_t first)
{
    juce::StringArray labels;
    // Starts at `first`, so steps recorded before a test's action are left out.
    for (auto i = first; i < stack.size(); ++i)
        labels.add (stack[i].label);
    return labels;
}

class ABStateTest : public ::testing::Test
{
protected:
    ABTestProcessor processor;
    ParamHistory history { processor };
    // Members are built in order: processor first, because the history and the A/B state hold
    // references to it. gainMatch is excluded by its id.
    ABState ab { processor, { "gainMatch" } };
};
} // namespace

TEST_F (ABStateTest, StartsWithBothSlotsEmptyAndAActive)
{
    // Both slots are invalid trees until the first switch or copy.
    EXPECT_EQ (ab.active.load(), 0);
    EXPECT_FALSE (ab.slots[0].isValid());
    EXPECT_FALSE (ab.slots[1].isValid());
    EXPECT_EQ (ABState::treeType.toString(), "AB_STATE");
    EXPECT_EQ (ABState::slotType.toString(), "SLOT");
}

TEST_F (ABStateTest, VisitsRangedParametersInListOrderExceptExcluded)
{
    juce::StringArray visited;
    // Only ranged parameters are visited, in list order, with the unranged one and gainMatch
    // skipped.
    ab.forEachParam ([&visited] (juce::RangedAudioParameter& p) { visited.add (p.paramID); });

    EXPECT_EQ (visited, juce::StringArray ({ "mix", "size", "width", "mode", "freeze" }));
}

TEST_F (ABStateTest, CaptureHoldsPlainValuesAsDoublesInListOrder)
{
    drag (*processor.mix, 50.0f);
    drag (*processor.mode, 2.0f);
    drag (*processor.freeze, 1.0f);
    drag (*processor.gainMatch, 1.0f);

    // Each property holds the plain value as a double, so mode is stored as index 2 and freeze as
    // 1.0. gainMatch was dragged too but does not appear.
    const auto slot = ab.capture();

    EXPECT_TRUE (slot.hasType (ABState::slotType));
    EXPECT_EQ (slot.getNumChildren(), 0);
    ASSERT_EQ (slot.getNumProperties(), 5);

    const char* expectedOrder[] = { "mix", "size", "width", "mode", "freeze" };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (slot.getPropertyName (i).toString(), expectedOrder[i]);
        EXPECT_TRUE (slot.getProperty (expectedOrder[i]).isDouble()) << expectedOrder[i];
    }

    EXPECT_NEAR (stored (slot, "mix"), 50.0, 1.0e-3);
    EXPECT_NEAR (stored (slot, "size"), 2.0, 1.0e-4);
    EXPECT_EQ (stored (slot, "mode"), 2.0);
    EXPECT_EQ (stored (slot, "freeze"), 1.0);
}

TEST_F (ABStateTest, FirstSwitchCopiesTheLiveSettingsWithoutChangesOrSteps)
{
    drag (*processor.mix, 50.0f);
    const auto stepsBefore = history.getUndoStack().size();
    GestureLog gestures (processor);

    // Slot B was empty, so the switch copies the live settings into both slots and changes no
    // parameter, which means no gestures and no undo steps.
    ab.switchTo (1);

    EXPECT_EQ (ab.active.load(), 1);
    EXPECT_NEAR (plainOf (*processor.mix), 50.0f, 1.0e-3f);
    EXPECT_EQ (history.getUndoStack().size(), stepsBefore);
    EXPECT_TRUE (gestures.begun.isEmpty());
    ASSERT_TRUE (ab.slots[0].isValid() && ab.slots[1].isValid());
    EXPECT_TRUE (ab.slots[0].isEquivalentTo (ab.slots[1]));
    EXPECT_NEAR (stored (ab.slots[1], "mix"), 50.0, 1.0e-3);
}

TEST_F (ABStateTest, SwitchingBackRestoresTheOtherSlotAsOneStepPerChangedParameter)
{
    drag (*processor.mix, 50.0f);
    ab.switchTo (1);
    drag (*processor.mix, 20.0f);
    const auto stepsBefore = history.getUndoStack().size();

    // Going back to A stores B's mix of 20 and applies A's 50 as a single step labelled with the
    // parameter's name.
    ab.switchTo (0);

    EXPECT_NEAR (plainOf (*processor.mix), 50.0f, 1.0e-3f);
    ASSERT_EQ (history.getUndoStack().size(), stepsBefore + 1);
    EXPECT_EQ (history.getUndoStack().back().label, "Mix");

    ab.switchTo (1);
    EXPECT_NEAR (plainOf (*processor.mix), 20.0f, 1.0e-3f);
}

TEST_F (ABStateTest, EachChangedParameterGetsItsOwnGestureAndUndoStep)
{
    ab.switchTo (1);
    drag (*processor.size, 6.0f);
    drag (*processor.mode, 1.0f);
    drag (*processor.freeze, 1.0f);
    const auto stepsBefore = history.getUndoStack().size();
    GestureLog gestures (processor);

    // Gestures and steps follow parameter list order, one per changed parameter.
    ab.switchTo (0);

    EXPECT_EQ (gestures.begun, juce::StringArray ({ "Size", "Mode", "Freeze" }));
    EXPECT_EQ (labelsFrom (history.getUndoStack(), stepsBefore), juce::StringArray ({ "Size", "Mode", "Freeze" }));
    EXPECT_NEAR (plainOf (*processor.size), 2.0f, 1.0e-4f);
    EXPECT_EQ (processor.mode->getIndex(), 0);
    EXPECT_FALSE (processor.freeze->get());

    // Undoing the three steps walks back to B's settings.
    for (int i = 0; i < 3; ++i)
        history.undo();

    EXPECT_NEAR (plainOf (*processor.size), 6.0f, 1.0e-4f);
    EXPECT_EQ (processor.mode->getIndex(), 1);
    EXPECT_TRUE (processor.freeze->get());
}

TEST_F (ABStateTest, SwitchToTheActiveSlotDoesNothing)
{
    drag (*processor.mix, 70.0f);
    // Switching to the already active A before any switch leaves A still empty.
    ab.switchTo (0);
    EXPECT_FALSE (ab.slots[0].isValid());

    ab.switchTo (1);
    ab.switchTo (0);
    drag (*processor.mix, 10.0f);
    const auto stepsBefore = history.getUndoStack().size();

    // A is active: the switch neither refreshes A's stored 70 nor applies it over the live 10.
    ab.switchTo (0);

    EXPECT_NEAR (stored (ab.slots[0], "mix"), 70.0, 1.0e-3); // not refreshed
    EXPECT_NEAR (plainOf (*processor.mix), 10.0f, 1.0e-3f);
    EXPECT_EQ (ab.active.load(), 0);
    EXPECT_EQ (history.getUndoStack().size(), stepsBefore);
}

TEST_F (ABStateTest, IndicesOtherThanAAndBAreIgnored)
{
    ab.switchTo (1);
    const auto slotA = ab.slots[0].createCopy();

    for (int index : { -1, 2, 7 })
    {
        // -1, 2 and 7 each leave B active and slot A untouched.
        ab.switchTo (index);
        EXPECT_EQ (ab.active.load(), 1) << index;
    }

    EXPECT_TRUE (ab.slots[0].isEquivalentTo (slotA));
}

TEST_F (ABStateTest, GainMatchIsNeverStoredNorSwitched)
{
    // gainMatch keeps whatever its live value is across switches. mix returns to the 30 captured
    // in A.
    drag (*processor.gainMatch, 1.0f);
    ab.switchTo (1);
    EXPECT_TRUE (processor.gainMatch->get());

    drag (*processor.mix, 90.0f);
    drag (*processor.gainMatch, 0.0f);
    ab.switchTo (0);

    EXPECT_FALSE (processor.gainMatch->get());
    EXPECT_NEAR (plainOf (*processor.mix), 30.0f, 1.0e-3f);
    EXPECT_FALSE (ab.slots[0].hasProperty ("gainMatch"));
    EXPECT_FALSE (ab.slots[1].hasProperty ("gainMatch"));
}

TEST_F (ABStateTest, SetsOnlyValuesThatDifferByAtLeastOneMillionthNormalised)
{
    struct Case
    {
        double offset; // normalised, on a 0..1 linear range
        bool expectSet;
    };

    // width is linear 0..1, so each offset equals the normalised difference. Values below 1e-6 (0,
    // 5e-7, 9e-7) are skipped, while 2e-6 either side and 1e-3 are applied.
    const Case cases[] = { { 0.0, false }, { 5.0e-7, false }, { 9.0e-7, false }, { 2.0e-6, true }, { -2.0e-6, true },
                           { 1.0e-3, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offset);
        // A fresh processor, history and state per case keep the gesture logs and undo counts
        // separate.
        ABTestProcessor p;
        ParamHistory h (p);
        ABState state (p, { "gainMatch" });
        // Fills both slots with width 0.5, then slot A alone is nudged by the offset.
        state.switchTo (1); // fills both slots
        state.slots[0].setProperty ("width", 0.5 + c.offset, nullptr);
        GestureLog gestures (p);

        state.switchTo (0);

        EXPECT_EQ (gestures.begun, c.expectSet ? juce::StringArray ({ "Width" }) : juce::StringArray());
        EXPECT_EQ (h.getUndoStack().size(), c.expectSet ? 1u : 0u);
        EXPECT_FLOAT_EQ (p.width->get(), c.expectSet ? (float) (0.5 + c.offset) : 0.5f);
    }
}

TEST_F (ABStateTest, HandEditedSlotSetsOnlyWhatItCanAndClampsTheRest)
{
    drag (*processor.mix, 45.0f);
    drag (*processor.mode, 2.0f);
    ab.switchTo (1);

    // The unknown property is ignored and the missing mix keeps its live value. size 1000 is
    // clamped to the range end of 10, mode -5 to index 0, and the string "1" is read as true.
    juce::ValueTree edited (ABState::slotType);
    edited.setProperty ("bogus", 3.0, nullptr);
    edited.setProperty ("size", 1000.0, nullptr);
    edited.setProperty ("mode", -5.0, nullptr);
    edited.setProperty ("freeze", "1", nullptr);
    ab.slots[0] = edited;

    ab.switchTo (0);

    EXPECT_NEAR (plainOf (*processor.mix), 45.0f, 1.0e-3f); // no property: untouched
    EXPECT_FLOAT_EQ (processor.size->get(), 10.0f);
    EXPECT_EQ (processor.mode->getIndex(), 0);
    EXPECT_TRUE (processor.freeze->get());
}

TEST_F (ABStateTest, CopyPutsTheActiveLiveSettingsIntoBothSlots)
{
    ab.switchTo (1);
    drag (*processor.mix, 20.0f);
    drag (*processor.mode, 1.0f);
    const auto stepsBefore = history.getUndoStack().size();
    const auto live = ab.capture();
    GestureLog gestures (processor);

    // With B active, the live capture goes into both slots, without gestures or steps, and B stays
    // active.
    ab.copyActiveToOther();

    EXPECT_EQ (ab.active.load(), 1);
    EXPECT_TRUE (ab.slots[0].isEquivalentTo (live));
    EXPECT_TRUE (ab.slots[1].isEquivalentTo (live));
    EXPECT_EQ (history.getUndoStack().size(), stepsBefore);
    EXPECT_TRUE (gestures.begun.isEmpty());

    // Two separate trees: editing one leaves the other alone.
    ab.slots[0].setProperty ("mix", 99.0, nullptr);
    EXPECT_NEAR (stored (ab.slots[1], "mix"), 20.0, 1.0e-3);
    ab.slots[0].setProperty ("mix", stored (ab.slots[1], "mix"), nullptr);

    // A switch now changes nothing until one side is edited.
    ab.switchTo (0);
    EXPECT_TRUE (gestures.begun.isEmpty());
    EXPECT_NEAR (plainOf (*processor.mix), 20.0f, 1.0e-3f);
    EXPECT_EQ (processor.mode->getIndex(), 1);
}

TEST_F (ABStateTest, CopyOnAFreshInstanceFillsBothSlots)
{
    drag (*processor.width, 0.75f);

    // Works on a fresh instance with no earlier switch, filling both slots from the live settings.
    ab.copyActiveToOther();

    ASSERT_TRUE (ab.slots[1].isValid());
    EXPECT_DOUBLE_EQ (stored (ab.slots[1], "width"), 0.75);
    EXPECT_TRUE (ab.slots[0].isEquivalentTo (ab.slots[1]));
}

TEST_F (ABStateTest, ListenersCalledDuringASwitchMayTakeTheLockAgain)
{
    // The history and the editor react to the switch's gestures while the switch holds the lock.
    struct LockingListener final : juce::AudioProcessorListener
    {
        explicit LockingListener (ABState& s) : state (s) {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override
        {
            // The switch holds this lock while the gesture fires. Taking it again here completes
            // only because the lock can be re-entered by the same thread.
            const juce::ScopedLock sl (state.lock);
            activeSeen = state.active.load();
        }
        ABState& state;
        int activeSeen = -1;
    };

    ab.switchTo (1);
    drag (*processor.mix, 60.0f);
    LockingListener listener (ab);
    processor.addListener (&listener);

    ab.switchTo (0);
    processor.removeListener (&listener);

    // The listener sees 0, so active is already updated before the changed parameters are applied.
    EXPECT_EQ (listener.activeSeen, 0);
}
