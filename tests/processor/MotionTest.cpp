// Everything that moves must move cleanly: automation steps and sweeps of every continuous
// parameter, modulation routes on every target, and the discrete changes (mode, colour, presets
// and host programs, A/B, undo and redo, a restored state, the switches) while the track plays.
// Each is measured with the second-difference figure of MotionRig.h and must stay within +12 dB;
// a modulated render must not depend on the host's block sizes.

#include "HeapCallCounter.h"
#include "MotionRig.h"
#include "presets/Presets.h"
#include "processor/ParamIDs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{
using motion::Rig;
using motion::samples;

constexpr double limitDb = 12.0;

// The change lands on a block start about 1.5 s in, once the reverb has built up.
int changeAt (const Rig& rig) { return (samples (1.5) / rig.block) * rig.block; }

struct Outcome
{
    double figureDb, levelAfterChangeDb, settledLevelDb;
};

// Renders with `setUp` applied before prepare, `change` at the change point, and measures the
// second after the change against the steady seconds around it.
Outcome measureStep (const std::function<void (Rig&)>& setUp, const std::function<void (Rig&)>& change, bool noise = false)
{
    Rig rig;
    rig.noiseInput = noise;
    setUp (rig);
    rig.prepare();
    const auto at = changeAt (rig);
    rig.renderUntil (at + samples (3.0), [&] (int position)
    {
        if (position == at)
            change (rig);
    });
    return { rig.figureDb (at, at + samples (1.0), at + samples (2.0)), rig.rmsDb (at + samples (0.1), at + samples (0.15)),
             rig.rmsDb (at + samples (2.0), at + samples (3.0)) };
}

// A host sweeping `id` between `from` and `to` at 2 Hz for one second, a value per block.
double measureSweep (const char* id, float from, float to)
{
    Rig rig;
    rig.setPlain (id, from);
    rig.prepare();
    const auto at = changeAt (rig);
    rig.renderUntil (at + samples (3.0), [&] (int position)
    {
        if (position >= at && position < at + samples (1.0))
        {
            const auto t = (double) (position - at) / motion::rate;
            const auto shape = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * 2.0 * t);
            rig.setPlain (id, from + (to - from) * (float) shape);
        }
        else if (position >= at)
        {
            rig.setPlain (id, from);
        }
    });
    return rig.figureDb (at, at + samples (1.15), at + samples (2.0));
}

struct FloatParam
{
    std::string id;
    float lowest, highest;
};

std::vector<FloatParam> floatParams()
{
    MirravaneProcessor processor;
    std::vector<FloatParam> list;
    for (auto* parameter : processor.getParameters())
        if (auto* p = dynamic_cast<juce::AudioParameterFloat*> (parameter))
            list.push_back ({ p->getParameterID().toStdString(), p->range.start, p->range.end });
    return list;
}
} // namespace

// Every float parameter, stepped from one end of its range to the other and back, and swept
// between the two ends at 2 Hz.
TEST (Motion, EveryFloatParameterStepsAndSweepsWithoutAClick)
{
    const auto params = floatParams();
    ASSERT_GE (params.size(), 20u);
    for (const auto& p : params)
    {
        const auto* id = p.id.c_str();
        for (const auto& [from, to] : { std::pair { p.lowest, p.highest }, std::pair { p.highest, p.lowest } })
        {
            const auto step = measureStep ([&] (Rig& rig) { rig.setPlain (id, from); }, [&] (Rig& rig) { rig.setPlain (id, to); });
            EXPECT_LE (step.figureDb, limitDb) << p.id << " step " << from << " -> " << to;
        }
        EXPECT_LE (measureSweep (id, p.lowest, p.highest), limitDb) << p.id << " sweep";
    }
}

