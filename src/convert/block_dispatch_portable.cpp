// The kernels of a build for any other processor: the portable one alone.
#include "convert/block_kernel.h"

const BlockKernel* const* available_kernels(size_t& count) {
    static const BlockKernel* const kernels[] = {&PORTABLE_KERNEL};
    count = 1;
    return kernels;
}
