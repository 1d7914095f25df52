// quendril-check's runs that need this machine's own POSIX: a file rewritten under
// the fault shim (LD_PRELOAD) while it is read, and address-space limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A file rewritten at the same size, its time put back (touch -r), is not checked:
// between the openings (told by its change time), and between the first pass and
// the walk where the file system's times tell nothing (told by the bytes read).
TEST(CheckProgram, AFileRewrittenWhileItIsReadIsRefused) {
    for (const std::vector<std::string>& settings :
         {std::vector<std::string>{"QUENDRIL_SHIM_SECOND_OPEN=rewrite"},
          std::vector<std::string>{"QUENDRIL_SHIM_REWRITE_AT_READ=1", "QUENDRIL_SHIM_FROZEN_TIMES=1"}}) {
        ScratchDir dir;
        std::string pem = pem_header();
        for (int i = 0; i < 200; ++i) pem += poly_line(0, 0, 99, 99, 1, {5, 5}) + "\n";
        const std::string path = dir.path("moving.pem");
        write_file(path, pem);
        std::vector<std::string> environment = {"LD_PRELOAD=" FAULT_SHIM_PATH, "QUENDRIL_SHIM_WATCH=" + path,
                                                "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
        environment.insert(environment.end(), settings.begin(), settings.end());
        const ProgramRun p = run_program(QUENDRIL_CHECK_PATH, {path}, dir.root, environment);
        EXPECT_EQ(p.status, 2) << settings[0];
        EXPECT_EQ(p.console, "quendril-check: " + path + ": the file changed while it was read\n") << settings[0];
        EXPECT_EQ(p.out, "") << settings[0];
    }
}

// Short of memory, quendril-check says so and ends with status 2, never by abort.
TEST(CheckProgram, AFailedAllocationIsToldNotAborted) {
    if (SANITIZED) GTEST_SKIP() << "AddressSanitizer needs more address space than the limits leave; skipped";
    ScratchDir dir;
    write_file(dir.path("in.pem"), pem_header() + poly_line(0, 0, 99, 99, 1, {5, 5}) + "\n");
    int told = 0;
    for (const ProgramRun& r : run_under_memory_limits(QUENDRIL_CHECK_PATH, {"in.pem"}, dir.root, 3000, 8000, 250)) {
        EXPECT_EQ(r.signal, 0) << r.console;
        if (r.status == 2) {
            EXPECT_EQ(r.console, "quendril-check: Cannot allocate memory\n");
            ++told;
        } else if (r.status != 127) {
            EXPECT_EQ(r.status, 0) << r.console;
        }
    }
    EXPECT_GT(told, 0) << "no limit let the program load but not allocate";
}

}  // namespace
