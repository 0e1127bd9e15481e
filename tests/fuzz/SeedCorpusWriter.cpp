// Writes the fuzzers' seed corpora into the source tree. Disabled: run it by hand after a change to
// the state or preset format, and commit what it writes.
//   mirravane_tests --gtest_also_run_disabled_tests --gtest_filter='FuzzSeeds.*'

#include "UniqueFolder.h"
#include "presets/Presets.h"
#include "presets/UserPresetStore.h"
#include "processor/ParamIDs.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using Seeds = std::vector<std::pair<std::string, std::string>>; // file name, bytes

// Converts the plain value through the parameter's own range to the 0..1 value that
// setValueNotifyingHost takes; the id must name an existing parameter, since the pointer is used
// unchecked.
void setPlain (MirravaneProcessor& p, const char* id, float plain)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// Takes the length from the block rather than reading up to a terminator, so zero bytes inside are
// kept.
std::string bytesOf (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

// The bytes getStateInformation produces, as a host would store them.
std::string saved (MirravaneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return bytesOf (block);
}

// The framework's envelope around any text: magic, length, the text and its terminating zero.
std::string envelope (const std::string& text, int lengthField)
{
    juce::MemoryBlock block;
    {
        // The stream ends with this scope before the block is read, so the block holds exactly
        // what was written.
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        // Written as given and free to disagree with text.size(), which is how the damaged-length
        // seeds are made.
        out.writeInt (lengthField);
        out.write (text.data(), text.size());
        out.writeByte (0);
    }
    return bytesOf (block);
}

// Length field equal to the text's size; "<PARAMS/>" gives 9, and 4 + 4 + 9 + 1 = 18 bytes in all.
std::string envelope (const std::string& text) { return envelope (text, (int) text.size()); }

std::string repeated (const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Drops the 8 header bytes and the final zero, undoing envelope on a well-formed block: an 18-byte
// block gives its 9 bytes from offset 8. The block needs at least 9 bytes.
std::string textOf (const std::string& block) { return block.substr (8, block.size() - 9); }

// One processor throughout, with changes piling up between saves, so each later seed also carries
// the earlier ones; modulation.bin, for one, still has freeze and sync on.
Seeds stateSeeds()
{
    Seeds seeds;
    MirravaneProcessor p;
    seeds.emplace_back ("default.bin", saved (p));

    // Changes made before and after switchTo (1) leave the two slots holding different settings,
    // saved once with B active and once with A.
    setPlain (p, ParamID::decay, 7.5f);
    setPlain (p, ParamID::predelay, 40.0f);
    p.abState.switchTo (1);
    setPlain (p, ParamID::mix, 80.0f);
    setPlain (p, ParamID::mode, 3.0f);
    setPlain (p, ParamID::colour, 2.0f);
    seeds.emplace_back ("ab-b-active.bin", saved (p));
    p.abState.switchTo (0);
    // Kept as the real block that the damaged copies below are cut from.
    const auto abFilled = saved (p);
    seeds.emplace_back ("ab-a-active.bin", abFilled);

    setPlain (p, ParamID::freeze, 1.0f);
    setPlain (p, ParamID::freezeMode, 2.0f);
    setPlain (p, ParamID::freezeNote, 60.0f);
    setPlain (p, ParamID::predelaySync, 1.0f);
    setPlain (p, ParamID::predelayNote, 7.0f);
    setPlain (p, ParamID::decaySync, 1.0f);
    setPlain (p, ParamID::decayBars, 5.0f);
    seeds.emplace_back ("freeze-and-sync.bin", saved (p));

    // Row r gets source r + 1, target 3r + 1 and a depth that alternates in sign: row 0 is 1, 1,
    // 100; row 1 is 2, 4, -100.
    for (size_t r = 0; r < ParamID::modSource.size(); ++r)
    {
        setPlain (p, ParamID::modSource[r], (float) (r + 1));
        setPlain (p, ParamID::modTarget[r], (float) (r * 3 + 1));
        setPlain (p, ParamID::modDepth[r], r % 2 == 0 ? 100.0f : -100.0f);
    }
    setPlain (p, ParamID::lfo1Rate, 20.0f);
    setPlain (p, ParamID::lfo2Shape, 3.0f);
    seeds.emplace_back ("modulation.bin", saved (p));

    // The factory list must have more than 25 entries. Each file name is the preset's name made
    // legal, with spaces turned to dashes and lower-cased.
    for (const auto index : { 0, 9, 18, 25 })
    {
        const auto& preset = Presets::factory()[(size_t) index];
        Presets::apply (p.apvts, preset);
        seeds.emplace_back ("factory-" + juce::File::createLegalFileName (preset.name).replaceCharacter (' ', '-').toLowerCase().toStdString() + ".bin",
                            saved (p));
    }

    // Every parameter at normalised 0, then after the switch every one at 1, so one block holds
    // both ends of every range.
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (0.0f);
    p.abState.switchTo (1);
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (1.0f);
    seeds.emplace_back ("all-min-and-all-max.bin", saved (p));

    // Damaged copies of a real block.
    seeds.emplace_back ("hostile-truncated.bin", abFilled.substr (0, abFilled.size() / 2));
    // The magic and the length field with no text behind them.
    seeds.emplace_back ("hostile-header-only.bin", abFilled.substr (0, 8));
    // Only the first four bytes replaced, so a correct length and text sit behind a wrong magic.
    seeds.emplace_back ("hostile-wrong-magic.bin", "XC2!" + abFilled.substr (4));
    // The largest int as a length, far beyond the bytes that follow.
    seeds.emplace_back ("hostile-length-huge.bin", envelope (textOf (abFilled), 0x7fffffff));
    // The bit pattern of the most negative int.
    seeds.emplace_back ("hostile-length-negative.bin", envelope (textOf (abFilled), (int) 0x80000000));
    seeds.emplace_back ("hostile-length-zero.bin", envelope (textOf (abFilled), 0));
    // A length of 100 that does not match the text's real size.
    seeds.emplace_back ("hostile-length-short.bin", envelope (textOf (abFilled), 100));
    {
        auto withZero = abFilled;
        // A zero in the middle cuts the text short for anything that reads up to a terminator.
        withZero[withZero.size() / 2] = '\0';
        seeds.emplace_back ("hostile-zero-inside.bin", withZero);
    }

    // Hand-made documents.
    const auto param = [] (const std::string& id, const std::string& value) { return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>"; };
    // Text inside a correct envelope that is not XML at all.
    seeds.emplace_back ("hostile-not-xml.bin", envelope ("mix = 80; decay = 12"));
    seeds.emplace_back ("hostile-wrong-root.bin", envelope ("<SOMETHINGELSE>" + param ("mix", "80") + "</SOMETHINGELSE>"));
    // Differs from the PARAMS root only in case.
    seeds.emplace_back ("hostile-root-case.bin", envelope ("<params>" + param ("mix", "80") + "</params>"));
    seeds.emplace_back ("hostile-empty-params.bin", envelope ("<PARAMS/>"));
    // Values that do not read as finite numbers, both as PARAM values and as slot attributes: nan,
    // infinities, an exponent out of range, an empty value, hexadecimal and a decimal comma.
    seeds.emplace_back ("hostile-non-finite.bin",
                        envelope ("<PARAMS>" + param ("mix", "nan") + param ("decay", "inf") + param ("size", "-inf") + param ("tone", "1e999")
                                  + param ("predelay", "") + param ("width", "0x10") + param ("mod", "1,5")
                                  + "<AB_STATE active=\"1\"><SLOT index=\"1\" mix=\"nan\" decay=\"1e999\" size=\"-1e999\" tone=\"abc\"/></AB_STATE></PARAMS>"));
    // Finite extremes: magnitudes far beyond any range, the subnormal 1e-320, and 4294967296, one
    // past the largest 32-bit unsigned value.
    seeds.emplace_back ("hostile-out-of-range.bin",
                        envelope ("<PARAMS>" + param ("decay", "1e30") + param ("mix", "-1e30") + param ("mode", "99") + param ("freezeNote", "-5")
                                  + param ("lfo1Rate", "1e-300") + "<AB_STATE active=\"0\"><SLOT index=\"0\" decay=\"1e300\" mode=\"-99\"/>"
                                  + "<SLOT index=\"1\" decay=\"1e-320\" mix=\"4294967296\"/></AB_STATE></PARAMS>"));
    // Active index 7, slot indices -1 and 2, a slot nested inside a slot, an element not named
    // SLOT, and index 1 given twice.
    seeds.emplace_back ("hostile-ab-indices.bin",
                        envelope ("<PARAMS><AB_STATE active=\"7\"><SLOT index=\"-1\" mix=\"10\"/><SLOT index=\"2\" mix=\"20\"/>"
                                  "<SLOT index=\"1\" mix=\"30\"><SLOT index=\"0\" mix=\"40\"/></SLOT><NOTSLOT index=\"0\" mix=\"50\"/>"
                                  "<SLOT index=\"1\" mix=\"60\"/></AB_STATE></PARAMS>"));
    // Two AB_STATE elements that disagree on the active slot.
    seeds.emplace_back ("hostile-two-ab-states.bin",
                        envelope ("<PARAMS>" + param ("mix", "50") + "<AB_STATE active=\"1\"><SLOT index=\"1\" mix=\"10\"/></AB_STATE>"
                                  + "<AB_STATE active=\"0\"><SLOT index=\"0\" mix=\"90\"/></AB_STATE></PARAMS>"));
    // PARAM without id, PARAM without value, decay given three times, a foreign element carrying
    // id and value, an unknown id, and a PARAM nested inside another.
    seeds.emplace_back ("hostile-param-shapes.bin",
                        envelope ("<PARAMS><PARAM value=\"5\"/><PARAM id=\"decay\"/>" + param ("decay", "9") + param ("decay", "3")
                                  + "<OTHER id=\"mix\" value=\"5\"/>" + param ("unknown", "1") + "<PARAM id=\"mix\" value=\"12\"><PARAM id=\"size\" value=\"1\"/></PARAM></PARAMS>"));
    // Bytes that are not valid UTF-8, both in an attribute value and in a parameter id.
    seeds.emplace_back ("hostile-invalid-utf8.bin", envelope ("<PARAMS presetName=\"\xff\xfe\xc3\">" + param ("mix\xc3\x28", "80") + "</PARAMS>"));
    // Forty <a> levels that are never closed, deeper than the 32 levels the fuzz targets accept.
    seeds.emplace_back ("hostile-deep-nesting.bin", envelope ("<PARAMS>" + repeated ("<a>", 40) + "</PARAMS>"));
    // A scan that took the quoted "/>" for a self-closing end would see no nesting, yet the
    // document really nests 41 levels, root included.
    seeds.emplace_back ("hostile-nesting-behind-quotes.bin", envelope ("<PARAMS>" + repeated ("<a b=\"/>\">", 40) + repeated ("</a>", 40) + "</PARAMS>"));
    // The same trick with a closing tag hidden inside CDATA.
    seeds.emplace_back ("hostile-nesting-behind-cdata.bin", envelope ("<PARAMS>" + repeated ("<a><![CDATA[</a>]]>", 40) + repeated ("</a>", 40) + "</PARAMS>"));
    // An internal DTD whose entity refers to another entity, used as a parameter value.
    seeds.emplace_back ("hostile-doctype-entity.bin",
                        envelope ("<?xml version=\"1.0\"?><!DOCTYPE PARAMS [<!ENTITY v \"80\"><!ENTITY w \"&v;\">]><PARAMS>" + param ("mix", "&w;") + "</PARAMS>"));
    // Comments, a commented-out PARAM, CDATA, a processing instruction and character references
    // around one real parameter.
    seeds.emplace_back ("hostile-comments-and-cdata.bin",
                        envelope ("<?xml version=\"1.0\"?><!-- x --><PARAMS><!-- <PARAM id=\"mix\" value=\"1\"/> --><![CDATA[<a>]]><?pi x?>"
                                  + param ("mix", "&#56;&#48;") + "</PARAMS>"));

    // Inputs the fuzzer found, and ones that crashed the parser before its guard was completed.
    seeds.emplace_back ("found-broken-utf8-at-the-end.bin", envelope ("<S>\xff", 0xbe3).substr (0, 12)); // the parser read past the text
    // An entity whose value refers to an entity that is never declared.
    seeds.emplace_back ("hostile-recursive-entity.bin", envelope ("<!DOCTYPE PARAMS [<!ENTITY a \"&xa;\">]><PARAMS presetName=\"&a;\"/>"));
    // An element name one letter short of PARAM, ahead of a real PARAM with the same id.
    seeds.emplace_back ("found-foreign-element-in-a-parameters-place.bin",
                        envelope ("<PARAMS><ARAM id=\"decayBars\" value=\"5.0\"/>" + param ("decayBars", "1") + "</PARAMS>"));
    seeds.emplace_back ("found-processing-instruction-before-text.bin", envelope ("<PARAMS><?x?>t</PARAMS>")); // the parser looped for ever
    // Exponents far past the double range, positive in a parameter and negative in a slot.
    seeds.emplace_back ("found-exponent-overflow.bin", envelope ("<PARAMS>" + param ("bassMult", "0.9e9990381460") + "<AB_STATE active=\"0\">"
                                                                 + "<SLOT index=\"0\" decay=\"1e-99999999999\"/></AB_STATE></PARAMS>"));
    // The same attribute given twice, the first time with a non-numeric tail.
    seeds.emplace_back ("found-repeated-attribute.bin", envelope ("<PARAMS><PARAM id=\"lowCut\" value=\"79.999t\" value=\"0.0\"/></PARAMS>"));
    // A hexadecimal character reference far above the Unicode range, with no closing semicolon,
    // inside an id.
    seeds.emplace_back ("found-broken-reference.bin", envelope ("<PARAMS><PARAM id=\"a&#xfffffffffb\" value=\"1\"/>" + param ("mix", "12") + "</PARAMS>"));
    // Like the quote case, with "/>" hidden inside a comment.
    seeds.emplace_back ("hostile-nesting-behind-comments.bin", envelope ("<PARAMS>" + repeated ("<a><!-- /> -->", 40) + repeated ("</a>", 40) + "</PARAMS>"));
    return seeds;
}

// The first seeds are files the store itself writes into a temporary folder, read back as text;
// the hand-made ones follow.
Seeds presetSeeds()
{
    Seeds seeds;
    const auto folder = uniqueTempFolder ("MirravaneFuzzSeeds");
    UserPresetStore::setDirectoryOverride (folder);

    {
        MirravaneProcessor p;
        // Saves the processor's current settings, so each call also carries the parameter changes
        // made before it.
        const auto addSaved = [&] (const std::string& fileName, const juce::String& name, const juce::StringArray& tags, bool favourite)
        {
            EXPECT_TRUE (UserPresetStore::save (p.apvts, name, tags, favourite));
            seeds.emplace_back (fileName, UserPresetStore::fileFor (name).loadFileAsString().toStdString());
        };

        addSaved ("saved-default.xml", "Init", {}, false);
        setPlain (p, ParamID::decay, 12.0f);
        setPlain (p, ParamID::mode, 4.0f);
        setPlain (p, ParamID::modSource[0], 2.0f);
        setPlain (p, ParamID::modDepth[0], -40.0f);
        addSaved ("saved-tags-favourite.xml", "Big Hall", { "vocal", "dark room" }, true);
        setPlain (p, ParamID::freeze, 1.0f);
        setPlain (p, ParamID::decaySync, 1.0f);
        // A name and a tag with non-ASCII characters, given as UTF-8 bytes.
        addSaved ("saved-unicode-name.xml", juce::String::fromUTF8 ("Pi\xc3\xa8" "ce \xe2\x80\x94 \xe9\x83\xa8\xe5\xb1\x8b"), { juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9") }, false);
        Presets::apply (p.apvts, Presets::factory()[5]);
        addSaved ("saved-factory-values.xml", "From Factory", { "a", "b", "c" }, false);
    }

    // The override is process-wide, so it is cleared before the folder goes and before anything
    // else in the process uses the store.
    UserPresetStore::setDirectoryOverride ({});
    folder.deleteRecursively();

    // Declaration, root with the given attributes, then the parameters; the root name can be
    // changed for the foreign-root seed.
    const auto file = [] (const std::string& rootAttributes, const std::string& params, const std::string& root = "MirravanePreset")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " " + rootAttributes + ">" + params + "</" + root + ">\n";
    };
    const auto param = [] (const std::string& id, const std::string& value) { return "<param id=\"" + id + "\" value=\"" + value + "\"/>"; };
    // The well-formed base that the truncated, cut and zero-byte seeds are made from.
    const auto valid = file ("name=\"X\" tags=\"a,b\" favourite=\"1\" version=\"1\"", param ("mix", "80") + param ("decay", "4.5"));

    seeds.emplace_back ("minimal.xml", "<MirravanePreset name=\"X\"><param id=\"mix\" value=\"80\"/></MirravanePreset>");
    seeds.emplace_back ("no-name.xml", file ("", param ("size", "90")));
    // Tags with padding, empty entries and a non-ASCII one; "yes" as the favourite flag.
    seeds.emplace_back ("messy-tags.xml", file ("name=\"T\" tags=\" a, ,b,,c ,\xc3\xa9\" favourite=\"yes\"", param ("mix", "10")));
    // Sets gainMatch, the one parameter the fuzz target leaves out when comparing a resaved
    // preset.
    seeds.emplace_back ("gain-match.xml", file ("name=\"G\" favourite=\"true\"", param ("gainMatch", "1") + param ("freeze", "1")));
    // A UTF-8 byte order mark in front of the declaration.
    seeds.emplace_back ("byte-order-mark.xml", "\xEF\xBB\xBF" + valid);
    // Element and attribute names in other letter cases.
    seeds.emplace_back ("upper-case.xml", "<MIRRAVANEPRESET NAME=\"U\"><PARAM ID=\"mix\" VALUE=\"70\"/><Param id=\"decay\" value=\"3\"/></MIRRAVANEPRESET>");
    seeds.emplace_back ("markup-around.xml", "<?xml version=\"1.0\"?><!-- a --><?pi x?><MirravanePreset name=\"M\"><!-- <param id=\"mix\" value=\"1\"/> -->"
                                             "<![CDATA[<param>]]>text" + param ("mix", "55") + "</MirravanePreset><!-- trailing -->");
    seeds.emplace_back ("entities.xml", file ("name=\"&amp;&lt;&gt;&quot;&apos;&#x41;&#66;\" tags=\"&#44;x\"", param ("mix", "&#54;&#48;")));
    seeds.emplace_back ("entity-control-character.xml", file ("name=\"a&#1;b&#13;&#10;c\"", param ("mix", "20")));
    // A character reference to a lone surrogate code point, which is not a character.
    seeds.emplace_back ("entity-surrogate.xml", file ("name=\"s&#xD800;\"", param ("mix", "20")));
    seeds.emplace_back ("hostile-non-finite.xml",
                        file ("name=\"N\"", param ("mix", "nan") + param ("decay", "inf") + param ("size", "-inf") + param ("tone", "1e999")
                                                + param ("predelay", "") + param ("width", "abc") + param ("mod", "0x10") + param ("early", "--3")));
    seeds.emplace_back ("hostile-out-of-range.xml",
                        file ("name=\"R\"", param ("decay", "1e30") + param ("mix", "-1e30") + param ("mode", "99") + param ("freezeNote", "-5")
                                                + param ("lfo1Rate", "1e-320") + param ("mod1Depth", "4294967296")));
    seeds.emplace_back ("hostile-unknown-and-duplicate.xml",
                        file ("name=\"D\"", param ("nothing", "1") + param ("mix", "10") + param ("mix", "90") + "<param value=\"5\"/><param id=\"size\"/>"
                                                + "<other id=\"decay\" value=\"9\"/>"));
    seeds.emplace_back ("hostile-truncated.xml", valid.substr (0, valid.size() / 2));
    // The final "</" is the root's closing tag, since every param closes itself, so the cut ends
    // just before it.
    seeds.emplace_back ("hostile-cut-before-root-closes.xml", valid.substr (0, valid.rfind ("</")));
    // A zero-byte file, which write makes with create().
    seeds.emplace_back ("hostile-empty.xml", "");
    // A zero byte before the root's closing tag.
    seeds.emplace_back ("hostile-zero-byte.xml", valid.substr (0, valid.rfind ("</")) + std::string (1, '\0') + "</MirravanePreset>");
    seeds.emplace_back ("hostile-invalid-utf8.xml", file ("name=\"\xff\xfe\"", param ("mix", "80")));
    // A root name with one letter more than the store's.
    seeds.emplace_back ("hostile-foreign-root.xml", file ("name=\"F\"", param ("mix", "80"), "MirravanePresets"));
    seeds.emplace_back ("hostile-doctype.xml", "<?xml version=\"1.0\"?><!DOCTYPE MirravanePreset [<!ENTITY x \"80\">]>"
                                               "<MirravanePreset name=\"&x;\">" + param ("mix", "&x;") + "</MirravanePreset>");
    // Forty param elements, each nested inside the one before.
    seeds.emplace_back ("hostile-deep-nesting.xml", "<MirravanePreset name=\"X\">" + repeated ("<param id=\"mix\" value=\"80\">", 40)
                                                        + repeated ("</param>", 40) + "</MirravanePreset>");
    seeds.emplace_back ("hostile-nesting-behind-quotes.xml", "<MirravanePreset name=\"X\">" + repeated ("<a b=\"/>\">", 40) + repeated ("</a>", 40)
                                                                 + "</MirravanePreset>");
    seeds.emplace_back ("hostile-nesting-behind-comments.xml", "<MirravanePreset name=\"X\">" + repeated ("<a><!-- </a> -->", 40) + repeated ("</a>", 40)
                                                                   + "</MirravanePreset>");
    // The name's closing quote is missing, so its value runs on to the first quote inside the
    // param element.
    seeds.emplace_back ("hostile-unterminated-quote.xml", "<MirravanePreset name=\"X><param id=\"mix\" value=\"80\"/></MirravanePreset>");
    seeds.emplace_back ("hostile-not-xml.xml", "mix = 80");

    // Inputs the fuzzer found.
    seeds.emplace_back ("found-ascii-taken-for-utf8-continuation.xml", "<se></\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5Mirr\xe5>\n"); // read past the text
    seeds.emplace_back ("hostile-exponent-overflow.xml", file ("name=\"E\"", param ("mix", "1e9990381460") + param ("decay", "0e-99999999999")));
    seeds.emplace_back ("hostile-processing-instruction-before-text.xml", file ("name=\"P\"", "<?x?>t" + param ("mix", "80")));
    return seeds;
}

// Deletes the folder first, so seeds dropped from the lists do not linger. An ASSERT failure
// returns from write, leaving the folder half written.
void write (const Seeds& seeds, const juce::File& folder)
{
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& [name, bytes] : seeds)
    {
        // No seed may be larger than 8192 bytes.
        ASSERT_LE (bytes.size(), 8192u) << name;
        const auto target = folder.getChildFile (name);
        // replaceWithData deletes the file when given zero bytes, so an empty seed is made with
        // create().
        ASSERT_TRUE (bytes.empty() ? target.create().wasOk() : target.replaceWithData (bytes.data(), bytes.size())) << name;
    }
}
} // namespace

TEST (FuzzSeeds, DISABLED_WriteSeedCorpora)
{
    // The folder whose state and preset children the replay test reads, needing at least 20 seeds
    // in each.
    const juce::File corpus (MIRRAVANE_FUZZ_CORPUS_DIR);
    write (stateSeeds(), corpus.getChildFile ("state"));
    write (presetSeeds(), corpus.getChildFile ("preset"));
}
