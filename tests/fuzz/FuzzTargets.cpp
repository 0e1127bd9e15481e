#include "fuzz/FuzzTargets.h"

#include "UniqueFolder.h"
#include "presets/UserPresetStore.h"
#include "processor/ParamIDs.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
FuzzFailureHandler failureHandler = nullptr;

[[noreturn]] void fail (const juce::String& message)
{
    const auto text = message.toStdString();

    if (failureHandler != nullptr)
        failureHandler (text);

    std::fprintf (stderr, "fuzz check failed: %s\n", text.c_str());
    std::fflush (stderr);
    std::abort();
}

// The detail is built only when the check fails: most inputs pass every check.
#define FUZZ_CHECK(condition, detail) \
    do { if (! (condition)) fail (juce::String (__FILE__) + ":" + juce::String (__LINE__) + ": " + #condition + " (" + (detail) + ")"); } while (false)

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;

// The deepest element nesting the processor and the preset store let through to the framework's
// parser, which recurses once per level. A document they accept that nests deeper shows a gap in
// their guard long before it is deep enough to exhaust the stack.
constexpr int maxNesting = 32;

juce::String describe (const juce::AudioProcessorParameter& parameter)
{
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter))
        return ranged->getParameterID() + " = " + juce::String (parameter.getValue(), 9);

    return parameter.getName (64) + " = " + juce::String (parameter.getValue(), 9);
}

std::vector<float> valuesOf (MirravaneProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

juce::String firstDifference (MirravaneProcessor& p, const std::vector<float>& expected)
{
    const auto& parameters = p.getParameters();
    for (size_t i = 0; i < expected.size() && i < (size_t) parameters.size(); ++i)
        if (! juce::exactlyEqual (parameters[(int) i]->getValue(), expected[i]))
            return describe (*parameters[(int) i]) + ", expected " + juce::String (expected[i], 9);

    return "sizes differ";
}

bool sameValues (MirravaneProcessor& p, const std::vector<float>& expected, float tolerance, const char* skippedId = nullptr)
{
    const auto& parameters = p.getParameters();
    if ((size_t) parameters.size() != expected.size())
        return false;

    for (size_t i = 0; i < expected.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) i]);
        if (skippedId != nullptr && ranged != nullptr && ranged->getParameterID() == skippedId)
            continue;

        if (! (std::abs (parameters[(int) i]->getValue() - expected[i]) <= tolerance))
            return false;
    }
    return true;
}

// Both the host-facing value and the plain value the audio thread reads are finite and in range.
void checkParameters (MirravaneProcessor& p, const char* when)
{
    for (auto* parameter : p.getParameters())
    {
        const auto value = parameter->getValue();
        FUZZ_CHECK (std::isfinite (value) && value >= 0.0f && value <= 1.0f, juce::String (when) + ": " + describe (*parameter));

        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto plain = p.apvts.getRawParameterValue (ranged->getParameterID())->load();
            const auto& range = ranged->getNormalisableRange();
            FUZZ_CHECK (std::isfinite (plain) && plain >= range.start && plain <= range.end,
                        juce::String (when) + ": plain " + ranged->getParameterID() + " = " + juce::String (plain, 9));
        }
    }
}

// A stored slot holds finite numbers only (as read back by a switch), whatever the block held.
void checkSlots (MirravaneProcessor& p)
{
    const juce::ScopedLock lock (p.abState.lock);
    const auto active = p.abState.active.load();
    FUZZ_CHECK (active == 0 || active == 1, "active slot " + juce::String (active));

    for (const auto& slot : p.abState.slots)
        for (int i = 0; slot.isValid() && i < slot.getNumProperties(); ++i)
        {
            const auto& value = slot[slot.getPropertyName (i)];
            FUZZ_CHECK (std::isfinite ((double) value),
                        "slot value " + slot.getPropertyName (i).toString() + " = " + value.toString());
        }
}

juce::MemoryBlock saveState (MirravaneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    FUZZ_CHECK (block.getSize() > 8, "a save of " + juce::String ((int) block.getSize()) + " bytes");
    return block;
}

juce::String whereTheyDiffer (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const auto textA = juce::String::fromUTF8 (static_cast<const char*> (a.getData()) + 8, (int) a.getSize() - 9);
    const auto textB = juce::String::fromUTF8 (static_cast<const char*> (b.getData()) + 8, (int) b.getSize() - 9);
    int at = 0;
    while (at < textA.length() && at < textB.length() && textA[at] == textB[at])
        ++at;

    return "\n  first: ..." + textA.substring (at - 60, at + 100) + "\n  again: ..." + textB.substring (at - 60, at + 100);
}

void restoreState (MirravaneProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Element levels, root included, text not counted; without recursing, as the document may be deep.
int depthOf (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };

    while (! pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        deepest = std::max (deepest, depth);

        for (const auto* child : element->getChildIterator())
            if (! child->isTextElement())
                pending.emplace_back (child, depth + 1);
    }
    return deepest;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            if (! std::isfinite (buffer.getSample (c, n)))
                return false;
    return true;
}

