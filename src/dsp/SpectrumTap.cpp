/*
 * Carries two channels of audio from push() on the producer side to process() on the consumer
 * side. push() copies frames, interleaved, into a ring addressed by the fifo, and
 * drainIntoHistory() moves them into two circular histories of fftSize samples. analyse() windows
 * and transforms each history and reads one value per log-spaced band from the magnitude bins, and
 * smoothTowards() eases levelDb and balance towards the new targets. The band table depends on the
 * sample rate and is rebuilt inside process() whenever the rate stored by setSampleRate changes.
 */
#include "dsp/SpectrumTap.h"

#include <cmath>

namespace
{
// A full-scale sine at a bin centre peaks at fftSize / 4 through the unnormalised Hann window.
constexpr float magnitudeToLinear = 1.0f / 256.0f;
// Per call to process(), a level closes 75% of its gap when rising but only 12% when falling. From
// -96 dB towards 0 dB it reaches -24 dB after one call, while from 0 dB towards -96 dB it only
// reaches about -11.5 dB.
constexpr float riseCoefficient = 0.75f;
constexpr float fallCoefficient = 0.12f;
constexpr float balanceCoefficient = 0.35f;
} // namespace

SpectrumTap::SpectrumTap() : frames ((size_t) capacity * 2, 0.0f) {}

void SpectrumTap::push (const float* first, const float* second, int numFrames) noexcept
{
    // Frames beyond the free space are dropped, not waited for. Each frame takes two slots in
    // `frames`, first channel then second.
    const auto toWrite = std::min (numFrames, fifo.getFreeSpace());
    if (toWrite <= 0)
        return;

    const auto scope = fifo.write (toWrite);
    auto copyRegion = [&] (int start, int size, int offset)
    {
        for (int i = 0; i < size; ++i)
        {
            frames[(size_t) (start + i) * 2]     = first[offset + i];
            frames[(size_t) (start + i) * 2 + 1] = second[offset + i];
        }
    };
    // The fifo's region may wrap round the end of the ring, so the second part continues from the
    // input after the first part's frames.
    copyRegion (scope.startIndex1, scope.blockSize1, 0);
    copyRegion (scope.startIndex2, scope.blockSize2, scope.blockSize1);
}

float SpectrumTap::bandFrequency (float x) noexcept
{
    constexpr float topOverBottom = 20000.0f / 30.0f;
    // x = 0 gives 30 Hz and x = numBands - 1 gives 20 kHz, each band about 1.109 times the one
    // below.
    return 30.0f * std::pow (topOverBottom, x / (float) (numBands - 1));
}

void SpectrumTap::process() noexcept
{
    const auto rate = sampleRate.load();
    if (! juce::exactlyEqual (rate, tableRate))
    {
        tableRate = rate;
        rebuildBandTable (rate);
    }

    // With nothing new arriving, levels fall towards the floor and balances towards the centre, so
    // a stopped stream fades out.
    if (drainIntoHistory() == 0)
    {
        for (int i = 0; i < numBands; ++i)
            smoothTowards (i, floorDb, 0.0f);
        return;
    }

    analyse (historyFirst, bandFirst);
    analyse (historySecond, bandSecond);

    for (int i = 0; i < numBands; ++i)
    {
        const auto a = bandFirst[(size_t) i];
        const auto b = bandSecond[(size_t) i];
        const auto average = 0.5f * (a + b);
        // The two magnitudes are averaged before the log, and a silent band takes the floor
        // instead of log10(0).
        const auto db = average > 0.0f ? 20.0f * std::log10 (average) : floorDb;
        const auto targetDb = db > floorDb ? db : floorDb;

        // Quiet bands say little about where the sound sits, so their balance fades towards the centre.
        const auto weight = juce::jlimit (0.0f, 1.0f, (targetDb + 60.0f) / 30.0f);
        // With weight 1, balance runs from -1 when only the first channel sounds to +1 when only
        // the second does. A band at -45 dB gets weight 0.5 and keeps half of that.
        const auto targetBalance = (a + b) > 1.0e-9f ? (b - a) / (a + b) * weight : 0.0f;
        smoothTowards (i, targetDb, targetBalance);
    }
}

