// What a strict plug-in validator asks of the built binaries, beyond playing audio: every bus layout
// is either refused or played, parameters read back their own texts, state and parameters may be
// touched from any thread while audio runs, and a host may prepare again without releasing.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace
{
// Plays `blocks` blocks of noise through every channel the current layout has; returns the
// output's peak, or -1 if anything came out non-finite.
float play (juce::AudioPluginInstance& plugin, int block, int blocks, int seed = 1)
{
    juce::Random random (seed);
    return host::playPeak (plugin, block, blocks, [&random] (int, int) { return random.nextFloat() - 0.5f; });
}

using HostConformance = host::PluginFixture;
using host::ownParameters;

juce::String describe (const juce::AudioProcessor::BusesLayout& layout)
{
    juce::StringArray parts;
    for (const auto& set : layout.inputBuses)
        parts.add ("in " + (set.isDisabled() ? juce::String ("off") : set.getDescription()));
    for (const auto& set : layout.outputBuses)
        parts.add ("out " + (set.isDisabled() ? juce::String ("off") : set.getDescription()));
    return parts.joinIntoString (", ");
}
} // namespace

TEST_P (HostConformance, EveryBusLayoutIsEitherRefusedOrPlayed)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    const auto original = plugin->getBusesLayout();
    ASSERT_EQ (original.inputBuses.size(), 2);
    ASSERT_EQ (original.outputBuses.size(), 1);

    using Set = juce::AudioChannelSet;
    const Set mains[] { Set::mono(), Set::stereo(), Set::create5point1(), Set::disabled() };
    const Set sides[] { Set::disabled(), Set::mono(), Set::stereo(), Set::create5point1() };
    int accepted = 0;

    for (const auto& in : mains)
        for (const auto& out : mains)
            for (const auto& side : sides)
            {
                auto layout = original;
                layout.inputBuses.getReference (0) = in;
                layout.inputBuses.getReference (1) = side;
                layout.outputBuses.getReference (0) = out;

                plugin->releaseResources();
                const auto before = plugin->getBusesLayout();
                const auto ok = plugin->setBusesLayout (layout);
                plugin->prepareToPlay (48000.0, 512);

                if (ok)
                {
                    ++accepted;
                    EXPECT_TRUE (plugin->getBusesLayout() == layout) << describe (layout);
                }
                else
                {
                    EXPECT_TRUE (plugin->getBusesLayout() == before) << "a refused layout changed the buses: " << describe (layout);
                }

                // Whatever was decided, the host goes on playing with what it has.
                const auto peak = play (*plugin, 512, 8);
                EXPECT_GE (peak, 0.0f) << describe (plugin->getBusesLayout());
                EXPECT_LT (peak, 4.0f) << describe (plugin->getBusesLayout());
            }

    // Mono and stereo, each with the sidechain off, mono or stereo, are what a session needs. An LV2
    // bundle declares its ports once, so there a host can only switch the optional sidechain.
    EXPECT_GE (accepted, isVst3() ? 6 : 2);

    plugin->releaseResources();
    EXPECT_TRUE (plugin->setBusesLayout (original));
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_GT (play (*plugin, 512, 20), 0.0f);

    // The optional sidechain comes and goes on its own.
    auto* sidechain = plugin->getBus (true, 1);
    ASSERT_NE (sidechain, nullptr);
    plugin->releaseResources();
    EXPECT_TRUE (sidechain->enable (false));
    EXPECT_FALSE (sidechain->isEnabled());
    EXPECT_TRUE (sidechain->enable (true));
    EXPECT_TRUE (sidechain->isEnabled());
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_GT (play (*plugin, 512, 20), 0.0f);
}

TEST_P (HostConformance, ParametersDescribeThemselvesAndReadBackTheirOwnTexts)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    const auto parameters = ownParameters (*plugin);
    ASSERT_EQ (parameters.size(), 43);

    for (auto* parameter : parameters)
    {
        const auto name = parameter->getName (64);
        EXPECT_TRUE (name.isNotEmpty());
        EXPECT_TRUE (parameter->isAutomatable()) << name;
        const auto defaultValue = parameter->getDefaultValue();
        EXPECT_TRUE (defaultValue >= 0.0f && defaultValue <= 1.0f) << name;
        EXPECT_GE (parameter->getNumSteps(), 2) << name;

        for (int step = 0; step <= 20; ++step)
        {
            const auto value = (float) step / 20.0f;
            const auto text = parameter->getText (value, 64);
            EXPECT_TRUE (text.isNotEmpty()) << name << " at " << value;

            const auto back = parameter->getValueForText (text);
            EXPECT_TRUE (back >= 0.0f && back <= 1.0f) << name << " reads \"" << text << "\" as " << back;

            // The VST3 route carries the plug-in's own text conversions; a value typed as shown
            // must show the same again.
            if (isVst3())
                EXPECT_EQ (parameter->getText (back, 64), text) << name << " at " << value;
        }

        // What a user might type that is no value at all. (An LV2 host reads typed text itself.)
        for (const auto* typed : { "", "abc", "-1e30", "1e30", "nan", "inf", "-inf" })
        {
            if (! isVst3())
                break;

            const auto back = parameter->getValueForText (typed);
            EXPECT_TRUE (back >= 0.0f && back <= 1.0f) << name << " reads \"" << typed << "\" as " << back;
        }
    }
}

