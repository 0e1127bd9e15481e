#include "dsp/FreezeModes.h"
#include "dsp/WideSweep.h"

#include <complex>
#include <cstring>

#include <cmath>

namespace
{
// A sample that is not finite reads as silence, and absurd levels are capped, so one bad sample
// from upstream cannot poison the comb loops, the spectrum average or the grains for good.
float sanitise (float x) noexcept
{
    constexpr float limit = 1.0e6f;      // 120 dB above full scale: never reached by real audio
    return std::isfinite (x) ? juce::jlimit (-limit, limit, x) : 0.0f;
}

constexpr float twoPi = juce::MathConstants<float>::twoPi;
} // namespace

void FreezeModes::Comb::prepare (double sampleRate)
{
    line.prepare ({ sampleRate, 1, 1 });
    line.setMaximumDelayInSamples ((int) (sampleRate / lowestNoteHz) + 4);
    line.reset();
    damping.reset();
}

FreezeModes::FreezeModes()
{
    prepare (sampleRate);
}

void FreezeModes::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;

    for (auto& comb : combs)
        comb.prepare (sampleRate);

    const auto fadeSamples = (int) std::floor (fadeSeconds * sampleRate);
    for (auto* mix : { &tunedMix, &spectralMix })
    {
        mix->reset (fadeSamples);
        mix->setCurrentAndTargetValue (0.0f);
    }

    inputWritePos = 0;
    samplesSinceAnalysis = 0;
    pendingFrames = 0;
    outputReadPos = 0;
    outputWritePos = 0;
    samplesUntilNextGrain = 0;
    piecesDone = 0;
    spectrumCaptured = false;
    wide = juce::SystemStats::hasAVX2();
    random.setSeed (0x6d697272); // the same grain phases after every prepare, so renders repeat
}

namespace
{
// Phase delay in samples of a first-order filter {b0, b1, a0, a1} at a frequency.
double phaseDelay (const std::array<float, 4>& c, double frequency, double sampleRate)
{
    const auto w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const auto z1 = std::polar (1.0, -w);
    const auto response = ((double) c[0] + (double) c[1] * z1) / ((double) c[2] + (double) c[3] * z1);
    return -std::arg (response) / w;
}
} // namespace

void FreezeModes::update (bool freeze, float tone, float freezeMode, int note) noexcept
{
    const auto frequency = 440.0 * std::pow (2.0, (note - 69) / 12.0);

    // The parameter is a three-way choice; anything else behaves as its nearest choice.
    mode = std::isfinite (freezeMode) ? (int) std::lround (juce::jlimit (0.0f, 2.0f, freezeMode)) : normal;

    tunedMix.setTargetValue (freeze && mode == tuned ? 1.0f : 0.0f);

    // While a capture is held the average is not needed; it catches up before the next capture.
    if (mode == spectral && pendingFrames > 0 && ! (freeze && spectrumCaptured))
        catchUpAnalysis();

    if (freeze)
    {
        spectralMix.setTargetValue (mode == spectral ? 1.0f : 0.0f);

        // The capture is the tail as it stands at the first frozen block; leaving Spectral drops it.
        if (mode == spectral && ! spectrumCaptured)
        {
            frozenMagnitude = averageMagnitude;
            frozenRms = inputRms;
            spectrumCaptured = true;
            piecesDone = 0; // a pair begun from an earlier capture is made again
        }
        else if (mode != spectral)
        {
            spectrumCaptured = false;
        }
    }
    else
    {
        spectralMix.setTargetValue (0.0f);
        spectrumCaptured = false;
    }

    // The cut-off stays below Nyquist so the damping stays stable at low sample rates.
    const auto safeTone = std::isfinite (tone) ? juce::jlimit (0.0f, 1.0f, tone) : 0.0f;
    const auto cutoff = std::min (1500.0f + 10500.0f * safeTone, (float) (0.45 * sampleRate));
    const auto coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeFirstOrderLowPass (sampleRate, cutoff);

    for (auto& comb : combs)
        *comb.damping.coefficients = coefficients;

    // Below 20 Hz the lines would be too short; at least one sample keeps the read behind the write.
    // The damping filter sits in the loop and delays each pass by its phase delay at the note: take
    // that off the line, or the comb rings flat (by some 14 cents at 440 Hz, more when dark).
    const auto maxDelay = (float) combs[0].line.getMaximumDelayInSamples();
    const auto leftHz = std::max (frequency, (double) lowestNoteHz);
    const auto rightHz = leftHz * (double) rightDetune;
    combs[0].targetDelay = juce::jlimit (1.0f, maxDelay, (float) (sampleRate / leftHz - phaseDelay (coefficients, leftHz, sampleRate)));
    combs[1].targetDelay = juce::jlimit (1.0f, maxDelay, (float) (sampleRate / rightHz - phaseDelay (coefficients, rightHz, sampleRate)));
}

