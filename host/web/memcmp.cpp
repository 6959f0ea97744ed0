// The C library's memcmp for the web build, eight bytes at a time. The one emscripten brings
// compares byte by byte; the display compares every scanned line with the one shown before, and
// that loop was a twentieth of the page's test run.
#include <cstddef>
#include <cstdint>

extern "C" int memcmp(const void* a, const void* b, size_t n) {
    const auto* l = static_cast<const unsigned char*>(a);
    const auto* r = static_cast<const unsigned char*>(b);
    for (; n >= 8; n -= 8, l += 8, r += 8) {
        uint64_t x, y;
        __builtin_memcpy(&x, l, 8);  // plain loads: -fno-builtin leaves these alone
        __builtin_memcpy(&y, r, 8);
        if (x != y) break;
    }
    for (; n > 0; --n, ++l, ++r) {
        if (*l != *r) return *l - *r;
    }
    return 0;
}
