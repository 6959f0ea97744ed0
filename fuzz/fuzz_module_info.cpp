// libFuzzer target: the input is a module file as modplay reads it and describes it before the
// player does (see host_inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/host_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzing::ModuleInfoHolds(data, size)) __builtin_trap();
    return 0;
}
