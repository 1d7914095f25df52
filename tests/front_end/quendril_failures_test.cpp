// Runs of the built program where something fails: the message, the exit status,
// and what became of both files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "system/previous_hash.h"
#include "test_support.h"

namespace {

const std::string UNABLE_TO_OPEN = "QUENDRIL: Unable to open file\r\n";
const std::string UNABLE_TO_READ = "QUENDRIL: Unable to read file\r\n";
const std::string UNABLE_TO_WRITE = "QUENDRIL: Unable to write file\r\n";

// Enough records that the output runs over several blocks; the last carries a note
// behind its points, which no pass reads.
std::string large_pem() {
    std::string pem = pem_header();
    for (int i = 0; i < 30000; ++i)
        pem += poly_line(i % 500, i % 300, i % 500 + 40, i % 300 + 30, 3, {0, 0, 40, 0, 40, 30}) + "\n";
    return pem + poly_line(1, 2, 3, 4, 1, {5, 6}) + " a note that no pass reads, kept as drawn\n";
}

// large_pem() with its first box moved and one 16-byte group of its note chosen so
// that a hash whose step can be undone keeps its value.
std::string large_pem_rewritten_to_keep_a_hash() {
    const std::string pem = large_pem();
    const size_t box = pem_header().size() + std::string("@POLY 0 0 0 0 0 0 0 0 0 ").size();
    const size_t group = (pem.rfind(" a note") + 15) / 16 * 16;
    return rewrite_keeping_previous_hash(pem, box, '7', group);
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

// The environment that preloads the fault shim, watching the input at path.
std::vector<std::string> shim(const std::string& watched, const std::vector<std::string>& settings) {
    std::vector<std::string> environment = {"LD_PRELOAD=" FAULT_SHIM_PATH, "QUENDRIL_SHIM_WATCH=" + watched,
                                            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
}

const std::string EARLIER_OUTPUT = "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 0\r\n";

// Each failure once the output is open: the earlier output stays byte for byte and
// nothing new is left in the folder, not even a temporary file.
TEST(QuendrilFailures, AFailedRunLeavesTheEarlierOutputWhole) {
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        std::string console;
        int signal;
    };
    ScratchDir elsewhere;
    const std::string crafted = elsewhere.path("crafted.pem");
    write_file(crafted, large_pem_rewritten_to_keep_a_hash());
    ASSERT_TRUE(previous_hash_alike(large_pem(), read_file(crafted)));  // it fools the old hash
    const Case cases[] = {
        {"a read fails in the second pass", {"QUENDRIL_SHIM_FAIL=read:2:EIO"}, UNABLE_TO_READ, 0},
        {"the input grows", {"QUENDRIL_SHIM_SECOND_OPEN=append"}, UNABLE_TO_READ, 0},
        {"the input shrinks", {"QUENDRIL_SHIM_SECOND_OPEN=shrink"}, UNABLE_TO_READ, 0},
        {"the input is replaced", {"QUENDRIL_SHIM_SECOND_OPEN=replace"}, UNABLE_TO_READ, 0},
        {"the input is rewritten, its time put back", {"QUENDRIL_SHIM_SECOND_OPEN=rewrite"}, UNABLE_TO_READ, 0},
        {"the input is rewritten where times tell nothing",
         {"QUENDRIL_SHIM_SECOND_OPEN=rewrite", "QUENDRIL_SHIM_FROZEN_TIMES=1"},
         UNABLE_TO_READ,
         0},
        {"the input rewritten in place to keep a hash that can be undone, where times tell nothing",
         {"QUENDRIL_SHIM_SECOND_OPEN=copy:" + crafted, "QUENDRIL_SHIM_FROZEN_TIMES=1"},
         UNABLE_TO_READ,
         0},
        {"the input cannot be looked at after the pass", {"QUENDRIL_SHIM_FAIL=fstat:3:EIO"}, UNABLE_TO_READ, 0},
        // Opened: the input twice, the earlier output to look at it and to try it for
        // writing, then the temporary file: a temporary file that cannot be made
        // leaves the earlier output as it was, never written in place.
        {"no space or inode for the temporary file", {"QUENDRIL_SHIM_FAIL=create:1:ENOSPC"}, UNABLE_TO_OPEN, 0},
        {"no quota for the temporary file", {"QUENDRIL_SHIM_FAIL=create:1:EDQUOT"}, UNABLE_TO_OPEN, 0},
        {"too many files open", {"QUENDRIL_SHIM_FAIL=create:1:EMFILE"}, UNABLE_TO_OPEN, 0},
        {"the temporary file's name too long", {"QUENDRIL_SHIM_FAIL=create:1:ENAMETOOLONG"}, UNABLE_TO_OPEN, 0},
        // Opened: the input twice, the output's folder, then the earlier output itself
        // (for reading and writing, then for reading alone).
        {"the earlier output cannot be read by the guard", {"QUENDRIL_SHIM_FAIL=open:4:EACCES,open:5:EACCES"},
         UNABLE_TO_OPEN, 0},
        {"the disk fills at the third block", {"QUENDRIL_SHIM_FAIL=write:3:ENOSPC"}, UNABLE_TO_WRITE, 0},
        {"the first write fails", {"QUENDRIL_SHIM_FAIL=write:1:EIO"}, UNABLE_TO_WRITE, 0},
        {"the sync fails", {"QUENDRIL_SHIM_FAIL=fsync:1:EIO"}, UNABLE_TO_WRITE, 0},
        {"the rename fails", {"QUENDRIL_SHIM_FAIL=rename:1:EIO"}, UNABLE_TO_WRITE, 0},
        {"SIGTERM in the middle", {"QUENDRIL_SHIM_SIGNAL_AT_WRITE=5"}, "", SIGTERM},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Every signal whose default action ends the program; under the sanitizers the
    // faults that they catch themselves are theirs.
    std::vector<int> signals = {SIGINT,  SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,   SIGXFSZ,  SIGXCPU,
                                SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGSTKFLT, SIGABRT, SIGSYS, SIGILL,    SIGTRAP,
                                SIGRTMIN,  SIGRTMIN + 5, SIGRTMAX};
    if (!SANITIZED) signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGFPE});
    for (const int signal : signals) {
        all.push_back({strsignal(signal),
                       {"QUENDRIL_SHIM_SIGNAL_AT_WRITE=5", "QUENDRIL_SHIM_SIGNAL=" + std::to_string(signal)},
                       "",
                       signal});
    }
    for (const Case& c : all) {
        ScratchDir dir;
        const std::string in = dir.path("in.pem");
        const std::string pem = large_pem();
        write_file(in, pem);
        write_file(dir.path("out.pas"), EARLIER_OUTPUT);
        const ProgramRun r = run_quendril({in, "out.pas", "100"}, dir.root, shim(in, c.settings));
        EXPECT_EQ(r.console, c.console) << c.name;
        if (c.signal != 0) {
            EXPECT_EQ(r.signal, c.signal) << c.name;
        } else {
            EXPECT_EQ(r.status, 1) << c.name;
        }
        EXPECT_EQ(read_file(dir.path("out.pas")), EARLIER_OUTPUT) << c.name;
        EXPECT_EQ(folder_listing(dir.root), (std::vector<std::string>{"in.pem", "out.pas"})) << c.name;
    }
}

// A signal from just before the rename on finds the work done: the run ends with
// "Done." and status 0, the output whole; standard error closed does not kill it.
TEST(QuendrilFailures, ASignalAtTheRenameEndsTheRunAsDone) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ScratchDir dir;
        const std::string in = dir.path("in.pem");
        write_file(in, large_pem());
        ASSERT_EQ(run_quendril({in, "whole.pas", "100"}, dir.root).console, "Done.\r\n");
        write_file(dir.path("out.pas"), EARLIER_OUTPUT);
        const ProgramRun r = run_quendril({in, "out.pas", "100"}, dir.root,
                                          shim(in, {"QUENDRIL_SHIM_SIGNAL_AT_RENAME=" + std::to_string(signal)}));
        EXPECT_EQ(r.console, "Done.\r\n") << signal;
        EXPECT_EQ(r.status, 0) << signal;
        EXPECT_EQ(r.signal, 0) << signal;
        EXPECT_EQ(read_file(dir.path("out.pas")), read_file(dir.path("whole.pas"))) << signal;
        EXPECT_EQ(folder_listing(dir.root), (std::vector<std::string>{"in.pem", "out.pas", "whole.pas"})) << signal;
    }
    // Standard error a pipe that nobody reads any more: "Done." cannot go out, and the
    // finished run still ends with status 0 (not 141, by SIGPIPE).
    ScratchDir dir;
    write_file(dir.path("in.pem"), large_pem());
    const ProgramRun r = run_program(
        "bash", {"-c", std::string("\"") + QUENDRIL_PATH + "\" in.pem out.pas 100 2>&1 | true; exit ${PIPESTATUS[0]}"},
        dir.root);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(file_exists(dir.path("out.pas")));
}

