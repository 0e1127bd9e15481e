/*
 * Tests a preset store that writes the parameter tree to XML files in one folder, lists those
 * files, loads one back and rewrites its favourite flag. SetUp points the store at a fresh
 * temporary folder and TearDown clears that override, so every store call inside a test reads and
 * writes only there. A small processor supplies a real parameter tree with an undo history, so
 * each load can be checked for values, preset name and undo steps. Helpers build preset text by
 * hand. Fixed broken files and a seeded mutation loop check that listing and loading agree, that a
 * refused file changes nothing, and that any accepted load stays in range.
 */
#include "presets/UserPresetStore.h"
#include "processor/ParamHistory.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <cstring>

#include "UniqueFolder.h"

#include "StubProcessor.h"

#include <cmath>
#include <set>

namespace
{
// Just the parameter set and an undo history, without the rest of the plug-in.
class StoreTestProcessor final : public StubProcessor
{
public:
    // The tree is built with this processor as owner and no undo manager. Undo steps come only
    // from the ParamHistory below.
    juce::AudioProcessorValueTreeState apvts { *this, nullptr, "PARAMS", createParameterLayout() };
    // The history watches the processor's parameters. Tests read its undo stack to count and label
    // the steps that saves and loads produce.
    ParamHistory history { *this };


    // Reads the raw atomic value in the parameter's own units, not the normalised 0..1 value.
    float plain (const juce::String& id) { return apvts.getRawParameterValue (id)->load(); }

