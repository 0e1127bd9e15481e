#include "processor/ParamHistory.h"

namespace
{
// Every live history in the process, so callers that know their processor never reach another
// instance's history. Hosts may build and destroy instances on different threads, hence the lock.
struct LiveHistories
{
    juce::CriticalSection lock;
    juce::Array<ParamHistory*> histories; // in construction order
};

LiveHistories& liveHistories()
{
    static LiveHistories live;
    return live;
}

// Exact comparison: only a gesture or transaction that ends precisely where it began is no step.
bool sameValues (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
        if (! juce::exactlyEqual (a[i], b[i])) // NaN never equals anything
            return false;

    return true;
}
} // namespace

ParamHistory*& Presets::historySlot()
{
    static ParamHistory* slot = nullptr;
    return slot;
}

ParamHistory* Presets::historyFor (juce::AudioProcessor& processor)
{
    auto& live = liveHistories();
    const juce::ScopedLock sl (live.lock);

    // Newest first, matching the slot's rule should a processor ever have two histories.
    for (int i = live.histories.size(); --i >= 0;)
        if (&live.histories.getUnchecked (i)->getProcessor() == &processor)
            return live.histories.getUnchecked (i);

    return nullptr;
}

//==============================================================================
ParamHistory::Scope::Scope (ParamHistory* historyToUse, const juce::String& label) : history (historyToUse)
{
    if (history != nullptr)
        history->beginTransaction (label);
}

ParamHistory::Scope::~Scope()
{
    if (history != nullptr)
        history->endTransaction();
}

//==============================================================================
ParamHistory::ParamHistory (juce::AudioProcessor& processorToFollow) : processor (processorToFollow)
{
    processor.addListener (this);

    auto& live = liveHistories();
    const juce::ScopedLock sl (live.lock);
    live.histories.add (this);
}

ParamHistory::~ParamHistory()
{
    {
        auto& live = liveHistories();
        const juce::ScopedLock sl (live.lock);
        live.histories.removeFirstMatchingValue (this);

        // The preset and CLEAR code must never reach a destroyed history through the slot.
        if (Presets::historySlot() == this)
            Presets::historySlot() = nullptr;
    }

    processor.removeListener (this);
}

ParamHistory::Snapshot ParamHistory::capture (const juce::String& label) const
{
    Snapshot snapshot { label, {} };
    const auto& parameters = processor.getParameters();
    snapshot.values.reserve ((size_t) parameters.size());

    for (auto* parameter : parameters)
        snapshot.values.push_back (parameter->getValue());

    return snapshot;
}

void ParamHistory::commit (const Snapshot& before)
{
    if (sameValues (before.values, capture ({}).values))
        return;

    undoStack.push_back (before);

    if (undoStack.size() > maxUndoSteps)
        undoStack.erase (undoStack.begin());

    redoStack.clear();
    notifyChange();
}

void ParamHistory::beginTransaction (const juce::String& label)
{
    if (transactionDepth++ > 0)
        return;

    // A gesture still open here would have its end ignored inside the transaction and then never
    // close, silencing the history for good: it ends now, as its own step.
    if (gestureOpen)
    {
        gestureOpen = false;
        gestureDepth = 0;
        commit (gestureSnapshot);
    }

    transactionSnapshot = capture (label);
}

void ParamHistory::endTransaction()
{
    // An unmatched end would otherwise commit a stale snapshot as a step.
    if (transactionDepth <= 0)
        return;

    if (transactionDepth-- <= 1)
    {
        transactionDepth = 0;
        commit (transactionSnapshot);
    }
}

void ParamHistory::undo()
{
    if (undoStack.empty())
        return;

    const auto step = undoStack.back();
    undoStack.pop_back();
    redoStack.push_back (capture (step.label));
    apply (step);
    notifyChange();
}

void ParamHistory::redo()
{
    if (redoStack.empty())
        return;

    const auto step = redoStack.back();
    redoStack.pop_back();
    undoStack.push_back (capture (step.label));
    apply (step);
    notifyChange();
}

void ParamHistory::apply (const Snapshot& snapshot)
{
    const juce::ScopedValueSetter<bool> applyingNow (applying, true);
    const auto& parameters = processor.getParameters();

    for (size_t i = 0; i < snapshot.values.size() && i < (size_t) parameters.size(); ++i)
    {
        auto* parameter = parameters.getUnchecked ((int) i);
        const auto value = snapshot.values[i];

        if (juce::approximatelyEqual (value, parameter->getValue()))
            continue;

        parameter->setValue (value);
        parameter->sendValueChangedMessageToListeners (value);
    }
}

void ParamHistory::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    if (ignoresGestures())
        return;

    if (! gestureOpen)
    {
        const auto& parameters = processor.getParameters();
        const auto label = juce::isPositiveAndBelow (parameterIndex, parameters.size())
                               ? parameters.getUnchecked (parameterIndex)->getName (32)
                               : juce::String ("Edit");
        gestureSnapshot = capture (label);
        gestureOpen = true;
    }

    // Overlapping gestures on several parameters form one step, named after the first.
    ++gestureDepth;
}

void ParamHistory::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int)
{
    if (ignoresGestures() || ! gestureOpen)
        return;

    if (gestureDepth-- <= 1)
    {
        gestureDepth = 0;
        gestureOpen = false;
        commit (gestureSnapshot);
    }
}

void ParamHistory::notifyChange()
{
    // A copy, so the callback may clear or replace onChange (e.g. its editor closing) mid-call.
    if (auto callback = onChange)
        callback();
}
