// Speed of Mirravane against its peers, measured side by side in one run on one core.
// Each candidate processes the same buffers; rounds alternate between candidates so that drift in
// the machine's speed hits all of them alike. Figures are thread CPU time, medians over rounds.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/ReverbEngine.h"

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <map>
#include <sched.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double seconds = 10.0;

// MIRRAVANE_BENCH_ROUNDS overrides the number of rounds (more rounds steady the medians on a busy
// machine); MIRRAVANE_BENCH_ONLY, a list of words, keeps the candidates whose names hold one of them.
int rounds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_BENCH_ROUNDS", "5");
    return juce::jlimit (1, 1000, text.getIntValue());
}

bool wanted (const std::string& name)
{
    const auto only = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_BENCH_ONLY", {}), ",", {});
    if (only.isEmpty())
        return true;
    for (const auto& word : only)
        if (juce::String (name).containsIgnoreCase (word.trim()))
            return true;
    return false;
}

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// Noise bursts of 150 ms once a second, so both the input-driven and the tail-only work are measured.
juce::AudioBuffer<float> makeInput()
{
    juce::AudioBuffer<float> input (2, (int) (seconds * sampleRate));
    juce::Random random (7);
    for (int n = 0; n < input.getNumSamples(); ++n)
    {
        const auto inBurst = (n % (int) sampleRate) < (int) (0.15 * sampleRate);
        for (int c = 0; c < 2; ++c)
            input.setSample (c, n, inBurst ? 0.5f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f);
    }
    return input;
}

struct Candidate
{
    std::string name;
    std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)> process;
    std::vector<double> costs; // CPU seconds per second of audio
    double median() { std::sort (costs.begin(), costs.end()); return costs.empty() ? 0.0 : costs[costs.size() / 2]; }
};

// The first plug-in in `path` (a bundle or library may hold several) whose name is `name`, or the
// first of all when `name` is empty.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const juce::String& path,
                                                       const juce::String& name = {})
{
    juce::OwnedArray<juce::PluginDescription> found;
    if (path.startsWith ("http") || juce::File (path).exists()) // an LV2 plug-in may be named by its URI
        format.findAllTypesForFile (found, path);

    const juce::PluginDescription* chosen = nullptr;
    for (auto* d : found)
        if (name.isEmpty() || d->name.equalsIgnoreCase (name))
        {
            chosen = d;
            break;
        }
    if (chosen == nullptr)
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*chosen, sampleRate, blockSize, error);
    if (instance != nullptr)
    {
        instance->enableAllBuses();
        instance->disableNonMainBuses();
        instance->prepareToPlay (sampleRate, blockSize);
    }
    return instance;
}

void setByName (juce::AudioPluginInstance& plugin, const juce::String& name, float normalised)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            p->setValueNotifyingHost (normalised);
}

