#include "dsp/ReverbEngine.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#pragma GCC diagnostic ignored "-Wpsabi" // eight-lane values pass between inline functions only

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Bit test rather than std::isfinite, so it survives fast-math builds.
bool isFinite (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) != 0x7f800000u;
}

// Each lane to its nearest whole number (halves up), as floor (x + 0.5) would; lengths are never
// large enough for the float-to-int round trip to lose anything.
MIRRAVANE_LANES_INLINE Lanes roundLanes (Lanes x) noexcept
{
    const auto shifted = x + 0.5f;
    auto whole = __builtin_convertvector (__builtin_convertvector (shifted, IntLanes), Lanes);
    return whole + __builtin_convertvector (whole > shifted, Lanes); // truncation rounds negatives up: a step of -1 back
}

// Gain of a one-pole low-pass y += (x - y) * c at a cut-off held between 20 Hz and 0.45 × sr.
float onePoleCoefficient (double frequency, double sampleRate) noexcept
{
    const auto f = juce::jlimit (20.0, 0.45 * sampleRate, frequency);
    return (float) (1.0 - std::exp (-twoPi * f / sampleRate));
}

// Copies new values into the filter's existing coefficient object, so its state carries on.
template <size_t num>
void setCoefficients (ReverbEngine::Filter& filter, const std::array<float, num>& values) noexcept
{
    filter.setCoefficients (values);
}
} // namespace

const ReverbEngine::Row& ReverbEngine::rowFor (Mode mode) noexcept
{
    static constexpr Row chamberRow { { 17.9f, 21.3f, 25.7f, 29.3f, 33.1f, 37.9f, 41.3f, 47.7f }, 0.8f, 0.35f, 0.7f, 0.8f, 0.9f };

    static constexpr std::array<Row, numModes> rows {
        Row { { 29.7f, 37.1f, 41.1f, 43.7f, 53.3f, 59.9f, 67.1f, 73.3f }, 1.0f, 0.0f, 0.5f, 1.0f, 0.8f },    // Hall
        Row { { 11.3f, 13.7f, 17.9f, 19.3f, 23.1f, 27.7f, 31.9f, 35.3f }, 0.6f, 0.55f, 1.1f, 0.6f, 0.3f },   // Plate
        chamberRow,                                                                                        // Chamber
        Row { { 7.1f, 9.7f, 11.3f, 13.9f, 17.3f, 19.1f, 23.3f, 27.1f }, 0.5f, 0.25f, 0.9f, 0.5f, 1.4f },     // Room
        Row { { 53.3f, 61.1f, 71.9f, 79.3f, 89.7f, 97.1f, 107.9f, 113.3f }, 1.4f, 0.15f, 0.25f, 1.5f, 0.5f }, // Cathedral
        Row { chamberRow.lengthsMs, 0.8f, 0.35f, 0.7f, 0.6f, 1.0f },                                  // Nonlin
        Row { chamberRow.lengthsMs, 0.8f, 0.35f, 0.7f, 0.6f, 0.6f },                                  // Reverse
    };

    return rows[(size_t) juce::jlimit (0, numModes - 1, (int) mode)];
}

void ReverbEngine::prepare (double newSampleRate, int /*maximumBlockSize*/)
{
    sampleRate = newSampleRate;
    const auto sr = sampleRate;
    wide = wideAvailable();

    lines.main.allocate ((int) (0.25 * sr));   // the longest line at the largest size, with its deepest swing
    lines.inner.allocate ((int) (0.06 * sr));
    lines.clearState();

    predelayLine.setMaximumDelayInSamples ((int) (2.1 * sr));
    for (auto& stage : diffusers)
        stage.line.setMaximumDelayInSamples ((int) (0.05 * sr));

    modPhase = 0.0f;
    wobble.reset();
    gate.reset();

    const auto rampLength = (int) std::floor (0.03 * sr);
    sizeScale.reset (rampLength);
    predelaySamples.reset (rampLength);
    freezeBlend.reset (rampLength);

    update();
    sizeScale.setCurrentAndTargetValue (sizeScale.getTargetValue());
    predelaySamples.setCurrentAndTargetValue (predelaySamples.getTargetValue());
    freezeBlend.setCurrentAndTargetValue (freezeBlend.getTargetValue());

    // After the first coefficients are in, so each filter sizes its state for its final order once.
    for (auto* filters : { &inputHighPass, &outputLowPass, &eraLowPass })
        for (auto& filter : *filters)
            filter.reset();
}

