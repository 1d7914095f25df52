# GoogleTest for the tests: the installed one, or, when QUENDRIL_GTEST_SOURCE names
# its sources, built here with the project's own compiler and C++ library (a cross
# compiler, or clang with libc++, cannot link Debian's libgtest). Both give the
# targets GTest::gtest and GTest::gtest_main.
if(QUENDRIL_GTEST_SOURCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QUENDRIL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(target gtest gtest_main)
    # Its warnings are not ours to mend, and -Werror must not stop on them.
    target_compile_options(${target} PRIVATE -w)
    if(NOT TARGET GTest::${target})  # newer GoogleTest makes these names itself
      add_library(GTest::${target} ALIAS ${target})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
