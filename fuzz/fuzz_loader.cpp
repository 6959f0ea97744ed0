// libFuzzer target: the input is a module file. It goes through the real loader on an emulated
// PC (DOS file reads, the DOS memory arena, card memory writes), then plays for two seconds of
// emulated time, so the engine walks every pattern cell and sample table the load produced.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Whatever the file held, nothing of it stays in DOS memory once the music is stopped.
    if (fuzzing::PlayThroughTheWholeCard(data, size).blocksInUse != 0) __builtin_trap();
    return 0;
}
