/*
 * Drives the preset strip: the buttons call step, showMenu and saveAs, and each action ends by
 * applying a factory preset, loading or writing a user preset file, or setting the tree's
 * presetName property, which the tree listener turns back into the label. The user listing is
 * cached in userPresets and reread before each menu, step and save, so menu result codes index the
 * listing the menu was built from. Name prompts and delete confirmations are owned alert windows
 * whose asynchronous callbacks check a serial number and a safe pointer, so a late callback from a
 * replaced or destroyed window does nothing.
 */
#include "editor/PresetBar.h"

#include "editor/Colours.h"
#include "presets/Presets.h"
#include "processor/ParamHistory.h"
#include "processor/ParamIDs.h"

#include <algorithm>
#include <optional>

namespace
{
const juce::String star = juce::String::fromUTF8 ("\xe2\x98\x85 "); // "★ "

// Pixels between neighbouring buttons.
constexpr int gap = 3;
// Width the save button takes when the bar is wide enough; resized gives it less when the bar is
// narrower.
constexpr int saveButtonWidth = 52;

// User presets beyond this many would collide with the action codes, so the menu stops there;
// the arrows still reach all of them.
constexpr int maxUserItems = PresetBar::initItem - PresetBar::firstUserItem;

// Splits on commas only, with no quote characters, then trims each piece and drops the empty ones,
// so "vocal, , dark " gives the two tags vocal and dark.
juce::StringArray tagsFrom (const juce::String& typed)
{
    auto tags = juce::StringArray::fromTokens (typed, ",", "");
    tags.trim();
    tags.removeEmptyStrings();
    return tags;
}

// Why a typed name cannot become a preset, or empty if it can. A name whose file name would be
// nothing but the extension must never be written: it would be a nameless hidden file.
juce::String refusalFor (const juce::String& name)
{
    // Callers pass a name that is already trimmed, so input made only of spaces is refused here
    // too.
    if (name.isEmpty())
        return "Please type a name.";

    // createLegalFileName strips characters such as slashes and colons, so a name made only of
    // them leaves nothing to write.
    if (juce::File::createLegalFileName (name).trim().isEmpty())
        return "That name has no characters a file name can use.";

    return {};
}

// The listing's entry for this file right now, if it still is a readable preset.
std::optional<UserPresetStore::Info> stillListed (const juce::File& file)
{
    // Reads UserPresetStore::list afresh instead of the cached userPresets, so the answer reflects
    // the store at the moment of the call.
    for (const auto& info : UserPresetStore::list())
        if (info.file == file)
            return info;

    return {};
}

// Gives a button the bar's track background and the same text colour whether it is toggled or not.
void styleButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, Colours::track);
    button.setColour (juce::TextButton::textColourOffId, Colours::text);
    button.setColour (juce::TextButton::textColourOnId, Colours::text);
}
} // namespace

// Reading the user listing before listening to the tree sets the first label through
// refreshUserPresets.
PresetBar::PresetBar (juce::AudioProcessorValueTreeState& stateToUse) : state (stateToUse)
{
    for (auto* button : { &previousButton, &nextButton, &saveButton, &nameButton })
    {
        styleButton (*button);
        addAndMakeVisible (*button);
    }

    // The arrows wrap around the combined factory and user list; see step.
    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
    nameButton.onClick = [this] { showMenu(); };
    // The SAVE button always asks for a name; overwriting in place is offered only in the menu.
    saveButton.onClick = [this] { saveAs (false); };

    saveButton.setTooltip ("Save the current settings as a user preset (name + tags)");
    nameButton.setTooltip ("Presets: factory by category, your own with tags and favourites. Arrows step through all of them.");

    // Lets a presetName change that arrives off the message thread update the label later on the
    // message thread.
    nameRefresher.call = [this] { refreshName(); };

    refreshUserPresets();
    state.state.addListener (this);
}

PresetBar::~PresetBar()
{
    // Unregisters so the tree does not call back into a destroyed bar.
    state.state.removeListener (this);
}

