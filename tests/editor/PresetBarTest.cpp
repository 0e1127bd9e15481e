/*
 * Drives the preset bar against a real processor and a per-test user preset folder. Each test
 * builds the bar, then works it through menu result codes, button clicks, the prompt and the
 * delete confirmation. It checks the preset-name property, the shown text, the files on disk and
 * the undo history. Menus are flattened into MenuEntry records so their structure, ids, enabled
 * and ticked states compare as strings. Asynchronous steps such as arrow loads, dialog answers and
 * restores from another thread are awaited by pumping the message loop through runUntil. The
 * fixture redirects UserPresetStore to its folder on construction and must destroy the bar before
 * clearing that override and deleting the folder.
 */
#include "editor/PresetBar.h"

#include "presets/Presets.h"
#include "presets/UserPresetStore.h"
#include "processor/PluginProcessor.h"

#include "processor/TestHelpers.h"
#include "UniqueFolder.h"

#include <gtest/gtest.h>

#include <atomic>

#include <functional>
#include <thread>

namespace
{
// Prefix the bar puts before a favourite's shown name and before the favourites submenu title;
// tests compare whole texts, so the trailing space is part of what must match.
const juce::String star = juce::String::fromUTF8 ("\xe2\x98\x85 ");

// Runs the message loop until `done` holds (or gives up after a generous number of rounds).
bool runUntil (const std::function<bool()>& done)
{
    // Each round dispatches for at most 5 ms, so a condition that never holds gives up after
    // roughly five seconds; the condition is checked before each round, so one that already holds
    // costs no dispatching.
    for (int round = 0; round < 1000 && ! done(); ++round)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    // Evaluated again because the loop also ends when the rounds run out, and on that timeout the
    // caller must get false.
    return done();
}

// Copy of the item fields the tests compare, so a menu can be searched and summarised as an
// ordinary vector.
struct MenuEntry
{
    juce::String text;
    int id = 0;
    bool enabled = false;
    bool ticked = false;
    bool separator = false;
    // Non-owning pointer into the menu the entry came from. It stays valid only while that
    // PopupMenu lives, which is why tests keep each built menu in a local.
    const juce::PopupMenu* subMenu = nullptr;
};

std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;

    // The iterator walks only the top level here; submenus are reached by calling entriesOf again
    // on an entry's subMenu.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Brace initialisation follows the field order of MenuEntry, so reordering those fields
        // would silently swap values.
        entries.push_back ({ item.text, item.itemID, item.isEnabled, item.isTicked, item.isSeparator, item.subMenu.get() });
    }

    return entries;
}

// Returns the first exact text match or nullptr; the result points into `entries`, which must
// outlive it.
const MenuEntry* findEntry (const std::vector<MenuEntry>& entries, const juce::String& text)
{
    for (const auto& entry : entries)
        if (entry.text == text)
            return &entry;

    return nullptr;
}

// "text=id" for every item of a submenu, with "*" marking ticked ones.
juce::StringArray summary (const juce::PopupMenu& menu)
{
    juce::StringArray lines;

    for (const auto& entry : entriesOf (menu))
        lines.add (entry.text + "=" + juce::String (entry.id) + (entry.ticked ? "*" : ""));

    return lines;
}
} // namespace

// Members are built in declaration order, so the folder exists and the processor is constructed
// before the constructor body installs the directory override.
class PresetBarTest : public ::testing::Test
{
protected:
    PresetBarTest()
    {
        // Each test's saves, listings and deletions then start from an empty folder of its own.
        UserPresetStore::setDirectoryOverride (folder);
    }

    ~PresetBarTest() override
    {
        // Resetting here destroys the bar while the override and the folder still exist, instead
        // of after them as member destruction order would.
        bar.reset();
        // An empty File clears the override, so later tests do not inherit this folder.
        UserPresetStore::setDirectoryOverride ({});
        folder.deleteRecursively();
    }