    // Takes a plain value, for example seconds for decay, so test cases can be written in the
    // units the preset files use.
    void setPlain (const juce::String& id, float value)
    {
        auto* parameter = apvts.getParameter (id);
        // Converting through the parameter's range gives the normalised value the setter needs.
        // Notifying the host also reaches the history, so this call can add undo steps.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Normalised values of every parameter in list order. It serves as a before/after snapshot and
    // is compared with exact equality, so any change shows up.
    std::vector<float> values() const
    {
        std::vector<float> result;
        for (auto* parameter : getParameters())
            result.push_back (parameter->getValue());
        return result;
    }

    // The store keeps the current preset's name as a property on the state tree rather than as a
    // parameter.
    juce::String presetName() const { return apvts.state.getProperty ("presetName").toString(); }
};

// Attributes and parameter markup are pasted in unescaped, so a caller can write valid or
// deliberately broken markup. For example, presetFile ("name=\"X\"", "") yields the XML
// declaration followed by <MirravanePreset name="X"></MirravanePreset>.
std::string presetFile (const std::string& rootAttributes, const std::string& params, const std::string& root = "MirravanePreset")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " " + rootAttributes + ">" + params + "</" + root + ">";
}

// Writes every opening piece first and then every closing piece. With depth 2 the result is open,
// open, close, close, so the nesting depth equals depth.
std::string nested (const std::string& open, const std::string& close, int depth)
{
    std::string text;
    // Reserving once keeps the tens of thousands of appends in the broken-file cases from
    // reallocating over and over.
    text.reserve ((size_t) depth * (open.size() + close.size()));
    for (int i = 0; i < depth; ++i) text += open;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

// Concatenates piece count times, for example repeated ("tag,", 2) gives "tag,tag,".
std::string repeated (const std::string& piece, int count)
{
    std::string text;
    text.reserve (piece.size() * (size_t) count);
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

class UserPresetStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The override must be set before any store call, or saves would land in the store's
        // normal directory.
        folder = uniqueTempFolder ("MirravanePresetStoreTest");
        UserPresetStore::setDirectoryOverride (folder);
    }

    void TearDown() override
    {
        // Clears the override before deleting the folder, so later code never resolves the store's
        // directory to a folder that no longer exists.
        UserPresetStore::setDirectoryOverride ({});
        folder.deleteRecursively();
    }

    juce::File write (const juce::String& fileName, const std::string& bytes)
    {
        // Going through directory() rather than the folder member also proves that the override is
        // in effect.
        auto file = UserPresetStore::directory().getChildFile (fileName);
        // Writes the exact bytes, including zero bytes and invalid UTF-8, which string-based
        // writers could alter.
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    // Keeps the order list() returns, so tests can check sorting.
    juce::StringArray listedNames()
    {
        juce::StringArray names;
        for (const auto& info : UserPresetStore::list())
            names.add (info.name);
        return names;
    }

    // Finds a listed preset by its display name. If none matches, the test fails and a default
    // Info is returned, so the caller can carry on.
    UserPresetStore::Info listed (const juce::String& name)
    {
        for (const auto& info : UserPresetStore::list())
            if (info.name == name)
                return info;
        // Reports the missing name without aborting, so the other checks in the test still run.
        ADD_FAILURE() << "not listed: " << name;
        return {};
    }

    juce::File folder;
    // Each test gets a freshly constructed processor, so parameter values and undo history never
    // carry over between tests.
    StoreTestProcessor processor;
};

// Files that are not presets, or are hostile ones.
struct BrokenFile { const char* what; std::string text; };

// Each case must stay out of the listing, fail to load, and be left byte for byte unchanged by a
// refused favourite flip.
std::vector<BrokenFile> brokenFiles()
{
    // A minimal valid preset. The truncated cases cut this text at different points.
    const auto valid = presetFile ("name=\"X\"", "<param id=\"mix\" value=\"80\"/>");
    // The cuts at the last "</" drop the root's end tag. The zero-byte case puts a NUL before that
    // end tag. The comment and quoted-attribute cases hide closing markup inside text, so a
    // scanner that only counts tags would see far less nesting than the parser does.
    return {
        { "empty", "" },
        { "cut off inside an element", valid.substr (0, valid.size() / 2) },
        { "cut off before the root closes", valid.substr (0, valid.rfind ("</")) },
        { "cut off after a zero byte", valid.substr (0, valid.rfind ("</")) + std::string (1, '\0') + "</MirravanePreset>" },
        { "invalid UTF-8", presetFile ("name=\"\xff\xfe\"", {}) },
        { "not XML", "mix = 80" },
        { "foreign root", presetFile ("name=\"X\"", "<param id=\"mix\" value=\"80\"/>", "VST3PluginState") },
        { "close to the root name", presetFile ("name=\"X\"", "<param id=\"mix\" value=\"80\"/>", "MirravanePresets") },
        { "document type reading another file", "<?xml version=\"1.0\"?><!DOCTYPE MirravanePreset SYSTEM \"/dev/zero\">"
                                                 "<MirravanePreset name=\"&x;\"><param id=\"mix\" value=\"80\"/></MirravanePreset>" },
        { "deeply nested", "<MirravanePreset name=\"X\">" + nested ("<param id=\"mix\" value=\"80\">", "</param>", 20000) + "</MirravanePreset>" },
        { "nesting hidden behind comments", "<MirravanePreset name=\"X\">" + nested ("<a><!-- </a> -->", "</a>", 40000) + "</MirravanePreset>" },
        { "nesting hidden behind quoted markup", "<MirravanePreset name=\"X\">" + nested ("<a b=\"/>\">", "</a>", 50000) + "</MirravanePreset>" },
        { "huge", presetFile ("name=\"X\" tags=\"" + repeated ("tag,", 400000) + "\"", "<param id=\"mix\" value=\"80\"/>") },
        { "ASCII taken for the end of a UTF-8 sequence", "<se></\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5Mirr\xe5>\n" },
        { "processing instruction before text", presetFile ("name=\"X\"", "<?x?>t<param id=\"mix\" value=\"80\"/>") },
    };
}
} // namespace

// gainMatch is set to 1 before saving to show that it is left out of the file, while decay is set
// to show that a changed value is written.
TEST_F (UserPresetStoreTest, SavedFileHasTheAttributesInOrderAndEveryParameterButGainMatch)
{
    processor.setPlain (ParamID::decay, 3.2f);
    processor.setPlain (ParamID::gainMatch, 1.0f);

    ASSERT_TRUE (UserPresetStore::save (processor.apvts, "Big Room", { "vocal", "dark" }, false));

    const auto file = UserPresetStore::fileFor ("Big Room");
    EXPECT_EQ (file.getFileName(), "Big Room.mirravanepreset");
    const auto text = file.loadFileAsString();
    // The file starts with the XML declaration followed by a CRLF line break.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    const auto root = juce::parseXML (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "MirravanePreset");

    const std::pair<const char*, const char*> expectedAttributes[] {
        { "name", "Big Room" }, { "tags", "vocal,dark" }, { "favourite", "0" }, { "version", "1" }
    };
    // Exactly four attributes, compared by position, so both the order and the absence of extra
    // attributes are checked.
    ASSERT_EQ (root->getNumAttributes(), (int) std::size (expectedAttributes));
    for (int i = 0; i < root->getNumAttributes(); ++i)
    {
        EXPECT_EQ (root->getAttributeName (i), expectedAttributes[i].first);
        EXPECT_EQ (root->getAttributeValue (i), expectedAttributes[i].second);
    }

    // The expected ids follow ParamID::all with gainMatch removed. StringArray equality is
    // ordered, so the element order in the file is checked as well.
    juce::StringArray expectedIds;
    for (const auto* id : ParamID::all)
        if (juce::String (id) != ParamID::gainMatch)
            expectedIds.add (id);

    juce::StringArray writtenIds;
    for (const auto* child : root->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "param");
        // Each param element carries only id and value.
        EXPECT_EQ (child->getNumAttributes(), 2);
        writtenIds.add (child->getStringAttribute ("id"));
    }
    EXPECT_EQ (writtenIds, expectedIds);

