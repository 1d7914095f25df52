#include <string_view>

#include "convert/block_kernel.h"

namespace {

// The kernel the build forced by QUENDRIL_KERNEL, empty for the best one there is.
constexpr std::string_view FORCED_KERNEL = QUENDRIL_FORCED_KERNEL;

// Whether a forced kernel keeps the records it runs by itself (QUENDRIL_KERNEL_AS_SHIPPED:
// the benchmark's builds, which measure it as a processor without the others gets it).
constexpr bool AS_SHIPPED = QUENDRIL_FORCED_AS_SHIPPED != 0;

// A forced kernel runs the points of every record, however short: the builds that
// force one are the tests', which take every way of the reader with it.
const BlockKernel& forced(const BlockKernel& kernel) {
    if (AS_SHIPPED) return kernel;
    static BlockKernel running = kernel;
    running.shortest_run = 1;
    return running;
}

const BlockKernel& choose_kernel() {
    size_t count = 0;
    const BlockKernel* const* kernels = available_kernels(count);
    if (!FORCED_KERNEL.empty()) {
        for (size_t i = 0; i < count; ++i) {
            if (kernels[i]->name == FORCED_KERNEL) return forced(*kernels[i]);
        }
        return forced(PORTABLE_KERNEL);  // forced, but this processor lacks it
    }
    return *kernels[count - 1];
}

}  // namespace

const BlockKernel& dispatched_kernel() {
    static const BlockKernel& chosen = choose_kernel();
    return chosen;
}
