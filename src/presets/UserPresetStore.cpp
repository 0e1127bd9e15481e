#include "presets/UserPresetStore.h"

#include "presets/Presets.h"
#include "processor/ParamHistory.h"
#include "processor/ParamIDs.h"
#include "processor/XmlGuard.h"

#include <cmath>
#include <filesystem>
#include <optional>
#include <string_view>

namespace
{
constexpr const char* rootTag = "MirravanePreset";
constexpr const char* paramTag = "param";

// A full preset is a few kilobytes; anything far larger is not one of ours.
constexpr size_t maxFileBytes = 1 << 20;

// A preset nests two levels; far deeper nesting is a hostile file (see XmlGuard).
constexpr int maxNesting = 32;

juce::File& directoryOverride()
{
    static juce::File folder;
    return folder;
}

bool isRegularFile (const juce::File& file)
{
    std::error_code error; // a named pipe or device must never be opened: reading it could block forever
    return std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error);
}

// The file's text if it could be one of our presets: a regular file of sane size, valid UTF-8, no
// document type (whose entities the parser would expand or fetch from other files), shallow, and
// complete (the parser quietly accepts a document cut off before its end, which here counts as
// broken).
std::optional<juce::String> readPresetText (const juce::File& file)
{
    if (! isRegularFile (file))
        return {};

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    juce::MemoryBlock data;

    if (in.readIntoMemoryBlock (data, (ssize_t) maxFileBytes + 1) > maxFileBytes)
        return {};

    std::string_view bytes (static_cast<const char*> (data.getData()), data.getSize());

    if (bytes.size() >= 3 && bytes.compare (0, 3, "\xEF\xBB\xBF") == 0)
        bytes.remove_prefix (3);

    // A zero byte would end the parser's text early, hiding that the rest is cut off.
    if (bytes.find ('\0') != std::string_view::npos || ! juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return {};

    const auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

    if (! XmlGuard::isSafeToParse (bytes, maxNesting, XmlGuard::Ending::mustBeComplete))
        return {};

    return text;
}

// The preset's root element, or null for a file that is unreadable, hostile or not a preset.
std::unique_ptr<juce::XmlElement> parsePresetFile (const juce::File& file)
{
    const auto text = readPresetText (file);

    if (! text.has_value())
        return {};

    auto root = juce::parseXML (*text);

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (rootTag))
        return {};

    return root;
}

juce::StringArray tagsFrom (const juce::String& joined)
{
    auto tags = juce::StringArray::fromTokens (joined, ",", "");
    tags.trim();
    tags.removeEmptyStrings();
    return tags;
}

UserPresetStore::Info infoFrom (const juce::File& file, const juce::XmlElement& root)
{
    return { file,
             root.getStringAttribute ("name", file.getFileNameWithoutExtension()),
             tagsFrom (root.getStringAttribute ("tags")),
             root.getBoolAttribute ("favourite", false) };
}


// The normalised value for a plain value read from a file, brought into the parameter's range; none
// for a value that is not finite.
std::optional<float> normalisedFromFile (const juce::RangedAudioParameter& parameter, double plainValue)
{
    if (! std::isfinite (plainValue))
        return {};

    const auto& range = parameter.getNormalisableRange();
    const auto inRange = juce::jlimit ((double) range.start, (double) range.end, plainValue);
    return juce::jlimit (0.0f, 1.0f, parameter.convertTo0to1 ((float) inRange));
}

bool isStoredInPresets (const juce::RangedAudioParameter& parameter)
{
    return parameter.getParameterID() != ParamID::gainMatch; // gain match is never part of a preset
}
} // namespace

// Writes beside the target and then moves over it, so a failure half-way leaves the old file whole.
// The temporary name does not end in the preset extension, so a leftover is never listed.
bool UserPresetStore::writeReplacing (const juce::XmlElement& root, const juce::File& target)
{
    const auto temporaryName = target.getFileName() + "." + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".tmp";
    juce::TemporaryFile temporary (target, target.getSiblingFile (temporaryName));

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        root.writeTo (out);
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

juce::File UserPresetStore::directory()
{
    auto folder = directoryOverride() != juce::File()
                    ? directoryOverride()
                    : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("Mirravane")
                          .getChildFile ("Presets");
    folder.createDirectory();
    return folder;
}

void UserPresetStore::setDirectoryOverride (const juce::File& folder)
{
    directoryOverride() = folder;
}

juce::File UserPresetStore::fileFor (const juce::String& name)
{
    return directory().getChildFile (juce::File::createLegalFileName (name) + fileExtension);
}

juce::Array<UserPresetStore::Info> UserPresetStore::list()
{
    juce::Array<Info> presets;

    for (const auto& file : directory().findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension))
        if (const auto root = parsePresetFile (file))
            presets.add (infoFrom (file, *root));

    // Equal names in any case are ordered by file so that the menu does not shuffle between listings.
    std::sort (presets.begin(), presets.end(), [] (const Info& a, const Info& b)
    {
        const auto byName = a.name.compareIgnoreCase (b.name);
        return byName != 0 ? byName < 0 : a.file.getFileName() < b.file.getFileName();
    });

    return presets;
}

bool UserPresetStore::save (juce::AudioProcessorValueTreeState& state, const juce::String& name,
                            const juce::StringArray& tags, bool favourite)
{
    if (juce::File::createLegalFileName (name).isEmpty())
        return false; // would be a nameless hidden file

    juce::XmlElement root (rootTag);
    root.setAttribute ("name", name);
    root.setAttribute ("tags", tags.joinIntoString (","));
    root.setAttribute ("favourite", favourite ? "1" : "0");
    root.setAttribute ("version", "1");

    for (auto* parameter : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && isStoredInPresets (*ranged))
        {
            auto* child = root.createNewChildElement (paramTag);
            child->setAttribute ("id", ranged->getParameterID());
            child->setAttribute ("value", (double) ranged->convertFrom0to1 (ranged->getValue()));
        }

    if (! writeReplacing (root, fileFor (name)))
        return false;

    state.state.setProperty (Presets::presetNameProperty, name, nullptr);
    return true;
}

bool UserPresetStore::load (juce::AudioProcessorValueTreeState& state, const Info& info)
{
    const auto root = parsePresetFile (info.file);

    if (root == nullptr)
        return false;

    const ParamHistory::Scope transaction (Presets::historyFor (state.processor), Presets::undoLabelFor (info.name));

    for (auto* parameter : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && isStoredInPresets (*ranged))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());

    // Not limited to the stored parameters: a hand-made file may set gainMatch on purpose.
    for (const auto* child : root->getChildIterator())
        if (child->getTagName().equalsIgnoreCase (paramTag))
            if (auto* parameter = state.getParameter (child->getStringAttribute ("id")))
                if (const auto text = child->getStringAttribute ("value"); XmlGuard::isSafeNumberText (text.toStdString()))
                    if (const auto normalised = normalisedFromFile (*parameter, text.getDoubleValue()))
                        parameter->setValueNotifyingHost (*normalised);

    state.state.setProperty (Presets::presetNameProperty, info.name, nullptr);
    return true;
}

bool UserPresetStore::setFavourite (const Info& info, bool favourite)
{
    const auto root = parsePresetFile (info.file);

    if (root == nullptr)
        return false;

    root->setAttribute ("favourite", favourite ? "1" : "0");
    return writeReplacing (*root, info.file);
}
