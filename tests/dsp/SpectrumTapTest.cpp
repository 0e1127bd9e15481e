#include "dsp/SpectrumTap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr int queueRoom = SpectrumTap::capacity - 1;
constexpr double twoPi = 6.283185307179586;

// Band position of a frequency on the 30 Hz .. 20 kHz axis, worked out independently in double.
double bandPosition (double hz) { return 63.0 * std::log (hz / 30.0) / std::log (20000.0 / 30.0); }
double bandCentreHz (double position) { return 30.0 * std::pow (20000.0 / 30.0, position / 63.0); }

int bandContaining (double hz)
{
    const auto position = bandPosition (hz);
    const auto band = (int) std::lround (position);
    EXPECT_LT (std::abs (position - band), 0.45) << "test frequency too close to a band edge";
    return band;
}

double binHz (double rate) { return rate / SpectrumTap::fftSize; }

// Two channels of audio as the audio thread hands them over: consecutive blocks with continuous phase.
struct Stream
{
    std::vector<float> first, second;

    static Stream sineAtBin (int numFrames, double bin, float firstGain, float secondGain, int startFrame = 0)
    {
        Stream s;
        for (int n = startFrame; n < startFrame + numFrames; ++n)
        {
            const auto x = (float) std::sin (twoPi * bin * n / SpectrumTap::fftSize);
            s.first.push_back (firstGain * x);
            s.second.push_back (secondGain * x);
        }
        return s;
    }

    static Stream silence (int numFrames)
    {
        return { std::vector<float> ((size_t) numFrames), std::vector<float> ((size_t) numFrames) };
    }

    void append (const Stream& other)
    {
        first.insert (first.end(), other.first.begin(), other.first.end());
        second.insert (second.end(), other.second.begin(), other.second.end());
    }

    int size() const { return (int) first.size(); }
};

void pushInBlocks (SpectrumTap& tap, const Stream& s, int block = blockSize)
{
    for (int start = 0; start < s.size(); start += block)
        tap.push (s.first.data() + start, s.second.data() + start, std::min (block, s.size() - start));
}

// Runs `calls` timer ticks, each preceded by one tick's worth of continuous sine.
void runSine (SpectrumTap& tap, int calls, double bin, float firstGain, float secondGain)
{
    constexpr int framesPerTick = 1536;
    for (int call = 0; call < calls; ++call)
    {
        pushInBlocks (tap, Stream::sineAtBin (framesPerTick, bin, firstGain, secondGain, call * framesPerTick));
        tap.process();
    }
}

std::unique_ptr<SpectrumTap> makeTap (double rate)
{
    auto tap = std::make_unique<SpectrumTap>();
    tap->setSampleRate (rate);
    return tap;
}

float dbToGain (double db) { return (float) std::pow (10.0, db / 20.0); }
} // namespace

