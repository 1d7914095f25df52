// The kernels of an x86-64 build, each offered only where the processor (and the
// operating system, for the AVX registers) has its instructions.
#include "convert/block_kernel.h"

extern const BlockKernel X86_V2_KERNEL;
extern const BlockKernel X86_V3_KERNEL;

const BlockKernel* const* available_kernels(size_t& count) {
    static const BlockKernel* kernels[3];
    static const size_t found = [] {
        size_t n = 0;
        kernels[n++] = &PORTABLE_KERNEL;
        __builtin_cpu_init();
        const bool v2 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
                        __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("popcnt");
        if (v2) kernels[n++] = &X86_V2_KERNEL;
        if (v2 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
            kernels[n++] = &X86_V3_KERNEL;
        return n;
    }();
    count = found;
    return kernels;
}