void FreezeModes::analyse() noexcept
{
    analyseFrameEndingAt (inputWritePos);
}

void FreezeModes::catchUpAnalysis() noexcept
{
    // Oldest first, each frame ending where its hop ended.
    for (int frame = pendingFrames; --frame >= 0;)
        analyseFrameEndingAt ((inputWritePos - samplesSinceAnalysis - frame * hopSize) & (historySize - 1));
    pendingFrames = 0;
}

void FreezeModes::analyseFrameEndingAt (int endPosition) noexcept
{
    // Oldest sample first: the frame is the fftSize samples written before endPosition.
    double sumOfSquares = 0.0;
    for (int i = 0; i < fftSize; ++i)
    {
        const auto x = inputRing[(size_t) ((endPosition - fftSize + i) & (historySize - 1))];
        analysisBuffer[(size_t) i] = x;
        sumOfSquares += (double) x * (double) x;
    }
    std::fill (analysisBuffer.begin() + fftSize, analysisBuffer.end(), 0.0f);

    inputRms = (float) std::sqrt (sumOfSquares / fftSize);

    window.multiplyWithWindowingTable (analysisBuffer.data(), (size_t) fftSize);
    fft.magnitudes (analysisBuffer.data());

    for (size_t k = 0; k < (size_t) numBins; ++k)
        averageMagnitude[k] += (analysisBuffer[k] - averageMagnitude[k]) * averagingCoefficient;
}

void FreezeModes::runGrainPiece (int piece) noexcept
{
    if (wide && ! baselineOnly)
        makeGrainPieceWide (piece);
    else
        makeGrainPieceBaseline (piece);
}

void FreezeModes::makeGrainPieceBaseline (int piece) noexcept
{
    makeGrainPiece (piece);
}

// The same grain built for AVX2 registers; no fused operations, so the same numbers.
__attribute__ ((target ("avx2"), flatten)) void FreezeModes::makeGrainPieceWide (int piece) noexcept
{
    makeGrainPiece (piece);
}

__attribute__ ((always_inline)) inline void FreezeModes::makeGrainPiece (int piece) noexcept
{
    const auto channel = (size_t) (piece / piecesPerGrain);

    if (piece % piecesPerGrain == 0)
    {
        // A random phase for every bin, drawn in bin order, as turns; eight sines and cosines at a time.
        for (size_t k = 0; k < (size_t) numBins; ++k)
            phaseTurns[k] = random.nextFloat();

        for (size_t k = 0; k < (size_t) numBins; k += 8)
        {
            Lanes turns, sine, cosine;
            std::memcpy (&turns, phaseTurns.data() + k, sizeof (turns));
            sinCosOfTurns (turns, sine, cosine);
            std::memcpy (phaseSines.data() + k, &sine, sizeof (sine));
            std::memcpy (phaseCosines.data() + k, &cosine, sizeof (cosine));
        }

        // The bins' real and imaginary parts, kept apart for the transform (in the sine and cosine
        // arrays themselves). No DC: a frozen offset would only thump when the grains fade in and out.
        for (size_t k = 0; k < (size_t) numBins; ++k)
        {
            phaseCosines[k] *= frozenMagnitude[k];
            phaseSines[k] *= frozenMagnitude[k];
        }
        phaseCosines[0] = phaseSines[0] = 0.0f;
        return;
    }

    if (piece % piecesPerGrain == 1)
    {
        fft.inverse (phaseCosines.data(), phaseSines.data(), synthesisBuffer.data());
        return;
    }

    // Eight running sums side by side rather than one long chain of dependent additions.
    double partialSums[8] {};
    for (size_t i = 0; i < (size_t) fftSize; i += 8)
        for (size_t k = 0; k < 8; ++k)
            partialSums[k] += (double) synthesisBuffer[i + k] * (double) synthesisBuffer[i + k];
    double sumOfSquares = 0.0;
    for (const auto partial : partialSums)
        sumOfSquares += partial;

    // Level by RMS, not by the transform's scaling: every grain carries the captured RMS, and the
    // four overlapping windows together add up to that RMS again.
    const auto q = std::sqrt (sumOfSquares / fftSize);
    preparedGains[channel] = q > 1.0e-9 ? (float) (frozenRms / q / overlapCompensation) : 0.0f;

    window.multiplyWithWindowingTable (synthesisBuffer.data(), (size_t) fftSize);
    std::copy (synthesisBuffer.begin(), synthesisBuffer.begin() + fftSize, preparedGrains[channel].begin());
}

