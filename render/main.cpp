// mirravane-render: runs the plug-in's processor offline, block by block, as a host would.

#include "AnalyseCommand.h"
#include "BatchRender.h"
#include "FileRender.h"
#include "ProgressBar.h"
#include "RenderOptions.h"

#include "export/ImpulseResponsePrint.h"
#include "presets/Presets.h"
#include "presets/UserPresetStore.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <iostream>
#include <unistd.h>

namespace
{
// Usage covers command-line and preset/setting errors; failure covers errors while reading,
// rendering or writing.
enum ExitCode { ok = 0, failure = 1, usage = 2 };

// Writes the message to stderr under the program's name and returns the code, so callers can
// return fail (...) directly.
int fail (const juce::String& message, int code)
{
    std::cerr << "mirravane-render: " << message << std::endl;
    return code;
}

juce::String rangeText (const juce::RangedAudioParameter& parameter)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return choice->choices.joinIntoString ("|");
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return "off|on";

    // Continuous parameters show the text at normalised 0 and 1, which is their lowest and highest
    // value.
    return parameter.getText (0.0f, 0) + " .. " + parameter.getText (1.0f, 0);
}

void listParameters (MirravaneProcessor& processor)
{
    std::cout << "index\tid\tname\trange\tdefault\tunit\n";
    int index = 0;
    // The index counts only ranged parameters, so it can differ from the parameter's position in
    // getParameters() when other kinds come first.
    for (auto* p : processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p))
            std::cout << index++ << '\t' << parameter->getParameterID() << '\t' << parameter->getName (64) << '\t'
                      << rangeText (*parameter) << '\t' << parameter->getText (parameter->getDefaultValue(), 0) << '\t'
                      << parameter->getLabel() << '\n';
}

// Long enough for the tail to die away: the decay time (or its tempo-synced length) plus the predelay.
double defaultTail (const MirravaneProcessor& processor, const RenderOptions& options)
{
    // The engine's own view of the settings, so tempo-synced decay and predelay count as they sound.
    const auto engine = processor.makeEngineParams ({}, false, options.bpm, options.timeSigNum, options.timeSigDen);
    // Decay in seconds plus predelay converted from ms, plus a 0.25 s margin, clamped to 0..30 s:
    // a 2.5 s decay with 20 ms predelay gives 2.77 s.
    return juce::jlimit (0.0, 30.0, (double) engine.decay + engine.predelay * 0.001 + 0.25);
}

void listPresets()
{
    // Tab-separated lines, factory presets first; a user preset's second column is empty unless it
    // is a favourite.
    for (const auto& preset : Presets::factory())
        std::cout << "factory\t" << preset.category << '\t' << preset.name << '\n';
    for (const auto& info : UserPresetStore::list())
        std::cout << "user\t" << (info.favourite ? "favourite" : "") << '\t' << info.name << '\n';
}

