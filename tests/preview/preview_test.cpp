// quendril-preview end to end: PAS files that quendril writes from small fixtures are
// drawn, the SVG is rendered by rsvg-convert, and pixels of the picture are checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "png_pixels.h"
#include "test_support.h"

void PrintTo(const Rgba& p, std::ostream* os) { *os << "(" << p.r << ", " << p.g << ", " << p.b << ")"; }

namespace {

const std::string HEADER = "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 1\r\n";

// The fill square at 1 unit per pixel, the picture's top left at (-16, 1040).
int column_of(int x) { return x + 16; }
int row_of(int y) { return 1039 - y; }

bool near(const Rgba& pixel, int r, int g, int b) {
    return std::abs(pixel.r - r) <= 8 && std::abs(pixel.g - g) <= 8 && std::abs(pixel.b - b) <= 8;
}

// Converts pem at percent with quendril, draws it and renders it; the picture.
Picture preview_of(const ScratchDir& dir, const std::string& pem, const char* percent) {
    write_file(dir.path("in.pem"), pem);
    EXPECT_EQ(run_quendril({"in.pem", "in.pas", percent}, dir.root).console, "Done.\r\n");
    const ProgramRun drawn = run_program(QUENDRIL_PREVIEW_PATH, {"in.pas", "in.svg"}, dir.root);
    EXPECT_EQ(drawn.status, 0) << drawn.console;
    const ProgramRun rendered = run_program("rsvg-convert", {"-o", "in.png", "in.svg"}, dir.root);
    EXPECT_EQ(rendered.status, 0) << "rsvg-convert (Debian: librsvg2-bin) " << rendered.console;
    std::string error;
    Picture picture = read_png(dir.path("in.png"), error);
    EXPECT_EQ(error, "");
    return picture;
}

TEST(Preview, PolygonsAreFilledAndOutlinedWithYUpward) {
    ScratchDir dir;
    // A right triangle in the lower left of its box: at 50 percent it lands on
    // (256, 256), (762, 256), (256, 762).
    const std::string pem = pem_header() + poly_line(0, 0, 99, 99, 3, {0, 0, 99, 0, 0, 99}) + "\n";
    const Picture p = preview_of(dir, pem, "50");
    ASSERT_EQ(p.width, 1056);
    ASSERT_EQ(p.height, 1056);
    const int fill[] = {181, 214, 234};  // the light fill, half over white
    const int outline[] = {8, 48, 107};
    for (auto [x, y] : {std::pair{300, 300}, std::pair{700, 280}, std::pair{280, 700}}) {
        EXPECT_PRED4(near, p.at(column_of(x), row_of(y)), fill[0], fill[1], fill[2]) << x << "," << y;
    }
    EXPECT_PRED4(near, p.at(column_of(500), row_of(256)), outline[0], outline[1], outline[2]);  // bottom edge
    EXPECT_PRED4(near, p.at(column_of(256), row_of(500)), outline[0], outline[1], outline[2]);  // left edge
    for (auto [x, y] : {std::pair{700, 700}, std::pair{100, 100}, std::pair{300, 740}}) {
        EXPECT_PRED4(near, p.at(column_of(x), row_of(y)), 255, 255, 255) << x << "," << y;
    }
    EXPECT_LT(p.at(column_of(0), row_of(512)).g, 250);  // the square's frame
}

TEST(Preview, ThePictureGrowsToHoldPointsOutsideTheSquare) {
    ScratchDir dir;
    // At 100 percent the offset (200, -50) of a 100-unit box lands on (2048, -512).
    const std::string pem = pem_header() + poly_line(0, 0, 99, 99, 3, {0, 0, 200, -50, 150, 0}) + "\n";
    const Picture p = preview_of(dir, pem, "100");
    EXPECT_NE(read_file(dir.path("in.svg")).find("viewBox=\"-16 -1040 2080 1568\""), std::string::npos);
    ASSERT_EQ(p.width, 2080);
    ASSERT_EQ(p.height, 1568);
    // Inside the triangle below the square, and the frame's left edge still drawn.
    EXPECT_PRED4(near, p.at(column_of(1600), 1040 + 100), 181, 214, 234);
    EXPECT_LT(p.at(column_of(0), row_of(512)).g, 250);
}

TEST(Preview, BadFilesAreNamedByLineAndLeaveNoPicture) {
    struct Case {
        const char* name;
        std::string pas;
        std::string message;
    };
    const Case cases[] = {
        {"missing header line", "@VERSION 10000\r\n\r\n@SYSENV 0\r\n", "line 4: missing header line \"@TILE \""},
        {"pair count", HEADER + "@TILELINE 0 3 1 2 3 4\r\n",
         "line 5: record 0: pair count says 3, the record holds 2 pairs"},
        {"pair count over lines", HEADER + "@TILELINE 0 2 1 2 \\\r\n3 4 5 6\r\n",
         "line 5: record 0: pair count says 2, the record holds 3 pairs"},
        {"not an integer", HEADER + "@TILELINE 0 2 1 x 1 2\r\n", "line 5: coordinate is not an integer"},
        {"lf alone", "@VERSION 10000\n\n@SYSENV 0\n@TILE 0\n", "line 1: line ends with LF alone, not CR LF"},
        {"stray line", HEADER + "@TILELINE 0 1 0 0\r\nnoise\r\n", "line 6: expected a record (\"@TILELINE \")"},
        {"cut short", HEADER + "@TILELINE 0 2 1 2", "line 5: the file ends in the middle of a line"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        write_file(dir.path("in.pas"), c.pas);
        const ProgramRun r = run_program(QUENDRIL_PREVIEW_PATH, {"in.pas", "out.svg"}, dir.root);
        EXPECT_EQ(r.console, "quendril-preview: in.pas " + c.message + "\n") << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        size_t entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.root)) entries += e.path().filename() != "in.pas";
        EXPECT_EQ(entries, 0U) << c.name << ": something was left beside the input";
    }
    ScratchDir dir;
    EXPECT_EQ(run_program(QUENDRIL_PREVIEW_PATH, {"absent.pas", "out.svg"}, dir.root).console,
              "quendril-preview: absent.pas: cannot open the file\n");
    EXPECT_EQ(run_program(QUENDRIL_PREVIEW_PATH, {"only-one"}, dir.root).status, 2);
}

}  // namespace
