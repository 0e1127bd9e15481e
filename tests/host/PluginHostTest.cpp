// Loads the built plug-in binaries the way a host does, through the framework's hosting classes.

#include "HostTestSupport.h"

#include "processor/ParamIDs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "UniqueFolder.h"

#include <cmath>
#include <cstdlib>

namespace
{
// JUCE's LV2 host always scans ~/.lv2, where an earlier install may hold a copy of the plug-in with
// the same URI that would shadow this build's bundle: the host tests run with a home of their own.
struct PrivateHome
{
    PrivateHome() { folder.createDirectory(); setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1); }
    ~PrivateHome() { folder.deleteRecursively(); }
    juce::File folder = uniqueTempFolder ("mirravane-host-home");
};
const PrivateHome privateHome;

const char* const parameterNames[] {
    "Mix", "Size", "Decay", "Predelay", "Tone", "Mod", "Width", "Duck", "Duck Release", "Low Cut",
    "Freeze", "Gain Match", "Predelay Sync", "Predelay Note", "Decay Sync", "Decay Bars", "Freeze Mode", "Freeze Note",
    "LFO 1 Rate", "LFO 1 Shape", "LFO 2 Rate", "LFO 2 Shape",
    "Mod 1 Source", "Mod 1 Target", "Mod 1 Depth", "Mod 2 Source", "Mod 2 Target", "Mod 2 Depth",
    "Mod 3 Source", "Mod 3 Target", "Mod 3 Depth", "Mod 4 Source", "Mod 4 Target", "Mod 4 Depth",
    "Mode", "Colour", "Diffusion", "Bass Mult", "Bass Xover", "High Cut", "Early", "Tail EQ Freq", "Tail EQ Cut",
};

// Processes `blocks` blocks of a sine with the current bus layout; returns the output's peak or -1 when non-finite.
float process (juce::AudioPluginInstance& plugin, int block, int blocks, juce::MidiBuffer midi = {})
{
    return host::playPeak (plugin, block, blocks, [] (int, int n) { return 0.5f * (float) std::sin (0.05 * n); }, midi);
}

using PluginHost = host::PluginFixture;
} // namespace

TEST_P (PluginHost, DescribesItselfAsMirravane)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Mirravane");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());

    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (description.manufacturerName, "Mirravane Audio");
    EXPECT_FALSE (description.isInstrument);

    ASSERT_EQ (plugin->getBusCount (true), 2);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getChannelCountOfBus (true, 0), 2);
    EXPECT_EQ (plugin->getChannelCountOfBus (false, 0), 2);
    EXPECT_FALSE (plugin->getBus (true, 1)->isEnabled());
    EXPECT_EQ (plugin->getBus (true, 1)->getDefaultLayout().size(), 2);
}

TEST_P (PluginHost, ExposesEveryParameterAtItsDefault)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();

    // A VST3 lists ours first, in order, then the MIDI controllers it maps; JUCE's LV2 host sorts
    // by URI and adds the host's own bypass, so there only the names are matched.
    const auto inOrder = juce::String (GetParam().name) == "VST3";
    for (int i = 0; i < 43; ++i)
    {
        SCOPED_TRACE (parameterNames[i]);
        juce::AudioProcessorParameter* found = nullptr;
        if (inOrder)
            found = params[i];
        else
            for (auto* p : params)
                if (p->getName (100) == parameterNames[i])
                    found = p;

        ASSERT_NE (found, nullptr);
        EXPECT_EQ (found->getName (100), parameterNames[i]);
        EXPECT_NEAR (found->getValue(), found->getDefaultValue(), 1e-3f);
        if (i == 0)
            EXPECT_TRUE (found->getCurrentValueAsText().startsWith ("30")) << found->getCurrentValueAsText();
    }
}

// LV2 hosts take the parameter order and defaults from the bundle's description.
TEST (LV2Bundle, DeclaresTheParametersInOrderWithTheirDefaults)
{
    const auto ttl = juce::File (MIRRAVANE_LV2_PATH).getChildFile ("dsp.ttl").loadFileAsString();
    const auto lines = juce::StringArray::fromLines (ttl);

    std::vector<juce::String> ids;
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith ("plug:") && lines[i + 1].trim() == "a lv2:Parameter ;")
            ids.push_back (lines[i].fromFirstOccurrenceOf ("plug:", false, false).trim());

    ASSERT_EQ (ids.size(), ParamID::all.size());
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ (ids[i], ParamID::all[i]);

    EXPECT_TRUE (ttl.contains ("plug:decay\n\ta lv2:Parameter ;\n\trdfs:label \"Decay\" ;\n\trdfs:range atom:Float ;\n\tlv2:default 2.5 ;"));
}

