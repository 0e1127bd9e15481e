/*
 * Exercises ParamHistory, an undo/redo recorder attached to an audio processor, using a small
 * processor of six parameters and helpers that move parameters the way an editor or host would. A
 * gesture opened and closed with begin/end calls becomes a labelled step that holds the normalised
 * values from before the change. Undo and redo move those snapshots between two stacks and write
 * them back. Transactions opened through Scope merge everything inside them into one step under
 * the outer label and ignore gestures in the meantime. The second fixture checks the process-wide
 * history slot, so that several instances each reach only their own history.
 */
#include <gtest/gtest.h>

#include "StubProcessor.h"

#include "processor/ParamHistory.h"

#include <limits>
#include <memory>
#include <optional>

namespace
{
// A few parameters of each kind, independent of the plug-in's own processor.
class HistoryTestProcessor final : public StubProcessor
{
public:
    // Parameters are added in a fixed order, and the tests index snapshot values by it: 0 mix, 1
    // size, 2 width, 3 mode, 4 freeze, 5 gainMatch.
    HistoryTestProcessor()
    {
        // Mix and size have skewed ranges, so their plain and normalised values differ and the
        // tests compare plain values through plainOf; an interval of 0 keeps them continuous.
        addParameter (mix = new juce::AudioParameterFloat ({ "mix", 1 }, "Mix", { 0.0f, 100.0f, 0.0f, 0.5f }, 30.0f));
        addParameter (size = new juce::AudioParameterFloat ({ "size", 1 }, "Size", { 0.1f, 10.0f, 0.0f, 0.3f }, 2.0f));
        // Width runs linearly from 0 to 1, so its plain and normalised values are equal; the tests
        // rely on that when they write normalised values to it directly.
        addParameter (width = new juce::AudioParameterFloat ({ "width", 1 }, "Width", { 0.0f, 1.0f }, 0.5f));
        // With three choices, index i is stored as the normalised value i / 2, so index 2 is 1.0.
        addParameter (mode = new juce::AudioParameterChoice ({ "mode", 1 }, "Mode", { "Hall", "Plate", "Room" }, 0));
        addParameter (freeze = new juce::AudioParameterBool ({ "freeze", 1 }, "Freeze", false));
        addParameter (gainMatch = new juce::AudioParameterBool ({ "gainMatch", 1 }, "Gain Match", false));
    }


    // Raw pointers kept after addParameter hands ownership of each parameter to the processor;
    // they stay valid for as long as the processor lives.
    juce::AudioParameterFloat* mix = nullptr;
    juce::AudioParameterFloat* size = nullptr;
    juce::AudioParameterFloat* width = nullptr;
    juce::AudioParameterChoice* mode = nullptr;
    juce::AudioParameterBool* freeze = nullptr;
    juce::AudioParameterBool* gainMatch = nullptr;
};

// Converts to 0..1 first because setValueNotifyingHost takes a normalised value; that call also
// notifies the processor's listeners, which is how the history sees the change.
void setPlain (juce::RangedAudioParameter& parameter, float plain)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
}

float normalisedOf (const juce::AudioProcessorParameter& parameter) { return parameter.getValue(); }