void ReverbEngine::update() noexcept
{
    const auto sr = sampleRate;
    const auto& row = rowFor ((Mode) params.mode);
    const auto colour = juce::jlimit (0, numColours - 1, params.colour);
    const auto nyquistGuard = 0.45 * sr;

    // The special gate and fixed decay belong to the two gated modes only, not to clamped indices.
    gateKind = params.mode == nonlin ? GateKind::flat
             : params.mode == reverse ? GateKind::swell
                                      : GateKind::none;

    const auto size = (double) params.size * 1.7 + 0.3;
    sizeScale.setTargetValue ((float) size);

    double loopSum = 0.0;
    for (size_t k = 0; k < numLines; ++k)
    {
        const auto base = (double) row.lengthsMs[k] * 0.001 * sr;
        lines.baseLength[k] = (float) base;
        lines.innerLength[k] = (float) (0.23 * base);
        loopSum += base * size;
        phaseOffsets[k] = (float) k / (float) numLines;
        offsetSin[k] = (float) std::sin (twoPi * phaseOffsets[k]);
        offsetCos[k] = (float) std::cos (twoPi * phaseOffsets[k]);
        driftSign[k] = k % 2 == 0 ? 1.0f : -1.0f;
        leftLanes[k] = k % 2 == 0 ? 1.0f : 0.0f;
    }

    // The inner allpass lengthens each pass, so it counts in the loop length.
    innerCoefficient = row.innerAllpass;
    if (innerCoefficient > 0.0f)
        loopSum *= 1.23;

    // Gain that makes a loop of the mean length fall 60 dB in T seconds. The gated modes always ring
    // for 4 s behind their gate, whose length is the decay instead.
    const auto meanLoop = loopSum / numLines;
    const auto decayTime = juce::jmax (1.0e-3, gateKind != GateKind::none ? 4.0 : (double) params.decay);
    const auto g = std::pow (10.0, -3.0 * meanLoop / (decayTime * sr));
    feedbackGain = (float) g;
    gateLength = juce::jmax ((double) params.decay, 0.05);

    // The low band's own loop gain, never above 1 (a negative multiplier would ask for growth).
    const auto bassMult = (double) params.bassMult;
    const auto lowGain = std::abs (bassMult) < 1.0e-9 ? 0.0
                                                      : std::pow (10.0, -3.0 * meanLoop / (decayTime * sr * bassMult));
    const auto gFloor = juce::jmax (g, 1.0e-4);
    bassRatio = (float) juce::jmin (1.0 / gFloor, lowGain / gFloor);
    crossoverCoefficient = onePoleCoefficient (params.bassXover, sr);

    auto toneFrequency = 1500.0 + 16500.0 * (double) params.tone;
    if (colour == eighties)
        toneFrequency = juce::jmin (toneFrequency, 12000.0);
    else if (colour == seventies)
        toneFrequency = juce::jmin (toneFrequency, 8000.0);
    toneCoefficient = onePoleCoefficient (toneFrequency, sr);

    inputGain = 0.5f;
    diffuserCoefficient = 0.25f + 0.5f * params.diffusion;
    const double diffuserMs[numDiffuserStages] { 4.76, 3.58, 12.73, 9.30 };
    for (size_t j = 0; j < diffuserLengths.size(); ++j)
        diffuserLengths[j] = (float) (sr * (double) row.diffuserScale * 0.001 * diffuserMs[j]);

    earlyLevel = params.early * row.earlyScale * 0.7f;
    lineOutputGain = 0.5f;

    const auto lowCut = (float) juce::jlimit (20.0, nyquistGuard, (double) params.lowCut);
    const auto highCut = (float) juce::jlimit (20.0, nyquistGuard, (double) params.highCut);
    for (auto& filter : inputHighPass)
        setCoefficients (filter, juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (sr, lowCut, juce::MathConstants<float>::sqrt2 * 0.5f));
    for (auto& filter : outputLowPass)
        setCoefficients (filter, juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (sr, highCut, juce::MathConstants<float>::sqrt2 * 0.5f));

    auto depthScale = row.modDepthScale;
    auto eraCutoff = nyquistGuard;
    wobbleAmount = 0.0f;
    if (colour == eighties)
    {
        depthScale *= 1.3f;
        eraCutoff = 15000.0;
    }
    else if (colour == seventies)
    {
        depthScale *= 1.6f;
        eraCutoff = 9000.0;
        wobbleAmount = 0.6f;
    }
    for (auto& filter : eraLowPass)
        setCoefficients (filter, juce::dsp::IIR::ArrayCoefficients<float>::makeFirstOrderLowPass (sr, (float) juce::jmin (nyquistGuard, eraCutoff)));

    freezeBlend.setTargetValue (params.freeze ? 1.0f : 0.0f);

    predelayTarget = (float) ((double) params.predelay * 0.001 * sr);
    predelaySamples.setTargetValue (predelayTarget);

    modDepth = (float) ((double) depthScale * (double) params.mod * 0.002 * sr);
    modIncrement = (float) (((double) params.mod * 1.4 + 0.6) * (double) row.modRateHz / sr);
}