TEST_P (PluginHost, ProcessesWithAndWithoutTheSidechain)
{
    auto plugin = create (48000.0, 256);
    ASSERT_NE (plugin, nullptr);

    plugin->prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    const auto peak = process (*plugin, 256, 40, midi);
    EXPECT_GE (peak, 0.0f) << "non-finite output";
    EXPECT_LT (peak, 4.0f);
    plugin->releaseResources();

    ASSERT_TRUE (plugin->enableAllBuses());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 4);
    plugin->prepareToPlay (44100.0, 100);
    EXPECT_GE (process (*plugin, 100, 40), 0.0f);
    plugin->releaseResources();
}

TEST_P (PluginHost, ASecondInstanceRestoresEveryValueOfTheFirst)
{
    auto byName = [] (juce::AudioPluginInstance& plugin, const char* name) -> juce::AudioProcessorParameter*
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    };

    auto first = create (48000.0, 128);
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 128);
    juce::Random random (5);
    for (auto* name : parameterNames)
        byName (*first, name)->setValueNotifyingHost (random.nextFloat());
    process (*first, 128, 2); // an LV2 plug-in hears of host changes while it runs
    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);

    auto second = create (48000.0, 128);
    ASSERT_NE (second, nullptr);
    second->prepareToPlay (48000.0, 128);
    second->setStateInformation (state.getData(), (int) state.getSize());
    process (*second, 128, 2);

    // The plug-in's own view: the second instance now saves exactly what the first one saved.
    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (again, state);

    // The host's view. Its cache of the first instance holds the values it sent, before the plug-in
    // snapped them to their steps and choices; restoring the block there too brings the snapped ones
    // back to a VST3 host. (JUCE's LV2 host keeps the values it sent, so there the saved bytes above
    // are the comparison.)
    first->setStateInformation (state.getData(), (int) state.getSize());
    process (*first, 128, 1);
    const auto hostCacheFollows = juce::String (GetParam().name) == "VST3";
    for (auto* name : parameterNames)
    {
        if (! hostCacheFollows)
            break;

        const auto restored = byName (*second, name)->getValue(), original = byName (*first, name)->getValue();
        const auto isSwitch = juce::StringArray { "Freeze", "Gain Match", "Predelay Sync", "Decay Sync" }.contains (name);
        if (isSwitch) // a switch the host set to 0.87 is simply on
            EXPECT_EQ (restored > 0.5f, original > 0.5f) << name;
        else
            EXPECT_NEAR (restored, original, 1e-4f) << name;
    }

    // A damaged block is refused and the second instance keeps what it has.
    juce::MemoryBlock damaged (state.getData(), state.getSize() / 2);
    second->setStateInformation (damaged.getData(), (int) damaged.getSize());
    process (*second, 128, 1);
    juce::MemoryBlock afterDamage;
    second->getStateInformation (afterDamage);
    EXPECT_EQ (afterDamage, state);

    first->releaseResources();
    second->releaseResources();
}

TEST_P (PluginHost, OpensAndClosesItsEditorRepeatedlyWhileProcessing)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";

    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    // A host's audio thread keeps running while the window comes and goes.
    std::atomic<bool> running { true };
    std::atomic<bool> allFinite { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (plugin->getTotalNumInputChannels(), 512);
        juce::MidiBuffer midi;
        juce::Random random (11);
        while (running)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int n = 0; n < 512; ++n)
                    buffer.setSample (c, n, 0.5f * random.nextFloat() - 0.25f);
            plugin->processBlock (buffer, midi);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int n = 0; n < 512; ++n)
                    if (! std::isfinite (buffer.getSample (c, n)))
                        allFinite = false;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    for (int round = 0; round < 8; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        EXPECT_EQ (editor->getWidth(), 880);
        EXPECT_EQ (editor->getHeight(), 720);
        // JUCE's host embeds an LV2 window with an XEmbedComponent whose queued X-event callbacks
        // capture it: let them drain before it goes.
        editor->setVisible (false);
        editor->removeFromDesktop();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        editor.reset();
    }

    running = false;
    audio.join();
    EXPECT_TRUE (allFinite);
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, host::bothFormats(), host::formatName);
