// Speed of Mirravane against its peers, measured side by side in one run on one core.
// Each candidate processes the same buffers; rounds alternate between candidates so that drift in
// the machine's speed hits all of them alike. Figures are thread CPU time, medians over rounds.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/ReverbEngine.h"

#include <algorithm>
#include <ctime>
#include <functional>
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
// machine); MIRRAVANE_BENCH_ONLY, a list of words, keeps the candidates whose names hold one of them
// (words with commas in them are separated by semicolons instead).
int rounds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_BENCH_ROUNDS", "5");
    return juce::jlimit (1, 1000, text.getIntValue());
}

bool wanted (const std::string& name)
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_BENCH_ONLY", {});
    const auto only = juce::StringArray::fromTokens (text, text.containsChar (';') ? ";" : ",", {});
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
juce::AudioBuffer<float> makeInput (double rate = sampleRate)
{
    juce::AudioBuffer<float> input (2, (int) (seconds * rate));
    juce::Random random (7);
    for (int n = 0; n < input.getNumSamples(); ++n)
    {
        const auto inBurst = (n % (int) rate) < (int) (0.15 * rate);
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
    double rate = sampleRate;  // of the audio it is given (its input is the same bursts at this rate)
    double median() { std::sort (costs.begin(), costs.end()); return costs.empty() ? 0.0 : costs[costs.size() / 2]; }
};

// The first plug-in in `path` (a bundle or library may hold several) whose name is `name`, or the
// first of all when `name` is empty.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const juce::String& path,
                                                       const juce::String& name = {}, double rate = sampleRate, bool sidechain = false)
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
    auto instance = format.createInstanceFromDescription (*chosen, rate, blockSize, error);
    if (instance != nullptr)
    {
        instance->enableAllBuses();
        if (! sidechain)
            instance->disableNonMainBuses();
        instance->prepareToPlay (rate, blockSize);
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

// The cost of each 64-sample block, thread CPU time, over `passes` runs through the input: what a host
// with small buffers sees, where one heavy block can miss its deadline.
struct BlockTimes
{
    double median = 0.0, p99 = 0.0; // seconds
};

BlockTimes timeSmallBlocks (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, int holdAt, int passes)
{
    constexpr int small = 64;
    juce::AudioBuffer<float> block (2, small);
    juce::MidiBuffer midi, noMidi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
    std::vector<double> times;
    times.reserve ((size_t) (passes * input.getNumSamples() / small));
    for (int pass = 0; pass < passes; ++pass)
    {
        for (int pos = 0; pos + small <= input.getNumSamples(); pos += small)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input, c, pos, small);
            const auto hold = pass == 0 && holdAt >= pos && holdAt < pos + small;
            const auto start = threadSeconds();
            plugin.processBlock (block, hold ? midi : noMidi);
            times.push_back (threadSeconds() - start);
        }
    }
    std::sort (times.begin(), times.end());
    return { times[times.size() / 2], times[(size_t) (0.99 * (double) (times.size() - 1))] };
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
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    const auto load = [&] (double rate = sampleRate, bool sidechain = false) -> juce::AudioPluginInstance*
    {
        auto plugin = loadPlugin (vst3, MIRRAVANE_VST3_PATH, {}, rate, sidechain);
        if (plugin == nullptr)
        {
            std::cerr << "cannot load " << MIRRAVANE_VST3_PATH << std::endl;
            std::exit (1);
        }
        instances.push_back (std::move (plugin));
        return instances.back().get();
    };

    auto dragonfly = loadPlugin (lv2, "/usr/lib/lv2/DragonflyHallReverb.lv2");
    auto calf = juce::File ("/usr/lib/lv2/calf.lv2").exists() ? loadPlugin (lv2, "http://calf.sourceforge.net/plugins/Reverb") : nullptr;
    juce::LADSPAPluginFormat ladspa;
    auto zita = loadPlugin (ladspa, "/usr/lib/ladspa/zita-reverbs.so", "zita-reverb");
    auto lv2Hall = loadPlugin (lv2, MIRRAVANE_LV2_PATH);

    // Where each setting holds its freeze: on the note at 0.1 s, after the first burst has gone in
    // (-1: no freeze). "Spectral freeze" holds from the first block, as earlier runs measured it.
    std::map<std::string, int> holdAt;
    std::vector<Candidate> candidates;
    const auto hostedHolding = [&] (const std::string& name, juce::AudioPluginInstance& plugin, int at)
    {
        holdAt[name] = at;
        candidates.push_back (hosted (name, plugin));
    };

    hostedHolding ("Mirravane processBlock, Hall", *load(), -1);
    const auto defaultIndex = (size_t) 0;
    if (lv2Hall != nullptr)
        candidates.push_back (hosted ("Mirravane processBlock, Hall (LV2)", *lv2Hall));

    // The sidechain bus on, fed the same bursts as the main input.
    auto* withSidechain = load (sampleRate, true);
    juce::AudioBuffer<float> fourChannels (4, blockSize);
    const auto sidechainIndex = candidates.size();
    candidates.push_back ({ "Mirravane processBlock, Hall, sidechain bus on", [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m)
                            {
                                const auto channels = withSidechain->getTotalNumInputChannels();
                                for (int c = 0; c < channels; ++c)
                                    fourChannels.copyFrom (c, 0, b, c % 2, 0, b.getNumSamples());
                                juce::AudioBuffer<float> view (fourChannels.getArrayOfWritePointers(), std::max (2, channels), b.getNumSamples());
                                withSidechain->processBlock (view, m);
                                for (int c = 0; c < 2; ++c)
                                    b.copyFrom (c, 0, view, c, 0, b.getNumSamples());
                            }, {} });

    const auto rate96Index = candidates.size();
    candidates.push_back (hosted ("Mirravane processBlock, Hall, 96 kHz", *load (96000.0)));
    candidates.back().rate = 96000.0;

    // Every other mode; each freeze flavour held; a route from LFO 1 (+50 %) to each target. The
    // same table sets up an earlier build's rows (MIRRAVANE_BENCH_BEFORE below).
    struct Variant
    {
        std::string name;
        std::function<void (juce::AudioPluginInstance&)> apply;
        int holdAt = -1;
    };
    std::vector<Variant> variants;
    for (int mode = 1; mode < ReverbEngine::numModes; ++mode)
        variants.push_back ({ ReverbEngine::modeNames[mode], [mode] (juce::AudioPluginInstance& p)
                              { setByName (p, "Mode", (float) mode / (float) (ReverbEngine::numModes - 1)); } });
    const char* flavours[] { "Normal", "Tuned", "Spectral" };
    for (int f = 0; f < 3; ++f)
        variants.push_back ({ std::string (flavours[f]) + " freeze held", [f] (juce::AudioPluginInstance& p) { setByName (p, "Freeze Mode", (float) f / 2.0f); },
                              (int) (0.1 * sampleRate) });
    const char* targets[] { "Mix", "Size", "Decay", "Predelay", "Tone", "Mod", "Width", "Duck",
                            "Low Cut", "Diffusion", "Early", "High Cut", "Bass Mult", "Bass Xover", "Duck Release" };
    constexpr int numTargets = (int) std::size (targets);
    for (int t = 0; t < numTargets; ++t)
        variants.push_back ({ std::string ("LFO 1 on ") + targets[t], [t] (juce::AudioPluginInstance& p)
                              {
                                  setByName (p, "Mod 1 Source", 1.0f / 6.0f); // LFO 1
                                  setByName (p, "Mod 1 Target", (float) t / (float) (numTargets - 1));
                                  setByName (p, "Mod 1 Depth", 0.75f);        // +50 %
                              } });

    // The modes and held freezes also get the 64-sample block table.
    std::vector<std::pair<std::string, juce::AudioPluginInstance*>> settings { { "Hall", instances[0].get() } };
    const auto firstVariant = candidates.size();
    for (const auto& variant : variants)
    {
        auto* plugin = load();
        variant.apply (*plugin);
        hostedHolding ("Mirravane processBlock, " + variant.name, *plugin, variant.holdAt);
        if (variant.name.rfind ("LFO", 0) != 0)
            settings.push_back ({ variant.name, plugin });
    }
    const auto lastVariant = candidates.size();
    hostedHolding ("Mirravane processBlock, Spectral freeze", *[&] { auto* p = load(); setByName (*p, "Freeze Mode", 1.0f); return p; }(), 0);

    // Hall and Plate swapped every fifth block: most blocks lie inside a switch's cross-fade, where
    // two networks run.
    auto* switching = load();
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

    // The engine alone, on each build of its loop this processor can run.
    ReverbEngine engine;
    engine.prepare (sampleRate, blockSize);
    ReverbEngine baselineEngine;
    baselineEngine.baselineOnly = true;
    baselineEngine.prepare (sampleRate, blockSize);
    const auto engineIndex = candidates.size();
    candidates.push_back ({ std::string ("Mirravane engine alone, Hall (") + ReverbEngine::pathName() + ")", [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer&)
                            {
                                engine.update();
                                engine.process (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples());
                            }, {} });
    const auto baselineIndex = candidates.size();
    candidates.push_back ({ "Mirravane engine alone, Hall (baseline)", [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer&)
                            {
                                baselineEngine.update();
                                baselineEngine.process (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples());
                            }, {} });

    // The engine alone in the modes that differ most from the default: Chamber's network, and the
    // same network behind the Nonlin and Reverse gates.
    std::vector<std::unique_ptr<ReverbEngine>> modeEngines;
    for (const auto mode : { ReverbEngine::chamber, ReverbEngine::nonlin, ReverbEngine::reverse })
    {
        auto& inMode = *modeEngines.emplace_back (std::make_unique<ReverbEngine>());
        inMode.params.mode = mode;
        inMode.prepare (sampleRate, blockSize);
        candidates.push_back ({ std::string ("Mirravane engine alone, ") + ReverbEngine::modeNames[mode], [&inMode] (juce::AudioBuffer<float>& b, juce::MidiBuffer&)
                                {
                                    inMode.update();
                                    inMode.process (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples());
                                }, {} });
    }

    // The engine alone with one setting moved at every control tick, as a route moves it and as the
    // processor hands it over (each block's ticks with the block): where the routes' cost lies,
    // inside the engine or around it.
    struct MovedSetting { const char* name; float ReverbEngine::Params::* setting; float centre, swing; };
    const MovedSetting movedSettings[] { { "Decay", &ReverbEngine::Params::decay, 2.5f, 1.0f },
                                         { "Size", &ReverbEngine::Params::size, 0.5f, 0.2f },
                                         { "Tone", &ReverbEngine::Params::tone, 0.6f, 0.2f } };
    std::vector<std::unique_ptr<ReverbEngine>> movedEngines;
    for (const auto& moved : movedSettings)
    {
        auto& moving = *movedEngines.emplace_back (std::make_unique<ReverbEngine>());
        moving.prepare (sampleRate, blockSize);
        candidates.push_back ({ std::string ("Mirravane engine alone, ") + moved.name + " moved at each tick", [&moving, moved, t = 0.0] (juce::AudioBuffer<float>& b, juce::MidiBuffer&) mutable
                                {
                                    std::array<ReverbEngine::Change, blockSize / ReverbEngine::controlInterval> changes;
                                    int numChanges = 0;
                                    for (int start = 0; start < b.getNumSamples() && numChanges < (int) changes.size(); start += ReverbEngine::controlInterval)
                                    {
                                        // A triangle of about 1.4 s, cheap to work out: the engine's cost is what counts.
                                        t = t >= 1.0 ? t - 1.0 : t + 1.0 / 2048.0;
                                        auto& change = changes[(size_t) numChanges++];
                                        change.at = start;
                                        change.params = moving.params;
                                        change.params.*moved.setting = moved.centre + moved.swing * (float) (4.0 * std::abs (t - 0.5) - 1.0);
                                    }
                                    moving.process (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples(), changes.data(), numChanges);
                                }, {} });
    }

    // Earlier builds of the plug-in, for before-and-after figures in the same run:
    // MIRRAVANE_BENCH_BEFORE=label=/path/to/Mirravane.vst3[,label=/path...]. Each gets the default,
    // every row of the variant table and the Spectral freeze from the first block, as named here,
    // each name led by its label (MIRRAVANE_BENCH_ONLY picks them as it picks the others).
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> earlier;
    for (const auto& entry : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_BENCH_BEFORE", {}), ",", {}))
    {
        const auto label = entry.upToFirstOccurrenceOf ("=", false, false).trim().toStdString();
        const auto path = entry.fromFirstOccurrenceOf ("=", false, false).trim();
        std::vector<Variant> rows { { "Hall", {} } };
        rows.insert (rows.end(), variants.begin(), variants.end());
        rows.push_back ({ "Spectral freeze", [] (juce::AudioPluginInstance& p) { setByName (p, "Freeze Mode", 1.0f); }, 0 });
        for (const auto& row : rows)
        {
            auto plugin = loadPlugin (vst3, path);
            if (plugin == nullptr)
            {
                std::cerr << "cannot load " << path << ": left out" << std::endl;
                break;
            }
            if (row.apply)
                row.apply (*plugin);
            hostedHolding (label + ": processBlock, " + row.name, *plugin, row.holdAt);
            earlier.push_back (std::move (plugin));
        }
    }

    juce::Reverb juceReverb;
    juceReverb.setSampleRate (sampleRate);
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

    const std::map<double, juce::AudioBuffer<float>> inputs { { sampleRate, makeInput() }, { 96000.0, makeInput (96000.0) } };
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi, noMidi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0); // holds a freeze

    const auto numRounds = rounds();
    for (int round = 0; round < numRounds; ++round)
    {
        for (auto& candidate : candidates)
        {
            if (! wanted (candidate.name))
                continue;
            const auto& input = inputs.at (candidate.rate);
            const auto hold = holdAt.count (candidate.name) ? holdAt[candidate.name] : -1;
            const auto start = threadSeconds();
            for (int pos = 0; pos + blockSize <= input.getNumSamples(); pos += blockSize)
            {
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, input, c, pos, blockSize);
                const auto holding = round == 0 && hold >= pos && hold < pos + blockSize;
                candidate.process (block, holding ? midi : noMidi);
            }
            candidate.costs.push_back ((threadSeconds() - start) / seconds);
        }
    }

    const auto juceCost = candidates[juceIndex].median();
    const auto costOf = [&] (const char* name) { return peerIndex.count (name) ? candidates[peerIndex[name]].median() : 0.0; };
    const auto dragonflyCost = costOf ("Dragonfly Hall (LV2)");
    const auto zitaCost = costOf ("zita-reverb (LADSPA)");

    std::cout << "Mirravane benchmark: " << seconds << " s of stereo audio (48 kHz unless named) in " << blockSize
              << "-sample blocks, " << numRounds << " rounds, one core, median thread CPU time\n\n";
    std::cout << std::left << std::setw (52) << "candidate" << std::right << std::setw (12) << "x real time"
              << std::setw (14) << "ns/sample" << std::setw (14) << "cost / juce" << std::setw (18) << "cost / Dragonfly"
              << std::setw (14) << "cost / zita" << "\n";
    const auto ratio = [] (double a, double b) { return a > 0.0 && b > 0.0 ? a / b : 0.0; };
    for (auto& c : candidates)
    {
        const auto cost = c.median();
        if (cost <= 0.0)
            continue;
        // ns per stereo sample at 48 kHz: the cost of a second of audio, whatever its rate
        std::cout << std::left << std::setw (52) << c.name << std::right << std::fixed << std::setprecision (0) << std::setw (12)
                  << 1.0 / cost << std::setprecision (1) << std::setw (14) << cost / sampleRate * 1.0e9
                  << std::setprecision (2) << std::setw (14) << ratio (cost, juceCost);
        std::cout << std::setw (18);
        if (dragonflyCost > 0.0) std::cout << cost / dragonflyCost; else std::cout << "-";
        std::cout << std::setw (14);
        if (zitaCost > 0.0) std::cout << cost / zitaCost; else std::cout << "-";
        std::cout << "\n";
    }

    const auto full = candidates[defaultIndex].median();
    std::cout << "\nFull processBlock (Hall): " << std::setprecision (2) << ratio (full, zitaCost) << " x zita-reverb, sidechain bus on "
              << ratio (candidates[sidechainIndex].median(), zitaCost) << " (target at most 1.0, aim 0.8)"
              << "\nEngine alone: " << ratio (candidates[engineIndex].median(), zitaCost) << " x zita-reverb (" << ReverbEngine::pathName()
              << ", target at most 0.7), " << ratio (candidates[baselineIndex].median(), zitaCost) << " (baseline, target at most 1.5)"
              << "\n96 kHz against 48 kHz, per second of audio: " << ratio (candidates[rate96Index].median(), full) << " (target at most 2.05)"
              << "\nInside mode-switch fades: " << ratio (candidates[switchingIndex].median(), full) << " x the default";
    double worst = 0.0;
    std::string worstName;
    for (auto i = firstVariant; i < lastVariant; ++i)
        if (candidates[i].median() / full > worst)
        {
            worst = candidates[i].median() / full;
            worstName = candidates[i].name;
        }
    std::cout << "\nModes, held freezes and route targets against the default: at most " << worst << " (" << worstName
              << "; target at most 1.2 each)\n(0 where a candidate was left out)" << std::endl;

    // Small blocks: the spread of single block costs, per mode and freeze flavour.
    if (wanted ("64-sample blocks"))
    {
        std::cout << "\n64-sample blocks, " << 3 * seconds << " s each, thread CPU time per block (target: 99th percentile at most 2 x the median)\n";
        std::cout << std::fixed << std::left << std::setw (28) << "setting" << std::right << std::setw (14) << "median us" << std::setw (14) << "p99 us"
                  << std::setw (14) << "p99 / median" << "\n";
        for (const auto& [name, plugin] : settings)
        {
            plugin->reset();
            const auto times = timeSmallBlocks (*plugin, inputs.at (sampleRate), name.find ("freeze") != std::string::npos ? (int) (0.1 * sampleRate) : -1, 3);
            std::cout << std::left << std::setw (28) << name << std::right << std::setprecision (2) << std::setw (14) << times.median * 1.0e6
                      << std::setw (14) << times.p99 * 1.0e6 << std::setw (14) << ratio (times.p99, times.median) << "\n";
        }
        // A peer whose work is the same in every block: the spread this machine adds by itself.
        if (zita != nullptr)
        {
            const auto times = timeSmallBlocks (*zita, inputs.at (sampleRate), -1, 3);
            std::cout << std::left << std::setw (28) << "zita-reverb (reference)" << std::right << std::setw (14) << times.median * 1.0e6
                      << std::setw (14) << times.p99 * 1.0e6 << std::setw (14) << ratio (times.p99, times.median) << "\n";
        }
    }
    return 0;
}
