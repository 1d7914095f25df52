// Runs of the built program that turn on who may do what: files of other users and
// write-protected ones, a sticky folder, the temporary file's mode while it is
// written, and the metadata that a replaced file keeps. The cases of an ordinary
// user run as uid and gid 65534 when the test runs as root, and are skipped otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fcntl.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string UNABLE_TO_OPEN = "QUENDRIL: Unable to open file\r\n";
const std::string EARLIER = "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 0\r\n";

std::string small_pem() { return pem_header() + poly_line(0, 0, 9, 9, 1, {1, 1}) + "\n"; }

struct stat status_of(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status;
}

// A scratch folder that uid 65534 may enter and write in, holding in.pem and the
// output the run makes of it (whole.pas).
struct SharedDir {
    SharedDir() {
        ::chmod(dir.root.c_str(), 0777);
        write_file(dir.path("in.pem"), small_pem());
        ::chmod(dir.path("in.pem").c_str(), 0644);
        run_quendril({"in.pem", "whole.pas", "100"}, dir.root);
    }
    ScratchDir dir;
};

#define SKIP_UNLESS_ROOT() \
    if (!can_run_as_nobody()) GTEST_SKIP() << "runs as uid 65534 only when the test runs as root; skipped"

TEST(QuendrilPermissions, AFileTheUserCouldNotWriteIsNotReplaced) {
    SKIP_UNLESS_ROOT();
    SharedDir shared;
    const ScratchDir& dir = shared.dir;
    // The user's own write-protected file, as cp refuses it; root's 0600 file in a
    // folder where the user may make files; the user's unreadable file, which the PEM
    // guard cannot tell from a PEM file.
    struct Case {
        const char* name;
        mode_t mode;
        bool nobodys;
    };
    for (const Case& c : {Case{"write-protected", 0444, true}, Case{"another user's", 0600, false},
                          Case{"unreadable", 0200, true}}) {
        write_file(dir.path("out.pas"), EARLIER);
        if (c.nobodys) give_to_nobody(dir.path("out.pas"));
        ASSERT_EQ(::chmod(dir.path("out.pas").c_str(), c.mode), 0);
        const struct stat before = status_of(dir.path("out.pas"));
        const ProgramRun r = run_program(QUENDRIL_PATH, {"in.pem", "out.pas", "100"}, dir.root, {}, true);
        EXPECT_EQ(r.console, UNABLE_TO_OPEN) << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        const struct stat after = status_of(dir.path("out.pas"));
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
        EXPECT_EQ(read_file(dir.path("out.pas")), EARLIER) << c.name;
        EXPECT_EQ(folder_listing(dir.root), (std::vector<std::string>{"in.pem", "out.pas", "whole.pas"})) << c.name;
        ::unlink(dir.path("out.pas").c_str());
    }
}

