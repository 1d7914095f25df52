# clang with libc++, the compiler and C++ library of macOS, on this machine
# (Debian: clang, libc++-dev, libc++abi-dev). GoogleTest must then be built from its
# sources (QUENDRIL_GTEST_SOURCE): Debian's libgtest is built for libstdc++.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-stdlib=libc++")
