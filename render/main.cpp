// mirravane-render: runs the plug-in's processor offline, block by block, as a host would.

#include "DemoPhrase.h"
#include "OfflineHost.h"
#include "RenderOptions.h"

#include "export/ImpulseResponsePrint.h"
#include "presets/Presets.h"
#include "presets/UserPresetStore.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <iostream>
#include <unistd.h>

namespace
{
enum ExitCode { ok = 0, failure = 1, usage = 2 };

int fail (const juce::String& message, int code)
{
    std::cerr << "mirravane-render: " << message << std::endl;
    return code;
}

juce::String rangeText (const juce::RangedAudioParameter& parameter)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return choice->choices.joinIntoString ("|");
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return "off|on";

    return parameter.getText (0.0f, 0) + " .. " + parameter.getText (1.0f, 0);
}

void listParameters (MirravaneProcessor& processor)
{
    std::cout << "index\tid\tname\trange\tdefault\tunit\n";
    int index = 0;
    for (auto* p : processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p))
            std::cout << index++ << '\t' << parameter->getParameterID() << '\t' << parameter->getName (64) << '\t'
                      << rangeText (*parameter) << '\t' << parameter->getText (parameter->getDefaultValue(), 0) << '\t'
                      << parameter->getLabel() << '\n';
}

// Long enough for the tail to die away: the decay time (or its tempo-synced length) plus the predelay.
double defaultTail (const MirravaneProcessor& processor, const RenderOptions& options)
{
    // The engine's own view of the settings, so tempo-synced decay and predelay count as they sound.
    const auto engine = processor.makeEngineParams ({}, false, options.bpm, options.timeSigNum, options.timeSigDen);
    return juce::jlimit (0.0, 30.0, (double) engine.decay + engine.predelay * 0.001 + 0.25);
}

void listPresets()
{
    for (const auto& preset : Presets::factory())
        std::cout << "factory\t" << preset.category << '\t' << preset.name << '\n';
    for (const auto& info : UserPresetStore::list())
        std::cout << "user\t" << (info.favourite ? "favourite" : "") << '\t' << info.name << '\n';
}

