/*
 * Synthesises a 4.5-second stereo phrase from three voices mixed into a cleared buffer: a noise
 * hit at 0.05 s, a plucked string at 1 s and a chord from 2.2 s to 3.8 s. The voices use fixed
 * random seeds or pure sines, so the output depends only on the sample rate. Each voice stops
 * writing at the buffer's end.
 */
#include "DemoPhrase.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

// A noise burst through a fast decay: a snare-like hit, panned slightly left.
void addHit (juce::AudioBuffer<float>& out, double rate, double at)
{
    // The fixed seed makes the noise identical on every call.
    juce::Random random (1234);
    const auto start = (int) (at * rate);
    const auto length = (int) (0.25 * rate);
    float lowPass = 0.0f;

    for (int n = 0; n < length && start + n < out.getNumSamples(); ++n)
    {
        const auto t = (double) n / rate;
        const auto envelope = (float) std::exp (-t * 28.0);
        // A one-pole low-pass with coefficient 0.45 softens the top end of the white noise.
        lowPass += 0.45f * (random.nextFloat() * 2.0f - 1.0f - lowPass);
        const auto body = (float) std::sin (twoPi * 180.0 * t) * (float) std::exp (-t * 40.0);
        const auto x = 0.55f * envelope * lowPass + 0.35f * body;
        out.addSample (0, start + n, x * 0.9f);
        out.addSample (1, start + n, x * 0.7f);
    }
}

// A Karplus-Strong string: a plucked tone, panned slightly right.
void addPluck (juce::AudioBuffer<float>& out, double rate, double at, double frequency)
{
    juce::Random random (99);
    // The delay-line length sets the pitch: 220 Hz at 48000 Hz gives lround (218.18) = 218
    // samples; the floor of 2 leaves each sample a neighbour to average with.
    const auto period = std::max (2, (int) std::lround (rate / frequency));
    std::vector<float> loop ((size_t) period);
    for (auto& s : loop)
        s = random.nextFloat() * 2.0f - 1.0f;

    const auto start = (int) (at * rate);
    const auto length = (int) (1.2 * rate);
    size_t pos = 0;

    for (int n = 0; n < length && start + n < out.getNumSamples(); ++n)
    {
        const auto next = (pos + 1) % loop.size();
        const auto y = loop[pos];
        // Averaging each sample with the next acts as the string's low-pass and 0.996 is the loss
        // per pass; together they make the tone decay and darken.
        loop[pos] = 0.996f * 0.5f * (loop[pos] + loop[next]);
        pos = next;
        out.addSample (0, start + n, y * 0.35f);
        out.addSample (1, start + n, y * 0.5f);
    }
}

// A soft three-note chord with a slow attack and release.
void addChord (juce::AudioBuffer<float>& out, double rate, double at, double duration)
{
    const double notes[] { 261.63, 329.63, 392.00 }; // C4, E4, G4
    const auto start = (int) (at * rate);
    const auto length = (int) (duration * rate);
    const auto ramp = 0.08 * rate;

    for (int n = 0; n < length && start + n < out.getNumSamples(); ++n)
    {
        const auto t = (double) n / rate;
        // Linear fade in and out over 0.08 s: at 48000 Hz each ramp is 3840 samples, with the
        // envelope held at 1 between them.
        const auto envelope = std::min ({ 1.0, (double) n / ramp, (double) (length - n) / ramp });
        double left = 0.0, right = 0.0;
        for (int k = 0; k < 3; ++k)
        {
            const auto f = notes[k];
            const auto voice = std::sin (twoPi * f * t) + 0.3 * std::sin (twoPi * 2.0 * f * t) + 0.1 * std::sin (twoPi * 3.0 * f * t);
            left += voice * (k == 2 ? 0.6 : 1.0);
            right += voice * (k == 0 ? 0.6 : 1.0);
        }
        out.addSample (0, start + n, (float) (0.12 * envelope * left));
        out.addSample (1, start + n, (float) (0.12 * envelope * right));
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoPhrase (double sampleRate)
{
    juce::AudioBuffer<float> phrase (2, (int) std::ceil (4.5 * sampleRate));
    phrase.clear();
    addHit (phrase, sampleRate, 0.05);
    addPluck (phrase, sampleRate, 1.0, 220.0);
    addChord (phrase, sampleRate, 2.2, 1.6);
    return phrase;
}
