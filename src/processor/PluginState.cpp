// The plug-in's saved state: the parameter tree with its root properties, plus the two A/B
// snapshots, in the framework's XML envelope. Restoring refuses anything it cannot trust and never
// lets a bad value reach a parameter.

#include "processor/PluginProcessor.h"
#include "processor/MessageThreadCall.h"
#include "processor/XmlGuard.h"

#include <cmath>
#include <optional>
#include <string_view>

namespace
{
// Our own blocks are three levels deep; see XmlGuard for why far deeper ones are refused.
constexpr int maxNesting = 32;

// The text the framework's block reader hands its parser: after the magic number and the length
// field, at most that many bytes (the parser then stops at the first zero).
std::string_view xmlTextOf (const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    return { bytes + 8, (size_t) juce::jlimit (0, sizeInBytes - 8, length) };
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
    if (! text.containsOnly ("0123456789+-.eE") || ! text.containsAnyOf ("0123456789")
        || ! XmlGuard::isSafeNumberText (text.toStdString()))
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

        // The framework ties the parameter to the first child carrying its id, whatever that
        // child's type: a foreign element there would stand in for the PARAM checked here.
        while (child.isValid() && ! child.hasType (paramType))
        {
            tree.removeChild (child, nullptr);
            child = tree.getChildWithProperty (idProperty, ranged->getParameterID());
        }

        if (! child.isValid())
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
} // namespace

void MirravaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    MessageThreadCall::run ([this, &destData] { writeState (destData); }, audioThread.load());
}

void MirravaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    MessageThreadCall::run ([this, data, sizeInBytes] { readState (data, sizeInBytes); }, audioThread.load());
}

void MirravaneProcessor::writeState (juce::MemoryBlock& destData)
{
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

void MirravaneProcessor::readState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8
        || ! XmlGuard::isSafeToParse (xmlTextOf (data, sizeInBytes), maxNesting, XmlGuard::Ending::mayBeCutOff))
        return;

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

    // Every one goes: a second block left in the tree would be saved ahead of the fresh one and
    // read back in its place.
    for (auto stale = ab; stale.isValid(); stale = tree.getChildWithName (ABState::treeType))
        tree.removeChild (stale, nullptr);

    keepCurrentWhereTheBlockHasNoUsableValue (tree, apvts);
    apvts.replaceState (tree);
}
