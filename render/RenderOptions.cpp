/*
 * Turns the renderer's command line into a RenderOptions value or a UsageError, and later applies
 * each ID=VALUE setting to the processor's parameter state. parseRenderOptions walks the arguments
 * once. Each option takes its value through a small lambda, flags are set, and anything not
 * starting with a dash is kept as a positional name. After the loop, mode checks decide what the
 * positionals mean: information flags first, then --print-ir, --analyze, a --out-dir batch, and
 * last a single render. The small parsers below are strict, so text that is only partly numeric is
 * refused rather than read up to the first bad character.
 */
#include "RenderOptions.h"

#include "acoustics/DecayPlot.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace
{
// Accepts only text that is a whole finite number after trimming: " 3.5 " gives 3.5, while "3.5x",
// "" and "inf" give nullopt.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    // strtod needs a NUL-terminated buffer, and the local copy keeps that buffer alive while end
    // points into it.
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    // The three failures are: nothing was consumed, characters are left over (as in "12ms"), or
    // strtod returned an infinity or NaN, which it accepts as words such as "nan".
    if (end == utf8.c_str() || *end != '\0' || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

// Built on parseNumber, so "4.0" and "1e3" pass as 4 and 1000, but "4.5" fails.
std::optional<int> parseInteger (const juce::String& text)
{
    const auto value = parseNumber (text);
    // The 1e9 cap keeps the cast to int below from overflowing.
    if (! value || ! juce::exactlyEqual (*value, std::floor (*value)) || std::abs (*value) > 1.0e9)
        return std::nullopt;
    return (int) *value;
}

// "START-END" in seconds, both finite, START >= 0 and END > START.
std::optional<RenderOptions::Span> parseSpan (const juce::String& text)
{
    // Example "1.0-3.5": dash is 3, start is 1.0 and end is 3.5. For "-1-2" the dash found is at
    // 2, and the start of -1 is then refused below.
    const auto dash = text.indexOfChar (1, '-'); // a leading minus is the start's sign, not the separator
    if (dash < 0)
        return std::nullopt;

    const auto start = parseNumber (text.substring (0, dash));
    const auto end = parseNumber (text.substring (dash + 1));
    // END must be greater than START, and START must be at least 0, so END is always positive as
    // well.
    if (! start || ! end || *start < 0.0 || *end <= *start)
        return std::nullopt;

    return RenderOptions::Span { *start, *end };
}

// Case-insensitive after trimming. Any other word gives nullopt, which the caller reports as an
// error.
std::optional<bool> parseSwitch (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "on" || t == "true" || t == "yes" || t == "1")
        return true;
    if (t == "off" || t == "false" || t == "no" || t == "0")
        return false;
    return std::nullopt;
}
} // namespace

// The defaults named in this text match the RenderOptions field initialisers: block 512, 120 bpm,
// 4/4, 32 bits and a 1600x1000 plot.
juce::String renderUsage()
{
    return "usage: mirravane-render [options] [INPUT.wav] OUTPUT.wav\n"
           "       mirravane-render [options] --out-dir DIR INPUT.wav [INPUT.wav ...]\n"
           "       mirravane-render --analyze IR.wav [--json] [--plot FILE.png]\n"
           "Renders audio through Mirravane offline. Without INPUT it renders a built-in demo phrase.\n"
           "\n"
           "  --out-dir DIR         render every INPUT with the same settings to DIR/<input name>.wav\n"
           "  --jobs N              renders at once with --out-dir (default: one per core)\n"
           "  --analyze             print the ISO 3382-1 figures of IR.wav per octave band (EDT, T20,\n"
           "                        T30, C50, C80, D50, centre time), or of the --print-ir response\n"
           "  --json                with --analyze: one JSON object instead of the table\n"
           "  --plot FILE.png       with --analyze or --print-ir: a picture of the decay curves, their\n"
           "                        T30 fits and a spectrogram\n"
           "  --plot-size WxH       size of that picture in pixels (default 1600x1000)\n"
           "  --preset NAME         start from a factory or user preset (exact name)\n"
           "  --list-presets        list the factory and user presets\n"
           "  --set ID=VALUE        set a parameter (plain value, choice text, on/off); repeatable,\n"
           "                        applied after --preset\n"
           "  --list-params         list every parameter with its range, default and unit\n"
           "  --sidechain FILE.wav  feed FILE to the sidechain input\n"
           "  --block N             block size in samples (default 512)\n"
           "  --tail SECONDS        extra render after the input ends (default: the decay, at most 30)\n"
           "  --bpm X               host tempo (default 120)\n"
           "  --time-sig N/D        host time signature (default 4/4)\n"
           "  --bits 16|24|32       output sample format (default 32-bit float)\n"
           "  --midi-note NOTE@START-END  hold a MIDI key from START to END seconds (freezes the tail)\n"
           "  --bypass START-END    host bypass from START to END seconds\n"
           "  --print-ir FILE.wav   write the impulse response of the settings (as PRINT IR does) and exit;\n"
           "                        --bpm and --time-sig give the tempo a synced decay or predelay follows\n"
           "  --help                show this text\n"
           "  --version             print the renderer's version (the plug-in's own)\n";
}