void FreezeModes::prepareGrains (int upTo) noexcept
{
    for (; piecesDone < std::min (upTo, piecesPerPair); ++piecesDone)
        runGrainPiece (piecesDone);
}

void FreezeModes::prepareGrainsAhead() noexcept
{
    // The share of the pair that the part of the hop played so far asks for, rounded up.
    const auto played = juce::jlimit (0, hopSize, hopSize - samplesUntilNextGrain);
    prepareGrains ((piecesPerPair * played + hopSize - 1) / hopSize);
}

void FreezeModes::startGrainsIfDue() noexcept
{
    if (samplesUntilNextGrain > 0)
        return;

    prepareGrains (piecesPerPair);
    std::array<float, ringSize>* rings[] { &outputLeft, &outputRight };
    for (size_t c = 0; c < 2; ++c)
    {
        // Into the ring in two straight runs, either side of its end.
        auto& ring = *rings[c];
        const auto& grain = preparedGrains[c];
        const auto gain = preparedGains[c];
        const auto firstRun = std::min (fftSize, ringSize - outputWritePos);
        for (int i = 0; i < firstRun; ++i)
            ring[(size_t) (outputWritePos + i)] += gain * grain[(size_t) i];
        for (int i = firstRun; i < fftSize; ++i)
            ring[(size_t) (i - firstRun)] += gain * grain[(size_t) i];
    }
    piecesDone = 0;
    outputWritePos = (outputWritePos + hopSize) & (ringSize - 1);
    samplesUntilNextGrain += hopSize;
}

void FreezeModes::overlayGrains (float* left, float* right, int numSamples) noexcept
{
    const auto s = spectralMix.getCurrentValue();
    for (int n = 0; n < numSamples;)
    {
        startGrainsIfDue();

        // Up to the next grain or the end of the rings, whichever comes first.
        const auto run = std::min ({ numSamples - n, samplesUntilNextGrain, ringSize - outputReadPos });
        auto* grainL = outputLeft.data() + outputReadPos;
        auto* grainR = outputRight.data() + outputReadPos;
        for (int i = 0; i < run; ++i)
        {
            left[n + i] = left[n + i] * (1.0f - s) + grainL[i] * s;
            right[n + i] = right[n + i] * (1.0f - s) + grainR[i] * s;
        }
        std::fill (grainL, grainL + run, 0.0f);
        std::fill (grainR, grainR + run, 0.0f);

        outputReadPos = (outputReadPos + run) & (ringSize - 1);
        samplesUntilNextGrain -= run;
        n += run;
    }
    prepareGrainsAhead();
}

void FreezeModes::process (float* left, float* right, int numSamples,
                           bool freeze, float tone, float freezeMode, int note) noexcept
{
    update (freeze, tone, freezeMode, note);
    processSamples (left, right, numSamples);
}

