// libFuzzer target: the input is a place as --from and --to take it, read and found in a small
// run's outline (see host_inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/host_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzing::PositionHolds(data, size)) __builtin_trap();
    return 0;
}