//==============================================================================
void PresetBar::resized()
{
    // Previous is a square at the left, save sits at the right, next is a square just left of
    // save, and the name fills the rest. With w 300 and h 24: square 24, save at 248 with width
    // 52, remaining 221, next at 221 with side 24, name from 27 with width 191.
    const auto w = getWidth();
    const auto h = getHeight();
    const auto square = std::min (w, h);

    previousButton.setBounds (0, 0, square, h);

    // On a bar narrower than the square plus 52 the save button gets whatever is left, down to
    // zero.
    const auto saveWidth = std::max (0, std::min (w - square, saveButtonWidth));
    const auto saveX = w - saveWidth;
    saveButton.setBounds (saveX, 0, saveWidth, h);

    // When nothing is left, next gets zero width, and the name's width is clamped to zero as well.
    const auto remaining = std::max (0, w - square - saveWidth - gap);
    const auto nextSide = std::min (remaining, h);
    const auto nextX = saveX - gap - nextSide;
    nextButton.setBounds (nextX, 0, nextSide, h);

    const auto nameX = square + gap;
    nameButton.setBounds (nameX, 0, std::max (0, nextX - gap - nameX), h);
}

void PresetBar::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Only presetName matters; every other property change, parameter values included, is ignored.
    if (property != juce::Identifier (Presets::presetNameProperty))
        return;

    // On the message thread the label updates at once; elsewhere the update is posted to
    // nameRefresher, and triggers that pile up before it runs collapse into one.
    if (juce::MessageManager::existsAndIsCurrentThread())
        refreshName();
    else
        nameRefresher.triggerAsyncUpdate();
}

void PresetBar::valueTreeRedirected (juce::ValueTree&)
{
    // A restored state replaces the whole tree, presetName included.
    if (juce::MessageManager::existsAndIsCurrentThread())
        refreshName();
    else
        nameRefresher.triggerAsyncUpdate();
}

juce::String PresetBar::presetName() const
{
    return state.state.getProperty (Presets::presetNameProperty).toString();
}

juce::String PresetBar::shownPresetName() const
{
    // The "Init" fallback is for display only; currentUser and step compare against presetName, so
    // an absent name never matches a preset called Init.
    return state.state.getProperty (Presets::presetNameProperty, "Init").toString();
}

void PresetBar::refreshName()
{
    auto text = shownPresetName();

    // The star is shown only when the loaded name matches a cached user preset flagged as
    // favourite.
    if (const auto* user = currentUser(); user != nullptr && user->favourite)
        text = star + text;

    // The button is touched only when its text changes, so repeated refreshes cost nothing.
    if (text != nameButton.getButtonText())
    {
        nameButton.setButtonText (text);
        nameButton.repaint();
    }
}

// Returns a pointer into userPresets that stays valid only until the next refreshUserPresets
// replaces the array; callers that refresh afterwards copy the entry first. The first cached entry
// with the exact name wins.
const UserPresetStore::Info* PresetBar::currentUser() const
{
    const auto name = presetName();

    for (const auto& info : userPresets)
        if (info.name == name)
            return &info;

    return nullptr;
}

void PresetBar::refreshUserPresets()
{
    // Each call rereads the store; most actions call it before and after touching files so the
    // cache and the label match what is stored.
    userPresets = UserPresetStore::list();
    refreshName(); // the star follows the favourite flag on disk
}

//==============================================================================
void PresetBar::showMenu()
{
    // The menu runs asynchronously; the SafePointer makes the callback skip handling if the bar
    // was deleted while the menu was open.
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&nameButton),
                               [safeThis = juce::Component::SafePointer<PresetBar> (this)] (int result)
                               {
                                   if (safeThis != nullptr)
                                       safeThis->handleMenuResult (result);
                               });
}

