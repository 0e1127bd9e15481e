#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Entry points shared by the libFuzzer executables and the corpus replay test. Each takes one input,
// feeds it to the plug-in the way a host or a user would, and checks what must hold afterwards.
// Message thread only; the framework must be initialised (a ScopedJuceInitialiser_GUI).

// The bytes as a saved state handed back by a host: restored, saved again, switched between A and B
// and played.
void fuzzSetState (const uint8_t* data, size_t size);

// The bytes as a file in a private user-preset folder: listed, loaded, flagged, saved again and
// played.
void fuzzPresetFile (const uint8_t* data, size_t size);

// A broken check calls this with a description. The default prints it and aborts, which libFuzzer
// reports as a crash with the input that caused it; a test can throw instead. A handler that
// returns still ends in abort().
using FuzzFailureHandler = void (*) (const std::string& message);
void setFuzzFailureHandler (FuzzFailureHandler);

// Destroys the processors both entry points share and removes the private preset folder; the next
// call builds them afresh. Tests call it before the framework shuts down; a fuzzer never does.
void releaseFuzzTargets();
