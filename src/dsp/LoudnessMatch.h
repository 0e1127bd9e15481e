#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

// Keeps the processed output as loud as the dry input: both are measured over a sliding 400 ms
// window and a slowly gliding gain (±12 dB at most) brings the output to the input's level.
// It also holds the copy of the dry input that the bypass cross-fade returns to.
class LoudnessMatch
{
public:
    void prepare (double sampleRate, int numOutputChannels, int maxBlockSize);

    // Copies the main input bus at the start of a block. Grows only when the host exceeds what was prepared.
    void copyDry (const juce::AudioBuffer<float>& mainInput);

    // Measures and, when `enabled`, corrects the output against the dry copy. Publishes `gainDb`.
    void process (juce::AudioBuffer<float>& output, int numSamples, bool enabled) noexcept;

    // The same as process() for a block whose input and output are silent (below -120 dBFS): the
    // window then only gathers zeros, so it is not written; the gain glides and is applied as usual.
    // Call clearHistory() when such a stretch begins.
    void processSilent (juce::AudioBuffer<float>& output, int numSamples, bool enabled) noexcept;

    // Empties the measuring window, as a long silence would.
    void clearHistory() noexcept;

    // Whether a block with matching `enabled` reads the dry copy: switched off with the gain at
    // rest on 1 there is nothing to measure or scale.
    bool inUse (bool enabled) const noexcept { return enabled || ! juce::exactlyEqual (gain, 1.0f) || ! juce::exactlyEqual (target, 1.0f); }

    std::vector<float> dryPower, wetPower;
    double sums[2] { 0.0, 0.0 };
    size_t index = 0;
    int counter = 0;
    juce::AudioBuffer<float> dryCopy;
    float coef = 0.001f;
    float gain = 1.0f;
    float target = 1.0f;
    std::atomic<float> gainDb { 0.0f };
    bool windowCleared = false;      // the window was emptied when matching went to rest

private:
    void publishGain() noexcept;
};
