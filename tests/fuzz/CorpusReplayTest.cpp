// Every seed the fuzzers start from, replayed through both entry points as an ordinary test, so a
// crash once found (and added to the corpus) stays fixed.

#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <stdexcept>

namespace
{
// Exception type that only throwFailure raises, so replay can catch a broken fuzz check apart from
// any other exception.
struct CheckFailed : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Installed as the failure handler, it throws instead of returning, so the abort() that follows a
// returning handler is never reached and replay carries on with the next input.
[[noreturn]] void throwFailure (const std::string& message)
{
    throw CheckFailed (message);
}

// Sorted by name so every run replays the files in the same order, which matters because the
// shared processors keep the reverb's tail from one input to the next.
juce::Array<juce::File> corpus (const char* name)
{
    auto files = juce::File (MIRRAVANE_FUZZ_CORPUS_DIR).getChildFile (name).findChildFiles (juce::File::findFiles, false, "*");
    files.sort();
    return files;
}

class CorpusReplay : public ::testing::Test
{
protected:
    void SetUp() override { setFuzzFailureHandler (throwFailure); }

    void TearDown() override
    {
        // Called while the framework is still up; the next test's first input builds fresh
        // processors.
        releaseFuzzTargets();
        setFuzzFailureHandler (nullptr);
    }

    static void replay (const juce::Array<juce::File>& files)
    {
        for (const auto& file : files)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
            const auto* data = static_cast<const uint8_t*> (bytes.getData());

            // Each file goes through both entry points, whichever corpus it came from.
            for (auto* entry : { fuzzSetState, fuzzPresetFile })
            {
                try
                {
                    entry (data, bytes.getSize());
                }
                catch (const CheckFailed& failure)
                {
                    // Records the failure without stopping, so the other entry point and the
                    // remaining files still run.
                    ADD_FAILURE() << file.getFileName() << " through " << (entry == fuzzSetState ? "fuzzSetState" : "fuzzPresetFile")
                                  << ": " << failure.what();
                }
            }
        }
    }
};
} // namespace

TEST_F (CorpusReplay, BothCorporaHaveSeeds)
{
    EXPECT_GE (corpus ("state").size(), 20);
    EXPECT_GE (corpus ("preset").size(), 20);
}

TEST_F (CorpusReplay, StateCorpusPassesBothEntryPoints)
{
    replay (corpus ("state"));
}

TEST_F (CorpusReplay, PresetCorpusPassesBothEntryPoints)
{
    replay (corpus ("preset"));
}
