#pragma once

#include <algorithm>
#include <vector>

#include "dsp/Lanes.h"

// The eight delay lines of the network side by side, one lane each, in one interleaved ring: the
// eight samples of one instant sit together and are written with one store; a modulated read
// picks one lane from each of two neighbouring instants.
//
// Reads and writes give exactly the numbers of the framework's linear delay line
// (juce::dsp::DelayLine<float, Linear>): a read `d` samples back returns x[n−d] + frac × (x[n−d−1] −
// x[n−d]), lengths stop at the line's maximum, and a negative length keeps the previous one.
class LineBank
{
public:
    static constexpr int numLanes = 8;

    // Room for reads up to `maximumDelay` samples back; cleared.
    void allocate (int maximumDelay)
    {
        frames = 4;
        while (frames < maximumDelay + 2)
            frames *= 2;
        ring.assign ((size_t) frames, Frame {});
        maximum = (float) std::max (1, maximumDelay);
        clear();
    }

    void clear() noexcept
    {
        std::fill (ring.begin(), ring.end(), Frame {});
        position = 0;
        delayInt = IntLanes {};
        delayFrac = Lanes {};
        lastReadAt = ~0u - 1u; // no read yet
    }

    float getMaximumDelayInSamples() const noexcept { return maximum; }

    // Largest magnitude anywhere in the ring: what any line could still play back.
    float peakMagnitude() const noexcept
    {
        Lanes peak {};
        for (const auto& frame : ring)
        {
            const auto magnitude = frame.lanes < 0.0f ? -frame.lanes : frame.lanes;
            peak = magnitude > peak ? magnitude : peak;
        }

        float largest = 0.0f;
        for (int k = 0; k < numLanes; ++k)
            largest = std::max (largest, peak[k]);
        return largest;
    }

    // One sample of every line, `length[k]` samples back for line k. `inRange` promises that every
    // length lies between 0 and the maximum, which spares the clamping. `wideRegisters` for the AVX2
    // build, whose lanes are put together in one register (see assembleLanes()).
    MIRRAVANE_LANES_INLINE Lanes read (Lanes length, bool inRange, bool wideRegisters) noexcept
    {
        if (inRange)
        {
            delayInt = __builtin_convertvector (length, IntLanes); // the floor, for lengths that are never negative
            delayFrac = length - __builtin_convertvector (delayInt, Lanes);
        }
        else
        {
            for (int k = 0; k < numLanes; ++k)
            {
                if (length[k] >= 0.0f)
                {
                    const auto d = std::min (length[k], maximum);
                    delayInt[k] = (int) d;
                    delayFrac[k] = d - (float) delayInt[k];
                }
            }
        }

        const auto mask = (unsigned) frames - 1u;
        const auto newer = assembleLanes ([&] (int k) noexcept MIRRAVANE_LANES_LAMBDA { return ring[(position - (unsigned) delayInt[k]) & mask].lanes[k]; }, wideRegisters);
        Lanes older;

        // One write after a read at the same whole-sample lengths, this instant's older sample is
        // the last instant's newer one (read from the same frame, which no write has touched since:
        // every length is at least one sample). Lengths hold for hundreds of samples at a time
        // under the slow modulation, so this spares half the loads.
        if (sameFramesAsLastRead())
        {
            older = lastNewer;
        }
        else
        {
            older = assembleLanes ([&] (int k) noexcept MIRRAVANE_LANES_LAMBDA { return ring[(position - (unsigned) delayInt[k] - 1u) & mask].lanes[k]; }, wideRegisters);
        }

        lastNewer = newer;
        lastInt = delayInt;
        lastReadAt = position;
        return newer + delayFrac * (older - newer);
    }

    // Whether this read's older frames are the last read's newer ones.
    MIRRAVANE_LANES_INLINE bool sameFramesAsLastRead() const noexcept
    {
        if (lastReadAt + 1u != position)
            return false;
        // Lanes that moved, or that read at length zero, leave bits set; four words test them all.
        return ! anyBitSet ((delayInt ^ lastInt) | (delayInt <= 0));
    }

    // A run of reads, one per instant with one write after each, at whole-sample lengths that hold
    // for the whole run. Each lane's frames then follow one another in the ring, so a read takes its
    // lane of each line from a pointer that steps one frame per instant: no index is worked out per
    // read, and the register build takes the eight lanes with one load and one blend each.
    struct Run
    {
        const Lanes* newest[numLanes]; // lane k's frame for the run's first instant
        Lanes older {};                // the last read's newer samples
    };

