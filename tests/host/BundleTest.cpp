// The built bundles as other tools read them: the libraries the binaries need at run time, the
// LV2 validator, and the LV2 description read back as RDF triples (sordi), not as our own text.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
// Starts the command with stdout and stderr merged into one captured string. If the process cannot
// start, it returns an empty string and leaves *exitCode as the caller set it, so callers that
// pass -1 still see -1.
juce::String run (const juce::StringArray& command, int* exitCode = nullptr)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    // Reads all the output before waiting, so a child that writes a lot is not left blocked on a
    // full pipe while this process waits for it to exit.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    // The exit code is written only when the caller asks for it; most callers need just the text.
    if (exitCode != nullptr)
        *exitCode = (int) process.getExitCode();
    return output;
}

// `command -v` prints a path only when the tool is on PATH, so any output counts as the tool being
// present.
bool haveTool (const char* name)
{
    return run ({ "sh", "-c", juce::String ("command -v ") + name }).isNotEmpty();
}

// MIRRAVANE_LV2_PATH may name the bundle directory or a file inside it; either way the bundle
// directory is returned, and the LV2 tests read their .ttl files from it.
juce::File lv2Bundle() { return juce::File (MIRRAVANE_LV2_PATH).isDirectory() ? juce::File (MIRRAVANE_LV2_PATH) : juce::File (MIRRAVANE_LV2_PATH).getParentDirectory(); }

// Gathers every .so found recursively in the VST3 bundle and then in the LV2 bundle; the first
// test expects exactly one in each.
std::vector<juce::File> binaries()
{
    std::vector<juce::File> result;
    for (const auto& bundle : { juce::File (MIRRAVANE_VST3_PATH), lv2Bundle() })
        for (const auto& file : bundle.findChildFiles (juce::File::findFiles, true, "*.so"))
            result.push_back (file);
    return result;
}

// The triples of one Turtle file: subject -> predicate -> objects (URIs in <>, literals bare).
struct Graph
{
    // A multimap because one predicate can repeat on a subject, e.g. a plug-in's many lv2:port
    // entries or a choice's scale points.
    std::map<std::string, std::multimap<std::string, std::string>> bySubject;

    // All objects for the pair, in the order sordi printed them; empty when the subject or
    // predicate is absent.
    std::vector<std::string> objects (const std::string& subject, const std::string& predicate) const
    {
        std::vector<std::string> result;
        const auto s = bySubject.find (subject);
        if (s != bySubject.end())
            for (auto [it, end] = s->second.equal_range (predicate); it != end; ++it)
                result.push_back (it->second);
        return result;
    }

    // Gives the single value, or text such as "(0 values)" or "(2 values)", so a missing or
    // repeated property fails an EXPECT_EQ with the count shown instead of silently picking one.
    std::string object (const std::string& subject, const std::string& predicate) const
    {
        const auto all = objects (subject, predicate);
        return all.size() == 1 ? all.front() : std::string ("(" + std::to_string (all.size()) + " values)");
    }
};

// sordi rewrites the Turtle as N-Triples, one fully expanded triple per line, so prefixes and
// abbreviations need no parsing here and each line can be matched alone; lines that do not match
// are skipped.
Graph readTurtle (const juce::File& file)
{
    Graph graph;
    const auto text = run ({ "sordi", "-o", "ntriples", juce::URL (file).toString (false) });
    // Subject is a <URI> or blank node. The predicate is captured without its angle brackets,
    // which is why lookups use bare namespace strings. The object is a URI, a blank node, or a
    // quoted literal with an optional ^^datatype or @language.
    static const std::regex triple (R"(^(<[^>]*>|_:\S+) <([^>]*)> (<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:\^\^<[^>]*>|@\S+)?) \.$)");
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        std::smatch m;
        const auto s = line.toStdString();
        if (! std::regex_match (s, m, triple))
            continue;
        auto object = m[3].str();
        // A literal keeps only the text between its first and last quote, dropping the datatype,
        // e.g. "3"^^<...#integer> becomes 3; escapes inside are kept as written.
        if (object.front() == '"')
            object = object.substr (1, object.find_last_of ('"') - 1);
        graph.bySubject[m[1].str()].emplace (m[2].str(), object);
    }
    return graph;
}

