/*
 * Builds the level grid behind a spectrogram and maps each level to a colour. `levels` walks the
 * columns; for each one it centres a Hann-windowed FFT frame on the column's middle time and sums
 * the power of every channel. It then reads each log-spaced row by interpolating between
 * neighbouring bins. Every cell is finally shifted so the loudest one is 0 dB. `heat` turns those
 * relative levels into colours on a gradient that is built once, on its first call.
 */
#include "Spectrogram.h"

#include "editor/Colours.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace Spectrogram
{
juce::Colour heat (float db)
{
    static const auto gradient = []
    {
        juce::ColourGradient g (Colours::bg, 0.0f, 0.0f, Colours::text, 1.0f, 0.0f, false);
        g.addColour (0.35, Colours::track);
        g.addColour (0.62, Colours::accent2);
        g.addColour (0.86, Colours::accent);
        return g;
    }();
    // -90 dB maps to 0, -45 dB to 0.5 and 0 dB to 1; anything quieter than -90 dB is clamped to
    // the background end.
    return gradient.getColourAtPosition (juce::jlimit (0.0, 1.0, (db + 90.0) / 90.0));
}

std::vector<std::vector<float>> levels (const juce::AudioBuffer<float>& response, double rate, double start, double seconds,
                                        double lowestHz, double highestHz, int columns, int rows)
{
    // The frame is about 40 ms, rounded up to a power of two and clamped to 256..8192 samples: at
    // 48 kHz, 0.04 × 48000 = 1920, log2 ≈ 10.9, order 11, size 2048.
    const auto order = juce::jlimit (8, 13, (int) std::ceil (std::log2 (std::max (256.0, 0.04 * rate))));
    const auto size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    // The frequency-only transform needs a buffer twice the FFT size. The power array holds bins
    // from DC to Nyquist inclusive.
    std::vector<float> data ((size_t) size * 2);
    std::vector<float> power ((size_t) size / 2 + 1);
    std::vector<std::vector<float>> cells ((size_t) columns, std::vector<float> ((size_t) rows, -300.0f));
    float loudest = -300.0f;

    for (int x = 0; x < columns; ++x)
    {
        const auto time = start + (x + 0.5) / columns * seconds;
        // The frame starts half a frame before the column's centre sample. Samples that fall
        // outside the response stay zero, so the first and last columns are zero-padded.
        const auto first = (int) std::lround (time * rate) - size / 2;
        std::fill (power.begin(), power.end(), 0.0f);
        for (int c = 0; c < response.getNumChannels(); ++c)
        {
            std::fill (data.begin(), data.end(), 0.0f);
            for (int n = 0; n < size; ++n)
                if (first + n >= 0 && first + n < response.getNumSamples())
                    data[(size_t) n] = response.getSample (c, first + n);
            window.multiplyWithWindowingTable (data.data(), (size_t) size);
            // The result is a magnitude per bin; squaring and adding across channels sums the
            // channels' powers rather than the spectrum of their sum. Non-finite bins add nothing.
            fft.performFrequencyOnlyForwardTransform (data.data(), true);
            for (size_t k = 0; k < power.size(); ++k)
                power[k] += std::isfinite (data[k]) ? data[k] * data[k] : 0.0f;
        }

        for (int y = 0; y < rows; ++y)
        {
            // Row 0 is the top and sits nearest highestHz; the exponent runs from just under 1
            // down to just over 0, so rows are evenly spaced on a log scale.
            const auto hz = lowestHz * std::pow (highestHz / lowestHz, 1.0 - (y + 0.5) / rows);
            const auto bin = hz / rate * size;
            // Clamping k to two below the array's end keeps k + 1 a valid index.
            const auto k = std::min ((size_t) bin, power.size() - 2);
            const auto frac = (float) (bin - (double) k);
            const auto p = power[k] * (1.0f - frac) + power[k + 1] * frac;
            // The floor of 1e-30 avoids log10(0) and gives -300 dB, which is also the grid's
            // initial fill.
            const auto db = 10.0f * std::log10 (std::max (p, 1.0e-30f));
            cells[(size_t) x][(size_t) y] = db;
            loudest = std::max (loudest, db);
        }
    }

    // After this the loudest cell is exactly 0 and the rest are negative, ready for heat().
    for (auto& column : cells)
        for (auto& cell : column)
            cell -= loudest;
    return cells;
}
} // namespace Spectrogram
