// Runs of the built program, comparing the exact bytes of its console text and of
// its output file, and whether the output file was made at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The frame's bytes are CP437, one for each character: a corner, 24 times CD and a corner make 26,
// the same width as the middle line. The terminal test below cuts the frame off by that width.
const std::string USAGE_SCREEN =
    "\r\n"
    "\xC9" +
    std::string(24, '\xCD') +
    "\xBB\r\n"
    "\xBA QUENDRIL - Version 1.0 \xBA\r\n"
    "\xC8" +
    std::string(24, '\xCD') +
    "\xBC\r\n"
    "\r\n"
    "This utility will convert a Version 1.0 PEM file into\r\n"
    "a PAS Programmed-Fill file.  The 'percent' parameter\r\n"
    "corresponds to the percentage of the fill area to occupy.\r\n"
    "\r\n"
    "  Usage:  QUENDRIL infile.pem outfile.pas percent\r\n"
    "\r\n"
    "Example:  QUENDRIL my.pem my.pas 100\r\n"
    "          QUENDRIL my.pem my.pas 95\r\n";

const std::string UNABLE_TO_OPEN = "QUENDRIL: Unable to open file\r\n";
// Unlike the two texts beside it, this one ends without CR LF; the comparisons are exact, so a
// line end added here would fail them.
const std::string WRONG_VERSION = "QUENDRIL: Cannot convert this version of PEM";
const std::string DONE = "Done.\r\n";

// The two records of the worked example, and the seven lines they make at 50 percent.
const std::string EXAMPLE_PEM =
    "@VERSION 10000\nline 2\nline 3\nline 4\nline 5\n"
    "@POLY 0 0 0 0 0 0 0 0 0 100 200 140 230 0 0 0 0 0 0 0 0 0 0 0 0 0 3 0 0 40 0\\\n"
    " 40 30\n"
    "@POLY 0 0 0 0 0 0 0 0 0 120 210 130 220 0 0 0 0 0 0 0 0 0 0 0 0 0 2 0 0 10 10\n";
// Corners are offsets from the record's own box: 0 0, 40 0 and 40 30 start from 100 200. The 40
// units across become 256 to 755 and the 30 units up 318 to 693, about 12.5 for each unit. The
// second record shares that scale and origin, so its 10 units span 125. Each polygon ends by
// repeating its first corner: 3 corners are written as 4, and 2 as 3.
const std::string EXAMPLE_PAS =
    "@VERSION 10000\r\n"
    "\r\n"
    "@SYSENV 0\r\n"
    "@TILE 2\r\n"
    "@TILELINE 0 4 256 318 755 318 \\\r\n"
    "755 693 256 318\r\n"
    "@TILELINE 1 3 505 443 630 568 505 443\r\n";

TEST(QuendrilRun, UsageScreenForAnyOtherArgumentCount) {
    const std::vector<std::vector<std::string>> argument_lists = {
        {}, {"in.pem"}, {"in.pem", "out.pas"}, {"in.pem", "out.pas", "100", "extra"}};
    for (const auto& args : argument_lists) {
        ScratchDir dir;
        // A usable input is present, so a run that began converting in spite of the wrong count
        // could leave an output, which the folder listing would show.
        write_file(dir.path("in.pem"), EXAMPLE_PEM);
        const ProgramRun r = run_quendril(args, dir.root);
        EXPECT_EQ(r.console, USAGE_SCREEN) << args.size() << " arguments";
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(folder_listing(dir.root), std::vector<std::string>{"in.pem"});
    }
}

// The usage screen carries the version: asked for, it is the answer, with status 0.
TEST(QuendrilRun, UsageScreenAskedForIsNoError) {
    for (const char* asked : {"--help", "-h", "--version", "-V"}) {
        ScratchDir dir;
        const ProgramRun r = run_quendril({asked}, dir.root);
        EXPECT_EQ(r.console, USAGE_SCREEN) << asked;
        EXPECT_EQ(r.status, 0) << asked;
        EXPECT_EQ(r.out, "") << asked;
        EXPECT_TRUE(folder_listing(dir.root).empty()) << asked;
    }
    // The request holds only as the sole argument; with a second one it is a wrong argument count
    // again, hence status 2.
    ScratchDir dir;
    EXPECT_EQ(run_quendril({"--help", "extra"}, dir.root).status, 2);
}

TEST(QuendrilRun, UsageFrameOnATerminalIsUtf8) {
    const std::string rule = "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
                             "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550";
    const std::string frame = "\r\n"
                              "\u2554" + rule + "\u2557\r\n"
                              "\u2551 QUENDRIL - Version 1.0 \u2551\r\n"
                              "\u255A" + rule + "\u255D\r\n";
    // That is 2 + 3 * 28 = 86 bytes, so the rest starts at the blank line under the frame. It is
    // plain ASCII, the same bytes in CP437 and UTF-8.
    const size_t frame_bytes = 2 + 3 * (26 + 2);  // in CP437: a CR LF, then three lines of 26 bytes and CR LF
    ScratchDir dir;
    EXPECT_EQ(run_on_a_terminal(QUENDRIL_PATH, {}, dir.root).console, frame + USAGE_SCREEN.substr(frame_bytes));
}

