// The factory presets in the host's own preset menu and switches as a host sees them, through the
// framework's VST3 and LV2 hosts. Both formats hand some calls to the plug-in's message thread or
// to the next block, so the checks run after a block and a turn of the event loop, as in a host.

#include "HostTestSupport.h"

#include "FactoryPresetNames.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioProcessorParameter* named (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : host::ownParameters (plugin))
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// One block and a turn of both event loops (the host's, and the plug-in's where it has its own).
void settle (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (std::max (2, std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels())), 256);
    juce::MidiBuffer midi;
    for (int round = 0; round < 3; ++round)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (120);
    }
}

// The host's index of the program with this name (the LV2 host lists presets in its own order).
int programNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        if (plugin.getProgramName (i) == name)
            return i;
    return -1;
}

using HostPrograms = host::PluginFixture;
} // namespace

TEST_P (HostPrograms, TheHostListsTheTwentySixFactoryPresets)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getNumPrograms(), 26);

    juce::StringArray listed;
    for (int i = 0; i < 26; ++i)
        listed.add (plugin->getProgramName (i));

    if (isVst3())
    {
        // The VST3 program list keeps the factory order.
        for (int i = 0; i < 26; ++i)
            EXPECT_EQ (listed[i], factoryPresetNames[i]) << i;
    }
    else
    {
        // JUCE's LV2 host lists presets by URI; every factory preset is there once (the bundle test checks the order).
        auto sorted = listed;
        sorted.sort (false);
        juce::StringArray expected (factoryPresetNames, 26);
        expected.sort (false);
        EXPECT_EQ (sorted, expected);
    }
}

TEST_P (HostPrograms, ChoosingAProgramLoadsThePresetAndARestoredStateWinsOverIt)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    auto* mode = named (*plugin, "Mode");
    auto* decay = named (*plugin, "Decay");
    auto* width = named (*plugin, "Width");
    auto* mix = named (*plugin, "Mix");
    ASSERT_TRUE (mode != nullptr && decay != nullptr && width != nullptr && mix != nullptr);

    width->setValue (0.2f);
    settle (*plugin);
    plugin->setCurrentProgram (programNamed (*plugin, "Cathedral"));
    settle (*plugin);
    // Cathedral is entry 4 of the seven modes. (JUCE's LV2 host shows a choice by its text only when
    // it is marked as an enumeration, which LV2 allows on ports alone; the bundle test reads the labels.)
    EXPECT_NEAR (mode->getValue(), 4.0f / 6.0f, 1e-4f) << mode->getCurrentValueAsText();
    EXPECT_TRUE (decay->getCurrentValueAsText().startsWith ("9")) << decay->getCurrentValueAsText();
    EXPECT_NEAR (width->getValue(), 1.0f, 1e-4f) << "what the preset does not name returns to its default";
    if (isVst3())
        EXPECT_EQ (plugin->getCurrentProgram(), 4);

    // A session saved after editing the preset...
    mix->setValue (0.77f);
    settle (*plugin);
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto savedProgram = plugin->getCurrentProgram();

    // ...comes back as saved, whether the host sets a program just before the state or re-sends
    // the one it saved just after.
    plugin->setCurrentProgram (programNamed (*plugin, "Gated Drums"));
    settle (*plugin);
    ASSERT_NEAR (mode->getValue(), 5.0f / 6.0f, 1e-4f) << "Gated Drums is Nonlin";
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    if (isVst3())
        plugin->setCurrentProgram (savedProgram);
    settle (*plugin);
    EXPECT_NEAR (mode->getValue(), 4.0f / 6.0f, 1e-4f) << mode->getCurrentValueAsText();
    EXPECT_NEAR (mix->getValue(), 0.77f, 1e-3f);
    EXPECT_NEAR (width->getValue(), 1.0f, 1e-4f);
    plugin->releaseResources();
}

TEST_P (HostPrograms, ASwitchSetBetweenOffAndOnReadsAsItActsBeforeAndAfterARestore)
{
    auto plugin = create();
    auto copy = create();
    ASSERT_TRUE (plugin != nullptr && copy != nullptr);
    plugin->prepareToPlay (48000.0, 256);
    copy->prepareToPlay (48000.0, 256);

    struct Case
    {
        const char* name;
        float set, reads;
    };
    const Case cases[] { { "Freeze", 0.3f, 0.0f }, { "Predelay Sync", 0.75f, 1.0f }, { "Decay Sync", 0.17f, 0.0f }, { "Gain Match", 0.6f, 1.0f } };
    for (const auto& c : cases)
    {
        auto* p = named (*plugin, c.name);
        ASSERT_NE (p, nullptr) << c.name;
        p->setValue (c.set);
    }
    settle (*plugin);
    for (const auto& c : cases)
        EXPECT_EQ (named (*plugin, c.name)->getValue(), c.reads) << c.name << " set to " << c.set;

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    copy->setStateInformation (saved.getData(), (int) saved.getSize());
    settle (*copy);
    for (const auto& c : cases)
        EXPECT_EQ (named (*copy, c.name)->getValue(), c.reads) << c.name << " after a restore";

    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    settle (*plugin);
    for (const auto& c : cases)
        EXPECT_EQ (named (*plugin, c.name)->getValue(), c.reads) << c.name << " restored into itself";

    plugin->releaseResources();
    copy->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostPrograms, host::bothFormats(), host::formatName);
