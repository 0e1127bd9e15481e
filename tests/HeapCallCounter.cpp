/*
 * Replaces the C allocation functions with wrappers that forward to glibc's internal entry points,
 * first bumping the shared counters when counts() accepts the caller. counts() takes the wrapper's
 * return address and accepts it only on an armed thread and, once onlyFromModule() has stored an
 * executable address range, only inside that range. Sanitizer builds compile no wrappers and
 * report themselves unavailable.
 */
#include "HeapCallCounter.h"

#include <cstddef>
#include <cstring>
#include <link.h>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define MIRRAVANE_OWN_ALLOCATOR 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define MIRRAVANE_OWN_ALLOCATOR 1
#endif

namespace
{
// Per thread, so allocations that other threads make while one test is armed are not counted.
thread_local bool armed = false;
std::atomic<std::uintptr_t> moduleStart { 0 }, moduleEnd { 0 };
heap::Counts heapCounts;

bool counts (const void* caller)
{
    if (! armed)
        return false;
    const auto start = moduleStart.load (std::memory_order_relaxed);
    // With no module range stored, every caller on an armed thread counts.
    if (start == 0)
        return true;
    const auto address = reinterpret_cast<std::uintptr_t> (caller);
    return address >= start && address < moduleEnd.load (std::memory_order_relaxed);
}
} // namespace

heap::Counts& heap::counts() { return heapCounts; }
heap::Armed::Armed() { armed = true; }
heap::Armed::~Armed() { armed = false; }

void heap::clearModule()
{
    moduleStart = 0;
    moduleEnd = 0;
}

bool heap::onlyFromModule (const std::string& fileNamePart)
{
    struct Search
    {
        const std::string& part;
        std::uintptr_t start = 0, end = 0;
    } search { fileNamePart };

    // The module's executable segments, from its program headers.
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
    {
        auto& s = *static_cast<Search*> (data);
        // Skips modules whose path lacks the part; returning 0 lets dl_iterate_phdr go on to the
        // next module.
        if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, s.part.c_str()) == nullptr)
            return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i)
        {
            const auto& segment = info->dlpi_phdr[i];
            // Only loadable executable segments hold code that a return address can point into.
            if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0)
                continue;
            const auto begin = info->dlpi_addr + segment.p_vaddr;
            // The range runs from the lowest segment start to the highest segment end, gaps
            // between segments included.
            s.start = s.start == 0 ? begin : std::min<std::uintptr_t> (s.start, begin);
            s.end = std::max<std::uintptr_t> (s.end, begin + segment.p_memsz);
        }
        // The first matching module ends the walk, so later matches are ignored.
        return 1;
    }, &search);

    // No matching module with an executable segment: the range stored before is left as it was.
    if (search.start == 0)
        return false;
    moduleEnd = search.end;
    moduleStart = search.start;
    return true;
}

#if MIRRAVANE_OWN_ALLOCATOR
bool heap::available() { return false; }
#else
bool heap::available() { return true; }

// glibc's own entry points: the real allocator, without looking anything up.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void __libc_free (void*);
extern "C" void* __libc_memalign (size_t, size_t);

#define CALLER __builtin_extract_return_addr (__builtin_return_address (0))

extern "C" void* malloc (size_t size)
{
    if (counts (CALLER))
        ++heapCounts.malloc;
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size)
{
    if (counts (CALLER))
        ++heapCounts.calloc;
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, size_t size)
{
    if (counts (CALLER))
        ++heapCounts.realloc;
    return __libc_realloc (p, size);
}

extern "C" void free (void* p)
{
    // free of a null pointer does nothing, so it is not counted.
    if (p != nullptr && counts (CALLER))
        ++heapCounts.free;
    __libc_free (p);
}

extern "C" int posix_memalign (void** result, size_t alignment, size_t size)
{
    // Aligned allocations count as malloc calls.
    if (counts (CALLER))
        ++heapCounts.malloc;
    *result = __libc_memalign (alignment, size);
    // 12 is returned as the out-of-memory error; a zero size succeeds whatever the pointer.
    return *result != nullptr || size == 0 ? 0 : 12 /* ENOMEM */;
}

extern "C" void* aligned_alloc (size_t alignment, size_t size)
{
    if (counts (CALLER))
        ++heapCounts.malloc;
    return __libc_memalign (alignment, size);
}

extern "C" void* memalign (size_t alignment, size_t size)
{
    if (counts (CALLER))
        ++heapCounts.malloc;
    return __libc_memalign (alignment, size);
}
#endif
