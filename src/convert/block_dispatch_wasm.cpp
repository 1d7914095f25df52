// The kernels of a WebAssembly build: its module holds SIMD128 instructions, so an
// engine that runs it has them.
#include "convert/block_kernel.h"

extern const BlockKernel WASM_SIMD128_KERNEL;

const BlockKernel* const* available_kernels(size_t& count) {
    static const BlockKernel* const kernels[] = {&PORTABLE_KERNEL, &WASM_SIMD128_KERNEL};
    count = 2;
    return kernels;
}
