#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

// A read's delay as the framework's line keeps it: clamped to the line's maximum and split into
// whole samples and a fraction. A negative delay keeps the previous one.
inline void setReadDelay (float delayInSamples, int maximumDelay, int& delayInt, float& delayFrac) noexcept
{
    if (delayInSamples >= 0.0f)
    {
        const auto delay = std::min (delayInSamples, (float) maximumDelay);
        delayInt = (int) delay; // the floor, for a delay that is never negative here
        delayFrac = delay - (float) delayInt;
    }
}

// (position + numSamples) around a ring of `size` slots, for a position within it: without a
// division for the usual run shorter than the ring (the network runs several per stretch).
inline int movedOnRing (int position, int numSamples, int size) noexcept
{
    if (numSamples >= 0 && numSamples < size)
    {
        const auto moved = position + numSamples;
        return moved >= size ? moved - size : moved;
    }
    return (int) (((long long) position + numSamples) % size);
}

// A one-channel delay line that reads and writes exactly as juce::dsp::DelayLine<float, Linear> does
// (same ring length, same clamping, same interpolation, so the same numbers, stale samples
// included), with everything inline and no division per sample. The reverb network makes some
// thirty of these calls per sample, where the framework's out-of-line calls cost more than the
// arithmetic.
//
// The framework's line returns, for the k-th read at a delay d, the sample pushed k − d pushes
// after the first, interpolated towards the one before it; so does this one, with two counters
// that wrap at the ring's length.
class LinearDelay
{
public:
    void setMaximumDelayInSamples (int maximumDelay)
    {
        size = std::max (4, maximumDelay + 2);
        buffer.assign ((size_t) size, 0.0f);
        reset();
    }

    // Present for the framework's interface; the line has one channel and no rate of its own.
    void prepare (const juce::dsp::ProcessSpec&) { reset(); }

    int getMaximumDelayInSamples() const noexcept { return size - 2; }

    // Largest magnitude anywhere in the line: what it could still play back.
    float peakMagnitude() const noexcept
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.data(), (int) buffer.size());
        return std::max (-range.getStart(), range.getEnd());
    }

    void reset() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        pushes = pops = 0;
        delayInt = 0;
        delayFrac = 0.0f;
    }

    void pushSample (int /*channel*/, float sample) noexcept
    {
        buffer[(size_t) pushes] = sample;
        pushes = wrap (pushes + 1);
    }

    // A negative delay keeps the previous one.
    float popSample (int /*channel*/, float delayInSamples, bool updateReadPointer = true) noexcept
    {
        setReadDelay (delayInSamples, size - 2, delayInt, delayFrac);

        const auto newer = unwrap (pops - delayInt);
        const auto value1 = buffer[(size_t) newer];
        const auto value2 = buffer[(size_t) unwrap (newer - 1)];

        if (updateReadPointer)
            pops = wrap (pops + 1);

        return value1 + delayFrac * (value2 - value1);
    }

    // What numSamples pairs of popSample (0, delayInSamples) and pushSample (0, samples[i]) leave
    // behind, for when the reads are not wanted: the line keeps recent input and its read position.
    void pushSkippingReads (const float* samples, int numSamples, float delayInSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        setReadDelay (delayInSamples, size - 2, delayInt, delayFrac);
        pops = movedOnRing (pops, numSamples, size);

        for (int i = 0; i < numSamples;)
        {
            const auto run = std::min (numSamples - i, size - pushes);
            std::copy (samples + i, samples + i + run, buffer.begin() + pushes);
            pushes = wrap (pushes + run);
            i += run;
        }
    }

private:
    int wrap (int i) const noexcept { return i == size ? 0 : i; }        // for i in [0, size]
    int unwrap (int i) const noexcept { return i < 0 ? i + size : i; }   // for i in (-size, size)

    std::vector<float> buffer = std::vector<float> (4, 0.0f);
    int size = 4;                    // the maximum delay + 2, as the framework's
    int pushes = 0, pops = 0;        // positions of the next write and the next read
    int delayInt = 0;
    float delayFrac = 0.0f;
};

// Two LinearDelays that always move together (same length, same reads): the left and right
// channels of a predelay or a diffuser stage share one ring of sample pairs and one set of
// positions, so each step costs one index computation for both.
class StereoLinearDelay
{
public:
    void setMaximumDelayInSamples (int maximumDelay)
    {
        size = std::max (4, maximumDelay + 2);
        buffer.assign ((size_t) size, Pair {});
        reset();
    }

    int getMaximumDelayInSamples() const noexcept { return size - 2; }

