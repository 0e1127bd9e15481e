// mirravane-render: runs the plug-in's processor offline, block by block, as a host would.

#include "DemoPhrase.h"
#include "OfflineHost.h"
#include "RenderOptions.h"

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
double defaultTail (MirravaneProcessor& processor, const RenderOptions& options)
{
    auto plain = [&] (const char* id) { return (double) processor.apvts.getRawParameterValue (id)->load(); };

    auto decay = plain (ParamID::decay);
    if (plain (ParamID::decaySync) > 0.5)
    {
        static constexpr double bars[] { 0.25, 0.5, 1, 2, 4, 8, 16 };
        const auto beatsPerBar = options.timeSigNum * 4.0 / options.timeSigDen;
        decay = bars[juce::jlimit (0, 6, (int) std::lround (plain (ParamID::decayBars)))] * beatsPerBar * 60.0 / options.bpm;
    }
    return juce::jlimit (0.0, 30.0, decay + plain (ParamID::predelay) * 0.001 + 0.25);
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

    for (const auto& setting : options.settings)
        if (const auto error = applySetting (processor.apvts, setting); error.isNotEmpty())
            return fail (error, usage);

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
