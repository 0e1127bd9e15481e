#include <juce_dsp/juce_dsp.h>

#include "acoustics/DecayPlot.h"
#include "acoustics/OctaveBandFilter.h"
#include "acoustics/RoomAcoustics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int fftOrder = 18;               // 5.46 s at 48 kHz
constexpr int length = 1 << fftOrder;
constexpr double lead = 0.010;             // silence before the response starts
const double decays[] { 2.0, 1.9, 1.8, 1.6, 1.4, 1.2, 1.0 }; // T60 per octave, 125 Hz .. 8 kHz

// Band-limited noise over the middle two thirds of the octave around `centre` (flat magnitude,
// made by an inverse FFT), decaying by 60 dB in `t60` seconds from `lead` on, RMS 1 at the start.
// Its phases follow Schroeder's low-crest-factor rule plus a random offset: the sound is noise-like
// but its short-term energy stays flat, so the decay is the one given, not one realisation's
// random wander from it (which for a single band of white noise is itself several per cent).
std::vector<float> decayingBandNoise (double centre, double t60, juce::Random& random)
{
    std::vector<float> data ((size_t) length * 2, 0.0f);
    const auto lowBin = (int) (centre * std::pow (2.0, -1.0 / 3.0) / rate * length);
    const auto highBin = (int) (centre * std::pow (2.0, 1.0 / 3.0) / rate * length);
    const auto offset = juce::MathConstants<double>::twoPi * random.nextDouble();
    for (int k = lowBin; k <= highBin; ++k)
    {
        const auto i = (double) (k - lowBin);
        const auto phase = (float) (offset - juce::MathConstants<double>::pi * i * i / (highBin - lowBin + 1));
        data[(size_t) (2 * k)] = std::cos (phase);
        data[(size_t) (2 * k + 1)] = std::sin (phase);
    }
    juce::dsp::FFT (fftOrder).performRealOnlyInverseTransform (data.data());

    double energy = 0.0;
    for (int n = 0; n < length; ++n)
        energy += (double) data[(size_t) n] * data[(size_t) n];
    const auto scale = (float) (1.0 / std::sqrt (energy / length));

    std::vector<float> out ((size_t) length, 0.0f);
    for (int n = 0; n < length; ++n)
    {
        const auto t = n / rate - lead;
        out[(size_t) n] = t < 0.0 ? 0.0f : data[(size_t) n] * scale * (float) std::pow (10.0, -3.0 * t / t60);
    }
    return out;
}

// Plain band-limited noise over the whole octave: random phases, so its envelope wanders as a
// real response's does, decaying by 60 dB in `t60` seconds from `lead` on.
std::vector<float> decayingRandomNoise (double centre, double t60, juce::Random& random)
{
    std::vector<float> data ((size_t) length * 2, 0.0f);
    for (auto k = (int) (centre / std::sqrt (2.0) / rate * length); k <= (int) (centre * std::sqrt (2.0) / rate * length); ++k)
    {
        const auto phase = juce::MathConstants<float>::twoPi * random.nextFloat();
        data[(size_t) (2 * k)] = std::cos (phase);
        data[(size_t) (2 * k + 1)] = std::sin (phase);
    }
    juce::dsp::FFT (fftOrder).performRealOnlyInverseTransform (data.data());
    double energy = 0.0;
    for (int n = 0; n < length; ++n)
        energy += (double) data[(size_t) n] * data[(size_t) n];
    const auto scale = (float) (1.0 / std::sqrt (energy / length)); // RMS 1 at the start

    std::vector<float> out ((size_t) length, 0.0f);
    for (int n = (int) (lead * rate); n < length; ++n)
        out[(size_t) n] = data[(size_t) n] * scale * (float) std::pow (10.0, -3.0 * (n / rate - lead) / t60);
    return out;
}

