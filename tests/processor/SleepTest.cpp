// An instance sleeps once its inputs are silent and its tail has died away, and wakes with nothing
// lost. Each case runs a sleeping processor beside one that is never allowed to sleep, fed the
// same audio, and holds their outputs within -120 dBFS of each other before, during and after
// the sleep.
//
// What the sleeper drops on falling asleep is under the floor, but not zero; once loud sound is
// back, that speck changes the rounding of the float network, and the difference settles at the
// network's own rounding noise (about -110 dBFS for a deep low tail-EQ cut under a -10 dBFS
// input). Two instances that never sleep differ by just as much when one of them is fed a single
// -140 dBFS sample. So each case also runs such a twin, and the sleeper may differ by up to twice
// the twin's difference where that is above the floor.

#include "processor/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr float floorLevel = 1.0e-6f; // -120 dBFS

using Settings = std::vector<std::pair<const char*, float>>;

// A processor with the settings applied and its random sources seeded alike, so that two of them
// given the same audio produce the same output.
std::unique_ptr<MirravaneProcessor> makeProcessor (const Settings& settings, bool sidechain)
{
    auto p = std::make_unique<MirravaneProcessor>();
    p->getBus (true, 1)->enable (sidechain);
    for (const auto& [id, value] : settings)
        test::set (*p, id, value);
    p->prepareToPlay (rate, block);
    const_cast<ReverbEngine&> (p->getEngine()).wobble.random.setSeed (1234);
    const_cast<ModMatrix&> (p->getModMatrix()).random.setSeed (5678);
    return p;
}

// Input of one sample: main channel c (0, 1) or sidechain channel c (2, 3) at absolute sample t.
using Source = std::function<float (int channel, juce::int64 t)>;

float noise (int channel, juce::int64 t)
{
    // Deterministic, different per channel and sample.
    auto x = (std::uint32_t) ((std::uint64_t) t * 2654435761u) ^ ((std::uint32_t) channel * 40503u + 12345u);
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return (float) (x & 0xffffff) / (float) 0x800000 - 1.0f;
}

const Source silence = [] (int, juce::int64) { return 0.0f; };

// A sleeper and a never-sleeping reference side by side.
struct Pair
{
    Pair (const Settings& settings, bool withSidechain)
        : sleeper (makeProcessor (settings, withSidechain)), reference (makeProcessor (settings, withSidechain)),
          twin (makeProcessor (settings, withSidechain)), sidechain (withSidechain)
    {
        reference->setSleepAllowed (false);
        twin->setSleepAllowed (false);
        const auto channels = std::max (sleeper->getTotalNumInputChannels(), 2);
        a.setSize (channels, block);
        b.setSize (channels, block);
        c.setSize (channels, block);
    }

    // One block; `speck` adds a -140 dBFS sample to the twin's input at the block's start.
    void step (const Source& source, bool bypass = false, bool speck = false)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int n = 0; n < block; ++n)
                a.setSample (ch, n, source (ch, t + n));
        b.makeCopyOf (a, true);
        c.makeCopyOf (a, true);
        if (speck)
            c.addSample (0, 0, 1.0e-7f);
        t += block;

        for (auto [p, buffer] : { std::pair { sleeper.get(), &a }, std::pair { reference.get(), &b }, std::pair { twin.get(), &c } })
        {
            juce::MidiBuffer midi;
            if (bypass)
                p->processBlockBypassed (*buffer, midi);
            else
                p->processBlock (*buffer, midi);
        }

        for (int ch = 0; ch < sleeper->getTotalNumOutputChannels(); ++ch)
            for (int n = 0; n < block; ++n)
            {
                worst = std::max (worst, std::abs (a.getSample (ch, n) - b.getSample (ch, n)));
                twinWorst = std::max (twinWorst, std::abs (c.getSample (ch, n) - b.getSample (ch, n)));
            }
    }

    // The largest difference the sleeper may show: the floor, or twice the twin's rounding noise.
    float tolerance() const { return std::max (floorLevel, 2.0f * twinWorst); }

    void run (double seconds, const Source& source, bool bypass = false)
    {
        for (int i = 0; i < (int) (seconds * rate / block); ++i)
            step (source, bypass);
    }

    // Silence until the sleeper sleeps; false if it has not after `limit` seconds.
    bool silenceUntilAsleep (double limit)
    {
        for (int i = 0; i < (int) (limit * rate / block); ++i)
        {
            step (silence);
            if (sleeper->isAsleep())
                return true;
        }
        return false;
    }

    void setBoth (const char* id, float value)
    {
        for (auto* p : { sleeper.get(), reference.get(), twin.get() })
            test::set (*p, id, value);
    }

    std::unique_ptr<MirravaneProcessor> sleeper, reference, twin;
    bool sidechain;
    juce::AudioBuffer<float> a, b, c;
    juce::int64 t = 0;
    float worst = 0.0f, twinWorst = 0.0f;
};

