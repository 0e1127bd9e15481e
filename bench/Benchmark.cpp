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
#include <sched.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double seconds = 10.0;
constexpr int rounds = 5;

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
    double median() { std::sort (costs.begin(), costs.end()); return costs[costs.size() / 2]; }
};

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const juce::String& path)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, path);
    if (found.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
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
    auto dragonfly = loadPlugin (lv2, "/usr/lib/lv2/DragonflyHallReverb.lv2");
    if (hall == nullptr || cathedral == nullptr || spectral == nullptr)
    {
        std::cerr << "cannot load " << MIRRAVANE_VST3_PATH << std::endl;
        return 1;
    }

    setByName (*cathedral, "Mode", 4.0f / 6.0f);
    setByName (*spectral, "Freeze Mode", 1.0f);

    ReverbEngine engine;
    engine.prepare (sampleRate, blockSize);

    juce::Reverb juceReverb;
    juceReverb.setSampleRate (sampleRate);

    std::vector<Candidate> candidates;
    candidates.push_back (hosted ("Mirravane processBlock, Hall", *hall));
    candidates.push_back (hosted ("Mirravane processBlock, Cathedral", *cathedral));
    candidates.push_back (hosted ("Mirravane processBlock, Spectral freeze", *spectral));
    candidates.push_back ({ "Mirravane engine alone, Hall", [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer&)
                            {
                                engine.update();
                                engine.process (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples());
                            }, {} });
    candidates.push_back ({ "juce::Reverb", [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer&)
                            { juceReverb.processStereo (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples()); }, {} });
    if (dragonfly != nullptr)
        candidates.push_back (hosted ("Dragonfly Hall (LV2)", *dragonfly));
    else
        std::cerr << "Dragonfly Hall not found (apt-get install dragonfly-reverb-lv2): left out" << std::endl;

    const auto input = makeInput();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi, noMidi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0); // holds the Spectral freeze

    for (int round = 0; round < rounds; ++round)
    {
        for (auto& candidate : candidates)
        {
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

    const auto juceCost = candidates[4].median();
    const auto dragonflyCost = dragonfly != nullptr ? candidates[5].median() : 0.0;

    std::cout << "Mirravane benchmark: " << seconds << " s of stereo " << sampleRate / 1000.0 << " kHz audio in " << blockSize
              << "-sample blocks, " << rounds << " rounds, one core, median thread CPU time\n\n";
    std::cout << std::left << std::setw (40) << "candidate" << std::right << std::setw (14) << "x real time"
              << std::setw (18) << "cost / juce" << std::setw (20) << "cost / Dragonfly" << "\n";
    for (auto& c : candidates)
    {
        const auto cost = c.median();
        std::cout << std::left << std::setw (40) << c.name << std::right << std::fixed << std::setprecision (0) << std::setw (14)
                  << 1.0 / cost << std::setprecision (2) << std::setw (18) << cost / juceCost;
        if (dragonflyCost > 0.0)
            std::cout << std::setw (20) << cost / dragonflyCost;
        std::cout << "\n";
    }

    const auto full = candidates[0].median();
    std::cout << "\nTargets for the full processBlock (Hall): at least 200x real time: " << std::setprecision (0) << 1.0 / full << "x ("
              << (1.0 / full >= 200.0 ? "met" : "not met") << ")";
    if (dragonflyCost > 0.0)
        std::cout << "; at most 0.5 x Dragonfly Hall's cost: " << std::setprecision (2) << full / dragonflyCost << " ("
                  << (full / dragonflyCost <= 0.5 ? "met" : "not met") << ")";
    std::cout << std::endl;
    return 0;
}
