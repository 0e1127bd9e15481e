#include "RoomAcoustics.h"
#include "OctaveBandFilter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace RoomAcoustics
{
namespace
{
double toDb (double energy) noexcept { return 10.0 * std::log10 (std::max (energy, 1.0e-30)); }

// Mean energy of each run of `interval` samples, in dB; a last, shorter run counts when at least half full.
std::vector<double> blockLevels (const std::vector<double>& energy, int interval)
{
    std::vector<double> levels;
    for (size_t start = 0; start + (size_t) interval / 2 < energy.size(); start += (size_t) interval)
    {
        const auto end = std::min (energy.size(), start + (size_t) interval);
        const auto sum = std::accumulate (energy.begin() + (long) start, energy.begin() + (long) end, 0.0);
        levels.push_back (toDb (sum / (double) (end - start)));
    }
    return levels;
}

// Least-squares line through (time, level) points.
std::optional<Line> regress (const std::vector<double>& t, const std::vector<double>& y)
{
    const auto n = (double) t.size();
    if (t.size() < 2)
        return std::nullopt;
    const auto mt = std::accumulate (t.begin(), t.end(), 0.0) / n;
    const auto my = std::accumulate (y.begin(), y.end(), 0.0) / n;
    double stt = 0.0, sty = 0.0;
    for (size_t i = 0; i < t.size(); ++i)
    {
        stt += (t[i] - mt) * (t[i] - mt);
        sty += (t[i] - mt) * (y[i] - my);
    }
    if (stt <= 0.0)
        return std::nullopt;
    const auto slope = sty / stt;
    return Line { my - slope * mt, slope };
}

// The line through the block levels from `first` up to (not including) `last`.
std::optional<Line> regressBlocks (const std::vector<double>& levels, size_t first, size_t last, int interval, double rate)
{
    std::vector<double> t, y;
    for (auto k = first; k < last && k < levels.size(); ++k)
    {
        t.push_back (((double) k + 0.5) * interval / rate);
        y.push_back (levels[k]);
    }
    return regress (t, y);
}

size_t firstBelow (const std::vector<double>& levels, size_t from, double threshold)
{
    while (from < levels.size() && levels[from] >= threshold)
        ++from;
    return from;
}

struct Truncation
{
    double peakDb = -300.0, noiseDb = -300.0; // absolute levels of the smoothed energy
    double crossPoint = 0.0;                  // seconds
    std::optional<Line> late;                 // absolute dB of mean energy per sample
    bool noiseReached = true;
};

double meanFrom (const std::vector<double>& energy, size_t start)
{
    start = std::min (start, energy.size() - 1);
    return std::accumulate (energy.begin() + (long) start, energy.end(), 0.0) / (double) (energy.size() - start);
}

// Lundeby, Vigran, Bietz and Vorländer (1995): where the decay meets the background noise, found by
// alternately estimating the noise beyond the crossing and the late slope above it.
Truncation findCrossPoint (const std::vector<double>& energy, double rate)
{
    Truncation result;
    const auto length = energy.size();
    const auto duration = (double) length / rate;
    auto interval = std::max (1, (int) std::lround (0.010 * rate));
    auto levels = blockLevels (energy, interval);
    if (levels.size() < 4)
        return result;

    const auto peakBlock = (size_t) std::distance (levels.begin(), std::max_element (levels.begin(), levels.end()));
    result.peakDb = levels[peakBlock];
    const auto lastTenth = length - std::max<size_t> ((size_t) interval, length / 10);
    result.noiseDb = toDb (meanFrom (energy, lastTenth));
    result.crossPoint = duration;
    if (result.peakDb - result.noiseDb < 10.0)
        return result;

    auto line = regressBlocks (levels, peakBlock, firstBelow (levels, peakBlock, result.noiseDb + 10.0), interval, rate);
    if (! line || line->slope >= 0.0)
        return result;
    auto cross = (result.noiseDb - line->intercept) / line->slope;

    for (int iteration = 0; iteration < 5; ++iteration)
    {
        // Five intervals per 10 dB of decay.
        interval = std::max (1, (int) std::lround (rate * 10.0 / -line->slope / 5.0));
        levels = blockLevels (energy, interval);
        if (levels.size() < 4)
            break;

        // The noise from 10 dB of decay past the crossing on, but always at least the last tenth.
        const auto noiseStart = std::min ((size_t) std::max (0.0, (cross + 10.0 / -line->slope) * rate), lastTenth);
        const auto noiseDb = toDb (meanFrom (energy, noiseStart));

        // The late slope: from 25 dB down to 5 dB above the noise.
        const auto peak = (size_t) std::distance (levels.begin(), std::max_element (levels.begin(), levels.end()));
        const auto first = firstBelow (levels, peak, noiseDb + 25.0);
        const auto last = firstBelow (levels, first, noiseDb + 5.0);
        const auto late = regressBlocks (levels, first, last, interval, rate);
        if (last < first + 2 || ! late || late->slope >= 0.0)
            break;

        line = late;
        result.noiseDb = noiseDb;
        const auto next = (noiseDb - line->intercept) / line->slope;
        const auto settled = std::abs (next - cross) < 0.001;
        cross = next;
        if (settled)
            break;
    }

    result.late = line;
    result.crossPoint = juce::jlimit (0.0, duration, cross);

    // A file cut before its decay reaches the noise: the last tenth still falls at the late slope.
    // The noise lies somewhere below the end, the energy is kept to the end, and what is beyond
    // comes from the slope.
    interval = std::max (1, (int) std::lround (0.010 * rate));
    levels = blockLevels (energy, interval);
    const auto tailFit = regressBlocks (levels, lastTenth / (size_t) interval, levels.size(), interval, rate);
    if (tailFit && tailFit->slope < 0.5 * line->slope)
    {
        result.crossPoint = duration;
        result.noiseDb = std::min (result.noiseDb, line->at (duration));
        result.noiseReached = false;
    }
    return result;
}

// The fit of the Schroeder curve between two levels, or nothing when the curve does not reach the lower one.
std::optional<Line> fitDecay (const std::vector<double>& curveDb, double rate, double upper, double lower)
{
    size_t first = 0;
    while (first < curveDb.size() && curveDb[first] > upper)
        ++first;
    auto last = first;
    while (last < curveDb.size() && curveDb[last] > lower)
        ++last;
    if (last >= curveDb.size() || last < first + 2)
        return std::nullopt;

    const auto stride = std::max<size_t> (1, (last - first) / 20000);
    std::vector<double> t, y;
    for (auto n = first; n <= last; n += stride)
    {
        t.push_back ((double) n / rate);
        y.push_back (curveDb[n]);
    }
    return regress (t, y);
}

std::optional<double> reverberationTime (const std::optional<Line>& fit)
{
    if (! fit || fit->slope >= 0.0)
        return std::nullopt;
    return -60.0 / fit->slope;
}

juce::String bandLabel (double centre)
{
    return centre < 1000.0 ? juce::String ((int) centre) + " Hz" : juce::String ((int) (centre / 1000.0)) + " kHz";
}
} // namespace

Band analyseEnergy (const std::vector<double>& energy, double rate)
{
    Band band;
    if (energy.empty() || rate <= 0.0 || *std::max_element (energy.begin(), energy.end()) <= 0.0)
        return band;

    const auto truncation = findCrossPoint (energy, rate);
    band.usable = true;
    band.dynamicRange = std::max (0.0, truncation.peakDb - truncation.noiseDb);
    band.noiseLevel = truncation.noiseDb - truncation.peakDb;
    band.crossPoint = truncation.crossPoint;
    band.noiseReached = truncation.noiseReached;
    const auto range = band.dynamicRange + (band.noiseReached ? 0.0 : noiseFreeRelief);

    const auto end = std::min (energy.size(), (size_t) std::lround (truncation.crossPoint * rate));
    if (end < 2)
        return band;

    // The energy the decay would have carried on past the crossing, and its first moment.
    double tailEnergy = 0.0, tailMoment = 0.0;
    if (truncation.late)
    {
        const auto k = -truncation.late->slope * std::log (10.0) / 10.0; // energy decays as e^(-k t)
        const auto tc = (double) end / rate;
        const auto atCross = std::pow (10.0, truncation.late->at (tc) / 10.0) * rate; // energy per second
        tailEnergy = atCross / k;
        tailMoment = atCross * (tc / k + 1.0 / (k * k));
    }

    // Schroeder's backward integration.
    std::vector<double> remaining (end + 1);
    remaining[end] = tailEnergy;
    for (auto n = end; n-- > 0;)
        remaining[n] = remaining[n + 1] + energy[n];
    const auto total = remaining[0];
    if (total <= 0.0)
        return band;

    std::vector<double> curveDb (end);
    for (size_t n = 0; n < end; ++n)
        curveDb[n] = 10.0 * std::log10 (std::max (remaining[n] / total, 1.0e-30));

    for (double t = 0.0; t * rate < (double) end; t += 1.0 / curvePointsPerSecond)
        band.decayCurve.push_back ((float) curveDb[(size_t) (t * rate)]);

    if (range >= requiredRangeEdt)
    {
        band.edtFit = fitDecay (curveDb, rate, 0.0, -10.0);
        band.edt = reverberationTime (band.edtFit);
    }
    if (range >= requiredRangeT20)
    {
        band.t20Fit = fitDecay (curveDb, rate, -5.0, -25.0);
        band.t20 = reverberationTime (band.t20Fit);
    }
    if (range >= requiredRangeT30)
    {
        band.t30Fit = fitDecay (curveDb, rate, -5.0, -35.0);
        band.t30 = reverberationTime (band.t30Fit);
    }
    if (! band.edt) band.edtFit.reset();
    if (! band.t20) band.t20Fit.reset();
    if (! band.t30) band.t30Fit.reset();

    if (range >= requiredRangeEnergy)
    {
        const auto before = [&] (double seconds)
        {
            const auto n = std::min (end, (size_t) std::lround (seconds * rate));
            return total - remaining[n];
        };
        const auto early50 = before (0.050), early80 = before (0.080);
        if (total > early50 && total > early80)
        {
            band.c50 = 10.0 * std::log10 (std::max (early50, 1.0e-30) / (total - early50));
            band.c80 = 10.0 * std::log10 (std::max (early80, 1.0e-30) / (total - early80));
        }
        band.d50 = early50 / total;

        double moment = tailMoment;
        for (size_t n = 0; n < end; ++n)
            moment += energy[n] * (double) n / rate;
        band.ts = moment / total;
    }
    return band;
}

Result analyse (const juce::AudioBuffer<float>& response, double rate)
{
    Result result;
    result.sampleRate = rate;
    result.channels = response.getNumChannels();
    result.length = rate > 0.0 ? response.getNumSamples() / rate : 0.0;

    // Digital silence after the response (a file padded to a fixed length) is not part of it: it
    // would pass for a noise floor hundreds of dB down.
    auto length = response.getNumSamples();
    const auto silent = [&] (int n)
    {
        for (int c = 0; c < result.channels; ++c)
            if (const auto x = response.getSample (c, n); std::isfinite (x) && ! juce::exactlyEqual (x, 0.0f))
                return false;
        return true;
    };
    while (length > 0 && silent (length - 1))
        --length;

    const auto meanSquare = [&] (const std::vector<std::vector<double>>& channels, size_t from)
    {
        std::vector<double> energy (channels.empty() ? 0 : channels[0].size() - std::min (from, channels[0].size()));
        for (const auto& samples : channels)
            for (size_t n = 0; n < energy.size(); ++n)
            {
                const auto x = samples[from + n];
                energy[n] += std::isfinite (x) ? x * x / (double) channels.size() : 0.0;
            }
        return energy;
    };

    std::vector<std::vector<double>> broadband;
    for (int c = 0; c < result.channels; ++c)
        broadband.emplace_back (response.getReadPointer (c), response.getReadPointer (c) + length);

    // Time zero: the first sample within 20 dB of the loudest.
    const auto whole = meanSquare (broadband, 0);
    const auto peak = whole.empty() ? 0.0 : *std::max_element (whole.begin(), whole.end());
    size_t onset = 0;
    while (onset < whole.size() && (peak <= 0.0 || whole[onset] < 0.01 * peak))
        ++onset;
    if (onset >= whole.size())
        onset = 0;
    result.onset = rate > 0.0 ? (double) onset / rate : 0.0;

    for (const auto centre : octaveCentres)
    {
        const OctaveBandFilter filter (centre, rate);
        Band band;
        if (filter.isUsable() && peak > 0.0)
        {
            std::vector<std::vector<double>> filtered;
            for (int c = 0; c < result.channels; ++c)
                filtered.push_back (filter.process (response.getReadPointer (c), length));
            band = analyseEnergy (meanSquare (filtered, onset), rate);
        }
        band.label = bandLabel (centre);
        band.centreHz = centre;
        result.bands.push_back (std::move (band));
    }

    auto all = peak > 0.0 ? analyseEnergy (meanSquare (broadband, onset), rate) : Band {};
    all.label = "broadband";
    result.bands.push_back (std::move (all));
    return result;
}
} // namespace RoomAcoustics