juce::PopupMenu PresetBar::buildMenu()
{
    // Rereading here makes the user item codes built below match userPresets when the result comes
    // back.
    refreshUserPresets();

    const auto current = presetName();
    const auto& factory = Presets::factory();
    juce::PopupMenu menu;

    menu.addItem (initItem, "Init (defaults)");
    menu.addSeparator();

    // Categories keep the order in which they first appear in the factory list.
    juce::StringArray categories;

    for (const auto& preset : factory)
        categories.addIfNotAlreadyThere (preset.category);

    for (const auto& category : categories)
    {
        juce::PopupMenu presets;

        for (size_t i = 0; i < factory.size(); ++i)
            if (category == factory[i].category)
                presets.addItem (static_cast<int> (i) + 1, factory[i].name, true, current == factory[i].name);

        menu.addSubMenu (category, presets);
    }

    menu.addSeparator();

    // Only the first maxUserItems presets get entries, so no user code reaches initItem.
    const auto numUserItems = std::min (userPresets.size(), maxUserItems);

    // Each passing preset gets the same code in every submenu, so picking it from Favourites, a
    // tag or the full list loads the same entry.
    const auto addUserItems = [&] (juce::PopupMenu& target, auto&& shouldList)
    {
        for (int i = 0; i < numUserItems; ++i)
            if (const auto& info = userPresets.getReference (i); shouldList (info))
                target.addItem (firstUserItem + i, info.name, true, info.name == current);
    };

    if (userPresets.isEmpty())
    {
        // A disabled placeholder with a negative code, which handleMenuResult ignores.
        menu.addItem (-1, "No user presets yet", false);
    }
    else
    {
        juce::PopupMenu favourites;
        addUserItems (favourites, [] (const UserPresetStore::Info& info) { return info.favourite; });

        if (favourites.getNumItems() > 0)
            menu.addSubMenu (star + "Favourites", favourites);

        juce::StringArray tags;

        // Tags are lowercased, so "Dark" and "dark" share one submenu, and gathered over the whole
        // listing, so a tag whose presets all lie past maxUserItems gets an empty submenu.
        for (const auto& info : userPresets)
            for (const auto& tag : info.tags)
                tags.addIfNotAlreadyThere (tag.toLowerCase());

        // A case-sensitive sort, which is fine because every tag was lowercased above.
        tags.sort (false);

        for (const auto& tag : tags)
        {
            juce::PopupMenu tagged;
            addUserItems (tagged, [&tag] (const UserPresetStore::Info& info)
            {
                return std::any_of (info.tags.begin(), info.tags.end(), [&tag] (const juce::String& t) { return t.toLowerCase() == tag; });
            });
            menu.addSubMenu ("#" + tag, tagged);
        }

        juce::PopupMenu all;
        addUserItems (all, [] (const UserPresetStore::Info&) { return true; });
        menu.addSubMenu ("All user presets", all);
    }

    menu.addSeparator();

    // Overwrite, favourite, rename and delete are greyed out unless the loaded name matches a
    // cached user preset.
    const auto* user = currentUser();
    const auto hasUser = user != nullptr;

    menu.addItem (saveAsItem, "Save as...");
    menu.addItem (overwriteItem, "Save (overwrite \"" + shownPresetName() + "\")", hasUser);
    menu.addItem (favouriteItem, hasUser && user->favourite ? "Remove from favourites" : "Add to favourites", hasUser);
    menu.addItem (renameItem, "Rename...", hasUser);
    menu.addItem (deleteItem, "Delete...", hasUser);
    menu.addItem (showFolderItem, "Show presets folder");

    return menu;
}

void PresetBar::handleMenuResult (int result)
{
    // Zero means the menu was dismissed; negative is the disabled placeholder.
    if (result <= 0)
        return;

    // Codes below firstUserItem are factory positions + 1; one past the end of the factory list is
    // ignored.
    if (result < firstUserItem)
    {
        const auto& factory = Presets::factory();

        if (result <= static_cast<int> (factory.size()))
            Presets::apply (state, factory[static_cast<size_t> (result - 1)]);

        return;
    }

    switch (result)
    {
        case initItem:      resetToInit(); return;
        case overwriteItem: saveAs (true); return;
        case saveAsItem:    saveAs (false); return;

        case renameItem:
            if (const auto* user = currentUser())
            {
                // Copied because the prompt's callback runs later, after the array the pointer
                // points into may have been replaced.
                const auto info = *user;
                promptName ("Rename preset", info.name, [this, info] (const juce::String& name, const juce::StringArray&)
                {
                    return renamePreset (info, name); // the tags field is shown but a rename keeps the file's tags
                });
            }
            return;

        case deleteItem:
            if (const auto* user = currentUser())
                confirmDelete (*user);
            return;

        case favouriteItem:
            if (const auto* user = currentUser())
            {
                const auto info = *user;
                // Copied before the refresh that replaces the array.
                UserPresetStore::setFavourite (info, ! info.favourite);
                refreshUserPresets();
            }
            return;

        case showFolderItem:
            UserPresetStore::directory().revealToUser();
            return;

        default:
            break;
    }

    // Codes from firstUserItem up that are not actions index the listing buildMenu read: 1002
    // loads userPresets[2]; a code past its end does nothing.
    if (result < firstUserItem + userPresets.size())
    {
        const auto info = userPresets[result - firstUserItem];
        UserPresetStore::load (state, info);
    }
}

