#include "processor/PluginProcessor.h"

#include "processor/Parameters.h"

#include <cmath>

namespace
{
// Mean of the first and the last of the first two channels: (L + R) / 2 for stereo, L for mono.
float monoSample (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const auto left = buffer.getSample (0, n);
    const auto right = buffer.getSample (std::min (1, buffer.getNumChannels() - 1), n);
    return (left + right) * 0.5f;
}
} // namespace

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
      apvts (*this, nullptr, "PARAMS", createParameterLayout())
{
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
        targetParams[t] = apvts.getParameter (ParamID::targets[t]);
}

MirravaneProcessor::~MirravaneProcessor() = default;

void MirravaneProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto maxBlock = std::max (1, samplesPerBlock);

    setLatencySamples (0);

    tailTap.setSampleRate (sampleRate);
    inputTap.setSampleRate (sampleRate);

    velocity = 0.0f;
    modWheel = 0.0f;
    sidechainPeak = 0.0f;
    sidechainActive.store (false);

    monoBuffer.setSize (2, maxBlock);
    monoBuffer.clear();

    loudness.prepare (currentSampleRate, getTotalNumOutputChannels(), maxBlock);

    bypassFade.reset ((int) std::floor (0.03 * currentSampleRate));
    bypassFade.setCurrentAndTargetValue (0.0f);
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
            velocity = (float) message.getVelocity() / 127.0f;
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
            modWheel = (float) message.getControllerValue() / 127.0f;
        }
    }
}

void MirravaneProcessor::readSidechain (const juce::AudioBuffer<float>& mainIn, const juce::AudioBuffer<float>& sidechain,
                                        bool hasSidechain, int numSamples) noexcept
{
    auto* monoMain = monoBuffer.getWritePointer (0);
    auto* monoSide = monoBuffer.getWritePointer (1);
    const auto hasMain = mainIn.getNumChannels() > 0;
    float blockPeak = 0.0f;

    for (int n = 0; n < numSamples; ++n)
    {
        monoMain[n] = hasMain ? monoSample (mainIn, n) : 0.0f;

        if (hasSidechain)
        {
            monoSide[n] = monoSample (sidechain, n);
            blockPeak = std::max (blockPeak, std::abs (monoSide[n]));
        }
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

void MirravaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto mainIn = getBusBuffer (buffer, true, 0);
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

    // Until the reverb is in place the output is the dry input and nothing wet reaches it.
    for (int c = getTotalNumInputChannels(); c < getTotalNumOutputChannels(); ++c)
        buffer.clear (c, 0, numSamples);

    wetPeak.store (0.0f);
    duckGain.store (1.0f);

    loudness.process (buffer, numSamples, raw.gainMatch->load() > 0.5f);
    applyBypassFade (buffer, numSamples);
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
    return new juce::GenericAudioProcessorEditor (*this);
}

void MirravaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (const auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void MirravaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    apvts.replaceState (juce::ValueTree::fromXml (*xml));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MirravaneProcessor();
}