// Namespaces are bare because predicates are stored without brackets; plugin and parameter() carry
// brackets because they are matched as subjects.
const std::string lv2 = "http://lv2plug.in/ns/lv2core#";
const std::string units = "http://lv2plug.in/ns/extensions/units#";
const std::string rdfs = "http://www.w3.org/2000/01/rdf-schema#";
const std::string rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
const std::string atom = "http://lv2plug.in/ns/ext/atom#";
const std::string plugin = "<https://mirravane.audio/plugins/mirravane>";
std::string parameter (const char* id) { return "<https://mirravane.audio/plugins/mirravane:" + std::string (id) + ">"; }
} // namespace

TEST (Bundles, BothBinariesNeedOnlyLibrariesEveryLinuxDesktopHas)
{
    if (! haveTool ("readelf"))
        GTEST_SKIP() << "readelf is not installed";

    // The C library family, X11 and its relatives, the font libraries and ALSA.
    const std::regex allowed (R"(^(libc|libm|libdl|libpthread|librt|ld-linux-x86-64|ld-linux-aarch64|libX\w*|libxcb\w*|libGL|libfontconfig|libfreetype|libasound)\.so(\.\d+)*$)");
    const auto found = binaries();
    ASSERT_EQ (found.size(), 2u) << "expected one VST3 and one LV2 binary";

    for (const auto& binary : found)
    {
        SCOPED_TRACE (binary.getFullPathName());
        const auto dynamic = run ({ "readelf", "-d", binary.getFullPathName() });
        std::set<std::string> needed;
        // Each NEEDED entry in `readelf -d` shows the library in square brackets, e.g.
        // [libc.so.6]; only the text between the brackets is kept.
        for (const auto& line : juce::StringArray::fromLines (dynamic))
            if (line.contains ("(NEEDED)"))
                needed.insert (line.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false).toStdString());

        // Every binary links libc, so its absence means the listing was empty or not parsed, and
        // the loop below would otherwise pass with nothing checked.
        EXPECT_TRUE (needed.count ("libc.so.6")) << "the listing was not read";
        for (const auto& library : needed)
            EXPECT_TRUE (std::regex_match (library, allowed)) << library << " is not on every desktop";
    }
}

TEST (Bundles, TheBinariesNeedNoNewerGlibcThanTheReadmeStatesAndNoSharedCxxRuntime)
{
    if (! haveTool ("objdump"))
        GTEST_SKIP() << "objdump is not installed";

    for (const auto& binary : binaries())
    {
        SCOPED_TRACE (binary.getFullPathName());
        const auto symbols = run ({ "objdump", "-T", binary.getFullPathName() });
        EXPECT_FALSE (symbols.contains ("GLIBCXX_")) << "needs the system's libstdc++";
        EXPECT_FALSE (symbols.contains ("CXXABI_")) << "needs the system's libstdc++";

        // The highest glibc minor version referenced. Splitting on spaces, tabs, newlines and
        // parentheses turns "(GLIBC_2.34)" into GLIBC_2.34; getIntValue then reads leading digits,
        // so "2.34" gives 34 and "2.2.5" gives 2.
        int newest = 0;
        for (const auto& token : juce::StringArray::fromTokens (symbols, " \t\n()", ""))
            if (token.startsWith ("GLIBC_2."))
                newest = std::max (newest, token.fromFirstOccurrenceOf ("GLIBC_2.", false, false).getIntValue());
        // At least one versioned glibc symbol must be seen, or the upper bound below would pass on
        // an empty dump.
        EXPECT_GT (newest, 0);
        EXPECT_LE (newest, 36) << "the README says glibc 2.36 is enough";
    }
}

