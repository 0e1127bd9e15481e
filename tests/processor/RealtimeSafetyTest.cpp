// Proves that the audio thread neither allocates nor locks once prepared: the test binary replaces
// the global allocator and pthread_mutex_lock with counting versions that count only while armed,
// and counts the C heap calls (malloc, calloc, realloc, free) as well (HeapCallCounter).

#include "processor/TestHelpers.h"

#include <gtest/gtest.h>

#include "HeapCallCounter.h"
#include "UniqueFolder.h"
#include "analysis/VisualiserRig.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
// Only the thread that sets this flag is counted, so work on other threads, such as the capture's
// render thread, never shows up in the counters.
thread_local bool armed = false;
std::atomic<int> allocations { 0 };
std::atomic<int> locks { 0 };

// Arms the calling thread for the lifetime of the object and disarms it when the object is
// destroyed.
struct Armed
{
    Armed() { armed = true; }
    ~Armed() { armed = false; }
};
} // namespace

void* operator new (std::size_t size)
{
    if (armed)
        ++allocations;
    // A zero-size request still needs a distinct non-null pointer, so it asks malloc for one byte.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// The array form forwards to the counted single-object form, so it is counted once and not twice.
void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (armed)
        ++allocations;
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
// The delete forms only release memory and are never counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    // Looks up the next definition of the symbol after this one, once, and keeps it in a
    // function-local static; every call then forwards to that real lock.
    static const auto real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (armed)
        ++locks;
    return real (mutex);
}