    // mix was not set in this test. Its value is written as the text "30.0".
    EXPECT_EQ (root->getChildByAttribute ("id", "mix")->getStringAttribute ("value"), "30.0");
    EXPECT_NEAR (root->getChildByAttribute ("id", "decay")->getDoubleAttribute ("value"), 3.2, 1.0e-6);
    // A successful save also records the name on the state tree.
    EXPECT_EQ (processor.presetName(), "Big Room");
}

TEST_F (UserPresetStoreTest, SavingAgainOverwritesWithTheFlagPassed)
{
    // First saved as a favourite, then saved again under the same name with the flag false, so the
    // second call's flag must win.
    ASSERT_TRUE (UserPresetStore::save (processor.apvts, "Same", {}, true));
    processor.setPlain (ParamID::size, 80.0f);
    ASSERT_TRUE (UserPresetStore::save (processor.apvts, "Same", {}, false));

    const auto presets = UserPresetStore::list();
    ASSERT_EQ (presets.size(), 1);
    EXPECT_FALSE (presets[0].favourite);
    // Exactly one entry in the folder, so the write left no side file behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary file is left behind";

    // Moves size away from the saved 80 so the load's effect can be seen.
    processor.setPlain (ParamID::size, 10.0f);
    ASSERT_TRUE (UserPresetStore::load (processor.apvts, presets[0]));
    EXPECT_FLOAT_EQ (processor.plain (ParamID::size), 80.0f);
}

