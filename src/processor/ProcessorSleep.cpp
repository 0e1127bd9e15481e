// The processor's resting path: how it falls asleep once its tail has died away, and what a block
// costs while it sleeps. Asleep, the reverb and freeze stages are skipped; everything whose state
// outlives the silence keeps time exactly as the full path would (engine modulation and ramps,
// tail EQ glide, ducker envelope, mix ramp, gain match, bypass fade), and the taps, meters and
// capture ring receive silence.

#include "processor/PluginProcessor.h"

#include "dsp/EngineIdle.h"

bool MirravaneProcessor::isQuietBlock (const juce::AudioBuffer<float>& mainIn, const juce::AudioBuffer<float>& sidechain,
                                       bool hasSidechain, bool freezeRequested, int numSamples) const noexcept
{
    return ! freezeRequested && capture.getRequestState() != TailCapture::pending
           && ! SilenceGate::anyAbove (mainIn, numSamples, SilenceGate::inputFloor)
           && ! (hasSidechain && SilenceGate::anyAbove (sidechain, numSamples, SilenceGate::inputFloor));
}

void MirravaneProcessor::considerSleeping (bool quiet, bool tailAboveFloor, int numSamples) noexcept
{
    // Ramps still running (mix, bypass, size, predelay, tail EQ, gain match) need not hold it awake:
    // the resting path moves them on exactly as the full one does.
    if (! silenceGate.readyToSleep (quiet, tailAboveFloor, numSamples))
        return;

    // A switch runs two networks; sleep waits for it to end.
    if (engine.isSwitching())
    {
        silenceGate.checkAgainLater();
        return;
    }

    // The wet output can be quiet while the network is not (a closed gate, a low high cut).
    if (EngineIdle::statePeak (engine.active()) > SilenceGate::tailFloor)
    {
        silenceGate.checkAgainLater();
        return;
    }

    // Everything left in the network and the wet stages is under the floor: make it exact silence.
    EngineIdle::clearState (engine.active());
    for (auto& filter : tailEq.filters)
        filter.reset();
    loudness.clearHistory();
    wetBuffer.clear();
    silenceGate.sleep();
}

void MirravaneProcessor::processAsleep (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& detector, int numSamples) noexcept
{
    tailEq.idle (numSamples, raw.tailEqFreq->load(), raw.tailEqGain->load());

    // The duck envelope follows its detector before the output (which may be that input) is written.
    // An envelope already under 1e-10 on a block of zeros only shrinks further: a duck gain within
    // 2e-9 of 1 either way.
    const auto detectorChannels = detector.getNumChannels();
    if (ducker.envelope >= 1.0e-10f || SilenceGate::anyAbove (detector, numSamples, 0.0f))
    {
        for (int n = 0; n < numSamples; ++n)
            ducker.follow (detectorChannels > 0
                               ? (detector.getSample (0, n) + detector.getSample (std::min (1, detectorChannels - 1), n)) * 0.5f
                               : 0.0f);
    }

    // Dry only: the wet part is exactly zero.
    const auto* mixValues = controlBuffer.getReadPointer (0);
    const auto outChannels = getTotalNumOutputChannels();
    for (int c = 0; c < outChannels; ++c)
    {
        auto* out = buffer.getWritePointer (c);
        for (int n = 0; n < numSamples; ++n)
            out[n] *= 1.0f - mixValues[n];
    }

    wetPeak.store (0.0f, std::memory_order_relaxed);
    duckGain.store (numSamples > 0 ? ducker.gain (controlBuffer.getSample (1, numSamples - 1)) : 1.0f, std::memory_order_relaxed);

    tailTap.push (wetBuffer.getReadPointer (0), wetBuffer.getReadPointer (1), numSamples);
    capture.pushSilence (numSamples);

    loudness.processSilent (buffer, numSamples, raw.gainMatch->load() > 0.5f);
    applyBypassFade (buffer, numSamples);
}
