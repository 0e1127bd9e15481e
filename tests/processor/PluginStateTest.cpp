/*
 * Tests how the processor's state block is saved and restored. The helpers turn a processor's
 * state into bytes and back, and build raw blocks by hand. The tests then check several things:
 * the layout of a fresh save, that a save and restore give back the same bytes, and how the A/B
 * slots and the active index come back. They also feed in broken values, hostile blocks and
 * randomly damaged blocks. Throughout, `normalisedValues` is the yardstick: a refused block must
 * leave every parameter's 0..1 value exactly as it was.
 */
#include "processor/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace
{
// Saves into a new block through the processor's own `getStateInformation`, so each call shows the
// current live state.
juce::MemoryBlock save (MirravaneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Unwraps a saved block with the framework's reader; the result is null when the header or the XML
// cannot be read.
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Wraps edited XML in the same framework envelope a real save uses, so the processor gets a block
// that passes the header check.
juce::MemoryBlock blockOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// Feeds a block to `setStateInformation` exactly as a host would, passing its size as an int.
void restore (MirravaneProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// The framework's envelope around any bytes (a juce::String would re-encode broken UTF-8 as valid).
juce::MemoryBlock rawBlock (const std::string& text, bool terminated = true)
{
    juce::MemoryBlock block;
    // The false argument makes the stream overwrite the new block rather than append to it.
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    // The length field counts the text plus its terminator when one is written; an unterminated
    // block lets tests end on a cut-off byte.
    out.writeInt ((int) text.size() + (terminated ? 1 : 0));
    out.write (text.data(), text.size());
    if (terminated)
        out.writeByte (0);
    return block;
}

// Collects every parameter's 0..1 value in `getParameters` order, so one vector comparison checks
// all settings at once.
std::vector<float> normalisedValues (MirravaneProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}
} // namespace

// A fresh processor must save 43 PARAM elements followed by one AB_STATE that holds only slot A.
TEST (PluginState, AFreshSaveHoldsEveryParameterAndSlotAOnly)
{
    MirravaneProcessor p;
    const auto xml = xmlOf (save (p));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    // 43 parameter elements plus the AB_STATE element.
    EXPECT_EQ (xml->getNumChildElements(), 44);

    int params = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        EXPECT_TRUE (child->hasAttribute ("id") && child->hasAttribute ("value"));
        ++params;
    }
    EXPECT_EQ (params, 43);

    // AB_STATE is expected as the last child, at index 43, after all the parameters.
    const auto* ab = xml->getChildElement (43);
    ASSERT_EQ (ab->getTagName(), "AB_STATE");
    EXPECT_EQ (ab->getIntAttribute ("active", -1), 0);
    ASSERT_EQ (ab->getNumChildElements(), 1);
    const auto* slot = ab->getChildElement (0);
    EXPECT_EQ (slot->getTagName(), "SLOT");
    EXPECT_EQ (slot->getNumAttributes(), 43); // 42 parameters without gainMatch, then the index
    EXPECT_EQ (slot->getAttributeName (0), "mix");
    EXPECT_EQ (slot->getAttributeName (42), "index");
    EXPECT_EQ (slot->getIntAttribute ("index", -1), 0);
    EXPECT_FALSE (slot->hasAttribute ("gainMatch"));
    // decay's default value, 2.5, is stored in slot A as a plain number attribute.
    EXPECT_NEAR (slot->getDoubleAttribute ("decay"), 2.5, 1e-6);
}

// Checks the framework envelope byte by byte: four header bytes, a little-endian length,
// single-line XML and a trailing zero.
TEST (PluginState, ByteLayoutAndRepeatability)
{
    MirravaneProcessor p;
    const auto block = save (p);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    // At least the 8 header bytes plus the terminator, so the indexing below stays inside the
    // block.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // The stored length excludes the 8 header bytes and the final zero, hence size minus 9.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    EXPECT_TRUE (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes) + 8).startsWith ("<?xml"));
    // The XML is written on a single line, with no line breaks.
    EXPECT_FALSE (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes) + 8).containsChar ('\n'));
    // Saving the same processor twice must give identical bytes.
    EXPECT_EQ (save (p), block);
}