void PresetBar::resetToInit()
{
    // Opens one ParamHistory scope labelled Init around the whole reset, using the processor's
    // history if Presets finds one and Presets::historySlot otherwise.
    auto* history = Presets::historyFor (state.processor);

    if (history == nullptr)
        history = Presets::historySlot();

    const ParamHistory::Scope transaction (history, "Init");

    // Parameters that are not ranged are skipped; each ranged one goes back to its default with
    // the host notified.
    for (auto* parameter : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() != ParamID::gainMatch) // gain match is never part of a setting
                ranged->setValueNotifyingHost (ranged->getDefaultValue());

    // Setting the name fires valueTreePropertyChanged, which updates the label.
    state.state.setProperty (Presets::presetNameProperty, "Init", nullptr);
}

//==============================================================================
void PresetBar::step (int delta)
{
    // Positions 0 to numFactory - 1 are factory presets and the rest are user presets in listing
    // order, read fresh from the store.
    refreshUserPresets();

    const auto& factory = Presets::factory();
    const auto numFactory = static_cast<int> (factory.size());
    const auto total = numFactory + userPresets.size();

    if (total == 0)
        return;

    const auto name = presetName();
    // Stays -1 when the loaded name matches nothing, so > starts at the first factory preset.
    auto current = -1;

    // When two factory presets share a name, the later one counts.
    for (int i = 0; i < numFactory; ++i)
        if (name == factory[static_cast<size_t> (i)].name)
            current = i;

    // A user preset of the same name wins: it is the one the user last loaded or saved.
    for (int i = 0; i < userPresets.size(); ++i)
        if (userPresets.getReference (i).name == name)
            current = numFactory + i;

    // Adding total before and after the remainder wraps negative steps: with total 10, current 0
    // and delta -1, (10 + (-1 % 10)) % 10 is 9, the last preset.
    const auto next = (total + (current + delta) % total) % total;

    if (next < numFactory)
    {
        Presets::apply (state, factory[static_cast<size_t> (next)]);
    }
    else
    {
        const auto info = userPresets[next - numFactory];
        UserPresetStore::load (state, info);
    }
}

void PresetBar::saveAs (bool overwrite)
{
    // Does nothing when the loaded name matches no cached user preset; the menu greys this item
    // out in that case.
    if (overwrite)
    {
        if (const auto* user = currentUser())
        {
            const auto info = *user; // keeps its tags and favourite flag, takes the current parameters
            UserPresetStore::save (state, info.name, info.tags, info.favourite);
            refreshUserPresets();
        }

        return;
    }

    const auto current = shownPresetName();

    // The field starts empty after a reset instead of offering Init as a name.
    promptName ("Save preset", current == "Init" ? juce::String() : current,
                [this] (const juce::String& name, const juce::StringArray& tags) -> juce::String
                {
                    // Saving over a preset keeps it a favourite if it was one.
                    refreshUserPresets();
                    // An entry counts as the same preset when its name matches or its file is the
                    // one the new name would be written to; the last such entry decides the flag.
                    const auto target = UserPresetStore::fileFor (name);
                    auto favourite = false;

                    for (const auto& info : userPresets)
                        if (info.name == name || info.file == target)
                            favourite = info.favourite;

                    // Returning a reason keeps the prompt open with that message.
                    if (! UserPresetStore::save (state, name, tags, favourite))
                        return "Could not write the preset file.";

                    // Rereads so the new file is listed and the label's star matches it.
                    refreshUserPresets();
                    return {};
                });
}

juce::String PresetBar::renamePreset (const UserPresetStore::Info& info, const juce::String& newName)
{
    // Only a file that still lists as a preset is renamed; one that vanished or changed into
    // something else since the menu opened is left alone.
    if (! stillListed (info.file).has_value())
        return {};

    // Rewrites the preset's own XML with only the name attribute changed, so everything else in
    // the file carries over.
    const auto root = juce::parseXML (info.file);

    // An unparsable file is left alone and the prompt closes without a message.
    if (root == nullptr)
        return {};

    root->setAttribute ("name", newName);
    const auto target = UserPresetStore::fileFor (newName);

    // A failed write keeps the prompt open and leaves the old file in place.
    if (! UserPresetStore::writeReplacing (*root, target))
        return "Could not write the preset file.";

    // Paths equal but for case may be one file on this disk: deleting the "old" one would lose both.
    if (! target.getFullPathName().equalsIgnoreCase (info.file.getFullPathName()))
        info.file.deleteFile();

    // Compared before the refresh, and the tree is renamed only when the renamed preset was the
    // loaded one, which also updates the label.
    const auto wasCurrent = presetName() == info.name;
    refreshUserPresets();

    if (wasCurrent)
        state.state.setProperty (Presets::presetNameProperty, newName, nullptr);

    return {};
}