TEST (LV2Description, TheValidatorFindsNoError)
{
    if (! haveTool ("lv2_validate") || ! haveTool ("sord_validate"))
        GTEST_SKIP() << "lv2_validate (lv2-dev) and sord_validate (sordi) are not installed";

    juce::StringArray command { "lv2_validate" };
    // Only the bundle's top level is searched, without recursion.
    for (const auto& ttl : lv2Bundle().findChildFiles (juce::File::findFiles, false, "*.ttl"))
        command.add (ttl.getFullPathName());
    // The count includes the program name, so 4 means exactly three .ttl files.
    ASSERT_EQ (command.size(), 4) << "manifest, dsp and ui descriptions";

    int exitCode = -1;
    const auto report = run (command, &exitCode);
    // The summary line, the absence of any error line and the exit status are checked separately,
    // since each alone could miss a failure.
    EXPECT_TRUE (report.contains ("Found 0 errors")) << report;
    EXPECT_FALSE (report.contains ("error:")) << report;
    EXPECT_EQ (exitCode, 0) << report;
}

TEST (LV2Description, ParametersCarryUnitsTogglesIntegersAndLabelledChoices)
{
    if (! haveTool ("sordi"))
        GTEST_SKIP() << "sordi is not installed";
    const auto dsp = readTurtle (lv2Bundle().getChildFile ("dsp.ttl"));
    ASSERT_FALSE (dsp.bySubject.empty());

    struct Unit { const char* id; std::string unit; };
    for (const auto& [id, unit] : { Unit { "mix", units + "pc" }, Unit { "decay", units + "s" }, Unit { "predelay", units + "ms" },
                                    Unit { "lowCut", units + "hz" }, Unit { "lfo1Rate", units + "hz" }, Unit { "tailEqGain", units + "db" },
                                    Unit { "freezeNote", units + "midiNote" }, Unit { "mod1Depth", units + "pc" } })
        EXPECT_EQ (dsp.object (parameter (id), units + "unit"), "<" + unit + ">") << id;

    // The bass multiplier's "x" is a unit of the plug-in's own, with a symbol a host can show.
    const auto custom = dsp.object (parameter ("bassMult"), units + "unit");
    // custom is whatever node bassMult's unit points to; its symbol is a literal, so it compares
    // without brackets.
    EXPECT_EQ (dsp.object (custom, units + "symbol"), "x");
    EXPECT_EQ (dsp.object (custom, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"), "<" + units + "Unit>");

    for (const auto* id : { "freeze", "gainMatch", "predelaySync", "decaySync" })
        EXPECT_EQ (dsp.object (parameter (id), rdfs + "range"), "<" + atom + "Bool>") << id;
    for (const auto* id : { "mode", "colour", "freezeMode", "predelayNote", "decayBars", "mod1Source", "freezeNote" })
        EXPECT_EQ (dsp.object (parameter (id), rdfs + "range"), "<" + atom + "Int>") << id;
    EXPECT_EQ (dsp.object (parameter ("decay"), rdfs + "range"), "<" + atom + "Float>");

    // Choices list their entries as labelled scale points, value = index.
    struct Choice { const char* id; std::vector<std::string> labels; };
    for (const auto& [id, labels] : { Choice { "mode", { "Hall", "Plate", "Chamber", "Room", "Cathedral", "Nonlin", "Reverse" } },
                                      Choice { "colour", { "Now", "1980s", "1970s" } },
                                      Choice { "decayBars", { "1/4 bar", "1/2 bar", "1 bar", "2 bars", "4 bars", "8 bars", "16 bars" } } })
    {
        // Keyed by the integer value, so the file's order of scale points does not matter.
        // std::stoi throws on a non-numeric value such as "(0 values)", which gtest reports as a
        // failure.
        std::map<int, std::string> points;
        for (const auto& point : dsp.objects (parameter (id), lv2 + "scalePoint"))
            points[std::stoi (dsp.object (point, rdfValue))] = dsp.object (point, rdfs + "label");
        // Two points with the same value collapse into one key, so the size check also catches
        // duplicates; a missing index then reads back as an empty label.
        ASSERT_EQ (points.size(), labels.size()) << id;
        for (size_t i = 0; i < labels.size(); ++i)
            EXPECT_EQ (points[(int) i], labels[i]) << id << " " << i;
    }

    // Nothing that only ports may carry is left on a parameter.
    for (const auto* id : { "mode", "freeze", "freezeNote" })
        EXPECT_TRUE (dsp.objects (parameter (id), lv2 + "portProperty").empty()) << id;
}

TEST (LV2Description, SidechainPortsAuthorAndClassReadAsAHostShowsThem)
{
    if (! haveTool ("sordi"))
        GTEST_SKIP() << "sordi is not installed";
    const auto dsp = readTurtle (lv2Bundle().getChildFile ("dsp.ttl"));

    // A port with no group maps to an empty string, and a port without exactly one name is keyed
    // by the "(n values)" text.
    std::map<std::string, std::string> groupOfPort; // port name -> group name
    for (const auto& port : dsp.objects (plugin, lv2 + "port"))
    {
        const auto group = dsp.objects (port, "http://lv2plug.in/ns/ext/port-groups#group");
        groupOfPort[dsp.object (port, lv2 + "name")] = group.empty() ? "" : dsp.object (group.front(), lv2 + "name");
    }
    EXPECT_EQ (groupOfPort["Sidechain L"], "Sidechain");
    EXPECT_EQ (groupOfPort["Sidechain R"], "Sidechain");
    EXPECT_EQ (groupOfPort.count ("Audio In 3"), 0u);

    const auto maintainer = dsp.object (plugin, "http://usefulinc.com/ns/doap#maintainer");
    EXPECT_EQ (dsp.object (maintainer, "http://xmlns.com/foaf/0.1/mbox"), "<mailto:support@mirravane.audio>");

    const auto types = dsp.objects (plugin, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    // The plug-in may list several rdf:types, so membership is checked rather than equality.
    EXPECT_NE (std::find (types.begin(), types.end(), "<" + lv2 + "ReverbPlugin>"), types.end());
}

TEST (LV2Description, TheFactoryPresetsAreNamedInFactoryOrder)
{
    if (! haveTool ("sordi"))
        GTEST_SKIP() << "sordi is not installed";
    const auto manifest = readTurtle (lv2Bundle().getChildFile ("manifest.ttl"));
    const char* const names[] { "Concert Hall", "Big Lush Hall", "Vocal Hall 80s", "Dark Hall 70s", "Cathedral",
                                "Endless Cathedral", "Bright Plate", "Vocal Plate", "Drum Plate 80s", "Long Dark Plate",
                                "Tight Room", "Live Room", "Chamber", "Wood Chamber 70s", "Small Ambience", "Air",
                                "Glue", "Gated Drums", "Reverse Swell", "Frozen Pad", "Tuned Freeze", "Breathing Hall",
                                "Ducked Vocal", "Sidechain Pump", "Synced Slap", "One Bar Wash" };

    // A subject counts only when it has exactly one rdf:type equal to pset:Preset; one with two
    // types yields "(2 values)" and is not counted.
    int presets = 0;
    for (const auto& [subject, properties] : manifest.bySubject)
        if (manifest.object (subject, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type") == "<http://lv2plug.in/ns/ext/presets#Preset>")
            ++presets;
    EXPECT_EQ (presets, 26);

    // preset1 .. preset26 load programs 0 .. 25, whose names are the factory list's.
    for (int i = 0; i < 26; ++i)
    {
        // Preset URIs are numbered from 1 and programs from 0, e.g. preset1 carries Program "0"
        // and preset26 carries "25".
        const auto preset = "<https://mirravane.audio/plugins/mirravane:preset" + std::to_string (i + 1) + ">";
        EXPECT_EQ (manifest.object (preset, rdfs + "label"), names[i]) << preset;
        const auto state = manifest.object (preset, "http://lv2plug.in/ns/ext/state#state");
        EXPECT_EQ (manifest.object (state, "https://mirravane.audio/plugins/mirravane:Program"), std::to_string (i)) << preset;
    }
}