// A signal the run was started with ignored stays ignored while the temporary file
// exists, a fault's as well as one from outside, and every other signal still takes
// the temporary file with it.
TEST(QuendrilFailures, AnIgnoredSignalStaysIgnoredAndTheOthersStillCleanUp) {
    struct Case {
        int ignored;
        int raised;
    };
    const Case cases[] = {
        {SIGINT, SIGINT}, {SIGUSR1, SIGUSR1}, {SIGRTMIN + 5, SIGRTMIN + 5}, {SIGTRAP, SIGTRAP},
        {SIGINT, SIGTERM}, {SIGTRAP, SIGQUIT}, {SIGRTMIN + 5, SIGRTMIN + 6},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.ignored) + " ignored, " + std::to_string(c.raised) + " raised";
        ScratchDir dir;
        const std::string in = dir.path("in.pem");
        write_file(in, large_pem());
        ASSERT_EQ(run_quendril({in, "whole.pas", "100"}, dir.root).console, "Done.\r\n");
        write_file(dir.path("out.pas"), EARLIER_OUTPUT);
        // The shell ignores the signal and passes that on; the shim comes in with quendril.
        std::vector<std::string> settings = shim(in, {"QUENDRIL_SHIM_SIGNAL_AT_WRITE=5",
                                                      "QUENDRIL_SHIM_SIGNAL=" + std::to_string(c.raised)});
        settings.erase(settings.begin());
        const ProgramRun r = run_program("bash",
                                         {"-c", "trap '' " + std::to_string(c.ignored) +
                                                    "; export LD_PRELOAD=" FAULT_SHIM_PATH "; exec \"" QUENDRIL_PATH
                                                    "\" in.pem out.pas 100"},
                                         dir.root, settings);
        if (c.ignored == c.raised) {
            EXPECT_EQ(r.console, "Done.\r\n") << name;
            EXPECT_EQ(r.status, 0) << name;
            EXPECT_EQ(read_file(dir.path("out.pas")), read_file(dir.path("whole.pas"))) << name;
        } else {
            EXPECT_EQ(r.console, "") << name;
            EXPECT_EQ(r.signal, c.raised) << name;
            EXPECT_EQ(read_file(dir.path("out.pas")), EARLIER_OUTPUT) << name;
        }
        EXPECT_EQ(folder_listing(dir.root), (std::vector<std::string>{"in.pem", "out.pas", "whole.pas"})) << name;
    }
}