    // Replaces any earlier bar. The bounds give the child buttons a real layout before tests click
    // or measure them.
    PresetBar& makeBar()
    {
        bar = std::make_unique<PresetBar> (processor.apvts);
        bar->setBounds (0, 0, 360, 24);
        return *bar;
    }

    // The name kept on the state tree, which is empty until something sets it. It can differ from
    // the shown text.
    juce::String presetName() const { return processor.apvts.state.getProperty (Presets::presetNameProperty).toString(); }
    // Shows "Init" when no name is stored, and puts the star prefix before a favourite's name.
    juce::String shownName() const  { return bar->getNameButton().getButtonText(); }

    void saveUser (const juce::String& name, const juce::StringArray& tags = {}, bool favourite = false)
    {
        // A failed ASSERT in a void helper returns only from the helper; the calling test keeps
        // running.
        ASSERT_TRUE (UserPresetStore::save (processor.apvts, name, tags, favourite));
    }

    // Loads a user preset the way the menu does, by its result code.
    void chooseUser (const juce::String& name)
    {
        // The menu is built first so getUserPresets reflects the files saved so far, because
        // result codes index that list.
        bar->buildMenu();
        const auto& presets = bar->getUserPresets();

        // The code is firstUserItem plus the list index; in the grouping test "bright", "Dark Vox"
        // and "Plain" get 1000, 1001 and 1002.
        for (int i = 0; i < presets.size(); ++i)
            if (presets.getReference (i).name == name)
                return bar->handleMenuResult (PresetBar::firstUserItem + i);

        // Reached only when no listed name matches exactly.
        FAIL() << "no user preset " << name;
    }

    void clickAndWaitForName (juce::TextButton& button, const juce::String& expected)
    {
        // Arrow clicks load through the message loop, so the name is polled; on timeout the
        // streamed message prints the last name seen.
        button.triggerClick();
        EXPECT_TRUE (runUntil ([&] { return presetName() == expected; })) << "got " << presetName();
    }

    void pressPromptButton (const juce::String& buttonName)
    {
        // The ASSERT returns from the helper before a missing prompt could be dereferenced.
        ASSERT_NE (bar->getPrompt(), nullptr);
        bar->getPrompt()->getButton (buttonName)->triggerClick();
    }

    void typeIntoPrompt (const juce::String& name, const juce::String& tags)
    {
        ASSERT_NE (bar->getPrompt(), nullptr);
        bar->getPrompt()->getTextEditor ("name")->setText (name);
        bar->getPrompt()->getTextEditor ("tags")->setText (tags);
    }

    // Fills the open prompt, presses OK and waits until it has closed.
    void answerPrompt (const juce::String& name, const juce::String& tags)
    {
        typeIntoPrompt (name, tags);
        pressPromptButton ("OK");
        // On failure the prompt's message is printed, such as the refusal text for an unusable
        // name.
        EXPECT_TRUE (runUntil ([&] { return bar->getPrompt() == nullptr; })) << bar->getPromptMessage();
    }

    void answerDelete (const juce::String& buttonName)
    {
        ASSERT_NE (bar->getDeleteConfirmation(), nullptr);
        bar->getDeleteConfirmation()->getButton (buttonName)->triggerClick();
        // The confirmation closes only after the message loop has handled the click.
        EXPECT_TRUE (runUntil ([&] { return bar->getDeleteConfirmation() == nullptr; }));
    }

    // Plain files directly in the folder, used to count what the bar wrote or removed.
    juce::Array<juce::File> filesInFolder() const { return folder.findChildFiles (juce::File::findFiles, false); }

    // A fresh directory per fixture, so tests never see each other's presets.
    juce::File folder = uniqueTempFolder ("PresetBarTest");
    MirravaneProcessor processor;
    std::unique_ptr<PresetBar> bar;
};

