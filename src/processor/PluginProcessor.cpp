#include "processor/PluginProcessor.h"
#include "dsp/WideSweep.h"

#include "editor/MirravaneEditor.h"

#include "dsp/EngineIdle.h"
#include "dsp/SampleMagnitude.h"
#include "processor/Parameters.h"

#include <cmath>
#include <cstdint>
#include <cstring>

juce::AudioProcessor::BusesProperties MirravaneProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false);
}

std::atomic<float>* MirravaneProcessor::RawParams::get (juce::AudioProcessorValueTreeState& state, const char* id)
{
    return state.getRawParameterValue (id);
}

MirravaneProcessor::MirravaneProcessor()
    : juce::AudioProcessor (makeBuses()),
      apvts (*this, nullptr, "PARAMS", createParameterLayout()),
      abState (*this, { ParamID::gainMatch }),
      history (*this)
{
    // The newest instance's history is the process-wide one; it clears the slot when it goes.
    Presets::historySlot() = &history;

    auto& s = apvts;
    raw.freezeMode = raw.get (s, ParamID::freezeMode);
    raw.freezeNote = raw.get (s, ParamID::freezeNote);
    raw.lfo1Rate = raw.get (s, ParamID::lfo1Rate);
    raw.lfo2Rate = raw.get (s, ParamID::lfo2Rate);
    raw.lfo1Shape = raw.get (s, ParamID::lfo1Shape);
    raw.lfo2Shape = raw.get (s, ParamID::lfo2Shape);
    for (size_t r = 0; r < ModMatrix::numRoutes; ++r)
    {
        raw.source[r] = raw.get (s, ParamID::modSource[r]);
        raw.target[r] = raw.get (s, ParamID::modTarget[r]);
        raw.depth[r] = raw.get (s, ParamID::modDepth[r]);
    }
    raw.mode = raw.get (s, ParamID::mode);
    raw.colour = raw.get (s, ParamID::colour);
    raw.bassMult = raw.get (s, ParamID::bassMult);
    raw.bassXover = raw.get (s, ParamID::bassXover);
    raw.tailEqFreq = raw.get (s, ParamID::tailEqFreq);
    raw.tailEqGain = raw.get (s, ParamID::tailEqGain);
    raw.mix = raw.get (s, ParamID::mix);
    raw.size = raw.get (s, ParamID::size);
    raw.decay = raw.get (s, ParamID::decay);
    raw.predelay = raw.get (s, ParamID::predelay);
    raw.tone = raw.get (s, ParamID::tone);
    raw.mod = raw.get (s, ParamID::mod);
    raw.width = raw.get (s, ParamID::width);
    raw.duck = raw.get (s, ParamID::duck);
    raw.duckRelease = raw.get (s, ParamID::duckRelease);
    raw.lowCut = raw.get (s, ParamID::lowCut);
    raw.freeze = raw.get (s, ParamID::freeze);
    raw.predelaySync = raw.get (s, ParamID::predelaySync);
    raw.predelayNote = raw.get (s, ParamID::predelayNote);
    raw.decaySync = raw.get (s, ParamID::decaySync);
    raw.decayBars = raw.get (s, ParamID::decayBars);
    raw.gainMatch = raw.get (s, ParamID::gainMatch);

    for (size_t t = 0; t < ModMatrix::numTargets; ++t)
    {
        targetParams[t] = apvts.getParameter (ParamID::targets[t]);
        targetValues[t] = apvts.getRawParameterValue (ParamID::targets[t]);
    }
}

MirravaneProcessor::~MirravaneProcessor() = default;

void MirravaneProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto maxBlock = std::max (1, samplesPerBlock);

    engine.prepare (currentSampleRate, maxBlock);
    control = Control {};

    ducker.prepare (currentSampleRate);
    wetBuffer.setSize (2, maxBlock);
    wetBuffer.clear();
    // 20 ms ramps with rounded corners: a mix or duck gain that turns a corner at once puts a kink
    // into the signal it scales.
    mixSmoother.reset (currentSampleRate, 0.02, 0.002);
    mixSmoother.setCurrentAndTargetValue (raw.mix->load() * 0.01f);
    duckSmoother.reset (currentSampleRate, 0.02, 0.003);
    duckSmoother.setCurrentAndTargetValue (raw.duck->load() * 0.01f);
    for (auto* offset : { &mixOffset, &duckOffset })
    {
        offset->reset (currentSampleRate, 0.005, 0.001);
        offset->setCurrentAndTargetValue (0.0f);
    }
    controlBuffer.setSize (2, maxBlock);
    controlBuffer.clear();

    setLatencySamples (0);

    tailTap.setSampleRate (sampleRate);
    inputTap.setSampleRate (sampleRate);
    capture.prepare (currentSampleRate);

    freezeModes.prepare (currentSampleRate);
    modMatrix.prepare (currentSampleRate);
    tailEq.prepare (currentSampleRate);
    sidechainPeak = 0.0f;
    sidechainActive.store (false);

    monoBuffer.setSize (2, maxBlock);
    monoBuffer.clear();

    loudness.prepare (currentSampleRate, getTotalNumOutputChannels(), maxBlock);

    bypassFade.reset ((int) std::floor (0.03 * currentSampleRate));
    bypassFade.setCurrentAndTargetValue (0.0f);

    silenceGate.prepare (currentSampleRate);
}

bool MirravaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

void MirravaneProcessor::readMidi (const juce::MidiBuffer& midi) noexcept
{
    // One flag, not a count: any release ends the hold, whatever else is still down.
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();

        if (message.isNoteOn())
        {
            noteHeld = true;
            heldNote = message.getNoteNumber();
            modMatrix.velocityValue = (float) message.getVelocity() / 127.0f;
        }
        else if (message.isNoteOff() || message.isAllNotesOff())
        {
            noteHeld = false;
            heldNote = -1;
        }
        else if (message.isSustainPedalOn())
        {
            noteHeld = true;
        }
        else if (message.isSustainPedalOff())
        {
            noteHeld = false;
        }
        else if (message.isControllerOfType (1))
        {
            modMatrix.modWheelValue = (float) message.getControllerValue() / 127.0f;
        }
    }
}

MIRRAVANE_WIDE_SWEEP void MirravaneProcessor::readSidechain (const juce::AudioBuffer<float>& mainIn,
                                                             const juce::AudioBuffer<float>& sidechain, bool hasSidechain,
                                                             int numSamples) noexcept
{
    auto* monoMain = monoBuffer.getWritePointer (0);
    auto* monoSide = monoBuffer.getWritePointer (1);
    const auto hasMain = mainIn.getNumChannels() > 0;
    float blockPeak = 0.0f;

    // Mean of the first and the last of the first two channels: (L + R) / 2 for stereo, L for mono.
    const auto toMono = [numSamples] (const juce::AudioBuffer<float>& in, float* out)
    {
        const auto* left = in.getReadPointer (0);
        const auto* right = in.getReadPointer (std::min (1, in.getNumChannels() - 1));
        for (int n = 0; n < numSamples; ++n)
            out[n] = (left[n] + right[n]) * 0.5f;
    };

    if (hasMain)
        toMono (mainIn, monoMain);
    else
        std::fill (monoMain, monoMain + numSamples, 0.0f);

    if (hasSidechain)
    {
        toMono (sidechain, monoSide);
        blockPeak = largestMagnitude (monoSide, numSamples);
    }

    if (hasSidechain)
    {
        const auto decay = std::exp2 (-(double) numSamples / (0.5 * currentSampleRate));
        sidechainPeak = std::max (blockPeak, (float) (sidechainPeak * decay));
        sidechainActive.store (sidechainPeak > 0.001f);
    }
    else
    {
        sidechainPeak = 0.0f;
        sidechainActive.store (false);
    }
}

void MirravaneProcessor::readHostTempo() noexcept
{
    double bpm = 120.0;
    int num = 4, den = 4;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            if (const auto tempo = position->getBpm())
                bpm = *tempo;

            if (const auto signature = position->getTimeSignature())
            {
                num = signature->numerator;
                den = signature->denominator;
            }
        }
    }

    hostBpm.store (bpm);
    hostTimeSigNum.store (num);
    hostTimeSigDen.store (den);
}

