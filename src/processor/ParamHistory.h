#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

// Undo and redo over the processor's parameter values. Every finished change gesture that changed
// something becomes one step; transactions group many changes (preset loads, Init, CLEAR) into one.
// Steps are whole snapshots of the normalised values. Message thread only; nothing here locks.
class ParamHistory : public juce::AudioProcessorListener
{
public:
    struct Snapshot
    {
        juce::String label;
        std::vector<float> values; // normalised, one per parameter, in parameter-list order
    };

    // Ends a transaction when it goes out of scope; a null history makes it do nothing.
    struct Scope
    {
        Scope (ParamHistory* history, const juce::String& label);
        ~Scope();

        ParamHistory* const history;

        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    static constexpr size_t maxUndoSteps = 100;

    explicit ParamHistory (juce::AudioProcessor&);
    ~ParamHistory() override;

    Snapshot capture (const juce::String& label) const;

    // Records `before` as a step if the parameters no longer hold exactly its values.
    void commit (const Snapshot& before);

    // Transactions nest; the outermost label names the step. An end without an open transaction
    // is ignored.
    void beginTransaction (const juce::String& label);
    void endTransaction();

    void undo();
    void redo();

    // Writes the values without change gestures, so they are never recorded as a step.
    void apply (const Snapshot&);

    const std::vector<Snapshot>& getUndoStack() const noexcept { return undoStack; }
    const std::vector<Snapshot>& getRedoStack() const noexcept { return redoStack; }
    juce::AudioProcessor& getProcessor() const noexcept { return processor; }

    // Called after each recorded step, undo and redo. The history outlives the editor, so whoever
    // installs this clears it in its own destructor. Clearing or replacing it from inside the call
    // is safe: the history calls a copy.
    std::function<void()> onChange;

    // Plain value changes without a gesture are never recorded.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

private:
    bool ignoresGestures() const noexcept { return applying || transactionDepth > 0; }
    void notifyChange();

    juce::AudioProcessor& processor;
    std::vector<Snapshot> undoStack; // oldest first
    std::vector<Snapshot> redoStack; // oldest first
    Snapshot transactionSnapshot;
    Snapshot gestureSnapshot;
    int transactionDepth = 0;
    int gestureDepth = 0;
    bool gestureOpen = false;
    bool applying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamHistory)
};

namespace Presets
{
// The history of the most recently constructed processor (its constructor stores it here), or
// null. A history clears this slot when it is destroyed while the slot still names it.
ParamHistory*& historySlot();

// The live history that was constructed for this processor, or null. Prefer this over the slot
// whenever the processor is known: with several instances in one process the slot names only the
// newest. Call it on the message thread, where histories are created and destroyed.
ParamHistory* historyFor (juce::AudioProcessor& processor);
} // namespace Presets