//==============================================================================
TEST (SpectrumTapLevels, FullScaleSineAtBinCentreReadsZeroDbInItsBandOnly)
{
    // At 48 kHz bin 64 is the lowest bin of its band, so it checks the band edges too.
    struct Case { double rate; int bin; };
    const Case cases[] = { { 44100.0, 25 }, { 44100.0, 100 }, { 48000.0, 64 }, { 96000.0, 200 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rate " + std::to_string (c.rate) + ", bin " + std::to_string (c.bin));
        auto tap = makeTap (c.rate);
        runSine (*tap, 12, c.bin, 1.0f, 1.0f);

        const auto band = bandContaining (c.bin * binHz (c.rate));
        EXPECT_NEAR (tap->levelDb[(size_t) band], 0.0f, 0.1f);

        for (int i = 0; i < SpectrumTap::numBands; ++i)
        {
            EXPECT_NEAR (tap->balance[(size_t) i], 0.0f, 1.0e-4f) << "equal channels are centred, band " << i;
            // Each bin belongs to one band; neighbouring bins carry half the amplitude.
            if (i != band)
            {
                EXPECT_LT (tap->levelDb[(size_t) i], -5.9f) << "band " << i;
            }
            if (std::abs (i - band) >= 8) // more than an octave away
            {
                EXPECT_LT (tap->levelDb[(size_t) i], -60.0f) << "band " << i;
            }
        }
    }
}

// A sine between two bins is not periodic in the window, so only a window laid over the samples in
// time order keeps its leakage low; its own band reads the Hann window's half-bin dip.
TEST (SpectrumTapLevels, SineBetweenBinsIsAnalysedInTimeOrder)
{
    auto tap = makeTap (48000.0);
    runSine (*tap, 12, 64.5, 1.0f, 1.0f);

    const auto band = bandContaining (64.5 * binHz (48000.0));
    EXPECT_NEAR (tap->levelDb[(size_t) band], -1.42f, 0.1f);
    for (int i = 0; i < SpectrumTap::numBands; ++i)
    {
        if (std::abs (i - band) >= 8)
        {
            EXPECT_LT (tap->levelDb[(size_t) i], -60.0f) << "band " << i;
        }
    }
}

TEST (SpectrumTapLevels, SilenceReadsTheFloorInEveryBand)
{
    auto tap = makeTap (48000.0);
    for (int call = 0; call < 5; ++call)
    {
        pushInBlocks (*tap, Stream::silence (2048));
        tap->process();
    }

    for (int i = 0; i < SpectrumTap::numBands; ++i)
    {
        EXPECT_EQ (tap->levelDb[(size_t) i], -96.0f) << "band " << i;
        EXPECT_EQ (tap->balance[(size_t) i], 0.0f) << "band " << i;
    }
}

TEST (SpectrumTapLevels, RisesThreeQuartersOfTheWayInOneTick)
{
    auto tap = makeTap (48000.0);
    runSine (*tap, 1, 64, 1.0f, 1.0f);
    EXPECT_NEAR (tap->levelDb[(size_t) bandContaining (3000.0)], -96.0f + 0.75f * 96.0f, 0.1f);
}

//==============================================================================
// After the audio stops, each tick moves levels 12 % of the way to the floor and balances 35 % of
// the way to the centre, whether the queue is empty or brings a full window of silence.
TEST (SpectrumTapDecay, FollowsTheSlowFallAndBalanceReturn)
{
    struct Case { const char* name; int silentFramesPerTick; };
    const Case cases[] = { { "no new frames", 0 }, { "a full window of silence", 1024 }, { "several windows of silence", 4096 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto tap = makeTap (48000.0);
        runSine (*tap, 20, 64, 0.0f, 1.0f); // second channel only, so balances sit near +1

        const auto band = bandContaining (3000.0);
        ASSERT_GT (tap->levelDb[(size_t) band], -7.0f);
        ASSERT_GT (tap->balance[(size_t) band], 0.99f);

        for (int tick = 0; tick < 3; ++tick)
        {
            const auto levelsBefore = tap->levelDb;
            const auto balancesBefore = tap->balance;
            if (c.silentFramesPerTick > 0)
                pushInBlocks (*tap, Stream::silence (c.silentFramesPerTick));
            tap->process();

            for (size_t i = 0; i < (size_t) SpectrumTap::numBands; ++i)
            {
                EXPECT_NEAR (tap->levelDb[i], levelsBefore[i] - 0.12f * (levelsBefore[i] + 96.0f), 1.0e-4f) << "band " << i;
                EXPECT_NEAR (tap->balance[i], 0.65f * balancesBefore[i], 1.0e-6f) << "band " << i;
            }
        }
    }
}

TEST (SpectrumTapDecay, ReachesTheFloorAfterLongSilence)
{
    auto tap = makeTap (48000.0);
    runSine (*tap, 10, 64, 1.0f, 1.0f);
    for (int tick = 0; tick < 200; ++tick)
        tap->process();

    for (size_t i = 0; i < (size_t) SpectrumTap::numBands; ++i)
    {
        EXPECT_NEAR (tap->levelDb[i], -96.0f, 0.01f) << "band " << i;
        EXPECT_NEAR (tap->balance[i], 0.0f, 1.0e-6f) << "band " << i;
    }
}

//==============================================================================
// With one channel silent the balance leans fully to the other side only for bands loud enough
// to matter: full weight at -30 dB average and above, none at -60 dB and below, linear between.
TEST (SpectrumTapBalance, OneSilentChannelIsWeightedByLevel)
{
    struct Case { bool secondCarriesSignal; double averageDb; float expectedBalance; };
    const Case cases[] = {
        { true, -10.0, 1.0f },  { true, -30.0, 1.0f },  { true, -45.0, 0.5f }, { true, -52.5, 0.25f },
        { true, -60.0, 0.0f },  { true, -75.0, 0.0f },  { false, -20.0, -1.0f }, { false, -45.0, -0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.secondCarriesSignal ? "second channel at " : "first channel at ") + std::to_string (c.averageDb));
        // The other channel is silent, so the carrying one is twice the average.
        const auto gain = 2.0f * dbToGain (c.averageDb);
        auto tap = makeTap (48000.0);
        runSine (*tap, 40, 64, c.secondCarriesSignal ? 0.0f : gain, c.secondCarriesSignal ? gain : 0.0f);

        const auto band = (size_t) bandContaining (3000.0);
        EXPECT_NEAR (tap->levelDb[band], (float) c.averageDb, 0.1f);
        EXPECT_NEAR (tap->balance[band], c.expectedBalance, 0.01f);
    }
}

//==============================================================================
// At 44.1 kHz the lowest bands are narrower than one 43 Hz bin. A sine at the centre of bin 2 gives
// bins 1, 2, 3 the shape 0.5, 1, 0.5 through the Hann window, so a narrow band centred between
// bins reads the straight line between its two neighbouring bins.
TEST (SpectrumTapBandTable, NarrowBandsInterpolateBetweenNeighbouringBins)
{
    constexpr double rate = 44100.0;
    auto tap = makeTap (rate);
    runSine (*tap, 12, 2, 1.0f, 1.0f);

    auto binsOfSine = [] (double bin)
    {
        const auto d = std::abs (bin - 2.0);
        return d <= 1.0 ? 1.0 - 0.5 * d : std::max (0.0, 0.5 * (2.0 - d));
    };

    int narrowBandsChecked = 0;
    for (int i = 0; i < SpectrumTap::numBands; ++i)
    {
        const auto lo = std::ceil (bandCentreHz (i - 0.5) / binHz (rate));
        const auto hi = std::ceil (bandCentreHz (i + 0.5) / binHz (rate));
        const auto position = std::max (1.0, bandCentreHz (i) / binHz (rate));
        if (lo < hi || position > 2.9)
            continue;

        SCOPED_TRACE ("band " + std::to_string (i) + " at bin position " + std::to_string (position));
        const auto& entry = tap->bandTable[(size_t) i];
        EXPECT_EQ (entry.lo, entry.hi);
        EXPECT_EQ (entry.lo, (int) position);
        EXPECT_NEAR (entry.frac, position - (int) position, 1.0e-4);
        EXPECT_NEAR (tap->levelDb[(size_t) i], 20.0 * std::log10 (binsOfSine (position)), 0.05);
        ++narrowBandsChecked;
    }
    EXPECT_GE (narrowBandsChecked, 10);
}

TEST (SpectrumTapBandTable, WideBandsCoverContiguousBinsUpToTheTop)
{
    struct Case { double rate; };
    for (const auto& c : { Case { 22050.0 }, Case { 44100.0 }, Case { 48000.0 }, Case { 192000.0 } })
    {
        SCOPED_TRACE (c.rate);
        auto tap = makeTap (c.rate);
        tap->process();
        EXPECT_EQ (tap->tableRate, c.rate);

        for (size_t i = 0; i < (size_t) SpectrumTap::numBands; ++i)
        {
            const auto& band = tap->bandTable[i];
            EXPECT_GE (band.lo, 1);
            EXPECT_LE (band.hi, SpectrumTap::fftSize / 2);
            // Below the top bin, neighbouring wide bands share an edge so no bin is skipped.
            if (i + 1 < (size_t) SpectrumTap::numBands && band.lo < band.hi && band.hi < SpectrumTap::fftSize / 2)
            {
                const auto& above = tap->bandTable[i + 1];
                if (above.lo < above.hi)
                {
                    EXPECT_EQ (above.lo, band.hi) << "wide bands " << i << " and " << i + 1 << " must meet";
                }
            }
            // Bands beyond the top of a low sample rate collapse onto the top bin.
            if (bandCentreHz ((double) i - 0.5) >= c.rate / 2)
            {
                EXPECT_EQ (band.lo, SpectrumTap::fftSize / 2 - 1);
                EXPECT_EQ (band.hi, SpectrumTap::fftSize / 2);
            }
            if (band.lo == band.hi)
            {
                EXPECT_LE (band.lo, SpectrumTap::fftSize / 2 - 2) << "interpolation must stay inside the spectrum";
            }
        }
    }
}

//==============================================================================
TEST (SpectrumTapQueue, ABurstBeyondTheFreeSpaceDropsOnlyTheExcess)
{
    struct Case { int totalFrames; int block; };
    const Case cases[] = { { queueRoom, blockSize }, { queueRoom + 1, blockSize }, { 40000, 1000 }, { 40000, 40000 }, { 70000, 256 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("burst of " + std::to_string (c.totalFrames) + " in blocks of " + std::to_string (c.block));
        // What fits is a 3 kHz sine; the frames beyond the queue's room would be a 14 kHz sine.
        auto burst = Stream::sineAtBin (std::min (c.totalFrames, queueRoom), 64, 1.0f, 1.0f);
        if (c.totalFrames > queueRoom)
            burst.append (Stream::sineAtBin (c.totalFrames - queueRoom, 300, 1.0f, 1.0f, queueRoom));

        auto tap = makeTap (48000.0);
        pushInBlocks (*tap, burst, c.block);
        EXPECT_EQ (tap->getNumReady(), std::min (c.totalFrames, queueRoom));

        tap->process();
        EXPECT_EQ (tap->getNumReady(), 0);
        EXPECT_NEAR (tap->levelDb[(size_t) bandContaining (3000.0)], -24.0f, 0.1f);
        EXPECT_EQ (tap->levelDb[(size_t) bandContaining (64 * binHz (48000.0) * 300 / 64)], -96.0f);

        pushInBlocks (*tap, Stream::silence (blockSize));
        EXPECT_EQ (tap->getNumReady(), blockSize) << "the drained queue takes new blocks again";
    }
}

TEST (SpectrumTapQueue, KeepsTheFramesThatFitInOrder)
{
    Stream ramp;
    for (int n = 0; n < 40000; ++n)
    {
        ramp.first.push_back ((float) n);
        ramp.second.push_back ((float) -n);
    }

    SpectrumTap tap;
    pushInBlocks (tap, ramp, 1000);

    const auto scope = tap.fifo.read (tap.getNumReady());
    int expected = 0;
    scope.forEach ([&] (int slot)
    {
        EXPECT_EQ (tap.frames[(size_t) slot * 2], (float) expected);
        EXPECT_EQ (tap.frames[(size_t) slot * 2 + 1], (float) -expected);
        ++expected;
    });
    EXPECT_EQ (expected, queueRoom);
}

//==============================================================================
TEST (SpectrumTapSampleRate, ChangeRebuildsTheTableWithoutDisturbingTheOutputs)
{
    struct Case { double requested; double effective; };
    const Case cases[] = { { 96000.0, 96000.0 }, { 24000.0, 24000.0 }, { 0.0, 44100.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("new rate " + std::to_string (c.requested));
        auto unchanged = makeTap (48000.0);
        auto changed = makeTap (48000.0);
        runSine (*unchanged, 10, 64, 0.0f, 1.0f);
        runSine (*changed, 10, 64, 0.0f, 1.0f);

        changed->setSampleRate (c.requested);
        unchanged->process();
        changed->process();

        EXPECT_EQ (changed->tableRate, c.effective);
        EXPECT_EQ (changed->levelDb, unchanged->levelDb);
        EXPECT_EQ (changed->balance, unchanged->balance);

        // The rebuilt table places a 3 kHz-ish bin-centre sine at the new rate in its own band.
        const auto bin = (int) std::lround (3000.0 / binHz (c.effective));
        runSine (*changed, 20, bin, 0.0f, 1.0f);
        const auto band = (size_t) bandContaining (bin * binHz (c.effective));
        EXPECT_NEAR (changed->levelDb[band], -6.02f, 0.1f);
        EXPECT_NEAR (changed->balance[band], 1.0f, 0.01f);
    }
}