// A NaN or infinity from an upstream plug-in would otherwise circulate in the network for ever, and
// an absurd finite sample (beyond 1000, +60 dBFS) would ring on for the whole tail and hold the
// envelopes and the ducker at their limits for seconds: both are read as silence.
MIRRAVANE_WIDE_SWEEP void MirravaneProcessor::silenceNonFiniteInput (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    constexpr float largestInput = 1000.0f;
    constexpr std::uint32_t largestInputBits = 0x447a0000u; // 1000.0f
    for (int c = 0; c < getTotalNumInputChannels(); ++c)
    {
        // Testing the bits first lets the usual clean block pass in a vectorised sweep.
        auto* samples = buffer.getWritePointer (c);
        std::uint32_t outOfRange = 0;
        for (int n = 0; n < numSamples; ++n)
        {
            // Magnitude bits above those of the limit: infinities and NaNs sort above every finite value.
            std::uint32_t bits;
            std::memcpy (&bits, samples + n, sizeof bits);
            outOfRange |= (std::uint32_t) ((bits & 0x7fffffffu) > largestInputBits);
        }

        if (outOfRange != 0)
            for (int n = 0; n < numSamples; ++n)
                if (! std::isfinite (samples[n]) || std::abs (samples[n]) > largestInput)
                    samples[n] = 0.0f;
    }
}

ModMatrix::Settings MirravaneProcessor::readModSettings() const noexcept
{
    ModMatrix::Settings settings;
    settings.lfoRate[0] = raw.lfo1Rate->load();
    settings.lfoRate[1] = raw.lfo2Rate->load();
    settings.lfoShape[0] = raw.lfo1Shape->load();
    settings.lfoShape[1] = raw.lfo2Shape->load();
    for (size_t r = 0; r < ModMatrix::numRoutes; ++r)
    {
        settings.source[r] = raw.source[r]->load();
        settings.target[r] = raw.target[r]->load();
        settings.depth[r] = raw.depth[r]->load();
    }
    return settings;
}

void MirravaneProcessor::publishModulation() noexcept
{
    // Independent values for the editor's timers: no ordering between them is needed, and a
    // sequentially consistent store per value would cost a full barrier each.
    constexpr auto relaxed = std::memory_order_relaxed;
    for (int r = 0; r < ModMatrix::numRoutes; ++r)
        modRouteAmount[r].store (control.amounts[r], relaxed);
    for (int i = 0; i < ModMatrix::numSources; ++i)
        modSourceValue[i].store (control.sources[i], relaxed);
    for (size_t t = 0; t < ModMatrix::numTargets; ++t)
    {
        // The knob converted again only when it moves (a skewed range costs a power each way).
        modTargetNorm[t].store (juce::jlimit (0.0f, 1.0f, knobNormalisedOnTick (t) + control.offsets[t]), relaxed);
        modTargetActive[t].store (std::abs (control.offsets[t]) > 0.002f, relaxed);
    }
}

bool MirravaneProcessor::updateTargets (bool freezeRequested, bool everyTarget) noexcept
{
    const auto params = engineParamsOnTick (freezeRequested, hostBpm.load (std::memory_order_relaxed), hostTimeSigNum.load (std::memory_order_relaxed),
                                            hostTimeSigDen.load (std::memory_order_relaxed), everyTarget);

    // A new mode put off by a running switch or a held tail is taken up as soon as it can be.
    const auto changed = ! control.engineParamsSet || params != control.engineParams || params.mode != engine.active().params.mode;
    if (changed)
    {
        control.engineParams = params;
        control.engineParamsSet = true;
    }

    // The knobs ramp; their modulation moves on the control ticks (runControl()).
    mixSmoother.setTargetValue (raw.mix->load() * 0.01f);
    duckSmoother.setTargetValue (raw.duck->load() * 0.01f);

    const auto releaseMs = modulatedValueOnTick (ModMatrix::duckReleaseTarget);
    if (! juce::exactlyEqual (releaseMs, control.releaseMs))
    {
        ducker.setReleaseMs (releaseMs);
        control.releaseMs = releaseMs;
    }
    return changed;
}

namespace
{
// A smoother's next `n` values. It runs on a local copy: the output cannot alias a local, so its
// value stays in a register instead of going through memory at every sample.
void fillFromSmoother (RoundedRamp& smoother, float* out, int n) noexcept
{
    if (! smoother.isSmoothing())
    {
        std::fill (out, out + n, smoother.getCurrentValue());
        return;
    }

    auto local = smoother;
    local.fill (out, n);
    smoother = local;
}
} // namespace