// In a sticky folder that is not the user's, another user's writable file cannot be
// renamed over: it is written in place, found when the output is opened.
TEST(QuendrilPermissions, InAStickyFolderAnotherUsersFileIsWrittenInPlace) {
    SKIP_UNLESS_ROOT();
    SharedDir shared;
    const ScratchDir& dir = shared.dir;
    ASSERT_EQ(::chmod(dir.root.c_str(), 01777), 0);
    write_file(dir.path("out.pas"), EARLIER);
    ASSERT_EQ(::chmod(dir.path("out.pas").c_str(), 0666), 0);
    const struct stat before = status_of(dir.path("out.pas"));
    const ProgramRun r = run_program(QUENDRIL_PATH, {"in.pem", "out.pas", "100"}, dir.root, {}, true);
    EXPECT_EQ(r.console, "Done.\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(status_of(dir.path("out.pas")).st_ino, before.st_ino);
    EXPECT_EQ(read_file(dir.path("out.pas")), read_file(dir.path("whole.pas")));
    EXPECT_EQ(folder_listing(dir.root), (std::vector<std::string>{"in.pem", "out.pas", "whole.pas"}));
}

// A dangling link, planted by the user, never makes root create the file it names.
TEST(QuendrilPermissions, ADanglingLinkMakesNoFile) {
    ScratchDir dir;
    write_file(dir.path("in.pem"), small_pem());
    ::symlink((dir.root + "/planted.pas").c_str(), dir.path("out.pas").c_str());
    const ProgramRun r = run_quendril({"in.pem", "out.pas", "100"}, dir.root);
    EXPECT_EQ(r.console, UNABLE_TO_OPEN);
    EXPECT_EQ(folder_listing(dir.root), (std::vector<std::string>{"in.pem", "out.pas"}));
}

// While it is written, the temporary file can be read by its owner only, whatever
// the target's mode will be.
TEST(QuendrilPermissions, TheTemporaryFileIsPrivateUntilComplete) {
    ScratchDir dir;
    write_file(dir.path("in.pem"), small_pem());
    write_file(dir.path("kept.pas"), EARLIER);
    ASSERT_EQ(::chmod(dir.path("kept.pas").c_str(), 0644), 0);
    for (const char* target : {"kept.pas", "new.pas"}) {
        const std::string watched = dir.path("in.pem");
        const ProgramRun r = run_quendril(
            {"in.pem", target, "100"}, dir.root,
            {"LD_PRELOAD=" FAULT_SHIM_PATH, "QUENDRIL_SHIM_WATCH=" + watched,
             "QUENDRIL_SHIM_MODE_AT_WRITE=" + dir.path("mode"), "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
        EXPECT_EQ(r.console, "Done.\r\n") << target;
        EXPECT_EQ(read_file(dir.path("mode")), "600") << target;
        ::unlink(dir.path("mode").c_str());
    }
    EXPECT_EQ(status_of(dir.path("kept.pas")).st_mode & 07777, 0644U);
}

// The access ACL in the kernel's form: the owner rw, user 65534 r, the group r, the mask
// r, others nothing.
// An ACL as the kernel keeps it: a version, then (tag, permissions, id) entries.
std::string acl_of(const std::vector<std::array<uint32_t, 3>>& entries) {
    std::string acl;
    auto put = [&acl](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) acl += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(2, 4);  // version
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
    }
    return acl;
}

std::string access_acl() {
    std::string acl;
    auto put = [&acl](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) acl += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(2, 4);  // version
    const uint32_t entries[][3] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 4, 65534}, {0x04, 4, 0xFFFFFFFF},
                                   {0x10, 4, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}};
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
    }
    return acl;
}

std::string attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, static_cast<size_t>(n));
}