// The extension is always replaced by .wav, so "a/take.aiff" and "b/take.wav" both map to
// DIR/take.wav. The batch check in parseRenderOptions refuses that.
juce::File batchOutputFor (const juce::File& outDir, const juce::File& input)
{
    return outDir.getChildFile (input.getFileNameWithoutExtension() + ".wav");
}

std::optional<int> parseNoteName (const juce::String& text)
{
    const auto t = text.trim();
    // Text that parses as a number is never tried as a name, so "128" fails here rather than
    // falling through to the names.
    if (const auto number = parseInteger (t))
        return (*number >= 0 && *number <= 127) ? number : std::nullopt;

    static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    for (int pitch = 11; pitch >= 0; --pitch) // sharps first, so "C#" is not read as "C"
    {
        const juce::String name (names[pitch]);
        if (! t.startsWithIgnoreCase (name))
            continue;

        // The rest after the name must be a whole octave and may be negative: "C-2" gives
        // (−2+2)·12 = 0. Flats are not read: for "Db3" the rest is "b3", which fails.
        const auto octave = parseInteger (t.substring (name.length()));
        if (! octave)
            return std::nullopt;

        const auto note = (*octave + 2) * 12 + pitch; // middle C (60) is C3
        // "G8" gives (8+2)·12+7 = 127 and is accepted. "G#8" gives 128 and is refused.
        return (note >= 0 && note <= 127) ? std::optional<int> (note) : std::nullopt;
    }
    return std::nullopt;
}

// The parameter's type picks how the text is read: a choice by its text or index, a switch by
// parseSwitch, freezeNote by note name, and anything else as a plain number. Every result is then
// checked against the plain range and set in normalised form.
juce::String applySetting (juce::AudioProcessorValueTreeState& state, const RenderOptions::Setting& setting)
{
    auto* parameter = state.getParameter (setting.id);
    if (parameter == nullptr)
        return "unknown parameter ID '" + setting.id + "' (see --list-params)";

    const auto& range = parameter->getNormalisableRange();
    std::optional<double> plain;

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        // A case-insensitive match on the choice text is tried before a numeric index, so a choice
        // whose text is a digit wins over the index with the same digits.
        const auto index = choice->choices.indexOf (setting.value.trim(), true);
        if (index >= 0)
            plain = index;
        else if (const auto number = parseInteger (setting.value))
            plain = *number;

        if (! plain)
            return "'" + setting.value + "' is not a choice of " + setting.id + " (" + choice->choices.joinIntoString (", ") + ")";
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        if (const auto on = parseSwitch (setting.value))
            plain = *on ? 1.0 : 0.0;
        else
            return "'" + setting.value + "' is not on or off for " + setting.id;
    }
    else if (setting.id == "freezeNote")
    {
        plain = parseNoteName (setting.value);
        if (! plain)
            return "'" + setting.value + "' is not a note for " + setting.id + " (a number or a name such as C2)";
    }
    else
    {
        plain = parseNumber (setting.value);
        if (! plain)
            return "'" + setting.value + "' is not a finite number for " + setting.id;
    }

    // This one check covers every branch. For a choice the range is its index range, so with three
    // choices "5" parses but fails here. For a switch the range is 0..1.
    if (*plain < range.start || *plain > range.end)
        return setting.id + " = " + setting.value + " is out of range " + juce::String (range.start) + " .. " + juce::String (range.end);

    // The range converts the plain value to 0..1, which is what setValueNotifyingHost takes.
    parameter->setValueNotifyingHost (range.convertTo0to1 ((float) *plain));
    return {};
}