// One processor per entry point for every input: building and preparing one costs far more than an
// input does. Each input starts from the same settings, so a failing input fails again on its own;
// only the reverb's tail carries over from earlier inputs.
struct Rig
{
    Rig()
    {
        processor.prepareToPlay (sampleRate, blockSize);

        // Both slots filled and different, so a refused block has something to keep.
        setPlain (ParamID::decay, 6.0f);
        processor.abState.switchTo (1);
        setPlain (ParamID::mix, 70.0f);
        setPlain (ParamID::mode, 2.0f);
        processor.abState.switchTo (0);
        baseline = saveState (processor);
    }

    void setPlain (const char* id, float plain)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    void reset() { restoreState (processor, baseline); }

    // An impulse, then silence: the output must stay finite.
    void play (const char* when)
    {
        juce::MidiBuffer midi;

        for (int block = 0; block < 2; ++block)
        {
            buffer.clear();
            if (block == 0)
                buffer.setSample (0, 0, 1.0f);

            processor.processBlock (buffer, midi);
            FUZZ_CHECK (allFinite (buffer), juce::String (when) + ": non-finite output in block " + juce::String (block)
                                                + " (if it does not fail alone, an earlier input left it in the tail)");
        }
    }

    MirravaneProcessor processor;
    juce::MemoryBlock baseline;
    juce::AudioBuffer<float> buffer { 2, blockSize };
};

// A fuzzer never releases its rig, so the folder of the one alive at exit is removed then, with
// the standard library alone: the framework may be half torn down by that time.
std::string folderToRemoveAtExit;

void removeFolderAtExit()
{
    std::error_code ignored;
    if (! folderToRemoveAtExit.empty())
        std::filesystem::remove_all (folderToRemoveAtExit, ignored);
}

struct PresetRig : Rig
{
    PresetRig()
    {
        static const bool registered = std::atexit (removeFolderAtExit) == 0;
        juce::ignoreUnused (registered);
        folderToRemoveAtExit = folder.getFullPathName().toStdString();
    }

    ~PresetRig()
    {
        folderToRemoveAtExit.clear();
        folder.deleteRecursively();
    }

    const juce::File folder = uniqueTempFolder ("MirravaneFuzzPresets");
};

// Plain pointers: a fuzzer's rigs are never destroyed, since at exit their destructors would run
// after statics of the framework they use.
Rig* stateRig = nullptr;
PresetRig* presetRig = nullptr;

// The override is process-wide; tests running in the same process expect the default back.
struct FolderOverride
{
    explicit FolderOverride (const juce::File& folder) { UserPresetStore::setDirectoryOverride (folder); }
    ~FolderOverride() { UserPresetStore::setDirectoryOverride ({}); }
};
} // namespace

void setFuzzFailureHandler (FuzzFailureHandler handler)
{
    failureHandler = handler;
}

void releaseFuzzTargets()
{
    delete std::exchange (stateRig, nullptr);
    delete std::exchange (presetRig, nullptr);
}

void fuzzSetState (const uint8_t* data, size_t size)
{
    if (stateRig == nullptr)
        stateRig = new Rig();

    auto& rig = *stateRig;
    auto& p = rig.processor;
    const auto sizeInBytes = (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max());
    rig.reset();

    // A restore replaces the whole tree, so this property survives exactly when the block is refused.
    static const juce::Identifier sentinelId ("fuzzSentinel");
    static juce::int64 runs = 0;
    const auto sentinel = juce::var (++runs);
    p.apvts.state.setProperty (sentinelId, sentinel, nullptr);

    const auto before = valuesOf (p);
    const auto slotsBefore = std::make_pair (p.abState.slots[0].createCopy(), p.abState.slots[1].createCopy());
    const auto activeBefore = p.abState.active.load();

    p.setStateInformation (data, sizeInBytes);
    checkParameters (p, "after the restore");
    checkSlots (p);

    const auto refused = p.apvts.state[sentinelId] == sentinel;
    p.apvts.state.removeProperty (sentinelId, nullptr);

    if (refused)
    {
        FUZZ_CHECK (valuesOf (p) == before, "a refused block changed " + firstDifference (p, before));
        FUZZ_CHECK (p.abState.active.load() == activeBefore, "a refused block switched the active slot");
        FUZZ_CHECK (p.abState.slots[0].isEquivalentTo (slotsBefore.first) && p.abState.slots[1].isEquivalentTo (slotsBefore.second),
                    "a refused block changed a slot");
        rig.play ("after a refused block");
        return;
    }

    // The processor's own parse of this block has just survived, so parsing it again is safe.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes))
        FUZZ_CHECK (depthOf (*xml) <= maxNesting, "accepted a block nested " + juce::String (depthOf (*xml)) + " levels deep");

    // What an accepted block restores survives a save and a restore unchanged.
    const auto restored = valuesOf (p);
    const auto saved = saveState (p);
    rig.reset();
    restoreState (p, saved);
    FUZZ_CHECK (valuesOf (p) == restored, "a saved and restored setting moved: " + firstDifference (p, restored));
    const auto savedAgain = saveState (p);
    FUZZ_CHECK (savedAgain == saved, "a second save differs from the first: " + whereTheyDiffer (saved, savedAgain));

    rig.play ("after an accepted block");

    // Whatever the slots hold, switching between them keeps every setting valid.
    const auto active = p.abState.active.load();
    p.abState.switchTo (1 - active);
    checkParameters (p, "after switching slots");
    rig.play ("after switching slots");
    p.abState.switchTo (active);
    checkParameters (p, "after switching back");
    checkSlots (p);
}

