#include "dsp/CrossfadedEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
// 0 at t = 0, 1 at t = 1, level at both ends.
float smoothstep (float t) noexcept
{
    t = std::clamp (t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

float sizeScale (float size) noexcept { return size * 1.7f + 0.3f; }
} // namespace

void CrossfadedEngine::prepare (double sampleRate, int maximumBlockSize)
{
    rate = sampleRate;
    const auto params = active().params;
    for (auto& engine : engines)
    {
        engine.params = params;
        engine.prepare (sampleRate, maximumBlockSize);
    }
    fadePosition = fadeLength = 0;
    inputFadeLength = std::max (1, (int) std::lround (inputFadeSeconds * sampleRate));
}

void CrossfadedEngine::startSwitch (const ReverbEngine::Params& params) noexcept
{
    // The idle engine's buffers are already sized: preparing it again only clears them. Its
    // control clock keeps step with the running one, so the control ticks stay where they were.
    auto& running = active();
    auto& next = outgoing();
    next.params = params;
    next.prepare (rate, 0);
    next.followClockOf (running);

    activeIndex = 1 - activeIndex;
    fadePosition = 0;
    fadeLength = std::max (inputFadeLength, (int) std::lround (tailFadeSeconds * rate));
}

void CrossfadedEngine::setParams (const ReverbEngine::Params& params, bool allowSwitch) noexcept
{
    auto& current = active();
    const auto frozen = params.freeze || current.params.freeze || current.freezeBlend.getCurrentValue() > 0.0f;
    const auto newMode = params.mode != current.params.mode;
    const auto shrink = sizeScale (current.params.size) > largestGlidedShrink * sizeScale (params.size);

    if (isSwitching())
    {
        // The old network rings out as it was set (a gate following a new decay could open
        // again); a new mode waits for this switch to end.
        auto kept = params;
        kept.mode = current.params.mode;
        current.params = kept;
    }
    else if ((newMode || shrink) && ! frozen && allowSwitch && ! current.snapPending)
    {
        startSwitch (params);
        return;
    }
    else if (newMode && frozen && ! current.snapPending)
    {
        auto kept = params;
        kept.mode = current.params.mode;
        current.params = kept;
    }
    else
    {
        current.params = params;
    }
    current.update();
}

bool CrossfadedEngine::takenAsTheyStand (const ReverbEngine::Params& running, const ReverbEngine::Params& next) const noexcept
{
    return ! isSwitching() && next.mode == running.mode && ! (sizeScale (running.size) > largestGlidedShrink * sizeScale (next.size));
}

void CrossfadedEngine::process (float* left, float* right, int numSamples, const ReverbEngine::Change* changes, int numChanges,
                                bool allowSwitch) noexcept
{
    int done = 0;
    for (int k = 0; k < numChanges;)
    {
        // The changes from here on that the running engine takes as they stand, with their samples.
        auto taken = k;
        for (auto running = active().params; taken < numChanges && takenAsTheyStand (running, changes[taken].params); ++taken)
            running = changes[taken].params;

        if (taken > k)
        {
            const auto end = taken < numChanges ? std::max (done, changes[taken].at) : numSamples;
            active().process (left + done, right + done, end - done, changes + k, taken - k, done);
            done = end;
            k = taken;
            continue;
        }

        const auto at = juce::jlimit (done, numSamples, changes[k].at);
        process (left + done, right + done, at - done);
        done = at;
        setParams (changes[k].params, allowSwitch);
        ++k;
    }
    process (left + done, right + done, numSamples - done);
}

void CrossfadedEngine::process (float* left, float* right, int numSamples) noexcept
{
    for (int start = 0; start < numSamples;)
    {
        if (! isSwitching())
        {
            active().process (left + start, right + start, numSamples - start);
            return;
        }

        // The input moves from the old network to the new one; the old one's ring fades out.
        const auto n = std::min ({ numSamples - start, (int) outgoingLeft.size(), fadeLength - fadePosition });
        auto* l = left + start;
        auto* r = right + start;
        for (int i = 0; i < n; ++i)
        {
            const auto handedOver = smoothstep ((float) (fadePosition + i + 1) / (float) inputFadeLength);
            outgoingLeft[(size_t) i] = l[i] * (1.0f - handedOver);
            outgoingRight[(size_t) i] = r[i] * (1.0f - handedOver);
            l[i] *= handedOver;
            r[i] *= handedOver;
        }
        outgoing().process (outgoingLeft.data(), outgoingRight.data(), n);
        active().process (l, r, n);

        for (int i = 0; i < n; ++i)
        {
            const auto remaining = 1.0f - smoothstep ((float) (fadePosition + i + 1) / (float) fadeLength);
            l[i] += outgoingLeft[(size_t) i] * remaining;
            r[i] += outgoingRight[(size_t) i] * remaining;
        }

        fadePosition += n;
        if (fadePosition >= fadeLength)
            fadePosition = fadeLength = 0;
        start += n;
    }
}
