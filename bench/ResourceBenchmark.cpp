// Resource benchmark: memory per instance, CPU with the editor closed and open, scaling over
// instances, and the cost of a decaying tail after the input stops. It prints figures only; how
// fast is fast enough is for the reader to judge.
//
// Run under xvfb-run -a (or any X display) to include the editor figures.

#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <malloc.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

void installHostLikeXErrorHandler();

namespace
{
constexpr int blockSize = 512;
constexpr double cpuRate = 48000.0;
constexpr int rounds = 3;
constexpr int scalingRounds = 5; // the one-instance run is short, so it needs a few more
constexpr int sliceRounds = 7; // 1-s slices are short: more rounds keep one disturbed slice from showing

//==============================================================================
// Clocks and counters

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

double wallSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Bytes handed out by malloc: the arenas' used chunks plus the chunks glibc maps on their own.
// Large buffers (the capture ring) often land in the second group, which uordblks alone misses.
struct HeapCount
{
    size_t arena = 0;   // uordblks
    size_t mapped = 0;  // hblkhd

    double total() const { return (double) arena + (double) mapped; }
};

HeapCount heapInUse()
{
    const auto info = mallinfo2();
    return { info.uordblks, info.hblkhd };
}

// Read with plain system calls so that the measurement itself allocates nothing.
size_t residentBytes()
{
    char text[128] {};
    const auto fd = open ("/proc/self/statm", O_RDONLY);
    if (fd < 0)
        return 0;

    const auto length = read (fd, text, sizeof (text) - 1);
    close (fd);
    if (length <= 0)
        return 0;

    unsigned long long totalPages = 0, residentPages = 0;
    if (std::sscanf (text, "%llu %llu", &totalPages, &residentPages) != 2)
        return 0;

    return (size_t) residentPages * (size_t) sysconf (_SC_PAGESIZE);
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const auto mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

double megabytes (double bytes) { return bytes / 1.0e6; }

void printHeading (const char* text)
{
    std::printf ("\n%s\n", text);
    std::printf ("%s\n", std::string (std::strlen (text), '=').c_str());
}

//==============================================================================
// Signals and processing

void setPlainValue (MirravaneProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Bursts of stereo noise, 100 ms long every 500 ms at half scale: a drum-like input that keeps
// the tail moving between hits.
juce::AudioBuffer<float> makeNoiseBursts (double rate, double seconds)
{
    const auto length = (int) std::lround (rate * seconds);
    const auto period = (int) std::lround (rate * 0.5);
    const auto burst = (int) std::lround (rate * 0.1);

    juce::AudioBuffer<float> audio (2, length);
    juce::Random random (1234);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < length; ++n)
            audio.setSample (c, n, n % period < burst ? 0.5f * (2.0f * random.nextFloat() - 1.0f) : 0.0f);

    return audio;
}

// Full-scale stereo noise followed by digital silence.
juce::AudioBuffer<float> makeNoiseThenSilence (double rate, double noiseSeconds, double silenceSeconds)
{
    const auto noiseLength = (int) std::lround (rate * noiseSeconds);
    const auto length = noiseLength + (int) std::lround (rate * silenceSeconds);

    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    juce::Random random (5678);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < noiseLength; ++n)
            audio.setSample (c, n, 2.0f * random.nextFloat() - 1.0f);

    return audio;
}

// Copies `source` from `start` (wrapping round its end) into `block`, then runs the block.
void processFrom (MirravaneProcessor& processor, const juce::AudioBuffer<float>& source, juce::int64 start,
                  juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const auto length = (juce::int64) source.getNumSamples();

    for (int n = 0; n < block.getNumSamples(); ++n)
    {
        const auto from = (int) ((start + n) % length);
        block.setSample (0, n, source.getSample (0, from));
        block.setSample (1, n, source.getSample (1, from));
    }

    processor.processBlock (block, midi);
}

std::unique_ptr<MirravaneProcessor> makePreparedProcessor (double rate)
{
    auto processor = std::make_unique<MirravaneProcessor>();
    processor->setPlayConfigDetails (2, 2, rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    return processor;
}

//==============================================================================
// 1. Memory

struct MemoryFigure
{
    double heapBytes = 0.0;
    double rssBytes = 0.0;
    double arenaBytes = 0.0; // the part of heapBytes that uordblks alone sees
};

// Mean growth of the heap and of the resident set per live object. One object is made and dropped
// first so that process-wide one-offs (singletons, font caches, malloc's own tables) stay out.
MemoryFigure measurePerInstance (int count, const std::function<std::shared_ptr<void>()>& make)
{
    make().reset();
    malloc_trim (0);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    std::vector<std::shared_ptr<void>> alive;
    alive.reserve ((size_t) count);

    const auto heapBefore = heapInUse();
    const auto rssBefore = residentBytes();

    for (int i = 0; i < count; ++i)
        alive.push_back (make());

    // Let threads started by the objects reach their idle wait before counting.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));

    const auto heapAfter = heapInUse();
    const auto rssAfter = residentBytes();

    alive.clear();
    malloc_trim (0);

    return { (heapAfter.total() - heapBefore.total()) / count,
             ((double) rssAfter - (double) rssBefore) / count,
             ((double) heapAfter.arena - (double) heapBefore.arena) / count };
}

template <typename Object>
std::function<std::shared_ptr<void>()> maker (std::function<void (Object&)> prepare)
{
    return [prepare]
    {
        auto object = std::make_shared<Object>();
        prepare (*object);
        return std::shared_ptr<void> (object);
    };
}

// What the design's buffers take, element by element, in bytes.
struct DesignBuffers
{
    double captureRing = 0.0;
    double spectrumTaps = 0.0;
    double reverbEngine = 0.0;
    double freezeModes = 0.0;
    double loudnessMatch = 0.0;
    double blockBuffers = 0.0;

    double total() const
    {
        return captureRing + spectrumTaps + reverbEngine + freezeModes + loudnessMatch + blockBuffers;
    }
};

// The framework's delay line keeps two samples beyond its maximum delay (and never fewer than 4).
double delayLineFloats (int maximumDelay)
{
    return (double) std::max (4, maximumDelay + 2);
}

DesignBuffers designBuffers (double rate, int block)
{
    constexpr double floatBytes = sizeof (float);
    DesignBuffers d;

    // The last 32 s of the stereo wet signal.
    d.captureRing = std::ceil (32.0 * rate) * 2.0 * floatBytes;

    // Each tap: a queue of 32768 stereo frames, two 1024-sample histories, a 2048-float transform
    // buffer, a 1024-point window, four 64-band arrays and a 64-entry table of {int, int, float}.
    const auto tapFloats = 32768.0 * 2.0 + 2.0 * 1024.0 + 2048.0 + 1024.0 + 4.0 * 64.0;
    d.spectrumTaps = 2.0 * (tapFloats * floatBytes + 64.0 * 12.0);

    // Eight main lines of 0.6 s, eight inner lines of 0.15 s, two predelay lines of 2.1 s and
    // eight diffuser allpasses of 50 ms.
    const auto engineFloats = 8.0 * delayLineFloats ((int) (0.6 * rate))
                            + 8.0 * delayLineFloats ((int) (0.15 * rate))
                            + 2.0 * delayLineFloats ((int) (2.1 * rate))
                            + 8.0 * delayLineFloats ((int) (0.05 * rate));
    d.reverbEngine = engineFloats * floatBytes;

    // Two comb lines down to 20 Hz, the 2048-sample input ring, the 4096-float analysis and
    // synthesis buffers, two 1025-bin spectra, two 4096-sample overlap-add rings and the window.
    const auto freezeFloats = 2.0 * delayLineFloats ((int) (rate / 20.0) + 4)
                            + 2048.0 + 2.0 * 4096.0 + 2.0 * 1025.0 + 2.0 * 4096.0 + 2048.0;
    d.freezeModes = freezeFloats * floatBytes;

    // Two 400 ms power rings and the stereo dry copy of one block.
    d.loudnessMatch = (2.0 * (double) std::max (1L, std::lround (0.4 * rate)) + 2.0 * block) * floatBytes;

    // The wet buffer and the mono sums.
    d.blockBuffers = (2.0 * block + 2.0 * block) * floatBytes;

    return d;
}

void printMemoryRow (const char* name, double design, const MemoryFigure& measured, bool separable = true)
{
    if (separable)
        std::printf ("  %-28s %12.3f %12.3f %10.2f %12.3f\n", name, megabytes (design), megabytes (measured.heapBytes),
                     design > 0.0 ? measured.heapBytes / design : 0.0, megabytes (measured.rssBytes));
    else
        std::printf ("  %-28s %12.3f %12s %10s %12s\n", name, megabytes (design), "-", "-", "-");
}

void reportMemory (double rate, int instances)
{
    char heading[160];
    std::snprintf (heading, sizeof (heading), "1. Memory per instance at %.0f Hz, %d-sample blocks (mean of %d instances, MB = 10^6 bytes)",
                   rate, blockSize, instances);
    printHeading (heading);

    const auto design = designBuffers (rate, blockSize);

    const auto whole = measurePerInstance (instances, [rate] { return std::shared_ptr<void> (makePreparedProcessor (rate)); });

    const auto capture = measurePerInstance (instances, maker<TailCapture> ([rate] (TailCapture& c) { c.prepare (rate); }));
    const auto tap = measurePerInstance (instances, maker<SpectrumTap> ([rate] (SpectrumTap& t) { t.setSampleRate (rate); }));
    const auto engine = measurePerInstance (instances, maker<ReverbEngine> ([rate] (ReverbEngine& e) { e.prepare (rate, blockSize); }));
    const auto freeze = measurePerInstance (instances, maker<FreezeModes> ([rate] (FreezeModes& f) { f.prepare (rate); }));
    const auto loudness = measurePerInstance (instances, maker<LoudnessMatch> ([rate] (LoudnessMatch& l) { l.prepare (rate, 2, blockSize); }));

    const MemoryFigure taps { 2.0 * tap.heapBytes, 2.0 * tap.rssBytes, 2.0 * tap.arenaBytes };
    const auto partsHeap = capture.heapBytes + taps.heapBytes + engine.heapBytes + freeze.heapBytes + loudness.heapBytes;
    const auto partsRss = capture.rssBytes + taps.rssBytes + engine.rssBytes + freeze.rssBytes + loudness.rssBytes;
    const MemoryFigure rest { whole.heapBytes - partsHeap, whole.rssBytes - partsRss, 0.0 };

    std::printf ("  %-28s %12s %12s %10s %12s\n", "part (each prepared alone)", "design MB", "heap MB", "heap/design", "RSS MB");
    printMemoryRow ("tail capture ring", design.captureRing, capture);
    printMemoryRow ("spectrum taps (2)", design.spectrumTaps, taps);
    printMemoryRow ("reverb engine", design.reverbEngine, engine);
    printMemoryRow ("freeze modes", design.freezeModes, freeze);
    printMemoryRow ("loudness match", design.loudnessMatch, loudness);
    printMemoryRow ("wet and mono block buffers", design.blockBuffers, {}, false);
    std::printf ("  %-28s %12s %12.3f %10s %12.3f\n", "everything else", "-", megabytes (rest.heapBytes), "-", megabytes (rest.rssBytes));
    std::printf ("  %-28s %12.3f %12.3f %10.2f %12.3f\n", "whole processor", megabytes (design.total()),
                 megabytes (whole.heapBytes), whole.heapBytes / design.total(), megabytes (whole.rssBytes));
    std::printf ("  (everything else = whole processor - the parts above: parameters, A/B, history, modulation,\n"
                 "   block buffers, the processor object itself. heap = uordblks + hblkhd; uordblks alone counts\n"
                 "   %.3f MB of the whole processor, the rest sits in chunks that glibc maps separately)\n",
                 megabytes (whole.arenaBytes));
}

//==============================================================================
// 2. CPU in real time, editor closed and open

struct PacedFigure
{
    double processCorePercent = 0.0;
    double audioThreadPercent = 0.0;
    double worstBlockMs = 0.0;    // wall clock
    double worstBlockCpuMs = 0.0; // the audio thread's own CPU time
    int lateBlocks = 0;
};

// A fixed piece of arithmetic standing in for a block's processing (about 0.1 ms here): its worst
// block and late blocks are the machine's own jitter (a virtual machine's stolen time counts as the
// thread's CPU time), to read the plug-in's worst blocks against.
void fixedWork() noexcept
{
    volatile float sink = 0.0f;
    float x = 0.0f;
    for (int i = 0; i < 12000; ++i)
        x += std::sin ((float) i * 0.001f);
    sink = x;
    juce::ignoreUnused (sink);
}

// An audio thread runs the processor at the pace of the wall clock while this (the message)
// thread runs the event loop; the editor, if one is on screen, works as it would in a host.
// Without a processor only the event loop runs: the harness's own cost; with `control` the audio
// thread does the fixed work instead.
PacedFigure runPaced (MirravaneProcessor* processor, const juce::AudioBuffer<float>& input, double seconds,
                      bool control = false)
{
    std::atomic<bool> stop { false };
    PacedFigure figure;
    double audioCpu = 0.0, audioWall = 0.0;

    const auto cpuBefore = processCpuSeconds();
    const auto wallBefore = wallSeconds();

    std::thread audio ([&]
    {
        if (processor == nullptr && ! control)
            return;

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> (blockSize / cpuRate));

        const auto cpuStart = threadCpuSeconds();
        const auto wallStart = wallSeconds();
        auto deadline = std::chrono::steady_clock::now();
        juce::int64 position = 0;

        while (! stop.load())
        {
            const auto blockStart = wallSeconds();
            const auto blockCpuStart = threadCpuSeconds();
            if (processor != nullptr)
                processFrom (*processor, input, position, block, midi);
            else
                fixedWork();
            figure.worstBlockCpuMs = std::max (figure.worstBlockCpuMs, 1000.0 * (threadCpuSeconds() - blockCpuStart));
            figure.worstBlockMs = std::max (figure.worstBlockMs, 1000.0 * (wallSeconds() - blockStart));
            position += blockSize;

            deadline += period;
            if (std::chrono::steady_clock::now() > deadline)
                ++figure.lateBlocks;
            std::this_thread::sleep_until (deadline);
        }

        audioCpu = threadCpuSeconds() - cpuStart;
        audioWall = wallSeconds() - wallStart;
    });

    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) std::lround (seconds * 1000.0));
    stop.store (true);
    audio.join();

    figure.processCorePercent = 100.0 * (processCpuSeconds() - cpuBefore) / (wallSeconds() - wallBefore);
    figure.audioThreadPercent = audioWall > 0.0 ? 100.0 * audioCpu / audioWall : 0.0;
    return figure;
}

