#pragma once

// Counts the C heap calls (malloc, calloc, realloc, free and the aligned forms) that a thread makes
// while it is armed. HeapCallCounter.cpp interposes the functions for the whole test binary and
// for every library it loads, so a plug-in's own calls are seen even when it carries its own C++
// run-time. Optionally only calls whose caller lies inside one loaded module count, so that a
// host's allocations around the plug-in's process call are not blamed on the plug-in.
// Instrumented (sanitizer) builds keep their own allocator: there nothing is counted and
// `available()` says so.

#include <atomic>
#include <cstdint>
#include <string>

namespace heap
{
struct Counts
{
    std::atomic<int> malloc { 0 }, calloc { 0 }, realloc { 0 }, free { 0 };

    int total() const { return malloc.load() + calloc.load() + realloc.load() + free.load(); }
    void reset() { malloc = 0; calloc = 0; realloc = 0; free = 0; }
};

Counts& counts();

// Whether the interposed functions are in effect in this build.
bool available();

// Counts only while armed, on the arming thread.
struct Armed
{
    Armed();
    ~Armed();
};

// Restricts counting to callers inside the loaded module whose file name contains `fileNamePart`
// (the plug-in's .so); returns false if no such module is loaded. clearModule() counts every caller.
bool onlyFromModule (const std::string& fileNamePart);
void clearModule();
} // namespace heap