TEST(QuendrilRun, TheWorkedExampleByteForByte) {
    ScratchDir dir;
    write_file(dir.path("in.pem"), EXAMPLE_PEM);
    const ProgramRun r = run_quendril({"in.pem", "out.pas", "50"}, dir.root);
    EXPECT_EQ(r.console, DONE);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir.path("out.pas")), EXAMPLE_PAS);
}

TEST(QuendrilRun, LineEndsCtrlZAndAnExistingOutput) {
    ScratchDir dir;
    std::string crlf;
    // The continued record's backslash is then followed by CR LF, so this input also tests joining
    // lines across a CR.
    for (char c : EXAMPLE_PEM) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The record after the 1A byte has its box at 9 9, away from the others; any effect it had on
    // the output would break the comparison.
    const std::pair<const char*, std::string> inputs[] = {
        {"crlf", crlf},
        {"ctrl-z ends it", EXAMPLE_PEM + "\x1A@POLY 0 0 0 0 0 0 0 0 0 9 9 9 9 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"},
    };
    for (const auto& [name, pem] : inputs) {
        write_file(dir.path("in.pem"), pem);
        // 500 bytes are more than the expected file holds, so a tail left from the earlier content
        // would show.
        write_file(dir.path("out.pas"), std::string(500, 'x'));  // emptied, not appended to
        const ProgramRun r = run_quendril({"in.pem", "out.pas", "50"}, dir.root);
        EXPECT_EQ(r.console, DONE) << name;
        EXPECT_EQ(read_file(dir.path("out.pas")), EXAMPLE_PAS) << name;
    }
}

TEST(QuendrilRun, InputWithoutRecordsGivesTheHeaderAlone) {
    ScratchDir dir;
    // Five header lines as in the worked example, then a line that starts no record: the run still
    // succeeds, with a count of 0.
    write_file(dir.path("in.pem"), "@VERSION 10000\n2\n3\n4\n5\nno record\n");
    const ProgramRun r = run_quendril({"in.pem", "out.pas", "100"}, dir.root);
    EXPECT_EQ(r.console, DONE);
    EXPECT_EQ(read_file(dir.path("out.pas")), "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 0\r\n");
}

TEST(QuendrilRun, RefusalsLeaveTheOutputAlone) {
    struct Case {
        const char* name;
        const char* input;  // nullptr: no input file
        std::string pem;
        const char* output;
        std::string console;
    };
    // The leading blank shows that the version is matched from the very first byte. The last case
    // has a valid input, so its refusal comes from the output path alone.
    const Case cases[] = {
        {"missing input", nullptr, "", "out.pas", UNABLE_TO_OPEN},
        {"empty input", "in.pem", "", "out.pas", WRONG_VERSION},
        {"other version", "in.pem", "@VERSION 20000\n2\n3\n4\n5\n", "out.pas", WRONG_VERSION},
        {"leading blank", "in.pem", " @VERSION 10000\n2\n3\n4\n5\n", "out.pas", WRONG_VERSION},
        {"output folder missing", "in.pem", EXAMPLE_PEM, "no/such/folder/out.pas", UNABLE_TO_OPEN},
    };
    for (const Case& c : cases) {
        for (bool output_exists : {false, true}) {
            ScratchDir dir;
            if (c.input != nullptr) write_file(dir.path(c.input), c.pem);
            const std::string out = dir.path(c.output);
            // The std::string makes this compare text, not pointers. With the missing folder
            // nothing can be written beforehand, so both rounds expect no file.
            if (output_exists && c.output == std::string("out.pas")) write_file(out, "kept");
            const ProgramRun r = run_quendril({c.input != nullptr ? c.input : "absent.pem", c.output, "100"}, dir.root);
            EXPECT_EQ(r.console, c.console) << c.name;
            EXPECT_EQ(r.status, 1) << c.name;
            if (output_exists && c.output == std::string("out.pas")) {
                // The output may not be emptied before the input has been opened and its version
                // accepted.
                EXPECT_EQ(read_file(out), "kept") << c.name;
            } else {
                EXPECT_FALSE(file_exists(out)) << c.name;
            }
        }
    }
}

TEST(QuendrilRun, BundledExampleMatchesItsExpectedFile) {
    ScratchDir dir;
    const std::string source = QUENDRIL_SOURCE_DIR;
    // The output goes to the scratch folder, so the expected file beside the example is not
    // overwritten.
    const ProgramRun r = run_quendril({source + "/examples/example.pem", dir.path("example.pas"), "95"}, dir.root);
    EXPECT_EQ(r.console, DONE);
    EXPECT_EQ(read_file(dir.path("example.pas")), read_file(source + "/examples/example.pas"));
}

}  // namespace