struct PacedSummary
{
    std::vector<double> processPercent, audioPercent, worstMs, worstCpuMs;
    int lateBlocks = 0;

    void add (const PacedFigure& f)
    {
        processPercent.push_back (f.processCorePercent);
        audioPercent.push_back (f.audioThreadPercent);
        worstMs.push_back (f.worstBlockMs);
        worstCpuMs.push_back (f.worstBlockCpuMs);
        lateBlocks += f.lateBlocks;
    }

    void print (const char* name, bool withAudio) const
    {
        if (processPercent.empty())
        {
            std::printf ("  %-26s %12s %14s %12s %12s %7s\n", name, "(no DISPLAY)", "-", "-", "-", "-");
            return;
        }

        if (withAudio)
            std::printf ("  %-26s %12.2f %14.2f %12.3f %12.3f %7d\n", name, median (processPercent), median (audioPercent),
                         *std::max_element (worstMs.begin(), worstMs.end()),
                         *std::max_element (worstCpuMs.begin(), worstCpuMs.end()), lateBlocks);
        else
            std::printf ("  %-26s %12.2f %14s %12s %12s %7s\n", name, median (processPercent), "-", "-", "-", "-");
    }
};

void reportEditorCpu (double seconds)
{
    char heading[160];
    std::snprintf (heading, sizeof (heading), "2. CPU per instance in real time, %.0f Hz, %d-sample blocks, %.0f s windows (median of %d rounds)",
                   cpuRate, blockSize, seconds, rounds);
    printHeading (heading);

    const auto hasDisplay = std::getenv ("DISPLAY") != nullptr;
    auto processor = makePreparedProcessor (cpuRate);
    const auto input = makeNoiseBursts (cpuRate, 2.0);

    PacedSummary idle, control, closed, open, openLarge, bare;

    for (int round = 0; round < rounds; ++round)
    {
        idle.add (runPaced (nullptr, input, seconds));
        control.add (runPaced (nullptr, input, seconds, true));
        closed.add (runPaced (processor.get(), input, seconds));

        if (! hasDisplay)
            continue;

        // The window at its default size and at the largest the host may give it.
        for (auto* summary : { &open, &openLarge })
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
            if (summary == &openLarge)
                editor->setSize (1650, 1350);
            editor->addToDesktop (0);
            editor->setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (500); // first paint, fonts, thumbnails

            summary->add (runPaced (processor.get(), input, seconds));

            editor.reset();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        }

        // What the framework's own window costs with nothing in it that moves: one opaque component
        // the size of the editor, painted once. The part of the editor's cost no plug-in code can take.
        {
            struct Bare : juce::Component
            {
                void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
            } window;
            window.setOpaque (true);
            window.setSize (880, 720);
            window.addToDesktop (0);
            window.setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
            bare.add (runPaced (processor.get(), input, seconds));
            window.removeFromDesktop();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        }
    }

    std::printf ("  %-26s %12s %14s %12s %12s %7s\n", "", "process CPU", "audio thread", "worst block", "worst block", "late");
    std::printf ("  %-26s %12s %14s %12s %12s %7s\n", "", "% of a core", "% of real time", "wall ms", "CPU ms", "blocks");
    idle.print ("event loop only, no audio", false);
    control.print ("fixed work, no plug-in", true);
    closed.print ("editor closed", true);
    open.print ("editor open, 880 x 720", true);
    openLarge.print ("editor open, 1650 x 1350", true);
    bare.print ("empty window, 880 x 720", true);
    if (! open.processPercent.empty())
    {
        std::printf ("  open over closed, %% of a core: %.2f at 880 x 720 (target 3), %.2f at 1650 x 1350 (target 6)\n",
                     median (open.processPercent) - median (closed.processPercent),
                     median (openLarge.processPercent) - median (closed.processPercent));
        std::printf ("  an empty framework window over closed, %% of a core: %.2f\n", median (bare.processPercent) - median (closed.processPercent));
    }

    std::printf ("  (process CPU = getrusage over the window: audio, message and capture threads; the X server's\n"
                 "   own work is not in it. The event-loop row is the harness's polling loop, in both others too.\n"
                 "   Worst block: the slowest block of all rounds, by the clock and by the audio thread's own CPU\n"
                 "   time; a gap between the two is time the thread was not running. Late blocks = blocks finished\n"
                 "   after their deadline, summed over the rounds. The fixed-work row shows what the machine alone\n"
                 "   does to the same paced thread: its worst block and late blocks are jitter, not work.)\n");
}