    // Largest magnitude anywhere in the line, either channel: what it could still play back.
    float peakMagnitude() const noexcept
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (&buffer.data()->left, 2 * (int) buffer.size());
        return std::max (-range.getStart(), range.getEnd());
    }

    void reset() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), Pair {});
        positions = Positions {};
    }

    void push (float left, float right) noexcept
    {
        run (1, [&] (int, Cursor& c) { c.push (left, right); });
    }

    // Both channels `delayInSamples` back, as LinearDelay::popSample; a negative delay keeps the
    // previous one.
    void pop (float delayInSamples, float& left, float& right) noexcept
    {
        run (1, [&] (int, Cursor& c) { c.pop (delayInSamples, left, right); });
    }

    // Runs `step (i, cursor)` for i in 0 .. numSamples - 1, where the step pushes and pops through
    // the cursor as through push() and pop(): the positions stay in registers over the run.
    template <typename Step>
    void run (int numSamples, Step&& step) noexcept
    {
        Cursor local { buffer.data(), size, positions };
        for (int i = 0; i < numSamples; ++i)
            step (i, local);
        positions = local.at;
    }

    // Runs at one fixed delay, the same as numSamples steps through run() whose every pop is at
    // `delayInSamples` (or, negative, at the delay kept from before), without the per-step index
    // checks: the loop goes in stretches between the ring's wrap points.
    //  - popThenPush: pop, then push what `step (i, delayedLeft, delayedRight)` returns (a Pair);
    //  - pushThenPop: push (left[i], right[i]), then pop into them.
    template <typename Step>
    void popThenPush (int numSamples, float delayInSamples, Step&& step) noexcept
    {
        runHeld<false> (numSamples, delayInSamples, [&] (int i, float delayedLeft, float delayedRight, Pair& pushed)
                        { pushed = step (i, delayedLeft, delayedRight); });
    }

    // popThenPush over a glide of delays, delays[i] for sample i, whose whole-sample part stays
    // the same over the run: each sample keeps its own fraction, so the numbers are those of
    // numSamples steps through run(). Returns false, and does nothing, where the whole part
    // changes within the run or a delay lies outside the line.
    template <typename Step>
    bool popThenPushGliding (int numSamples, const float* delays, Step&& step) noexcept
    {
        if (numSamples <= 0)
            return true;
        const auto whole = delays[0] >= 0.0f ? (int) delays[0] : -1;
        const auto maximum = (float) (size - 2);
        // Every sample tested without stopping early: a straight loop the compiler vectorises.
        int outside = whole < 0;
        for (int i = 0; i < numSamples; ++i)
            outside |= (delays[i] > maximum) | ((int) delays[i] != whole);
        if (outside != 0)
            return false;

        runHeld<false> (numSamples, delays[0], [&] (int i, float delayedLeft, float delayedRight, Pair& pushed)
                        { pushed = step (i, delayedLeft, delayedRight); },
                        nullptr, nullptr, delays);
        positions.delayFrac = delays[numSamples - 1] - (float) whole;
        return true;
    }

    // pushThenPop() in two halves, for a delay of at least numSamples whole samples, where no read
    // of the run meets a sample the run pushes: readAheadOfPushes() gives the run's reads (and
    // returns false, doing nothing, for a shorter delay); pushLater() then pushes the run's samples.
    // Between the two, the samples to push may be worked out from anything, the reads included.
    bool readAheadOfPushes (float* left, float* right, int numSamples, float delayInSamples) noexcept
    {
        auto delayInt = positions.delayInt;
        auto delayFrac = positions.delayFrac;
        setReadDelay (delayInSamples, size - 2, delayInt, delayFrac);
        if (numSamples <= 0 || delayInt < numSamples)
            return false;

        positions.delayInt = delayInt;
        positions.delayFrac = delayFrac;
        readAhead (left, right, numSamples, delayInt, delayFrac);
        positions.pops = movedOnRing (positions.pops, numSamples, size);
        return true;
    }

    // The reads of the same run at a second delay (not negative), as the cursor's peek() gives
    // them, without moving on or keeping the delay; likewise refused for a delay shorter than the
    // run. Before readAheadOfPushes() of the same run.
    bool peekAheadOfPushes (float* left, float* right, int numSamples, float delayInSamples) const noexcept
    {
        auto delayInt = positions.delayInt;
        auto delayFrac = positions.delayFrac;
        setReadDelay (delayInSamples, size - 2, delayInt, delayFrac);
        if (numSamples <= 0 || delayInt < numSamples)
            return false;
        readAhead (left, right, numSamples, delayInt, delayFrac);
        return true;
    }

    void pushLater (const float* left, const float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples;)
        {
            const auto run = std::min (numSamples - i, size - positions.pushes);
            auto* __restrict to = &buffer[(size_t) positions.pushes].left;
            const auto* __restrict l = left + i;
            const auto* __restrict r = right + i;
            for (int j = 0; j < run; ++j)
            {
                to[2 * j] = l[j];
                to[2 * j + 1] = r[j];
            }
            positions.pushes = positions.pushes + run == size ? 0 : positions.pushes + run;
            i += run;
        }
    }

    void pushThenPop (float* left, float* right, int numSamples, float delayInSamples) noexcept
    {
        runHeld<true> (numSamples, delayInSamples, [&] (int i, float delayedLeft, float delayedRight, Pair&)
                       { left[i] = delayedLeft; right[i] = delayedRight; },
                       left, right);
    }

    struct Pair
    {
        float left = 0.0f, right = 0.0f;
    };
    static_assert (sizeof (Pair) == 2 * sizeof (float), "pairs are read as one run of floats");

    // Where the next write and read go, and the last read's delay.
    struct Positions
    {
        int pushes = 0, pops = 0;
        int delayInt = 0;
        float delayFrac = 0.0f;
    };

    // The positions and the ring they move in.
    struct Cursor
    {
        Pair* buffer;
        int size;
        Positions at;

        void push (float left, float right) noexcept
        {
            buffer[at.pushes] = { left, right };
            at.pushes = at.pushes + 1 == size ? 0 : at.pushes + 1;
        }

        void pop (float delayInSamples, float& left, float& right) noexcept
        {
            setReadDelay (delayInSamples, size - 2, at.delayInt, at.delayFrac);

            auto newer = at.pops - at.delayInt;
            newer = newer < 0 ? newer + size : newer;
            const auto older = newer == 0 ? size - 1 : newer - 1;
            const auto a = buffer[newer], b = buffer[older];
            at.pops = at.pops + 1 == size ? 0 : at.pops + 1;

            left = a.left + at.delayFrac * (b.left - a.left);
            right = a.right + at.delayFrac * (b.right - a.right);
        }

        // What pop() would read at `delayInSamples` (not negative), without moving on or keeping the
        // delay: a second read of the same instant.
        void peek (float delayInSamples, float& left, float& right) const noexcept
        {
            int delayInt = at.delayInt;
            float delayFrac = at.delayFrac;
            setReadDelay (delayInSamples, size - 2, delayInt, delayFrac);

            auto newer = at.pops - delayInt;
            newer = newer < 0 ? newer + size : newer;
            const auto older = newer == 0 ? size - 1 : newer - 1;
            const auto a = buffer[newer], b = buffer[older];
            left = a.left + delayFrac * (b.left - a.left);
            right = a.right + delayFrac * (b.right - a.right);
        }
    };