void ReverbEngine::Wobble::advance (double sampleRate, int numSamples) noexcept
{
    constexpr double keep = 1.0 - 0.0015;
    while (numSamples > 0)
    {
        if (countdown < 1)
        {
            next (sampleRate); // draws the next target
            --numSamples;
            continue;
        }

        const auto run = std::min (numSamples, countdown);
        value = (float) (target + (value - target) * std::pow (keep, run));
        countdown -= run;
        numSamples -= run;
    }
}

bool ReverbEngine::wideAvailable() noexcept
{
    return juce::SystemStats::hasAVX2();
}

void ReverbEngine::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    if (wide && ! baselineOnly)
        processWide (left, right, numSamples);
    else
        processBaseline (left, right, numSamples);
}

void ReverbEngine::processBaseline (float* left, float* right, int numSamples) noexcept
{
    processSamples (left, right, numSamples);
}

// The same loop for AVX2 registers: eight lanes in one instruction. No FMA, so every lane rounds
// exactly as the baseline build does.
__attribute__ ((target ("avx2"))) void ReverbEngine::processWide (float* left, float* right, int numSamples) noexcept
{
    processSamples (left, right, numSamples);
}

namespace
{
// a at f = 0, b at f = 1, both exactly.
template <typename Value>
MIRRAVANE_LANES_INLINE Value towards (Value a, Value b, float f) noexcept
{
    return a * (1.0f - f) + b * f;
}
} // namespace

__attribute__ ((always_inline)) inline ReverbEngine::BlockPlan ReverbEngine::planBlock() const noexcept
{
    BlockPlan plan;
    // While frozen the modulation and the 1970s drift stand still and each line's read snaps to a
    // whole sample, so the loop is lossless; releasing lets them run on from where they stood.
    plan.holding = params.freeze;
    // The read applies at most unity to the low band; whatever the bass ratio asks beyond that is
    // given on the write, so the loop's low-band gain stays gLow while the output never hears the
    // boost. Frozen, both are unity: the ratio would otherwise make the low band grow on every pass.
    plan.readBassRatio = std::min (bassRatio, 1.0f);
    plan.writeLowGain = feedbackGain * bassRatio / std::max (plan.readBassRatio, 1.0e-9f);
    plan.gated = gateKind != GateKind::none;
    plan.swell = gateKind == GateKind::swell;
    plan.sideGain = 0.5f * params.width;
    plan.drifting = ! juce::exactlyEqual (wobbleAmount, 0.0f);

    // Whether any sample of this block may blend towards the held lengths, and whether every read
    // length stays within its line whatever the modulation and the size ramp do (so no clamping).
    plan.blending = plan.holding || freezeBlend.isSmoothing() || freezeBlend.getCurrentValue() > 0.0f;
    const auto smallestSize = std::min (sizeScale.getCurrentValue(), sizeScale.getTargetValue());
    const auto largestSize = std::max (sizeScale.getCurrentValue(), sizeScale.getTargetValue());
    const auto swing = (1.0f + std::abs (wobbleAmount)) * std::abs (modDepth) + 1.0f;
    float shortest = lines.baseLength[0], longest = lines.baseLength[0];
    for (int k = 1; k < numLines; ++k)
    {
        shortest = std::min (shortest, lines.baseLength[k]);
        longest = std::max (longest, lines.baseLength[k]);
    }
    plan.inRange = shortest * smallestSize - swing >= 0.0f
                && longest * largestSize + swing <= lines.main.getMaximumDelayInSamples()
                && longest * 0.23f * largestSize + 1.0f <= lines.inner.getMaximumDelayInSamples();
    return plan;
}