TEST (PluginState, RestoresSlotBActiveWithItsSettingsAndTheRootProperties)
{
    MirravaneProcessor a;
    test::set (a, "mix", 50.0f);
    // mix 50 is captured in slot A by the switch; slot B then gets mix 20 and gainMatch on.
    a.abState.switchTo (1);
    test::set (a, "mix", 20.0f);
    test::set (a, "gainMatch", 1.0f);
    // Root properties of the parameter tree must also survive the save and restore.
    a.apvts.state.setProperty ("presetName", "Tunnel", nullptr);
    a.apvts.state.setProperty ("pushView", true, nullptr);
    const auto block = save (a);

    MirravaneProcessor b;
    // Restoring on a fresh processor shows the result does not depend on anything already held in
    // `b`.
    restore (b, block);
    EXPECT_EQ (b.abState.active.load(), 1);
    EXPECT_FLOAT_EQ (test::plain (b, "mix"), 20.0f);
    EXPECT_FLOAT_EQ (test::plain (b, "gainMatch"), 1.0f);
    EXPECT_DOUBLE_EQ ((double) b.abState.slots[0]["mix"], 50.0);
    // A restored slot keeps its parameter values but not the index attribute it carried in the
    // block.
    EXPECT_FALSE (b.abState.slots[0].hasProperty ("index"));
    // AB_STATE is not left as a child of the parameter tree, yet the next save still reproduces
    // it.
    EXPECT_FALSE (b.apvts.state.getChildWithName ("AB_STATE").isValid());
    EXPECT_EQ (save (b), block); // the root properties and both slots come back unchanged

    b.abState.switchTo (0);
    EXPECT_FLOAT_EQ (test::plain (b, "mix"), 50.0f);
    EXPECT_FLOAT_EQ (test::plain (b, "gainMatch"), 1.0f); // never part of a slot
}

// The active index is clamped to 0..1, text that is not a number counts as 0, and parameters
// missing from the block are handled differently from parameters with no value.
TEST (PluginState, ActiveIndexAndMissingValues)
{
    MirravaneProcessor source;
    const auto xml = xmlOf (save (source));

    struct Case { const char* active; int expected; };
    // "7" clamps to 1, "-3" to 0, and "zero" reads as 0.
    for (const auto& c : { Case { "7", 1 }, Case { "-3", 0 }, Case { "1", 1 }, Case { "zero", 0 } })
    {
        auto copy = *xml;
        copy.getChildByName ("AB_STATE")->setAttribute ("active", c.active);
        MirravaneProcessor p;
        restore (p, blockOf (copy));
        EXPECT_EQ (p.abState.active.load(), c.expected) << c.active;
    }

    // No "PARAM" for mix: mix stays. A "PARAM" for mix without a value: mix goes to its default.
    auto withoutMix = *xml;
    withoutMix.removeChildElement (withoutMix.getChildByAttribute ("id", "mix"), true);
    MirravaneProcessor p;
    test::set (p, "mix", 77.0f);
    restore (p, blockOf (withoutMix));
    EXPECT_FLOAT_EQ (test::plain (p, "mix"), 77.0f);

    auto mixWithoutValue = *xml;
    mixWithoutValue.getChildByAttribute ("id", "mix")->removeAttribute ("value");
    restore (p, blockOf (mixWithoutValue));
    // 30 is mix's default, so a PARAM without a value resets mix rather than keeping the 77 it
    // had.
    EXPECT_FLOAT_EQ (test::plain (p, "mix"), 30.0f);

    // No AB_STATE at all (a hand-made block): both slots emptied, A active.
    auto noAb = *xml;
    noAb.removeChildElement (noAb.getChildByName ("AB_STATE"), true);
    p.abState.switchTo (1);
    // Slot B is made active first, so the restore must set the index back to 0.
    restore (p, blockOf (noAb));
    EXPECT_EQ (p.abState.active.load(), 0);
    EXPECT_FALSE (p.abState.slots[0].isValid() || p.abState.slots[1].isValid());
}