// Reads the value back in the parameter's own units, so checks can use the numbers the test wrote;
// skewed ranges lose a little on the round trip, hence the tolerances in EXPECT_NEAR.
float plainOf (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

// A knob drag as the editor's attachment performs it: one gesture around a run of values.
void drag (juce::RangedAudioParameter& parameter, std::initializer_list<float> plainValues)
{
    // An empty list gives a gesture that opens and closes with no change in between.
    parameter.beginChangeGesture();
    for (auto plain : plainValues)
        setPlain (parameter, plain);
    parameter.endChangeGesture();
}

// Flattens a stack to its labels in the stack's own order, so one EXPECT_EQ checks both the order
// and the names.
juce::StringArray labelsOf (const std::vector<ParamHistory::Snapshot>& stack)
{
    juce::StringArray labels;
    for (const auto& step : stack)
        labels.add (step.label);
    return labels;
}

// Counts what reaches the processor's listeners, as the host would see it.
struct ListenerCounts final : juce::AudioProcessorListener
{
    // Registers in the constructor and unregisters in the destructor, so a counter made inside a
    // loop body stops listening when that iteration ends.
    explicit ListenerCounts (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~ListenerCounts() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++valueChanges; }
    // Must be overridden because the listener interface declares it pure virtual; changes of this
    // kind are not counted.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Gesture ends are not counted; a count of begins is enough to show that a value was written
    // without any gesture.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestureBegins; }

    juce::AudioProcessor& processor;
    int valueChanges = 0;
    int gestureBegins = 0;
};

class ParamHistoryTest : public ::testing::Test
{
protected:
    // Declared before history so it is built first and destroyed last; the history is constructed
    // with this processor and must not outlive it.
    HistoryTestProcessor processor;
    ParamHistory history { processor };
    // Counts onChange calls, which the tests expect once per recorded step, undo or redo, and
    // never for a gesture or transaction that leaves the values as they were.
    int changeCalls = 0;

    void SetUp() override
    {
        history.onChange = [this] { ++changeCalls; };
    }
};
} // namespace

TEST_F (ParamHistoryTest, StartsEmptyAndSnapshotsEveryParameterNormalisedInListOrder)
{
    EXPECT_TRUE (history.getUndoStack().empty());
    EXPECT_TRUE (history.getRedoStack().empty());
    EXPECT_EQ (&history.getProcessor(), &processor);

    // Written without a gesture, so nothing is recorded; this only moves mode off its default
    // before the capture.
    processor.mode->setValueNotifyingHost (processor.mode->convertTo0to1 (2.0f));
    const auto snapshot = history.capture ("Label");

    EXPECT_EQ (snapshot.label, "Label");
    ASSERT_EQ (snapshot.values.size(), (size_t) processor.getParameters().size());
    for (int i = 0; i < processor.getParameters().size(); ++i)
        EXPECT_EQ (snapshot.values[(size_t) i], processor.getParameters()[i]->getValue()) << "parameter " << i;
    // Index 3 is mode: plain 2.0 stored as 1.0 shows that the snapshot holds normalised values,
    // not plain ones.
    EXPECT_FLOAT_EQ (snapshot.values[3], 1.0f);
}

TEST_F (ParamHistoryTest, KnobDragIsOneStepThatUndoAndRedoReplayUnderTheSameLabel)
{
    // Three writes inside one gesture make one step holding the values from before the first
    // write, so undo returns mix to its default of 30 and redo returns it to the last written 50,
    // not to 35 or 42.
    drag (*processor.mix, { 35.0f, 42.0f, 50.0f });

    ASSERT_EQ (history.getUndoStack().size(), 1u);
    // The label is the parameter's name, "Mix", not its ID "mix".
    EXPECT_EQ (history.getUndoStack().back().label, "Mix");
    EXPECT_EQ (changeCalls, 1);

    history.undo();
    EXPECT_NEAR (plainOf (*processor.mix), 30.0f, 1.0e-3f);
    EXPECT_TRUE (history.getUndoStack().empty());
    ASSERT_EQ (history.getRedoStack().size(), 1u);
    EXPECT_EQ (history.getRedoStack().back().label, "Mix");
    EXPECT_EQ (changeCalls, 2);

    history.redo();
    EXPECT_NEAR (plainOf (*processor.mix), 50.0f, 1.0e-3f);
    EXPECT_TRUE (history.getRedoStack().empty());
    ASSERT_EQ (history.getUndoStack().size(), 1u);
    EXPECT_EQ (history.getUndoStack().back().label, "Mix");
    EXPECT_EQ (changeCalls, 3);
}

