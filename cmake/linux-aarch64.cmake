# Linux on 64-bit ARM, run here under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUENDRIL_TRIPLE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