// Damaged values are written into both the PARAM element and slot A. A value that cannot be used
// leaves the parameter at the 7 it was set to, and a usable one out of range is clamped (decay to
// 0.1..30, mode to at most 6).
TEST (PluginState, UnusableValuesNeverReachAParameter)
{
    MirravaneProcessor source;
    const auto xml = xmlOf (save (source));

    struct Case { const char* id; const char* value; float expected; };
    // nan, inf, empty, non-numeric and overflowing strings must all be dropped; 500, -4 and mode
    // 99 are clamped; surrounding spaces are trimmed.
    const Case cases[] {
        { "decay", "nan", 7.0f }, { "decay", "inf", 7.0f }, { "decay", "-inf", 7.0f }, { "decay", "abc", 7.0f },
        { "decay", "", 7.0f }, { "decay", "1e400", 7.0f },
        { "decay", "1e9990381460", 7.0f }, { "decay", "0e99999999999", 7.0f }, // the framework's reader overflows on these
        { "decay", "500", 30.0f }, { "decay", "-4", 0.1f }, { "mode", "99", 6.0f }, { "decay", " 4.5 ", 4.5f },
    };
    for (const auto& c : cases)
    {
        auto copy = *xml;
        copy.getChildByAttribute ("id", c.id)->setAttribute ("value", c.value);
        // Damages the same id in the active slot, so neither copy can bring the bad value back.
        copy.getChildByName ("AB_STATE")->getChildElement (0)->setAttribute (c.id, c.value);
        MirravaneProcessor p;
        // A known starting value of 7, so a dropped value shows up as decay still being 7.
        test::set (p, "decay", 7.0f);
        restore (p, blockOf (copy));
        EXPECT_FLOAT_EQ (test::plain (p, c.id), c.expected) << c.id << " = '" << c.value << "'";
    }

    // The same damage in the slot that is not active, so switching to it recalls the cleaned slot
    // itself rather than a capture of the live settings. An unusable value leaves the parameter
    // where it was (decay 7, mode 2); a usable one is clamped to the range.
    for (const auto& c : cases)
    {
        auto copy = *xml;
        auto* ab = copy.getChildByName ("AB_STATE");
        auto* slot = ab->getChildElement (0);
        slot->setAttribute (c.id, c.value);
        // Turns the only slot into slot B while A stays active, so B is loaded but not applied.
        slot->setAttribute ("index", 1);
        ab->setAttribute ("active", 0);
        MirravaneProcessor p;
        restore (p, blockOf (copy));

        const auto usable = std::abs (c.expected - 7.0f) > 0.001f; // the cases that left decay at 7 were dropped
        // Only a usable value is kept in the stored slot; an unusable one is removed from it, not
        // stored.
        EXPECT_EQ (p.abState.slots[1].hasProperty (c.id), usable) << c.id << " = '" << c.value << "'";

        test::set (p, "decay", 7.0f);
        test::set (p, "mode", 2.0f);
        p.abState.switchTo (1);
        EXPECT_FLOAT_EQ (test::plain (p, c.id), c.expected) << "slot " << c.id << " = '" << c.value << "'";
    }
}