// A replaced file keeps its user.* attributes and its ACL, and gets no trusted.* one.
TEST(QuendrilPermissions, AReplacedFileKeepsItsAttributesAndAcl) {
    ScratchDir dir;
    write_file(dir.path("in.pem"), small_pem());
    write_file(dir.path("out.pas"), EARLIER);
    const std::string out = dir.path("out.pas");
    const std::string acl = access_acl();
    if (::setxattr(out.c_str(), "user.origin", "survey", 6, 0) != 0 ||
        ::setxattr(out.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "the scratch folder's file system keeps no user attributes or ACLs; skipped";
    }
    const bool trusted = ::setxattr(out.c_str(), "trusted.mark", "x", 1, 0) == 0;
    const ino_t before = status_of(out).st_ino;
    const ProgramRun r = run_quendril({"in.pem", "out.pas", "100"}, dir.root);
    EXPECT_EQ(r.console, "Done.\r\n");
    EXPECT_NE(status_of(out).st_ino, before);
    EXPECT_EQ(attribute(out, "user.origin"), "survey");
    EXPECT_EQ(attribute(out, "system.posix_acl_access"), acl);
    if (trusted) {
        EXPECT_EQ(attribute(out, "trusted.mark"), "(none)");
    }
}

constexpr uint32_t ANY = 0xFFFFFFFF;  // the id of an entry that names no one

// A new output in a folder with a default ACL gets exactly what open(..., 0666) gives
// a new file there (the umask then plays no part); a replaced file that had no ACL
// keeps none, not the one its replacement inherited from the folder.
TEST(QuendrilPermissions, AFoldersDefaultAclGivesANewFileWhatOpenWouldAndNoMore) {
    const struct {
        const char* name;
        std::string acl;
    } defaults[] = {
        {"others none", acl_of({{0x01, 7, ANY}, {0x04, 7, ANY}, {0x20, 0, ANY}})},
        {"a named reader and a mask", acl_of({{0x01, 7, ANY}, {0x02, 4, 65534}, {0x04, 5, ANY}, {0x10, 7, ANY},
                                              {0x20, 0, ANY}})},
    };
    for (const auto& d : defaults) {
        ScratchDir dir;
        const std::string folder = dir.path("shared");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        write_file(dir.path("in.pem"), small_pem());
        if (::setxattr(folder.c_str(), "system.posix_acl_default", d.acl.data(), d.acl.size(), 0) != 0) {
            GTEST_SKIP() << "the scratch folder's file system keeps no ACLs; skipped";
        }
        const int probe = ::open((folder + "/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(probe, 0);
        ::close(probe);
        const ProgramRun r = run_quendril({"in.pem", "shared/new.pas", "100"}, dir.root);
        EXPECT_EQ(r.console, "Done.\r\n") << d.name;
        EXPECT_EQ(status_of(folder + "/new.pas").st_mode & 07777, status_of(folder + "/probe").st_mode & 07777)
            << d.name;
        EXPECT_EQ(attribute(folder + "/new.pas", "system.posix_acl_access"),
                  attribute(folder + "/probe", "system.posix_acl_access"))
            << d.name;

        write_file(folder + "/old.pas", EARLIER);
        ASSERT_EQ(::removexattr((folder + "/old.pas").c_str(), "system.posix_acl_access") == 0 || errno == ENODATA,
                  true);
        ASSERT_EQ(::chmod((folder + "/old.pas").c_str(), 0600), 0);
        EXPECT_EQ(run_quendril({"in.pem", "shared/old.pas", "100"}, dir.root).console, "Done.\r\n") << d.name;
        EXPECT_EQ(status_of(folder + "/old.pas").st_mode & 07777, 0600u) << d.name;
        EXPECT_EQ(attribute(folder + "/old.pas", "system.posix_acl_access"), "(none)") << d.name;
    }
}

// Another user's file replaced: where its owner cannot be kept, its set-user-ID and
// set-group-ID bits go too, as cp clears them; where the group can be kept alone
// (the user is in it), it is.
TEST(QuendrilPermissions, AReplacedFileKeepsWhatItsOwnerAndGroupAllow) {
    SKIP_UNLESS_ROOT();
    const struct {
        const char* name;
        mode_t mode;
        gid_t group;
        gid_t group_after;
        mode_t mode_after;
    } cases[] = {
        {"root's set-user-ID file", 04777, 0, 65534, 0777},
        {"root's set-group-ID file of the user's group", 02775, NOBODYS_OTHER_GROUP, NOBODYS_OTHER_GROUP, 0775},
        {"root's file of the user's other group", 0664, NOBODYS_OTHER_GROUP, NOBODYS_OTHER_GROUP, 0664},
    };
    for (const auto& c : cases) {
        SharedDir shared;
        const ScratchDir& dir = shared.dir;
        const std::string out = dir.path("out.pas");
        write_file(out, EARLIER);
        ASSERT_EQ(::chown(out.c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(out.c_str(), c.mode), 0);
        const ProgramRun r = run_program(QUENDRIL_PATH, {"in.pem", "out.pas", "100"}, dir.root, {}, true);
        EXPECT_EQ(r.console, "Done.\r\n") << c.name;
        const struct stat after = status_of(out);
        EXPECT_EQ(after.st_uid, 65534u) << c.name;
        EXPECT_EQ(after.st_gid, c.group_after) << c.name;
        EXPECT_EQ(after.st_mode & 07777, c.mode_after) << c.name;
    }
}

}  // namespace
