#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <variant>
#include <vector>

// Command line of the offline renderer, parsed and checked before any audio is touched.
struct RenderOptions
{
    struct Setting { juce::String id, value; };
    struct HeldNote { int note = 60; double start = 0.0, end = 0.0; };
    struct Span { double start = 0.0, end = 0.0; };

    juce::File input;           // empty: render the built-in demo phrase
    juce::File output;
    juce::File sidechain;
    std::vector<Setting> settings;
    std::vector<HeldNote> notes;
    std::vector<Span> bypass;
    int blockSize = 512;
    std::optional<double> tailSeconds;
    double bpm = 120.0;
    int timeSigNum = 4, timeSigDen = 4;
    int bits = 32;
    juce::File printIr;         // not empty: write the impulse response of the settings there instead
    juce::String preset;        // a factory or user preset by exact name, applied before the settings
    juce::File outDir;          // not empty: render every input in `inputs` to outDir/<input name>.wav
    std::vector<juce::File> inputs;
    int jobs = 0;               // renders at once in a batch; 0: one per core
    bool analyze = false;       // room-acoustic figures of `input` (or of the printed response)
    bool json = false;
    juce::File plot;            // not empty: a picture of the decay there
    int plotWidth = 1600, plotHeight = 1000;
    bool listParams = false;
    bool listPresets = false;
    bool showHelp = false;
    bool showVersion = false;
};

// A usage error: the message is printed and the renderer exits with status 2.
struct UsageError { juce::String message; };

// Parses argv. Returns the options or a UsageError.
std::variant<RenderOptions, UsageError> parseRenderOptions (const juce::StringArray& args);

// Sets one parameter from the command-line text: a plain value, a choice text or index, on/off for a
// switch, a note name for the freeze note. Returns an error message, or an empty string on success.
juce::String applySetting (juce::AudioProcessorValueTreeState& state, const RenderOptions::Setting& setting);

// Parses a MIDI note given as a number (0..127) or a name such as "C3" or "F#2" (middle C is C3).
std::optional<int> parseNoteName (const juce::String& text);

juce::String renderUsage();

// Where a batch writes the render of `input`: outDir/<input name without its extension>.wav.
juce::File batchOutputFor (const juce::File& outDir, const juce::File& input);