// Truncated blocks, corrupt length fields, a wrong header, empty or wrong-rooted XML, deep nesting
// and random noise. After each one, every parameter must keep its exact value.
TEST (PluginState, HostileBlocksLeaveTheSettingsAlone)
{
    MirravaneProcessor p;
    test::set (p, "decay", 7.0f);
    test::set (p, "mode", 3.0f);
    const auto before = normalisedValues (p);
    const auto good = save (p);
    const auto* goodBytes = static_cast<const char*> (good.getData());

    std::vector<juce::MemoryBlock> blocks;
    for (size_t n = 0; n < good.getSize(); n += 7) // every truncation keeps or refuses, never half-applies
        blocks.emplace_back (goodBytes, n);

    // Rewrites bytes 4..7 as a little-endian length, keeping the rest of the good block intact.
    auto withLength = [&] (juce::uint32 length)
    {
        juce::MemoryBlock b (good);
        auto* bytes = static_cast<unsigned char*> (b.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = (unsigned char) (length >> (8 * i));
        return b;
    };
    blocks.push_back (withLength (0));
    // Lengths far larger than the block must not cause the reader to go past the data.
    blocks.push_back (withLength (0x7fffffff));
    blocks.push_back (withLength (0xffffffff));

    juce::MemoryBlock wrongMagic (good);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    blocks.push_back (wrongMagic);

    juce::String nested;
    for (int i = 0; i < 200000; ++i)
        nested << "<a>";
    blocks.push_back (blockOf (*juce::parseXML ("<PARAMS/>"))); // valid but empty: slots emptied, values kept
    {
        juce::MemoryBlock deep;
        juce::MemoryOutputStream out (deep, false);
        out.writeInt (0x21324356);
        // The length covers "<PARAMS>" (8 bytes) plus the nested text, with the terminator written
        // after it.
        out.writeInt ((int) nested.getNumBytesAsUTF8() + 8);
        out << "<PARAMS>" << nested;
        out.writeByte (0);
        blocks.push_back (deep);
    }
    {
        juce::XmlElement wrongRoot ("SOMETHINGELSE");
        wrongRoot.createNewChildElement ("PARAM")->setAttribute ("id", "decay");
        blocks.push_back (blockOf (wrongRoot));
    }

    // A fixed seed makes the 200 noise blocks the same on every run.
    juce::Random random (99);
    for (int i = 0; i < 200; ++i)
    {
        juce::MemoryBlock noise ((size_t) random.nextInt (400));
        for (size_t b = 0; b < noise.getSize(); ++b)
            static_cast<char*> (noise.getData())[b] = (char) random.nextInt (256);
        // Every other noise block starts with the real header, so the noise gets past the header
        // check.
        if (i % 2 == 0 && noise.getSize() >= 4)
            std::memcpy (noise.getData(), "VC2!", 4);
        blocks.push_back (noise);
    }

    // One processor takes every block in turn, so damage left by one block would also show up on
    // the later ones.
    for (const auto& block : blocks)
    {
        restore (p, block);
        ASSERT_EQ (normalisedValues (p), before);
    }
}

// Blocks that, reaching the framework's parser, would run the host out of stack (it recurses per
// level and per entity), make it read past the text (after a broken UTF-8 sequence) or loop for ever
// (on a processing instruction followed by text): each is refused.
TEST (PluginState, BlocksTheParserCannotSurviveAreRefused)
{
    // Non-default decay and mix, so a block that reset anything would change the compared values.
    MirravaneProcessor p;
    test::set (p, "decay", 7.0f);
    test::set (p, "mix", 55.0f);
    const auto before = normalisedValues (p);

    // Builds 200000 opening tags followed by their 200000 closing tags, inside a PARAMS root.
    const auto nested = [] (const std::string& open, const std::string& close)
    {
        std::string text ("<PARAMS>");
        for (int i = 0; i < 200000; ++i) text += open;
        for (int i = 0; i < 200000; ++i) text += close;
        return text + "</PARAMS>";
    };

    // Each entry pairs a description, printed on failure, with a block built by `rawBlock`; the
    // harmless entity and the UTF-8 cases would otherwise set mix to 80.
    const std::pair<const char*, juce::MemoryBlock> blocks[] {
        { "nesting behind quoted markup", rawBlock (nested ("<a b=\"/>\">", "</a>"), true) },
        { "nesting behind CDATA", rawBlock (nested ("<a><![CDATA[</a>]]>", "</a>"), true) },
        { "nesting behind comments", rawBlock (nested ("<a><!-- /> -->", "</a>"), true) },
        { "nesting behind processing instructions", rawBlock (nested ("<a><?x /> ?>", "</a>"), true) },
        { "recursive entity", rawBlock ("<!DOCTYPE PARAMS [<!ENTITY a \"&xa;\">]><PARAMS presetName=\"&a;\"/>", true) },
        { "harmless entity", rawBlock ("<!DOCTYPE PARAMS [<!ENTITY v \"80\">]><PARAMS><PARAM id=\"mix\" value=\"&v;\"/></PARAMS>", true) },
        { "cut-off UTF-8 at the end", rawBlock ("<PARAMS><PARAM id=\"mix\" value=\"80\"/></PARAMS>\xff", false) },
        { "broken UTF-8 inside", rawBlock ("<PARAMS><PARAM id=\"mix\" value=\"80\"/>\xf0\"x></PARAMS>", true) },
        { "ASCII taken for the end of a UTF-8 sequence", rawBlock ("<PARAMS><PARAM id=\"mix\" value=\"80\"/></PARAMS\xe5>\n", false) },
        { "processing instruction before text", rawBlock ("<PARAMS><?x?>t<PARAM id=\"mix\" value=\"80\"/></PARAMS>", true) },
    };

    // All blocks go to the same processor, and each restore must leave the values unchanged.
    for (const auto& [what, block] : blocks)
    {
        restore (p, block);
        EXPECT_EQ (normalisedValues (p), before) << what;
    }
}

// The framework's tree reads the first of two attributes of one name but saves the last, so the
// setting would change across a save and a restore: such a block is refused.
TEST (PluginState, RepeatedAttributesAreRefused)
{
    // lowCut is set to 80 first, so accepting either of the repeated values (120 or 20) would
    // change it.
    MirravaneProcessor p;
    test::set (p, "lowCut", 80.0f);
    const auto before = normalisedValues (p);

    restore (p, rawBlock ("<PARAMS><PARAM id=\"lowCut\" value=\"120\" value=\"20\"/></PARAMS>"));
    EXPECT_EQ (normalisedValues (p), before);
    // A repeated id is refused too, even though the value is given only once.
    restore (p, rawBlock ("<PARAMS><PARAM id=\"lowCut\" id=\"mix\" value=\"120\"/></PARAMS>"));
    EXPECT_EQ (normalisedValues (p), before);
}

// The framework ties a parameter to the first element carrying its id, of any type, and a block
// holds one A/B block. Neither a foreign element nor a second A/B block survives into the next save.
TEST (PluginState, ForeignElementsAndSecondABBlocksAreDropped)
{
    MirravaneProcessor p;
    // An ARAM element also carries id mix, and it comes before the real PARAM; a second AB_STATE
    // asks for slot B with mix 90.
    restore (p, blockOf (*juce::parseXML ("<PARAMS><ARAM id=\"mix\" value=\"5\"/><PARAM id=\"mix\" value=\"40\"/>"
                                          "<AB_STATE active=\"0\"><SLOT index=\"0\" mix=\"40\"/></AB_STATE>"
                                          "<AB_STATE active=\"1\"><SLOT index=\"1\" mix=\"90\"/></AB_STATE></PARAMS>")));
    // The PARAM's value 40 wins over the foreign element's 5.
    EXPECT_FLOAT_EQ (test::plain (p, "mix"), 40.0f);
    EXPECT_EQ (p.abState.active.load(), 0);
    // Only the first AB_STATE is read: A stays active and slot B stays empty.
    EXPECT_FALSE (p.abState.slots[1].isValid());

    const auto first = save (p);
    const auto xml = xmlOf (first);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("ARAM"), nullptr);
    int abBlocks = 0, mixParams = 0;
    for (const auto* child : xml->getChildIterator())
    {
        abBlocks += child->hasTagName ("AB_STATE") ? 1 : 0;
        mixParams += child->getStringAttribute ("id") == "mix" ? 1 : 0;
    }
    EXPECT_EQ (abBlocks, 1);
    EXPECT_EQ (mixParams, 1);

    MirravaneProcessor q;
    restore (q, first);
    // Restoring the cleaned save and saving again gives the same bytes, so the cleanup holds from
    // then on.
    EXPECT_TRUE (save (q) == first);
}