// The values the measurements named, which sit inside the ranges.
TEST (Motion, TypicalAutomationMovesWithoutAClick)
{
    struct Case
    {
        const char* id;
        float from, to;
    };
    for (const auto& c : { Case { "highCut", 20000.0f, 3000.0f }, Case { "highCut", 2000.0f, 18000.0f }, Case { "early", 30.0f, 90.0f },
                           Case { "bassMult", 1.0f, 3.0f }, Case { "size", 50.0f, 90.0f }, Case { "decay", 2.5f, 8.0f },
                           Case { "width", 100.0f, 0.0f }, Case { "diffusion", 70.0f, 20.0f }, Case { "tone", 60.0f, 10.0f },
                           Case { "predelay", 10.0f, 200.0f }, Case { "lowCut", 80.0f, 400.0f }, Case { "tailEqGain", 0.0f, -18.0f } })
    {
        const auto step = measureStep ([&] (Rig& rig) { rig.setPlain (c.id, c.from); }, [&] (Rig& rig) { rig.setPlain (c.id, c.to); });
        EXPECT_LE (step.figureDb, limitDb) << c.id << " " << c.from << " -> " << c.to;
        EXPECT_LE (measureSweep (c.id, c.from, c.to), limitDb) << c.id << " sweep " << c.from << " .. " << c.to;
    }
}

// Mode and colour change the network itself: a colour morphs the running network, a mode hands
// the input to a second one while the first rings out. Either way the tail carries on: 100 ms
// later the level is near what the new setting settles to.
TEST (Motion, ModeAndColourSwitchesDoNotClickAndTheTailCarriesOn)
{
    struct Case
    {
        const char* id;
        int from, to;
    };
    std::vector<Case> cases;
    for (int from = 0; from < ReverbEngine::numModes; ++from)
        for (int to = 0; to < ReverbEngine::numModes; ++to)
            if (from != to)
                cases.push_back ({ "mode", from, to });
    for (int from = 0; from < ReverbEngine::numColours; ++from)
        for (int to = 0; to < ReverbEngine::numColours; ++to)
            if (from != to)
                cases.push_back ({ "colour", from, to });

    for (const auto& c : cases)
    {
        const auto setUp = [&] (Rig& rig) { rig.setPlain (c.id, (float) c.from); };
        const auto change = [&] (Rig& rig) { rig.setPlain (c.id, (float) c.to); };
        EXPECT_LE (measureStep (setUp, change).figureDb, limitDb) << c.id << " " << c.from << " -> " << c.to;

        // The level on steady noise (two sines would measure where their phases happen to meet).
        // The gated modes close on a steady input after their gate length; their level says
        // nothing about the tail carrying on.
        const auto gated = [] (int mode) { return mode == ReverbEngine::nonlin || mode == ReverbEngine::reverse; };
        if (std::string (c.id) == "mode" && (gated (c.from) || gated (c.to)))
            continue;
        const auto level = measureStep (setUp, change, true);
        EXPECT_NEAR (level.levelAfterChangeDb, level.settledLevelDb, 6.0) << c.id << " " << c.from << " -> " << c.to;
    }
}

TEST (Motion, SwitchesDoNotClick)
{
    // Engaging the Tuned freeze is left out: its resonators start ringing as the freeze goldens
    // pin them.
    struct Case
    {
        std::string name;
        std::vector<std::pair<const char*, float>> before, after;
    };
    const std::vector<Case> cases {
        { "freeze on", {}, { { "freeze", 1.0f } } },
        { "freeze off", { { "freeze", 1.0f } }, { { "freeze", 0.0f } } },
        { "tuned to spectral while frozen", { { "freeze", 1.0f }, { "freezeMode", 1.0f } }, { { "freezeMode", 2.0f } } },
        { "predelay sync on", { { "predelay", 0.0f } }, { { "predelaySync", 1.0f }, { "predelayNote", 12.0f } } },
        { "predelay sync off", { { "predelaySync", 1.0f }, { "predelayNote", 12.0f } }, { { "predelaySync", 0.0f } } },
        { "decay sync on", {}, { { "decaySync", 1.0f }, { "decayBars", 6.0f } } },
        { "decay sync off", { { "decaySync", 1.0f }, { "decayBars", 0.0f } }, { { "decaySync", 0.0f } } },
        { "gain match on", { { "mix", 50.0f } }, { { "gainMatch", 1.0f } } },
        { "gain match off", { { "mix", 50.0f }, { "gainMatch", 1.0f } }, { { "gainMatch", 0.0f } } },
        { "everything at once", {}, { { "mode", 4.0f }, { "colour", 2.0f }, { "size", 100.0f }, { "decay", 12.0f }, { "highCut", 4000.0f },
                                      { "predelay", 250.0f }, { "width", 20.0f }, { "lowCut", 500.0f }, { "early", 100.0f } } },
    };

    for (const auto& c : cases)
    {
        const auto outcome = measureStep ([&] (Rig& rig) { for (const auto& [id, v] : c.before) rig.setPlain (id, v); },
                                          [&] (Rig& rig) { for (const auto& [id, v] : c.after) rig.setPlain (id, v); });
        EXPECT_LE (outcome.figureDb, limitDb) << c.name;
    }
}