void MirravaneProcessor::runControl (const juce::AudioBuffer<float>& mainIn, bool hasSidechain, bool freezeRequested, bool asleep,
                                     int numSamples) noexcept
{
    // The host's values count from the block's first sample; the modulation is evaluated at every
    // control tick, counted from prepareToPlay(), so a route moves its target the same way at any
    // block size. Between ticks the targets glide sample by sample (in the engine, and in the mix
    // and duck smoothers here).
    const auto settings = readModSettings();
    bool routed = false;
    control.routed = {};
    for (int r = 0; r < ModMatrix::numRoutes; ++r)
    {
        if (juce::roundToInt (settings.source[r]) == ModMatrix::off)
            continue;
        routed = true;
        control.routed[(size_t) juce::jlimit (0, ModMatrix::numTargets - 1, juce::roundToInt (settings.target[r]))] = true;
    }
    if (! routed)
        control.offsets = {}; // what the routes give with no source, from the block's first sample
    const auto followExactly = ModMatrix::readsAnEnvelope (settings);

    if (updateTargets (freezeRequested))
        engine.setParams (control.engineParams, ! asleep);

    auto* mixValues = controlBuffer.getWritePointer (0);
    auto* duckValues = controlBuffer.getWritePointer (1);
    const auto* mainMono = monoBuffer.getReadPointer (0);
    const auto* sideMono = hasSidechain ? monoBuffer.getReadPointer (1) : nullptr;
    const auto inChannels = mainIn.getNumChannels();
    const auto* inLeft = inChannels > 0 ? mainIn.getReadPointer (0) : nullptr;
    const auto* inRight = inChannels > 0 ? mainIn.getReadPointer (std::min (1, inChannels - 1)) : nullptr;
    auto* wetLeft = wetBuffer.getWritePointer (0);
    auto* wetRight = wetBuffer.getWritePointer (1);

    // The engine takes the settings the routes give at each tick along with the block's samples:
    // it keeps its own ticks for whatever glides, so a run over many ticks gives what a run per
    // tick would. Without a route, or with routes that leave the engine alone (mix, duck,
    // release), it runs the whole block with the settings of its start.
    int engineDone = 0;
    numEngineChanges = 0;
    const auto runEngineTo = [&] (int end)
    {
        const auto from = engineDone;
        const auto length = end - from;
        // Asleep, the network is silent: only its clocks and glides move on.
        if (asleep)
        {
            auto done = from;
            const auto idleTo = [&] (int at)
            {
                EngineIdle::advance (engine.active(), inLeft != nullptr ? inLeft + done : nullptr, inRight != nullptr ? inRight + done : nullptr, at - done);
                done = at;
            };
            for (int k = 0; k < numEngineChanges; ++k)
            {
                idleTo (from + engineChanges[(size_t) k].at);
                engine.setParams (engineChanges[(size_t) k].params, false);
            }
            idleTo (end);
        }
        else
        {
            engine.process (wetLeft + from, wetRight + from, length, engineChanges.data(), numEngineChanges, true);
        }
        numEngineChanges = 0;
        engineDone = end;
    };

    for (int pos = 0; pos < numSamples;)
    {
        if (control.position == 0)
        {
            // The values are worked out where something reads them: every tick with a route, and
            // the block's last tick for the editor. Otherwise the LFOs only keep time.
            const auto lastTick = pos + ReverbEngine::controlInterval >= numSamples;
            if (routed || lastTick)
                control.offsets = modMatrix.evaluate (settings, ReverbEngine::controlInterval, control.amounts, control.sources, lastTick);
            else
                modMatrix.advance (settings, ReverbEngine::controlInterval);
            if (routed && updateTargets (freezeRequested, false))
            {
                if (numEngineChanges == (int) engineChanges.size())
                    runEngineTo (pos);
                engineChanges[(size_t) numEngineChanges++] = { pos - engineDone, control.engineParams };
            }
            mixOffset.setTargetValue (control.offsets[ModMatrix::mixTarget]);
            duckOffset.setTargetValue (control.offsets[ModMatrix::duckTarget]);
        }

        const auto n = std::min (numSamples - pos, ReverbEngine::controlInterval - control.position);
        modMatrix.follow (mainMono + pos, sideMono != nullptr ? sideMono + pos : nullptr, n, followExactly);

        // Mix and duck run 0..100 % on a linear scale, so a normalised offset is a share: its own
        // short ramp follows the ticks (a route switched on or off glides in too), on top of the
        // knob's ramp, clamped to the range.
        const auto modulated = mixOffset.isSmoothing() || duckOffset.isSmoothing()
                            || ! juce::exactlyEqual (mixOffset.getCurrentValue(), 0.0f) || ! juce::exactlyEqual (duckOffset.getCurrentValue(), 0.0f);
        fillFromSmoother (mixSmoother, mixValues + pos, n);
        fillFromSmoother (duckSmoother, duckValues + pos, n);
        if (modulated)
        {
            std::array<float, ReverbEngine::controlInterval> offsets;
            fillFromSmoother (mixOffset, offsets.data(), n);
            for (int i = 0; i < n; ++i)
                mixValues[pos + i] = juce::jlimit (0.0f, 1.0f, mixValues[pos + i] + offsets[(size_t) i]);
            fillFromSmoother (duckOffset, offsets.data(), n);
            for (int i = 0; i < n; ++i)
                duckValues[pos + i] = juce::jlimit (0.0f, 1.0f, duckValues[pos + i] + offsets[(size_t) i]);
        }

        control.position = (control.position + n) % ReverbEngine::controlInterval;
        pos += n;
    }

    runEngineTo (numSamples);
}

void MirravaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    audioThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    const auto numSamples = buffer.getNumSamples();
    silenceNonFiniteInput (buffer, numSamples);

    // The dry copy serves the bypass fade and gain matching, when either is at work.
    const auto mainIn = getBusBuffer (buffer, true, 0);
    const auto gainMatch = raw.gainMatch->load() > 0.5f;
    if (bypassed || bypassFade.isSmoothing() || bypassFade.getCurrentValue() > 0.0f || loudness.inUse (gainMatch))
        loudness.copyDry (mainIn);

    readMidi (midi);

    if (monoBuffer.getNumSamples() < numSamples)
        monoBuffer.setSize (2, numSamples, false, false, true);

    const auto sidechain = getBusBuffer (buffer, true, 1);
    const auto hasSidechain = getBus (true, 1)->getCurrentLayout().size() > 0 && sidechain.getNumChannels() > 0;
    readSidechain (mainIn, sidechain, hasSidechain, numSamples);

    const auto tapChannel = monoBuffer.getReadPointer (sidechainActive.load() ? 1 : 0);
    inputTap.push (tapChannel, tapChannel, numSamples);

    readHostTempo();
    const auto freezeRequested = raw.freeze->load() > 0.5f || noteHeld;

    // Silence in and a tail that has died away: the instance sleeps until sound comes back.
    const auto quiet = isQuietBlock (mainIn, sidechain, hasSidechain, freezeRequested, numSamples);
    const auto asleep = silenceGate.beginBlock (quiet);

    if (controlBuffer.getNumSamples() < numSamples)
        controlBuffer.setSize (2, numSamples, false, false, true);
    if (wetBuffer.getNumSamples() < numSamples)
    {
        wetBuffer.setSize (2, numSamples, false, false, true);
        wetBuffer.clear();
    }

    // The engine works in place on a copy of the input: the wet buffer then holds 100 % reverb.
    const auto inChannels = mainIn.getNumChannels();
    if (! asleep)
    {
        for (int c = 0; c < 2; ++c)
        {
            if (inChannels > 0)
                wetBuffer.copyFrom (c, 0, mainIn, std::min (c, inChannels - 1), 0, numSamples);
            else
                wetBuffer.clear (c, 0, numSamples);
        }
    }

    runControl (mainIn, hasSidechain, freezeRequested, asleep, numSamples);
    publishModulation();

    if (asleep)
    {
        processAsleep (buffer, hasSidechain ? sidechain : mainIn, numSamples);
        return;
    }

    auto* wetLeft = wetBuffer.getWritePointer (0);
    auto* wetRight = wetBuffer.getWritePointer (1);
    const auto& engineParams = engine.active().params;

    const auto note = heldNote >= 0 ? heldNote : juce::roundToInt (raw.freezeNote->load());
    freezeModes.process (wetLeft, wetRight, numSamples, engineParams.freeze, engineParams.tone, raw.freezeMode->load(), note);
    const auto tailAboveFloor = anyAbove (wetLeft, numSamples, SilenceGate::tailFloor) || anyAbove (wetRight, numSamples, SilenceGate::tailFloor);

    tailEq.process (wetLeft, wetRight, numSamples, raw.tailEqFreq->load(), raw.tailEqGain->load());

    mixWet (buffer, hasSidechain ? sidechain : mainIn, numSamples);

    tailTap.push (wetLeft, wetRight, numSamples);
    capture.push (wetLeft, wetRight, numSamples);

    loudness.process (buffer, numSamples, gainMatch);
    applyBypassFade (buffer, numSamples);

    considerSleeping (quiet, tailAboveFloor, numSamples);
}