    // Starts a run of `numSamples` reads at `length` (whole samples, the same for every read).
    // Refuses where a lane reads at length 0 (its frame is written after the read) or where a lane's
    // frames would pass the ring's end within the run: then read() sample by sample instead.
    MIRRAVANE_LANES_INLINE bool beginRun (IntLanes length, int numSamples, Run& run, bool wideRegisters) const noexcept
    {
        const auto mask = (unsigned) frames - 1u;
        for (int k = 0; k < numLanes; ++k)
        {
            const auto oldest = (position - (unsigned) length[k] - 1u) & mask; // the first read's older frame
            if (length[k] <= 0 || oldest + (unsigned) numSamples >= (unsigned) frames)
                return false;
            run.newest[k] = &ring[oldest + 1u].lanes;
        }
        run.older = gatherLanes (run, -1, wideRegisters);
        return true;
    }

    // Read i of a run begun with beginRun(), where the fraction of every length is `fraction`: the
    // same numbers as read().
    MIRRAVANE_LANES_INLINE Lanes readInRun (Run& run, int i, Lanes fraction, bool wideRegisters) const noexcept
    {
        const auto newer = gatherLanes (run, i, wideRegisters);
        const auto older = run.older;
        run.older = newer;
        return newer + fraction * (older - newer);
    }

    // After a run of `numSamples` reads and writes: the state read() would have left.
    MIRRAVANE_LANES_INLINE void endRun (const Run& run, IntLanes length, Lanes lastFraction) noexcept
    {
        delayInt = length;
        delayFrac = lastFraction;
        lastNewer = run.older;
        lastInt = length;
        lastReadAt = position - 1u;
    }

    // Writes this instant's eight samples and moves on to the next instant.
    MIRRAVANE_LANES_INLINE void write (Lanes in) noexcept
    {
        ring[position & ((unsigned) frames - 1u)].lanes = in;
        ++position;
    }

private:
    // Lane k of lane k's frame for instant i of a run.
    MIRRAVANE_LANES_INLINE static Lanes gatherLanes (const Run& run, int i, bool wideRegisters) noexcept
    {
        if (! wideRegisters)
            return assembleLanes ([&] (int k) noexcept MIRRAVANE_LANES_LAMBDA { return run.newest[k][i][k]; }, false);

        const auto at = [&] (int k) noexcept MIRRAVANE_LANES_LAMBDA { return run.newest[k][i]; };
        // Blends of whole frames: even lanes from one, odd from the other; then pairs; then halves.
        const auto a = __builtin_shuffle (at (0), at (1), IntLanes { 0, 9, 2, 11, 4, 13, 6, 15 });
        const auto b = __builtin_shuffle (at (2), at (3), IntLanes { 0, 9, 2, 11, 4, 13, 6, 15 });
        const auto c = __builtin_shuffle (at (4), at (5), IntLanes { 0, 9, 2, 11, 4, 13, 6, 15 });
        const auto d = __builtin_shuffle (at (6), at (7), IntLanes { 0, 9, 2, 11, 4, 13, 6, 15 });
        const auto ab = __builtin_shuffle (a, b, IntLanes { 0, 1, 10, 11, 4, 5, 14, 15 });
        const auto cd = __builtin_shuffle (c, d, IntLanes { 0, 1, 10, 11, 4, 5, 14, 15 });
        return __builtin_shuffle (ab, cd, IntLanes { 0, 1, 2, 3, 12, 13, 14, 15 });
    }

    // One instant of the eight lines. A struct, so containers keep its alignment (a template
    // argument drops the vector type's own).
    struct alignas (32) Frame
    {
        Lanes lanes {};
    };

    std::vector<Frame> ring = std::vector<Frame> (4);
    int frames = 4;                  // a power of two
    float maximum = 1.0f;
    unsigned position = 0;           // instants written so far (wraps harmlessly)
    IntLanes delayInt {};
    Lanes delayFrac {};
    IntLanes lastInt {};             // the last read's whole-sample lengths,
    Lanes lastNewer {};              // its newer samples,
    unsigned lastReadAt = ~0u - 1u;  // and the instant it read at
};

