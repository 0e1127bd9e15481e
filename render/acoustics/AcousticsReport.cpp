/*
 * Formats a RoomAcoustics::Result either as a fixed-width text table or as one JSON object. Both
 * forms walk result.bands in order. Helpers turn a missing figure into the dash string in text and
 * into null in JSON. The thresholds shown in the text footnote and in JSON's requiredRangeDb come
 * from the RoomAcoustics constants.
 */
#include "AcousticsReport.h"

#include <cmath>

namespace AcousticsReport
{
namespace
{
const juce::String dash = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));

// Scaling turns ratios and seconds into display units: d50 0.734 with scale 100 and 0 decimals
// gives "73 %", and ts 0.0421 with scale 1000 gives "42 ms".
juce::String cell (const std::optional<double>& value, int decimals, const char* unit, double scale = 1.0)
{
    if (! value)
        return dash;
    // juce::String (double, 0) would print every digit.
    return (decimals > 0 ? juce::String (*value * scale, decimals) : juce::String (juce::roundToInt (*value * scale))) + unit;
}

// A missing value becomes a void var, which JSON writes as null. Otherwise the value is rounded to
// the given places: 1.23456 at 4 places gives 1.2346.
juce::var number (const std::optional<double>& value, int decimals)
{
    if (! value)
        return {};
    const auto p = std::pow (10.0, decimals);
    return std::round (*value * p) / p;
}

// Always appends at least one space, so a cell wider than its column still stays apart from the
// next. "2.15 s" in width 9 gets 3 spaces.
juce::String padded (const juce::String& s, int width)
{
    return s + juce::String::repeatedString (" ", std::max (1, width - s.length()));
}
} // namespace

juce::String text (const RoomAcoustics::Result& result, const juce::String& fileName)
{
    using namespace RoomAcoustics;
    juce::String out;
    out << fileName << ": " << juce::String (juce::roundToInt (result.sampleRate)) << " Hz, " << juce::String (result.length, 2) << " s, time zero at "
        << juce::String (result.onset * 1000.0, 1) << " ms\n";

    // Column widths in the same order as headings and cells, nine each, matching the loop bounds
    // below.
    const int widths[] { 11, 9, 9, 9, 9, 10, 10, 7, 8 };
    const char* headings[] { "band", "range", "EDT", "T20", "T30", "C50", "C80", "D50", "Ts" };
    for (int i = 0; i < 9; ++i)
        out << padded (headings[i], widths[i]);
    // trimEnd drops the padding after the last column.
    out = out.trimEnd() + "\n";

    for (const auto& band : result.bands)
    {
        const juce::String cells[] {
            // The range cell reads "n/a" for an unusable band, and gets a '*' when the noise floor
            // was not reached.
            band.label,
            band.usable ? juce::String (juce::roundToInt (band.dynamicRange)) + (band.noiseReached ? " dB" : " dB*") : "n/a",
            cell (band.edt, 2, " s"), cell (band.t20, 2, " s"), cell (band.t30, 2, " s"),
            cell (band.c50, 1, " dB"), cell (band.c80, 1, " dB"), cell (band.d50, 0, " %", 100.0), cell (band.ts, 0, " ms", 1000.0)
        };
        juce::String row;
        for (int i = 0; i < 9; ++i)
            row << padded (cells[i], widths[i]);
        out << row.trimEnd() << "\n";
    }

    // The thresholds are cast to int for display, so any fractional part of those constants is not
    // shown.
    out << "range: peak of the decay over the background noise; " << dash << ": too small for the figure (EDT needs "
        << (int) requiredRangeEdt << " dB, T20 " << (int) requiredRangeT20 << " dB, T30 " << (int) requiredRangeT30
        << " dB, C50, C80, D50 and Ts " << (int) requiredRangeEnergy << " dB); *: the response ends before its noise floor, "
        << "so each figure needs " << (int) noiseFreeRelief << " dB less; n/a: the band lies above the Nyquist frequency\n";
    return out;
}

juce::String json (const RoomAcoustics::Result& result, const juce::String& fileName)
{
    using namespace RoomAcoustics;
    auto* root = new juce::DynamicObject();
    // The var takes shared ownership of the object created with new, so no explicit delete is
    // needed. The nested objects below are handed over to a var in the same way.
    juce::var rootVar (root);
    root->setProperty ("file", fileName);
    root->setProperty ("sampleRate", result.sampleRate);
    root->setProperty ("lengthSeconds", number (result.length, 4));
    root->setProperty ("onsetSeconds", number (result.onset, 5));

    auto* required = new juce::DynamicObject();
    required->setProperty ("edt", requiredRangeEdt);
    required->setProperty ("t20", requiredRangeT20);
    required->setProperty ("t30", requiredRangeT30);
    required->setProperty ("energy", requiredRangeEnergy);
    root->setProperty ("requiredRangeDb", juce::var (required));

    juce::Array<juce::var> bands;
    for (const auto& band : result.bands)
    {
        auto* b = new juce::DynamicObject();
        b->setProperty ("band", band.label);
        // A centre frequency of zero or below is written as null rather than 0.
        b->setProperty ("centreHz", band.centreHz > 0.0 ? juce::var (band.centreHz) : juce::var());
        b->setProperty ("usable", band.usable);
        b->setProperty ("dynamicRangeDb", number (band.dynamicRange, 1));
        // Noise is null for an unusable band, while the other figures follow their own optionals.
        b->setProperty ("noiseDb", band.usable ? number (band.noiseLevel, 1) : juce::var());
        b->setProperty ("noiseFloorReached", band.noiseReached);
        b->setProperty ("crossPointSeconds", number (band.crossPoint, 4));
        b->setProperty ("edtSeconds", number (band.edt, 4));
        b->setProperty ("t20Seconds", number (band.t20, 4));
        b->setProperty ("t30Seconds", number (band.t30, 4));
        b->setProperty ("c50Db", number (band.c50, 2));
        b->setProperty ("c80Db", number (band.c80, 2));
        b->setProperty ("d50", number (band.d50, 4));
        b->setProperty ("tsSeconds", number (band.ts, 5));
        bands.add (juce::var (b));
    }
    root->setProperty ("bands", bands);
    // The arguments give multi-line output with at most 6 decimal places for numbers.
    return juce::JSON::toString (rootVar, false, 6);
}
} // namespace AcousticsReport