MIRRAVANE_WIDE_SWEEP void MirravaneProcessor::mixWet (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& detector, int numSamples) noexcept
{
    const auto* mixValues = controlBuffer.getReadPointer (0);
    const auto* duckValues = controlBuffer.getReadPointer (1);

    const auto outChannels = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    const auto detectorChannels = detector.getNumChannels();
    const auto* detectorLeft = detectorChannels > 0 ? detector.getReadPointer (0) : nullptr;
    const auto* detectorRight = detectorChannels > 1 ? detector.getReadPointer (1) : detectorLeft;
    auto* wetLeft = wetBuffer.getWritePointer (0);
    auto* wetRight = wetBuffer.getWritePointer (1);
    float peak = 0.0f, gain = 1.0f;

    // With duck at 0 for the whole block the gain is 1: the envelope only keeps its course.
    const auto ducking = largestMagnitude (duckValues, numSamples) > 0.0f;
    if (! ducking && detectorLeft != nullptr)
        ducker.followCoarse (detectorLeft, detectorRight, numSamples);
    else if (! ducking)
        ducker.envelope *= std::pow (ducker.release, (float) numSamples); // no input: it falls

    constexpr int chunk = 256;
    std::array<float, chunk> wetGains;
    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto n = std::min (chunk, numSamples - start);
        auto* left = wetLeft + start;
        auto* right = wetRight + start;
        const auto* mix = mixValues + start;
        const auto* wetGain = mix; // without ducking the wet's gain is the mix itself

        // The whole chunk's detector is read before any output is written: it may be the main
        // input itself.
        if (ducking)
        {
            // The envelope sample by sample, then the gains over the whole run.
            for (int i = 0; i < n; ++i)
            {
                ducker.follow (detectorLeft != nullptr ? (detectorLeft[start + i] + detectorRight[start + i]) * 0.5f : 0.0f);
                wetGains[(size_t) i] = ducker.envelope;
            }
            Ducker::gainsAt (wetGains.data(), duckValues + start, wetGains.data(), n);
            gain = wetGains[(size_t) n - 1];
            for (int i = 0; i < n; ++i)
                wetGains[(size_t) i] *= mix[i];
            wetGain = wetGains.data();
        }

        // Straight loops over the chunk, which the compiler turns into vector operations.
        for (int i = 0; i < n; ++i)
        {
            left[i] *= wetGain[i];
            right[i] *= wetGain[i];
        }

        for (int c = 0; c < outChannels; ++c)
        {
            auto* out = buffer.getWritePointer (c) + start;
            const auto* wet = c == 0 ? left : right;
            for (int i = 0; i < n; ++i)
                out[i] = out[i] * (1.0f - mix[i]) + wet[i];
        }

        peak = std::max ({ peak, largestMagnitude (left, n), largestMagnitude (right, n) });
    }

    wetPeak.store (peak);
    duckGain.store (numSamples > 0 ? gain : 1.0f);
}

void MirravaneProcessor::applyBypassFade (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    bypassFade.setTargetValue (bypassed ? 1.0f : 0.0f);

    if (! bypassFade.isSmoothing() && bypassFade.getCurrentValue() <= 0.0f)
        return;

    const auto& dry = loudness.dryCopy;
    const auto channels = std::min (dry.getNumChannels(), getTotalNumOutputChannels());

    if (channels <= 0)
    {
        bypassFade.skip (numSamples);
        return;
    }

    const auto length = std::min (numSamples, dry.getNumSamples());
    for (int n = 0; n < length; ++n)
    {
        const auto v = bypassFade.getNextValue();
        for (int c = 0; c < channels; ++c)
        {
            auto* out = buffer.getWritePointer (c);
            out[n] = out[n] * (1.0f - v) + dry.getSample (c, n) * v;
        }
    }
}

void MirravaneProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    bypassed = true;
    processBlock (buffer, midi);
    bypassed = false;
}

juce::AudioProcessorEditor* MirravaneProcessor::createEditor()
{
    return new MirravaneEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MirravaneProcessor();
}
