#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/Lanes.h"
#include "dsp/LinearDelay.h"
#include "dsp/RealFft.h"

#include <array>

// Colours the held reverb tail while freeze is on. The hold itself is the engine's (its lines
// circulate with a loop gain of 1); this stage runs on the engine's wet output, in place:
//   Normal   - the held tail unchanged;
//   Tuned    - two damped comb resonators, fed with the tail, ring at a note (right 4 cents higher);
//   Spectral - the tail's averaged magnitude spectrum, captured when the hold starts, resynthesised
//              as overlapping grains with fresh random phases every 512 samples.
// Every change of mode or freeze state cross-fades over 30 ms.
//
// Use: construct, prepare(), then once per block process(). Audio thread only; nothing is
// allocated, locked or logged after prepare().
class FreezeModes
{
public:
    enum Mode : int { normal, tuned, spectral };

    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;          // 2048-point frames and grains
    static constexpr int numBins = fftSize / 2 + 1;        // 0..Nyquist
    static constexpr int hopSize = fftSize / 4;            // analysis and grain hop
    static constexpr int ringSize = 2 * fftSize;           // overlap-add rings, power of two

    static constexpr float combFeedback = 0.985f;
    // (1 - feedback) brings the resonance peaks, 1 / (1 - feedback) high, down to unity; x32 lifts
    // the ring again, as only those narrow peaks of the broadband tail get through: 0.48 in all.
    static constexpr float combOutputGain = (1.0f - combFeedback) * 32.0f;
    static constexpr float glidePerSample = 0.002f;        // note changes slide instead of jumping
    static constexpr float rightDetune = 1.0023131f;       // 2^(4/1200): the right comb sits 4 cents higher
    static constexpr float lowestNoteHz = 20.0f;           // longest comb delay the lines are sized for
    static constexpr float averagingCoefficient = 0.5f;    // running spectrum average
    static constexpr float overlapCompensation = 1.2247449f; // sqrt(1.5): sum of Hann² at a quarter-window hop
    static constexpr double fadeSeconds = 0.03;

    using Delay = LinearDelay; // the framework's linear delay line, inline
    using Filter = juce::dsp::IIR::Filter<float>;

    // One tuned resonator: a feedback comb whose loop is damped by a first-order low-pass.
    struct Comb
    {
        Delay line;
        Filter damping;
        float currentDelay = 100.0f;     // samples
        float targetDelay = 100.0f;      // samples

        void prepare (double sampleRate);

        // One sample of resonance; the delay glides towards its target.
        float ring (float in) noexcept
        {
            currentDelay += (targetDelay - currentDelay) * glidePerSample;
            const auto y = damping.processSample (line.popSample (0, currentDelay));
            const auto fb = combFeedback * y + in;
            line.pushSample (0, fb);
            return fb * combOutputGain;
        }

        // Keeps recent tail in the line while the comb is silent, so engaging it rings at once.
        // The reads are skipped but the line's read position keeps in step with its write position.
        void follow (const float* in, int numSamples) noexcept
        {
            currentDelay = targetDelay;
            line.pushSkippingReads (in, numSamples, currentDelay);
        }
    };

    // Prepared for 44100 Hz, so a block before prepare() is harmless.
    FreezeModes();

    // Sizes and clears the comb lines, resets the filters, the fades and the ring positions. The
    // averaged spectrum, the captured spectrum and the rings keep their content.
    void prepare (double newSampleRate);

    // The once-per-block part: mode, fade targets, capture, comb tuning and damping.
    // `freeze` and `tone` (0..1) are the engine's; `freezeMode` is the plain parameter value
    // (0 Normal, 1 Tuned, 2 Spectral); `note` is the held MIDI note or the freeze-note setting.
    void update (bool freeze, float tone, float freezeMode, int note) noexcept;

    // update(), then the block's samples, both channels in place.
    void process (float* left, float* right, int numSamples,
                  bool freeze, float tone, float freezeMode, int note) noexcept;