__attribute__ ((always_inline)) inline ReverbEngine::Ramps ReverbEngine::stepRamps (int n) noexcept
{
    // Whether each ramp holds still over the whole chunk, then its values, one step per sample.
    const Ramps ramps { ! sizeScale.isSmoothing(), ! freezeBlend.isSmoothing() };
    for (int i = 0; i < n; ++i)
    {
        chunk.blend[(size_t) i] = freezeBlend.getNextValue();
        chunk.size[(size_t) i] = sizeScale.getNextValue();
    }
    return ramps;
}

__attribute__ ((always_inline)) inline void ReverbEngine::runInput (const float* left, const float* right, int n,
                                                                    const BlockPlan& plan, const Ramps& ramps) noexcept
{
    auto& c = chunk;

    // A non-finite sample would circulate for ever, so it counts as silence. The gate listens
    // before the high-pass; a held gate keeps the held tail audible as it was.
    auto* eL = c.earlyLeft.data();
    auto* eR = c.earlyRight.data();
    for (int i = 0; i < n; ++i)
    {
        eL[i] = isFinite (left[i]) ? left[i] : 0.0f;
        eR[i] = isFinite (right[i]) ? right[i] : 0.0f;
    }
    if (plan.gated && ! plan.holding)
        for (int i = 0; i < n; ++i)
            c.level[(size_t) i] = std::abs (eL[i]) + std::abs (eR[i]);

    Filter::process<2> ({ &inputHighPass[0], &inputHighPass[1] }, { eL, eR }, n);

    // The line clamps the delay to its length itself.
    if (predelaySamples.isSmoothing())
    {
        predelayLine.run (n, [&] (int i, StereoLinearDelay::Cursor& line)
        {
            const auto predelay = predelaySamples.getNextValue();
            line.push (eL[i], eR[i]);
            line.pop (predelay, eL[i], eR[i]);
        });
    }
    else
    {
        predelayLine.pushThenPop (eL, eR, n, predelaySamples.getNextValue());
    }

    for (size_t j = 0; j < numDiffuserStages; ++j)
        diffusers[j].process (eL, eR, c.size.data(), ramps.sizeHolds, diffuserLengths[j], diffuserCoefficient, n);
}

__attribute__ ((always_inline)) inline void ReverbEngine::runModulation (int n, const BlockPlan& plan) noexcept
{
    auto& c = chunk;

    // sin (2π (p + k/8)) for all eight lines comes from one sine and cosine of the phase p, as the
    // offsets are fixed angles. The library's own sine and cosine: the renders depend on their
    // last bits. Held, the phase stands still, and so do they.
    if (plan.holding)
    {
        const auto angle = juce::MathConstants<float>::twoPi * modPhase;
        std::fill (c.sine.begin(), c.sine.begin() + n, std::sin (angle));
        std::fill (c.cosine.begin(), c.cosine.begin() + n, std::cos (angle));
    }
    else
    {
        auto phase = modPhase;
        for (int i = 0; i < n; ++i)
        {
            phase += modIncrement;
            if (phase >= 1.0f)
                phase -= 1.0f;
            const auto angle = juce::MathConstants<float>::twoPi * phase;
            c.sine[(size_t) i] = std::sin (angle);
            c.cosine[(size_t) i] = std::cos (angle);
        }
        modPhase = phase;
    }

    // The 1970s drift; where it is not heard its clock still runs, so its course stays the same.
    if (plan.drifting)
    {
        for (int i = 0; i < n; ++i)
        {
            if (! plan.holding)
                wobble.next (sampleRate);
            c.drift[(size_t) i] = wobbleAmount * wobble.value;
        }
    }
    else if (! plan.holding)
    {
        wobble.advance (sampleRate, n);
    }
}