// Interrupted calls are retried, and a temporary file that cannot be made leaves the
// output written in place: either way the run is whole.
TEST(QuendrilFailures, RetriedCallsAndWritingInPlaceGiveTheWholeFile) {
    ScratchDir dir;
    const std::string in = dir.path("in.pem");
    write_file(in, large_pem());
    ASSERT_EQ(run_quendril({in, "whole.pas", "100"}, dir.root).console, "Done.\r\n");
    const std::string whole = read_file(dir.path("whole.pas"));
    // The first file made is the temporary file, which a folder may refuse (EACCES, EPERM).
    for (const char* setting : {"QUENDRIL_SHIM_FAIL=write:2:EINTR", "QUENDRIL_SHIM_FAIL=read:1:EINTR",
                                "QUENDRIL_SHIM_FAIL=create:1:EACCES", "QUENDRIL_SHIM_FAIL=create:1:EPERM"}) {
        write_file(dir.path("out.pas"), EARLIER_OUTPUT);
        struct stat before {};
        ASSERT_EQ(::stat(dir.path("out.pas").c_str(), &before), 0);
        const ProgramRun r = run_quendril({in, "out.pas", "100"}, dir.root, shim(in, {setting}));
        EXPECT_EQ(r.console, "Done.\r\n") << setting;
        EXPECT_EQ(r.status, 0) << setting;
        EXPECT_EQ(read_file(dir.path("out.pas")), whole) << setting;
        struct stat after {};
        ASSERT_EQ(::stat(dir.path("out.pas").c_str(), &after), 0);
        if (std::string(setting).find("create") != std::string::npos) {
            EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
        }
        EXPECT_EQ(folder_listing(dir.root), (std::vector<std::string>{"in.pem", "out.pas", "whole.pas"})) << setting;
    }
}

