# Linux on IBM Z, a big-endian machine, run here under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QUENDRIL_TRIPLE s390x-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
