// Several instances of the built plug-in in one host, driven the way real sessions drive them:
// every sample rate and block size a host may use, every parameter automated every block, bypass,
// MIDI, the sidechain coming and going, the state saved and restored during playback and the
// window opened and closed while audio runs. The output must stay finite and within a sane level,
// and a restored state must read back exactly as it was saved.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr int numInstances = 3;
constexpr int maxBlock = 4096;
constexpr float peakLimit = 15.85f; // +24 dBFS
constexpr double secondsPerBlockSize = 0.12;

// What one audio pass saw; written by the audio thread, read after it has joined.
struct PassResult
{
    bool finite = true;
    float peak = 0.0f;
    juce::String where;
};

class HostStress : public host::PluginFixture
{
protected:
    // The main stereo pair, with or without the stereo sidechain.
    static bool setSidechain (juce::AudioPluginInstance& plugin, bool on)
    {
        auto layout = plugin.getBusesLayout();
        if (layout.inputBuses.size() < 2)
            return ! on;
        layout.inputBuses.getReference (1) = on ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
        return plugin.setBusesLayout (layout);
    }

    // One host automation step: most values random, some pinned to either end of the range.
    static void automateEverything (juce::AudioPluginInstance& plugin, juce::Random& random)
    {
        for (auto* parameter : host::ownParameters (plugin))
        {
            const auto pick = random.nextInt (10);
            parameter->setValue (pick == 0 ? 0.0f : pick == 1 ? 1.0f : random.nextFloat());
        }
    }

    static void addMidi (juce::MidiBuffer& midi, juce::Random& random, int blockLength)
    {
        const auto at = random.nextInt (blockLength);
        switch (random.nextInt (12))
        {
            case 0: midi.addEvent (juce::MidiMessage::noteOn (1, 36 + random.nextInt (60), (juce::uint8) (1 + random.nextInt (127))), at); break;
            case 1: midi.addEvent (juce::MidiMessage::noteOff (1, 36 + random.nextInt (60)), at); break;
            case 2: midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, random.nextBool() ? 127 : 0), at); break;
            case 3: midi.addEvent (juce::MidiMessage::allNotesOff (1), at); break;
            case 4: midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, random.nextInt (128)), at); break;
            default: break;
        }
    }

    // Plays every block size through every instance: full-scale noise and sines on the main input
    // and the sidechain, bypass toggled now and then.
    static PassResult play (std::vector<std::unique_ptr<juce::AudioPluginInstance>>& plugins, double rate, int seed)
    {
        PassResult result;
        juce::Random random (seed);
        juce::MidiBuffer midi;
        const int channels = plugins[0]->getTotalNumInputChannels() > 2 ? 4 : 2;
        juce::AudioBuffer<float> buffer (channels, maxBlock);
        double phase = 0.0;

        for (const int blockSize : { 1, 17, 64, 512, maxBlock, 0 })
        {
            const auto total = (int) (secondsPerBlockSize * rate);
            for (int done = 0; done < total;)
            {
                const int n = blockSize > 0 ? blockSize : 1 + random.nextInt (maxBlock); // never above the announced size
                buffer.setSize (channels, n, false, false, true);
                for (int i = 0; i < n; ++i, phase += 0.07)
                {
                    const auto noise = random.nextFloat() * 2.0f - 1.0f;
                    const auto sine = (float) std::sin (phase);
                    for (int c = 0; c < channels; ++c)
                        buffer.setSample (c, i, c < 2 ? (random.nextInt (4) == 0 ? sine : noise) : sine);
                }

                for (auto& plugin : plugins)
                {
                    automateEverything (*plugin, random);
                    if (auto* bypass = plugin->getBypassParameter(); bypass != nullptr && random.nextInt (40) == 0)
                        bypass->setValue (bypass->getValue() > 0.5f ? 0.0f : 1.0f);

                    midi.clear();
                    addMidi (midi, random, n);
                    juce::AudioBuffer<float> copy (buffer);
                    plugin->processBlock (copy, midi);

                    for (int c = 0; c < plugin->getTotalNumOutputChannels(); ++c)
                        for (int i = 0; i < n; ++i)
                        {
                            const auto x = copy.getSample (c, i);
                            if (! std::isfinite (x) && result.finite)
                            {
                                result.finite = false;
                                result.where = "block size " + juce::String (blockSize) + " at " + juce::String (rate);
                            }
                            else if (std::abs (x) > result.peak)
                            {
                                result.peak = std::abs (x);
                                result.where = "block size " + juce::String (blockSize) + " at " + juce::String (rate);
                            }
                        }
                }
                done += n;
            }
        }
        return result;
    }

    // JUCE's host embeds an LV2 window with an XEmbedComponent, which posts callbacks that capture
    // the component itself in reply to X events; deleting it with one still queued crashes the host.
    // Hiding the window first and letting its events drain keeps the test clear of that.
    static void closeWindow (std::unique_ptr<juce::AudioProcessorEditor> editor)
    {
        editor->setVisible (false);
        editor->removeFromDesktop();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        editor.reset();
    }

};
} // namespace