// Failures before the output is written: the message, and no file that was not there before.
TEST(QuendrilFailures, RefusalsLeaveNoNewFile) {
    const std::pair<const char*, const char*> cases[] = {
        {"QUENDRIL_SHIM_FAIL=fcntl:1:EIO", "the first opening's flags"},
        {"QUENDRIL_SHIM_FAIL=fcntl:2:EIO", "the first opening's flags, set"},
        {"QUENDRIL_SHIM_FAIL=fstat:1:EIO", "the first opening's status"},
        {"QUENDRIL_SHIM_FAIL=fstat:2:EIO", "the second opening's status"},
        {"QUENDRIL_SHIM_FAIL=create:1:EACCES,fstat:3:EIO", "a file made in place, then its status"},
        {"QUENDRIL_SHIM_FAIL=create:1:EACCES,create:2:ENOSPC", "no temporary file, nor the file itself"},
    };
    for (const auto& [setting, name] : cases) {
        ScratchDir dir;
        const std::string in = dir.path("in.pem");
        write_file(in, large_pem());
        const ProgramRun r = run_quendril({in, "out.pas", "100"}, dir.root, shim(in, {setting}));
        EXPECT_EQ(r.console, UNABLE_TO_OPEN) << name;
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(folder_listing(dir.root), std::vector<std::string>{"in.pem"}) << name;
    }
}

// quendril my.pas my.pem 95: a PEM file named as the output is never emptied, while
// an earlier PAS output may be written over as before.
TEST(QuendrilFailures, SwappedArgumentsLeaveBothFiles) {
    ScratchDir dir;
    std::string crlf;
    for (char c : pem_header() + poly_line(0, 0, 9, 9, 1, {1, 1}) + "\n")
        crlf += c == '\n' ? "\r\n" : std::string(1, c);
    for (const std::string& pem : {pem_header() + poly_line(0, 0, 9, 9, 1, {1, 1}) + "\n", crlf}) {
        write_file(dir.path("my.pem"), pem);
        ASSERT_EQ(run_quendril({"my.pem", "my.pas", "95"}, dir.root).console, "Done.\r\n");
        const std::string pas = read_file(dir.path("my.pas"));
        const ProgramRun swapped = run_quendril({"my.pas", "my.pem", "95"}, dir.root);
        EXPECT_EQ(swapped.console, UNABLE_TO_OPEN);
        EXPECT_EQ(swapped.status, 1);
        EXPECT_EQ(read_file(dir.path("my.pem")), pem);
        EXPECT_EQ(read_file(dir.path("my.pas")), pas);
        const ProgramRun again = run_quendril({"my.pem", "my.pas", "95"}, dir.root);
        EXPECT_EQ(again.console, "Done.\r\n");
        EXPECT_EQ(read_file(dir.path("my.pas")), pas);
        EXPECT_EQ(folder_listing(dir.root), (std::vector<std::string>{"my.pas", "my.pem"}));
    }
}

// Every PEM file, however it is written, is kept from being emptied; a PAS file and
// other files are written over.
TEST(QuendrilFailures, ThePemGuardKeepsEveryPemFile) {
    ScratchDir dir;
    write_file(dir.path("in.pem"), pem_header() + poly_line(0, 0, 9, 9, 1, {1, 1}) + "\n");
    ASSERT_EQ(run_quendril({"in.pem", "plain.pas", "100"}, dir.root).console, "Done.\r\n");
    const std::string pas = read_file(dir.path("plain.pas"));
    for (const GuardCase& c : guard_cases()) {
        write_file(dir.path("out.pas"), c.bytes);
        const ProgramRun r = run_quendril({"in.pem", "out.pas", "100"}, dir.root);
        EXPECT_EQ(r.console, c.kept ? UNABLE_TO_OPEN : "Done.\r\n") << c.name;
        EXPECT_EQ(r.status, c.kept ? 1 : 0) << c.name;
        EXPECT_EQ(read_file(dir.path("out.pas")), c.kept ? c.bytes : pas) << c.name;
    }
    EXPECT_EQ(folder_listing(dir.root), (std::vector<std::string>{"in.pem", "out.pas", "plain.pas"}));
}

