// libFuzzer target: the input is capture's command line, its words cut at NUL bytes, through its
// option table (see host_inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/host_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzing::CaptureOptionsHold(data, size)) __builtin_trap();
    return 0;
}