// Noise on the main input (and a slower noise on the sidechain) from absolute sample `start` on.
Source soundFrom (juce::int64 start, float level, bool sidechain)
{
    return [=] (int channel, juce::int64 t) {
        if (t < start || (channel >= 2 && ! sidechain))
            return 0.0f;
        return level * noise (channel, channel >= 2 ? t / 64 : t);
    };
}

struct WakeCase
{
    std::string name;
    Settings settings;
    bool sidechain = false;
    std::function<void (Pair&)> whileAsleep; // what happens to both while the sleeper sleeps
    float wakeLevel = 0.4f;
};

std::vector<WakeCase> wakeCases()
{
    using namespace ParamID;
    const auto quietHum = [] (int channel, juce::int64 t) { return channel < 2 ? 4.0e-8f * noise (channel, t) : 0.0f; };

    return {
        { "Hall", { { decay, 1.0f } }, false, {} },
        { "PlateWithLfosOnSizeAndMix",
          { { mode, 1.0f }, { decay, 1.5f }, { modSource[0], 1.0f }, { modTarget[0], 1.0f }, { modDepth[0], 40.0f },
            { modSource[1], 2.0f }, { modTarget[1], 0.0f }, { modDepth[1], 60.0f }, { lfo2Rate, 3.0f }, { lfo2Shape, 4.0f } },
          false, {} },
        { "RoomEightiesGainMatch", { { mode, 3.0f }, { colour, 1.0f }, { decay, 0.8f }, { gainMatch, 1.0f } }, false, {} },
        { "CathedralSeventiesLfoOnPredelay",
          { { mode, 4.0f }, { colour, 2.0f }, { decay, 1.0f }, { mod, 80.0f }, { modSource[0], 1.0f }, { modTarget[0], 3.0f },
            { modDepth[0], 30.0f } },
          false, {} },
        { "NonlinDuckedByItsInput", { { mode, 5.0f }, { duck, 100.0f }, { duckRelease, 2000.0f } }, false, {} },
        { "ReverseBypassedWhileAsleep", { { mode, 6.0f }, { decay, 0.5f } }, false,
          [] (Pair& pair) {
              for (int i = 0; i < 40; ++i)
                  pair.step (silence, true);
              pair.step (silence, false);
          } },
        { "ChamberTailEqCut", { { mode, 2.0f }, { decay, 1.2f }, { tailEqGain, -12.0f } }, false, {} },
        { "ChamberSettingsChangedWhileAsleep", { { mode, 2.0f }, { decay, 1.2f }, { tailEqGain, -12.0f }, { gainMatch, 1.0f } }, false,
          [] (Pair& pair) {
              pair.setBoth (ParamID::mix, 70.0f);
              pair.setBoth (ParamID::size, 90.0f);
              pair.setBoth (ParamID::tailEqFreq, 400.0f);
              pair.setBoth (ParamID::gainMatch, 0.0f);
              pair.step (silence);
          } },
        { "HallDuckedBySidechain", { { decay, 1.0f }, { duck, 80.0f }, { modSource[0], 4.0f }, { modTarget[0], 4.0f }, { modDepth[0], 50.0f } },
          true, {} },
        // Woken under the onset threshold while the 12 s gate is still open: the gate's clock decides.
        { "NonlinOpenGateWokenQuietly", { { mode, 5.0f }, { decay, 12.0f } }, false, {}, 0.01f },
        { "HallWithAHumUnderTheFloor", { { decay, 1.0f }, { gainMatch, 1.0f } }, false,
          [=] (Pair& pair) { pair.run (0.5, quietHum); } },
    };
}

