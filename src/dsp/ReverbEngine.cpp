#include "dsp/ReverbEngine.h"
#include "dsp/ExactSinCos.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#pragma GCC diagnostic ignored "-Wpsabi" // eight-lane values pass between inline functions only

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// A predelay fade's sample t of the way through it (t past 1: the fade has ended, and the new read
// stands as it is, the same sample a stretch after the fade reads): a smoothstep from the old read
// to the new one. A select rather than a branch, so that a sweep of it vectorises.
inline float crossFaded (float oldRead, float newRead, float t) noexcept
{
    const auto w = t * t * (3.0f - 2.0f * t);
    const auto faded = oldRead + (newRead - oldRead) * w;
    return t >= 1.0f ? newRead : faded;
}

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

bool sameLanes (const Lanes& a, const Lanes& b) noexcept
{
    for (int k = 0; k < 8; ++k)
        if (! juce::exactlyEqual (a[k], b[k]))
            return false;
    return true;
}

// Gain of a one-pole low-pass y += (x - y) * c at a cut-off held between 20 Hz and 0.45 × sr.
float onePoleCoefficient (double frequency, double sampleRate) noexcept
{
    const auto f = juce::jlimit (20.0, 0.45 * sampleRate, frequency);
    return (float) (1.0 - std::exp (-twoPi * f / sampleRate));
}

// keep^n for every stretch length n, so that the wobble's course over a stretch costs no power.
const auto wobbleKeepPowers = []
{
    std::array<double, ReverbEngine::chunkSize + 1> powers {};
    for (size_t n = 0; n < powers.size(); ++n)
        powers[n] = std::pow (ReverbEngine::Wobble::keep, (double) n);
    return powers;
}();

} // namespace

double ReverbEngine::Pow10Memo::pow10 (double newExponent) noexcept
{
    if (! juce::exactlyEqual (newExponent, exponent))
    {
        exponent = newExponent;
        value = std::exp (newExponent * 2.302585092994045684); // 10^x, at the cost of one exponential
    }
    return value;
}

float ReverbEngine::OnePoleMemo::coefficient (double newFrequency, double newSampleRate) noexcept
{
    if (! juce::exactlyEqual (newFrequency, frequency) || ! juce::exactlyEqual (newSampleRate, sampleRate))
    {
        frequency = newFrequency;
        sampleRate = newSampleRate;
        value = onePoleCoefficient (newFrequency, newSampleRate);
    }
    return value;
}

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
    exactSines = wide && ExactSinCos::available();

    lines.main.allocate ((int) (0.25 * sr));   // the longest line at the largest size, with its deepest swing
    lines.inner.allocate ((int) (0.06 * sr));
    lines.clearState();

    predelayLine.setMaximumDelayInSamples ((int) (2.1 * sr));
    for (auto& stage : diffusers)
        stage.line.setMaximumDelayInSamples ((int) (0.05 * sr));

    // The lines' fixed phase offsets and their sides, the same for every setting.
    for (size_t k = 0; k < numLines; ++k)
    {
        phaseOffsets[k] = (float) k / (float) numLines;
        offsetSin[k] = (float) std::sin (twoPi * phaseOffsets[k]);
        offsetCos[k] = (float) std::cos (twoPi * phaseOffsets[k]);
        driftSign[k] = k % 2 == 0 ? 1.0f : -1.0f;
        leftLanes[k] = k % 2 == 0 ? 1.0f : 0.0f;
    }

    modPhase = 0.0f;
    wobble.reset();
    gate.reset();

    freezeBlend.reset ((int) std::floor (0.03 * sr));
    glideCoefficient = (float) (1.0 - std::exp (-controlInterval / (glideSeconds * sr)));
    sizeGlideCoefficient = (float) (1.0 - std::exp (-controlInterval / (sizeGlideSeconds * sr)));
    predelayFadeLength = std::max (controlInterval, (int) std::lround (predelayFadeSeconds * sr));
    tickPosition = 0;
    tickTakenUp = spansFilled = false;
    numSpans = 1;

    snapToParams();
    snapPending = true;

    // After the first coefficients are in, so each filter sizes its state for its final order once.
    inputHighPass.reset();
    outputLowPass.reset();
    eraLowPass.reset();
}

void ReverbEngine::update() noexcept
{
    if (snapPending)
    {
        snapToParams();
        return;
    }

    // Freeze has a fade of its own, which starts with the call; the rest follows at the ticks.
    freezeBlend.setTargetValue (params.freeze ? 1.0f : 0.0f);
    gliding = true;
}

void ReverbEngine::snapToParams() noexcept
{
    current = params;
    lowCutMoving = highCutMoving = false;
    sizeStage = current.size;
    morphFrom = morphTo = structureFor (current.mode, current.colour, sampleRate);
    morph = morphStage = 1.0f;
    const auto& c = current;
    glides = { { c.size }, { c.size }, { c.decay }, { c.tone }, { c.mod }, { c.width }, { c.lowCut }, { c.diffusion },
               { c.bassMult }, { c.bassXover }, { c.highCut }, { c.early }, { 1.0 }, { 1.0 } };
    computeDerived();
    from = to = movingValues();
    takeUpTick();
    predelayTap = PredelayTap {};
    predelayTap.delay = predelayTarget;
    freezeBlend.setCurrentAndTargetValue (params.freeze ? 1.0f : 0.0f);
    gliding = false;
}

bool ReverbEngine::Glide::step (float& out, float target, double coefficient, bool logarithmic) noexcept
{
    if (juce::exactlyEqual (out, target) && juce::exactlyEqual (value, (double) target))
        return false;

    if (logarithmic && value > 0.0 && target > 0.0f)
        value *= std::pow ((double) target / value, coefficient);
    else
        value += ((double) target - value) * coefficient;

    if (std::abs ((double) target - value) <= 1.0e-9 * std::max (1.0, std::abs ((double) target)))
        value = target;

    const auto next = (float) value;
    const auto changed = ! juce::exactlyEqual (next, out);
    out = next;
    return changed;
}