//==============================================================================
// 3. Scaling over instances

// Thread CPU seconds to run `count` instances over `input`, block by block, instance by instance.
double runInstances (int count, const juce::AudioBuffer<float>& input)
{
    std::vector<std::unique_ptr<MirravaneProcessor>> processors;
    std::vector<juce::AudioBuffer<float>> blocks;

    for (int i = 0; i < count; ++i)
    {
        processors.push_back (makePreparedProcessor (cpuRate));
        blocks.emplace_back (2, blockSize);
    }

    juce::MidiBuffer midi;
    const auto numBlocks = input.getNumSamples() / blockSize;
    const auto start = threadCpuSeconds();

    for (int b = 0; b < numBlocks; ++b)
        for (size_t i = 0; i < processors.size(); ++i)
            processFrom (*processors[i], input, (juce::int64) b * blockSize, blocks[i], midi);

    return threadCpuSeconds() - start;
}

void reportScaling (double seconds)
{
    char heading[160];
    std::snprintf (heading, sizeof (heading), "3. Scaling, %.0f s of noise bursts per instance, one thread, unpaced (median of %d rounds)",
                   seconds, scalingRounds);
    printHeading (heading);

    const std::vector<int> counts { 1, 2, 4, 8, 16 };
    const auto input = makeNoiseBursts (cpuRate, seconds);
    const auto audioSeconds = (double) (input.getNumSamples() / blockSize * blockSize) / cpuRate;
    std::vector<std::vector<double>> costs (counts.size());

    for (int round = 0; round < scalingRounds; ++round)
        for (size_t k = 0; k < counts.size(); ++k)
            costs[k].push_back (runInstances (counts[k], input) / audioSeconds);

    const auto singleCost = median (costs.front());

    std::printf ("  %-10s %26s %26s %22s\n", "instances", "CPU s per audio s, total", "CPU s per audio s, each", "each / single instance");
    for (size_t k = 0; k < counts.size(); ++k)
    {
        const auto total = median (costs[k]);
        const auto each = total / counts[k];
        std::printf ("  %-10d %26.4f %26.4f %22.2f\n", counts[k], total, each, each / singleCost);
    }
}

