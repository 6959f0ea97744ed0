/*
 * Detects the processor's vector support on the first request and hands the stored answer to later
 * callers.
 */
#include "pc/cpu_features.h"

#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

CpuFeatures Detect() {
    CpuFeatures f;
#if VORTANE_X86_KERNELS
    const char* setting = std::getenv("VORTANE_VECTOR");
    // The match is exact: "OFF" or "0" leaves detection on.
    if (setting && std::strcmp(setting, "off") == 0) return f;
    __builtin_cpu_init();
    f.avx2 = __builtin_cpu_supports("avx2");
#endif
    return f;
}

}  // namespace

const CpuFeatures& HostCpu() {
    static const CpuFeatures features = Detect();
    return features;
}

}  // namespace pc
