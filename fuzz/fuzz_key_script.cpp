// libFuzzer target: the input is a key script, read as capture's --keys @FILE reads it and as the
// items of --keys itself (see host_inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/host_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzing::KeyScriptHolds(data, size)) __builtin_trap();
    return 0;
}
