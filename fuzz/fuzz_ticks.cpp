// libFuzzer target, the fast one: the same way in as fuzz_loader (the real loader on an emulated
// PC, a module file read through DOS), then a short stretch of playback with the card's sample
// synthesis off. The engine's ticks, every register write, the card's addresses, loops and volume
// ramps all run as they would; only the per-sample mixing, which no check here looks at, is
// skipped.
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "fuzz/fuzz_body.h"

// Every input gets a fresh machine, so that a finding replays exactly; its memories (1 MiB of card
// memory, 640 KiB of conventional memory, the port map) are the bulk of an input's cost when each
// comes as fresh pages from the system. Blocks of a few KiB and more (those, the VGA's memories,
// the card's mixing buffers) go to a cache on release and come back from it for the next machine,
// which clears them as a new one would; the sanitizer's quarantine would otherwise hand out fresh
// pages for each. The sanitizer still sees every block's bounds; only its use-after-free check on
// these blocks is lost.
namespace {

constexpr size_t kCachedBlockBytes = 4 * 1024;
constexpr int kCacheSlots = 64;

struct CachedBlock {
    void* block;
    size_t size;
};
CachedBlock cache[kCacheSlots];
int cached = 0;

// The cache is the harness's own plumbing: no coverage feedback from it, which would only cost.
__attribute__((no_sanitize("coverage"))) void* Allocate(size_t n) {
    if (n >= kCachedBlockBytes) {
        for (int i = 0; i < cached; ++i) {
            if (cache[i].size == n) {
                void* p = cache[i].block;
                cache[i] = cache[--cached];
                return p;
            }
        }
    }
    if (void* p = std::malloc(n > 0 ? n : 1)) return p;
    throw std::bad_alloc();
}

__attribute__((no_sanitize("coverage"))) void Release(void* p) {
    if (p == nullptr) return;
    const size_t n = __sanitizer_get_allocated_size(p);
    if (n >= kCachedBlockBytes && cached < kCacheSlots) {
        cache[cached++] = {p, n};
        return;
    }
    std::free(p);
}

}  // namespace

void* operator new(size_t n) {
    return Allocate(n);
}
void* operator new[](size_t n) {
    return Allocate(n);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, size_t) noexcept {
    Release(p);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p);
}

// The sanitizer holds freed blocks back (its quarantine, 256 MiB by default) to catch a late use;
// the C library's own blocks (a file's buffer, each input's) and the many small ones of every
// machine then keep coming from untouched pages, a fault each, and the process grows to hundreds
// of MiB. 16 MiB still spans several inputs' frees. ASAN_OPTIONS given at run time overrides it.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (fuzzing::PlayWithoutSynthesis(data, size).blocksInUse != 0) __builtin_trap();
    return 0;
}
