// The threads a host runs at once: its audio thread processing, its message thread switching A/B,
// loading presets, undoing and redoing, and a worker saving and restoring the project. Run under
// ThreadSanitizer (scripts/sanitize.sh tsan) this is the race detector's workload; in the ordinary
// build it checks that nothing crashes, the audio stays finite and every saved state loads.

#include "presets/Presets.h"
#include "processor/PluginProcessor.h"
#include "processor/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (Concurrency, AudioMessageAndStateThreadsTogether)
{
    MirravaneProcessor processor;
    processor.getBus (true, 1)->enable (true);
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<bool> finite { true };
    std::atomic<int> blocks { 0 }, saves { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (4, 256);
        juce::MidiBuffer midi;
        juce::Random random (1);
        while (running)
        {
            for (int c = 0; c < 4; ++c)
                for (int n = 0; n < 256; ++n)
                    buffer.setSample (c, n, random.nextFloat() - 0.5f);
            midi.clear();
            if (random.nextInt (50) == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + random.nextInt (24), (juce::uint8) 100), 0);
            if (random.nextInt (50) == 0)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 10);
            processor.processBlock (buffer, midi);
            if (! test::allFinite (buffer))
                finite = false;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    // A host's worker thread saving the project and loading it back.
    std::thread worker ([&]
    {
        while (running)
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
            ++saves;
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    const auto& factory = Presets::factory();
    const auto end = juce::Time::getMillisecondCounter() + 3000;
    for (int step = 0; juce::Time::getMillisecondCounter() < end; ++step)
    {
        switch (step % 5)
        {
            case 0: processor.abState.switchTo ((step / 5) % 2); break;
            case 1: Presets::apply (processor.apvts, factory[(size_t) step % factory.size()]); break;
            case 2: processor.history.undo(); break;
            case 3: processor.history.redo(); break;
            default: processor.abState.copyActiveToOther(); break;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    // A host keeps its message loop going while its threads wind down: a save in flight waits for it.
    running = false;
    std::atomic<bool> workerDone { false };
    std::thread joiner ([&] { worker.join(); workerDone = true; });
    while (! workerDone)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    joiner.join();
    audio.join();

    EXPECT_TRUE (finite);
    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (saves.load(), 20);

    // What the worker saved last still loads into a fresh instance exactly.
    juce::MemoryBlock last, reloaded;
    processor.getStateInformation (last);
    MirravaneProcessor fresh;
    fresh.setStateInformation (last.getData(), (int) last.getSize());
    fresh.getStateInformation (reloaded);
    EXPECT_EQ (reloaded, last);
}