Candidate hosted (const std::string& name, juce::AudioPluginInstance& plugin)
{
    return { name, [&plugin] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { plugin.processBlock (b, m); }, {} };
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::ScopedNoDenormals noDenormals; // as every host's audio thread runs

    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (0, &one);
    sched_setaffinity (0, sizeof (one), &one);

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    auto hall = loadPlugin (vst3, MIRRAVANE_VST3_PATH);
    auto cathedral = loadPlugin (vst3, MIRRAVANE_VST3_PATH);
    auto spectral = loadPlugin (vst3, MIRRAVANE_VST3_PATH);
    auto modulated = loadPlugin (vst3, MIRRAVANE_VST3_PATH);
    auto switching = loadPlugin (vst3, MIRRAVANE_VST3_PATH);
    auto dragonfly = loadPlugin (lv2, "/usr/lib/lv2/DragonflyHallReverb.lv2");
    auto calf = juce::File ("/usr/lib/lv2/calf.lv2").exists() ? loadPlugin (lv2, "http://calf.sourceforge.net/plugins/Reverb") : nullptr;
    juce::LADSPAPluginFormat ladspa;
    auto zita = loadPlugin (ladspa, "/usr/lib/ladspa/zita-reverbs.so", "zita-reverb");
    auto lv2Hall = loadPlugin (lv2, MIRRAVANE_LV2_PATH);
    if (hall == nullptr || cathedral == nullptr || spectral == nullptr || modulated == nullptr || switching == nullptr)
    {
        std::cerr << "cannot load " << MIRRAVANE_VST3_PATH << std::endl;
        return 1;
    }

    setByName (*cathedral, "Mode", 4.0f / 6.0f);
    setByName (*spectral, "Freeze Mode", 1.0f);
    setByName (*modulated, "Mod 1 Source", 1.0f / 6.0f);  // LFO 1
    setByName (*modulated, "Mod 1 Target", 1.0f / 14.0f); // Size
    setByName (*modulated, "Mod 1 Depth", 0.75f);         // +50 %

    ReverbEngine engine;
    engine.prepare (sampleRate, blockSize);
    ReverbEngine baselineEngine;
    baselineEngine.baselineOnly = true;
    baselineEngine.prepare (sampleRate, blockSize);

    juce::Reverb juceReverb;
    juceReverb.setSampleRate (sampleRate);

    std::vector<Candidate> candidates;
    candidates.push_back (hosted ("Mirravane processBlock, Hall", *hall));
    candidates.push_back (hosted ("Mirravane processBlock, Cathedral", *cathedral));
    candidates.push_back (hosted ("Mirravane processBlock, Spectral freeze", *spectral));
    candidates.push_back (hosted ("Mirravane processBlock, LFO 1 on Size", *modulated));
    if (lv2Hall != nullptr)
        candidates.push_back (hosted ("Mirravane processBlock, Hall (LV2)", *lv2Hall));
    // Hall and Plate swapped every fifth block: most blocks lie inside a switch's cross-fade, where
    // two networks run (and each switch copies the running one).
    juce::AudioProcessorParameter* modeParameter = nullptr;
    for (auto* p : switching->getParameters())
        if (p->getName (100) == "Mode")
            modeParameter = p;
    int switchingBlocks = 0;
    const auto switchingIndex = candidates.size();
    candidates.push_back ({ "Mirravane processBlock, mode switch / 5 blocks", [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m)
                            {
                                if (modeParameter != nullptr && switchingBlocks++ % 5 == 0)
                                    modeParameter->setValueNotifyingHost ((switchingBlocks / 5) % 2 == 0 ? 0.0f : 1.0f / 6.0f);
                                switching->processBlock (b, m);
                            }, {} });
    candidates.push_back ({ std::string ("Mirravane engine alone, Hall (") + ReverbEngine::pathName() + ")", [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer&)
                            {
                                engine.update();
                                engine.process (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples());
                            }, {} });
    candidates.push_back ({ "Mirravane engine alone, Hall (baseline)", [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer&)
                            {
                                baselineEngine.update();
                                baselineEngine.process (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples());
                            }, {} });
    // Earlier builds of the plug-in, for before-and-after figures in the same run:
    // MIRRAVANE_BENCH_BEFORE=label=/path/to/Mirravane.vst3[,label=/path...].
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> earlier;
    for (const auto& entry : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_BENCH_BEFORE", {}), ",", {}))
    {
        const auto label = entry.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto path = entry.fromFirstOccurrenceOf ("=", false, false).trim();
        for (const auto spectralFreeze : { false, true })
        {
            auto plugin = loadPlugin (vst3, path);
            if (plugin == nullptr)
            {
                std::cerr << "cannot load " << path << ": left out" << std::endl;
                break;
            }
            if (spectralFreeze)
                setByName (*plugin, "Freeze Mode", 1.0f);
            const auto name = (label + ": processBlock, " + (spectralFreeze ? "Spectral freeze" : "Hall")).toStdString();
            candidates.push_back (hosted (name, *plugin));
            earlier.push_back (std::move (plugin));
        }
    }

    const auto juceIndex = candidates.size();
    candidates.push_back ({ "juce::Reverb", [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer&)
                            { juceReverb.processStereo (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples()); }, {} });

    // The peers, when their Debian packages are installed.
    struct Peer { const char* name; juce::AudioPluginInstance* plugin; const char* package; };
    const Peer peers[] { { "Dragonfly Hall (LV2)", dragonfly.get(), "dragonfly-reverb-lv2" },
                         { "Calf Reverb (LV2)", calf.get(), "calf-plugins" },
                         { "zita-reverb (LADSPA)", zita.get(), "rev-plugins" } };
    std::map<std::string, size_t> peerIndex;
    for (const auto& peer : peers)
    {
        if (peer.plugin == nullptr)
        {
            std::cerr << peer.name << " not found (apt-get install " << peer.package << "): left out" << std::endl;
            continue;
        }
        peerIndex[peer.name] = candidates.size();
        candidates.push_back (hosted (peer.name, *peer.plugin));
    }

    const auto input = makeInput();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi, noMidi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0); // holds the Spectral freeze

    const auto numRounds = rounds();
    for (int round = 0; round < numRounds; ++round)
    {
        for (auto& candidate : candidates)
        {
            if (! wanted (candidate.name))
                continue;
            const auto freezeByKey = candidate.name.find ("Spectral") != std::string::npos;
            const auto start = threadSeconds();
            for (int pos = 0; pos + blockSize <= input.getNumSamples(); pos += blockSize)
            {
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, input, c, pos, blockSize);
                candidate.process (block, (freezeByKey && pos == 0) ? midi : noMidi);
            }
            candidate.costs.push_back ((threadSeconds() - start) / seconds);
        }
    }

    const auto juceCost = candidates[juceIndex].median();
    const auto costOf = [&] (const char* name) { return peerIndex.count (name) ? candidates[peerIndex[name]].median() : 0.0; };
    const auto dragonflyCost = costOf ("Dragonfly Hall (LV2)");
    const auto zitaCost = costOf ("zita-reverb (LADSPA)");

    std::cout << "Mirravane benchmark: " << seconds << " s of stereo " << sampleRate / 1000.0 << " kHz audio in " << blockSize
              << "-sample blocks, " << numRounds << " rounds, one core, median thread CPU time\n\n";
    std::cout << std::left << std::setw (48) << "candidate" << std::right << std::setw (12) << "x real time"
              << std::setw (14) << "ns/sample" << std::setw (14) << "cost / juce" << std::setw (18) << "cost / Dragonfly"
              << std::setw (14) << "cost / zita" << "\n";
    const auto ratio = [] (double a, double b) { return a > 0.0 && b > 0.0 ? a / b : 0.0; };
    for (auto& c : candidates)
    {
        const auto cost = c.median();
        if (cost <= 0.0)
            continue;
        std::cout << std::left << std::setw (48) << c.name << std::right << std::fixed << std::setprecision (0) << std::setw (12)
                  << 1.0 / cost << std::setprecision (1) << std::setw (14) << cost / sampleRate * 1.0e9
                  << std::setprecision (2) << std::setw (14) << ratio (cost, juceCost);
        std::cout << std::setw (18);
        if (dragonflyCost > 0.0) std::cout << cost / dragonflyCost; else std::cout << "-";
        std::cout << std::setw (14);
        if (zitaCost > 0.0) std::cout << cost / zitaCost; else std::cout << "-";
        std::cout << "\n";
    }

    const auto full = candidates[0].median();
    const auto alone = candidates[switchingIndex + 1].median();
    std::cout << "\nFull processBlock (Hall): " << std::setprecision (0) << ratio (1.0, full) << "x real time";
    std::cout << "; " << std::setprecision (2) << ratio (full, zitaCost) << " x zita-reverb (target at most 2, aim 1)"
              << "; engine alone " << ratio (alone, zitaCost) << " x zita-reverb (target at most 1.5)";
    std::cout << "; " << std::setprecision (2) << ratio (full, dragonflyCost) << " x Dragonfly Hall (target at most 0.22)";
    std::cout << "\nCathedral, Spectral freeze and a modulation route against the default: " << ratio (candidates[1].median(), full) << ", "
              << ratio (candidates[2].median(), full) << ", " << ratio (candidates[3].median(), full) << " (target at most 1.5 each)"
              << "\nInside mode-switch fades: " << ratio (candidates[switchingIndex].median(), full) << " x the default"
              << "\n(0 where a candidate was left out)" << std::endl;
    return 0;
}
