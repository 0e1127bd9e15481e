#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A short stereo phrase for showing off a reverb: a percussive hit, a plucked tone and a held chord,
// each followed by silence so the tail can be heard. Deterministic: the same samples every time.
juce::AudioBuffer<float> makeDemoPhrase (double sampleRate);