//==============================================================================
TEST_F (PresetBarTest, ArrowsFromInitWrapToBothEndsOfTheFactoryList)
{
    struct Case { int delta; const char* expected; };

    // Each direction starts from a new bar set to Init. Next wraps to the first factory preset and
    // previous wraps to the last.
    for (const auto& c : { Case { 1, "Concert Hall" }, Case { -1, "Synced Slap" } })
    {
        makeBar();
        bar->handleMenuResult (PresetBar::initItem);
        ASSERT_EQ (shownName(), "Init");

        clickAndWaitForName (c.delta > 0 ? bar->getNextButton() : bar->getPreviousButton(), c.expected);
        EXPECT_EQ (shownName(), c.expected);
    }

    // After the loop the processor holds the last case's preset, so this value shows the preset's
    // parameters were applied, not just its name.
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::predelaySync), 1.0f); // "Synced Slap" really loaded
}

TEST_F (PresetBarTest, ArrowsWrapBetweenTheLastUserPresetAndTheFirstFactoryPreset)
{
    // Distinct sizes make each loaded preset identifiable by a parameter value.
    test::set (processor, ParamID::size, 11.0f);
    saveUser ("Alpha");
    test::set (processor, ParamID::size, 22.0f);
    saveUser ("Beta");
    makeBar();

    chooseUser ("Beta");
    // From the last user preset, next wraps to the first factory preset, whose size is 65.
    clickAndWaitForName (bar->getNextButton(), "Concert Hall");
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::size), 65.0f);

    // Stepping back from the first factory preset reaches the last user preset, then the one
    // before it.
    clickAndWaitForName (bar->getPreviousButton(), "Beta");
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::size), 22.0f);

    clickAndWaitForName (bar->getPreviousButton(), "Alpha");
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::size), 11.0f);
}

TEST_F (PresetBarTest, AUserPresetNamedLikeAFactoryPresetIsTickedAlongsideItAndOwnsThePosition)
{
    test::set (processor, ParamID::size, 93.0f);
    saveUser ("Chamber");
    makeBar();
    chooseUser ("Chamber");

    // Both copies are ticked at once: the factory Chamber with id 13 in Rooms and the user one
    // with id 1000.
    const auto menu = bar->buildMenu();
    const auto top = entriesOf (menu);
    ASSERT_NE (findEntry (top, "Rooms"), nullptr);
    ASSERT_NE (findEntry (top, "All user presets"), nullptr);
    EXPECT_TRUE (summary (*findEntry (top, "Rooms")->subMenu).contains ("Chamber=13*"));
    EXPECT_TRUE (summary (*findEntry (top, "All user presets")->subMenu).contains ("Chamber=1000*"));

    // The factory "Chamber" would step on to "Wood Chamber 70s"; the user one is the last entry.
    clickAndWaitForName (bar->getNextButton(), "Concert Hall");

    // Chosen again because the previous click moved away from it. Stepping back from the user copy
    // must not follow the factory Chamber's neighbours.
    chooseUser ("Chamber");
    clickAndWaitForName (bar->getPreviousButton(), "One Bar Wash");
}

