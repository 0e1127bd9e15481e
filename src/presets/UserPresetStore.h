#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The user's own presets: one XML file per preset in a folder of their own, with a name, free-form
// tags and a favourite flag. Holds no state beyond an optional folder override; message thread only.
class UserPresetStore
{
public:
    UserPresetStore() = delete;

    struct Info
    {
        juce::File file;
        juce::String name;
        juce::StringArray tags;
        bool favourite = false;
    };

    static constexpr const char* fileExtension = ".mirravanepreset";

    // "Mirravane/Presets" in the user's application-data folder (or the override), created if missing.
    static juce::File directory();

    // Points the store at another folder (tests use a temporary one); an empty File restores the default.
    static void setDirectoryOverride (const juce::File& folder);

    // The file a preset of this name is saved to. Names that differ only in characters a file system
    // forbids share a file.
    static juce::File fileFor (const juce::String& name);

    // The readable presets in the folder, sorted by name regardless of case. Unreadable, foreign or
    // hostile files are left out.
    static juce::Array<Info> list();

    // Writes the current parameters (all but gainMatch) under this name, replacing any file of that
    // name. The old file survives a failed write. Names the loaded preset on success.
    static bool save (juce::AudioProcessorValueTreeState& state, const juce::String& name,
                      const juce::StringArray& tags, bool favourite);

    // Loads a preset file as one undo step. A file the listing would skip changes nothing.
    static bool load (juce::AudioProcessorValueTreeState& state, const Info& info);

    // Writes a preset document beside the target and then moves it over the target, so a failure
    // half-way leaves any old file whole.
    static bool writeReplacing (const juce::XmlElement& root, const juce::File& target);

    // Rewrites only the file's favourite flag; `info` is not updated, so callers list again.
    static bool setFavourite (const Info& info, bool favourite);
};