void ReverbEngine::glideTowardsParams() noexcept
{
    auto& c = current;
    const auto& p = params;
    const auto k = (double) glideCoefficient;
    const auto kSize = (double) sizeGlideCoefficient;
    auto& g = glides;

    // Size moves the read of every line, so it glides through two stages: it sets off and arrives
    // gently, and the pitch bend on the way stays small. Frequencies and times glide in octaves.
    // What moved decides what is worked out again: everything where the size (or a morph) moved
    // the lengths, otherwise only the values of what moved.
    bool lengthsMoved = g.sizeStage.step (sizeStage, p.size, kSize, false);
    lengthsMoved |= g.size.step (c.size, sizeStage, kSize, false);
    bool gainsMoved = g.decay.step (c.decay, p.decay, k, true);
    const auto toneMoved = g.tone.step (c.tone, p.tone, k, false);
    const auto modMoved = g.mod.step (c.mod, p.mod, k, false);
    const auto widthMoved = g.width.step (c.width, p.width, k, false);
    const auto lowCutMoved = g.lowCut.step (c.lowCut, p.lowCut, k, true);
    const auto diffusionMoved = g.diffusion.step (c.diffusion, p.diffusion, k, false);
    gainsMoved |= g.bassMult.step (c.bassMult, p.bassMult, k, true);
    gainsMoved |= g.bassXover.step (c.bassXover, p.bassXover, k, true);
    const auto highCutMoved = g.highCut.step (c.highCut, p.highCut, k, true);
    const auto earlyMoved = g.early.step (c.early, p.early, k, false);
    lowCutMoving = ! juce::exactlyEqual (c.lowCut, p.lowCut);
    highCutMoving = ! juce::exactlyEqual (c.highCut, p.highCut);

    // A new mode or colour morphs the network over the size glide's two stages, starting from
    // wherever a morph under way stands. A held tail keeps its structure until it is released:
    // moving its lengths would bend its pitch and smear the whole-sample reads that keep it lossless.
    const auto restructure = (p.mode != c.mode || p.colour != c.colour) && ! p.freeze && freezeBlend.getCurrentValue() <= 0.0f;
    if (restructure)
    {
        morphFrom = blendedStructure();
        morphTo = structureFor (p.mode, p.colour, sampleRate);
        morph = morphStage = 0.0f;
        g.morph.value = g.morphStage.value = 0.0;
        c.mode = p.mode;
        c.colour = p.colour;
    }
    lengthsMoved |= g.morphStage.step (morphStage, 1.0f, kSize, false);
    lengthsMoved |= g.morph.step (morph, morphStage, kSize, false);

    // The predelay is reached by its own cross-fade.
    const auto switched = ! juce::exactlyEqual (c.predelay, p.predelay);
    c.predelay = p.predelay;
    c.freeze = p.freeze;

    const auto anyMoved = lengthsMoved || gainsMoved || toneMoved || modMoved || widthMoved || lowCutMoved || diffusionMoved || highCutMoved
                       || earlyMoved || switched;
    if (anyMoved && (lengthsMoved || alwaysDeriveEverything))
    {
        computeDerived();
    }
    else if (anyMoved)
    {
        const auto st = blendedStructure();
        if (gainsMoved)
            deriveLoopGains (st);
        if (toneMoved)
            deriveTone (st);
        if (modMoved)
            deriveModulation (st);
        if (diffusionMoved)
            deriveDiffusion();
        if (earlyMoved)
            deriveEarly (st);
        if (switched)
            derivePredelay();
        deriveFilters(); // as every tick that moves anything: a cut-off's form follows its glide
    }

    gliding = ! (c.mode == p.mode && c.colour == p.colour && morph >= 1.0f && morphStage >= 1.0f && juce::exactlyEqual (c.size, p.size) && juce::exactlyEqual (sizeStage, p.size) && juce::exactlyEqual (c.decay, p.decay)
                 && juce::exactlyEqual (c.tone, p.tone) && juce::exactlyEqual (c.mod, p.mod) && juce::exactlyEqual (c.width, p.width)
                 && juce::exactlyEqual (c.lowCut, p.lowCut) && juce::exactlyEqual (c.diffusion, p.diffusion)
                 && juce::exactlyEqual (c.bassMult, p.bassMult) && juce::exactlyEqual (c.bassXover, p.bassXover)
                 && juce::exactlyEqual (c.highCut, p.highCut) && juce::exactlyEqual (c.early, p.early));
}

ReverbEngine::Moving ReverbEngine::movingValues() const noexcept
{
    Moving m;
    m.size = (float) ((double) current.size * 1.7 + 0.3);
    m.diffuser = diffuserCoefficient;
    m.depth = modDepth;
    m.gain = feedbackGain;
    // The read applies at most unity to the low band; whatever the bass ratio asks beyond that is
    // given on the write, so the loop's low-band gain stays gLow while the output never hears the
    // boost.
    m.readBass = std::min (bassRatio, 1.0f);
    m.writeLow = feedbackGain * bassRatio / std::max (m.readBass, 1.0e-9f);
    m.tone = toneCoefficient;
    m.crossover = crossoverCoefficient;
    m.early = earlyLevel;
    m.side = 0.5f * current.width;
    m.diffuserScale = diffuserScale;
    m.inner = innerCoefficient;
    m.innerMix = innerMix;
    m.gateMix = gateAmount;
    m.wobble = wobbleAmount;
    m.base = lines.baseLength;
    return m;
}

void ReverbEngine::controlTick() noexcept
{
    // Settled (nothing glides, and the last tick's values already stand at this one's), the tick
    // leaves everything as it is.
    const auto settled = ! gliding && ! tickMoving;
    from = to;
    if (gliding)
    {
        glideTowardsParams();
        to = movingValues();
    }
    if (! settled)
        takeUpTick();

    if (! predelayTap.fading() && ! juce::exactlyEqual (predelayTap.delay, predelayTarget))
    {
        predelayTap.from = predelayTap.delay;
        predelayTap.to = predelayTarget;
        predelayTap.position = 0;
        predelayTap.length = predelayFadeLength;
    }
}

void ReverbEngine::takeUpTick() noexcept
{
    tickMoving = ! (from == to);

    // Whether every read length stays within its line whatever the modulation and the size glide
    // do between the two ticks' values (so no clamping).
    const auto smallestSize = std::min (from.size, to.size);
    const auto largestSize = std::max (from.size, to.size);
    const auto swing = (1.0f + std::max (std::abs (from.wobble), std::abs (to.wobble))) * std::max (std::abs (from.depth), std::abs (to.depth)) + 1.0f;
    float shortest = lines.baseLength[0], longest = lines.baseLength[0];
    for (int k = 0; k < numLines; ++k)
    {
        shortest = std::min (shortest, std::min (from.base[k], to.base[k]));
        longest = std::max (longest, std::max (from.base[k], to.base[k]));
    }
    tickReadsInRange = shortest * smallestSize - swing >= 0.0f
                    && longest * largestSize + swing <= lines.main.getMaximumDelayInSamples()
                    && longest * 0.23f * largestSize + 1.0f <= lines.inner.getMaximumDelayInSamples();
}

int ReverbEngine::beginStretch (int remaining) noexcept
{
    snapPending = false;
    if (tickPosition == 0 && ! tickTakenUp)
        controlTick();
    tickTakenUp = false;

    // With nothing on its way, the coming ticks have nothing to do: the stretch may run past them.
    if (! gliding && ! isMoving())
        return std::min (remaining, chunkSize);
    return std::min (remaining, controlInterval - tickPosition);
}

ReverbEngine::Structure ReverbEngine::structureFor (int mode, int colourIndex, double sampleRate) noexcept
{
    const auto& row = rowFor ((Mode) mode);
    const auto colour = juce::jlimit (0, numColours - 1, colourIndex);

    Structure st;
    st.lengthsMs = row.lengthsMs;
    st.diffuserScale = row.diffuserScale;
    st.innerCoefficient = row.innerAllpass;
    st.innerMix = row.innerAllpass > 0.0f ? 1.0f : 0.0f;
    st.modRateHz = row.modRateHz;
    st.earlyScale = row.earlyScale;

    // The special gate and fixed decay belong to the two gated modes only, not to clamped indices.
    st.gateMix = mode == nonlin || mode == reverse ? 1.0f : 0.0f;
    st.swell = mode == reverse;

    st.modDepthScale = row.modDepthScale;
    st.eraCutoffHz = (float) (0.45 * sampleRate);
    if (colour == eighties)
    {
        st.modDepthScale *= 1.3f;
        st.toneCapHz = 12000.0f;
        st.eraCutoffHz = 15000.0f;
    }
    else if (colour == seventies)
    {
        st.modDepthScale *= 1.6f;
        st.toneCapHz = 8000.0f;
        st.eraCutoffHz = 9000.0f;
        st.wobbleAmount = 0.6f;
    }
    return st;
}

ReverbEngine::Structure ReverbEngine::blendedStructure() const noexcept
{
    if (morph >= 1.0f)
        return morphTo;

    const auto m = morph;
    const auto mix = [m] (float a, float b) noexcept { return a * (1.0f - m) + b * m; };
    Structure st = morphTo;
    for (size_t k = 0; k < numLines; ++k)
        st.lengthsMs[k] = mix (morphFrom.lengthsMs[k], morphTo.lengthsMs[k]);
    st.diffuserScale = mix (morphFrom.diffuserScale, morphTo.diffuserScale);
    // Between a mode with an inner allpass and one without, the coefficient stays the one that has
    // it while the allpass blends in or out.
    st.innerCoefficient = morphFrom.innerMix <= 0.0f ? morphTo.innerCoefficient
                        : morphTo.innerMix <= 0.0f ? morphFrom.innerCoefficient
                                                   : mix (morphFrom.innerCoefficient, morphTo.innerCoefficient);
    st.innerMix = mix (morphFrom.innerMix, morphTo.innerMix);
    st.modRateHz = mix (morphFrom.modRateHz, morphTo.modRateHz);
    st.modDepthScale = mix (morphFrom.modDepthScale, morphTo.modDepthScale);
    st.earlyScale = mix (morphFrom.earlyScale, morphTo.earlyScale);
    st.gateMix = mix (morphFrom.gateMix, morphTo.gateMix);
    st.swell = morphTo.gateMix > 0.0f ? morphTo.swell : morphFrom.swell;
    st.toneCapHz = mix (morphFrom.toneCapHz, morphTo.toneCapHz);
    st.eraCutoffHz = mix (morphFrom.eraCutoffHz, morphTo.eraCutoffHz);
    st.wobbleAmount = mix (morphFrom.wobbleAmount, morphTo.wobbleAmount);
    return st;
}

