#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "RenderOptions.h"

#include <functional>

// Drives a processor the way a host does: buses, prepare, one block after another with a play head,
// MIDI and bypass, then release.
struct RenderJob
{
    double sampleRate = 48000.0;
    juce::AudioBuffer<float> input;     // stereo
    juce::AudioBuffer<float> sidechain; // stereo, or no channels when there is none
    int blockSize = 512;
    double tailSeconds = 0.0;
    double bpm = 120.0;
    int timeSigNum = 4, timeSigDen = 4;
    std::vector<RenderOptions::HeldNote> notes;
    std::vector<RenderOptions::Span> bypass;
};

juce::AudioBuffer<float> renderOffline (juce::AudioProcessor& processor, const RenderJob& job,
                                        const std::function<void (double fractionDone)>& progress = {});

// Reads a WAV file as stereo (mono is doubled, channels past two are dropped). On failure returns
// false with a one-line reason.
bool readWavFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate, juce::String& error);

// Writes a WAV file through a temporary file beside it, so the target is only ever replaced by a
// complete file. On failure the target is left as it was and `error` says why.
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
                   juce::String& error);
