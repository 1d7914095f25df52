// Runs of the built program while another process swaps the output's name: the fault
// shim exchanges two names (RENAME_EXCHANGE) at the one moment that matters, between
// the look at the output and its opening, or between its opening and the copy of its
// attributes. Whatever the name holds then, a PEM file is never written over and a
// replaced file carries only what the file looked at carried.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string UNABLE_TO_OPEN = "QUENDRIL: Unable to open file\r\n";
const std::string EARLIER = "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 0\r\n";

std::vector<std::string> shim(const std::string& watched, const std::string& setting) {
    return {"LD_PRELOAD=" FAULT_SHIM_PATH, "QUENDRIL_SHIM_WATCH=" + watched,
            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0", setting};
}

std::string small_pem() { return pem_header() + poly_line(0, 0, 9, 9, 1, {1, 1}) + "\n"; }

// The name looked at as a FIFO, a PAS file or a link, then holding a PEM file when it
// is opened: the PEM file stays byte for byte, and the run opens nothing.
TEST(QuendrilRaces, ANameSwappedBetweenTheLookAndTheOpenIsNeverWrittenOver) {
    const std::string victim = pem_header() + poly_line(1, 2, 3, 4, 1, {5, 6}) + "\n";
    const struct {
        const char* name;
        void (*make)(const ScratchDir&);
    } cases[] = {
        {"a FIFO", [](const ScratchDir& d) { ASSERT_EQ(::mkfifo(d.path("out.pas").c_str(), 0644), 0); }},
        {"a PAS file", [](const ScratchDir& d) { write_file(d.path("out.pas"), EARLIER); }},
        {"a link to a PAS file in another folder",
         [](const ScratchDir& d) {
             ASSERT_EQ(::mkdir(d.path("elsewhere").c_str(), 0755), 0);
             write_file(d.path("elsewhere/out.pas"), EARLIER);
             ASSERT_EQ(::symlink("elsewhere/out.pas", d.path("out.pas").c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        write_file(dir.path("in.pem"), small_pem());
        write_file(dir.path("board.pem"), victim);
        c.make(dir);
        // For the link, the name that is opened is the link's target.
        const std::string opened = std::string(c.name).find("link") != std::string::npos ? dir.path("elsewhere/out.pas")
                                                                                         : dir.path("out.pas");
        const ProgramRun r =
            run_quendril({"in.pem", "out.pas", "100"}, dir.root,
                         shim(dir.path("in.pem"), "QUENDRIL_SHIM_EXCHANGE_AT_OPEN=" + opened + ":" + dir.path("board.pem")));
        EXPECT_EQ(r.console, UNABLE_TO_OPEN) << c.name;
        EXPECT_EQ(read_file(opened), victim) << c.name << ": the PEM file now under the name";
    }
}

// The target swapped for a link to another file after it was opened: the new file
// gets the attributes of the file opened and checked, never those of the link's file.
TEST(QuendrilRaces, AttributesComeFromTheFileOpenedNotFromTheName) {
    ScratchDir dir;
    write_file(dir.path("in.pem"), small_pem());
    write_file(dir.path("out.pas"), EARLIER);
    write_file(dir.path("secret"), "root's own\n");
    const std::string out = dir.path("out.pas");
    if (::setxattr(out.c_str(), "user.origin", "survey", 6, 0) != 0 ||
        ::setxattr(dir.path("secret").c_str(), "user.secret", "key", 3, 0) != 0) {
        GTEST_SKIP() << "the scratch folder's file system keeps no user attributes; skipped";
    }
    ASSERT_EQ(::symlink(dir.path("secret").c_str(), dir.path("link").c_str()), 0);
    const ProgramRun r = run_quendril({"in.pem", "out.pas", "100"}, dir.root,
                                      shim(dir.path("in.pem"), "QUENDRIL_SHIM_EXCHANGE_AT_FSYNC=" + out + ":" +
                                                                   dir.path("link")));
    EXPECT_EQ(r.console, "Done.\r\n");
    char value[64];
    EXPECT_LT(::lgetxattr(out.c_str(), "user.secret", value, sizeof value), 0) << "the link's file's attribute";
    const ssize_t n = ::lgetxattr(out.c_str(), "user.origin", value, sizeof value);
    EXPECT_EQ(n < 0 ? std::string() : std::string(value, static_cast<size_t>(n)), "survey");
}

}  // namespace
