/*
 * Renders one file through a processor the caller has already configured. It reads the input or
 * synthesises the demo phrase, checks the sidechain rate, renders offline, rejects output holding
 * any non-finite sample, then writes the WAV. It returns a one-line summary, or the reason nothing
 * was written.
 */
#include "FileRender.h"

#include "DemoPhrase.h"

#include "processor/PluginProcessor.h"

#include <cmath>

FileOutcome renderFile (MirravaneProcessor& processor, const RenderSetup& setup, const juce::File& input,
                        const juce::File& output, const std::function<void (double)>& progress)
{
    // A copy of the shared job, so filling in this file's input and rate leaves the setup
    // unchanged for any other file.
    auto job = setup.job;
    juce::String error;
    if (input == juce::File())
    {
        job.sampleRate = 48000.0;
        job.input = makeDemoPhrase (job.sampleRate);
    }
    else if (! readWavFile (input, job.input, job.sampleRate, error))
    {
        return { false, error };
    }

    // Rates within half a hertz count as equal, so 48000 against 48000.2 passes while 44100
    // against 48000 fails.
    if (setup.sidechainRate > 0.0 && std::abs (setup.sidechainRate - job.sampleRate) > 0.5)
        return { false, "the sidechain runs at " + juce::String (setup.sidechainRate) + " Hz, " + input.getFullPathName() + " at "
                            + juce::String (job.sampleRate) + " Hz: they must match" };

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto rendered = renderOffline (processor, job, progress);
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;

    for (int c = 0; c < rendered.getNumChannels(); ++c)
        for (int n = 0; n < rendered.getNumSamples(); ++n)
            if (! std::isfinite (rendered.getSample (c, n)))
                return { false, "the render of " + (input == juce::File() ? juce::String ("the demo phrase") : input.getFullPathName())
                                    + " produced a non-finite sample; nothing was written" };

    if (! writeWavFile (output, rendered, job.sampleRate, setup.bits, error))
        return { false, error };

    const auto seconds = rendered.getNumSamples() / job.sampleRate;
    // The peak over all channels, floored at -120 dB so a silent render does not give minus
    // infinity.
    const auto peakDb = juce::Decibels::gainToDecibels (rendered.getMagnitude (0, rendered.getNumSamples()), -120.0f);
    juce::String line;
    line << "wrote " << output.getFullPathName() << ": " << juce::String (seconds, 2) << " s at " << job.sampleRate << " Hz, "
         << setup.bits << "-bit, peak " << juce::String (peakDb, 1) << " dBFS, rendered in " << juce::String (elapsed, 2) << " s";
    if (peakDb > implausiblePeakDb)
        line << "; warning: the output peaks " << juce::String (peakDb, 1) << " dB over full scale (more than "
             << juce::String (implausiblePeakDb, 0) << " dB): the input holds absurd levels";
    return { true, line };
}
