// quendril on Windows, run as a user runs it (here under wine): the bundled example's
// bytes and console text, and the output rules of the Windows system layer, each
// checked by the files it leaves.
//
// Not here: the cleanup after Ctrl-C. GenerateConsoleCtrlEvent needs a console that
// the test and the program share, and a program started by a test (under wine or a
// test runner) has none.
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "test_support_windows.h"

namespace {

const std::string EXAMPLE = QUENDRIL_SOURCE_DIR "/examples/example.pem";
const std::string EXAMPLE_PAS = QUENDRIL_SOURCE_DIR "/examples/example.pas";

DWORD attributes(const std::string& path) { return ::GetFileAttributesW(std::filesystem::path(path).c_str()); }
void set_attributes(const std::string& path, DWORD value) {
    ::SetFileAttributesW(std::filesystem::path(path).c_str(), value);
}

TEST(QuendrilWindows, TheBundledExampleAndTheConsoleTextsByteForByte) {
    ScratchDir dir;
    const ProgramRun done = run_quendril({EXAMPLE, dir.path("out.pas"), "95"}, dir.root);
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.console, "Done.\r\n");
    EXPECT_EQ(read_file(dir.path("out.pas")), read_file(EXAMPLE_PAS));

    // Binary streams: the usage screen's CR LF lines gain no second CR.
    const ProgramRun usage = run_quendril({}, dir.root);
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.console.find("Usage:  QUENDRIL infile.pem outfile.pas percent\r\n"), std::string::npos);
    EXPECT_EQ(usage.console.find("\r\r\n"), std::string::npos);
    EXPECT_EQ(run_quendril({"--help"}, dir.root).console, usage.console);
}

TEST(QuendrilWindows, AnExistingFileIsReplacedAndKeepsItsAttributes) {
    ScratchDir dir;
    const std::string out = dir.path("out.pas");
    write_file(out, "an earlier output\r\n");
    set_attributes(out, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_TRUE(attributes(out) & FILE_ATTRIBUTE_HIDDEN) << "set before the run";
    const ProgramRun r = run_quendril({EXAMPLE, out, "95"}, dir.root);
    EXPECT_EQ(r.console, "Done.\r\n");
    EXPECT_EQ(read_file(out), read_file(EXAMPLE_PAS));
    // wine's ReplaceFileW puts the new file in place without the earlier one's
    // attributes, where Windows keeps them: under wine they are not checked.
    if (!under_wine()) {
        EXPECT_TRUE(attributes(out) & FILE_ATTRIBUTE_HIDDEN) << "the attributes of the file replaced";
    }
    EXPECT_EQ(folder_listing(dir.root), std::vector<std::string>{"out.pas"}) << "no temporary file left";
}

// In a folder that everyone may read, the new output may be read as any new file
// there may be: the temporary file's private list is not left on it.
TEST(QuendrilWindows, ANewOutputHasTheAccessThatTheFolderGivesANewFile) {
    ScratchDir dir;
    ASSERT_TRUE(set_access_list(dir.root, "D:P(A;OICI;FA;;;" + user_sid() + ")(A;OICI;FR;;;WD)"));
    make_plain_file(dir.path("plain"));
    const ProgramRun r = run_quendril({EXAMPLE, dir.path("out.pas"), "95"}, dir.root);
    EXPECT_EQ(r.console, "Done.\r\n");
    EXPECT_EQ(read_file(dir.path("out.pas")), read_file(EXAMPLE_PAS));
    EXPECT_EQ(access_list(dir.path("out.pas")), access_list(dir.path("plain")));
}

TEST(QuendrilWindows, RefusalsLeaveTheOutputAsItWas) {
    struct Case {
        const char* name;
        const char* input;     // the bytes of in.pem
        bool read_only;        // out.pas made read-only
        bool second_name;      // out.pas a hard link to in.pem
        const char* console;
    };
    const std::string pem = read_file(EXAMPLE);
    const Case cases[] = {
        {"a read-only output", pem.c_str(), true, false, "QUENDRIL: Unable to open file\r\n"},
        {"the input by a second name", pem.c_str(), false, true, "QUENDRIL: Unable to open file\r\n"},
        {"another version", "@VERSION 9000\r\n", false, false, "QUENDRIL: Cannot convert this version of PEM"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string in = dir.path("in.pem");
        const std::string out = dir.path("out.pas");
        write_file(in, c.input);
        if (c.second_name) {
            ASSERT_TRUE(::CreateHardLinkW(std::filesystem::path(out).c_str(), std::filesystem::path(in).c_str(), nullptr));
        } else {
            write_file(out, "an earlier output\r\n");
        }
        const std::string before = read_file(out);
        if (c.read_only) set_attributes(out, FILE_ATTRIBUTE_READONLY);
        const ProgramRun r = run_quendril({in, out, "95"}, dir.root);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.console, c.console) << c.name;
        EXPECT_EQ(read_file(out), before) << c.name;
        EXPECT_EQ(folder_listing(dir.root), (std::vector<std::string>{"in.pem", "out.pas"})) << c.name;
        set_attributes(out, FILE_ATTRIBUTE_NORMAL);  // so that the folder can be removed
    }
}

TEST(QuendrilWindows, AnOutputHoldingAPemFileIsRefused) {
    ScratchDir dir;
    const std::string swapped = dir.path("my.pem");
    write_file(swapped, read_file(EXAMPLE));
    const ProgramRun r = run_quendril({EXAMPLE, swapped, "95"}, dir.root);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, "QUENDRIL: Unable to open file\r\n");
    EXPECT_EQ(read_file(swapped), read_file(EXAMPLE));
}