    // The per-sample part of process(), after update().
    void processSamples (float* left, float* right, int numSamples) noexcept;

    // processSamples() while neither the combs nor the grains are heard (nor fading): the tail
    // passes through, and only the analysis history and the comb lines follow it.
    void followSamples (float* left, float* right, int numSamples) noexcept;

    // The same on the processor's wet buffer (a mono buffer is processed as left = right).
    void process (juce::AudioBuffer<float>& wet, int numSamples,
                  bool freeze, float tone, float freezeMode, int note) noexcept;

    // Takes one analysis frame of the last fftSize input samples into the running spectrum average.
    void analyse() noexcept;

    // The average only matters once Spectral is selected, so outside it the frames are merely
    // counted, and caught up from the history when Spectral comes in. Frames older than the last
    // maxPendingFrames weigh less than 2^-20 in the average and are skipped.
    static constexpr int maxPendingFrames = 20;
    static constexpr int historySize = 16384; // holds fftSize + maxPendingFrames hops
    void catchUpAnalysis() noexcept;
    void analyseFrameEndingAt (int endPosition) noexcept;

    // The next pair of random-phase grains of the captured spectrum (left, then right) is made
    // while the current hop plays, in pieces: each grain's phases, its transform, then its level
    // and window. So no block carries a whole pair's transforms; the draws come in the same order,
    // so the grains are the same. On processors with AVX2 from the same code built for their wider
    // registers.
    static constexpr int piecesPerGrain = 3;
    static constexpr int piecesPerPair = 2 * piecesPerGrain;
    void makeGrainPiece (int piece) noexcept;
    void makeGrainPieceBaseline (int piece) noexcept;
    void makeGrainPieceWide (int piece) noexcept;
    void runGrainPiece (int piece) noexcept;
    // Makes pieces up to `upTo` (of piecesPerPair), or the share of the pair the hop so far asks for.
    void prepareGrains (int upTo) noexcept;
    void prepareGrainsAhead() noexcept;

    // The prepared pair into the output rings when the last pair's hop has passed.
    void startGrainsIfDue() noexcept;

    // The grains laid over a block while the Spectral mix holds still and the combs are silent.
    void overlayGrains (float* left, float* right, int numSamples) noexcept;
    bool wide = false;                   // prepare() found AVX2

    // For tests: the baseline build of the grains and their transforms, on any processor.
    void setBaselineOnly (bool baseline) noexcept
    {
        baselineOnly = baseline;
        fft.setBaselineOnly (baseline);
    }
    bool baselineOnly = false;

    std::array<Comb, 2> combs;
    double sampleRate = 44100.0;
    int mode = normal;
    bool spectrumCaptured = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> tunedMix, spectralMix;
    RealFft fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, false };
    juce::Random random;                 // reseeded by prepare()

    std::array<float, historySize> inputRing {};
    int inputWritePos = 0;
    int samplesSinceAnalysis = 0;
    int pendingFrames = 0;
    std::array<float, 2 * fftSize> analysisBuffer {};
    std::array<float, 2 * fftSize> synthesisBuffer {};
    std::array<float, numBins> averageMagnitude {};
    std::array<float, numBins> frozenMagnitude {};
    float inputRms = 0.0f;
    float frozenRms = 0.0f;
    std::array<float, ringSize> outputLeft {}, outputRight {};
    static constexpr int paddedBins = (numBins + 7) / 8 * 8; // whole groups of eight
    std::array<float, paddedBins> phaseTurns {}, phaseSines {}, phaseCosines {};
    int outputReadPos = 0, outputWritePos = 0;
    int samplesUntilNextGrain = 0;
    std::array<std::array<float, fftSize>, 2> preparedGrains {}; // windowed, before their level
    std::array<float, 2> preparedGains {};
    int piecesDone = 0;                  // of the next pair
};
