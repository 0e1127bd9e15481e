#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

// The two settings the user compares, A (slot 0) and B (slot 1). A filled slot is a "SLOT" tree
// with one property per parameter ID holding the plain value as a double; an invalid tree means
// the slot was never filled. The live parameters are the truth for the active slot; its stored
// copy is refreshed only on a switch away, COPY or a host save.
class ABState
{
public:
    static const juce::Identifier treeType; // "AB_STATE", the saved form's element
    static const juce::Identifier slotType; // "SLOT"

    // Both slots start empty with A active. Excluded parameters are never captured nor set.
    ABState (juce::AudioProcessor&, juce::StringArray excludedIds);

    // Every ranged, not excluded parameter, in parameter-list order.
    void forEachParam (const std::function<void (juce::RangedAudioParameter&)>&) const;

    juce::ValueTree capture() const;

    // Saves the live settings into the slot being left, then loads `index`: each changed parameter
    // in a change gesture of its own (so one undo step per parameter). A never-filled slot starts
    // as a copy of the live settings instead. Indices other than 0 and 1 are ignored.
    void switchTo (int index);

    // The COPY button: the live settings into both slots; no parameter changes.
    void copyActiveToOther();

    juce::ValueTree slots[2];
    std::atomic<int> active { 0 }; // read without the lock by the A/B bar's timer
    juce::CriticalSection lock;    // re-entrant; guards slots and the switch

private:
    void load (const juce::ValueTree& slot);

    juce::AudioProcessor& processor;
    const juce::StringArray excludedIds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ABState)
};
