/*
 * Tests the processor as a host would drive it, mostly through `Rig`. Rig prepares a processor at
 * 48 kHz with 480-sample blocks, optionally enabling the sidechain bus first. Each `run` fills the
 * main channels and sidechain channels with constant levels, then calls `processBlock`. The tests
 * then read the processor's published state: the held note, mod values, sidechain activity, the
 * input tap FIFO, host tempo, gain match and the freeze flag. They also check identity, bus
 * layouts and state round trips.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace
{
constexpr double rate = 48000.0;
// 480 samples at 48 kHz is 10 ms per block, which the timing tests count in.
constexpr int blockSize = 480;

struct Rig
{
    explicit Rig (bool withSidechain = false)
    {
        // The sidechain bus is enabled before `prepareToPlay`, so the prepared channel count
        // includes it.
        processor.getBus (true, 1)->enable (withSidechain);
        processor.prepareToPlay (rate, blockSize);
    }

    // Runs one block with the given main-input and sidechain levels (constant DC, easy to follow).
    void run (float mainLevel, float sidechainLevel = 0.0f, juce::MidiBuffer midi = {}, int n = blockSize)
    {
        // With the sidechain on there are 4 inputs and 2 outputs, so the buffer has 4 channels;
        // the sample count may exceed the announced block size.
        buffer.setSize (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), n);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), c < 2 ? mainLevel : sidechainLevel, n);
        processor.processBlock (buffer, midi);
    }

    MirravaneProcessor processor;
    juce::AudioBuffer<float> buffer;
};

// Gives each message its own sample position (0, 1, 2…), so the messages are handled in the order
// they are listed.
juce::MidiBuffer midiOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer midi;
    int position = 0;
    for (const auto& m : messages)
        midi.addEvent (m, position++);
    return midi;
}

// A play head whose position the test sets directly; an empty `info` means the host gives no
// position.
class TestPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    juce::Optional<PositionInfo> info;
};
} // namespace

TEST (Processor, Identity)
{
    MirravaneProcessor p;
    EXPECT_EQ (p.getName(), "Mirravane");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 30.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    // The factory presets are the host's programs (HostProgramsTest has the whole list).
    EXPECT_EQ (p.getNumPrograms(), 26);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Concert Hall");
    EXPECT_EQ (p.getLatencySamples(), 0);

    // Two inputs (main and sidechain) and one output; the checks below index these buses.
    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (p.getBus (true, 1)->isEnabledByDefault());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabledByDefault());
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoMainBuses)
{
    MirravaneProcessor p;
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out, side; bool accepted; };
    // The main input and output must match and be mono or stereo; the sidechain may be mono,
    // stereo or disabled.
    const Case cases[] {
        { Set::stereo(), Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), Set::disabled(), true },
        { Set::mono(), Set::mono(), Set::stereo(), true },
        { Set::mono(), Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::mono(), Set::disabled(), false },
        { Set::mono(), Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), Set::disabled(), false },
        { Set::disabled(), Set::stereo(), Set::disabled(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.inputBuses.add (c.side);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription() << " side " << c.side.getDescription();
    }
}

TEST (Processor, MidiHoldIsOneFlag)
{
    using M = juce::MidiMessage;
    struct Case { const char* what; std::vector<M> events; bool held; int note; };
    // Any release clears the hold: velocity 0, a note off for any key, all notes off, or the pedal
    // going below 64. The held note is -1 when the hold comes from the pedal or has ended.
    const std::vector<Case> cases {
        { "note on", { M::noteOn (1, 64, (juce::uint8) 100) }, true, 64 },
        { "note on then pedal up", { M::noteOn (1, 64, (juce::uint8) 100), M::controllerEvent (1, 64, 0) }, false, 64 },
        { "pedal up then note on", { M::controllerEvent (1, 64, 0), M::noteOn (1, 64, (juce::uint8) 100) }, true, 64 },
        { "velocity 0 releases", { M::noteOn (1, 64, (juce::uint8) 100), M::noteOn (1, 64, (juce::uint8) 0) }, false, -1 },
        { "other key's release", { M::noteOn (1, 60, (juce::uint8) 90), M::noteOn (1, 67, (juce::uint8) 90), M::noteOff (1, 60) }, false, -1 },
        { "all notes off", { M::noteOn (1, 60, (juce::uint8) 90), M::allNotesOff (1) }, false, -1 },
        { "pedal down", { M::controllerEvent (1, 64, 64) }, true, -1 },
        { "pedal 63 is up", { M::controllerEvent (1, 64, 127), M::controllerEvent (1, 64, 63) }, false, -1 },
        { "note off while pedal down", { M::controllerEvent (1, 64, 127), M::noteOn (1, 50, (juce::uint8) 1), M::noteOff (1, 50) }, false, -1 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        juce::MidiBuffer midi;
        for (const auto& e : c.events)
            midi.addEvent (e, 0); // one position: buffer order decides
        rig.run (0.0f, 0.0f, midi);
        // Checks both the hold flag and the note number that goes with it.
        EXPECT_EQ (rig.processor.isNoteHeld(), c.held) << c.what;
        EXPECT_EQ (rig.processor.getHeldNote(), c.note) << c.what;
    }
}

TEST (Processor, MidiFeedsVelocityAndModWheel)
{
    Rig rig;
    rig.run (0.0f, 0.0f, midiOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), juce::MidiMessage::controllerEvent (1, 1, 64) }));
    // Velocity 127 maps to 1.0, and mod wheel 64 to 64/127.
    EXPECT_FLOAT_EQ (rig.processor.getModMatrix().velocityValue, 1.0f);
    EXPECT_FLOAT_EQ (rig.processor.getModMatrix().modWheelValue, 64.0f / 127.0f);

    // A note-on with velocity 0 counts as a release.
    rig.run (0.0f, 0.0f, midiOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0) }));
    EXPECT_FLOAT_EQ (rig.processor.getModMatrix().velocityValue, 1.0f); // a release is not a new velocity
}

// Sidechain activity starts from the sidechain level and halves every half second once the
// sidechain goes silent; it ends when the level falls below 0.001.
TEST (Processor, SidechainActivityDecaysHalfEverySecondHalf)
{
    Rig rig (true);
    // 2 main plus 2 sidechain channels.
    ASSERT_EQ (rig.processor.getTotalNumInputChannels(), 4);

    rig.run (0.0f, 0.5f);
    EXPECT_TRUE (rig.processor.sidechainActive.load());

    // 0.5 halves to 0.001 after 0.5 s * log2 (500), about 4.48 s.
    int blocks = 0;
    // About 448 blocks of 10 ms are expected; the 2000-block cap stops a detector that never
    // releases from looping for ever. The main input stays at 0.3 the whole time, so the main
    // signal does not keep the sidechain active.
    while (rig.processor.sidechainActive.load() && blocks < 2000)
    {
        rig.run (0.3f, 0.0f);
        ++blocks;
    }
    // Blocks times 480 samples, divided by 48000, gives seconds.
    const auto seconds = blocks * blockSize / rate;
    EXPECT_NEAR (seconds, 0.5 * std::log2 (0.5 / 0.001), 0.02);
}

TEST (Processor, InputTapFollowsTheActiveSource)
{
    Rig rig (true);
    // Reads every ready frame and returns the last one; frames are stored as interleaved
    // left/right pairs at index*2 and index*2+1.
    auto drainLast = [] (SpectrumTap& tap)
    {
        const auto ready = tap.fifo.getNumReady();
        const auto scope = tap.fifo.read (ready);
        // When the read wraps around the ring, the last frame is in the second region.
        const auto last = scope.blockSize2 > 0 ? scope.startIndex2 + scope.blockSize2 - 1 : scope.startIndex1 + scope.blockSize1 - 1;
        return std::make_pair (tap.frames[(size_t) last * 2], tap.frames[(size_t) last * 2 + 1]);
    };

    rig.run (0.2f, 0.6f);
    // One block adds one frame per sample, 480 in all.
    EXPECT_EQ (rig.processor.inputTap.getNumReady(), blockSize);
    auto [first, second] = drainLast (rig.processor.inputTap);
    EXPECT_FLOAT_EQ (first, 0.6f);
    EXPECT_FLOAT_EQ (second, 0.6f);

    // Without the sidechain bus the tap follows the main input, 0.2.
    Rig plain;
    plain.run (0.2f);
    std::tie (first, second) = drainLast (plain.processor.inputTap);
    EXPECT_FLOAT_EQ (first, 0.2f);
    EXPECT_FALSE (plain.processor.sidechainActive.load());
}

TEST (Processor, InputTapDropsWhatDoesNotFitAndNeverBlocks)
{
    Rig rig;
    for (int i = 0; i < 100; ++i) // 48000 frames into a queue of 32767
        rig.run (0.1f);
    // 100 blocks make 48000 frames; the queue stops one frame short of its capacity, and the rest
    // are dropped without blocking.
    EXPECT_EQ (rig.processor.inputTap.getNumReady(), SpectrumTap::capacity - 1);
}

TEST (Processor, HostTempoAndItsFallbacks)
{
    Rig rig;
    rig.run (0.0f);
    // Before any play head is set, the fallback is 120 BPM in 4/4.
    EXPECT_DOUBLE_EQ (rig.processor.hostBpm.load(), 120.0);
    EXPECT_EQ (rig.processor.hostTimeSigNum.load(), 4);
    EXPECT_EQ (rig.processor.hostTimeSigDen.load(), 4);

    TestPlayHead head;
    rig.processor.setPlayHead (&head);
    // A position with no tempo keeps the fallback.
    head.info = juce::AudioPlayHead::PositionInfo();
    rig.run (0.0f);
    EXPECT_DOUBLE_EQ (rig.processor.hostBpm.load(), 120.0); // a position without tempo

    // Once tempo and time signature are set, the processor publishes 93.5 BPM in 6/8.
    head.info->setBpm (93.5);
    head.info->setTimeSignature (juce::AudioPlayHead::TimeSignature { 6, 8 });
    rig.run (0.0f);
    EXPECT_DOUBLE_EQ (rig.processor.hostBpm.load(), 93.5);
    EXPECT_EQ (rig.processor.hostTimeSigNum.load(), 6);
    EXPECT_EQ (rig.processor.hostTimeSigDen.load(), 8);
    // Detached before `head` goes out of scope, so the processor never holds a pointer to a
    // destroyed play head.
    rig.processor.setPlayHead (nullptr);
}

TEST (Processor, EmptyAndOversizedBlocks)
{
    Rig rig;
    // A zero-sample block must leave the duck gain at 1 and the wet peak at 0.
    rig.run (0.5f, 0.0f, {}, 0);
    EXPECT_FLOAT_EQ (rig.processor.duckGain.load(), 1.0f);
    EXPECT_FLOAT_EQ (rig.processor.wetPeak.load(), 0.0f);

    rig.run (0.5f, 0.0f, {}, blockSize * 9); // more than the host announced
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < rig.buffer.getNumSamples(); ++n)
            ASSERT_TRUE (std::isfinite (rig.buffer.getSample (c, n)));
}

TEST (Processor, MonoBusRuns)
{
    // A mono layout is set before `prepareToPlay`, as a host would do, and then it runs one
    // impulse.
    MirravaneProcessor p;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.inputBuses.add (juce::AudioChannelSet::disabled());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (mono));
    p.prepareToPlay (rate, 64);

    juce::AudioBuffer<float> buffer (1, 64);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_TRUE (std::isfinite (buffer.getSample (0, 0)));
}

TEST (Processor, GainMatchOnlyActsWhenSwitchedOn)
{
    // A wet-only output sits well away from the dry level. With the match off the output stays
    // there and the published gain is 0 dB; switched on, the output comes back to the dry level.
    const auto levelsWith = [] (bool match)
    {
        Rig rig;
        // mix 1.0 gives wet-only output.
        rig.processor.apvts.getParameter ("mix")->setValueNotifyingHost (1.0f);
        rig.processor.apvts.getParameter ("gainMatch")->setValueNotifyingHost (match ? 1.0f : 0.0f);
        // Prepared again after the parameter changes, so the run starts from the new settings.
        rig.processor.prepareToPlay (rate, blockSize);

        juce::Random random (5);
        juce::MidiBuffer midi;
        double dry = 0.0, out = 0.0;
        // 400 blocks of 10 ms make 4 s of noise; the last 100 blocks (from block 300) are counted.
        for (int block = 0; block < (int) (4.0 * rate) / blockSize; ++block)
        {
            rig.buffer.setSize (2, blockSize);
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < blockSize; ++n)
                    rig.buffer.setSample (c, n, 0.3f * (2.0f * random.nextFloat() - 1.0f));
            // The last second, once the tail and the match have settled.
            const auto counted = block >= (int) (3.0 * rate) / blockSize;
            if (counted)
                dry += std::pow (rig.buffer.getRMSLevel (0, 0, blockSize), 2.0f) + std::pow (rig.buffer.getRMSLevel (1, 0, blockSize), 2.0f);
            rig.processor.processBlock (rig.buffer, midi);
            if (counted)
                out += std::pow (rig.buffer.getRMSLevel (0, 0, blockSize), 2.0f) + std::pow (rig.buffer.getRMSLevel (1, 0, blockSize), 2.0f);
        }
        return std::make_tuple (10.0 * std::log10 (dry), 10.0 * std::log10 (out), (double) rig.processor.loudness.gainDb.load());
    };

    const auto [dryOff, outOff, gainOff] = levelsWith (false);
    // The same seed gives both runs the same noise, so `dryOff` and `dryOn` are equal.
    const auto [dryOn, outOn, gainOn] = levelsWith (true);
    const auto difference = dryOff - outOff;

    ASSERT_GT (std::abs (difference), 3.0);   // so the match has something to do
    ASSERT_LT (std::abs (difference), 11.0);  // and can do it within its 12 dB
    EXPECT_EQ (gainOff, 0.0);
    EXPECT_NEAR (outOn, dryOn, 1.0);
    // The published gain should make up the dry-to-wet difference measured with the match off.
    EXPECT_NEAR (gainOn, difference, 1.0);
}

TEST (Processor, StateRoundTripAndGarbageIsIgnored)
{
    MirravaneProcessor a;
    a.apvts.getParameter ("decay")->setValueNotifyingHost (a.apvts.getParameter ("decay")->convertTo0to1 (7.5f));
    a.apvts.getParameter ("mode")->setValueNotifyingHost (a.apvts.getParameter ("mode")->convertTo0to1 (2.0f));
    juce::MemoryBlock saved;
    a.getStateInformation (saved);

    MirravaneProcessor b;
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (b.apvts.getRawParameterValue ("decay")->load(), 7.5f);
    EXPECT_FLOAT_EQ (b.apvts.getRawParameterValue ("mode")->load(), 2.0f);

    // A block that begins with the envelope's header bytes but holds no XML, tried at several
    // cut-off sizes.
    const char junk[] = "VC2!\xff\xff\xff\x7fnot xml at all";
    // Sizes 0, 3, 8 and 9 stop inside or just past the header; the full size includes the string's
    // terminator.
    for (int size : { 0, 3, 8, 9, (int) sizeof (junk) })
        b.setStateInformation (junk, size);
    // A null pointer with size 0 must be ignored as well.
    b.setStateInformation (nullptr, 0);
    EXPECT_FLOAT_EQ (b.apvts.getRawParameterValue ("decay")->load(), 7.5f);
}

TEST (Processor, HeldKeysPedalAndSwitchFreezeTheEngine)
{
    using M = juce::MidiMessage;
    Rig rig;
    rig.run (0.1f);
    // With no keys, no pedal and the freeze parameter off, the engine is not frozen.
    EXPECT_FALSE (rig.processor.getEngine().params.freeze);

    rig.run (0.1f, 0.0f, midiOf ({ M::noteOn (1, 57, (juce::uint8) 80) }));
    EXPECT_TRUE (rig.processor.getEngine().params.freeze);
    rig.run (0.1f, 0.0f, midiOf ({ M::noteOff (1, 57) }));
    EXPECT_FALSE (rig.processor.getEngine().params.freeze);

    // Pedal 100 is down and freezes the engine; pedal 10 is up and releases it.
    rig.run (0.1f, 0.0f, midiOf ({ M::controllerEvent (1, 64, 100) }));
    EXPECT_TRUE (rig.processor.getEngine().params.freeze);
    rig.run (0.1f, 0.0f, midiOf ({ M::controllerEvent (1, 64, 10) }));
    EXPECT_FALSE (rig.processor.getEngine().params.freeze);

    // The freeze parameter alone, with no MIDI, also freezes the engine.
    rig.processor.apvts.getParameter ("freeze")->setValueNotifyingHost (1.0f);
    rig.run (0.1f);
    EXPECT_TRUE (rig.processor.getEngine().params.freeze);
}
