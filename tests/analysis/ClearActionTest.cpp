/*
 * Tests ClearAction on a full MirravaneProcessor: apply() turns a per-band masking mask into new
 * low cut, bass multiplier and tail EQ values, returns the previous ones and records a "Clear"
 * step, while restore() puts saved values back as "Undo Clear". maskWith() and centre() place
 * amounts and expectations on the same band grid. The table of cases pins down which moves happen
 * and the limits on each.
 */
#include "VisualiserRig.h"
#include "processor/TestHelpers.h"

#include "analysis/ClearAction.h"

#include <gtest/gtest.h>

namespace
{
using Mask = std::array<float, SpectrumTap::numBands>;

// Bands not named stay at zero; two frequencies landing on the same band keep the later amount.
Mask maskWith (std::initializer_list<std::pair<float, float>> hzAndAmount)
{
    Mask mask {};
    for (const auto& [hz, amount] : hzAndAmount)
        mask[(size_t) rig::bandNearest (hz)] = amount;
    return mask;
}

// Expected frequencies use the band's centre, not the requested Hz, since the mask lands on whole
// bands.
float centre (float hz) { return SpectrumTap::bandFrequency ((float) rig::bandNearest (hz)); }
} // namespace

TEST (ClearActionTest, LowEndMaskingMovesAllFourParametersAsOneStep)
{
    MirravaneProcessor p;
    test::set (p, ParamID::lowCut, 20.0f);
    // Read before apply so that the undo check at the end compares against these values.
    const auto before = ClearAction::read (p.apvts);
    const auto steps = p.history.getUndoStack().size();

    // 0.8 + 0.6 of the summed 1.8 sit below 300 Hz.
    const auto saved = ClearAction::apply (p.apvts, &p.history, maskWith ({ { 60.0f, 0.8f }, { 80.0f, 0.6f }, { 2000.0f, 0.4f } }));

    ASSERT_TRUE (saved.has_value());
    EXPECT_FLOAT_EQ (saved->lowCut, 20.0f);
    EXPECT_FLOAT_EQ (saved->bassMult, before.bassMult);
    // The low cut moves to 1.15 times the centre of the lowest masked band, 71 Hz after snapping.
    EXPECT_FLOAT_EQ (test::plain (p, ParamID::lowCut), rig::snapped (p, ParamID::lowCut, 1.15f * centre (60.0f)));
    EXPECT_FLOAT_EQ (test::plain (p, ParamID::lowCut), 71.0f);
    // 1.4 of 1.8 is a low share of about 0.78, over half, so the bass multiplier drops to 0.6.
    EXPECT_FLOAT_EQ (test::plain (p, ParamID::bassMult), 0.6f);
    EXPECT_FLOAT_EQ (test::plain (p, ParamID::tailEqFreq), rig::snapped (p, ParamID::tailEqFreq, centre (60.0f)));
    // Expected gains in this file fit -4 - 8 times the largest amount: 0.8 gives -10.4 dB, 1.0
    // gives -12.
    EXPECT_NEAR (test::plain (p, ParamID::tailEqGain), -10.4f, 1.0e-4f);

    ASSERT_EQ (p.history.getUndoStack().size(), steps + 1);
    EXPECT_EQ (p.history.getUndoStack().back().label, "Clear");

    p.history.undo();
    const auto after = ClearAction::read (p.apvts);
    EXPECT_FLOAT_EQ (after.lowCut, before.lowCut);
    EXPECT_FLOAT_EQ (after.bassMult, before.bassMult);
    EXPECT_FLOAT_EQ (after.tailEqFreq, before.tailEqFreq);
    EXPECT_FLOAT_EQ (after.tailEqGain, before.tailEqGain);
}

