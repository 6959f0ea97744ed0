// The C library's memcmp for the web build, 32 bytes at a time. The one emscripten brings
// compares byte by byte; the display compares every scanned line with the one shown before, and
// that loop was a twentieth of the page's test run.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

extern "C" int memcmp(const void* a, const void* b, size_t n) {
    const auto* l = static_cast<const unsigned char*>(a);
    const auto* r = static_cast<const unsigned char*>(b);
    // Equal stretches are passed over in 128-bit vectors (any bit set in the XOR of the two is a
    // difference); the first byte that differs is then found one by one.
    for (; n >= 32; n -= 32, l += 32, r += 32) {
        const v128_t low = wasm_v128_xor(wasm_v128_load(l), wasm_v128_load(r));
        const v128_t high = wasm_v128_xor(wasm_v128_load(l + 16), wasm_v128_load(r + 16));
        if (wasm_v128_any_true(wasm_v128_or(low, high))) break;
    }
    for (; n >= 16; n -= 16, l += 16, r += 16) {
        if (wasm_v128_any_true(wasm_v128_xor(wasm_v128_load(l), wasm_v128_load(r)))) break;
    }
    for (; n > 0; --n, ++l, ++r) {
        if (*l != *r) return *l - *r;
    }
    return 0;
}
