#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "presets/UserPresetStore.h"

#include <functional>
#include <memory>

// The strip at the top of the editor: "<" and ">" step through the factory presets followed by the
// user's own, the name opens a menu with everything else, SAVE asks for a name and tags. The name
// shown follows the tree's presetName, so loads, saves and host restores all update it.
class PresetBar : public juce::Component,
                  public juce::SettableTooltipClient,
                  public juce::ValueTree::Listener
{
public:
    // Result codes of the menu. Factory presets use their list position + 1, user presets
    // firstUserItem + their index in the cached listing.
    static constexpr int firstUserItem = 1000;
    static constexpr int initItem      = 5000;
    static constexpr int overwriteItem = 5001;
    static constexpr int saveAsItem    = 5002;
    static constexpr int renameItem    = 5003;
    static constexpr int deleteItem    = 5004;
    static constexpr int favouriteItem = 5005;
    static constexpr int showFolderItem = 5006;

    // Given the trimmed name and the tags typed, does the work and returns an empty string, or a
    // short reason to show while the prompt stays open.
    using PromptCallback = std::function<juce::String (const juce::String& name, const juce::StringArray& tags)>;

    explicit PresetBar (juce::AudioProcessorValueTreeState&);
    ~PresetBar() override;

    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    void refreshName();

    // The cached user preset named exactly like the loaded preset, or null.
    const UserPresetStore::Info* currentUser() const;

    // Refreshes the cache, then builds / handles the menu that the name button shows.
    void showMenu();
    juce::PopupMenu buildMenu();
    void handleMenuResult (int result);

    void step (int delta);
    void saveAs (bool overwrite);
    void promptName (const juce::String& title, const juce::String& initialName, PromptCallback callback);

    // The open name/tags prompt and the open delete confirmation, or null.
    juce::AlertWindow* getPrompt() const noexcept              { return prompt.get(); }
    const juce::String& getPromptMessage() const noexcept      { return promptMessage; }
    juce::AlertWindow* getDeleteConfirmation() const noexcept  { return deleteBox.get(); }

    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getNextButton() noexcept     { return nextButton; }
    juce::TextButton& getSaveButton() noexcept     { return saveButton; }
    juce::TextButton& getNameButton() noexcept     { return nameButton; }

    const juce::Array<UserPresetStore::Info>& getUserPresets() const noexcept { return userPresets; }

private:
    struct AsyncCall : juce::AsyncUpdater
    {
        std::function<void()> call;
        void handleAsyncUpdate() override { call(); }
    };

    juce::String presetName() const;     // empty when absent
    juce::String shownPresetName() const; // "Init" when absent
    void refreshUserPresets();
    void resetToInit();
    void confirmDelete (const UserPresetStore::Info&);
    void deletePreset (const UserPresetStore::Info&);
    juce::String renamePreset (const UserPresetStore::Info&, const juce::String& newName);
    void confirmPrompt();
    void showPromptMessage (const juce::String&);

    juce::AudioProcessorValueTreeState& state;

    juce::TextButton previousButton { "<" };
    juce::TextButton nextButton { ">" };
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton nameButton;

    juce::Array<UserPresetStore::Info> userPresets;

    std::unique_ptr<juce::AlertWindow> prompt;
    PromptCallback promptCallback;
    juce::String promptMessage;
    int promptSerial = 0; // tells a closing prompt's late callback from the one now open

    std::unique_ptr<juce::AlertWindow> deleteBox;
    int deleteSerial = 0;

    // Host state restores may rename the preset from another thread; the label follows on ours.
    AsyncCall nameRefresher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
