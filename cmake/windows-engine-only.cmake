# The Windows build while the system layer has no Windows file yet: the engine's
# arithmetic and the percent's reading, and their tests, which ask nothing of the
# operating system. Included, in place of the rest of the build, only then.
add_library(quendril_arithmetic STATIC
  src/convert/extended.cpp
  src/convert/fill_placement.cpp
  src/convert/pem_reader.cpp
  src/front_end/fill_fraction.cpp
)
target_include_directories(quendril_arithmetic PUBLIC src)
# The placement's module holds the first pass too, which reads through the system
# layer's block reader; these tests never read a file, and a stand-in serves.
file(WRITE ${CMAKE_BINARY_DIR}/read_block_stand_in.cpp [[
#include <io.h>
#include "system/system.h"
int64_t read_block(int handle, void* into, size_t size) { return _read(handle, into, static_cast<unsigned>(size)); }
]])
target_sources(quendril_arithmetic PRIVATE ${CMAKE_BINARY_DIR}/read_block_stand_in.cpp)
message(WARNING "src/system/system_windows.cpp is missing: only the engine's arithmetic and its tests are built")
if(QUENDRIL_TESTS)
  enable_testing()
  include(${CMAKE_CURRENT_LIST_DIR}/googletest.cmake)
  add_executable(quendril_tests
    tests/convert/extended_test.cpp
    tests/front_end/fill_fraction_test.cpp
  )
  target_link_libraries(quendril_tests PRIVATE quendril_arithmetic GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(quendril_tests DISCOVERY_TIMEOUT 120)
endif()