TEST(QuendrilWindows, ADeviceNameIsWrittenDirectly) {
    ScratchDir dir;
    for (const char* device : {"NUL", "nul"}) {
        const ProgramRun r = run_quendril({EXAMPLE, device, "95"}, dir.root);
        EXPECT_EQ(r.status, 0) << device;
        EXPECT_EQ(r.console, "Done.\r\n") << device;
        EXPECT_TRUE(folder_listing(dir.root).empty()) << device << ": no file made";
    }
}

// quendril-check and quendril-preview name a file in UTF-8. To a pipe, as here, the
// bytes go out as they are; only a console (not to be had under a test) gets them
// through WriteConsoleW, as the characters whatever its code page.
TEST(QuendrilWindows, CheckAndPreviewNameAFileInUtf8ToAPipe) {
    ScratchDir dir;
    const std::string pem = "Platine_\xc3\xa4.pem";
    write_file(dir.path(pem), read_file(EXAMPLE));
    const ProgramRun checked = run_program(QUENDRIL_CHECK_PATH, {pem, "95"}, dir.root);
    EXPECT_EQ(checked.status, 0) << checked.console;
    EXPECT_EQ(checked.out.rfind(pem + ": 3 records", 0), 0U) << checked.out;
    EXPECT_EQ(run_program(QUENDRIL_CHECK_PATH, {"absent_\xc3\xa4.pem"}, dir.root).console,
              "quendril-check: absent_\xc3\xa4.pem: No such file or directory\n");
    const std::string pas = "Platine_\xc3\xa4.pas";
    write_file(dir.path(pas), "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 3\r\n@TILELINE 0 3 5 5 9 9 5 5\r\n");
    const ProgramRun drawn = run_program(QUENDRIL_PREVIEW_PATH, {pas, "out.svg"}, dir.root);
    EXPECT_EQ(drawn.status, 0);
    EXPECT_EQ(drawn.console,
              "quendril-preview: " + pas + ": warning: the @TILE line says 3, the file holds 1 record\n");
}

// The Windows preview draws SVG only, and says what a Windows user can do instead:
// no package to install, no build to run again.
TEST(QuendrilWindows, ThePreviewDrawsSvgAndSaysWhatToDoForPng) {
    ScratchDir dir;
    const ProgramRun refused = run_program(QUENDRIL_PREVIEW_PATH, {EXAMPLE_PAS, "out.png"}, dir.root);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.console,
              "quendril-preview: out.png: this build draws SVG only: name the picture .svg (or give --svg), or see "
              "the fill on QUENDRIL's web page\n");
    const ProgramRun help = run_program(QUENDRIL_PREVIEW_PATH, {"--help"}, dir.root);
    EXPECT_NE(help.out.find("This build draws SVG only (cairo and libpng were missing when it was built):\n"
                            "  name the picture .svg (or give --svg), or see the fill on QUENDRIL's web page.\n"),
              std::string::npos)
        << help.out;
    EXPECT_EQ(help.out.find("Debian"), std::string::npos);
    EXPECT_TRUE(folder_listing(dir.root).empty());
    EXPECT_EQ(run_program(QUENDRIL_PREVIEW_PATH, {EXAMPLE_PAS, "out.svg"}, dir.root).status, 0);
}

}  // namespace