mode_t mode_of(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(QuendrilFailures, ANewFileTakesTheUmaskAnExistingOneKeepsItsMode) {
    ScratchDir dir;
    write_file(dir.path("in.pem"), pem_header() + poly_line(0, 0, 9, 9, 1, {1, 1}) + "\n");
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}, {002, 0664}}) {
        ::unlink(dir.path("new.pas").c_str());
        const mode_t old = ::umask(mask);
        const ProgramRun r = run_quendril({"in.pem", "new.pas", "100"}, dir.root);
        ::umask(old);
        EXPECT_EQ(r.console, "Done.\r\n");
        EXPECT_EQ(mode_of(dir.path("new.pas")), mode) << std::oct << mask;
    }
    // The special bits (set-user-ID, set-group-ID, sticky) are kept with the rest.
    for (const mode_t mode : {0640, 04755, 02750, 01644, 07700}) {
        write_file(dir.path("kept.pas"), "earlier");
        ASSERT_EQ(::chmod(dir.path("kept.pas").c_str(), mode), 0);
        const mode_t old = ::umask(0);
        const ProgramRun r = run_quendril({"in.pem", "kept.pas", "100"}, dir.root);
        ::umask(old);
        EXPECT_EQ(r.console, "Done.\r\n") << std::oct << mode;
        EXPECT_EQ(mode_of(dir.path("kept.pas")), mode) << std::oct << mode;
        EXPECT_EQ(read_file(dir.path("kept.pas")), read_file(dir.path("new.pas"))) << std::oct << mode;
    }
}

TEST(QuendrilFailures, ALinkIsWrittenThroughAndStaysALink) {
    ScratchDir dir;
    write_file(dir.path("in.pem"), pem_header() + poly_line(0, 0, 9, 9, 1, {1, 1}) + "\n");
    ASSERT_EQ(run_quendril({"in.pem", "plain.pas", "100"}, dir.root).console, "Done.\r\n");
    const std::string pas = read_file(dir.path("plain.pas"));
    std::filesystem::create_directory(dir.path("sub"));
    write_file(dir.path("sub/real.pas"), EARLIER_OUTPUT);
    std::filesystem::create_symlink("sub/real.pas", dir.path("link.pas"));
    std::filesystem::create_symlink("link.pas", dir.path("link2.pas"));
    std::filesystem::create_symlink("sub/later.pas", dir.path("dangling.pas"));
    for (const char* link : {"link.pas", "link2.pas"}) {
        const ProgramRun r = run_quendril({"in.pem", link, "100"}, dir.root);
        EXPECT_EQ(r.console, "Done.\r\n") << link;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path(link))) << link;
        EXPECT_EQ(read_file(dir.path(link)), pas) << link;
    }
    EXPECT_EQ(read_file(dir.path("sub/real.pas")), pas);
    // A dangling link is not followed to make the file it names (as cp refuses it).
    const ProgramRun dangling = run_quendril({"in.pem", "dangling.pas", "100"}, dir.root);
    EXPECT_EQ(dangling.console, UNABLE_TO_OPEN);
    EXPECT_EQ(dangling.status, 1);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("dangling.pas")));
    EXPECT_EQ(folder_listing(dir.path("sub")), (std::vector<std::string>{"real.pas"}));
}

TEST(QuendrilFailures, DevicesAndFifosAreWrittenDirectly) {
    ScratchDir dir;
    write_file(dir.path("in.pem"), pem_header() + poly_line(0, 0, 9, 9, 1, {1, 1}) + "\n");
    ASSERT_EQ(run_quendril({"in.pem", "plain.pas", "100"}, dir.root).console, "Done.\r\n");
    const ProgramRun null_run = run_quendril({"in.pem", "/dev/null", "100"}, dir.root);
    EXPECT_EQ(null_run.console, "Done.\r\n");
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_file(dir.path("fifo")); });
    const ProgramRun fifo_run = run_quendril({"in.pem", "fifo", "100"}, dir.root);
    reader.join();
    EXPECT_EQ(fifo_run.console, "Done.\r\n");
    EXPECT_EQ(received, read_file(dir.path("plain.pas")));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path("fifo")));
    EXPECT_EQ(folder_listing(dir.root), (std::vector<std::string>{"fifo", "in.pem", "plain.pas"}));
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