class SleepWake : public ::testing::TestWithParam<WakeCase>
{
};

TEST_P (SleepWake, WakesWithTheOutputOfAProcessorThatNeverSlept)
{
    const auto& wakeCase = GetParam();
    Pair pair (wakeCase.settings, wakeCase.sidechain);

    pair.run (0.3, soundFrom (0, 0.5f, wakeCase.sidechain));
    ASSERT_FALSE (pair.sleeper->isAsleep());
    ASSERT_TRUE (pair.silenceUntilAsleep (20.0)) << "never fell asleep";
    ASSERT_FALSE (pair.reference->isAsleep());

    if (wakeCase.whileAsleep)
        wakeCase.whileAsleep (pair);
    pair.run (1.3, silence);
    EXPECT_TRUE (pair.sleeper->isAsleep()) << "woke without sound";
    EXPECT_LE (pair.worst, floorLevel) << "differs while asleep";

    // Sound returns in the middle of a block.
    const auto onset = pair.t + 137;
    pair.step (soundFrom (onset, wakeCase.wakeLevel, wakeCase.sidechain), false, true);
    EXPECT_FALSE (pair.sleeper->isAsleep());
    pair.run (2.0, soundFrom (onset, wakeCase.wakeLevel, wakeCase.sidechain));
    pair.run (0.5, silence);

    const auto dB = [] (float x) { return juce::Decibels::gainToDecibels (x, -400.0f); };
    EXPECT_LE (pair.worst, pair.tolerance()) << "largest difference " << dB (pair.worst) << " dBFS; twin "
                                             << dB (pair.twinWorst) << " dBFS";
}

INSTANTIATE_TEST_SUITE_P (Settings, SleepWake, ::testing::ValuesIn (wakeCases()),
                          [] (const auto& testInfo) { return testInfo.param.name; });

TEST (Sleep, SleepsOnlyOnceTheTailHasDied)
{
    Pair pair ({ { ParamID::decay, 1.0f } }, false);
    pair.run (0.3, soundFrom (0, 0.5f, false));

    // One second after the input stops a 1 s tail is 60 dB down: still sounding.
    for (int i = 0; i < (int) (1.0 * rate / block); ++i)
    {
        pair.step (silence);
        ASSERT_FALSE (pair.sleeper->isAsleep()) << "asleep " << (double) i * block / rate << " s into the tail";
    }
    ASSERT_GT (pair.reference->wetPeak.load(), floorLevel);

    ASSERT_TRUE (pair.silenceUntilAsleep (10.0));
    // The tail of the processor that did not sleep is under the floor too.
    EXPECT_LE (pair.reference->wetPeak.load(), floorLevel);
}

TEST (Sleep, WhileAsleepTheMetersTapAndCaptureReceiveSilence)
{
    Pair pair ({ { ParamID::decay, 1.0f }, { ParamID::mix, 100.0f } }, false);
    pair.run (0.3, soundFrom (0, 0.5f, false));
    ASSERT_TRUE (pair.silenceUntilAsleep (10.0));

    auto& p = *pair.sleeper;
    p.tailTap.fifo.reset();
    const auto captured = p.capture.getWritePosition();

    constexpr int blocks = 40;
    for (int i = 0; i < blocks; ++i)
    {
        pair.step (silence);
        ASSERT_TRUE (p.isAsleep());
        EXPECT_EQ (p.wetPeak.load(), 0.0f);
        EXPECT_EQ (p.duckGain.load(), 1.0f);
        for (int n = 0; n < block; ++n)
            ASSERT_EQ (pair.a.getSample (0, n), 0.0f);
    }

    // Every slept sample reached the tap and the capture ring, as silence.
    EXPECT_EQ (p.capture.getWritePosition() - captured, (juce::int64) blocks * block);
    ASSERT_EQ (p.tailTap.getNumReady(), blocks * block);
    const auto scope = p.tailTap.fifo.read (p.tailTap.getNumReady());
    float largest = 0.0f;
    scope.forEach ([&] (int index) {
        largest = std::max ({ largest, std::abs (p.tailTap.frames[(size_t) index * 2]), std::abs (p.tailTap.frames[(size_t) index * 2 + 1]) });
    });
    EXPECT_EQ (largest, 0.0f);
}