TEST_P (HostStress, EveryRateBlockSizeAndAutomationStaysFiniteAndRestoresExactly)
{
    const bool haveDisplay = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    int seed = 1;

    for (const double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
        for (int i = 0; i < numInstances; ++i)
        {
            plugins.push_back (create (rate, maxBlock));
            ASSERT_NE (plugins.back(), nullptr);
            ASSERT_EQ (host::ownParameters (*plugins.back()).size(), 43);
        }

        for (const bool sidechain : { true, false })
        {
            for (auto& plugin : plugins)
            {
                plugin->releaseResources();
                EXPECT_TRUE (setSidechain (*plugin, sidechain));
                plugin->prepareToPlay (rate, maxBlock);
            }

            // The audio thread plays while this (message) thread saves, restores and opens windows.
            PassResult result;
            std::atomic<bool> playing { true };
            std::thread audio ([&] { result = play (plugins, rate, seed++); playing = false; });

            int restores = 0, windows = 0;
            while (playing)
            {
                // A project save and reload in the middle of playback.
                auto& plugin = *plugins[(size_t) (restores % numInstances)];
                juce::MemoryBlock saved;
                plugin.getStateInformation (saved);
                plugin.setStateInformation (saved.getData(), (int) saved.getSize());
                ++restores;

                if (haveDisplay && sidechain && windows < 2)
                {
                    std::unique_ptr<juce::AudioProcessorEditor> editor (plugins.back()->createEditorIfNeeded());
                    if (editor != nullptr)
                    {
                        editor->addToDesktop (0);
                        editor->setVisible (true);
                        juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
                        closeWindow (std::move (editor));
                        ++windows;
                    }
                }
                juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
            }
            audio.join();

            EXPECT_TRUE (result.finite) << result.where;
            EXPECT_LT (result.peak, peakLimit) << "peak " << juce::Decibels::gainToDecibels (result.peak) << " dBFS, " << result.where;
            EXPECT_GT (restores, 0);

            // With the audio stopped, every instance's state survives a restore into another one.
            for (size_t i = 0; i < plugins.size(); ++i)
            {
                juce::MemoryBlock saved, restored;
                plugins[i]->getStateInformation (saved);
                auto& other = *plugins[(i + 1) % plugins.size()];
                other.setStateInformation (saved.getData(), (int) saved.getSize());
                other.getStateInformation (restored);
                EXPECT_EQ (restored, saved) << "instance " << i << " at " << rate;
            }
        }

        for (auto& plugin : plugins)
            plugin->releaseResources();
    }
}

TEST_P (HostStress, ARestoredInstanceSoundsAndSavesLikeTheOriginal)
{
    auto original = create (48000.0);
    auto copy = create (48000.0);
    ASSERT_NE (original, nullptr);
    ASSERT_NE (copy, nullptr);

    juce::Random random (99);
    automateEverything (*original, random);
    original->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (std::max (2, original->getTotalNumInputChannels()), 512);
    juce::MidiBuffer midi;
    original->processBlock (buffer, midi); // the host's parameter changes reach the plug-in with a block

    juce::MemoryBlock saved;
    original->getStateInformation (saved);
    copy->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock restored;
    copy->getStateInformation (restored);
    EXPECT_EQ (restored, saved);

    // Both play the same input to the same level (the era wobble is random, so not sample for sample).
    const auto level = [] (juce::AudioPluginInstance& plugin)
    {
        plugin.prepareToPlay (48000.0, 512);
        juce::Random noise (3);
        juce::AudioBuffer<float> block (std::max (2, plugin.getTotalNumInputChannels()), 512);
        juce::MidiBuffer none;
        double sum = 0.0;
        for (int b = 0; b < 94; ++b)
        {
            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int i = 0; i < 512; ++i)
                    block.setSample (c, i, 0.5f * (noise.nextFloat() * 2.0f - 1.0f));
            plugin.processBlock (block, none);
            for (int i = 0; i < 512; ++i)
                sum += (double) block.getSample (0, i) * block.getSample (0, i);
        }
        return 10.0 * std::log10 (sum / (94.0 * 512.0) + 1e-20);
    };
    // JUCE's LV2 host feeds its own cached control-port values back in after a restore, which the
    // level comparison would measure instead of the plug-in; there the saved bytes are the check.
    if (juce::String (GetParam().name) == "VST3")
    {
        EXPECT_NEAR (level (*copy), level (*original), 0.5);
    }

    // Playing does not move a restored setting.
    juce::MemoryBlock afterPlaying;
    copy->getStateInformation (afterPlaying);
    EXPECT_EQ (afterPlaying, saved);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostStress, host::bothFormats(), host::formatName);