// Values are checked option by option while scanning. Combinations and the meaning of the
// positional names are checked only after the loop, so the order of options on the command line
// does not matter.
std::variant<RenderOptions, UsageError> parseRenderOptions (const juce::StringArray& args)
{
    RenderOptions options;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Advancing i consumes the next argument, so an option's value is never treated as an
        // option or a positional name. The next argument is taken whatever it is: "--preset
        // --json" sets the preset name to "--json".
        auto value = [&] (juce::String& out) -> bool
        {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        juce::String v;

        // These flags only set a field. Scanning continues, so a later malformed option still
        // returns an error.
        if (arg == "--help" || arg == "-h")
        {
            options.showHelp = true;
        }
        else if (arg == "--version")
        {
            options.showVersion = true;
        }
        else if (arg == "--list-params")
        {
            options.listParams = true;
        }
        else if (arg == "--list-presets")
        {
            options.listPresets = true;
        }
        else if (arg == "--preset")
        {
            if (! value (v) || v.trim().isEmpty())
                return UsageError { "--preset needs a preset name (see --list-presets)" };
            options.preset = v;
        }
        else if (arg == "--set")
        {
            // The split is at the first '=', so the value may itself contain '='. An empty value
            // ("gain=") passes here and is refused later by applySetting.
            if (! value (v) || ! v.containsChar ('=') || v.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                return UsageError { "--set needs ID=VALUE" };
            // Settings are kept in command-line order, and repeated IDs are kept as separate
            // entries.
            options.settings.push_back ({ v.upToFirstOccurrenceOf ("=", false, false).trim(),
                                          v.fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        else if (arg == "--sidechain")
        {
            if (! value (v) || v.isEmpty())
                return UsageError { "--sidechain needs a WAV file" };
            // Relative names are resolved against the working directory at parse time.
            options.sidechain = juce::File::getCurrentWorkingDirectory().getChildFile (v);
        }
        else if (arg == "--block")
        {
            // When the value is missing, n is nullopt, so a missing value and a bad value give the
            // same message.
            const auto n = value (v) ? parseInteger (v) : std::nullopt;
            if (! n || *n < 1 || *n > 65536)
                return UsageError { "--block needs a whole number of samples from 1 to 65536" };
            options.blockSize = *n;
        }
        else if (arg == "--tail")
        {
            const auto seconds = value (v) ? parseNumber (v) : std::nullopt;
            // An unset tail leaves the optional empty, which the usage text describes as "the
            // decay, at most 30".
            if (! seconds || *seconds < 0.0 || *seconds > 600.0)
                return UsageError { "--tail needs seconds from 0 to 600" };
            options.tailSeconds = *seconds;
        }
        else if (arg == "--bpm")
        {
            const auto bpm = value (v) ? parseNumber (v) : std::nullopt;
            // Only a lower bound is checked; any finite positive tempo passes.
            if (! bpm || *bpm <= 0.0)
                return UsageError { "--bpm needs a positive tempo" };
            options.bpm = *bpm;
        }
        else if (arg == "--time-sig")
        {
            // "6/8" gives 6 and 8. Both parts must lie in 1..64, and the denominator is not
            // otherwise restricted.
            const auto ok = value (v) && v.containsChar ('/');
            const auto num = ok ? parseInteger (v.upToFirstOccurrenceOf ("/", false, false)) : std::nullopt;
            const auto den = ok ? parseInteger (v.fromFirstOccurrenceOf ("/", false, false)) : std::nullopt;
            if (! num || ! den || *num < 1 || *den < 1 || *num > 64 || *den > 64)
                return UsageError { "--time-sig needs N/D, for example 6/8" };
            options.timeSigNum = *num;
            options.timeSigDen = *den;
        }
        else if (arg == "--bits")
        {
            const auto bits = value (v) ? parseInteger (v) : std::nullopt;
            if (! bits || (*bits != 16 && *bits != 24 && *bits != 32))
                return UsageError { "--bits needs 16, 24 or 32" };
            options.bits = *bits;
        }
        else if (arg == "--midi-note")
        {
            const auto ok = value (v) && v.containsChar ('@');
            const auto note = ok ? parseNoteName (v.upToFirstOccurrenceOf ("@", false, false)) : std::nullopt;
            const auto span = ok ? parseSpan (v.fromFirstOccurrenceOf ("@", false, false)) : std::nullopt;
            if (! note || ! span)
                return UsageError { "--midi-note needs NOTE@START-END, for example C3@1.0-3.5" };
            // Several notes may be given; overlapping spans are not checked.
            options.notes.push_back ({ *note, span->start, span->end });
        }
        else if (arg == "--print-ir")
        {
            if (! value (v) || v.isEmpty())
                return UsageError { "--print-ir needs a WAV file" };
            options.printIr = juce::File::getCurrentWorkingDirectory().getChildFile (v);
        }
        else if (arg == "--out-dir")
        {
            if (! value (v) || v.isEmpty())
                return UsageError { "--out-dir needs a folder" };
            options.outDir = juce::File::getCurrentWorkingDirectory().getChildFile (v);
        }
        else if (arg == "--jobs")
        {
            const auto n = value (v) ? parseInteger (v) : std::nullopt;
            if (! n || *n < 1 || *n > 256)
                return UsageError { "--jobs needs a whole number from 1 to 256" };
            options.jobs = *n;
        }
        else if (arg == "--analyze" || arg == "--analyse")
        {
            options.analyze = true;
        }
        else if (arg == "--json")
        {
            options.json = true;
        }
        else if (arg == "--plot")
        {
            if (! value (v) || v.isEmpty())
                return UsageError { "--plot needs a PNG file" };
            options.plot = juce::File::getCurrentWorkingDirectory().getChildFile (v);
        }
        else if (arg == "--plot-size")
        {
            // Only a lowercase 'x' separates width and height: "1600x1000" passes, "1600X1000"
            // does not.
            const auto ok = value (v) && v.containsChar ('x');
            const auto w = ok ? parseInteger (v.upToFirstOccurrenceOf ("x", false, false)) : std::nullopt;
            const auto h = ok ? parseInteger (v.fromFirstOccurrenceOf ("x", false, false)) : std::nullopt;
            if (! w || ! h || *w < DecayPlot::minimumWidth || *h < DecayPlot::minimumHeight || *w > DecayPlot::maximumSize
                || *h > DecayPlot::maximumSize)
                return UsageError { "--plot-size needs WxH from " + juce::String (DecayPlot::minimumWidth) + "x"
                                    + juce::String (DecayPlot::minimumHeight) + " to " + juce::String (DecayPlot::maximumSize) + "x"
                                    + juce::String (DecayPlot::maximumSize) + " pixels, for example 1600x1000" };
            options.plotWidth = *w;
            options.plotHeight = *h;
        }
        else if (arg == "--bypass")
        {
            // Several spans may be given; their overlap is not checked.
            const auto span = value (v) ? parseSpan (v) : std::nullopt;
            if (! span)
                return UsageError { "--bypass needs START-END in seconds" };
            options.bypass.push_back (*span);
        }
        else if (arg.startsWith ("-") && arg != "-")
        {
            return UsageError { "unknown option " + arg };
        }
        else
        {
            positional.add (arg);
        }
    }

    // Information requests skip every combination and positional check, so "--help" followed by
    // stray file names is not an error.
    if (options.showHelp || options.showVersion || options.listParams || options.listPresets)
        return options;

    if (options.json && ! options.analyze)
        return UsageError { "--json goes with --analyze" };
    // A default juce::File stands for "not given" throughout these checks.
    if (options.plot != juce::File() && ! options.analyze && options.printIr == juce::File())
        return UsageError { "--plot goes with --analyze or --print-ir" };
    if (options.outDir != juce::File() && (options.analyze || options.printIr != juce::File()))
        return UsageError { "--out-dir renders audio: it does not go with --analyze or --print-ir" };

    const auto cwd = juce::File::getCurrentWorkingDirectory();

    // Checked before --analyze, so "--analyze --print-ir" reaches this branch and analyses the
    // printed response. --preset and --set are allowed here.
    if (options.printIr != juce::File())
    {
        if (! positional.isEmpty())
            return UsageError { "--print-ir writes only its own file: drop " + positional.joinIntoString (" ") };
        return options;
    }

    if (options.analyze)
    {
        if (! options.settings.empty() || options.preset.isNotEmpty())
            return UsageError { "--analyze IR.wav measures a file as it is: --preset and --set go with --print-ir" };
        // Exactly one positional name: the file to measure.
        if (positional.size() != 1)
            return UsageError { "--analyze needs one impulse response: --analyze IR.wav" };
        options.input = cwd.getChildFile (positional[0]);
        return options;
    }

    if (options.outDir != juce::File())
    {
        if (positional.isEmpty())
            return UsageError { "--out-dir needs at least one INPUT.wav" };

        // Keys are full output paths. For each input this finds an earlier input that would write
        // the same file.
        std::map<juce::String, juce::String> taken; // output path -> the input writing it
        for (const auto& name : positional)
        {
            const auto input = cwd.getChildFile (name);
            const auto output = batchOutputFor (options.outDir, input);
            // An input already in DIR with a .wav extension would be overwritten by its own
            // render.
            if (output == input)
                return UsageError { "the render of " + input.getFullPathName() + " would replace it: choose another --out-dir" };
            if (const auto other = taken.find (output.getFullPathName()); other != taken.end())
                return UsageError { other->second + " and " + input.getFullPathName() + " would both write " + output.getFullPathName() };
            taken[output.getFullPathName()] = input.getFullPathName();
            options.inputs.push_back (input);
        }
        return options;
    }

    // Single render: the last name is always the output. With one name, input stays empty, which
    // the header documents as rendering the demo phrase.
    if (positional.isEmpty())
        return UsageError { "missing OUTPUT.wav" };
    if (positional.size() > 2)
        return UsageError { "too many files: give [INPUT.wav] OUTPUT.wav, or --out-dir DIR for many inputs" };
    options.output = cwd.getChildFile (positional[positional.size() - 1]);
    if (positional.size() == 2)
        options.input = cwd.getChildFile (positional[0]);

    return options;
}