TEST_F (PresetBarTest, MenuWithoutUserPresetsOffersOnlyTheFactoryListAndSaving)
{
    makeBar();
    // Kept in a local so the subMenu pointers taken from it stay valid.
    const auto menu = bar->buildMenu();
    const auto top = entriesOf (menu);

    juce::StringArray texts;
    for (const auto& entry : top)
        texts.add (entry.separator ? "--" : entry.text);

    // Separators show as "--", so the whole top level, including section breaks, is checked in one
    // string.
    EXPECT_EQ (texts.joinIntoString ("|"),
               "Init (defaults)|--|Halls|Plates|Rooms|Ambience|Special|Ableton|--|No user presets yet|--|"
               "Save as...|Save (overwrite \"Init\")|Add to favourites|Rename...|Delete...|Show presets folder");

    struct Expected { const char* text; int id; bool enabled; };

    // With no user preset loaded, only loading Init, saving as and opening the folder are enabled;
    // the placeholder has id -1 and is disabled.
    for (const auto& e : { Expected { "Init (defaults)", PresetBar::initItem, true },
                           Expected { "No user presets yet", -1, false },
                           Expected { "Save as...", PresetBar::saveAsItem, true },
                           Expected { "Save (overwrite \"Init\")", PresetBar::overwriteItem, false },
                           Expected { "Add to favourites", PresetBar::favouriteItem, false },
                           Expected { "Rename...", PresetBar::renameItem, false },
                           Expected { "Delete...", PresetBar::deleteItem, false },
                           Expected { "Show presets folder", PresetBar::showFolderItem, true } })
    {
        const auto* entry = findEntry (top, e.text);
        ASSERT_NE (entry, nullptr) << e.text;
        EXPECT_EQ (entry->id, e.id) << e.text;
        EXPECT_EQ (entry->enabled, e.enabled) << e.text;
    }

    // The category submenus hold the whole factory list in order, coded by position + 1.
    const auto& factory = Presets::factory();
    // Counts items across all category submenus in menu order, so categories must appear in
    // factory-list order.
    size_t position = 0;

    for (const auto& entry : top)
    {
        // Without user presets, the category entries are the only ones with a submenu.
        if (entry.subMenu == nullptr)
            continue;

        for (const auto& item : entriesOf (*entry.subMenu))
        {
            ASSERT_LT (position, factory.size());
            EXPECT_EQ (entry.text, factory[position].category);
            EXPECT_EQ (item.text, factory[position].name);
            // Ids are position plus one, so no factory preset uses 0; the result-code test treats
            // 0 as unknown.
            EXPECT_EQ (item.id, static_cast<int> (position) + 1);
            EXPECT_FALSE (item.ticked);
            ++position;
        }
    }

    // Every factory preset was listed, and none is missing from the end.
    EXPECT_EQ (position, factory.size());
}

TEST_F (PresetBarTest, MenuGroupsUserPresetsByFavouriteTagAndAll)
{
    saveUser ("bright", { "vocal", "Air" });
    saveUser ("Dark Vox", { "Vocal", "dark" }, true);
    saveUser ("Plain");
    makeBar();
    chooseUser ("Dark Vox");

    const auto menu = bar->buildMenu();
    const auto top = entriesOf (menu);

    juce::StringArray subMenus;
    for (const auto& entry : top)
        if (entry.subMenu != nullptr)
            subMenus.add (entry.text + ": " + summary (*entry.subMenu).joinIntoString (", "));

    // The six factory categories come first. What remains is favourites, the tag groups and the
    // full user list.
    subMenus.removeRange (0, 6); // the factory categories

    // Tags differing only in case share one group. Group titles are lowercased, prefixed with "#"
    // and sorted, and every group keeps each preset's user id and tick.
    EXPECT_EQ (subMenus.joinIntoString ("\n"),
               star + "Favourites: Dark Vox=1001*\n"
               "#air: bright=1000\n"
               "#dark: Dark Vox=1001*\n"
               "#vocal: bright=1000, Dark Vox=1001*\n"
               "All user presets: bright=1000, Dark Vox=1001*, Plain=1002");

    EXPECT_EQ (findEntry (top, "No user presets yet"), nullptr);

    // With a user preset loaded, overwrite, rename and delete are enabled, and the favourite item
    // offers removal.
    for (const auto* text : { "Save (overwrite \"Dark Vox\")", "Remove from favourites", "Rename...", "Delete..." })
    {
        const auto* entry = findEntry (top, text);
        ASSERT_NE (entry, nullptr) << text;
        EXPECT_TRUE (entry->enabled) << text;
    }

    // Without any favourite there is no favourites submenu.
    bar->handleMenuResult (PresetBar::favouriteItem);
    const auto plainMenu = bar->buildMenu();
    const auto plainTop = entriesOf (plainMenu);
    EXPECT_EQ (findEntry (plainTop, star + "Favourites"), nullptr);
    ASSERT_NE (findEntry (plainTop, "Add to favourites"), nullptr);
    EXPECT_TRUE (findEntry (plainTop, "Add to favourites")->enabled);
}

