#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

// Room-acoustic figures of an impulse response as ISO 3382-1 defines them, per octave band from
// 125 Hz to 8 kHz and for the unfiltered (broadband) response.
//
// The response's energy is the mean of its channels' squared samples. Time zero is the first
// sample whose broadband energy comes within 20 dB of the broadband maximum. Each band's energy is
// cut where its decay meets the background noise (Lundeby's iterative method) and the energy the
// decay would have carried on beyond that point is added back from the fitted late slope, so the
// Schroeder curve neither bends up into the noise nor drops away at the end of the file.
namespace RoomAcoustics
{
inline constexpr double octaveCentres[] { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };

// The dynamic range (peak of the smoothed energy envelope over the background noise, dB) each
// figure needs: the evaluation range plus 10 dB clear of the noise.
inline constexpr double requiredRangeEdt = 20.0;    // 0 .. -10 dB
inline constexpr double requiredRangeT20 = 35.0;    // -5 .. -25 dB
inline constexpr double requiredRangeT30 = 45.0;    // -5 .. -35 dB
inline constexpr double requiredRangeEnergy = 20.0; // C50, C80, D50 and the centre time
// A response that ends before its decay meets any noise (a printed or trimmed one) has nothing but
// its own decay below: its figures need that much less range.
inline constexpr double noiseFreeRelief = 5.0;

// A straight line through a decay curve: level (dB) = intercept + slope · t, t in seconds from time zero.
struct Line
{
    double intercept = 0.0, slope = 0.0;
    double at (double seconds) const noexcept { return intercept + slope * seconds; }
};

struct Band
{
    juce::String label;           // "125 Hz" .. "8 kHz", "broadband"
    double centreHz = 0.0;        // nominal mid-band frequency; 0 for broadband
    bool usable = false;          // false when the band lies above the Nyquist frequency or holds no energy
    double dynamicRange = 0.0;    // dB, peak of the smoothed envelope over the background noise
    double noiseLevel = -200.0;   // dB relative to the envelope's peak
    double crossPoint = 0.0;      // seconds from time zero where the decay meets the noise (or the file ends)
    bool noiseReached = true;     // false when the file ends while the decay still falls

    std::optional<double> edt, t20, t30;   // seconds
    std::optional<double> c50, c80;        // dB
    std::optional<double> d50;             // ratio 0..1
    std::optional<double> ts;              // centre time, seconds
    std::optional<Line> edtFit, t20Fit, t30Fit;

    std::vector<float> decayCurve;         // Schroeder curve in dB (0 at time zero), one point per millisecond up to crossPoint
};

struct Result
{
    double sampleRate = 0.0;
    int channels = 0;
    double length = 0.0;          // seconds of the whole file
    double onset = 0.0;           // seconds from the file's start to time zero
    std::vector<Band> bands;      // the seven octaves, then broadband
};

inline constexpr double curvePointsPerSecond = 1000.0;

Result analyse (const juce::AudioBuffer<float>& response, double sampleRate);

// The figures of one band's energy (squared samples from time zero), without filtering: the core
// of analyse(), open for tests.
Band analyseEnergy (const std::vector<double>& energy, double sampleRate);
} // namespace RoomAcoustics
