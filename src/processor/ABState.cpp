#include "processor/ABState.h"
#include "processor/Parameters.h"

#include <cmath>

const juce::Identifier ABState::treeType { "AB_STATE" };
const juce::Identifier ABState::slotType { "SLOT" };

namespace
{
// Smaller differences are rounding from the plain-value round trip, not an edit.
constexpr float changeThreshold = 1.0e-6f;
} // namespace

ABState::ABState (juce::AudioProcessor& processorToCompare, juce::StringArray excludedIdsToSkip)
    : processor (processorToCompare), excludedIds (std::move (excludedIdsToSkip))
{
}

void ABState::forEachParam (const std::function<void (juce::RangedAudioParameter&)>& visit) const
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! excludedIds.contains (ranged->paramID))
                visit (*ranged);
}

juce::ValueTree ABState::capture() const
{
    juce::ValueTree snapshot (slotType);

    forEachParam ([&snapshot] (juce::RangedAudioParameter& parameter) {
        const auto plain = (double) parameter.convertFrom0to1 (parameter.getValue());
        snapshot.setProperty (parameter.paramID, plain, nullptr);
    });

    return snapshot;
}

void ABState::switchTo (int index)
{
    const juce::ScopedLock sl (lock);

    if (index == active.load() || (index != 0 && index != 1))
        return;

    slots[active.load()] = capture();
    active = index;

    if (! slots[index].isValid())
    {
        slots[index] = capture();
        return;
    }

    const auto toLoad = slots[index]; // shared, so a listener replacing the slot cannot pull it away
    load (toLoad);
}

void ABState::copyActiveToOther()
{
    const juce::ScopedLock sl (lock);

    const auto current = active.load();
    slots[current] = capture();
    slots[1 - current] = slots[current].createCopy();
}

void ABState::load (const juce::ValueTree& slot)
{
    forEachParam ([&slot] (juce::RangedAudioParameter& parameter) {
        const auto* stored = slot.getPropertyPointer (parameter.paramID);

        if (stored == nullptr)
            return; // a slot missing a parameter leaves it as it is

        const auto target = parameter.convertTo0to1 ((float) static_cast<double> (*stored));

        if (! (std::abs (target - parameter.getValue()) >= changeThreshold))
            return;

        // Its own gesture, so the host sees automation and the history one step per parameter.
        setInGesture (parameter, target);
    });
}
