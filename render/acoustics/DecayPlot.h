#pragma once

#include "RoomAcoustics.h"

#include <juce_graphics/juce_graphics.h>

// One picture of an impulse response: the Schroeder decay of each octave band with its T30 fit
// line, a spectrogram beneath on the same time axis, and the figures in a legend beside them. Drawn
// off-screen (a software image; no display needed) in the plug-in window's palette.
namespace DecayPlot
{
inline constexpr double floorDb = -80.0;   // bottom of the decay panel
inline constexpr int defaultWidth = 1600, defaultHeight = 1000;
inline constexpr int minimumWidth = 640, minimumHeight = 400, maximumSize = 8000;

struct Geometry
{
    juce::Rectangle<float> decayArea, spectrogramArea, legendArea;
    double seconds = 1.0;     // time shown, from time zero

    // Where a level (dB) at a time (seconds from time zero) lies in the decay panel.
    juce::Point<float> decayPoint (double time, double db) const noexcept;
    // Where a time and a frequency lie in the spectrogram.
    juce::Point<float> spectrogramPoint (double time, double hz) const noexcept;
    double lowestHz = 50.0, highestHz = 20000.0;
};

Geometry layout (const RoomAcoustics::Result&, int width, int height);

// The colour of band `index` of the result (the last one, broadband, in the text colour).
juce::Colour bandColour (size_t index, size_t count);

juce::Image render (const RoomAcoustics::Result&, const juce::AudioBuffer<float>& response, int width, int height,
                    const juce::String& title);

// Writes a PNG through a temporary file beside the target, so a failure leaves no partial picture.
juce::Result writePng (const juce::Image&, const juce::File& target);
} // namespace DecayPlot