//==============================================================================
// 4. The tail running into silence

// Thread CPU seconds of each 1-s slice of `input` (the last slice may be shorter; costs are per
// second of audio in it).
std::vector<double> sliceCosts (double decaySeconds, const juce::AudioBuffer<float>& input)
{
    auto processor = makePreparedProcessor (cpuRate);
    setPlainValue (*processor, ParamID::decay, (float) decaySeconds);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto sliceLength = (juce::int64) cpuRate;
    const auto numBlocks = input.getNumSamples() / blockSize;
    const auto numSlices = (int) (((juce::int64) numBlocks * blockSize + sliceLength - 1) / sliceLength);

    std::vector<double> cpu ((size_t) numSlices, 0.0), audio ((size_t) numSlices, 0.0);

    for (int b = 0; b < numBlocks; ++b)
    {
        const auto position = (juce::int64) b * blockSize;
        const auto slice = (size_t) (position / sliceLength);

        const auto before = threadCpuSeconds();
        processFrom (*processor, input, position, block, midi);
        cpu[slice] += threadCpuSeconds() - before;
        audio[slice] += blockSize / cpuRate;
    }

    for (size_t s = 0; s < cpu.size(); ++s)
        cpu[s] /= audio[s];

    return cpu;
}

void reportDenormals()
{
    constexpr double noiseSeconds = 2.0, silenceSeconds = 28.0;
    const std::vector<double> decays { 30.0, 0.3 };

    char heading[200];
    std::snprintf (heading, sizeof (heading), "4. Tail into silence: %.0f s full-scale noise, then %.0f s of zeros (median of %d rounds)",
                   noiseSeconds, silenceSeconds, sliceRounds);
    printHeading (heading);

    const auto input = makeNoiseThenSilence (cpuRate, noiseSeconds, silenceSeconds);
    const auto noiseSlices = (size_t) noiseSeconds;

    // ratios[d][s]: cost of silent slice s relative to the noise part, for decay d.
    std::vector<std::vector<double>> ratios (decays.size());
    std::vector<double> noiseCost (decays.size());

    for (size_t d = 0; d < decays.size(); ++d)
    {
        std::vector<std::vector<double>> perRound;
        for (int round = 0; round < sliceRounds; ++round)
            perRound.push_back (sliceCosts (decays[d], input));

        const auto numSlices = perRound.front().size();
        std::vector<double> noiseRounds;
        for (const auto& costs : perRound)
            noiseRounds.push_back ((costs[0] + costs[1]) / (double) noiseSlices);
        noiseCost[d] = median (noiseRounds);

        for (size_t s = noiseSlices; s < numSlices; ++s)
        {
            std::vector<double> sliceRatios;
            for (size_t r = 0; r < perRound.size(); ++r)
                sliceRatios.push_back (perRound[r][s] / noiseRounds[r]);
            ratios[d].push_back (median (sliceRatios));
        }
    }

    std::printf ("  noise part, CPU s per audio s: decay %.1f s: %.4f, decay %.1f s: %.4f\n",
                 decays[0], noiseCost[0], decays[1], noiseCost[1]);
    std::printf ("  %-14s %22s %22s\n", "silent slice", "decay 30 s: / noise", "decay 0.3 s: / noise");

    for (size_t s = 0; s < ratios[0].size(); ++s)
        std::printf ("  %5zu - %2zu s %22.2f %22.2f\n", s + noiseSlices, s + noiseSlices + 1, ratios[0][s], ratios[1][s]);

    std::printf ("  %-14s %22.2f %22.2f\n", "max ratio", *std::max_element (ratios[0].begin(), ratios[0].end()),
                 *std::max_element (ratios[1].begin(), ratios[1].end()));
}