// The seven bands with their decays, plus white noise at `noise` RMS.
juce::AudioBuffer<float> syntheticRoom (double noise, const double* t60s = decays)
{
    juce::Random random (3382);
    juce::AudioBuffer<float> room (1, length);
    room.clear();
    for (size_t b = 0; b < 7; ++b)
    {
        const auto band = decayingBandNoise (RoomAcoustics::octaveCentres[b], t60s[b], random);
        room.addFrom (0, 0, band.data(), length);
    }
    for (int n = 0; n < length; ++n)
        room.addSample (0, n, (float) (noise * std::sqrt (3.0) * (2.0 * random.nextDouble() - 1.0)));
    return room;
}

double levelDb (double amplitude) { return 20.0 * std::log10 (amplitude); }
} // namespace

TEST (OctaveBandFilter, HasItsEdgesAtMinus3DbAndFallsAwayBeyondThem)
{
    for (const auto centre : RoomAcoustics::octaveCentres)
    {
        const OctaveBandFilter filter (centre, rate);
        ASSERT_TRUE (filter.isUsable());
        EXPECT_NEAR (filter.midBandHz() / centre, 1.0, 0.03) << centre; // 125 -> 125.9, 8000 -> 7943
        EXPECT_NEAR (levelDb (filter.magnitudeAt (filter.midBandHz())), 0.0, 0.05) << centre;
        EXPECT_NEAR (levelDb (filter.magnitudeAt (filter.lowerEdgeHz())), -3.01, 0.1) << centre;
        EXPECT_NEAR (levelDb (filter.magnitudeAt (filter.upperEdgeHz())), -3.01, 0.1) << centre;
        EXPECT_NEAR (filter.upperEdgeHz() / filter.lowerEdgeHz(), 1.9953, 0.001); // 10^(3/10): a base-ten octave
        // One octave from mid-band at least 16 dB down, two octaves at least 40 dB.
        EXPECT_LT (levelDb (filter.magnitudeAt (filter.midBandHz() / 2.0)), -16.0) << centre;
        EXPECT_LT (levelDb (filter.magnitudeAt (filter.midBandHz() / 4.0)), -40.0) << centre;
        if (centre * 4.0 < 0.45 * rate)
        {
            EXPECT_LT (levelDb (filter.magnitudeAt (filter.midBandHz() * 4.0)), -40.0) << centre;
        }
    }

    EXPECT_FALSE (OctaveBandFilter (8000.0, 16000.0).isUsable()); // its upper edge lies past Nyquist
    EXPECT_TRUE (OctaveBandFilter (4000.0, 16000.0).isUsable());
}

TEST (RoomAcoustics, FindsTheKnownDecayOfEachBandAboveANoiseFloor)
{
    // White noise 80 dB under the bands' level: the decays meet it 2.5 to 4 s in, before the file ends.
    const auto room = syntheticRoom (1.0e-4);
    const auto result = RoomAcoustics::analyse (room, rate);
    ASSERT_EQ (result.bands.size(), 8u);
    EXPECT_NEAR (result.onset, lead, 0.002);
    EXPECT_EQ (result.bands.back().label, "broadband");

    for (size_t b = 0; b < 7; ++b)
    {
        const auto& band = result.bands[b];
        SCOPED_TRACE (band.label.toStdString());
        ASSERT_TRUE (band.usable);
        ASSERT_TRUE (band.t20 && band.t30 && band.edt);
        EXPECT_NEAR (*band.t20 / decays[b], 1.0, 0.03);
        EXPECT_NEAR (*band.t30 / decays[b], 1.0, 0.03);
        EXPECT_NEAR (*band.edt / decays[b], 1.0, 0.05);
        EXPECT_GT (band.dynamicRange, 60.0);
        EXPECT_TRUE (band.noiseReached);
        // The crossing with the noise lies before the end of the file, where the decay reaches the noise.
        EXPECT_LT (band.crossPoint, room.getNumSamples() / rate - 0.5);
    }
}