// Whole settings replaced while playing: host programs (factory presets), A/B, undo and redo, and a
// state given back by the host.
TEST (Motion, PresetsABUndoAndRestoredStatesDoNotClick)
{
    const auto programs = (int) Presets::factory().size();
    for (int from = 0; from < programs; ++from)
    {
        const auto to = (from + 4) % programs;
        const auto outcome = measureStep ([&] (Rig& rig) { rig.processor.setCurrentProgram (from); },
                                          [&] (Rig& rig) { rig.processor.setCurrentProgram (to); });
        EXPECT_LE (outcome.figureDb, limitDb) << "program " << from << " -> " << to;
    }

    // B holds a cathedral in the 1970s; the switch happens while A plays, and back.
    const auto fillB = [] (Rig& rig)
    {
        rig.processor.abState.switchTo (1);
        for (const auto& [id, v] : { std::pair { "mode", 4.0f }, { "colour", 2.0f }, { "decay", 7.0f }, { "size", 85.0f }, { "highCut", 6000.0f } })
            rig.setPlain (id, v);
        rig.processor.abState.switchTo (0);
    };
    EXPECT_LE (measureStep (fillB, [] (Rig& rig) { rig.processor.abState.switchTo (1); }).figureDb, limitDb) << "A -> B";
    EXPECT_LE (measureStep ([&] (Rig& rig) { fillB (rig); rig.processor.abState.switchTo (1); },
                            [] (Rig& rig) { rig.processor.abState.switchTo (0); }).figureDb,
               limitDb)
        << "B -> A";

    // A preset load is one undo step: undo returns to Init, redo brings the preset back.
    const auto loadPreset = [] (Rig& rig) { Presets::apply (rig.processor.apvts, Presets::factory()[5]); };
    EXPECT_LE (measureStep (loadPreset, [] (Rig& rig) { rig.processor.history.undo(); }).figureDb, limitDb) << "undo";
    EXPECT_LE (measureStep ([&] (Rig& rig) { loadPreset (rig); rig.processor.history.undo(); },
                            [] (Rig& rig) { rig.processor.history.redo(); }).figureDb,
               limitDb)
        << "redo";

    juce::MemoryBlock other;
    {
        Rig source;
        for (const auto& [id, v] : { std::pair { "mode", 1.0f }, { "decay", 5.0f }, { "predelay", 120.0f }, { "tone", 20.0f } })
            source.setPlain (id, v);
        source.processor.getStateInformation (other);
    }
    EXPECT_LE (measureStep ([] (Rig&) {}, [&] (Rig& rig) { rig.processor.setStateInformation (other.getData(), (int) other.getSize()); })
                   .figureDb,
               limitDb)
        << "state restored";
}

// Each route target, modulated by a 3 Hz LFO: the route switched on, running, and off again.
TEST (Motion, EveryRouteTargetMovesWithoutAClick)
{
    for (int target = 0; target < ModMatrix::numTargets; ++target)
    {
        Rig rig;
        rig.setPlain (ParamID::lfo1Rate, 3.0f);
        rig.setPlain (ParamID::modTarget[0], (float) target);
        // Mix and duck swing down from where they rest, so the swing never makes the output
        // louder than the steady seconds it is measured against.
        rig.setPlain (ParamID::modDepth[0], target == ModMatrix::mixTarget ? -60.0f : 60.0f);
        if (target == ModMatrix::duckReleaseTarget)
            rig.setPlain (ParamID::duck, 40.0f);
        rig.prepare();
        const auto at = changeAt (rig);
        rig.renderUntil (at + samples (3.0), [&] (int position)
        {
            if (position == at)
                rig.setPlain (ParamID::modSource[0], 1.0f);
            if (position == at + (samples (1.0) / rig.block) * rig.block)
                rig.setPlain (ParamID::modSource[0], 0.0f);
        });
        EXPECT_LE (rig.figureDb (at, at + samples (1.15), at + samples (2.0)), limitDb) << ModMatrix::targetNames[target];
    }
}

