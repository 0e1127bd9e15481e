// The built plug-ins make no heap call of their own while processing, through the framework's VST3
// and LV2 hosts, with block lengths that grow and shrink, moving settings, notes and a sidechain.
// HeapCallCounter counts malloc, calloc, realloc and free (operator new and delete included, since
// the plug-ins carry their own C++ run-time, which calls malloc and free) and attributes each call
// to the code that made it: only calls whose return address lies inside the plug-in's own binary
// count, so the host's own work around the process call is not blamed on the plug-in. A call the
// plug-in makes through another library (the C library's own helpers) would not be seen; the
// plug-in's code and its run-time are.

#include "HostTestSupport.h"

#include "HeapCallCounter.h"

#include <gtest/gtest.h>

namespace
{
using RealtimeHost = host::PluginFixture;

// The part of the loaded binary's path that names this format's bundle.
std::string moduleName (const host::Format& format) { return format.isVst3() ? "Mirravane.vst3/" : "Mirravane.lv2/"; }
} // namespace

TEST_P (RealtimeHost, TheCounterSeesThePlugInsOwnHeapCalls)
{
    if (! heap::available())
        GTEST_SKIP() << "an instrumented build keeps its own allocator";
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (heap::onlyFromModule (moduleName (GetParam())));

    // Saving builds an XML document inside the plug-in: it must be seen.
    heap::counts().reset();
    juce::MemoryBlock state;
    {
        const heap::Armed armed;
        plugin->getStateInformation (state);
    }
    heap::clearModule();
    EXPECT_GT (heap::counts().malloc.load(), 0);
    EXPECT_GT (heap::counts().free.load(), 0);
}

TEST_P (RealtimeHost, ProcessingMakesNoHeapCallInThePlugInWhateverTheBlockLength)
{
    if (! heap::available())
        GTEST_SKIP() << "an instrumented build keeps its own allocator";
    auto plugin = create (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->enableAllBuses());
    plugin->prepareToPlay (48000.0, 512);
    ASSERT_EQ (plugin->getTotalNumInputChannels(), 4);
    ASSERT_TRUE (heap::onlyFromModule (moduleName (GetParam())));

    const auto params = host::ownParameters (*plugin);
    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    juce::Random random (7);

    // Growing and shrinking on purpose first, then at random, never beyond the announced 512.
    std::vector<int> lengths { 64, 128, 512, 1, 2, 256, 511, 512, 32, 480, 33, 500 };
    for (int i = 0; i < 400; ++i)
        lengths.push_back (1 + random.nextInt (512));

    for (size_t b = 0; b < lengths.size(); ++b)
    {
        const auto n = lengths[b];
        if (b % 10 == 0)
            for (auto* p : params)
                p->setValue (random.nextFloat());

        midi.clear();
        if (b % 17 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 40 + (int) b % 40, (juce::uint8) 90), 0);
        if (b % 17 == 9)
            midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (int) b % 40), 0);

        buffer.setSize (4, n, false, false, true);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);

        heap::counts().reset();
        {
            const heap::Armed armed;
            plugin->processBlock (buffer, midi);
        }
        ASSERT_EQ (heap::counts().total(), 0)
            << "block " << b << " of " << n << " samples after " << (b > 0 ? lengths[b - 1] : 0) << ": malloc "
            << heap::counts().malloc.load() << ", calloc " << heap::counts().calloc.load() << ", realloc "
            << heap::counts().realloc.load() << ", free " << heap::counts().free.load();

        if (b % 50 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    heap::clearModule();
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, RealtimeHost, host::bothFormats(), host::formatName);
