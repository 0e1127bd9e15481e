#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

// The spectrogram beneath the decay curves: Hann-windowed power spectra (about 40 ms long) of the
// channels summed, one per column, read on a logarithmic frequency scale.
namespace Spectrogram
{
// levels[column][row] in dB over the loudest cell; columns span `seconds` from `start` (seconds
// into the response), rows run from highestHz at the top down to lowestHz.
std::vector<std::vector<float>> levels (const juce::AudioBuffer<float>& response, double sampleRate, double start, double seconds,
                                        double lowestHz, double highestHz, int columns, int rows);

// Level (dB over the loudest cell, -90 .. 0) to colour: from the background through the palette's
// violet and cyan to the text colour.
juce::Colour heat (float db);
} // namespace Spectrogram
