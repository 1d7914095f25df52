// The preview's warnings end to end: a fill that is plainly wrong, counts as
// quendril-check gives them, and a file quendril never writes, each drawn all the
// same, with status 0.
#include <gtest/gtest.h>

#include <string>

#include "preview_run.h"

namespace {

// Feeds the preview small .pas files written by hand and compares its whole console output with
// the text expected, so a missing, extra or reordered warning fails as surely as a misspelt one.
// Each run must still end with status 0. The first test goes through faults in the records and
// their points, the second through line ends, where the drawing must also match that of the CR LF
// file.
const std::string WARNING = "quendril-preview: in.pas: warning: ";

std::string header_of(int tiles) {
    return "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE " + std::to_string(tiles) + "\r\n";
}

TEST(PreviewWarnings, PlainlyWrongFillsAreDrawnWithAWarning) {
    const std::string square = "@TILELINE 0 5 10 10 100 10 100 100 10 100 10 10\r\n";
    struct Case {
        const char* name;
        std::string pas;
        std::string warnings;
    };
    // A record counts as without points when its number of pairs is 0 or 1, as tiles 1 and 2 show.
    // Where two warnings are due, their order is part of what is expected. The square's limit is
    // also pinned: x = 1024 already lies outside it.
    const Case cases[] = {
        {"as quendril writes it", HEADER + square, ""},
        {"no records", header_of(0), WARNING + "the file holds no records: the fill is empty\n"},
        {"no records, and a @TILE count", header_of(2),
         WARNING + "the @TILE line says 2, the file holds 0 records\n" + WARNING +
             "the file holds no records: the fill is empty\n"},
        {"one record, and a @TILE count", header_of(2) + square,
         WARNING + "the @TILE line says 2, the file holds 1 record\n"},
        {"a record without points", HEADER + "@TILELINE 0 1 0 0\r\n",
         WARNING + "1 record without points, the first tile 0 at line 5: it closes on one pair alone\n"},
        {"records without points", header_of(3) + square + "@TILELINE 1 0 7 7\r\n@TILELINE 2 1 0 0\r\n",
         WARNING + "2 records without points, the first tile 1 at line 6: it closes on one pair alone\n"},
        {"every point on one spot", header_of(2) + "@TILELINE 0 3 512 512 512 512 512 512\r\n" +
                                        "@TILELINE 1 2 512 512 512 512\r\n",
         WARNING + "every point lies on one spot, (512, 512): the fill has no area\n"},
        {"one point", HEADER + "@TILELINE 0 2 -3 1030 -3 1030\r\n",
         WARNING + "every point lies on one spot, (-3, 1030): the fill has no area\n" + WARNING +
             "1 point lies outside the fill square, drawn in orange\n"},
        // The closing pair repeats the first point: it is not counted again.
        {"the closing pair beyond the square", HEADER + "@TILELINE 0 4 -5 10 20 10 20 20 -5 10\r\n",
         WARNING + "1 point lies outside the fill square, drawn in orange\n"},
        {"points beyond the square", HEADER + "@TILELINE 0 4 -5 10 1024 10 20 20 -5 10\r\n",
         WARNING + "2 points lie outside the fill square, drawn in orange\n"},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case, so that out.svg can only come from this run.
        ScratchDir dir;
        write_file(dir.path("in.pas"), c.pas);
        const ProgramRun r = preview(dir, {"in.pas", "out.svg"});
        EXPECT_EQ(r.console, c.warnings) << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_TRUE(file_exists(dir.path("out.svg"))) << c.name;
    }
    // The picture itself must also show a record without points, titled with its tile, pair count
    // and line.
    ScratchDir dir;
    write_file(dir.path("in.pas"), HEADER + "@TILELINE 0 1 0 0\r\n");
    ASSERT_EQ(preview(dir, {"in.pas", "out.svg"}).status, 0);
    EXPECT_NE(read_file(dir.path("out.svg")).find("<title>tile 0: 1 pair, line 5</title>"), std::string::npos);
}

// A file whose lines end in LF alone: drawn as its CR LF form is, with a warning
// naming the first such line.
TEST(PreviewWarnings, LfLineEndsAreDrawnWithAWarning) {
    const std::string pas = "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 2\r\n@TILELINE 0 4 10 10 100 10 \\\r\n"
                            "100 100 10 10\r\n@TILELINE 1 2 5 5 5 5\r\n";
    std::string lf;
    for (char c : pas) {
        if (c != '\r') lf += c;
    }
    const std::string later_lf = pas.substr(0, pas.size() - 2) + "\n";
    const std::string warning = WARNING + "line %d ends in LF alone, not CR LF: quendril never writes such a file, "
                                          "and a machine may refuse it\n";
    ScratchDir dir;
    write_file(dir.path("in.pas"), pas);
    // The CR LF form must draw without a warning; its picture is the reference for both LF forms.
    ASSERT_EQ(preview(dir, {"in.pas", "crlf.svg"}).console, "");
    for (const auto& [bytes, line] : {std::pair{lf, 1}, std::pair{later_lf, 7}}) {
        write_file(dir.path("in.pas"), bytes);
        for (const char* picture : {"lf.svg", "lf.png"}) {
            const ProgramRun r = preview(dir, {"in.pas", picture});
            std::string expected = warning;
            // Fills the placeholder in a fresh copy, since the replacement uses it up and the next
            // run needs it again.
            expected.replace(expected.find("%d"), 2, std::to_string(line));
            EXPECT_EQ(r.console, expected) << picture;
            EXPECT_EQ(r.status, 0) << picture;
        }
        // Both forms were read under the name in.pas, so the line ends are the only difference
        // that could show in the bytes.
        EXPECT_EQ(read_file(dir.path("lf.svg")), read_file(dir.path("crlf.svg"))) << line;
    }
}

}  // namespace
