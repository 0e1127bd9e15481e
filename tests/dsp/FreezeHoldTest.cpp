#include "EngineRig.h"

#include <gtest/gtest.h>

#include <string>

// A frozen tail must hold: level, highs and stereo image, for minutes, at every setting.
namespace
{
using rig::Stereo;

struct Setting
{
    int mode = ReverbEngine::hall;
    int colour = ReverbEngine::now;
    float tone = 0.6f, size = 0.5f, mod = 0.25f, bassMult = 1.0f;
    double sampleRate = 44100.0;
    int freezeMode = FreezeModes::normal;

    std::string name() const
    {
        return std::string (ReverbEngine::modeNames[mode]) + " " + ReverbEngine::colourNames[colour]
             + " tone " + std::to_string (tone) + " size " + std::to_string (size) + " mod " + std::to_string (mod)
             + " bass x" + std::to_string (bassMult) + " at " + std::to_string ((int) sampleRate)
             + " freeze mode " + std::to_string (freezeMode);
    }
};

// A noise burst into a 4 s decay, 0.2 s of tail, then freeze for `seconds`: the frozen part.
Stereo holdAfterBurst (const Setting& s, double seconds)
{
    ReverbEngine engine;
    FreezeModes freeze;
    ReverbEngine::Params p;
    p.mode = s.mode;
    p.colour = s.colour;
    p.decay = 4.0f;
    p.tone = s.tone;
    p.size = s.size;
    p.mod = s.mod;
    p.bassMult = s.bassMult;
    rig::start (engine, p, s.sampleRate);
    freeze.prepare (s.sampleRate);

    auto before = rig::noise (rig::samples (0.7, s.sampleRate), 0, rig::samples (0.5, s.sampleRate), 0.5f);
    rig::run (engine, before, 512, &freeze, s.freezeMode);

    engine.params.freeze = true;
    engine.update();
    Stereo frozen (rig::samples (seconds, s.sampleRate));
    rig::run (engine, frozen, 512, &freeze, s.freezeMode);
    return frozen;
}

struct HoldFigures
{
    double broadbandPerMinute, highPerMinute;  // fitted slopes, dB per minute
    double firstLevel, highestRise;            // dB; the loudest window against the first
    double correlationShift, balanceShift;     // last window against the first
};

// One-second windows from 0.1 s on (after the 30 ms fade into the hold).
HoldFigures measure (const Stereo& s, double sampleRate)
{
    const auto from = rig::samples (0.1, sampleRate);
    const auto window = rig::samples (1.0, sampleRate);
    const auto broadband = rig::windowLevels (s, from, window);
    const auto high = rig::windowLevels (rig::above (s, 3000.0, sampleRate), from, window);
    // The image over the first and the last five seconds (the spectral grains' random phases make
    // shorter windows wander).
    const auto imageWindow = 5 * window;
    const auto lastFrom = from + ((int) broadband.size() - 5) * window;

    HoldFigures f;
    f.broadbandPerMinute = rig::slope (broadband) * 60.0;
    f.highPerMinute = rig::slope (high) * 60.0;
    f.firstLevel = broadband.front();
    f.highestRise = *std::max_element (broadband.begin(), broadband.end()) - broadband.front();
    f.correlationShift = rig::correlation (s, lastFrom, lastFrom + imageWindow) - rig::correlation (s, from, from + imageWindow);
    f.balanceShift = rig::balanceDb (s, lastFrom, lastFrom + imageWindow) - rig::balanceDb (s, from, from + imageWindow);
    return f;
}

void expectHolds (const Setting& s, double seconds)
{
    const auto held = holdAfterBurst (s, seconds);
    const auto f = measure (held, s.sampleRate);
    const auto where = s.name();

    EXPECT_GT (f.firstLevel, -60.0) << where; // Reverse holds its swell where it stood, some 30 dB in
    EXPECT_LE (std::abs (f.broadbandPerMinute), 0.5) << where;
    EXPECT_LE (std::abs (f.highPerMinute), 1.0) << where;
    EXPECT_LE (f.highestRise, 0.5) << where;
    EXPECT_LE (std::abs (f.correlationShift), 0.05) << where;
    EXPECT_LE (std::abs (f.balanceShift), 0.3) << where;
}
} // namespace

TEST (FreezeHold, EveryModeAndColourHoldsLevelHighsAndImage)
{
    // Twenty seconds each; the slope is fitted over twenty one-second windows.
    for (int mode = 0; mode < ReverbEngine::numModes; ++mode)
        for (int colour = 0; colour < ReverbEngine::numColours; ++colour)
        {
            Setting s;
            s.mode = mode;
            s.colour = colour;
            expectHolds (s, 20.0);
        }
}