TEST (RoomAcoustics, IsUnbiasedOnRandomNoiseDecays)
{
    // One realisation of random noise decays only roughly at its nominal rate (in the 125 Hz
    // octave by up to 10 %), so over eight realisations the mean is held to the tolerance and each
    // one to a loose bound. Every band decays alike, so no band's filter skirts see a neighbour
    // that decays at another rate.
    constexpr double t60 = 1.5;
    constexpr int realisations = 8;
    double sums[8][3] {};
    std::vector<std::string> labels;
    for (int seed = 1; seed <= realisations; ++seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> room (1, length);
        room.clear();
        for (const auto centre : RoomAcoustics::octaveCentres)
            room.addFrom (0, 0, decayingRandomNoise (centre, t60, random).data(), length);

        const auto result = RoomAcoustics::analyse (room, rate);
        for (size_t b = 0; b < 8; ++b)
        {
            const auto& band = result.bands[b];
            labels.resize (8);
            labels[b] = band.label.toStdString();
            SCOPED_TRACE (labels[b] + " seed " + std::to_string (seed));
            ASSERT_TRUE (band.edt && band.t20 && band.t30);
            EXPECT_NEAR (*band.t30 / t60, 1.0, 0.15);
            sums[b][0] += *band.edt / t60;
            sums[b][1] += *band.t20 / t60;
            sums[b][2] += *band.t30 / t60;
        }
    }
    for (size_t b = 0; b < 8; ++b)
    {
        SCOPED_TRACE (labels[b]);
        EXPECT_NEAR (sums[b][0] / realisations, 1.0, 0.05);
        EXPECT_NEAR (sums[b][1] / realisations, 1.0, 0.03);
        EXPECT_NEAR (sums[b][2] / realisations, 1.0, 0.03);
    }
}

TEST (RoomAcoustics, FindsTheDecayOfAResponseThatEndsBeforeTheNoise)
{
    // No noise at all: the file ends while every band is still decaying, and the missing end is
    // added back from the fitted slope rather than dropping the curve away.
    const double slow[] { 3.0, 2.8, 2.6, 2.4, 2.2, 2.0, 1.8 };
    auto room = syntheticRoom (0.0, slow);
    const auto result = RoomAcoustics::analyse (room, rate);
    for (size_t b = 0; b < 7; ++b)
    {
        const auto& band = result.bands[b];
        SCOPED_TRACE (band.label.toStdString());
        ASSERT_TRUE (band.t30 && band.t20);
        EXPECT_NEAR (*band.t20 / slow[b], 1.0, 0.03);
        EXPECT_NEAR (*band.t30 / slow[b], 1.0, 0.03);
        EXPECT_FALSE (band.noiseReached);
        EXPECT_NEAR (band.crossPoint, length / rate - lead, 0.001);
    }

    // Padded with digital silence to twice the length, it is the same response.
    juce::AudioBuffer<float> padded (1, 2 * length);
    padded.clear();
    padded.copyFrom (0, 0, room, 0, 0, length);
    const auto same = RoomAcoustics::analyse (padded, rate);
    for (size_t b = 0; b < 8; ++b)
    {
        EXPECT_NEAR (same.bands[b].dynamicRange, result.bands[b].dynamicRange, 0.01);
        EXPECT_NEAR (same.bands[b].t30.value_or (0.0), result.bands[b].t30.value_or (-1.0), 1.0e-6);
    }

    // Cut where the slowest band has fallen only about 42 dB: with no noise below, that still
    // carries T30 (-5 to -35 dB), though 42 dB over a noise floor would not.
    room.setSize (1, (int) ((lead + 2.1) * rate), true);
    const auto cut = RoomAcoustics::analyse (room, rate).bands[0];
    EXPECT_FALSE (cut.noiseReached);
    EXPECT_GT (cut.dynamicRange, RoomAcoustics::requiredRangeT30 - RoomAcoustics::noiseFreeRelief);
    EXPECT_LT (cut.dynamicRange, RoomAcoustics::requiredRangeT30);
    ASSERT_TRUE (cut.t30.has_value());
    EXPECT_NEAR (*cut.t30 / slow[0], 1.0, 0.03);
}