TEST_F (PresetBarTest, MenuResultsLoadPresetsAndIgnoreUnknownCodes)
{
    test::set (processor, ParamID::size, 44.0f);
    saveUser ("Mine");
    test::set (processor, ParamID::size, 50.0f);
    makeBar();
    bar->buildMenu();

    // None of these codes names a preset here; only one user preset exists, so firstUserItem + 1
    // is unknown too. The save left the name at "Mine", and each code must keep it and record no
    // undo step.
    for (const auto result : { 0, -1, 27, 999, PresetBar::firstUserItem + 1, 4999 })
    {
        bar->handleMenuResult (result);
        EXPECT_EQ (presetName(), "Mine") << result;
        EXPECT_TRUE (processor.history.getUndoStack().empty()) << result;
    }

    // Code 1 is the first factory preset.
    bar->handleMenuResult (1);
    EXPECT_EQ (presetName(), "Concert Hall");

    bar->handleMenuResult (PresetBar::firstUserItem);
    EXPECT_EQ (presetName(), "Mine");
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::size), 44.0f);
    // Each load records one undo step, labelled with "Preset: " and the name.
    ASSERT_EQ (processor.history.getUndoStack().size(), 2u);
    EXPECT_EQ (processor.history.getUndoStack().back().label, "Preset: Mine");
}

TEST_F (PresetBarTest, InitResetsAllButGainMatchAsOneUndoStep)
{
    makeBar();
    EXPECT_EQ (shownName(), "Init"); // no presetName yet

    test::set (processor, ParamID::gainMatch, 1.0f);
    test::set (processor, ParamID::size, 90.0f);
    test::set (processor, ParamID::mix, 80.0f);
    test::set (processor, ParamID::modSource[0], 1.0f);
    // A preset is loaded so the name property is set before Init clears it.
    bar->handleMenuResult (1);
    test::set (processor, ParamID::width, 20.0f);
    // Taken after the manual width change, so exactly one more step is expected from Init.
    const auto stepsBefore = processor.history.getUndoStack().size();

    bar->handleMenuResult (PresetBar::initItem);

    // Compares normalised values: everything returns to its default except gain match, which keeps
    // 1.
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);

        if (ranged->getParameterID() == ParamID::gainMatch)
            EXPECT_FLOAT_EQ (ranged->getValue(), 1.0f);
        else
            EXPECT_FLOAT_EQ (ranged->getValue(), ranged->getDefaultValue()) << ranged->getParameterID();
    }

    EXPECT_EQ (presetName(), "Init");
    EXPECT_EQ (shownName(), "Init");
    ASSERT_EQ (processor.history.getUndoStack().size(), stepsBefore + 1);
    EXPECT_EQ (processor.history.getUndoStack().back().label, "Init");

    // One undo restores both the later width edit and the preset's size of 65, showing Init was a
    // single step.
    processor.history.undo();
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::width), 20.0f);
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::size), 65.0f);
}

TEST_F (PresetBarTest, DeletingTheCurrentUserPresetShowsInitAndKeepsTheParameters)
{
    test::set (processor, ParamID::size, 77.0f);
    saveUser ("Keeper");
    makeBar();
    chooseUser ("Keeper");
    const auto file = UserPresetStore::fileFor ("Keeper");

    // The first Delete is cancelled and must leave the file and the shown name untouched.
    bar->handleMenuResult (PresetBar::deleteItem);
    ASSERT_NE (bar->getDeleteConfirmation(), nullptr);
    EXPECT_EQ (bar->getDeleteConfirmation()->getName(), "Delete preset");
    EXPECT_TRUE (bar->getDeleteConfirmation()->getDescription().contains ("Delete \"Keeper\"? This cannot be undone."));
    answerDelete ("Cancel");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (shownName(), "Keeper");

    bar->handleMenuResult (PresetBar::deleteItem);
    answerDelete ("Delete");
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (presetName(), "Init");
    EXPECT_EQ (shownName(), "Init");
    // Deleting resets the name only; the loaded parameter values stay as they were.
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::size), 77.0f);
    EXPECT_TRUE (bar->getUserPresets().isEmpty());
}

