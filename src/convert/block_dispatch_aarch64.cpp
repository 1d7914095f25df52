// The kernels of an aarch64 build: NEON is part of every aarch64 processor.
#include "convert/block_kernel.h"

extern const BlockKernel NEON_KERNEL;

const BlockKernel* const* available_kernels(size_t& count) {
    static const BlockKernel* const kernels[] = {&PORTABLE_KERNEL, &NEON_KERNEL};
    count = 2;
    return kernels;
}
