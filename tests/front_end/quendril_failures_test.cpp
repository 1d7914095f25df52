// Runs of the built program where something fails: the message, the exit status,
// and what became of both files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string UNABLE_TO_OPEN = "QUENDRIL: Unable to open file\r\n";
const std::string UNABLE_TO_READ = "QUENDRIL: Unable to read file\r\n";
const std::string UNABLE_TO_WRITE = "QUENDRIL: Unable to write file\r\n";

// Enough records that the output runs over several blocks.
std::string large_pem() {
    std::string pem = pem_header();
    for (int i = 0; i < 30000; ++i)
        pem += poly_line(i % 500, i % 300, i % 500 + 40, i % 300 + 30, 3, {0, 0, 40, 0, 40, 30}) + "\n";
    return pem;
}

TEST(QuendrilFailures, AFullDiskIsReportedNotDone) {
    ScratchDir dir;
    write_file(dir.path("in.pem"), large_pem());
    const ProgramRun r = run_quendril({"in.pem", "/dev/full", "100"}, dir.root);
    EXPECT_EQ(r.console, UNABLE_TO_WRITE);
    EXPECT_EQ(r.status, 1);
}

TEST(QuendrilFailures, AReadErrorInTheFirstPassTouchesNoOutput) {
    ScratchDir dir;
    const ProgramRun r = run_quendril({"/proc/self/mem", "out.pas", "100"}, dir.root);
    EXPECT_EQ(r.console, UNABLE_TO_READ);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(dir.path("out.pas")));
}

TEST(QuendrilFailures, AReadErrorInTheSecondPassKeepsWhatWasWritten) {
    ScratchDir dir;
    const std::string in = dir.path("in.pem");
    write_file(in, large_pem());
    const ProgramRun whole = run_quendril({in, "whole.pas", "100"}, dir.root);
    ASSERT_EQ(whole.console, "Done.\r\n");
    const ProgramRun r = run_quendril({in, "cut.pas", "100"}, dir.root,
                                      {"LD_PRELOAD=" FAIL_SECOND_READ_PATH, "QUENDRIL_FAIL_PATH=" + in,
                                       "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
    EXPECT_EQ(r.console, UNABLE_TO_READ);
    EXPECT_EQ(r.status, 1);
    const std::string full = read_file(dir.path("whole.pas"));
    const std::string cut = read_file(dir.path("cut.pas"));
    EXPECT_GT(cut.size(), 1000U);  // the first block's records are there
    EXPECT_LT(cut.size(), full.size());
    EXPECT_EQ(full.compare(0, cut.size(), cut), 0);
}

TEST(QuendrilFailures, InputsThatCannotBeReadTwiceAreRefused) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path("folder"));
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const std::string pipe_path = "/proc/self/fd/" + std::to_string(pipe_ends[0]);
    for (const std::string& input : {std::string("folder"), std::string("fifo"), std::string("/dev/null"), pipe_path}) {
        const ProgramRun r = run_quendril({input, "out.pas", "100"}, dir.root);
        EXPECT_EQ(r.console, UNABLE_TO_OPEN) << input;
        EXPECT_EQ(r.status, 1) << input;
        EXPECT_FALSE(file_exists(dir.path("out.pas"))) << input;
    }
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

TEST(QuendrilFailures, AnOutputThatIsTheInputLeavesItUnchanged) {
    ScratchDir dir;
    const std::string pem = pem_header() + poly_line(0, 0, 9, 9, 1, {1, 1}) + "\n";
    write_file(dir.path("in.pem"), pem);
    std::filesystem::create_directory(dir.path("sub"));
    std::filesystem::create_symlink(dir.path("in.pem"), dir.path("link.pem"));
    std::filesystem::create_hard_link(dir.path("in.pem"), dir.path("hard.pem"));
    for (const char* output : {"in.pem", "./in.pem", "sub/../in.pem", "link.pem", "hard.pem"}) {
        const ProgramRun r = run_quendril({"in.pem", output, "100"}, dir.root);
        EXPECT_EQ(r.console, UNABLE_TO_OPEN) << output;
        EXPECT_EQ(r.status, 1) << output;
        EXPECT_EQ(read_file(dir.path("in.pem")), pem) << output;
    }
}

}  // namespace