TEST_F (PresetBarTest, DeletingAPresetWhoseFileVanishedDoesNothingHarmful)
{
    saveUser ("Ghost");
    makeBar();
    chooseUser ("Ghost");

    bar->handleMenuResult (PresetBar::deleteItem);
    // The file disappears between opening the confirmation and confirming it.
    ASSERT_TRUE (UserPresetStore::fileFor ("Ghost").deleteFile());
    answerDelete ("Delete");

    EXPECT_TRUE (filesInFolder().isEmpty());
    // The name is kept because the bar deleted nothing, but the refreshed list is empty.
    EXPECT_EQ (presetName(), "Ghost");
    EXPECT_TRUE (bar->getUserPresets().isEmpty());
}

TEST_F (PresetBarTest, RenamingOntoAnotherPresetsNameReplacesThatPreset)
{
    test::set (processor, ParamID::size, 20.0f);
    saveUser ("First", { "a" });
    test::set (processor, ParamID::size, 80.0f);
    saveUser ("Second", { "b" });
    makeBar();
    chooseUser ("First");

    bar->handleMenuResult (PresetBar::renameItem);
    ASSERT_NE (bar->getPrompt(), nullptr);
    EXPECT_EQ (bar->getPrompt()->getName(), "Rename preset");
    EXPECT_EQ (bar->getPrompt()->getTextEditorContents ("name"), "First");
    EXPECT_EQ (bar->getPrompt()->getTextEditorContents ("tags"), "a");
    // The typed tags are ignored: renaming keeps the source file's tags and parameter values and
    // removes the old file.
    answerPrompt ("Second", "ignored");

    EXPECT_FALSE (UserPresetStore::fileFor ("First").exists());
    EXPECT_EQ (presetName(), "Second");

    const auto presets = UserPresetStore::list();
    ASSERT_EQ (presets.size(), 1);
    EXPECT_EQ (presets[0].name, "Second");
    EXPECT_EQ (presets[0].tags, juce::StringArray ("a")); // the rename keeps the file's tags

    test::set (processor, ParamID::size, 50.0f);
    UserPresetStore::load (processor.apvts, presets[0]);
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::size), 20.0f);
}

TEST_F (PresetBarTest, RenamingToADifferentLetterCaseNeverDeletesTheOldFile)
{
    saveUser ("Chamber");
    makeBar();
    chooseUser ("Chamber");
    const auto oldFile = UserPresetStore::fileFor ("Chamber");

    bar->handleMenuResult (PresetBar::renameItem);
    // The names may map to one file on a case-insensitive file system, so the test only requires
    // both names to resolve to an existing file.
    answerPrompt ("chamber", {});

    EXPECT_TRUE (oldFile.existsAsFile());
    EXPECT_TRUE (UserPresetStore::fileFor ("chamber").existsAsFile());
    EXPECT_EQ (presetName(), "chamber");
}

TEST_F (PresetBarTest, RenamingAPresetWhoseFileVanishedWritesNothing)
{
    saveUser ("Gone");
    makeBar();
    chooseUser ("Gone");

    bar->handleMenuResult (PresetBar::renameItem);
    // The file vanishes while the rename prompt is open, so the rename has nothing to copy from.
    ASSERT_TRUE (UserPresetStore::fileFor ("Gone").deleteFile());
    answerPrompt ("Elsewhere", {});

    EXPECT_TRUE (filesInFolder().isEmpty());
    EXPECT_EQ (presetName(), "Gone");
}