TEST_F (ParamHistoryTest, GestureSequencesBecomeStepsByTheGestureRules)
{
    struct Case
    {
        const char* name;
        std::function<void (HistoryTestProcessor&, ParamHistory&)> perform;
        size_t expectedSteps;
        const char* expectedLabel;
    };

    // Each case runs on a fresh processor and history, so the fixture's pair and its onChange
    // counter play no part here. The expectations say that a step depends on the end state
    // differing from the start: mode going 0 to 2 to 1 and back to 0 makes none, and neither does
    // a write outside any gesture.
    const Case cases[] = {
        { "one gesture that changes a value",
          [] (auto& p, auto&) { drag (*p.size, { 5.0f }); }, 1, "Size" },
        { "a gesture without any change", [] (auto& p, auto&) { drag (*p.mix, {}); }, 0, "" },
        { "a gesture that moves away and back",
          [] (auto& p, auto&) { drag (*p.mode, { 2.0f, 1.0f, 0.0f }); }, 0, "" },
        { "a change without a gesture",
          [] (auto& p, auto&) { setPlain (*p.mix, 80.0f); }, 0, "" },
        { "overlapping gestures on two parameters",
          [] (auto& p, auto&) {
              // Freeze's gesture opens first and mix's closes last; one step under "Freeze" shows
              // that both changes land together under the label of the first gesture begun.
              p.freeze->beginChangeGesture();
              p.mix->beginChangeGesture();
              setPlain (*p.mix, 70.0f);
              setPlain (*p.freeze, 1.0f);
              p.freeze->endChangeGesture();
              p.mix->endChangeGesture();
          },
          1, "Freeze" },
        { "a gesture begun twice on one parameter",
          [] (auto& p, auto& h) {
              // Calls the listener callbacks directly with index 0 (mix): two begins and two ends
              // on the same index must still make exactly one step.
              h.audioProcessorParameterChangeGestureBegin (&p, 0);
              h.audioProcessorParameterChangeGestureBegin (&p, 0);
              setPlain (*p.mix, 70.0f);
              h.audioProcessorParameterChangeGestureEnd (&p, 0);
              h.audioProcessorParameterChangeGestureEnd (&p, 0);
          },
          1, "Mix" },
        { "a gesture on an index outside the parameter list",
          [] (auto& p, auto& h) {
              // Index 99 names no parameter, so the step falls back to the label "Edit" while the
              // width change is still recorded.
              h.audioProcessorParameterChangeGestureBegin (&p, 99);
              setPlain (*p.width, 0.9f);
              h.audioProcessorParameterChangeGestureEnd (&p, 99);
          },
          1, "Edit" },
        { "a gesture end without a begin",
          [] (auto& p, auto& h) {
              // Index 2 is width; an end with no open gesture records nothing, even though the
              // value did change.
              setPlain (*p.width, 0.9f);
              h.audioProcessorParameterChangeGestureEnd (&p, 2);
          },
          0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HistoryTestProcessor p;
        ParamHistory h (p);

        c.perform (p, h);

        // ASSERT returns from the whole test on the first failing case, so later cases are not run
        // until it passes.
        ASSERT_EQ (h.getUndoStack().size(), c.expectedSteps);
        if (c.expectedSteps > 0)
        {
            EXPECT_EQ (h.getUndoStack().back().label, c.expectedLabel);
        }
    }
}

TEST_F (ParamHistoryTest, OverlappingGesturesCommitOnlyWhenTheLastOneEnds)
{
    // The label is empty because only the values are compared.
    const auto before = history.capture ({});

    processor.size->beginChangeGesture();
    processor.mix->beginChangeGesture();
    setPlain (*processor.size, 8.0f);
    setPlain (*processor.mix, 90.0f);
    // Size's gesture is closed but mix's is still open, so nothing may be committed yet.
    processor.size->endChangeGesture();

    EXPECT_TRUE (history.getUndoStack().empty());

    processor.mix->endChangeGesture();

    ASSERT_EQ (history.getUndoStack().size(), 1u);
    EXPECT_EQ (history.getUndoStack().back().label, "Size");
    // The step holds the state from before either gesture, so one undo restores size to 2 and mix
    // to 30 together.
    EXPECT_EQ (history.getUndoStack().back().values, before.values);

    history.undo();
    EXPECT_NEAR (plainOf (*processor.size), 2.0f, 1.0e-4f);
    EXPECT_NEAR (plainOf (*processor.mix), 30.0f, 1.0e-3f);
}

TEST_F (ParamHistoryTest, UnchangedGestureKeepsRedoAndStaysQuiet)
{
    drag (*processor.mix, { 50.0f });
    history.undo();
    ASSERT_EQ (history.getRedoStack().size(), 1u);
    const auto callsBefore = changeCalls;

    // Mode goes to index 1 and back to 0 inside one gesture, a net change of nothing.
    drag (*processor.mode, { 1.0f, 0.0f });

    EXPECT_TRUE (history.getUndoStack().empty());
    EXPECT_EQ (history.getRedoStack().size(), 1u);
    // Since no step was made, the redo stack is not emptied and onChange is not called.
    EXPECT_EQ (changeCalls, callsBefore);
}

TEST_F (ParamHistoryTest, NewStepAfterUndoEmptiesRedo)
{
    drag (*processor.mix, { 50.0f });
    drag (*processor.size, { 4.0f });
    // Undoes only the size step; the mix step stays on the undo stack.
    history.undo();
    ASSERT_EQ (history.getRedoStack().size(), 1u);

    // A real new step discards the size step waiting on the redo stack, leaving mix then freeze.
    drag (*processor.freeze, { 1.0f });

    EXPECT_TRUE (history.getRedoStack().empty());
    EXPECT_EQ (labelsOf (history.getUndoStack()), juce::StringArray ({ "Mix", "Freeze" }));
}

TEST_F (ParamHistoryTest, StacksStayInOrderAndCarryTheirLabelsAcross)
{
    drag (*processor.mix, { 50.0f });
    drag (*processor.size, { 4.0f });
    // Mode moves from index 0 to 2.
    drag (*processor.mode, { 2.0f });

    history.undo();
    history.undo();

    EXPECT_EQ (labelsOf (history.getUndoStack()), juce::StringArray ({ "Mix" }));
    // The step to be redone next sits last: "Size" was undone second, so it is redone first.
    EXPECT_EQ (labelsOf (history.getRedoStack()), juce::StringArray ({ "Mode", "Size" }));
    EXPECT_NEAR (plainOf (*processor.mix), 50.0f, 1.0e-3f);
    EXPECT_NEAR (plainOf (*processor.size), 2.0f, 1.0e-4f);
    EXPECT_EQ (processor.mode->getIndex(), 0);

    history.redo();

    EXPECT_EQ (labelsOf (history.getUndoStack()), juce::StringArray ({ "Mix", "Size" }));
    EXPECT_EQ (labelsOf (history.getRedoStack()), juce::StringArray ({ "Mode" }));
    EXPECT_NEAR (plainOf (*processor.size), 4.0f, 1.0e-4f);
    // Mode is still at index 0 because only the size step was redone.
    EXPECT_EQ (processor.mode->getIndex(), 0);
}

TEST_F (ParamHistoryTest, UndoAndRedoOnEmptyStacksDoNothing)
{
    // With both stacks empty, undo and redo must leave every value, both stacks and the onChange
    // count untouched.
    const auto before = history.capture ({});

    history.undo();
    history.redo();

    EXPECT_EQ (history.capture ({}).values, before.values);
    EXPECT_TRUE (history.getUndoStack().empty());
    EXPECT_TRUE (history.getRedoStack().empty());
    EXPECT_EQ (changeCalls, 0);
}

TEST_F (ParamHistoryTest, KeepsTheLatestHundredSteps)
{
    std::vector<std::vector<float>> valuesBeforeStep;

    // 101 gestures on width, one more than the cap, each recording the state before it; width gets
    // step / 200, from 0.005 up to 0.505, well inside its 0..1 range.
    for (int step = 1; step <= 101; ++step)
    {
        valuesBeforeStep.push_back (history.capture ({}).values);
        drag (*processor.width, { (float) step / 200.0f });
    }

    ASSERT_EQ (history.getUndoStack().size(), ParamHistory::maxUndoSteps);
    // The oldest kept step belongs to the second gesture (its before-state is at index 1); the
    // step for the first gesture, which held the default 0.5, was dropped.
    EXPECT_EQ (history.getUndoStack().front().values, valuesBeforeStep[1]);
    EXPECT_EQ (history.getUndoStack().back().values, valuesBeforeStep[100]);

    for (size_t i = 0; i < ParamHistory::maxUndoSteps; ++i)
        history.undo();

    EXPECT_TRUE (history.getUndoStack().empty());
    EXPECT_EQ (history.getRedoStack().size(), ParamHistory::maxUndoSteps);
    // After 100 undos width holds what the first gesture wrote, 1 / 200 = 0.005, rather than its
    // default of 0.5.
    EXPECT_FLOAT_EQ (processor.width->get(), 1.0f / 200.0f); // the first step can no longer be undone

    for (size_t i = 0; i < ParamHistory::maxUndoSteps; ++i)
        history.redo();

    EXPECT_EQ (history.getUndoStack().size(), ParamHistory::maxUndoSteps);
    // Redoing all 100 steps returns to the last value written, 101 / 200 = 0.505.
    EXPECT_FLOAT_EQ (processor.width->get(), 101.0f / 200.0f);
}

TEST_F (ParamHistoryTest, NestedTransactionIsOneStepUnderTheOuterLabelAndIgnoresGestures)
{
    const auto before = history.capture ({});

    {
        // Scope opens a transaction when constructed and closes it when it goes out of scope;
        // nothing is recorded or announced until the outermost one closes.
        ParamHistory::Scope preset (&history, "Preset: Concert Hall");
        drag (*processor.mix, { 60.0f });
        drag (*processor.size, { 7.0f });

        {
            // The inner label "Init" is dropped: the single step carries the outer label.
            ParamHistory::Scope inner (&history, "Init");
            setPlain (*processor.mode, 1.0f);
            drag (*processor.freeze, { 1.0f });
        }

        // Inside the transaction the drags' gestures make no steps and onChange stays silent.
        EXPECT_TRUE (history.getUndoStack().empty());
        EXPECT_EQ (changeCalls, 0);
    }

    ASSERT_EQ (history.getUndoStack().size(), 1u);
    EXPECT_EQ (history.getUndoStack().back().label, "Preset: Concert Hall");
    // The step holds the state from before the outer Scope opened, so one undo reverts all four
    // parameters.
    EXPECT_EQ (history.getUndoStack().back().values, before.values);
    EXPECT_EQ (changeCalls, 1);

    history.undo();
    EXPECT_NEAR (plainOf (*processor.mix), 30.0f, 1.0e-3f);
    EXPECT_NEAR (plainOf (*processor.size), 2.0f, 1.0e-4f);
    EXPECT_EQ (processor.mode->getIndex(), 0);
    EXPECT_FALSE (processor.freeze->get());

    // Gestures are recorded again once the transaction has closed.
    drag (*processor.mix, { 10.0f });
    EXPECT_EQ (labelsOf (history.getUndoStack()), juce::StringArray ({ "Mix" }));
}

TEST_F (ParamHistoryTest, TransactionThatChangesNothingRecordsNothing)
{
    drag (*processor.mix, { 50.0f });
    history.undo();
    const auto callsBefore = changeCalls;

    {
        // Mode reaches index 2 through a gesture and returns to 0 without one; start and end are
        // equal, so the transaction records nothing.
        ParamHistory::Scope preset (&history, "Preset: Same");
        drag (*processor.mode, { 2.0f });
        setPlain (*processor.mode, 0.0f);
    }

    EXPECT_TRUE (history.getUndoStack().empty());
    EXPECT_EQ (history.getRedoStack().size(), 1u);
    // Like an unchanged gesture, an empty transaction leaves redo alone and does not call
    // onChange.
    EXPECT_EQ (changeCalls, callsBefore);
}

TEST_F (ParamHistoryTest, ScopeWithoutHistoryAndUnmatchedTransactionEndsAreHarmless)
{
    {
        // A null history makes the Scope do nothing; the write to mix still happens and no step
        // appears.
        ParamHistory::Scope nothing (nullptr, "Init");
        setPlain (*processor.mix, 70.0f);
    }

    // Ends with no open transaction must be ignored rather than counted.
    history.endTransaction();
    history.endTransaction();
    EXPECT_TRUE (history.getUndoStack().empty());

    // The depth did not go negative: one begin and one end still make a step.
    history.beginTransaction ("Clear");
    setPlain (*processor.width, 0.1f);
    history.endTransaction();

    EXPECT_EQ (labelsOf (history.getUndoStack()), juce::StringArray ({ "Clear" }));
}

TEST_F (ParamHistoryTest, ApplySkipsApproximatelyEqualValuesAndSetsTheRestWithoutGestures)
{
    struct Case
    {
        const char* name;
        float current;
        float stored;
        bool expectSet;
    };

    // Stored values go into width's slot (index 2); width is linear over 0..1, so normalised and
    // plain values agree.
    const auto half = 0.5f;
    // Values one float step apart, or a few subnormals above zero, count as equal and are skipped;
    // 1e-5 above 0.5, or twice the smallest normal float above 0, counts as a change and is
    // written.
    const Case cases[] = {
        { "equal", half, half, false },
        { "one float step apart", half, std::nextafter (half, 1.0f), false },
        { "a subnormal apart from zero", 0.0f, std::numeric_limits<float>::denorm_min() * 4.0f, false },
        { "clearly apart", half, half + 1.0e-5f, true },
        { "from zero to the smallest normal float times two", 0.0f, std::numeric_limits<float>::min() * 2.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HistoryTestProcessor p;
        ParamHistory h (p);
        // Written before the counter attaches, so this write is not counted.
        p.width->setValueNotifyingHost (c.current);

        auto snapshot = h.capture ("Step");
        snapshot.values[2] = c.stored;

        // Attached after the capture, so it sees only what apply does.
        ListenerCounts counts (p);
        h.apply (snapshot);

        // A value that is set reaches the listeners exactly once with no gesture around it, and
        // apply never pushes a step.
        EXPECT_EQ (counts.valueChanges, c.expectSet ? 1 : 0);
        EXPECT_EQ (counts.gestureBegins, 0);
        EXPECT_EQ (normalisedOf (*p.width), c.expectSet ? c.stored : c.current);
        EXPECT_TRUE (h.getUndoStack().empty());
    }
}

TEST_F (ParamHistoryTest, ApplyHandlesSnapshotsOfAnyLength)
{
    auto longer = history.capture ({});
    // The extra trailing value has no parameter and must be ignored, while index 0 (mix) still
    // takes 1.0.
    longer.values[0] = 1.0f;
    longer.values.push_back (0.25f);
    history.apply (longer);
    EXPECT_FLOAT_EQ (normalisedOf (*processor.mix), 1.0f);

    // A one-value snapshot sets mix to 0 and leaves every later parameter, such as width at 0.8,
    // as it was.
    ParamHistory::Snapshot shorter { "Short", { 0.0f } };
    processor.width->setValueNotifyingHost (0.8f);
    history.apply (shorter);

    EXPECT_FLOAT_EQ (normalisedOf (*processor.mix), 0.0f);
    EXPECT_FLOAT_EQ (normalisedOf (*processor.width), 0.8f);
}

TEST_F (ParamHistoryTest, GesturesFiredWhileUndoWritesValuesAreIgnored)
{
    // Something that answers every value change with a gesture of its own, as a host might.
    struct EchoingListener final : juce::AudioProcessorListener
    {
        explicit EchoingListener (HistoryTestProcessor& p) : processor (p) {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            // Its own write to freeze fires this callback again; the flag stops that from
            // recursing and is reset when once leaves scope.
            if (echoing)
                return;

            const juce::ScopedValueSetter<bool> once (echoing, true);
            processor.freeze->beginChangeGesture();
            processor.freeze->setValueNotifyingHost (1.0f);
            processor.freeze->endChangeGesture();
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        HistoryTestProcessor& processor;
        bool echoing = false;
    };

    // Makes one mix step so that undo has something to write.
    drag (*processor.mix, { 50.0f });
    EchoingListener echo (processor);
    processor.addListener (&echo);

    // Undo writes mix back, the listener answers with a full freeze gesture, and that gesture must
    // neither become a step nor empty the redo stack.
    history.undo();
    processor.removeListener (&echo);

    EXPECT_TRUE (history.getUndoStack().empty());
    EXPECT_EQ (labelsOf (history.getRedoStack()), juce::StringArray ({ "Mix" }));
}

TEST_F (ParamHistoryTest, OnChangeMayBeClearedByItsOwnCall)
{
    // Once token is reset, only the lambda's capture keeps the int alive, so watch reports whether
    // the lambda's captures still exist.
    auto token = std::make_shared<int> (0);
    std::weak_ptr<int> watch = token;
    bool capturesAliveAfterClearing = false;

    // The lambda clears onChange, destroying its own stored copy while it is still running; the
    // test requires its captures to stay alive until the call returns.
    history.onChange = [this, token, watch, &capturesAliveAfterClearing] {
        history.onChange = nullptr; // e.g. the editor closing in response
        capturesAliveAfterClearing = ! watch.expired();
    };
    token.reset();

    drag (*processor.mix, { 50.0f });

    EXPECT_TRUE (capturesAliveAfterClearing);
    EXPECT_FALSE (history.onChange);
    // Once the call has finished, nothing holds the captures any more.
    EXPECT_TRUE (watch.expired());

    // Undo still works with onChange empty.
    history.undo(); // nothing left to call
    EXPECT_EQ (history.getRedoStack().size(), 1u);
}

TEST_F (ParamHistoryTest, InstallerThatClearsOnChangeIsNeverCalledAfterItIsGone)
{
    // Stands for the editor: installs onChange when built, clears it when destroyed.
    struct Installer
    {
        // The callback captures this, so clearing onChange in the destructor keeps the history
        // from calling into a destroyed object.
        explicit Installer (ParamHistory& h) : history (h) { history.onChange = [this] { ++refreshes; }; }
        ~Installer() { history.onChange = nullptr; }
        ParamHistory& history;
        int refreshes = 0;
    };

    {
        Installer editor (history);
        drag (*processor.mix, { 50.0f });
        EXPECT_EQ (editor.refreshes, 1);
    }

    // A host-driven gesture after the editor has closed still records, with nobody to tell.
    drag (*processor.size, { 5.0f });
    // Undoes the size step, leaving the mix step that was recorded while the editor was open.
    history.undo();

    EXPECT_EQ (labelsOf (history.getUndoStack()), juce::StringArray ({ "Mix" }));
    EXPECT_FALSE (history.onChange);
}

//==============================================================================
namespace
{
// What the plug-in does per instance: the processor owns its history and names it in the slot.
struct Instance
{
    Instance()
    {
        // The history is built after processor, then named in the process-wide slot, so the slot
        // names the most recently built Instance.
        history.emplace (processor);
        Presets::historySlot() = &*history;
    }

    HistoryTestProcessor processor;
    // Optional so that a test can destroy the history while its processor lives on.
    std::optional<ParamHistory> history;
};

// Leaves the process-wide slot as it found it for whatever else runs in this process.
class HistoryRegistryTest : public ::testing::Test
{
protected:
    // Each Instance overwrites the slot, so its value is saved here and put back after every test.
    void SetUp() override { slotBefore = Presets::historySlot(); }
    void TearDown() override { Presets::historySlot() = slotBefore; }

    ParamHistory* slotBefore = nullptr;
};
} // namespace

TEST_F (HistoryRegistryTest, DestroyedHistoryClearsTheSlotOnlyWhenItNamesItself)
{
    Instance first;
    Instance second;
    ASSERT_EQ (Presets::historySlot(), &*second.history);

    // The slot names second, so destroying first leaves it alone.
    first.history.reset();
    EXPECT_EQ (Presets::historySlot(), &*second.history);

    // Destroying the history that the slot names resets the slot to nullptr.
    second.history.reset();
    EXPECT_EQ (Presets::historySlot(), nullptr);
}

TEST_F (HistoryRegistryTest, EachProcessorFindsOnlyItsOwnLiveHistory)
{
    Instance first;
    Instance second;
    HistoryTestProcessor withoutHistory;

    // historyFor finds the history built for the given processor, whichever history the slot
    // names; a processor without one gets nullptr.
    EXPECT_EQ (Presets::historyFor (first.processor), &*first.history);
    EXPECT_EQ (Presets::historyFor (second.processor), &*second.history);
    EXPECT_EQ (Presets::historyFor (withoutHistory), nullptr);

    // A preset load in the first instance, while the slot names the second.
    {
        // A load into first while the slot names second; the step must go to first's history only.
        ParamHistory::Scope load (Presets::historyFor (first.processor), "Preset: Concert Hall");
        setPlain (*first.processor.mix, 80.0f);
        setPlain (*first.processor.mode, 2.0f);
    }

    EXPECT_EQ (labelsOf (first.history->getUndoStack()), juce::StringArray ({ "Preset: Concert Hall" }));
    EXPECT_TRUE (second.history->getUndoStack().empty());

    second.history.reset();
    // Once second's history is gone, its processor finds nothing, and first's lookup is
    // unaffected.
    EXPECT_EQ (Presets::historyFor (second.processor), nullptr);
    EXPECT_EQ (Presets::historyFor (first.processor), &*first.history);

    // With no history, the load still happens and nothing is recorded anywhere.
    {
        // A Scope on the null result does nothing, so the write to second's mix is recorded in
        // neither history.
        ParamHistory::Scope load (Presets::historyFor (second.processor), "Preset: Small Room");
        setPlain (*second.processor.mix, 10.0f);
    }
    EXPECT_EQ (first.history->getUndoStack().size(), 1u);
}

TEST_F (HistoryRegistryTest, HistoryOnlyHearsItsOwnProcessor)
{
    Instance first;
    Instance second;

    // Both histories exist, yet a drag on second's processor must reach only second's history.
    drag (*second.processor.mix, { 70.0f });

    EXPECT_TRUE (first.history->getUndoStack().empty());
    EXPECT_EQ (labelsOf (second.history->getUndoStack()), juce::StringArray ({ "Mix" }));
}

// A gesture that is still open when a preset load starts would have its end ignored inside the
// transaction and never close: it is ended as its own step, and gestures are recorded again after.
TEST_F (ParamHistoryTest, AGestureOpenWhenATransactionBeginsIsEndedAsItsOwnStep)
{
    // Mix's gesture opens before the transaction, and its end arrives inside it.
    processor.mix->beginChangeGesture();
    setPlain (*processor.mix, 45.0f);
    {
        ParamHistory::Scope preset (&history, "Preset: Room");
        setPlain (*processor.size, 9.0f);
        processor.mix->endChangeGesture(); // arrives inside the transaction
    }
    EXPECT_EQ (labelsOf (history.getUndoStack()), juce::StringArray ({ "Mix", "Preset: Room" }));

    // A drag after the transaction is recorded normally, so the mix gesture no longer counts as
    // open.
    drag (*processor.mix, { 12.0f });
    EXPECT_EQ (labelsOf (history.getUndoStack()), juce::StringArray ({ "Mix", "Preset: Room", "Mix" }));
}