TEST (RoomAcoustics, SplitsEarlyAndLateEnergyAtFiftyAndEightyMilliseconds)
{
    // A direct sound at 10 ms (time zero), reflections 30 ms and 70 ms after it, and a diffuse
    // tail from 90 ms after it on: the energy split is known sample by sample.
    juce::AudioBuffer<float> response (1, (int) (3.0 * rate));
    response.clear();
    const auto at = [] (double seconds) { return (int) std::lround (seconds * rate); };
    response.setSample (0, at (0.010), 1.0f);
    response.setSample (0, at (0.040), 0.5f);
    response.setSample (0, at (0.080), -0.7f);
    juce::Random random (50);
    for (int n = at (0.100); n < response.getNumSamples(); ++n)
        response.setSample (0, n, 0.05f * (2.0f * random.nextFloat() - 1.0f) * (float) std::pow (10.0, -3.0 * (n / rate - 0.1) / 0.8));

    double early50 = 0.0, early80 = 0.0, total = 0.0, moment = 0.0;
    for (int n = at (0.010); n < response.getNumSamples(); ++n)
    {
        const auto e = (double) response.getSample (0, n) * response.getSample (0, n);
        const auto t = (n - at (0.010)) / rate;
        total += e;
        moment += t * e;
        if (t < 0.050) early50 += e;
        if (t < 0.080) early80 += e;
    }

    const auto result = RoomAcoustics::analyse (response, rate);
    const auto& broadband = result.bands.back();
    EXPECT_NEAR (result.onset, 0.010, 1.0 / rate);
    ASSERT_TRUE (broadband.c50 && broadband.c80 && broadband.d50 && broadband.ts);
    EXPECT_NEAR (*broadband.c50, 10.0 * std::log10 (early50 / (total - early50)), 0.05);
    EXPECT_NEAR (*broadband.c80, 10.0 * std::log10 (early80 / (total - early80)), 0.05);
    EXPECT_NEAR (*broadband.d50, early50 / total, 0.002);
    EXPECT_NEAR (*broadband.ts, moment / total, 0.0005);
    // The construction itself: 1.25 early in 50 ms, 1.74 in 80 ms, so C80 > C50 > 0 dB.
    EXPECT_GT (*broadband.c80, *broadband.c50);
}

TEST (RoomAcoustics, AResponseBuriedInNoiseReportsItsRangeInsteadOfAWrongTime)
{
    // A 1.5 s decay whose start stands only about 30 dB over steady noise.
    const double t60s[] { 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5 };
    const auto room = syntheticRoom (0.0, t60s);
    auto buried = room;
    juce::Random random (7);
    const auto peakRms = std::sqrt (7.0); // seven bands of unit RMS at the start
    const auto noiseRms = peakRms * std::pow (10.0, -30.0 / 20.0);
    for (int n = 0; n < buried.getNumSamples(); ++n)
        buried.addSample (0, n, (float) (noiseRms * std::sqrt (3.0) * (2.0 * random.nextDouble() - 1.0)));

    const auto result = RoomAcoustics::analyse (buried, rate);
    const auto& broadband = result.bands.back();
    EXPECT_NEAR (broadband.dynamicRange, 30.0, 2.0);
    EXPECT_TRUE (broadband.noiseReached);
    EXPECT_FALSE (broadband.t30.has_value());
    EXPECT_FALSE (broadband.t20.has_value());
    EXPECT_FALSE (broadband.t30Fit.has_value());
    ASSERT_TRUE (broadband.edt.has_value()); // 0 to -10 dB is still 20 dB clear of the noise
    EXPECT_NEAR (*broadband.edt / 1.5, 1.0, 0.1);

    for (size_t b = 0; b < 7; ++b)
    {
        const auto& band = result.bands[b];
        SCOPED_TRACE (band.label.toStdString());
        if (band.dynamicRange < RoomAcoustics::requiredRangeT30)
        {
            EXPECT_FALSE (band.t30.has_value());
        }
        if (band.t30)
        {
            // A band narrow enough to keep out most of the noise still gets the right time.
            EXPECT_NEAR (*band.t30 / 1.5, 1.0, 0.05);
        }
    }

    // The same response without the noise has the range for everything.
    EXPECT_TRUE (RoomAcoustics::analyse (room, rate).bands.back().t30.has_value());
}