void ReverbEngine::computeDerived() noexcept
{
    const auto st = blendedStructure();
    deriveLengths (st);
    deriveLoopGains (st);
    deriveTone (st);
    deriveDiffusion();
    deriveEarly (st);
    deriveFilters();
    derivePredelay();
    deriveModulation (st);
}

void ReverbEngine::deriveLengths (const Structure& st) noexcept
{
    const auto sr = sampleRate;
    gateKind = st.gateMix <= 0.0f ? GateKind::none : st.swell ? GateKind::swell : GateKind::flat;

    const auto size = (double) current.size * 1.7 + 0.3;

    double loopSum = 0.0;
    for (size_t k = 0; k < numLines; ++k)
    {
        const auto base = (double) st.lengthsMs[k] * 0.001 * sr;
        lines.baseLength[k] = (float) base;
        lines.innerLength[k] = (float) (0.23 * base);
        loopSum += base * size;
    }

    // The inner allpass lengthens each pass, so it counts in the loop length.
    innerCoefficient = st.innerCoefficient;
    innerMix = st.innerMix;
    if (innerMix >= 1.0f)
        loopSum *= 1.23;
    else if (innerMix > 0.0f)
        loopSum *= 1.0 + 0.23 * (double) innerMix;

    meanLoop = loopSum / numLines;

    const double diffuserMs[numDiffuserStages] { 4.76, 3.58, 12.73, 9.30 };
    diffuserScale = st.diffuserScale;
    for (size_t j = 0; j < diffuserLengths.size(); ++j)
        diffuserLengths[j] = (float) (sr * (double) st.diffuserScale * 0.001 * diffuserMs[j]);

    wobbleAmount = st.wobbleAmount;
    eraLowPass.setCutoff ((float) juce::jmin (0.45 * sr, (double) st.eraCutoffHz), sr, morph < 1.0f);
}

void ReverbEngine::deriveLoopGains (const Structure& st) noexcept
{
    const auto sr = sampleRate;

    // Gain that makes a loop of the mean length fall 60 dB in T seconds. The gated modes always ring
    // for 4 s behind their gate, whose length is the decay instead.
    const auto gateMix = (double) st.gateMix;
    gateAmount = st.gateMix;
    const auto decayTime = juce::jmax (1.0e-3, (double) current.decay * (1.0 - gateMix) + 4.0 * gateMix);
    const auto loopExponent = -3.0 * meanLoop / (decayTime * sr);
    const auto g = loopGainMemo.pow10 (loopExponent);
    feedbackGain = (float) g;
    gateLength = juce::jmax ((double) current.decay, 0.05);

    // The low band's own loop gain, never above 1 (a negative multiplier would ask for growth).
    // With the bass multiplier at 1 it is the loop's own gain, worked out once.
    const auto bassMult = (double) current.bassMult;
    const auto lowExponent = -3.0 * meanLoop / (decayTime * sr * bassMult);
    const auto lowGain = std::abs (bassMult) < 1.0e-9              ? 0.0
                       : juce::exactlyEqual (lowExponent, loopExponent) ? g
                                                                     : lowGainMemo.pow10 (lowExponent);
    const auto gFloor = juce::jmax (g, 1.0e-4);
    bassRatio = (float) juce::jmin (1.0 / gFloor, lowGain / gFloor);
    crossoverCoefficient = crossoverMemo.coefficient (current.bassXover, sr);

    inputGain = 0.5f;
    lineOutputGain = 0.5f;
}

void ReverbEngine::deriveTone (const Structure& st) noexcept
{
    const auto toneFrequency = juce::jmin (1500.0 + 16500.0 * (double) current.tone, (double) st.toneCapHz);
    toneCoefficient = toneMemo.coefficient (toneFrequency, sampleRate);
}

void ReverbEngine::deriveDiffusion() noexcept
{
    diffuserCoefficient = 0.25f + 0.5f * current.diffusion;
}

void ReverbEngine::deriveEarly (const Structure& st) noexcept
{
    earlyLevel = current.early * st.earlyScale * 0.7f;
}

void ReverbEngine::deriveFilters() noexcept
{
    const auto nyquistGuard = 0.45 * sampleRate;
    const auto lowCut = (float) juce::jlimit (20.0, nyquistGuard, (double) current.lowCut);
    const auto highCut = (float) juce::jlimit (20.0, nyquistGuard, (double) current.highCut);
    inputHighPass.setCutoff (lowCut, sampleRate, lowCutMoving);
    outputLowPass.setCutoff (highCut, sampleRate, highCutMoving);
}

void ReverbEngine::derivePredelay() noexcept
{
    predelayTarget = (float) ((double) current.predelay * 0.001 * sampleRate);
}

void ReverbEngine::deriveModulation (const Structure& st) noexcept
{
    modDepth = (float) ((double) st.modDepthScale * (double) current.mod * 0.002 * sampleRate);
    modIncrement = (float) (((double) current.mod * 1.4 + 0.6) * (double) st.modRateHz / sampleRate);
}

void ReverbEngine::Wobble::advance (double sampleRate, int numSamples) noexcept
{
    while (numSamples > 0)
    {
        if (countdown < 1)
        {
            next (sampleRate); // draws the next target
            --numSamples;
            continue;
        }

        const auto run = std::min (numSamples, countdown);
        value = (float) (target + (value - target) * (run < (int) wobbleKeepPowers.size() ? wobbleKeepPowers[(size_t) run] : std::pow (keep, run)));
        countdown -= run;
        numSamples -= run;
    }
}