// The modulation is evaluated on a clock of its own, counted from prepareToPlay(): blocks of random
// length give the output of fixed 512-sample blocks. With routes to the engine's settings it runs
// from tick to tick; with routes that leave it alone (mix, duck release) it runs whole blocks.
TEST (Motion, RoutesSoundTheSameAtAnyHostBlockSize)
{
    struct Route { float source; int target; float depth; };
    const std::vector<std::vector<Route>> routeSets {
        { { 1.0f, ModMatrix::highCutTarget, 60.0f }, { 2.0f, ModMatrix::sizeTarget, 35.0f }, { 3.0f, ModMatrix::decayTarget, -50.0f },
          { 1.0f, ModMatrix::mixTarget, -30.0f } },
        { { 1.0f, ModMatrix::mixTarget, -30.0f }, { 2.0f, ModMatrix::duckReleaseTarget, 40.0f } },
    };

    for (const auto& routes : routeSets)
    {
        const auto render = [&] (bool randomBlocks)
        {
            Rig rig;
            rig.setPlain (ParamID::lfo1Rate, 3.0f);
            rig.setPlain (ParamID::lfo2Rate, 0.5f);
            rig.setPlain (ParamID::duck, 40.0f);
            for (size_t r = 0; r < routes.size(); ++r)
            {
                rig.setPlain (ParamID::modSource[r], routes[r].source);
                rig.setPlain (ParamID::modTarget[r], (float) routes[r].target);
                rig.setPlain (ParamID::modDepth[r], routes[r].depth);
            }
            rig.prepare (4096);
            std::mt19937 random (17);
            std::uniform_int_distribution<int> length (1, 4096);
            rig.renderUntil (samples (4.0), {}, [&] { return randomBlocks ? length (random) : 512; });
            return std::pair { rig.left, rig.right };
        };

        const auto [fixedLeft, fixedRight] = render (false);
        const auto [varyingLeft, varyingRight] = render (true);
        double peak = 0.0, largestDifference = 0.0;
        for (size_t n = 0; n < fixedLeft.size(); ++n)
        {
            peak = std::max ({ peak, (double) std::abs (fixedLeft[n]), (double) std::abs (fixedRight[n]) });
            largestDifference = std::max ({ largestDifference, (double) std::abs (fixedLeft[n] - varyingLeft[n]),
                                            (double) std::abs (fixedRight[n] - varyingRight[n]) });
        }
        const auto name = ModMatrix::targetNames[routes.front().target];
        ASSERT_GT (peak, 0.01) << name;
        EXPECT_LE (20.0 * std::log10 (largestDifference / peak + 1.0e-30), -90.0) << name;
    }
}

// A switch of mode runs a second network beside the first, cleared in place: nothing is allocated.
TEST (Motion, SwitchesAllocateNothing)
{
    if (! heap::available())
        GTEST_SKIP() << "instrumented build: the allocator is the sanitizer's";

    Rig rig (256);
    rig.prepare();
    rig.renderUntil (samples (0.5));

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int b = 0; b < 40; ++b)
    {
        if (b % 10 == 0)
            rig.setPlain ("mode", (float) (b / 10 + 1));
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        heap::counts().reset();
        {
            const heap::Armed scope;
            rig.processor.processBlock (buffer, midi);
        }
        ASSERT_EQ (heap::counts().total(), 0) << "block " << b;
        if (b % 10 == 0)
        {
            EXPECT_TRUE (rig.processor.isSwitching()) << "block " << b;
        }
    }
}