TEST (FreezeHold, EveryToneSizeModulationAndBassMultiplierHolds)
{
    std::vector<Setting> table;
    for (auto mode : { ReverbEngine::hall, ReverbEngine::plate, ReverbEngine::cathedral })
    {
        Setting s;
        s.mode = mode;
        for (auto tone : { 0.0f, 1.0f }) { auto t = s; t.tone = tone; table.push_back (t); }
        for (auto size : { 0.0f, 1.0f }) { auto t = s; t.size = size; table.push_back (t); }
        for (auto mod : { 0.0f, 1.0f }) { auto t = s; t.mod = mod; table.push_back (t); }
        for (auto bass : { 0.25f, 4.0f }) { auto t = s; t.bassMult = bass; table.push_back (t); }
    }

    // The deepest swing and the 1970s drift at the largest size; other rates.
    Setting deepest;
    deepest.mode = ReverbEngine::cathedral;
    deepest.colour = ReverbEngine::seventies;
    deepest.size = deepest.mod = 1.0f;
    table.push_back (deepest);
    for (auto rate : { 48000.0, 96000.0 })
    {
        Setting s;
        s.sampleRate = rate;
        s.colour = ReverbEngine::seventies;
        s.mod = 1.0f;
        table.push_back (s);
    }

    for (const auto& s : table)
        expectHolds (s, 20.0);
}

TEST (FreezeHold, FiveMinutesAtDarkMiddleAndBrightTones)
{
    // A Hall with a 4 s decay frozen for five minutes: before, it fell 6 to 8 dB per minute and its
    // highs some 18 dB per minute.
    for (auto tone : { 0.2f, 0.6f, 1.0f })
    {
        Setting s;
        s.tone = tone;
        expectHolds (s, 300.0);
    }
}

TEST (FreezeHold, TunedAndSpectralFreezeHoldOnTheHeldTail)
{
    for (auto freezeMode : { FreezeModes::tuned, FreezeModes::spectral })
        for (auto colour : { ReverbEngine::now, ReverbEngine::seventies })
        {
            Setting s;
            s.freezeMode = freezeMode;
            s.colour = colour;
            expectHolds (s, 60.0);
        }
}

TEST (FreezeHold, EnteringAndLeavingIsSmoothAndTheDecayResumes)
{
    // The hold and the release fade over 30 ms: no click either way; the release makes no step in
    // level, and the decay carries on from the held level (a 4 s decay falls 15 dB a second).
    for (auto mode : { ReverbEngine::hall, ReverbEngine::room, ReverbEngine::cathedral })
    {
        const auto sr = 48000.0;
        ReverbEngine engine;
        ReverbEngine::Params p;
        p.mode = mode;
        p.decay = 4.0f;
        p.colour = ReverbEngine::seventies;
        p.mod = 1.0f;
        rig::start (engine, p, sr);

        // Noise runs on through the hold, so entering it cuts a busy input.
        auto signal = rig::noise (rig::samples (6.0, sr), 0, rig::samples (3.0, sr), 0.5f);
        const auto freezeAt = rig::samples (1.0, sr), releaseAt = rig::samples (4.0, sr);
        for (int pos = 0; pos < signal.size(); pos += 256)
        {
            engine.params.freeze = pos >= freezeAt && pos < releaseAt;
            engine.update();
            Stereo block (std::min (256, signal.size() - pos));
            std::copy_n (signal.left.begin() + pos, block.size(), block.left.begin());
            std::copy_n (signal.right.begin() + pos, block.size(), block.right.begin());
            rig::run (engine, block, block.size());
            std::copy_n (block.left.begin(), block.size(), signal.left.begin() + pos);
            std::copy_n (block.right.begin(), block.size(), signal.right.begin() + pos);
        }

        const auto where = std::string (ReverbEngine::modeNames[mode]);
        const auto ms = [sr] (double m) { return rig::samples (m * 0.001, sr); };

        // The largest step from one sample to the next in a span, against the spans around it.
        const auto largestStep = [&signal] (int from, int to)
        {
            float step = 0.0f;
            for (int i = std::max (1, from); i < to; ++i)
                step = std::max ({ step, std::abs (signal.left[(size_t) i] - signal.left[(size_t) i - 1]),
                                         std::abs (signal.right[(size_t) i] - signal.right[(size_t) i - 1]) });
            return step;
        };

        // Entering, the lines stop taking the input, so the level drops by what fresh input added.
        for (auto at : { freezeAt, releaseAt })
            EXPECT_LE (largestStep (at - ms (5), at + ms (60)), 1.3f * largestStep (at - ms (300), at - ms (5))) << where << " at " << at;
        EXPECT_NEAR (rig::levelDb (signal, releaseAt, releaseAt + ms (20)), rig::levelDb (signal, releaseAt - ms (20), releaseAt), 1.0) << where;

        const auto heldLevel = rig::levelDb (signal, releaseAt - ms (100), releaseAt);
        const auto oneSecondOn = rig::levelDb (signal, releaseAt + ms (900), releaseAt + ms (1000));
        EXPECT_NEAR (oneSecondOn, heldLevel - 15.0, 5.0) << where;
    }
}