void SpectrumTap::rebuildBandTable (double rate) noexcept
{
    const auto binHz = (float) rate / (float) fftSize;
    for (int i = 0; i < numBands; ++i)
    {
        auto& band = bandTable[(size_t) i];
        const auto x = (float) i;
        // At 48 kHz a bin is 46.875 Hz. Band 0 spans about 28.5..31.6 Hz, so both edges ceil to
        // bin 1, giving lo == hi and the narrow case below. Bin 0 is never read.
        band.lo = juce::jlimit (1, numBins - 2, (int) std::ceil (bandFrequency (x - 0.5f) / binHz));
        band.hi = juce::jlimit (1, numBins - 1, (int) std::ceil (bandFrequency (x + 0.5f) / binHz));
        band.frac = 0.0f;

        if (band.lo >= band.hi)
        {
            // Narrower than one bin: read between the two bins around the band centre.
            const auto position = juce::jlimit (1.0f, (float) (numBins - 3), bandFrequency (x) / binHz);
            // Band 0's centre, 30 Hz, is 0.64 bins and is clamped up to 1, so it reads bin 1 with
            // frac 0. The upper clamp keeps lo + 1 within the bins.
            band.lo = band.hi = (int) position;
            band.frac = position - (float) band.lo;
        }
    }
}

int SpectrumTap::drainIntoHistory() noexcept
{
    const auto ready = fifo.getNumReady();
    if (ready <= 0)
        return 0;

    const auto scope = fifo.read (ready);
    auto readRegion = [this] (int start, int size)
    {
        for (int k = start; k < start + size; ++k)
        {
            historyFirst[(size_t) historyPos]  = frames[(size_t) k * 2];
            historySecond[(size_t) historyPos] = frames[(size_t) k * 2 + 1];
            // If more than fftSize frames were waiting, older ones are overwritten, so each
            // history keeps the latest fftSize frames. Both histories advance with the one
            // historyPos, which analyse() uses for either.
            historyPos = (historyPos + 1) % fftSize;
        }
    };
    readRegion (scope.startIndex1, scope.blockSize1);
    readRegion (scope.startIndex2, scope.blockSize2);
    return ready;
}

void SpectrumTap::analyse (const std::array<float, fftSize>& history, std::array<float, numBands>& bands) noexcept
{
    // Unroll the circular history into time order, oldest sample first, before windowing.
    const auto oldest = history.begin() + historyPos;
    const auto afterOldest = std::copy (oldest, history.end(), fftData.begin());
    std::copy (history.begin(), oldest, afterOldest);
    // The rest of fftData, past the fftSize samples, is zeroed before each transform.
    std::fill (fftData.begin() + fftSize, fftData.end(), 0.0f);

    window.multiplyWithWindowingTable (fftData.data(), (size_t) fftSize);
    fft.magnitudes (fftData.data());

    for (int i = 0; i < numBands; ++i)
    {
        const auto& band = bandTable[(size_t) i];
        float value;
        if (band.lo < band.hi)
        {
            // A band spanning several bins takes its loudest bin, so a tone inside a wide band
            // reads at its full level rather than averaged down.
            value = *std::max_element (fftData.begin() + band.lo, fftData.begin() + band.hi);
        }
        else
        {
            const auto below = fftData[(size_t) band.lo];
            value = below + (fftData[(size_t) band.lo + 1] - below) * band.frac;
        }
        // After this scaling, a full-scale sine at a bin centre reads as 1, which is 0 dB.
        bands[(size_t) i] = value * magnitudeToLinear;
    }
}

void SpectrumTap::smoothTowards (int band, float targetDb, float targetBalance) noexcept
{
    auto& level = levelDb[(size_t) band];
    level += (targetDb - level) * (targetDb > level ? riseCoefficient : fallCoefficient);

    auto& pan = balance[(size_t) band];
    // Balance has no separate rise and fall: it closes 35% of its gap on each call.
    pan += (targetBalance - pan) * balanceCoefficient;
}