__attribute__ ((always_inline)) inline void ReverbEngine::runNetwork (float* outLeft, float* outRight, int n,
                                                                      const BlockPlan& plan, const Ramps& ramps) noexcept
{
    auto& c = chunk;
    const auto* eL = c.earlyLeft.data();
    const auto* eR = c.earlyRight.data();

    // Outside a freeze fade f holds still (0 decaying, 1 frozen), and so do the loop's gains.
    const auto loopAt = [&] (float f) noexcept
    {
        return LoopGains { towards (plan.readBassRatio, 1.0f, f), towards (feedbackGain, 1.0f, f), towards (plan.writeLowGain, 1.0f, f),
                           towards (inputGain, 0.0f, f), towards (toneCoefficient, 1.0f, f) };
    };
    const auto steady = loopAt (c.blend[0]);

    auto state = lines.state;

    // Sample i's read lengths (frozen, snapped to whole samples, and blended towards that).
    const auto readLengths = [&] (int i, Lanes& length, Lanes& innerLength) noexcept
    {
        // Without drift its term is a zero, which changes no sum.
        const auto size = c.size[(size_t) i];
        auto wave = c.sine[(size_t) i] * offsetCos + c.cosine[(size_t) i] * offsetSin;
        if (plan.drifting)
            wave = wave + driftSign * c.drift[(size_t) i];
        length = lines.baseLength * size + wave * modDepth;
        innerLength = lines.innerLength * size;
        if (plan.holding)
        {
            state.heldLength = roundLanes (length);
            state.heldInner = roundLanes (innerLength);
        }
        if (plan.blending)
        {
            const auto f = c.blend[(size_t) i];
            length = towards (length, state.heldLength, f);
            innerLength = towards (innerLength, state.heldInner, f);
        }
    };

    // Held with no ramp running, every sample of the chunk reads at the same lengths.
    const auto lengthsHold = plan.holding && ramps.sizeHolds && ramps.blendHolds;
    Lanes heldLength {}, heldInnerLength {};
    if (lengthsHold)
        readLengths (0, heldLength, heldInnerLength);

    for (int i = 0; i < n; ++i)
    {
        const auto [loopBassRatio, loopGain, lowWriteGain, feedGain, tone] = ramps.blendHolds ? steady : loopAt (c.blend[(size_t) i]);

        Lanes length, innerLength;
        if (lengthsHold)
        {
            length = heldLength;
            innerLength = heldInnerLength;
        }
        else
        {
            readLengths (i, length, innerLength);
        }

        const auto outputs = lines.read (state, length, innerLength, plan.inRange, crossoverCoefficient, loopBassRatio, tone, innerCoefficient);

        // Even lines take the left diffuser's output, odd lines the right's.
        const auto input = feedGain * (leftLanes * eL[i] + (1.0f - leftLanes) * eR[i]);
        lines.write (state, Householder::reflect (outputs), crossoverCoefficient, lowWriteGain, loopGain, input);

        outLeft[i] = lineOutputGain * (outputs[0] + outputs[2] + outputs[4] + outputs[6]) + earlyLevel * eL[i];
        outRight[i] = lineOutputGain * (outputs[1] + outputs[3] + outputs[5] + outputs[7]) + earlyLevel * eR[i];
    }
    lines.state = state;
}

__attribute__ ((always_inline)) inline void ReverbEngine::runOutput (float* outLeft, float* outRight, int n, const BlockPlan& plan) noexcept
{
    // The gate, the era's roll-off and the high cut, then the width.
    if (plan.gated)
    {
        for (int i = 0; i < n; ++i)
        {
            if (! plan.holding)
                gate.detect (chunk.level[(size_t) i], sampleRate);
            const auto g = gate.next (gateLength, plan.swell, plan.holding ? 0.0 : 1.0 / sampleRate);
            outLeft[i] *= g;
            outRight[i] *= g;
        }
    }

    Filter::process<4> ({ &eraLowPass[0], &outputLowPass[0], &eraLowPass[1], &outputLowPass[1] },
                        { outLeft, outLeft, outRight, outRight }, n);

    for (int i = 0; i < n; ++i)
    {
        const auto mid = (outLeft[i] + outRight[i]) * 0.5f;
        const auto side = (outLeft[i] - outRight[i]) * plan.sideGain;
        outLeft[i] = mid + side;
        outRight[i] = mid - side;
    }
}

__attribute__ ((always_inline)) inline void ReverbEngine::processSamples (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // The decaying tail would otherwise go denormal when no host sets flush-to-zero (offline renders).
    juce::ScopedNoDenormals noDenormals;

    // Each chunk goes through the stages in turn; the stages hand their samples on in `chunk`.
    const auto plan = planBlock();
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = std::min (chunkSize, numSamples - start);
        auto* chunkLeft = left + start;
        auto* chunkRight = right + start;

        const auto ramps = stepRamps (n);
        runInput (chunkLeft, chunkRight, n, plan, ramps);
        runModulation (n, plan);
        runNetwork (chunkLeft, chunkRight, n, plan, ramps);
        runOutput (chunkLeft, chunkRight, n, plan);
    }
}
