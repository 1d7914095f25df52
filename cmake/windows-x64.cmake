# Windows x64 by mingw-w64 with POSIX threads (package g++-mingw-w64-x86-64), linked
# statically, so that each .exe runs alone; here the tests run under wine (packages
# wine and wine64; set WINEDEBUG=-all to keep wine's own messages off standard error).
# Both compilers are named: GoogleTest's own project enables C.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# This machine's cairo is not the target's: the preview draws SVG only.
set(CMAKE_DISABLE_FIND_PACKAGE_PkgConfig ON)