MIRRAVANE_WIDE_SWEEP void FreezeModes::followSamples (float* left, float* right, int numSamples) noexcept
{
    for (int n = 0; n < numSamples; ++n)
    {
        left[n] = sanitise (left[n]);
        right[n] = sanitise (right[n]);
    }

    // The history, up to each hop at a time.
    for (int n = 0; n < numSamples;)
    {
        const auto run = std::min (numSamples - n, hopSize - samplesSinceAnalysis);
        for (int i = n; i < n + run;)
        {
            // Up to the ring's end at a time: a straight loop the compiler vectorises.
            const auto span = std::min (n + run - i, historySize - inputWritePos);
            auto* history = inputRing.data() + inputWritePos;
            for (int j = 0; j < span; ++j)
                history[j] = (left[i + j] + right[i + j]) * 0.5f;
            inputWritePos = (inputWritePos + span) & (historySize - 1);
            i += span;
        }
        n += run;

        samplesSinceAnalysis += run;
        if (samplesSinceAnalysis >= hopSize)
        {
            samplesSinceAnalysis = 0;
            if (mode == spectral && ! spectrumCaptured)
                analyse();
            else
                pendingFrames = std::min (pendingFrames + 1, maxPendingFrames);
        }
    }

    combs[0].follow (left, numSamples);
    combs[1].follow (right, numSamples);
}

void FreezeModes::processSamples (float* left, float* right, int numSamples) noexcept
{
    const auto silentAtZero = [] (const auto& mix) { return ! mix.isSmoothing() && mix.getCurrentValue() <= 0.0f; };
    if (silentAtZero (tunedMix) && silentAtZero (spectralMix))
    {
        followSamples (left, right, numSamples);
        return;
    }

    if (silentAtZero (tunedMix) && ! spectralMix.isSmoothing())
    {
        followSamples (left, right, numSamples);
        overlayGrains (left, right, numSamples);
        return;
    }

    bool grainsPlayed = false;
    for (int n = 0; n < numSamples; ++n)
    {
        const auto inL = sanitise (left[n]);
        const auto inR = sanitise (right[n]);

        // The analysis runs frozen or not, so a capture always finds a current average.
        inputRing[(size_t) inputWritePos] = (inL + inR) * 0.5f;
        inputWritePos = (inputWritePos + 1) & (historySize - 1);

        if (++samplesSinceAnalysis >= hopSize)
        {
            samplesSinceAnalysis = 0;
            if (mode == spectral && ! spectrumCaptured)
                analyse();
            else
                pendingFrames = std::min (pendingFrames + 1, maxPendingFrames);
        }

        const auto t = tunedMix.getNextValue();
        const auto s = spectralMix.getNextValue();

        auto outL = inL, outR = inR;

        if (t > 0.0f || tunedMix.isSmoothing())
        {
            outL = inL * (1.0f - t) + combs[0].ring (inL) * t;
            outR = inR * (1.0f - t) + combs[1].ring (inR) * t;
        }
        else
        {
            combs[0].follow (&inL, 1);
            combs[1].follow (&inR, 1);
        }

        if (s > 0.0f || spectralMix.isSmoothing())
        {
            startGrainsIfDue();
            grainsPlayed = true;

            const auto read = (size_t) outputReadPos;
            const auto grainL = outputLeft[read];
            const auto grainR = outputRight[read];
            outputLeft[read] = outputRight[read] = 0.0f;
            outputReadPos = (outputReadPos + 1) & (ringSize - 1);
            --samplesUntilNextGrain;

            outL = outL * (1.0f - s) + grainL * s;
            outR = outR * (1.0f - s) + grainR * s;
        }

        left[n] = outL;
        right[n] = outR;
    }

    if (grainsPlayed)
        prepareGrainsAhead();
}

void FreezeModes::process (juce::AudioBuffer<float>& wet, int numSamples,
                           bool freeze, float tone, float freezeMode, int note) noexcept
{
    const auto channels = wet.getNumChannels();
    if (channels == 0)
        return;

    numSamples = std::min (numSamples, wet.getNumSamples());
    auto* left = wet.getWritePointer (0);

    if (channels > 1)
    {
        process (left, wet.getWritePointer (1), numSamples, freeze, tone, freezeMode, note);
        return;
    }

    // A mono buffer runs as left = right through a scratch copy; the left result is kept.
    update (freeze, tone, freezeMode, note);

    std::array<float, 256> right;
    for (int start = 0; start < numSamples; start += (int) right.size())
    {
        const auto length = std::min ((int) right.size(), numSamples - start);
        std::copy (left + start, left + start + length, right.begin());
        processSamples (left + start, right.data(), length);
    }
}
