#include "dsp/EngineIdle.h"

#include <cmath>

namespace EngineIdle
{
float statePeak (const ReverbEngine& engine) noexcept
{
    // A line whose mode has no inner allpass is never read, so what it holds does not count.
    auto peak = engine.lines.main.peakMagnitude();
    if (engine.innerMix > 0.0f)
        peak = std::max (peak, engine.lines.inner.peakMagnitude());

    peak = std::max (peak, engine.predelayLine.peakMagnitude());

    for (const auto& stage : engine.diffusers)
        peak = std::max (peak, stage.line.peakMagnitude());

    return peak;
}

void clearState (ReverbEngine& engine) noexcept
{
    engine.lines.clearState();
    engine.predelayLine.reset();

    for (auto& stage : engine.diffusers)
        stage.line.reset();

    engine.inputHighPass.reset();
    engine.outputLowPass.reset();
    engine.eraLowPass.reset();
}


namespace
{
void advanceStretch (ReverbEngine& engine, const float* left, const float* right, int numSamples) noexcept
{
    // Each ramp advances one step per sample in process(); stepping it the same way keeps its
    // rounding identical, where skip() would not.
    engine.predelayTap.advance (numSamples);
    for (int i = 0; i < numSamples && engine.freezeBlend.isSmoothing(); ++i)
        engine.freezeBlend.getNextValue();

    const auto sr = engine.sampleRate;
    const auto increment = engine.modIncrement;
    auto phase = engine.modPhase;

    if (engine.gateKind == ReverbEngine::GateKind::none && engine.wobbleAmount <= 0.0f)
    {
        // The wobble is not heard outside the 1970s colour: its schedule of random targets is kept
        // exactly, its glide is taken in closed form.
        for (int i = 0; i < numSamples; ++i)
        {
            phase += increment;
            if (phase >= 1.0f)
                phase -= 1.0f;
        }
        engine.wobble.advance (sr, numSamples);
    }
    else if (engine.gateKind == ReverbEngine::GateKind::none)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            phase += increment;
            if (phase >= 1.0f)
                phase -= 1.0f;
            engine.wobble.next (sr);
        }
    }
    else
    {
        const auto swell = engine.gateKind == ReverbEngine::GateKind::swell;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto xL = left != nullptr ? left[i] : 0.0f;
            const auto xR = right != nullptr ? right[i] : 0.0f;
            engine.gate.detect (std::abs (xL) + std::abs (xR), sr);

            phase += increment;
            if (phase >= 1.0f)
                phase -= 1.0f;
            engine.wobble.next (sr);
            engine.gate.next (engine.gateLength, swell, 1.0 / sr);
        }
    }

    engine.modPhase = phase;
}
} // namespace

void advance (ReverbEngine& engine, const float* left, const float* right, int numSamples) noexcept
{
    for (int start = 0; start < numSamples;)
    {
        // The same stretches between control ticks as process(), so the glides land on the same
        // values.
        const auto n = engine.beginStretch (numSamples - start);
        advanceStretch (engine, left != nullptr ? left + start : nullptr, right != nullptr ? right + start : nullptr, n);
        engine.endStretch (n);
        start += n;
    }
}
} // namespace EngineIdle