TEST_P (HostConformance, StateAndParametersFromOtherThreadsWhileAudioRuns)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    const auto parameters = ownParameters (*plugin);

    juce::MemoryBlock initial;
    plugin->getStateInformation (initial);

    // As a validator does it: the window exists (not shown) while other threads save and load.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());

    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };
    std::atomic<int> blocks { 0 }, saves { 0 }, changes { 0 };

    std::thread audio ([&]
    {
        while (! stop)
        {
            const auto peak = play (*plugin, 256, 1, blocks.load());
            if (peak < 0.0f)
                finite = false;
            ++blocks;
        }
    });

    std::thread automation ([&]
    {
        juce::Random random (5);
        while (! stop)
        {
            parameters[random.nextInt (parameters.size())]->setValue (random.nextFloat());
            ++changes;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    std::thread state ([&]
    {
        while (! stop)
        {
            juce::MemoryBlock saved;
            plugin->getStateInformation (saved);
            plugin->setStateInformation (saved.getData(), (int) saved.getSize());
            plugin->setStateInformation (initial.getData(), (int) initial.getSize());
            ++saves;
        }
    });

    // The message thread stays responsive throughout: a state call from another thread may need it.
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    stop = true;
    for (int i = 0; i < 500 && (blocks == 0 || saves == 0); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    // Joining may wait on a state call that needs one more turn of the message loop.
    std::atomic<bool> joined { false };
    std::thread joiner ([&] { audio.join(); automation.join(); state.join(); joined = true; });
    for (int i = 0; i < 3000 && ! joined; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_TRUE (joined.load()) << "a thread never finished: the plug-in hung";
    joiner.join();
    editor.reset();

    EXPECT_TRUE (finite.load());
    EXPECT_GT (blocks.load(), 50);
    EXPECT_GT (saves.load(), 2);
    std::printf ("[ threads  ] %d blocks, %d parameter changes, %d save-and-restore rounds\n", blocks.load(), changes.load(), saves.load());
    EXPECT_GT (changes.load(), 100);

    // Quiet again, the state still restores exactly.
    juce::MemoryBlock saved, restored;
    plugin->setStateInformation (initial.getData(), (int) initial.getSize());
    plugin->getStateInformation (restored);
    EXPECT_EQ (restored, initial);
}

TEST_P (HostConformance, RestoredParametersShowTheirSavedValuesToTheHost)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    const auto parameters = ownParameters (*plugin);

    juce::Random random (11);
    for (auto* parameter : parameters)
        parameter->setValue (random.nextFloat());
    play (*plugin, 512, 1);

    juce::StringArray shown;
    for (auto* parameter : parameters)
        shown.add (parameter->getCurrentValueAsText());

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    for (auto* parameter : parameters)
        parameter->setValue (random.nextFloat());
    play (*plugin, 512, 1);

    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    play (*plugin, 512, 1);

    juce::MemoryBlock after;
    plugin->getStateInformation (after);
    EXPECT_EQ (after, saved);

    // A VST3 host keeps the unrounded value it sent for as long as the plug-in's own (rounded) value
    // does not change, so the check is what the host shows. (JUCE's LV2 host keeps its own cached
    // port values after a restore whatever the plug-in reports; there the saved bytes are the check.)
    if (isVst3())
        for (int i = 0; i < parameters.size(); ++i)
            EXPECT_EQ (parameters[i]->getCurrentValueAsText(), shown[i]) << parameters[i]->getName (64);
}

TEST_P (HostConformance, PreparesAgainWithoutReleasingAndTakesEmptyBlocks)
{
    auto plugin = create (44100.0, 512);
    ASSERT_NE (plugin, nullptr);

    plugin->prepareToPlay (44100.0, 512);
    EXPECT_GT (play (*plugin, 512, 10), 0.0f);

    // A host that changes its settings may prepare again without releasing first.
    plugin->prepareToPlay (96000.0, 1024);
    EXPECT_GT (play (*plugin, 1024, 10), 0.0f);
    plugin->prepareToPlay (22050.0, 64);
    EXPECT_GT (play (*plugin, 64, 40), 0.0f);

    // Empty blocks happen around transport jumps.
    juce::AudioBuffer<float> empty (std::max (2, plugin->getTotalNumInputChannels()), 0);
    juce::MidiBuffer midi;
    plugin->processBlock (empty, midi);

    plugin->reset();
    EXPECT_GE (play (*plugin, 64, 40), 0.0f);

    plugin->releaseResources();
    plugin->releaseResources();
    plugin->prepareToPlay (48000.0, 256);
    EXPECT_GT (play (*plugin, 256, 10), 0.0f);
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostConformance, host::bothFormats(), host::formatName);