// Holds that never let it sleep while its inputs are silent.
struct AwakeCase
{
    std::string name;
    std::function<void (MirravaneProcessor&, juce::MidiBuffer&)> hold; // applied before every block
};

TEST (Sleep, NeverSleepsWhileATailIsHeld)
{
    const std::vector<AwakeCase> cases {
        { "freeze switch", [] (MirravaneProcessor& p, juce::MidiBuffer&) { test::set (p, ParamID::freeze, 1.0f); } },
        { "held note", [] (MirravaneProcessor&, juce::MidiBuffer& midi) { midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0); } },
        { "sustain pedal", [] (MirravaneProcessor&, juce::MidiBuffer& midi) { midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0); } },
        { "tuned freeze", [] (MirravaneProcessor& p, juce::MidiBuffer&) {
              test::set (p, ParamID::freezeMode, 1.0f);
              test::set (p, ParamID::freeze, 1.0f);
          } },
    };

    for (const auto& awakeCase : cases)
    {
        SCOPED_TRACE (awakeCase.name);
        auto p = makeProcessor ({ { ParamID::decay, 0.3f } }, false);
        juce::AudioBuffer<float> buffer (2, block);
        juce::int64 t = 0;

        // A short burst, held from its end, then 12 s of silence: far longer than sleep needs.
        const int holdBlock = (int) (0.1 * rate / block) + 1;
        for (int i = 0; i < (int) (12.0 * rate / block); ++i)
        {
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < block; ++n)
                    buffer.setSample (c, n, t + n < (juce::int64) (0.1 * rate) ? 0.5f * noise (c, t + n) : 0.0f);
            t += block;

            // The hold starts once the burst is in the network (a frozen network takes no input).
            juce::MidiBuffer midi;
            if (i == holdBlock || (i > holdBlock && awakeCase.name.find ("freeze") != std::string::npos))
                awakeCase.hold (*p, midi);
            p->processBlock (buffer, midi);
            ASSERT_FALSE (p->isAsleep()) << "asleep at " << (double) t / rate << " s";
        }
        // And the held tail still sounds.
        EXPECT_GT (p->wetPeak.load(), 1.0e-3f);

        // Released, it dies away and sleeps.
        juce::MidiBuffer release;
        release.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        release.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0);
        test::set (*p, ParamID::freeze, 0.0f);
        buffer.clear();
        bool slept = false;
        for (int i = 0; i < (int) (10.0 * rate / block) && ! slept; ++i)
        {
            p->processBlock (buffer, release);
            release.clear();
            slept = p->isAsleep();
        }
        EXPECT_TRUE (slept);
    }
}

TEST (Sleep, AFreezeOnASilentTailWakesIt)
{
    auto p = makeProcessor ({ { ParamID::decay, 0.3f } }, false);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    buffer.clear();
    for (int n = 0; n < block; ++n)
        buffer.setSample (0, n, 0.5f * noise (0, n));
    p->processBlock (buffer, midi);

    bool slept = false;
    for (int i = 0; i < (int) (10.0 * rate / block) && ! slept; ++i)
    {
        buffer.clear();
        p->processBlock (buffer, midi);
        slept = p->isAsleep();
    }
    ASSERT_TRUE (slept);

    // Freeze on a silent tail wakes it: the freeze stages take over from the next block.
    test::set (*p, ParamID::freeze, 1.0f);
    buffer.clear();
    p->processBlock (buffer, midi);
    EXPECT_FALSE (p->isAsleep());
}
} // namespace
