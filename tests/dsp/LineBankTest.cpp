#include "dsp/LineBank.h"

#include <juce_core/juce_core.h>

#include <vector>

#include <gtest/gtest.h>

// Runs of reads along the ring against the documented read: d samples back from instant n gives
// x[n−d] + frac × (x[n−d−1] − x[n−d]), from a plain history of what was written. Runs of any
// length, whole lengths from 1 to the maximum, fractions that change at every read, and runs that
// would pass the ring's end (refused: those instants read one at a time). Both ways of assembling
// the lanes, and read() after a run, which may take up the run's last samples.
TEST (LineBank, RunsAlongTheRingReadWhatWasWritten)
{
    for (const auto wideRegisters : { false, true })
    {
        constexpr int maxDelay = 300;
        LineBank bank;
        bank.allocate (maxDelay);
        std::vector<std::array<float, LineBank::numLanes>> history; // what instant n wrote
        juce::Random random (wideRegisters ? 7 : 11);

        const auto expected = [&] (int lane, float length)
        {
            const auto n = (int) history.size();
            const auto whole = (int) length;
            const auto at = [&] (int instant) { return instant >= 0 ? history[(size_t) instant][(size_t) lane] : 0.0f; };
            const auto newer = at (n - whole), older = at (n - whole - 1);
            return newer + (length - (float) whole) * (older - newer);
        };
        const auto write = [&]
        {
            Lanes in;
            std::array<float, LineBank::numLanes> written;
            for (int k = 0; k < LineBank::numLanes; ++k)
                in[k] = written[(size_t) k] = random.nextFloat() * 2.0f - 1.0f;
            bank.write (in);
            history.push_back (written);
        };

        for (int n = 0; n < maxDelay + 2; ++n)
            write();

        int runsTaken = 0, runsRefused = 0;
        for (int round = 0; round < 400; ++round)
        {
            const auto length = 1 + random.nextInt (64);
            IntLanes whole;
            for (int k = 0; k < LineBank::numLanes; ++k)
                whole[k] = 1 + random.nextInt (maxDelay - 1);

            LineBank::Run run;
            if (round % 9 == 0)
            {
                auto withZero = whole;
                withZero[3] = 0;
                EXPECT_FALSE (bank.beginRun (withZero, length, run, wideRegisters)) << "a read at length 0 needs the frame written after it";
            }
            const auto taken = bank.beginRun (whole, length, run, wideRegisters);
            (taken ? runsTaken : runsRefused) += 1;

            for (int i = 0; i < length; ++i)
            {
                Lanes fraction, lengths;
                for (int k = 0; k < LineBank::numLanes; ++k)
                {
                    lengths[k] = (float) whole[k] + random.nextFloat() * 0.999f;
                    fraction[k] = lengths[k] - (float) whole[k]; // as the network works it out
                }
                const auto got = taken ? bank.readInRun (run, i, fraction, wideRegisters) : bank.read (lengths, true, wideRegisters);
                for (int k = 0; k < LineBank::numLanes; ++k)
                    ASSERT_EQ (got[k], expected (k, lengths[k])) << "round " << round << ", read " << i << ", lane " << k;
                write();
            }
            if (taken)
            {
                Lanes lastFraction;
                for (int k = 0; k < LineBank::numLanes; ++k)
                    lastFraction[k] = 0.5f;
                bank.endRun (run, whole, lastFraction);

                // The next instant read sample by sample at the same whole lengths.
                Lanes lengths;
                for (int k = 0; k < LineBank::numLanes; ++k)
                    lengths[k] = (float) whole[k] + 0.25f;
                const auto got = bank.read (lengths, true, wideRegisters);
                for (int k = 0; k < LineBank::numLanes; ++k)
                    ASSERT_EQ (got[k], expected (k, lengths[k])) << "after round " << round << ", lane " << k;
                write();
            }
        }
        // The ring holds 512 frames here: some runs must have met its end.
        EXPECT_GT (runsTaken, 200);
        EXPECT_GT (runsRefused, 44);
    }
}