// Checks that the counters catch what they must, so a zero in the later tests means nothing
// happened and not that nothing was seen.
TEST (RealtimeSafety, TheCountersSeeAllocationsAndLocks)
{
    {
        const Armed scope;
        std::vector<int> v (10);
        juce::CriticalSection section;
        const juce::ScopedLock lock (section);
    }
    // exchange(0) both reads each counter and resets it, so the next test starts from zero.
    EXPECT_GT (allocations.exchange (0), 0);
    EXPECT_GT (locks.exchange (0), 0);

    if (! heap::available())
        GTEST_SKIP() << "an instrumented build keeps its own allocator";
    // Through pointers the compiler cannot see through, so no call is optimised away.
    auto* volatile allocate = &std::malloc;
    auto* volatile allocateZeroed = &std::calloc;
    auto* volatile reallocate = &std::realloc;
    auto* volatile release = &std::free;
    void* first = nullptr;
    // Cleared before arming so only the calls in the scope below are counted.
    heap::counts().reset();
    {
        const heap::Armed scope;
        first = allocate (16);
        // One calloc, one realloc and one free while armed. The free of `first` happens after the
        // scope closes, so every C heap counter ends at exactly 1.
        release (reallocate (allocateZeroed (4, 8), 64));
    }
    release (first);
    EXPECT_EQ (heap::counts().malloc.load(), 1);
    EXPECT_EQ (heap::counts().calloc.load(), 1);
    EXPECT_EQ (heap::counts().realloc.load(), 1);
    EXPECT_EQ (heap::counts().free.load(), 1);
}

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocksWhileEverythingMoves)
{
    allocations = 0;
    locks = 0;
    MirravaneProcessor p;
    // Enables the sidechain bus, which is why the buffer below has four channels: two main and two
    // sidechain.
    p.getBus (true, 1)->enable (true);
    constexpr int blockSize = 512;
    p.prepareToPlay (48000.0, blockSize);
    const auto captures = uniqueTempFolder ("mirravane-rt-capture");
    p.capture.setOutputFolder (captures);

    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (42);
    const auto& params = p.getParameters();

    // 1500 blocks of up to 512 samples is about 16 s at 48 kHz. That leaves room for ten capture
    // requests, at blocks 75, 225 and so on up to 1425.
    for (int b = 0; b < 1500; ++b)
    {
        // Tail captures render on their own thread while the blocks keep coming.
        if (b % 150 == 75)
            p.capture.requestRender (2.0);

        // Move every parameter (host automation happens outside the block).
        for (auto* param : params)
            param->setValueNotifyingHost (random.nextFloat());
        // These are set after the random sweep so they win over it. Freeze toggles every 100
        // blocks, freezeMode steps through 0, 1 and 2 every 200 blocks, and mode steps through
        // seven values every 50 blocks.
        test::set (p, "freeze", (b / 100) % 2 == 0 ? 1.0f : 0.0f);
        test::set (p, "freezeMode", (float) ((b / 200) % 3));
        test::set (p, "mode", (float) ((b / 50) % 7));
        test::set (p, "tailEqGain", -12.0f);

        midi.clear();
        if (b % 37 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 40 + b % 40, (juce::uint8) 90), 3);
        if (b % 37 == 20)
            midi.addEvent (juce::MidiMessage::noteOff (1, 40 + b % 40), 0);
        if (b % 53 == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, b % 2 == 0 ? 127 : 0), 1);

        // Every fifth block is full; the others have 1 to 512 samples, because nextInt(512) gives
        // 0 to 511.
        const auto n = b % 5 == 0 ? blockSize : 1 + random.nextInt (blockSize); // never more than announced
        // Resizing keeps the allocated memory and happens before arming, so it is never counted.
        buffer.setSize (4, n, false, false, true);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);

        // The heap counts are reset before every block so each block is judged alone.
        heap::counts().reset();
        {
            const Armed scope;
            const heap::Armed heapScope;
            // Every eleventh block takes the bypass path; block 0 is both full and bypassed.
            if (b % 11 == 0)
                p.processBlockBypassed (buffer, midi);
            else
                p.processBlock (buffer, midi);
        }
        // ASSERT stops at the first failing block, and the message names it.
        ASSERT_EQ (allocations.load(), 0) << "block " << b;
        ASSERT_EQ (heap::counts().total(), 0) << "block " << b << ": malloc " << heap::counts().malloc.load()
                                              << ", calloc " << heap::counts().calloc.load() << ", realloc "
                                              << heap::counts().realloc.load() << ", free " << heap::counts().free.load();
        ASSERT_EQ (locks.load(), 0) << "block " << b;
        ASSERT_TRUE (test::allFinite (buffer)) << "block " << b;
    }
    // At least one of the ten render requests must have finished.
    EXPECT_GT (p.capture.getSuccessCount(), 0);
    captures.deleteRecursively();
}

TEST (RealtimeSafety, TheTapsAnalyseWithoutAllocating)
{
    MirravaneProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (1);
    // Reset after construction and preparation, which are allowed to allocate.
    allocations = 0;

    for (int b = 0; b < 200; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        p.processBlock (buffer, midi);

        // The blocks are processed unarmed; only the analysis, on every third block, is counted.
        if (b % 3 == 0)
        {
            const Armed scope;
            p.tailTap.process();
            p.inputTap.process();
        }
        ASSERT_EQ (allocations.load(), 0) << "block " << b;
    }
    // Shows that the taps did real analysis and did not just skip their work.
    EXPECT_GT (p.tailTap.levelDb[20], -96.0f);
}

TEST (RealtimeSafety, AVisualiserTickAllocatesNothingOnceItsTextsHaveSettled)
{
    rig::VisualiserRig r;
    // Ninety warm-up ticks so the texts have reached their final sizes before any tick is counted.
    r.feedAndTick ({ rig::lowMasking }, 90); // the overlays and status texts settle

    for (int i = 0; i < 30; ++i)
    {
        // Feeding happens outside the armed scope; only the tick itself is counted.
        r.feed ({ rig::lowMasking });
        allocations = 0;
        {
            const Armed scope;
            r.tick();
        }
        ASSERT_EQ (allocations.load(), 0) << "tick " << i;
    }
    EXPECT_TRUE (r.visualiser.getMaskingLine().isNotEmpty());
}
