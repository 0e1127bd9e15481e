#pragma once

#include "analysis/TailVisualiser.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace rig
{
// A sine reaching the tail's left and right channels and the compared (input or sidechain) signal
// at the given peak amplitudes.
struct Tone
{
    float hz = 1000.0f;
    float left = 0.0f;
    float right = 0.0f;
    float input = 0.0f;
};

inline constexpr int framesPerTick = 1470; // 33 ms at 44.1 kHz

// The band whose centre lies nearest to hz.
inline int bandNearest (float hz)
{
    int best = 0;
    for (int i = 1; i < SpectrumTap::numBands; ++i)
        if (std::abs (SpectrumTap::bandFrequency ((float) i) - hz) < std::abs (SpectrumTap::bandFrequency ((float) best) - hz))
            best = i;
    return best;
}

// The value a parameter actually takes when set to `plain` (its step and range applied).
inline float snapped (MirravaneProcessor& p, const char* id, float plain)
{
    auto* parameter = p.apvts.getParameter (id);
    return parameter->convertFrom0to1 (parameter->convertTo0to1 (plain));
}

// Posts a click and runs the message loop until the click has been delivered.
inline void click (juce::Button& button)
{
    button.triggerClick();
    bool delivered = false;
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    for (int i = 0; i < 1000 && ! delivered; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

inline juce::MouseEvent mouseEvent (juce::Component& c, float x, float downX, int clicks, bool dragged)
{
    const auto when = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, 90.0f }, {},
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, when,
                             { downX, 90.0f }, when, clicks, dragged);
}

// A real processor and a visualiser on it whose ticks and clock the test drives: its own timer is
// stopped so nothing moves between the steps a test takes.
struct VisualiserRig
{
    VisualiserRig()
    {
        visualiser.stopTimer();
        visualiser.clock = [this] { return now; };
        visualiser.setSize (880, 180);
    }

    juce::TextButton& button (const char* id)
    {
        return *dynamic_cast<juce::TextButton*> (visualiser.findChildWithID (id));
    }

    // One display period of audio into both taps, as the audio thread would push it.
    void feed (std::initializer_list<Tone> tones)
    {
        std::vector<float> left (framesPerTick), right (framesPerTick), input (framesPerTick);
        for (int n = 0; n < framesPerTick; ++n)
        {
            const auto t = (double) (sample + n) / 44100.0;
            for (const auto& tone : tones)
            {
                const auto s = (float) std::sin (juce::MathConstants<double>::twoPi * tone.hz * t);
                left[(size_t) n] += tone.left * s;
                right[(size_t) n] += tone.right * s;
                input[(size_t) n] += tone.input * s;
            }
        }
        sample += framesPerTick;
        processor.tailTap.push (left.data(), right.data(), framesPerTick);
        processor.inputTap.push (input.data(), input.data(), framesPerTick);
    }

    void tick (int count = 1, double stepMs = 33.0)
    {
        for (int i = 0; i < count; ++i)
        {
            now += stepMs;
            visualiser.timerCallback();
        }
    }

    void feedAndTick (std::initializer_list<Tone> tones, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            feed (tones);
            tick();
        }
    }

    juce::String stateProperty (const char* name) { return processor.apvts.state.getProperty (name).toString(); }

    MirravaneProcessor processor;
    TailVisualiser visualiser { processor.apvts, processor.tailTap, processor.inputTap, processor.duckGain,
                                processor.sidechainActive };
    double now = 100000.0;
    juce::int64 sample = 0;
};

// The tail 3 dB above the compared signal at 60 Hz: clear low-end masking.
inline const Tone lowMasking { 60.0f, 0.5f, 0.5f, 0.35f };
} // namespace rig