bool ReverbEngine::wideAvailable() noexcept
{
    return juce::SystemStats::hasAVX2() && juce::SystemStats::hasFMA3();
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

void ReverbEngine::process (float* left, float* right, int numSamples, const Change* changes, int numChanges, int origin) noexcept
{
    nextChange = changes;
    lastChange = changes + std::max (0, numChanges);
    changeOrigin = origin;
    process (left, right, numSamples);
    // Whatever the samples did not reach (a change at or past their end) still takes effect.
    takeChangesDueAt (std::numeric_limits<int>::max() - origin);
    nextChange = lastChange = nullptr;
}

void ReverbEngine::takeChangesDueAt (int position) noexcept
{
    for (; nextChange != lastChange && nextChange->at - changeOrigin <= position; ++nextChange)
    {
        params = nextChange->params;
        update();
    }
}

int ReverbEngine::nextChangeAt (int numSamples) const noexcept
{
    return nextChange != lastChange ? std::min (numSamples, nextChange->at - changeOrigin) : numSamples;
}

bool ReverbEngine::tickJoins (const Params& next, int n) const noexcept
{
    using juce::exactlyEqual;
    const auto& c = current;
    // Held or fading, gated, or restructuring, a stretch ends at the tick; likewise where a cut-off
    // sets off or arrives (its filter changes its form there), or where the tick would start a
    // predelay fade (which starts at its tick). A glide or a fade under way may run on.
    // (Tested in turn, the likeliest to fail first: this runs at every tick a route moves.)
    if (gateKind != GateKind::none || params.freeze || next.freeze || freezeBlend.isSmoothing() || freezeBlend.getCurrentValue() > 0.0f)
        return false;
    // A cut-off at rest stays there; one on its way must stay on it, well short of its target
    // (its filter keeps its form: a change of form carries the filter's state over as it stands).
    const auto keepsItsForm = [] (float target, float standing, bool moving, const Glide& glide) noexcept
    {
        if (! moving)
            return exactlyEqual (target, standing);
        return target > 0.0f && glide.value > 0.0 && std::abs ((double) target / glide.value - 1.0) > 1.0e-4;
    };
    if (! keepsItsForm (next.lowCut, c.lowCut, lowCutMoving, glides.lowCut) || ! keepsItsForm (next.highCut, c.highCut, highCutMoving, glides.highCut))
        return false;
    if (next.mode != c.mode || next.colour != c.colour || params.mode != c.mode || params.colour != c.colour || morph < 1.0f || morphStage < 1.0f)
        return false;
    if (predelayTap.fading() ? predelayTap.position + n >= predelayTap.length
                             : ! exactlyEqual (next.predelay, c.predelay) || ! exactlyEqual (predelayTap.delay, predelayTarget))
        return false;

    // The lines' lengths at size 1 and the drift's amount stand with the structure; the first tick's
    // own step must leave them standing too (a morph ending there, say).
    const auto& a = spanFrom (0);
    const auto& b = spanTo (0);
    return exactlyEqual (a.diffuserScale, b.diffuserScale) && exactlyEqual (a.inner, b.inner) && exactlyEqual (a.innerMix, b.innerMix)
        && exactlyEqual (a.gateMix, b.gateMix) && exactlyEqual (a.wobble, b.wobble) && sameLanes (a.base, b.base);
}

namespace
{
// Whether the lines' read lengths, and the diffusers' lengths, stand between two ticks' values:
// the stages then take their steady paths, whose numbers are not quite those of the moving ones
// (see joinTicks()).
bool lengthsStand (const ReverbEngine::Moving& a, const ReverbEngine::Moving& b) noexcept
{
    return juce::exactlyEqual (a.size, b.size) && juce::exactlyEqual (a.depth, b.depth) && juce::exactlyEqual (a.wobble, b.wobble)
        && sameLanes (a.base, b.base);
}

bool diffuserLengthsStand (const ReverbEngine::Moving& a, const ReverbEngine::Moving& b) noexcept
{
    return juce::exactlyEqual (a.size, b.size) && juce::exactlyEqual (a.diffuserScale, b.diffuserScale);
}
} // namespace

int ReverbEngine::joinTicks (int n, int start, int numSamples) noexcept
{
    // The first span stays in `from` and `to` until a tick joins it (spanFrom()).
    spansFilled = false;
    stretchLength = n;
    numSpans = 1;
    stretchMoving = tickMoving;
    stretchReadsInRange = tickReadsInRange;

    // Only a stretch cut short by a tick runs on. Not where the diffusers' lengths move: their
    // reads then break the stretch into pieces of a tick's length anyway, and a longer stretch
    // only costs the network's per-sample arrays room in the cache.
    const auto diffusersStand = diffuserLengthsStand (from, to);
    const auto linesStand = lengthsStand (from, to);
    while (numSpans < maxSpans && diffusersStand && (tickPosition + n) % controlInterval == 0)
    {
        const auto boundary = start + n;
        const auto change = nextChange != lastChange && nextChange->at - changeOrigin == boundary ? nextChange : nullptr;
        // (A stretch at rest runs on past ticks by itself, up to a change: see beginStretch().)
        if (change == nullptr && ! gliding && ! tickMoving)
            break;
        const auto& next = change != nullptr ? change->params : params;
        const auto after = change != nullptr ? (change + 1 != lastChange ? (change + 1)->at - changeOrigin : numSamples) : nextChangeAt (numSamples);
        const auto length = std::min ({ controlInterval, std::min (after, numSamples) - boundary, chunkSize - n });
        if (length <= 0 || ! tickJoins (next, n))
            break;

        if (! spansFilled)
        {
            spans[0] = { from, to, modIncrement, inputHighPass.glidingCoefficients(), outputLowPass.glidingCoefficients(), n };
            spansFilled = true;
        }
        if (change != nullptr)
            takeChangesDueAt (boundary);
        controlTick();
        // Every span of a stretch takes the same path through the lines and the diffusers, so one
        // whose lengths start or stop moving begins a stretch of its own. Its tick has run: the
        // next stretch starts from it (nothing it worked out depends on the samples before it).
        if (lengthsStand (from, to) != linesStand || ! diffuserLengthsStand (from, to))
        {
            tickTakenUp = true;
            break;
        }
        n += length;
        spans[(size_t) numSpans++] = { from, to, modIncrement, inputHighPass.glidingCoefficients(), outputLowPass.glidingCoefficients(), n };
        stretchLength = n;
        stretchMoving = stretchMoving || tickMoving;
        stretchReadsInRange = stretchReadsInRange && tickReadsInRange;
    }
    return n;
}

void ReverbEngine::processBaseline (float* left, float* right, int numSamples) noexcept
{
    processSamples (left, right, numSamples, false);
}

// The same loop for AVX2 registers: eight lanes in one instruction, and fused multiply-adds
// (about a tenth off the loop: its chains of filters and gains wait on fewer roundings). The
// fusing stops wherever the last bit is heard: the read lengths, the drift, the onsets and the
// filters' steps round every product as the baseline build does.
__attribute__ ((target ("avx2,fma"))) void ReverbEngine::processWide (float* left, float* right, int numSamples) noexcept
{
    processSamples (left, right, numSamples, true);
}

namespace
{
// The gate over a stretch, a sample at a time, on a local copy of its state: the output cannot
// alias a local, so the state stays in registers instead of going through memory at every sample.
struct GateRun
{
    ReverbEngine::OnsetGate gate;
    const float* levels;
    const float* mixes;              // the gate's share per sample, while a morph moves it
    double sampleRate, length, step;
    float amount;
    bool detect, swell, blend, moving;

    __attribute__ ((always_inline)) float gain (int i) noexcept
    {
        if (detect)
            gate.detect (levels[i], sampleRate);
        auto g = gate.next (length, swell, step);
        // While a morph turns the gate on or off, it is blended in or out.
        if (blend)
        {
            const auto share = moving ? mixes[i] : amount;
            g = (1.0f - share) + g * share;
        }
        return g;
    }
};

__attribute__ ((always_inline)) inline GateRun gateRun (const ReverbEngine& e, const ReverbEngine::BlockPlan& plan,
                                                         const ReverbEngine::Ramps& ramps) noexcept
{
    return { e.gate, e.chunk.level.data(), e.chunk.gateMix.data(), e.sampleRate, e.gateLength, plan.holding ? 0.0 : 1.0 / e.sampleRate,
             e.gateAmount, ! plan.holding, plan.swell, ramps.moving || e.gateAmount < 1.0f, ramps.moving };
}

// The width: left and right as mid and side, the side scaled by `sideGain`, and back.
__attribute__ ((always_inline)) inline void widen (float left, float right, float sideGain, float& outLeft, float& outRight) noexcept
{
    const auto mid = (left + right) * 0.5f;
    const auto side = (left - right) * sideGain;
    outLeft = mid + side;
    outRight = mid - side;
}

// a at f = 0, b at f = 1, both exactly.
template <typename Value, typename Fraction = float>
MIRRAVANE_LANES_INLINE Value towards (Value a, Value b, Fraction f) noexcept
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
    plan.gated = gateKind != GateKind::none;
    plan.swell = gateKind == GateKind::swell;
    plan.drifting = ! juce::exactlyEqual (spanFrom (0).wobble, 0.0f) || ! juce::exactlyEqual (stretchEnd().wobble, 0.0f);
    plan.highCutGliding = outputLowPass.glidingSecondOrder();
    plan.outputInLoop = eraLowPass.atRest() && (outputLowPass.atRest() || plan.highCutGliding);

    // Whether any sample of this stretch may blend towards the held lengths; whether every read
    // length stays within its line holds for the whole tick (takeUpTick()).
    plan.blending = plan.holding || freezeBlend.isSmoothing() || freezeBlend.getCurrentValue() > 0.0f;
    plan.inRange = stretchReadsInRange;
    return plan;
}

// The loop's gains at a point `blend` of the freeze fade, from the decaying loop's (0) to the
// lossless frozen loop (1), which takes no input.
__attribute__ ((always_inline)) inline ReverbEngine::LoopGains ReverbEngine::loopGains (float readBass, float gain, float writeLow, float tone,
                                                                                        float blend) const noexcept
{
    return { towards (readBass, 1.0f, blend), towards (gain, 1.0f, blend), towards (writeLow, 1.0f, blend), towards (inputGain, 0.0f, blend),
             towards (tone, 1.0f, blend) };
}

// Out of line, so that every build runs the baseline's code here: the sizes and depths it steps
// set the lines' read lengths, which must come out alike in every build (see runNetworkLoop()).
__attribute__ ((noinline)) ReverbEngine::Ramps ReverbEngine::stepRamps (int n) noexcept
{
    // Whether the values hold still over the whole stretch, then their values, one step per sample.
    // Where only gains and filters move (a route on the tone, say), the reads keep their
    // lengths and the diffusers their steady path.
    // The diffusers likewise keep their steady lengths while only the lines' modulation moves, and
    // their lengths while only the diffusion moves.
    // (The spans of a stretch through several ticks are alike in whether the lengths stand:
    // joinTicks(). Anything else holds only where it holds in every span.)
    const auto& firstFrom = spanFrom (0);
    const auto& firstTo = spanTo (0);
    const auto lengthsHold = lengthsStand (firstFrom, firstTo);
    const auto diffuserLengthsHold = diffuserLengthsStand (firstFrom, firstTo);
    auto diffusionHolds = true, scaleHolds = true;
    for (int k = 0; k < numSpans; ++k)
    {
        const auto& a = spanFrom (k);
        const auto& b = spanTo (k);
        diffusionHolds = diffusionHolds && juce::exactlyEqual (a.diffuser, b.diffuser);
        scaleHolds = scaleHolds && juce::exactlyEqual (a.size, b.size) && sameLanes (a.base, b.base);
    }
    const Ramps ramps { stretchMoving, ! freezeBlend.isSmoothing(), lengthsHold, scaleHolds, diffuserLengthsHold, diffusionHolds };
    auto& c = chunk;
    if (ramps.blendHolds)
    {
        c.blend.hold (freezeBlend.getCurrentValue());
    }
    else
    {
        auto* blend = c.blend.overwrite();
        for (int i = 0; i < n; ++i)
            blend[i] = freezeBlend.getNextValue();
    }

    if (ramps.moving)
    {
        // Even steps from each tick's starting values to its own, arriving on the tick's last
        // sample, span by span. Each span's ends are copied out first: the chunk's floats could
        // otherwise be them, as far as the compiler knows, and the loop would reload them at every
        // sample rather than run in vectors.
        // Only what some stage reads sample by sample is stepped: the diffuser coefficient under
        // steady diffuser lengths, steady diffuser lengths, a modulation depth under standing
        // lengths, a gate that is off and a silent drift are read once, from the tick's values.
        const auto step = 1.0f / (float) controlInterval;
        // `each (s, value, end, t)` for every sample s of the stretch: x's value there, t of the way
        // from its span's start value to its end value. Only the two floats of x are copied out.
        const auto stepAll = [&] (float Moving::* x, auto&& each) noexcept
        {
            const auto stepSpan = [&] (float a, float b, int begin, int end, int firstStep) noexcept
            {
                for (int i = begin; i < end; ++i)
                {
                    const auto t = (float) (firstStep + i) * step;
                    each ((size_t) i, a + (b - a) * t, b, t);
                }
            };
            // One tick (the most common stretch, on its own path: its loops start at sample 0), or
            // several: the first span goes on from where its tick stands, the others start at
            // their tick.
            if (! spansFilled)
            {
                stepSpan (from.*x, to.*x, 0, n, tickPosition + 1);
                return;
            }
            for (int k = 0, begin = 0; k < numSpans; begin = spans[(size_t) k].end, ++k)
                stepSpan (spans[(size_t) k].from.*x, spans[(size_t) k].to.*x, begin, spans[(size_t) k].end,
                          (k == 0 ? tickPosition : 0) + 1 - begin);
        };
        // A value that holds keeps its array as it stands (PerSample::hold()).
        const auto ramp = [&] (PerSample& out, float Moving::* x) noexcept
        {
            const auto held = firstTo.*x;
            auto holds = true;
            for (int k = 0; k < numSpans; ++k)
                holds = holds && juce::exactlyEqual (spanFrom (k).*x, held) && juce::exactlyEqual (spanTo (k).*x, held);
            if (holds)
            {
                out.hold (held);
                return;
            }
            auto* values = out.overwrite();
            stepAll (x, [&] (size_t s, float value, float, float) noexcept { values[s] = value; });
        };
        ramp (c.size, &Moving::size);
        ramp (c.gain, &Moving::gain);
        ramp (c.readBass, &Moving::readBass);
        ramp (c.writeLow, &Moving::writeLow);
        ramp (c.tone, &Moving::tone);
        ramp (c.crossover, &Moving::crossover);
        ramp (c.early, &Moving::early);
        ramp (c.side, &Moving::side);
        ramp (c.inner, &Moving::inner);
        ramp (c.innerMix, &Moving::innerMix);
        if (! ramps.diffusionHolds || ! ramps.diffuserLengthsHold)
            stepAll (&Moving::diffuser, [&] (size_t s, float value, float, float) noexcept { c.diffuser[s] = value; });
        if (! ramps.diffuserLengthsHold)
            stepAll (&Moving::diffuserScale, [&] (size_t s, float value, float end, float) noexcept { c.diffuserSize[s] = c.size[s] * value / end; });
        if (! ramps.lengthsHold)
            stepAll (&Moving::depth, [&] (size_t s, float value, float, float t) noexcept
            {
                c.depth[s] = value;
                c.tickFraction[s] = t;
            });
        if (gateKind != GateKind::none)
            stepAll (&Moving::gateMix, [&] (size_t s, float value, float, float) noexcept { c.gateMix[s] = value; });
        if (! juce::exactlyEqual (firstFrom.wobble, 0.0f) || ! juce::exactlyEqual (firstTo.wobble, 0.0f))
            stepAll (&Moving::wobble, [&] (size_t s, float value, float, float) noexcept { c.wobble[s] = value; });
    }
    else
    {
        c.size.hold (firstTo.size);
    }

    // Through a freeze fade, or while the gains move, the loop's gains of each sample, taken here
    // in one sweep rather than inside the loop. Outside a freeze they are the stepped values
    // themselves, and the input's feed holds.
    if (ramps.blendHolds && juce::exactlyEqual (c.blend[0], 0.0f))
    {
        c.feed.hold (inputGain);
    }
    else if (ramps.moving || ! ramps.blendHolds)
    {
        const auto gainAt = [&] (const PerSample& perSample, float steady, size_t s) noexcept { return ramps.moving ? perSample[s] : steady; };
        auto* readBass = c.readBass.overwrite();
        auto* gain = c.gain.overwrite();
        auto* writeLow = c.writeLow.overwrite();
        auto* feed = c.feed.overwrite();
        auto* tone = c.tone.overwrite();
        for (size_t s = 0; s < (size_t) n; ++s)
        {
            const auto gains = loopGains (gainAt (c.readBass, firstTo.readBass, s), gainAt (c.gain, firstTo.gain, s),
                                          gainAt (c.writeLow, firstTo.writeLow, s), gainAt (c.tone, firstTo.tone, s), c.blend[s]);
            readBass[s] = gains.bassRatio;
            gain[s] = gains.gain;
            writeLow[s] = gains.lowWriteGain;
            feed[s] = gains.feed;
            tone[s] = gains.tone;
        }
    }
    return ramps;
}

__attribute__ ((always_inline)) inline bool ReverbEngine::runInput (const float* left, const float* right, int n,
                                                                    const BlockPlan& plan, const Ramps& ramps) noexcept
{
    auto& c = chunk;

    // A non-finite sample would circulate for ever, so it counts as silence. The gate listens
    // before the high-pass; a held gate keeps the held tail audible as it was.
    auto* inL = c.inLeft.data();
    auto* inR = c.inRight.data();
    for (int i = 0; i < n; ++i)
    {
        inL[i] = isFinite (left[i]) ? left[i] : 0.0f;
        inR[i] = isFinite (right[i]) ? right[i] : 0.0f;
    }
    if (plan.gated && ! plan.holding)
        for (int i = 0; i < n; ++i)
            c.level[(size_t) i] = std::abs (inL[i]) + std::abs (inR[i]);

    // A predelay longer than the stretch reads only what came before it: then the stretch's own
    // input goes through the high-pass inside the network loop, where the filter's recursion waits
    // among the loop's work, and into the predelay after it (pushLater).
    auto* eL = c.earlyLeft.data();
    auto* eR = c.earlyRight.data();
    // So may a predelay fade, where both its reads lie that far back: they are taken in two sweeps
    // and cross-faded in a third.
    const auto highPassMayWait = inputHighPass.atRest() || inputHighPass.glidingSecondOrder();
    auto highPassDeferred = false;
    if (highPassMayWait && ! predelayTap.fading())
    {
        highPassDeferred = predelayLine.readAheadOfPushes (eL, eR, n, predelayTap.delay);
    }
    else if (highPassMayWait && predelayLine.peekAheadOfPushes (c.fadeLeft.data(), c.fadeRight.data(), n, predelayTap.from)
             && predelayLine.readAheadOfPushes (eL, eR, n, predelayTap.to))
    {
        const auto tap = predelayTap;
        const auto step = 1.0f / (float) tap.length;
        const auto* oldLeft = c.fadeLeft.data();
        const auto* oldRight = c.fadeRight.data();
        for (int i = 0; i < n; ++i)
        {
            const auto t = (float) (tap.position + i + 1) * step;
            eL[i] = crossFaded (oldLeft[i], eL[i], t);
            eR[i] = crossFaded (oldRight[i], eR[i], t);
        }
        predelayTap.advance (n);
        highPassDeferred = true;
    }

    if (! highPassDeferred)
    {
        std::copy (inL, inL + n, eL);
        std::copy (inR, inR + n, eR);
        if (spansFilled && inputHighPass.glidingSecondOrder())
        {
            for (int k = 0, begin = 0; k < numSpans; begin = spans[(size_t) k].end, ++k)
                inputHighPass.processAt (spans[(size_t) k].lowCut, eL + begin, eR + begin, spans[(size_t) k].end - begin);
        }
        else
        {
            inputHighPass.process (eL, eR, n);
        }

        // The line clamps the delay to its length itself. A new predelay fades from the old read
        // to the new one.
        if (predelayTap.fading())
        {
            const auto tap = predelayTap;
            const auto step = 1.0f / (float) tap.length;
            predelayLine.run (n, [&] (int i, StereoLinearDelay::Cursor& line)
            {
                line.push (eL[i], eR[i]);
                float oldLeft, oldRight, newLeft, newRight;
                line.peek (tap.from, oldLeft, oldRight);
                line.pop (tap.to, newLeft, newRight);
                const auto t = (float) (tap.position + i + 1) * step;
                eL[i] = crossFaded (oldLeft, newLeft, t);
                eR[i] = crossFaded (oldRight, newRight, t);
            });
            predelayTap.advance (n);
        }
        else
        {
            predelayLine.pushThenPop (eL, eR, n, predelayTap.delay);
        }
    }

    // While a morph moves the diffusers, their lengths step along with the size, sample by sample.
    const auto lengthSteady = ! ramps.moving || ramps.diffuserLengthsHold;
    const auto coefficientSteady = ! ramps.moving || ramps.diffusionHolds;
    // (Moving lengths read a coefficient per sample, steady or not.)
    const auto held = stretchEnd();
    const auto* coefficients = lengthSteady && coefficientSteady ? &held.diffuser : c.diffuser.data();
    const auto* scales = lengthSteady ? &held.size : c.diffuserSize.data();
    for (size_t j = 0; j < numDiffuserStages; ++j)
        diffusers[j].process (eL, eR, scales, coefficients, lengthSteady, coefficientSteady, diffuserLengths[j], n);
    return highPassDeferred;
}

__attribute__ ((always_inline)) inline void ReverbEngine::runModulation (int n, const BlockPlan& plan, const Ramps& ramps) noexcept
{
    auto& c = chunk;

    // sin (2π (p + k/8)) for all eight lines comes from one sine and cosine of the phase p, as the
    // offsets are fixed angles. The library's own sine and cosine (or the vector form that gives its
    // exact numbers): the renders depend on their last bits. Held, the phase stands still, and so
    // do they.
    if (plan.holding)
    {
        const auto angle = juce::MathConstants<float>::twoPi * modPhase;
        std::fill (c.sine.begin(), c.sine.begin() + n, std::sin (angle));
        std::fill (c.cosine.begin(), c.cosine.begin() + n, std::cos (angle));
    }
    else
    {
        // Each tick's span at its own rate.
        for (int k = 0, begin = 0; k < numSpans; begin = spanEnd (k), ++k)
        {
            const auto increment = spansFilled ? spans[(size_t) k].modIncrement : modIncrement;
            const auto end = std::min (n, spanEnd (k));
            if (exactSines && ! baselineOnly)
            {
                ExactSinCos::runPhase (modPhase, increment, c.sine.data() + begin, c.cosine.data() + begin, end - begin);
                continue;
            }
            auto phase = modPhase;
            for (int i = begin; i < end; ++i)
            {
                const auto angle = ExactSinCos::stepPhase (phase, increment);
                c.sine[(size_t) i] = std::sin (angle);
                c.cosine[(size_t) i] = std::cos (angle);
            }
            modPhase = phase;
        }
    }

    // The 1970s drift; where it is not heard its clock still runs, so its course stays the same.
    if (plan.drifting)
    {
        for (int i = 0; i < n; ++i)
        {
            if (! plan.holding)
                wobble.next (sampleRate);
            c.drift[(size_t) i] = (ramps.moving ? c.wobble[(size_t) i] : wobbleAmount) * wobble.value;
        }
    }
    else if (! plan.holding)
    {
        wobble.advance (sampleRate, n);
    }
}

template <bool moving, bool wideRegisters, bool glidingCuts>
__attribute__ ((always_inline)) inline void ReverbEngine::runNetworkLoop (float* outLeft, float* outRight, int n, const BlockPlan& plan,
                                                                          const Ramps& ramps, bool highPassDeferred) noexcept
{
    auto& c = chunk;
    // What holds over the stretch, as its last tick has it; a glide of the lengths steps within one
    // tick. Copies: the loop's stores could otherwise be them, as far as the compiler knows.
    const auto held = stretchEnd();
    const auto tickFrom = spanFrom (0).base;
    const auto tickTo = spanTo (0).base;

    // A float that meets eight lanes. The AVX2 build broadcasts it into a register by itself; the
    // baseline build is handed it as two halves (splatInHalves()).
    const auto lanesOf = [] (float v) noexcept MIRRAVANE_LANES_LAMBDA
    {
        if constexpr (wideRegisters)
            return v;
        else
            return splatInHalves (v);
    };
    const auto* eL = c.earlyLeft.data();
    const auto* eR = c.earlyRight.data();

    // The values of sample i: the tick's own, or stepping from the last tick's while they move.
    const auto value = [] (const PerSample& perSample, float steady, int i) noexcept
    {
        if constexpr (moving)
            return perSample[(size_t) i];
        else
            return steady;
    };

    // Outside a freeze fade f holds still (0 decaying, 1 frozen), and so do the loop's gains;
    // otherwise stepRamps() has worked out each sample's.
    const auto steady = loopGains (held.readBass, held.gain, held.writeLow, held.tone, c.blend[0]);
    const auto perSampleGains = moving || ! ramps.blendHolds;
    const auto loopAt = [&] (int i) noexcept
    {
        const auto s = (size_t) i;
        return LoopGains { c.readBass[s], c.gain[s], c.writeLow[s], c.feed[s], c.tone[s] };
    };

    auto state = lines.state;

    // A read length is some thousand samples, whose last bit is a sizeable fraction of a sample:
    // the wide build's fused multiply-adds would move every read by it (and a held read to another
    // whole sample), so its lengths are worked out as the baseline build's are, each product
    // rounded on its own.
    const auto rounded = [] (Lanes product) noexcept MIRRAVANE_LANES_LAMBDA
    {
        if constexpr (wideRegisters)
            return roundedApart (product);
        else
            return product; // no fused operations here (and eight lanes fill no one register)
    };
    // towards() with its two products rounded.
    const auto roundedTowards = [&] (Lanes a, Lanes b, auto f) noexcept MIRRAVANE_LANES_LAMBDA { return rounded (a * (1.0f - f)) + rounded (b * f); };

    // Outside a glide of the lengths every sample of the stretch has the same size (stepRamps()):
    // its products are taken once.
    const auto steadyLength = rounded (lines.baseLength * lanesOf (c.size[0]));
    const auto steadyInner = rounded (lines.innerLength * lanesOf (c.size[0]));

    // Sample i's read lengths (frozen, snapped to whole samples, and blended towards that).
    const auto readLengths = [&] (int i, Lanes& length, Lanes& innerLength) noexcept MIRRAVANE_LANES_LAMBDA
    {
        // Without drift its term is a zero, which changes no sum.
        auto wave = rounded (lanesOf (c.sine[(size_t) i]) * offsetCos) + rounded (lanesOf (c.cosine[(size_t) i]) * offsetSin);
        if (plan.drifting)
            wave = wave + rounded (driftSign * lanesOf (c.drift[(size_t) i]));
        if (moving && ! ramps.lengthsHold && ramps.scaleHolds)
        {
            // Only the modulation's depth moves (a route on it): the scaled lengths stand.
            length = steadyLength + rounded (wave * lanesOf (c.depth[(size_t) i]));
            innerLength = steadyInner;
        }
        else if (moving && ! ramps.lengthsHold)
        {
            const auto size = lanesOf (c.size[(size_t) i]);
            const auto f = lanesOf (c.tickFraction[(size_t) i]);
            const auto base = roundedTowards (tickFrom, tickTo, f);
            length = rounded (base * size) + rounded (wave * lanesOf (c.depth[(size_t) i]));
            innerLength = base * 0.23f * size;
        }
        else
        {
            length = steadyLength + rounded (wave * held.depth);
            innerLength = steadyInner;
        }
        if (plan.holding)
        {
            state.heldLength = roundLanes (length);
            state.heldInner = roundLanes (innerLength);
        }
        if (plan.blending)
        {
            const auto f = lanesOf (c.blend[(size_t) i]);
            length = roundedTowards (length, state.heldLength, f);
            innerLength = roundedTowards (innerLength, state.heldInner, f);
        }
    };

    // Every read length of the stretch first. Held with no ramp running, every sample of the
    // stretch reads at the same lengths.
    auto* mainLength = c.mainLength.data();
    auto* innerLength = c.innerLength.data();
    if (! moving && plan.holding && ramps.blendHolds)
    {
        readLengths (0, mainLength[0], innerLength[0]);
        std::fill (mainLength + 1, mainLength + n, mainLength[0]);
        std::fill (innerLength + 1, innerLength + n, innerLength[0]);
    }
    else
    {
        for (int i = 0; i < n; ++i)
            readLengths (i, mainLength[i], innerLength[i]);
    }

    // Whether the inner allpass runs at every sample of the stretch, or at none. Its share steps
    // evenly from one end of the stretch to the other, so the ends tell.
    const auto innerMixAt = [&] (int i) noexcept { return value (c.innerMix, held.innerMix, i); };
    const auto innerEverywhere = innerMixAt (0) > 0.0f && innerMixAt (n - 1) > 0.0f;
    const auto innerNowhere = ! (innerMixAt (0) > 0.0f) && ! (innerMixAt (n - 1) > 0.0f);

    // Where the whole-sample parts of the lengths hold (under the slow modulation they hold for
    // hundreds of samples at a time), the reads run along the ring (LineBank::Run): the stretch
    // splits into runs wherever a line's whole part moves on.
    const auto runsPossible = plan.inRange && (innerEverywhere || innerNowhere);
    // The end of the run that starts at sample `first`: where any whole part leaves `whole`.
    const auto runEnd = [] (const Lanes* lengths, int first, IntLanes& whole, int end) noexcept MIRRAVANE_LANES_LAMBDA
    {
        whole = __builtin_convertvector (lengths[first], IntLanes);
        // Eight samples to a test, then the sample within the eight.
        for (int block = first + 1; block < end; block += 8)
        {
            const auto blockEnd = std::min (block + 8, end);
            IntLanes moved {};
            for (int i = block; i < blockEnd; ++i)
                moved |= __builtin_convertvector (lengths[i], IntLanes) ^ whole;
            if (! anyBitSet (moved))
                continue;
            for (int i = block; i < blockEnd; ++i)
                if (anyBitSet (__builtin_convertvector (lengths[i], IntLanes) ^ whole))
                    return i;
        }
        return end;
    };
    auto gateSamples = gateRun (*this, plan, ramps);
    auto eraFilter = eraLowPass.stereoKernel();
    auto outputFilter = outputLowPass.stereoKernel();
    auto inputFilter = inputHighPass.stereoKernel();
    // A cut-off on its way: that filter in its gliding form.
    auto glidingOutput = outputLowPass.glidingKernel();
    auto glidingInput = inputHighPass.glidingKernel();
    const auto lowCutGliding = highPassDeferred && inputHighPass.glidingSecondOrder();
    auto* inL = c.inLeft.data();
    auto* inR = c.inRight.data();
    // With both here at rest, the input's high-pass and the era's roll-off step together, side by side.
    const auto joinedFilters = highPassDeferred && ! lowCutGliding && plan.outputInLoop;
    auto inputAndEra = InlineFilter::joined (inputFilter, eraFilter);

    // One sample through the loop, given the main and inner lines' reads.
    const auto step = [&] (int i, Lanes x, Lanes delayed) noexcept MIRRAVANE_LANES_LAMBDA
    {
        // The stretch's input through the high-pass, on its way into the predelay.
        if (highPassDeferred && ! joinedFilters)
        {
            const auto in = InlineFilter::Pair { inL[i], inR[i] };
            InlineFilter::Pair highPassed;
            if constexpr (glidingCuts)
                highPassed = lowCutGliding ? glidingInput.step<StereoSvf::Kind::highPass> (in) : inputFilter.step (in);
            else
                highPassed = inputFilter.step (in);
            inL[i] = highPassed[0];
            inR[i] = highPassed[1];
        }

        const auto [loopBassRatio, loopGain, lowWriteGain, feedGain, tone] = perSampleGains ? loopAt (i) : steady;
        const auto crossover = lanesOf (value (c.crossover, held.crossover, i));
        const auto outputs = lines.pass (state, x, delayed, crossover, lanesOf (loopBassRatio), lanesOf (tone),
                                         lanesOf (value (c.inner, held.inner, i)), innerMixAt (i));

        // Even lines take the left diffuser's output, odd lines the right's.
        const auto input = lanesOf (feedGain) * (leftLanes * lanesOf (eL[i]) + (1.0f - leftLanes) * lanesOf (eR[i]));
        lines.write (state, Householder::reflect (outputs), crossover, lanesOf (lowWriteGain), lanesOf (loopGain), input);

        // Even lines to the left, odd to the right, summed by two exchanges: halves, then pairs.
        auto sums = outputs + __builtin_shuffle (outputs, IntLanes { 4, 5, 6, 7, 0, 1, 2, 3 });
        sums = sums + __builtin_shuffle (sums, IntLanes { 2, 3, 0, 1, 6, 7, 4, 5 });
        const auto early = value (c.early, held.early, i);
        auto wetLeft = lineOutputGain * sums[0] + early * eL[i];
        auto wetRight = lineOutputGain * sums[1] + early * eR[i];
        if (! plan.outputInLoop)
        {
            outLeft[i] = wetLeft;
            outRight[i] = wetRight;
            return;
        }

        // The output stage (as runOutput() runs it) here, a sample at a time: its recursions then
        // wait among the loop's work rather than on their own.
        if (plan.gated)
        {
            const auto g = gateSamples.gain (i);
            wetLeft *= g;
            wetRight *= g;
        }
        InlineFilter::Pair eraOut;
        if (joinedFilters)
        {
            const auto both = inputAndEra.step (InlineFilter::Pair { inL[i], inR[i], wetLeft, wetRight });
            inL[i] = both[0];
            inR[i] = both[1];
            eraOut = __builtin_shuffle (both, InlineFilter::PairMask { 2, 3, 0, 1 });
        }
        else
        {
            eraOut = eraFilter.step (InlineFilter::Pair { wetLeft, wetRight });
        }
        InlineFilter::Pair y;
        if constexpr (glidingCuts)
            y = plan.highCutGliding ? glidingOutput.step<StereoSvf::Kind::lowPass> (eraOut) : outputFilter.step (eraOut);
        else
            y = outputFilter.step (eraOut);
        widen (y[0], y[1], value (c.side, held.side, i), outLeft[i], outRight[i]);
    };

    // A stretch through several ticks takes each tick's coefficients for a gliding cut-off: the
    // runs then also end where a span does.
    const auto coefficientsBySpan = glidingCuts && spansFilled;
    int span = 0;
    for (int first = 0; first < n;)
    {
        auto last = n;
        if (coefficientsBySpan)
        {
            while (spans[(size_t) span].end <= first)
                ++span;
            glidingInput.take (spans[(size_t) span].lowCut);
            glidingOutput.take (spans[(size_t) span].highCut);
            last = spans[(size_t) span].end;
        }
        IntLanes mainWhole {}, innerWhole {};
        LineBank::Run mainRun, innerRun;
        if (runsPossible)
        {
            last = runEnd (mainLength, first, mainWhole, last);
            if (! innerNowhere)
                last = runEnd (innerLength, first, innerWhole, last);
        }
        const auto length = last - first;
        const auto runs = runsPossible && lines.main.beginRun (mainWhole, length, mainRun, wideRegisters)
                       && (innerNowhere || lines.inner.beginRun (innerWhole, length, innerRun, wideRegisters));

        if (runs)
        {
            const auto mainFloor = __builtin_convertvector (mainWhole, Lanes);
            const auto innerFloor = __builtin_convertvector (innerWhole, Lanes);
            for (int i = first; i < last; ++i)
            {
                const auto x = lines.main.readInRun (mainRun, i - first, mainLength[i] - mainFloor, wideRegisters);
                const auto delayed = innerNowhere ? Lanes {} : lines.inner.readInRun (innerRun, i - first, innerLength[i] - innerFloor, wideRegisters);
                step (i, x, delayed);
            }
            lines.main.endRun (mainRun, mainWhole, mainLength[last - 1] - mainFloor);
            if (! innerNowhere)
                lines.inner.endRun (innerRun, innerWhole, innerLength[last - 1] - innerFloor);
        }
        else
        {
            for (int i = first; i < last; ++i)
            {
                const auto x = lines.main.read (mainLength[i], plan.inRange, wideRegisters);
                const auto delayed = innerMixAt (i) > 0.0f ? lines.inner.read (innerLength[i], plan.inRange, wideRegisters) : Lanes {};
                step (i, x, delayed);
            }
        }
        first = last;
    }
    lines.state = state;
    if (joinedFilters)
        InlineFilter::split (inputAndEra, inputFilter, eraFilter);
    if (lowCutGliding)
        inputHighPass.keep (glidingInput);
    else if (highPassDeferred)
        inputHighPass.keep (inputFilter);
    if (plan.outputInLoop)
    {
        gate = gateSamples.gate;
        eraLowPass.keep (eraFilter);
        if (plan.highCutGliding)
            outputLowPass.keep (glidingOutput);
        else
            outputLowPass.keep (outputFilter);
    }
}

__attribute__ ((always_inline)) inline void ReverbEngine::runNetwork (float* outLeft, float* outRight, int n, const BlockPlan& plan,
                                                                      const Ramps& ramps, bool highPassDeferred, bool wideRegisters) noexcept
{
    // Each build of the loop with its filters at rest, and again for a cut-off on its way (a route
    // on it), so that the loop at rest never asks which form a filter is in.
    const auto glidingCuts = (highPassDeferred && inputHighPass.glidingSecondOrder()) || (plan.outputInLoop && plan.highCutGliding);
    if (wideRegisters && ramps.moving && glidingCuts)
        runNetworkLoop<true, true, true> (outLeft, outRight, n, plan, ramps, highPassDeferred);
    else if (wideRegisters && ramps.moving)
        runNetworkLoop<true, true, false> (outLeft, outRight, n, plan, ramps, highPassDeferred);
    else if (wideRegisters && glidingCuts)
        runNetworkLoop<false, true, true> (outLeft, outRight, n, plan, ramps, highPassDeferred);
    else if (wideRegisters)
        runNetworkLoop<false, true, false> (outLeft, outRight, n, plan, ramps, highPassDeferred);
    else if (ramps.moving && glidingCuts)
        runNetworkLoop<true, false, true> (outLeft, outRight, n, plan, ramps, highPassDeferred);
    else if (ramps.moving)
        runNetworkLoop<true, false, false> (outLeft, outRight, n, plan, ramps, highPassDeferred);
    else if (glidingCuts)
        runNetworkLoop<false, false, true> (outLeft, outRight, n, plan, ramps, highPassDeferred);
    else
        runNetworkLoop<false, false, false> (outLeft, outRight, n, plan, ramps, highPassDeferred);

    // The stretch's own input, high-passed in the loop, goes into the predelay now.
    if (highPassDeferred)
        predelayLine.pushLater (chunk.inLeft.data(), chunk.inRight.data(), n);
}

__attribute__ ((always_inline)) inline void ReverbEngine::runOutput (float* outLeft, float* outRight, int n, const BlockPlan& plan,
                                                                     const Ramps& ramps) noexcept
{
    // The gate, the era's roll-off and the high cut, then the width. With the era's roll-off at
    // rest, the network loop has run all of it.
    if (plan.outputInLoop)
        return;

    if (plan.gated)
    {
        auto gateSamples = gateRun (*this, plan, ramps);
        for (int i = 0; i < n; ++i)
        {
            const auto g = gateSamples.gain (i);
            outLeft[i] *= g;
            outRight[i] *= g;
        }
        gate = gateSamples.gate;
    }

    GlidingFilter::processInSeries (eraLowPass, outputLowPass, outLeft, outRight, n);

    if (ramps.moving)
    {
        for (int i = 0; i < n; ++i)
            widen (outLeft[i], outRight[i], chunk.side[(size_t) i], outLeft[i], outRight[i]);
        return;
    }

    const auto sideGain = stretchEnd().side;
    for (int i = 0; i < n; ++i)
        widen (outLeft[i], outRight[i], sideGain, outLeft[i], outRight[i]);
}

__attribute__ ((always_inline)) inline void ReverbEngine::processSamples (float* left, float* right, int numSamples, bool wideRegisters) noexcept
{
    if (numSamples <= 0)
        return;

    // The decaying tail would otherwise go denormal when no host sets flush-to-zero (offline
    // renders). Set only where it is not set already: the processor sets it once per block, and
    // writing the control register twice more at each of the engine's calls (a route makes one
    // per control tick) costs about as much as the tick's own work.
    std::optional<juce::ScopedNoDenormals> noDenormals;
    if (! juce::FloatVectorOperations::areDenormalsDisabled())
        noDenormals.emplace();

    // Each stretch between two control ticks goes through the stages in turn; the stages hand
    // their samples on in `chunk`.
    for (int start = 0; start < numSamples;)
    {
        takeChangesDueAt (start);
        const auto n = joinTicks (beginStretch (nextChangeAt (numSamples) - start), start, numSamples);
        auto* stretchLeft = left + start;
        auto* stretchRight = right + start;

        const auto plan = planBlock();
        const auto ramps = stepRamps (n);
        const auto highPassDeferred = runInput (stretchLeft, stretchRight, n, plan, ramps);
        runModulation (n, plan, ramps);
        runNetwork (stretchLeft, stretchRight, n, plan, ramps, highPassDeferred, wideRegisters);
        runOutput (stretchLeft, stretchRight, n, plan, ramps);

        endStretch (n);
        start += n;
    }
}