void PresetBar::confirmDelete (const UserPresetStore::Info& info)
{
    // Replacing deleteBox destroys any box already open; the serial bump below makes that box's
    // pending callback do nothing.
    deleteBox = std::make_unique<juce::AlertWindow> ("Delete preset",
                                                     "Delete \"" + info.name + "\"? This cannot be undone.",
                                                     juce::MessageBoxIconType::WarningIcon, this);
    deleteBox->addButton ("Delete", 1);
    deleteBox->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    const auto serial = ++deleteSerial;
    // The window is not deleted on dismissal because deleteBox owns it; the callback resets
    // deleteBox instead. The Info is captured by value so the cache may change meanwhile.
    deleteBox->enterModalState (true, juce::ModalCallbackFunction::create (
        [safeThis = juce::Component::SafePointer<PresetBar> (this), serial, info] (int result)
        {
            if (safeThis == nullptr || safeThis->deleteSerial != serial)
                return;

            safeThis->deleteBox.reset();

            if (result == 1)
                safeThis->deletePreset (info);
        }), false);
}

void PresetBar::deletePreset (const UserPresetStore::Info& info)
{
    // A file that vanished since the listing has nothing left to delete, and whatever is loaded
    // now is not that preset's doing.
    if (! info.file.existsAsFile())
    {
        refreshUserPresets();
        return;
    }

    // A failed delete leaves the listing and the name as they are.
    if (! info.file.deleteFile())
        return;

    // Renaming to Init only when the deleted preset was loaded keeps the label from naming a file
    // that is gone.
    const auto wasCurrent = presetName() == info.name;
    refreshUserPresets();

    if (wasCurrent)
        state.state.setProperty (Presets::presetNameProperty, "Init", nullptr); // parameters stay as they are
}

//==============================================================================
void PresetBar::promptName (const juce::String& title, const juce::String& initialName, PromptCallback callback)
{
    juce::String currentTags;

    // The tags field starts with the loaded user preset's tags, if any, whatever preset is being
    // named.
    if (const auto* user = currentUser())
        currentTags = user->tags.joinIntoString (", ");

    // Replacing prompt destroys any prompt still open; the serial below keeps that prompt's late
    // callback from freeing this one.
    prompt = std::make_unique<juce::AlertWindow> (title, juce::String(), juce::MessageBoxIconType::NoIcon, this);
    prompt->addTextEditor ("name", initialName, "Name");
    prompt->addTextEditor ("tags", currentTags, "Tags (comma separated, e.g. vocal, dark)");
    prompt->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    prompt->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // OK closes the prompt only once the name has been accepted, so a refused name can be fixed.
    if (auto* ok = prompt->getButton ("OK"))
        ok->onClick = [this] { confirmPrompt(); };

    // Kept on the bar because the OK button calls confirmPrompt rather than the modal callback.
    promptCallback = std::move (callback);
    promptMessage = {};

    const auto serial = ++promptSerial;
    // Cancel and Escape end the modal state directly; the callback then only frees the window if
    // it is still the one opened here.
    prompt->enterModalState (true, juce::ModalCallbackFunction::create (
        [safeThis = juce::Component::SafePointer<PresetBar> (this), serial] (int)
        {
            if (safeThis != nullptr && safeThis->promptSerial == serial)
                safeThis->prompt.reset();
        }), false);
}

void PresetBar::confirmPrompt()
{
    if (prompt == nullptr)
        return;

    // Trimmed here, which is why refusalFor and the callback always see a trimmed name.
    const auto name = prompt->getTextEditorContents ("name").trim();
    const auto tags = tagsFrom (prompt->getTextEditorContents ("tags"));

    if (const auto reason = refusalFor (name); reason.isNotEmpty())
    {
        showPromptMessage (reason);
        return;
    }

    const auto callback = promptCallback; // a copy: the call must not run out of a replaced function
    // If the callback replaced the prompt, the serial no longer matches and the new prompt is
    // neither given the message nor closed.
    const auto serial = promptSerial;

    if (const auto reason = callback != nullptr ? callback (name, tags) : juce::String(); reason.isNotEmpty())
    {
        if (serial == promptSerial)
            showPromptMessage (reason);

        return;
    }

    // Exiting with 1 runs the modal callback, which frees the window.
    if (serial == promptSerial && prompt != nullptr)
        prompt->exitModalState (1);
}

void PresetBar::showPromptMessage (const juce::String& message)
{
    // Kept in promptMessage as well, so getPromptMessage reports it even when no window is open.
    promptMessage = message;

    if (prompt != nullptr)
        prompt->setMessage (message);
}