// Case-insensitive edit distance, for suggesting what the user may have meant.
int distance (const juce::String& a, const juce::String& b)
{
    // Levenshtein distance kept in one row. Before row[j] is overwritten, it holds the previous
    // row's value, and diagonal holds the previous row's j - 1. For example, "Hall" against "hal"
    // gives 1.
    const auto x = a.toLowerCase(), y = b.toLowerCase();
    std::vector<int> row ((size_t) y.length() + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = (int) j;

    for (int i = 1; i <= x.length(); ++i)
    {
        auto diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= y.length(); ++j)
        {
            const auto above = row[(size_t) j];
            row[(size_t) j] = std::min ({ above + 1, row[(size_t) j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row.back();
}

// Applies the named preset (factory first, then the user's) and returns an empty string, or the
// usage error naming the nearest presets.
juce::String applyPreset (MirravaneProcessor& processor, const juce::String& name)
{
    // Names must match exactly, including case. A factory preset wins over a user preset of the
    // same name, because the factory list is searched first.
    juce::StringArray known;
    for (const auto& preset : Presets::factory())
    {
        if (name == preset.name)
        {
            Presets::apply (processor.apvts, preset);
            return {};
        }
        known.add (preset.name);
    }

    for (const auto& info : UserPresetStore::list())
    {
        if (name == info.name)
        {
            if (! UserPresetStore::load (processor.apvts, info))
                return "the user preset '" + name + "' could not be read";
            return {};
        }
        known.add (info.name);
    }

    // Orders the known names by edit distance to the request; distances are recomputed on every
    // comparison. Only the first three are then kept for the suggestion.
    std::sort (known.begin(), known.end(), [&] (const juce::String& a, const juce::String& b)
               { return distance (a, name) < distance (b, name); });
    known.removeRange (3, known.size());
    return "unknown preset '" + name + "'; nearest: " + known.joinIntoString (", ") + " (see --list-presets)";
}

// The preset, then the settings; an empty string, or the usage error.
juce::String configure (MirravaneProcessor& processor, const RenderOptions& options)
{
    // The preset goes first, so individual settings on the command line override the values it
    // set.
    if (options.preset.isNotEmpty())
        if (const auto error = applyPreset (processor, options.preset); error.isNotEmpty())
            return error;

    for (const auto& setting : options.settings)
        if (const auto error = applySetting (processor.apvts, setting); error.isNotEmpty())
            return error;
    return {};
}

// The PRINT IR button's render, with the tempo of the command line standing in for the host's.
int printImpulseResponse (MirravaneProcessor& processor, const RenderOptions& options)
{
    // These stand in for the host's transport, so tempo-synced decay and predelay in the print
    // follow the command-line tempo.
    processor.hostBpm = options.bpm;
    processor.hostTimeSigNum = options.timeSigNum;
    processor.hostTimeSigDen = options.timeSigDen;

    const auto file = ImpulseResponsePrint::withWavExtension (options.printIr);
    const auto result = ImpulseResponsePrint::render (processor, file);
    if (result.failed())
        return fail (result.getErrorMessage(), failure);

    if (! options.json)
        std::cout << "wrote " << file.getFullPathName() << ": impulse response" << std::endl;

    // Runs when either analysis or a plot was asked for; a plot alone passes analyze as false.
    if (options.analyze || options.plot != juce::File())
        return analyseImpulseResponse (file, options, options.analyze);
    return ok;
}

int run (const juce::StringArray& args)
{
    const auto parsed = parseRenderOptions (args);
    // A parse error prints its message followed by the full usage text and exits with the usage
    // code.
    if (const auto* error = std::get_if<UsageError> (&parsed))
        return fail (error->message + "\n" + renderUsage(), usage);

    const auto& options = std::get<RenderOptions> (parsed);
    if (options.showHelp)
    {
        std::cout << renderUsage();
        return ok;
    }
    if (options.showVersion)
    {
        std::cout << "mirravane-render " << MIRRAVANE_VERSION << std::endl;
        return ok;
    }

    // Analysing a given file needs no processor, so this returns before one is built. With
    // --print-ir, analysis happens instead after the print.
    if (options.analyze && options.printIr == juce::File())
        return analyseImpulseResponse (options.input, options, true);

    MirravaneProcessor processor;
    if (options.listParams)
    {
        listParameters (processor);
        return ok;
    }

    if (options.listPresets)
    {
        listPresets();
        return ok;
    }

    // Both the IR print and the renders below depend on the preset and settings having been
    // applied here first.
    if (const auto error = configure (processor, options); error.isNotEmpty())
        return fail (error, usage);

    if (options.printIr != juce::File())
        return printImpulseResponse (processor, options);

    RenderSetup setup;
    setup.bits = options.bits;
    setup.job.blockSize = options.blockSize;
    setup.job.bpm = options.bpm;
    setup.job.timeSigNum = options.timeSigNum;
    setup.job.timeSigDen = options.timeSigDen;
    setup.job.notes = options.notes;
    setup.job.bypass = options.bypass;
    // The default tail is computed after configure, so it reflects the chosen preset and settings.
    setup.job.tailSeconds = options.tailSeconds ? *options.tailSeconds : defaultTail (processor, options);

    if (options.sidechain != juce::File())
    {
        juce::String error;
        if (! readWavFile (options.sidechain, setup.job.sidechain, setup.sidechainRate, error))
            return fail (error, failure);
    }

    // Batch rendering gives each of its processors the same preset and settings through this
    // callback.
    if (options.outDir != juce::File())
        return renderBatch (options, setup, [&options] (MirravaneProcessor& p) { configure (p, options); });

    // Progress is drawn only when stderr is a terminal. finish() runs before any result or error
    // is printed.
    ProgressBar bar (isatty (STDERR_FILENO) != 0);
    const auto outcome = renderFile (processor, setup, options.input, options.output, [&] (double done) { bar.update (done); });
    bar.finish();
    if (! outcome.ok)
        return fail (outcome.message, failure);

    std::cout << outcome.message << std::endl;
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    // Keeps JUCE initialised for the whole run; argv[0], the program name, is skipped.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return run (args);
}