TEST (ClearActionTest, MovesFollowWhereTheMaskingSits)
{
    struct Case
    {
        const char* what;
        float lowCut, bassMult;
        Mask mask;
        float expectLowCut, expectBassMult, expectEqFreq, expectEqGain;
    };

    const auto low = centre (60.0f);
    const Case cases[] {
        { "never lowers the low cut", 500.0f, 1.0f, maskWith ({ { 60.0f, 0.8f } }), 500.0f, 0.6f, low, -10.4f },
        { "never raises the bass multiplier", 20.0f, 0.4f, maskWith ({ { 60.0f, 0.8f } }), 71.0f, 0.4f, low, -10.4f },
        { "low cut from the lowest masked band, EQ at the most masked one", 20.0f, 1.0f,
          maskWith ({ { 60.0f, 0.4f }, { 150.0f, 0.9f } }), 1.15f * low, 0.6f, centre (150.0f), -11.2f },
        { "masking above 300 Hz moves only the EQ, capped at 2 kHz", 20.0f, 1.0f, maskWith ({ { 5000.0f, 1.0f } }),
          20.0f, 1.0f, 2000.0f, -12.0f },
        { "a half low share is not enough; a tie picks the lower band", 20.0f, 1.0f,
          maskWith ({ { 60.0f, 0.5f }, { 1000.0f, 0.5f } }), 20.0f, 1.0f, low, -8.0f },
        { "the EQ goes no lower than 40 Hz", 20.0f, 1.0f, maskWith ({ { 30.0f, 0.3f } }), 1.15f * 30.0f, 0.6f, 40.0f, -6.4f },
    };

    // A fresh processor per case, so the undo stack holds only this case's step.
    for (const auto& c : cases)
    {
        MirravaneProcessor p;
        test::set (p, ParamID::lowCut, c.lowCut);
        test::set (p, ParamID::bassMult, c.bassMult);

        ASSERT_TRUE (ClearAction::apply (p.apvts, &p.history, c.mask).has_value()) << c.what;
        EXPECT_FLOAT_EQ (test::plain (p, ParamID::lowCut), rig::snapped (p, ParamID::lowCut, c.expectLowCut)) << c.what;
        EXPECT_FLOAT_EQ (test::plain (p, ParamID::bassMult), rig::snapped (p, ParamID::bassMult, c.expectBassMult)) << c.what;
        EXPECT_FLOAT_EQ (test::plain (p, ParamID::tailEqFreq), rig::snapped (p, ParamID::tailEqFreq, c.expectEqFreq)) << c.what;
        EXPECT_NEAR (test::plain (p, ParamID::tailEqGain), c.expectEqGain, 1.0e-4f) << c.what;
        EXPECT_EQ (p.history.getUndoStack().size(), 1u) << c.what;
    }
}

TEST (ClearActionTest, NothingQualifiesBelowThreshold)
{
    MirravaneProcessor p;
    const auto before = ClearAction::read (p.apvts);
    Mask mask;
    // 0.29 everywhere stays under what a band needs to count; the 30 Hz case shows that 0.3 does.
    mask.fill (0.29f);

    EXPECT_FALSE (ClearAction::apply (p.apvts, &p.history, mask).has_value());
    EXPECT_TRUE (p.history.getUndoStack().empty());
    EXPECT_FLOAT_EQ (test::plain (p, ParamID::tailEqGain), before.tailEqGain);
    EXPECT_FLOAT_EQ (test::plain (p, ParamID::tailEqFreq), before.tailEqFreq);
}

TEST (ClearActionTest, WithoutHistoryTheMovesStillHappen)
{
    MirravaneProcessor p;
    // A null history is allowed and the values still change: 0.5 at 1 kHz gives -4 - 8 * 0.5 = -8
    // dB.
    ASSERT_TRUE (ClearAction::apply (p.apvts, nullptr, maskWith ({ { 1000.0f, 0.5f } })).has_value());
    EXPECT_NEAR (test::plain (p, ParamID::tailEqGain), -8.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (test::plain (p, ParamID::tailEqFreq), rig::snapped (p, ParamID::tailEqFreq, centre (1000.0f)));
}

TEST (ClearActionTest, RestoreIsOneStepAndRecordsNothingWhenValuesAlreadyMatch)
{
    MirravaneProcessor p;
    const auto saved = ClearAction::apply (p.apvts, &p.history, maskWith ({ { 60.0f, 0.9f } }));
    ASSERT_TRUE (saved.has_value());

    ClearAction::restore (p.apvts, &p.history, *saved);
    ASSERT_EQ (p.history.getUndoStack().size(), 2u);
    EXPECT_EQ (p.history.getUndoStack().back().label, "Undo Clear");
    EXPECT_FLOAT_EQ (test::plain (p, ParamID::bassMult), saved->bassMult);

    // The parameters already hold the saved values, so this second restore must record nothing.
    ClearAction::restore (p.apvts, &p.history, *saved);
    EXPECT_EQ (p.history.getUndoStack().size(), 2u);
}
