# A Linux target other than this machine's, by Debian's cross compiler for
# QUENDRIL_TRIPLE, linked statically so that qemu-user runs the programs and the
# tests with nothing else (packages g++-TRIPLE and qemu-user). Included by the
# toolchain file of each target, which names the triple and the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QUENDRIL_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUENDRIL_TRIPLE}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_FIND_ROOT_PATH /usr/${QUENDRIL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config would find this machine's cairo, which the target cannot link: the
# preview is built without PNG pictures.
set(CMAKE_DISABLE_FIND_PACKAGE_PkgConfig ON)