// Case-insensitive edit distance, for suggesting what the user may have meant.
int distance (const juce::String& a, const juce::String& b)
{
    const auto x = a.toLowerCase(), y = b.toLowerCase();
    std::vector<int> row ((size_t) y.length() + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = (int) j;

    for (int i = 1; i <= x.length(); ++i)
    {
        auto diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= y.length(); ++j)
        {
            const auto above = row[(size_t) j];
            row[(size_t) j] = std::min ({ above + 1, row[(size_t) j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row.back();
}

// Applies the named preset (factory first, then the user's) and returns an empty string, or the
// usage error naming the nearest presets.
juce::String applyPreset (MirravaneProcessor& processor, const juce::String& name)
{
    juce::StringArray known;
    for (const auto& preset : Presets::factory())
    {
        if (name == preset.name)
        {
            Presets::apply (processor.apvts, preset);
            return {};
        }
        known.add (preset.name);
    }

    for (const auto& info : UserPresetStore::list())
    {
        if (name == info.name)
        {
            if (! UserPresetStore::load (processor.apvts, info))
                return "the user preset '" + name + "' could not be read";
            return {};
        }
        known.add (info.name);
    }

    std::sort (known.begin(), known.end(), [&] (const juce::String& a, const juce::String& b)
               { return distance (a, name) < distance (b, name); });
    known.removeRange (3, known.size());
    return "unknown preset '" + name + "'; nearest: " + known.joinIntoString (", ") + " (see --list-presets)";
}

class ProgressBar
{
public:
    explicit ProgressBar (bool enabledIn) : enabled (enabledIn) {}

    void update (double fraction)
    {
        const auto percent = (int) (fraction * 100.0);
        if (! enabled || percent == lastPercent)
            return;
        lastPercent = percent;
        const auto filled = percent * width / 100;
        std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), ' ') << "] "
                  << percent << "%" << std::flush;
    }

    void finish()
    {
        if (enabled && lastPercent >= 0)
            std::cerr << "\r" << std::string ((size_t) width + 8, ' ') << "\r" << std::flush;
    }

private:
    static constexpr int width = 40;
    bool enabled;
    int lastPercent = -1;
};

// The PRINT IR button's render, with the tempo of the command line standing in for the host's.
int printImpulseResponse (MirravaneProcessor& processor, const RenderOptions& options)
{
    processor.hostBpm = options.bpm;
    processor.hostTimeSigNum = options.timeSigNum;
    processor.hostTimeSigDen = options.timeSigDen;

    const auto file = ImpulseResponsePrint::withWavExtension (options.printIr);
    const auto result = ImpulseResponsePrint::render (processor, file);
    if (result.failed())
        return fail (result.getErrorMessage(), failure);

    std::cout << "wrote " << file.getFullPathName() << ": impulse response" << std::endl;
    return ok;
}

int run (const juce::StringArray& args)
{
    const auto parsed = parseRenderOptions (args);
    if (const auto* error = std::get_if<UsageError> (&parsed))
        return fail (error->message + "\n" + renderUsage(), usage);

    const auto& options = std::get<RenderOptions> (parsed);
    if (options.showHelp)
    {
        std::cout << renderUsage();
        return ok;
    }

    MirravaneProcessor processor;
    if (options.listParams)
    {
        listParameters (processor);
        return ok;
    }

    if (options.listPresets)
    {
        listPresets();
        return ok;
    }

    if (options.preset.isNotEmpty())
        if (const auto error = applyPreset (processor, options.preset); error.isNotEmpty())
            return fail (error, usage);

    for (const auto& setting : options.settings)
        if (const auto error = applySetting (processor.apvts, setting); error.isNotEmpty())
            return fail (error, usage);

    if (options.printIr != juce::File())
        return printImpulseResponse (processor, options);

    RenderJob job;
    job.blockSize = options.blockSize;
    job.bpm = options.bpm;
    job.timeSigNum = options.timeSigNum;
    job.timeSigDen = options.timeSigDen;
    job.notes = options.notes;
    job.bypass = options.bypass;

    juce::String error;
    if (options.input == juce::File())
    {
        job.sampleRate = 48000.0;
        job.input = makeDemoPhrase (job.sampleRate);
    }
    else if (! readWavFile (options.input, job.input, job.sampleRate, error))
    {
        return fail (error, failure);
    }

    if (options.sidechain != juce::File())
    {
        double sidechainRate = 0.0;
        if (! readWavFile (options.sidechain, job.sidechain, sidechainRate, error))
            return fail (error, failure);
        if (std::abs (sidechainRate - job.sampleRate) > 0.5)
            return fail ("the sidechain runs at " + juce::String (sidechainRate) + " Hz, the input at "
                             + juce::String (job.sampleRate) + " Hz: they must match", failure);
    }

    job.tailSeconds = options.tailSeconds ? *options.tailSeconds : defaultTail (processor, options);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    ProgressBar bar (isatty (STDERR_FILENO) != 0);
    const auto output = renderOffline (processor, job, [&] (double done) { bar.update (done); });
    bar.finish();
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;

    for (int c = 0; c < output.getNumChannels(); ++c)
        for (int n = 0; n < output.getNumSamples(); ++n)
            if (! std::isfinite (output.getSample (c, n)))
                return fail ("the render produced a non-finite sample; nothing was written", failure);

    if (! writeWavFile (options.output, output, job.sampleRate, options.bits, error))
        return fail (error, failure);

    const auto seconds = output.getNumSamples() / job.sampleRate;
    const auto peak = output.getMagnitude (0, output.getNumSamples());
    std::cout << "wrote " << options.output.getFullPathName() << ": " << juce::String (seconds, 2) << " s at "
              << job.sampleRate << " Hz, " << options.bits << "-bit, peak "
              << juce::String (juce::Decibels::gainToDecibels (peak, -120.0f), 1) << " dBFS, rendered in "
              << juce::String (elapsed, 2) << " s" << std::endl;
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return run (args);
}