TEST_F (PresetBarTest, NamesWithoutUsableCharactersAreRefusedWithThePromptLeftOpen)
{
    saveUser ("Original");
    makeBar();
    chooseUser ("Original");

    // Covers an empty name, spaces only, path separators only, and characters that file names
    // cannot hold.
    for (const auto* badName : { "", "   ", "///", ":*?" })
    {
        for (const auto renaming : { false, true })
        {
            if (renaming)
            {
                // The rename prompt opens immediately, but the save button's prompt must be
                // awaited.
                bar->handleMenuResult (PresetBar::renameItem);
            }
            else
            {
                bar->getSaveButton().triggerClick();
                ASSERT_TRUE (runUntil ([&] { return bar->getPrompt() != nullptr; }));
            }

            typeIntoPrompt (badName, "tag");
            pressPromptButton ("OK");
            ASSERT_TRUE (runUntil ([&] { return bar->getPromptMessage().isNotEmpty(); })) << "'" << badName << "'";

            EXPECT_NE (bar->getPrompt(), nullptr);
            // No file named only by the extension may appear, which is what an emptied name would
            // produce.
            EXPECT_FALSE (folder.getChildFile (UserPresetStore::fileExtension).exists());
            // Only Original's file exists.
            EXPECT_EQ (filesInFolder().size(), 1);
            EXPECT_EQ (presetName(), "Original");

            pressPromptButton ("Cancel");
            ASSERT_TRUE (runUntil ([&] { return bar->getPrompt() == nullptr; }));
        }
    }

    // The prompt stays usable: a proper name after a refused one is saved.
    bar->saveAs (false);
    // A refused name first, then a good one in the same prompt.
    typeIntoPrompt ("/", {});
    pressPromptButton ("OK");
    ASSERT_TRUE (runUntil ([&] { return bar->getPromptMessage().isNotEmpty(); }));
    answerPrompt ("Fixed", {});
    EXPECT_TRUE (UserPresetStore::fileFor ("Fixed").existsAsFile());
    EXPECT_EQ (presetName(), "Fixed");
}

TEST_F (PresetBarTest, SaveAsOverAnExistingPresetKeepsItsFavouriteFlagButTakesTheTypedTags)
{
    saveUser ("Lead", { "old" }, true);
    makeBar();
    bar->handleMenuResult (PresetBar::initItem);
    test::set (processor, ParamID::size, 61.0f);

    bar->handleMenuResult (PresetBar::saveAsItem);
    ASSERT_NE (bar->getPrompt(), nullptr);
    EXPECT_EQ (bar->getPrompt()->getName(), "Save preset");
    EXPECT_EQ (bar->getPrompt()->getTextEditorContents ("name"), ""); // never proposes "Init"
    EXPECT_EQ (bar->getPrompt()->getTextEditorContents ("tags"), "");
    // The name is trimmed. Tags are split at commas, trimmed, and stripped of empty entries; the
    // favourite flag comes from the replaced file.
    answerPrompt ("  Lead ", " new, , Fresh ");

    const auto presets = UserPresetStore::list();
    ASSERT_EQ (presets.size(), 1);
    EXPECT_EQ (presets[0].name, "Lead");
    EXPECT_TRUE (presets[0].favourite);
    EXPECT_EQ (presets[0].tags, juce::StringArray ({ "new", "Fresh" }));
    EXPECT_EQ (shownName(), star + "Lead");

    // Now the prompt proposes the current preset and its tags.
    bar->saveAs (false);
    EXPECT_EQ (bar->getPrompt()->getTextEditorContents ("name"), "Lead");
    // Tags are proposed joined with ", ".
    EXPECT_EQ (bar->getPrompt()->getTextEditorContents ("tags"), "new, Fresh");
    pressPromptButton ("Cancel");
    EXPECT_TRUE (runUntil ([&] { return bar->getPrompt() == nullptr; }));
}

