#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

// A two-channel stream from the audio thread to the message thread. The audio thread pushes frames
// into a lock-free queue; frames that do not fit are dropped, nothing blocks and nothing allocates.
class SpectrumTap
{
public:
    static constexpr int capacity = 32768;

    SpectrumTap();

    // Producer side (audio thread). `second` may equal `first` for a mono stream.
    void push (const float* first, const float* second, int numFrames) noexcept;

    void setSampleRate (double rate) noexcept { sampleRate.store (rate > 0.0 ? rate : 44100.0); }

    // Consumer side: frames waiting to be read.
    int getNumReady() const noexcept { return fifo.getNumReady(); }

    juce::AbstractFifo fifo { capacity };
    std::vector<float> frames;
    std::atomic<double> sampleRate { 44100.0 };
};