void fuzzPresetFile (const uint8_t* data, size_t size)
{
    if (presetRig == nullptr)
        presetRig = new PresetRig();

    auto& rig = *presetRig;
    auto& p = rig.processor;
    const FolderOverride scopedFolder (rig.folder);
    rig.reset();

    for (const auto& leftover : rig.folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        leftover.deleteRecursively();

    const auto file = rig.folder.getChildFile (juce::String ("fuzz") + UserPresetStore::fileExtension);
    FUZZ_CHECK (file.replaceWithData (data, size), "could not write " + file.getFullPathName());

    const auto listed = UserPresetStore::list();
    FUZZ_CHECK (listed.size() <= 1 && (listed.isEmpty() || listed.getReference (0).file == file),
                juce::String (listed.size()) + " presets listed");

    const auto presetName = [&p] { return p.apvts.state.getProperty ("presetName").toString(); };
    const auto before = valuesOf (p);
    const auto nameBefore = presetName();
    const auto undoSteps = p.history.getUndoStack().size();
    const auto info = listed.isEmpty() ? UserPresetStore::Info { file, "Fuzz", {}, false } : listed.getReference (0);

    const auto loaded = UserPresetStore::load (p.apvts, info);
    FUZZ_CHECK (loaded == ! listed.isEmpty(), loaded ? "loaded a file the listing skips" : "refused a listed file");

    if (! loaded)
    {
        FUZZ_CHECK (valuesOf (p) == before, "a refused file changed " + firstDifference (p, before));
        FUZZ_CHECK (presetName() == nameBefore, "a refused file renamed the settings to " + presetName());
        FUZZ_CHECK (p.history.getUndoStack().size() == undoSteps, "a refused file left an undo step");
        FUZZ_CHECK (! UserPresetStore::setFavourite (info, true), "flagged a file the listing skips");

        juce::MemoryBlock after;
        file.loadFileAsData (after);
        FUZZ_CHECK (after.getSize() == size && (size == 0 || std::memcmp (after.getData(), data, size) == 0), "a refused file was rewritten");
        rig.play ("after a refused file");
        return;
    }

    // The store's own parse of this file has just succeeded, so parsing it again is safe.
    if (const auto xml = juce::parseXML (file.loadFileAsString()))
        FUZZ_CHECK (depthOf (*xml) <= maxNesting, "listed a file nested " + juce::String (depthOf (*xml)) + " levels deep");

    checkParameters (p, "after loading");
    FUZZ_CHECK (presetName() == info.name, "loaded as " + presetName() + ", listed as " + info.name);
    rig.play ("after loading");
    const auto loadedValues = valuesOf (p);

    // Flipping the favourite flag rewrites the file; it must stay listed, with nothing else changed.
    FUZZ_CHECK (UserPresetStore::setFavourite (info, ! info.favourite), "could not flag a listed preset");
    const auto relisted = UserPresetStore::list();
    FUZZ_CHECK (relisted.size() == 1, "the flagged preset is listed " + juce::String (relisted.size()) + " times");
    const auto& flagged = relisted.getReference (0);
    FUZZ_CHECK (flagged.file == file && flagged.name == info.name && flagged.tags == info.tags
                    && flagged.favourite == ! info.favourite,
                "flagging changed the preset: " + flagged.name + " [" + flagged.tags.joinIntoString (",") + "]");

    rig.reset();
    FUZZ_CHECK (UserPresetStore::load (p.apvts, flagged), "could not load the flagged preset");
    FUZZ_CHECK (valuesOf (p) == loadedValues, "the flagged preset loads differently: " + firstDifference (p, loadedValues));

    // Saved again under its own name, it lists and loads the same (gain match is never saved).
    if (! UserPresetStore::save (p.apvts, info.name, info.tags, info.favourite))
        return; // a name with no legal file name, or one too long for the file system

    const auto target = UserPresetStore::fileFor (info.name);
    const UserPresetStore::Info* resaved = nullptr;
    const auto afterSave = UserPresetStore::list();

    for (const auto& entry : afterSave)
        if (entry.file == target)
            resaved = &entry;

    FUZZ_CHECK (resaved != nullptr, "the saved preset is not listed: " + target.getFileName());
    FUZZ_CHECK (resaved->name == info.name && resaved->tags == info.tags && resaved->favourite == info.favourite,
                "the saved preset lists as " + resaved->name + " [" + resaved->tags.joinIntoString (",") + "]");

    rig.reset();
    FUZZ_CHECK (UserPresetStore::load (p.apvts, *resaved), "could not load the saved preset");
    FUZZ_CHECK (sameValues (p, loadedValues, 1.0e-6f, ParamID::gainMatch), "the saved preset loads differently");
    checkParameters (p, "after loading the saved preset");
}