TEST_F (PresetBarTest, OverwriteKeepsTagsAndFlagAndIsDisabledWithoutAUserPreset)
{
    saveUser ("Pad", { "soft" }, true);
    makeBar();
    chooseUser ("Pad");
    test::set (processor, ParamID::size, 33.0f);

    // Overwrite writes the current size of 33 but keeps the file's tags and favourite flag.
    bar->handleMenuResult (PresetBar::overwriteItem);
    auto presets = UserPresetStore::list();
    ASSERT_EQ (presets.size(), 1);
    EXPECT_EQ (presets[0].tags, juce::StringArray ("soft"));
    EXPECT_TRUE (presets[0].favourite);

    bar->handleMenuResult (PresetBar::initItem);
    const auto menu = bar->buildMenu();
    const auto entries = entriesOf (menu);
    const auto* overwrite = findEntry (entries, "Save (overwrite \"Init\")");
    ASSERT_NE (overwrite, nullptr);
    EXPECT_FALSE (overwrite->enabled);

    // With Init shown the code is ignored, and the folder still holds one file.
    bar->handleMenuResult (PresetBar::overwriteItem); // nothing to overwrite
    EXPECT_EQ (filesInFolder().size(), 1);

    UserPresetStore::load (processor.apvts, presets[0]);
    EXPECT_FLOAT_EQ (test::plain (processor, ParamID::size), 33.0f);
}

TEST_F (PresetBarTest, AFavouriteShowsAStarThatGoesAsSoonAsItIsToggledOff)
{
    saveUser ("Shine");
    makeBar();
    chooseUser ("Shine");
    EXPECT_EQ (shownName(), "Shine");

    // Toggling rewrites the flag and updates the shown name at once, without waiting on the
    // message loop.
    bar->handleMenuResult (PresetBar::favouriteItem);
    EXPECT_EQ (shownName(), star + "Shine");
    EXPECT_TRUE (UserPresetStore::list()[0].favourite);

    bar->handleMenuResult (PresetBar::favouriteItem);
    EXPECT_EQ (shownName(), "Shine");
    EXPECT_FALSE (UserPresetStore::list()[0].favourite);
}

TEST_F (PresetBarTest, NameFollowsAHostStateRestoreFromAnyThread)
{
    makeBar();
    bar->handleMenuResult (1);
    juce::MemoryBlock concertHall;
    processor.getStateInformation (concertHall);

    bar->handleMenuResult (PresetBar::initItem);
    // Restoring on the message thread updates the shown name at once.
    processor.setStateInformation (concertHall.getData(), static_cast<int> (concertHall.getSize()));
    EXPECT_EQ (shownName(), "Concert Hall");

    bar->handleMenuResult (PresetBar::initItem);
    // The restore waits for the message thread, which goes on dispatching as a host's does.
    std::atomic<bool> restored { false };
    // Restoring from another thread blocks until the message thread serves it, so the loop is
    // pumped until the thread finishes and the name follows.
    std::thread host ([&] { processor.setStateInformation (concertHall.getData(), static_cast<int> (concertHall.getSize())); restored = true; });
    EXPECT_TRUE (runUntil ([&] { return restored.load(); }));
    host.join();
    EXPECT_TRUE (runUntil ([&] { return shownName() == "Concert Hall"; }));
}

TEST_F (PresetBarTest, LayoutPutsSquareArrowsBesideTheNameAndSaveAtTheRight)
{
    struct Case { int w, h; juce::Rectangle<int> previous, name, next, save; };

    makeBar();

    // The arrows are squares as tall as the bar, with 3-pixel gaps, and save is 52 wide at the
    // right. At 40 wide the name and next collapse to zero width, and save gets the 16 pixels
    // after the previous arrow.
    for (const auto& c : { Case { 360, 24, { 0, 0, 24, 24 }, { 27, 0, 251, 24 }, { 281, 0, 24, 24 }, { 308, 0, 52, 24 } },
                           Case { 40, 24, { 0, 0, 24, 24 }, { 27, 0, 0, 24 }, { 21, 0, 0, 24 }, { 24, 0, 16, 24 } } })
    {
        bar->setSize (c.w, c.h);
        EXPECT_EQ (bar->getPreviousButton().getBounds(), c.previous) << c.w;
        EXPECT_EQ (bar->getNameButton().getBounds(), c.name) << c.w;
        EXPECT_EQ (bar->getNextButton().getBounds(), c.next) << c.w;
        EXPECT_EQ (bar->getSaveButton().getBounds(), c.save) << c.w;
    }
}