private:
    // Reads of a run from the next read's position at a delay of delayInt + delayFrac.
    void readAhead (float* left, float* right, int numSamples, int delayInt, float delayFrac) const noexcept
    {
        const auto* ring = buffer.data();
        auto newer = positions.pops - delayInt;
        newer = newer < 0 ? newer + size : newer;

        // In stretches between the ring's wrap points, each a straight loop the compiler turns
        // into vector operations. The older neighbour of slot 0 is the last slot: a stretch of one.
        for (int i = 0; i < numSamples;)
        {
            const auto run = newer == 0 ? 1 : std::min (numSamples - i, size - newer);
            const auto* __restrict a = &ring[newer].left;
            const auto* __restrict b = &ring[newer == 0 ? size - 1 : newer - 1].left;
            auto* __restrict l = left + i;
            auto* __restrict r = right + i;
            for (int j = 0; j < run; ++j)
            {
                l[j] = a[2 * j] + delayFrac * (b[2 * j] - a[2 * j]);
                r[j] = a[2 * j + 1] + delayFrac * (b[2 * j + 1] - a[2 * j + 1]);
            }
            newer = newer + run == size ? 0 : newer + run;
            i += run;
        }
    }

    // With `gliding` given, sample i reads at the fraction of gliding[i] (whose whole part is the
    // delay's own) rather than at the delay's.
    template <bool pushFirst, typename Body>
    void runHeld (int numSamples, float delayInSamples, Body&& body, const float* pushLeft = nullptr,
                  const float* pushRight = nullptr, const float* gliding = nullptr) noexcept
    {
        if (numSamples <= 0)
            return;

        auto& at = positions;
        setReadDelay (delayInSamples, size - 2, at.delayInt, at.delayFrac);

        // Pushing first moves the write on before the read; the read is where pop() would look.
        auto* ring = buffer.data();
        auto push = at.pushes;
        auto newer = at.pops - at.delayInt;
        newer = newer < 0 ? newer + size : newer;
        const auto frac = at.delayFrac;

        for (int i = 0; i < numSamples;)
        {
            // The older neighbour of slot 0 is the last slot: a stretch of one.
            const auto run = newer == 0 ? 1 : std::min ({ numSamples - i, size - newer, size - push });
            const auto* newerAt = ring + newer;
            const auto* olderAt = newer == 0 ? ring + size - 1 : ring + newer - 1;
            for (int j = 0; j < run; ++j)
            {
                if constexpr (pushFirst)
                    ring[push + j] = { pushLeft[i + j], pushRight[i + j] };

                const auto a = newerAt[j];
                const auto b = olderAt[j];
                const auto f = gliding != nullptr ? gliding[i + j] - (float) at.delayInt : frac;
                Pair pushed;
                body (i + j, a.left + f * (b.left - a.left), a.right + f * (b.right - a.right), pushed);

                if constexpr (! pushFirst)
                    ring[push + j] = pushed;
            }
            newer = newer + run == size ? 0 : newer + run;
            push = push + run == size ? 0 : push + run;
            i += run;
        }

        at.pushes = push;
        at.pops = movedOnRing (at.pops, numSamples, size);
    }

    std::vector<Pair> buffer = std::vector<Pair> (4);
    int size = 4;
    Positions positions;
};
