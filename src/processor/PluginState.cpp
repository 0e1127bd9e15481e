// The plug-in's saved state: the parameter tree with its root properties, plus the two A/B
// snapshots, in the framework's XML envelope. Restoring refuses anything it cannot trust and never
// lets a bad value reach a parameter.

#include "processor/PluginProcessor.h"

#include <cmath>
#include <optional>

namespace
{
// The parser recurses once per nesting level, so a hostile block nested deeply enough would run
// the host out of stack. Our own blocks are three levels deep.
constexpr int maxNesting = 32;

bool nestingWithinLimit (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true;

    const auto* text = static_cast<const char*> (data) + 8;
    const auto length = (size_t) sizeInBytes - 8;
    int depth = 0;

    for (size_t i = 0; i + 1 < length; ++i)
    {
        const auto next = text[i + 1];

        if (text[i] == '/' && next == '>') // a self-closing element
            --depth;
        else if (text[i] != '<')
            continue;
        else if (next == '/')
            --depth;
        else if (next != '?' && next != '!' && ++depth > maxNesting)
            return false;
    }
    return true;
}

std::optional<double> finiteNumber (const juce::var& value)
{
    if (value.isVoid())
        return std::nullopt;

    if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
    {
        const auto number = (double) value;
        return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
    }

    // Text from a saved block must be nothing but a number (read the same in every locale).
    const auto text = value.toString().trim();
    if (! text.containsOnly ("0123456789+-.eE") || ! text.containsAnyOf ("0123456789"))
        return std::nullopt;

    const auto number = text.getDoubleValue();
    return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
}

// A parameter keeps its current value when the block has no "PARAM" for it or holds something
// other than a finite number there. (Left alone, the framework would reset a missing one to its
// default and hand a NaN straight to the parameter.)
void keepCurrentWhereTheBlockHasNoUsableValue (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& state)
{
    static const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");

    for (auto* parameter : state.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto current = ranged->convertFrom0to1 (ranged->getValue());
        auto child = tree.getChildWithProperty (idProperty, ranged->getParameterID());

        if (! child.isValid() || ! child.hasType (paramType))
        {
            juce::ValueTree fresh (paramType);
            fresh.setProperty (idProperty, ranged->getParameterID(), nullptr);
            fresh.setProperty (valueProperty, current, nullptr);
            tree.appendChild (fresh, nullptr);
        }
        else if (child.hasProperty (valueProperty) && ! finiteNumber (child[valueProperty]))
        {
            child.setProperty (valueProperty, current, nullptr);
        }
    }
}

// A slot value that is not a finite number is dropped, so a switch leaves that parameter alone.
juce::ValueTree cleanSlot (const juce::ValueTree& slot)
{
    auto copy = slot.createCopy();
    copy.removeProperty ("index", nullptr);
    copy.removeAllChildren (nullptr);

    for (int i = copy.getNumProperties(); --i >= 0;)
    {
        const auto name = copy.getPropertyName (i);
        if (! finiteNumber (copy[name]))
            copy.removeProperty (name, nullptr);
    }
    return copy;
}
// A host may save or load the project from a thread of its own while the window (or a preset load,
// or the undo history) works on the parameter tree on the message thread. Such calls wait until the
// message thread stands between two events, so the tree only ever has one thread in it. Calls on
// the message thread itself, and from the audio thread, go ahead at once.
struct MessageThreadHold
{
    explicit MessageThreadHold (juce::Thread::ThreadID audioThread)
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        if (messageManager != nullptr && ! messageManager->isThisTheMessageThread()
            && juce::Thread::getCurrentThreadId() != audioThread)
            held.emplace();
    }

    std::optional<juce::MessageManagerLock> held;
};
} // namespace

void MirravaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const MessageThreadHold hold (audioThread.load());
    auto tree = apvts.copyState();

    juce::ValueTree ab (ABState::treeType);
    {
        const juce::ScopedLock lock (abState.lock);
        const auto active = abState.active.load();
        abState.slots[active] = abState.capture();
        ab.setProperty ("active", active, nullptr);

        for (int index = 0; index < 2; ++index)
        {
            if (! abState.slots[index].isValid())
                continue;

            auto slot = abState.slots[index].createCopy();
            slot.setProperty ("index", index, nullptr);
            ab.appendChild (slot, nullptr);
        }
    }

    tree.appendChild (ab, nullptr);

    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void MirravaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || ! nestingWithinLimit (data, sizeInBytes))
        return;

    const MessageThreadHold hold (audioThread.load());

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    const auto ab = tree.getChildWithName (ABState::treeType);
    {
        const juce::ScopedLock lock (abState.lock);
        abState.slots[0] = {};
        abState.slots[1] = {};
        abState.active = 0;

        if (ab.isValid())
        {
            abState.active = (int) ab.getProperty ("active", 0) > 0 ? 1 : 0;

            for (const auto& child : ab)
            {
                const auto index = (int) child.getProperty ("index", -1);
                if (child.hasType (ABState::slotType) && (index == 0 || index == 1))
                    abState.slots[index] = cleanSlot (child);
            }
        }
    }

    if (ab.isValid())
        tree.removeChild (ab, nullptr);

    keepCurrentWhereTheBlockHasNoUsableValue (tree, apvts);
    apvts.replaceState (tree);
}
