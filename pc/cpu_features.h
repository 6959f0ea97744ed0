// The processor features the vector kernels need, asked in one place. Every kernel that uses
// instructions beyond the architecture's baseline sits behind VORTANE_X86_KERNELS, is compiled
// with its own target attribute and runs only where HostCpu() says the processor has them; the
// plain loop beside it is the reference and gives the same bits (the build compiles everything
// with -ffp-contract=off, so that no multiply and add are fused into one rounding on any
// processor, and a kernel does its float operations in the plain loop's order). A build for another
// processor, or one configured with VORTANE_VECTOR=OFF (which defines VORTANE_NO_VECTOR), compiles
// only the plain loops.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VORTANE_NO_VECTOR)
#define VORTANE_X86_KERNELS 1
#else
#define VORTANE_X86_KERNELS 0
#endif

namespace pc {

struct CpuFeatures {
    bool avx2 = false;  // 256-bit integer and float vectors, gathers
};

// What this processor offers to the kernels this build carries: all false where the build has
// none, and where the environment holds VORTANE_VECTOR=off (to run the plain loops on a machine
// that has the features, as a check that both give the same output). Asked once; the answer is
// the same for the whole run.
const CpuFeatures& HostCpu();

}  // namespace pc