// Thousands of randomly damaged copies of a real block: whatever they restore, every parameter
// stays a finite value within its range and the processor keeps producing finite audio.
TEST (PluginState, MutatedBlocksKeepEverySettingValid)
{
    // The source has B active with decay 12 and mix 64 in slot A, so damage can land in either
    // slot.
    MirravaneProcessor source;
    test::set (source, "mix", 64.0f);
    source.abState.switchTo (1);
    test::set (source, "decay", 12.0f);
    const auto good = save (source);

    MirravaneProcessor p;
    // Prepared at 48 kHz with 64-sample blocks so that `processBlock` can run after each restore.
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    juce::Random random (2024);

    for (int i = 0; i < 3000; ++i)
    {
        juce::MemoryBlock block (good);
        auto* bytes = static_cast<char*> (block.getData());
        const auto size = (int) block.getSize();
        // Applies 1 to 6 mutations per copy, stopping early once a truncation has shortened the
        // block.
        for (int m = 1 + random.nextInt (6); --m >= 0;)
        {
            // Positions run from 8 to size minus 2, so the header is never touched and only a
            // truncation removes the terminator.
            const auto at = 8 + random.nextInt (size - 9);
            switch (random.nextInt (4))
            {
                case 0:  bytes[at] = (char) random.nextInt (256); break;
                // Picks one of the 18 characters in the string, which makes number and markup
                // damage more likely than random bytes do.
                case 1:  bytes[at] = "0123456789.-e\"<>/ "[random.nextInt (18)]; break;
                case 2:  bytes[at] ^= (char) (1 << random.nextInt (8)); break;
                // Truncates just after the chosen position.
                default: block.setSize ((size_t) (at + 1)); break;
            }
            if ((int) block.getSize() < size)
                break;
        }

        restore (p, block);
        // On even iterations, switches to A when i is a multiple of 4 and to B otherwise, so
        // damaged stored slots get applied too.
        if (i % 2 == 0)
            p.abState.switchTo (i % 4 == 0 ? 0 : 1);

        for (auto* parameter : p.getParameters())
        {
            const auto value = parameter->getValue();
            // Checks every parameter's 0..1 value, including ones reached through a slot switch.
            ASSERT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << parameter->getName (32) << " after mutation " << i;
        }

        buffer.clear();
        // A single impulse into the cleared buffer drives the engine with whatever state the
        // restore left.
        buffer.setSample (0, 0, 1.0f);
        p.processBlock (buffer, midi);
        ASSERT_TRUE (test::allFinite (buffer)) << "mutation " << i;
    }
}