TEST (RoomAcoustics, SilenceAndTinyFilesGiveNoFigures)
{
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    for (const auto& buffer : { silence, juce::AudioBuffer<float> (1, 3) })
    {
        auto copy = buffer;
        copy.clear();
        const auto result = RoomAcoustics::analyse (copy, rate);
        ASSERT_EQ (result.bands.size(), 8u);
        for (const auto& band : result.bands)
            EXPECT_FALSE (band.usable || band.t30 || band.edt || band.c80);
    }
}

TEST (DecayPlot, DrawsEachDecayWhereItsFiguresPutIt)
{
    const auto room = syntheticRoom (1.0e-4);
    const auto result = RoomAcoustics::analyse (room, rate);
    const auto image = DecayPlot::render (result, room, 1200, 800, "synthetic room");
    ASSERT_EQ (image.getWidth(), 1200);
    ASSERT_EQ (image.getHeight(), 800);
    const auto geometry = DecayPlot::layout (result, 1200, 800);

    // For a person to look at, beside the window's snapshots.
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("MIRRAVANE_SNAPSHOT_DIR", {}); folder.isNotEmpty())
    {
        juce::File (folder).createDirectory();
        EXPECT_TRUE (DecayPlot::writePng (image, juce::File (folder).getChildFile ("decay-plot-synthetic.png")).wasOk());
    }

    // Rows in a column of the decay panel drawn in a colour (within a small tolerance).
    const auto rowsOf = [&] (juce::Colour colour, double time)
    {
        std::vector<float> rows;
        const auto x = juce::roundToInt (geometry.decayPoint (time, 0.0).x);
        for (auto y = (int) geometry.decayArea.getY(); y < (int) geometry.decayArea.getBottom(); ++y)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) < 14 && std::abs (p.getGreen() - colour.getGreen()) < 14
                && std::abs (p.getBlue() - colour.getBlue()) < 14)
                rows.push_back ((float) y);
        }
        return rows;
    };
    const auto dbAtRow = [&] (float y) { return (y - geometry.decayArea.getY()) / geometry.decayArea.getHeight() * DecayPlot::floorDb; };

    for (const size_t b : { (size_t) 1, (size_t) 3, (size_t) 5 })
    {
        const auto& band = result.bands[b];
        SCOPED_TRACE (band.label.toStdString());
        ASSERT_TRUE (band.t30);
        // An exponential decay loses 60 dB per T30: halfway through T30 its curve and fit stand at -30 dB.
        for (const auto fraction : { 0.25, 0.5, 0.75 })
        {
            const auto rows = rowsOf (DecayPlot::bandColour (b, result.bands.size()), fraction * *band.t30);
            ASSERT_FALSE (rows.empty()) << fraction;
            const auto median = rows[rows.size() / 2];
            EXPECT_NEAR (dbAtRow (median), -60.0 * fraction, 2.5) << fraction;
        }
    }

    // The spectrogram is bright across the 1 kHz octave at the start and dark once it has decayed by 60 dB more.
    const auto brightest = [&] (double time)
    {
        float b = 0.0f;
        const auto x = (int) geometry.spectrogramPoint (time, 1000.0).x;
        for (auto y = (int) geometry.spectrogramPoint (time, 1400.0).y; y <= (int) geometry.spectrogramPoint (time, 700.0).y; ++y)
            b = std::max (b, image.getPixelAt (x, y).getBrightness());
        return b;
    };
    const auto late = std::min (geometry.seconds * 0.98, 0.05 + 1.6 * 1.5);
    ASSERT_TRUE (geometry.spectrogramArea.contains (geometry.spectrogramPoint (late, 1000.0)));
    EXPECT_GT (brightest (0.05), brightest (late) + 0.3f);
}