// Slashes and colons are removed from the file name only. "../escape" becomes "..escape" with no
// separator left, so the file stays inside the store directory.
TEST_F (UserPresetStoreTest, FileNamesLoseForbiddenCharactersButNamesKeepThem)
{
    struct Case { const char* name; const char* fileName; };
    const Case cases[] {
        { "A/B: Vocal", "AB Vocal.mirravanepreset" },
        { "Drums:Room/2", "DrumsRoom2.mirravanepreset" },
        { "../escape", "..escape.mirravanepreset" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (UserPresetStore::save (processor.apvts, c.name, {}, false));
        const auto file = UserPresetStore::fileFor (c.name);
        EXPECT_EQ (file.getFileName(), c.fileName);
        EXPECT_EQ (file.getParentDirectory(), UserPresetStore::directory());
        // The listing still reports the original name with its forbidden characters, pointing at
        // the sanitised file.
        EXPECT_EQ (listed (c.name).file, file);
    }
}

// Both saves must fail without touching the preset name or leaving anything in the folder.
TEST_F (UserPresetStoreTest, SaveReportsFailureAndKeepsThePresetName)
{
    processor.apvts.state.setProperty ("presetName", "Before", nullptr);
    // Nothing can replace a folder that holds a file.
    ASSERT_TRUE (UserPresetStore::fileFor ("Blocked").getChildFile ("inside").create());

    EXPECT_FALSE (UserPresetStore::save (processor.apvts, "Blocked", {}, false));
    EXPECT_FALSE (UserPresetStore::save (processor.apvts, "/:", {}, false)); // no file name left at all

    EXPECT_EQ (processor.presetName(), "Before");
    // The only entry left is the blocking directory.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary file is left behind";
}

TEST_F (UserPresetStoreTest, ListIsSortedByNameRegardlessOfCase)
{
    // Saved out of order. A case-insensitive sort puts "Alpha" before "beta", whereas a plain
    // ordinal compare would not.
    for (const auto* name : { "gamma", "beta", "Alpha" })
        ASSERT_TRUE (UserPresetStore::save (processor.apvts, name, {}, false));

    EXPECT_EQ (listedNames(), juce::StringArray ({ "Alpha", "beta", "gamma" }));
}

// The root tag is compared without regard to case but otherwise exactly, so an extra trailing
// letter, a shorter name or the parameter tree's own tag are all refused.
TEST_F (UserPresetStoreTest, RootElementNameIsMatchedWithoutCase)
{
    struct Case { const char* root; bool listed; };
    const Case cases[] {
        { "MirravanePreset", true }, { "mirravanepreset", true }, { "MIRRAVANEPRESET", true },
        { "MirravanePresets", false }, { "Preset", false }, { "PARAMS", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.root);
        // Clears the folder so each listing sees only this case's file.
        folder.deleteRecursively();
        write ("x.mirravanepreset", presetFile ("name=\"X\"", "<param id=\"size\" value=\"77\"/>", c.root));
        EXPECT_EQ (UserPresetStore::list().size(), c.listed ? 1 : 0);
    }
}

// Without a name attribute the file name minus its extension is used. Tags are split on commas,
// trimmed, and empty entries are dropped. The favourite flag reads "1", " true" and "Yes" as true,
// and "0", "no" and the empty string as false.
TEST_F (UserPresetStoreTest, ListingReadsNameTagsAndFavouriteAsWritten)
{
    struct Case { const char* attributes; const char* name; juce::StringArray tags; bool favourite; };
    const Case cases[] {
        { "", "file name", {}, false },
        { "name=\"Given\" tags=\" vocal , ,dark,, \"", "Given", { "vocal", "dark" }, false },
        { "favourite=\"1\"", "file name", {}, true },
        { "favourite=\" true\"", "file name", {}, true },
        { "favourite=\"Yes\"", "file name", {}, true },
        { "favourite=\"0\"", "file name", {}, false },
        { "favourite=\"no\"", "file name", {}, false },
        { "favourite=\"\"", "file name", {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        folder.deleteRecursively();
        write ("file name.mirravanepreset", presetFile (c.attributes, {}));

        const auto presets = UserPresetStore::list();
        ASSERT_EQ (presets.size(), 1);
        EXPECT_EQ (presets[0].name, c.name);
        EXPECT_EQ (presets[0].tags, c.tags);
        EXPECT_EQ (presets[0].favourite, c.favourite);
    }
}

// tone is saved at 12, moved to 60, and loaded again after the flip, so the load shows that the
// flip kept the parameter values as well as the tags.
TEST_F (UserPresetStoreTest, FavouriteFlipRewritesOnlyTheFlag)
{
    processor.setPlain (ParamID::tone, 12.0f);
    ASSERT_TRUE (UserPresetStore::save (processor.apvts, "Fav", { "a", "b" }, false));

    ASSERT_TRUE (UserPresetStore::setFavourite (listed ("Fav"), true));
    const auto info = listed ("Fav");
    EXPECT_TRUE (info.favourite);
    EXPECT_EQ (info.tags, juce::StringArray ({ "a", "b" }));

    processor.setPlain (ParamID::tone, 60.0f);
    ASSERT_TRUE (UserPresetStore::load (processor.apvts, info));
    EXPECT_FLOAT_EQ (processor.plain (ParamID::tone), 12.0f);

    // Flipping back works on the Info captured before, whose favourite field is already true.
    ASSERT_TRUE (UserPresetStore::setFavourite (info, false));
    EXPECT_FALSE (listed ("Fav").favourite);
}

// duck is not set before the save, so the file holds its value of 0, and the load must bring duck
// back from 50. gainMatch is not in the file, so it keeps its live value of 1.
TEST_F (UserPresetStoreTest, LoadIsOneLabelledUndoStepAndKeepsGainMatch)
{
    processor.setPlain (ParamID::width, 20.0f);
    processor.setPlain (ParamID::predelayNote, 7.0f);
    ASSERT_TRUE (UserPresetStore::save (processor.apvts, "Narrow", {}, false));

    processor.setPlain (ParamID::width, 90.0f);
    processor.setPlain (ParamID::duck, 50.0f);
    processor.setPlain (ParamID::gainMatch, 1.0f);

    ASSERT_TRUE (UserPresetStore::load (processor.apvts, listed ("Narrow")));

    EXPECT_FLOAT_EQ (processor.plain (ParamID::width), 20.0f);
    EXPECT_FLOAT_EQ (processor.plain (ParamID::predelayNote), 7.0f);
    EXPECT_FLOAT_EQ (processor.plain (ParamID::duck), 0.0f);
    EXPECT_FLOAT_EQ (processor.plain (ParamID::gainMatch), 1.0f);
    EXPECT_EQ (processor.presetName(), "Narrow");

    // Several parameters change, yet the whole load is recorded as a single step labelled "Preset:
    // " followed by the name.
    ASSERT_EQ (processor.history.getUndoStack().size(), 1u);
    EXPECT_EQ (processor.history.getUndoStack().back().label, "Preset: Narrow");

    // One undo reverts every parameter the load changed.
    processor.history.undo();
    EXPECT_FLOAT_EQ (processor.plain (ParamID::width), 90.0f);
    EXPECT_FLOAT_EQ (processor.plain (ParamID::duck), 50.0f);

    // After the redo the live settings already equal the file, so the second load must add no
    // further step.
    processor.history.redo();
    ASSERT_TRUE (UserPresetStore::load (processor.apvts, listed ("Narrow")));
    EXPECT_EQ (processor.history.getUndoStack().size(), 1u) << "loading the current settings records nothing";
}

// The expected values show the rules: a missing or unreadable value reads as 0 and is clamped
// (decay to 0.1), values beyond the range are clamped (1e9 to 30, mode 99 to 6), a non-finite
// value is dropped so the default 2.5 is used, freezeNote 60.4 becomes 60, unknown ids are
// skipped, and the last duplicate wins.
TEST_F (UserPresetStoreTest, ParamValuesAreReadLeniently)
{
    // A file naming one parameter: everything else takes its default, unreadable values fall back.
    struct Case { const char* param; const char* id; float expected; };
    const Case cases[] {
        { "<param id=\"decay\"/>", ParamID::decay, 0.1f },            // no value: 0, brought into range
        { "<param id=\"duckRelease\"/>", ParamID::duckRelease, 20.0f },
        { "<param id=\"mix\"/>", ParamID::mix, 0.0f },
        { "<param id=\"decay\" value=\"abc\"/>", ParamID::decay, 0.1f },
        { "<param id=\"decay\" value=\"1e9\"/>", ParamID::decay, 30.0f },
        { "<param id=\"decay\" value=\"-7\"/>", ParamID::decay, 0.1f },
        { "<param id=\"decay\" value=\" 7.5 \"/>", ParamID::decay, 7.5f },
        { "<param id=\"decay\" value=\"1e400\"/>", ParamID::decay, 2.5f },  // not finite: ignored
        { "<param id=\"decay\" value=\"nan\"/>", ParamID::decay, 2.5f },
        { "<param id=\"decay\" value=\"-inf\"/>", ParamID::decay, 2.5f },
        { "<param id=\"mode\" value=\"99\"/>", ParamID::mode, 6.0f },
        { "<param id=\"freezeNote\" value=\"60.4\"/>", ParamID::freezeNote, 60.0f },
        { "<PARAM id=\"size\" value=\"12\"/>", ParamID::size, 12.0f },     // element name in any case
        { "<param id=\"nonsense\" value=\"12\"/><param value=\"12\"/>", ParamID::size, 50.0f },
        { "<param id=\"gainMatch\" value=\"1\"/>", ParamID::gainMatch, 1.0f }, // a hand-made file may set it
        { "<param id=\"size\" value=\"10\"/><param id=\"size\" value=\"20\"/>", ParamID::size, 20.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.param);
        // 3.0 differs from every expected result, so a load that left the parameter alone would
        // fail the check.
        processor.setPlain (c.id, 3.0f); // off its default, so the reset shows
        // Cleared each time so the gainMatch case shows the file's 1 being applied.
        processor.setPlain (ParamID::gainMatch, 0.0f);

        const auto file = write ("lenient.mirravanepreset", presetFile ("name=\"Lenient\"", c.param));
        // The Info is built by hand rather than taken from the listing, since load needs only the
        // file.
        ASSERT_TRUE (UserPresetStore::load (processor.apvts, { file, "Lenient", {}, false }));
        EXPECT_FLOAT_EQ (processor.plain (c.id), c.expected);
    }
}

// The listing must show only "Good". other.xml has valid content but the wrong extension, and the
// directory has the preset extension but is not a file.
TEST_F (UserPresetStoreTest, BrokenOrForeignFilesAreNotListedAndLoadNothing)
{
    write ("good.mirravanepreset", presetFile ("name=\"Good\"", {}));
    write ("other.xml", presetFile ("name=\"Other\"", {}));
    folder.getChildFile ("folder.mirravanepreset").createDirectory();

    const auto broken = brokenFiles();
    std::vector<juce::File> files;
    for (size_t i = 0; i < broken.size(); ++i)
        files.push_back (write ("broken " + juce::String ((int) i) + ".mirravanepreset", broken[i].text));

    EXPECT_EQ (listedNames(), juce::StringArray ({ "Good" }));

    processor.setPlain (ParamID::size, 33.0f);
    processor.apvts.state.setProperty ("presetName", "Before", nullptr);
    // Snapshot taken after size and the name are set, so every refused load must leave exactly
    // this.
    const auto before = processor.values();

    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto& file = files[i];
        SCOPED_TRACE (broken[i].what);
        // Both calls must refuse each broken file, and neither may touch the file or the
        // processor.
        EXPECT_FALSE (UserPresetStore::load (processor.apvts, { file, "Broken", {}, false }));
        EXPECT_FALSE (UserPresetStore::setFavourite ({ file, "Broken", {}, false }, true));
    }

    EXPECT_EQ (processor.values(), before);
    EXPECT_EQ (processor.presetName(), "Before");
    // No refused load may push an undo step.
    EXPECT_TRUE (processor.history.getUndoStack().empty());
    for (size_t i = 0; i < files.size(); ++i)
    {
        juce::MemoryBlock bytes;
        files[i].loadFileAsData (bytes);
        // Compared by hand: the framework's block comparison hands memcmp a null pointer when empty.
        const auto& expected = broken[i].text;
        // The sizes are compared first, so memcmp only runs when both blocks have the same
        // non-zero length.
        EXPECT_TRUE (bytes.getSize() == expected.size()
                     && (expected.empty() || std::memcmp (bytes.getData(), expected.data(), expected.size()) == 0))
            << broken[i].what << ": a refused favourite flip leaves the file alone";
    }
}

// Writes thousands of damaged or hostile variants of a real preset file. Listing and loading must
// survive all of them; a file the listing skips must load nothing; whatever does load is in range.
TEST_F (UserPresetStoreTest, MutatedFilesNeverCrashAndNeverLoadOutOfRangeValues)
{
    // Every parameter at normalised 0.37, so the seed file holds a real value for each one.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (0.37f);
    // The seed is saved as a favourite with tags so mutations have every attribute to damage. Its
    // text is kept and its file deleted, so it never shows up in the listings.
    ASSERT_TRUE (UserPresetStore::save (processor.apvts, "Seed", { "a", "b" }, true));
    const auto seed = UserPresetStore::fileFor ("Seed").loadFileAsString().toStdString();
    ASSERT_TRUE (UserPresetStore::fileFor ("Seed").deleteFile());

    // A fixed seed makes every run generate the same files, so a failure reproduces.
    juce::Random random (20240611);
    const std::string hostileValues[] { "nan", "NaN", "inf", "-inf", "1e400", "-1e400", "1e308", "-1e308", "abc", "", "1e9990381460",
                                        "0x1F", "  12 ", "1,5", "--3", "1e-320", "4294967296", "-0", "+.5e1" };
    const std::string foreignRoots[] { "Preset", "MirravanePresets", "PARAMS", "x" };
    // Picks a uniformly random element of a fixed array.
    const auto pick = [&] (const auto& list) { return list[(size_t) random.nextInt ((int) std::size (list))]; };
    // Returns an index in [0, size). jmax raises a zero size to 1 because nextInt needs a positive
    // bound, so an empty size gives 0.
    const auto below = [&] (size_t size) { return (size_t) random.nextInt ((int) juce::jmax<size_t> (1, size)); };
    // A value in [-0.5, 0.5) scaled by 10 to the power 0..39, printed by to_string with six
    // decimals, which can produce very long digit strings.
    const auto randomNumber = [&] { return std::to_string ((random.nextDouble() - 0.5) * std::pow (10.0, random.nextInt (40))); };

    // numKinds doubles as the count for picking a random kind and as a case folded into splice.
    enum Kind { truncated, randomBytes, flippedBytes, foreignRoot, hostileValue, deepNesting, huge, manyParams, splice, numKinds };

    const auto replaceAll = [] (std::string text, const std::string& from, const std::string& to)
    {
        // Searching again after the inserted text prevents an endless loop when `to` contains
        // `from`. For example, "MirravanePresets" contains "MirravanePreset", so searching from
        // the start of each replacement would find it again.
        for (auto at = text.find (from); at != std::string::npos; at = text.find (from, at + to.size()))
            text.replace (at, from.size(), to);
        return text;
    };

    const auto mutate = [&] (Kind kind) -> std::string
    {
        switch (kind)
        {
            case truncated:
                // A cut strictly shorter than the seed, down to zero bytes.
                return seed.substr (0, below (seed.size()));
            case randomBytes:
            {
                // Up to 2999 bytes, each any of the 256 values, zero included.
                std::string bytes ((size_t) random.nextInt (3000), '\0');
                for (auto& b : bytes) b = (char) random.nextInt (256);
                return bytes;
            }
            case flippedBytes:
            {
                auto bytes = seed;
                // Overwrites 1 to 20 random positions, which may repeat.
                for (int n = 1 + random.nextInt (20); --n >= 0;)
                    bytes[below (bytes.size())] = (char) random.nextInt (256);
                return bytes;
            }
            case foreignRoot:
                // Renames the root in both its opening and closing tags, so the file stays well
                // formed yet foreign.
                return replaceAll (seed, "MirravanePreset", pick (foreignRoots));
            case hostileValue:
            {
                auto text = seed;
                for (int n = 1 + random.nextInt (10); --n >= 0;)
                {
                    // Searches from a random offset, so the attribute chosen varies. 7 is the
                    // length of value=" so valueStart is the first character of the value.
                    const auto at = text.find ("value=\"", below (text.size()));
                    if (at != std::string::npos)
                    {
                        const auto valueStart = at + 7;
                        // Replaces everything up to the closing quote with a hostile string or a
                        // random number.
                        text.replace (valueStart, text.find ('"', valueStart) - valueStart, random.nextBool() ? pick (hostileValues) : randomNumber());
                    }
                }
                return text;
            }
            case deepNesting:
            {
                // Usually 20 to 59 levels. In one draw out of four the bound is 30000, so up to
                // 30019 levels.
                const auto depth = 20 + random.nextInt (random.nextInt (4) == 0 ? 30000 : 40);
                return presetFile ("name=\"Deep\"", nested ("<param id=\"mix\" value=\"" + pick (hostileValues) + "\">", "</param>", depth));
            }
            case huge:
                // Nine times in ten the file is just the seed with up to 199 trailing spaces,
                // which must still load.
                if (random.nextInt (10) != 0) // only a few: they are slow to write
                    return seed + std::string (below (200), ' ');
                // 50000 copies of a size element, all valid, so only the file's length is unusual.
                return presetFile ("name=\"Huge\"", repeated ("<param id=\"size\" value=\"90\"/>", 50000));
            case manyParams:
            {
                std::string params;
                // Up to 2999 param elements with random real ids, so duplicates and hostile values
                // mix.
                for (int n = random.nextInt (3000); --n >= 0;)
                    params += std::string ("<param id=\"") + ParamID::all[below (ParamID::all.size())] + "\" value=\""
                              + (random.nextBool() ? pick (hostileValues) : randomNumber()) + "\"/>";
                return presetFile ("name=\"Many\"", params);
            }
            case splice:
            case numKinds:
            {
                auto bytes = seed;
                // from is below the size and length below what remains, so the chunk always lies
                // inside the seed.
                const auto from = below (bytes.size());
                const auto length = below (bytes.size() - from);
                // Either cuts the chunk out or pastes a copy of it at another random position.
                if (random.nextBool()) bytes.erase (from, length);
                else bytes.insert (below (bytes.size()), seed.substr (from, length));
                return bytes;
            }
        }

        // No case above reaches this line, since each one returns.
        return {};
    };

    // 3000 files in all. Each of the closing checks needs more than 300 of them.
    constexpr int rounds = 60, filesPerRound = 50;
    int loadedCount = 0, refusedCount = 0;

    for (int round = 0; round < rounds; ++round)
    {
        // Each round starts from an empty folder, so the listing covers only this round's files.
        folder.deleteRecursively();
        std::vector<std::pair<juce::File, Kind>> files;
        std::vector<std::string> contents;

        for (int n = 0; n < filesPerRound; ++n)
        {
            const auto kind = (Kind) random.nextInt (numKinds);
            contents.push_back (mutate (kind));
            files.emplace_back (write ("m" + juce::String (n) + ".mirravanepreset", contents.back()), kind);
        }

        // The listing is taken once per round, before any load, so load results are compared
        // against an independent read.
        std::set<juce::String> listedPaths;
        for (const auto& info : UserPresetStore::list())
            listedPaths.insert (info.file.getFullPathName());

        for (size_t n = 0; n < files.size(); ++n)
        {
            const auto& [file, kind] = files[n];
            // The trace shows the kind, the size and up to the first 200 bytes, so a failure can
            // be reproduced by hand.
            SCOPED_TRACE ("kind " + std::to_string ((int) kind) + ", " + std::to_string (contents[n].size()) + " bytes: "
                          + juce::String::fromUTF8 (contents[n].data(), (int) juce::jmin<size_t> (200, contents[n].size())).toStdString());
            const bool isListed = listedPaths.count (file.getFullPathName()) > 0;

            if (kind == foreignRoot)
            {
                // Any renamed root must be refused, whatever the rest of the file holds.
                EXPECT_FALSE (isListed);
            }

            // Resets the name and takes a fresh snapshot for each file, since an earlier accepted
            // load changed both.
            processor.apvts.state.setProperty ("presetName", "Before", nullptr);
            const auto before = processor.values();
            const auto undoSteps = processor.history.getUndoStack().size();

            const bool loaded = UserPresetStore::load (processor.apvts, { file, "Fuzz", {}, false });
            // Listing and loading must agree: a file loads exactly when it was listed.
            EXPECT_EQ (loaded, isListed);

            if (! loaded)
            {
                ++refusedCount;
                EXPECT_EQ (processor.values(), before);
                EXPECT_EQ (processor.presetName(), "Before");
                // A refused load changes no value, keeps the name, and pushes no undo step.
                EXPECT_EQ (processor.history.getUndoStack().size(), undoSteps);
                continue;
            }

            ++loadedCount;
            for (auto* parameter : processor.getParameters())
            {
                auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
                const auto plain = processor.plain (ranged->getParameterID());
                const auto& range = ranged->getNormalisableRange();
                // Every parameter, not just those in the file, must be finite, within its plain
                // range, and normalised into 0..1.
                ASSERT_TRUE (std::isfinite (plain)) << ranged->getParameterID();
                ASSERT_GE (plain, range.start) << ranged->getParameterID();
                ASSERT_LE (plain, range.end) << ranged->getParameterID();
                ASSERT_TRUE (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f) << ranged->getParameterID();
            }

            // Move off the loaded values so the next refused load is measured against a fresh state.
            for (auto* parameter : processor.getParameters())
                parameter->setValueNotifyingHost (random.nextFloat());
        }
    }

    // Both paths must really have been exercised.
    EXPECT_GT (loadedCount, rounds * filesPerRound / 10);
    EXPECT_GT (refusedCount, rounds * filesPerRound / 10);
}
