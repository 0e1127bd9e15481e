// The libFuzzer side of one fuzz executable; MIRRAVANE_FUZZ_ENTRY names the entry point it drives.
#include "fuzz/FuzzTargets.h"

#include <juce_events/juce_events.h>


extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never shut down: the process ends with the run, and the framework's statics go at exit in an
    // order its shutdown does not expect. The targets' processors live to the end as well.
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    MIRRAVANE_FUZZ_ENTRY (data, size);
    return 0;
}