//==============================================================================
// 5. Sleeping in silence

// Thread CPU seconds that `processor` spends in `count` blocks of `source` (from `position` on);
// filling each block, the host's part, is not counted.
double timeBlocks (MirravaneProcessor& processor, const juce::AudioBuffer<float>& source, juce::int64& position, int count,
                   juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    double total = 0.0;
    for (int i = 0; i < count; ++i, position += blockSize)
    {
        const auto start = (int) (position % (source.getNumSamples() - blockSize));
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, start, blockSize);

        const auto before = threadCpuSeconds();
        processor.processBlock (block, midi);
        total += threadCpuSeconds() - before;
    }
    return total;
}

// Silence until the processor sleeps; returns the CPU seconds of the block that fell asleep (the
// one that checks and empties the network), or -1 if it never did within 30 s.
double silenceUntilAsleep (MirravaneProcessor& processor, const juce::AudioBuffer<float>& silence,
                           juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    juce::int64 position = 0;
    for (int i = 0; i < (int) (30.0 * cpuRate / blockSize); ++i)
    {
        const auto cost = timeBlocks (processor, silence, position, 1, block, midi);
        if (processor.isAsleep())
            return cost;
    }
    return -1.0;
}

void reportSleep()
{
    constexpr int cycles = 60, batch = 8;
    printHeading ("5. Sleeping in silence: CPU per block against a block with sound (interleaved, medians of 60 cycles)");

    const auto noise = makeNoiseThenSilence (cpuRate, 4.0, 0.0);
    const auto silence = makeNoiseThenSilence (cpuRate, 0.0, 1.0);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    // Side by side: sound in; silence with sleeping switched off (the cost of a silent instance
    // before it could sleep); silence asleep; and one that is woken by sound once per cycle.
    auto awake = makePreparedProcessor (cpuRate);
    auto sleepless = makePreparedProcessor (cpuRate);
    auto sleeper = makePreparedProcessor (cpuRate);
    auto waker = makePreparedProcessor (cpuRate);
    sleepless->setSleepAllowed (false);
    for (auto* p : { awake.get(), sleepless.get(), sleeper.get(), waker.get() })
        setPlainValue (*p, ParamID::decay, 0.3f);

    juce::int64 noisePos = 0, silentPos = 0, sleepPos = 0, wakePos = 0;
    timeBlocks (*sleepless, noise, noisePos, 20, block, midi);
    timeBlocks (*sleeper, noise, noisePos, 20, block, midi);
    timeBlocks (*waker, noise, noisePos, 20, block, midi);
    if (silenceUntilAsleep (*sleeper, silence, block, midi) < 0.0 || silenceUntilAsleep (*waker, silence, block, midi) < 0.0)
    {
        std::printf ("  did not fall asleep within 30 s of silence\n");
        return;
    }

    std::vector<double> active, silentAwake, asleep, waking, fallingAsleep;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        active.push_back (timeBlocks (*awake, noise, noisePos, batch, block, midi) / batch);
        silentAwake.push_back (timeBlocks (*sleepless, silence, silentPos, batch, block, midi) / batch);
        asleep.push_back (timeBlocks (*sleeper, silence, sleepPos, batch, block, midi) / batch);

        wakePos = 0;
        waking.push_back (timeBlocks (*waker, noise, wakePos, 1, block, midi));
        timeBlocks (*waker, noise, wakePos, 9, block, midi);
        fallingAsleep.push_back (silenceUntilAsleep (*waker, silence, block, midi));
    }

    const auto reference = median (active);
    std::printf ("  block with sound: %.1f us per %d-sample block at %.0f Hz\n", reference * 1.0e6, blockSize, cpuRate);
    std::printf ("  %-44s %12s %12s\n", "", "us / block", "/ sound");
    const auto row = [&] (const char* name, const std::vector<double>& costs) {
        std::printf ("  %-44s %12.2f %12.4f\n", name, median (costs) * 1.0e6, median (costs) / reference);
    };
    row ("silence, sleeping switched off", silentAwake);
    row ("silence, asleep", asleep);
    row ("the block that wakes it", waking);
    row ("the block that falls asleep (checks the network)", fallingAsleep);
}
} // namespace

//==============================================================================
int main()
{
    installHostLikeXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    std::printf ("Mirravane resource benchmark (%u hardware threads)\n", std::thread::hardware_concurrency());

    // MIRRAVANE_RESOURCE_EDITOR_ONLY=1 measures only the window's CPU (section 2).
    const auto editorOnly = juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_RESOURCE_EDITOR_ONLY", {}).getIntValue() != 0;
    if (! editorOnly)
    {
        reportMemory (48000.0, 4);
        reportMemory (192000.0, 3);
    }
    reportEditorCpu (5.0);
    if (! editorOnly)
    {
        reportScaling (10.0);
        reportDenormals();
        reportSleep();
    }

    return 0;
}
