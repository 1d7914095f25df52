// --size and --region end to end: the SVG's size, view box and line widths as
// written, and the pixels of both forms of the picture where a region is drawn
// larger.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "png_pixels.h"
#include "preview_run.h"

namespace {

// Runs the preview on small drawings in scratch directories and checks the picture it leaves:
// attribute text in an SVG, decoded pixels in a PNG. Where pixels matter, the SVG is first
// rendered to a PNG by rsvg-convert, so one set of probes serves both forms. Colours are compared
// with a slack of 8 per channel, which absorbs small rendering differences. One drawing is
// expected to be refused, and the last test holds the committed README picture to the bytes drawn
// now.
bool near(const Rgba& pixel, int r, int g, int b) {
    return std::abs(pixel.r - r) <= 8 && std::abs(pixel.g - g) <= 8 && std::abs(pixel.b - b) <= 8;
}

// A square from (10, 10) to (100, 100) drawn into picture with options.
ProgramRun preview_square(const ScratchDir& dir, std::vector<std::string> options, const char* picture) {
    write_file(dir.path("in.pas"), HEADER + "@TILELINE 0 5 10 10 100 10 100 100 10 100 10 10\r\n");
    // options is a copy, so the file names can be appended without touching the caller's table of
    // cases.
    options.insert(options.end(), {"in.pas", picture});
    return preview(dir, options);
}

TEST(PreviewView, SizeAndRegionSetTheSvgsSizeViewBoxAndLineWidths) {
    struct Case {
        std::vector<std::string> options;
        std::string size_and_view;  // the <svg> element's width, height and viewBox
        const char* frame;          // the square's frame width, one pixel
        const char* outline;        // the outline's width: 2 units, from 1 to 4 pixels
    };
    // Widths are in drawing units, so one pixel is the view's longer side divided by the
    // picture's. At 528 that is 1056 / 528 = 2 units, and the outline's 2 units are exactly one
    // pixel. At 64 they would be about an eighth of a pixel and are raised to one, 16.5 units. At
    // 4224 they would be 8 pixels and are held to 4, which is 1 unit. The view box has y pointing
    // down, so its top is the region's upper y negated: 0,0,100,50 starts at -50.
    const Case cases[] = {
        {{}, R"(width="1056" height="1056" viewBox="-16 -1040 1056 1056")", "1", "2"},
        {{"--size", "528"}, R"(width="528" height="528" viewBox="-16 -1040 1056 1056")", "2", "2"},
        {{"--size", "64"}, R"(width="64" height="64" viewBox="-16 -1040 1056 1056")", "16.5", "16.5"},
        {{"--size", "4224"}, R"(width="4224" height="4224" viewBox="-16 -1040 1056 1056")", "0.25", "1"},
        {{"--region", "0,0,100,50"}, R"(width="100" height="50" viewBox="0 -50 100 50")", "1", "2"},
        {{"--region", "-100,-100,100,300", "--size", "100"}, R"(width="50" height="100" viewBox="-100 -300 200 400")",
         "4", "4"},
        {{"--size", "64", "--region", "0,0,3,1"}, R"(width="64" height="21" viewBox="0 -1 3 1")", "0.046875",
         "0.1875"},
        {{"--region", "5000,5000,5001,5001"}, R"(width="1" height="1" viewBox="5000 -5001 1 1")", "1", "2"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const ProgramRun r = preview_square(dir, c.options, "out.svg");
        ASSERT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(r.console, "");
        const std::string svg = read_file(dir.path("out.svg"));
        EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
                           c.size_and_view + ">\n"),
                  std::string::npos)
            << c.size_and_view << "\n"
            << svg;
        // The closing quote is part of the pattern, so a width of 1 cannot match 16.5. The frame
        // is told from the outline by its colour.
        EXPECT_NE(svg.find(std::string("stroke=\"#7f7f7f\" stroke-width=\"") + c.frame + "\"/>"), std::string::npos)
            << c.size_and_view;
        EXPECT_NE(svg.find(std::string("stroke=\"#08306b\" stroke-width=\"") + c.outline + "\" "), std::string::npos)
            << c.size_and_view;
    }
}

// The triangle (256, 256), (762, 256), (256, 762) at 50 percent, its lower left
// corner drawn four times larger: 4 pixels per unit from (200, 200) to (456, 456).
TEST(PreviewView, ARegionIsDrawnLargerInBothForms) {
    for (bool png : {false, true}) {
        ScratchDir dir;
        convert(dir, pem_header() + poly_line(0, 0, 99, 99, 3, {0, 0, 99, 0, 0, 99}) + "\n", "50");
        const ProgramRun drawn =
            preview(dir, {"--size", "1024", "--region", "200,200,456,456", "in.pas", png ? "in.png" : "in.svg"});
        ASSERT_EQ(drawn.status, 0) << drawn.console;
        // The SVG is rendered to the name the PNG run writes itself, so everything below reads
        // in.png in either round.
        if (!png) {
            const ProgramRun rendered = run_program("rsvg-convert", {"-o", "in.png", "in.svg"}, dir.root);
            ASSERT_EQ(rendered.status, 0) << "rsvg-convert (Debian: librsvg2-bin) " << rendered.console;
        }
        std::string error;
        const Picture p = read_png(dir.path("in.png"), error);
        ASSERT_EQ(error, "");
        ASSERT_EQ(p.width, 1024) << png;
        ASSERT_EQ(p.height, 1024) << png;
        // Maps drawing units to pixels: 4 pixels per unit from the region's left edge, and rows
        // counted down from its top at 456. Thus (300, 300) is pixel (400, 624).
        const auto at = [&](int x, int y) { return p.at((x - 200) * 4, (456 - y) * 4); };
        EXPECT_PRED4(near, at(300, 300), 181, 214, 234) << "the fill " << png;
        EXPECT_PRED4(near, at(240, 240), 255, 255, 255) << "beside the triangle " << png;
        // The outline: 2 units would be 8 pixels, and is 4.
        EXPECT_PRED4(near, p.at(600, 800), 8, 48, 107) << "on the outline " << png;
        // Row 800 is y = 456 - 800 / 4 = 256, the triangle's lower edge. A 4 pixel line centred
        // there covers rows 798 to 801, so 797 must show the fill and 803 the background. An 8
        // pixel line would reach from 796 to 804 and cover both probes.
        EXPECT_PRED4(near, p.at(600, 797), 181, 214, 234) << "just inside it " << png;
        EXPECT_PRED4(near, p.at(600, 803), 255, 255, 255) << "just outside it " << png;
    }
}

TEST(PreviewView, APngHasTheSizeAskedFor) {
    struct Case {
        std::vector<std::string> options;
        int width, height;
    };
    // The longer side takes the size and the other follows the region's shape: 64 by 1 units at
    // 16384 gives 16384 / 64 = 256 rows. Without --size a unit is one pixel, as for 512 by 256,
    // but 8192 units come out as 4096 pixels, and the height is halved with them.
    const Case cases[] = {
        {{"--size", "200"}, 200, 200},
        {{"--size", "16384", "--region", "0,0,64,1"}, 16384, 256},
        {{"--region", "0,0,512,256"}, 512, 256},
        {{"--region", "0,0,8192,2048"}, 4096, 1024},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const ProgramRun r = preview_square(dir, c.options, "out.png");
        ASSERT_EQ(r.status, 0) << r.console;
        std::string error;
        const Picture p = read_png(dir.path("out.png"), error);
        ASSERT_EQ(error, "");
        // The message names the first option's value, so a case added here needs at least two
        // entries in options.
        EXPECT_EQ(p.width, c.width) << c.options[1];
        EXPECT_EQ(p.height, c.height) << c.options[1];
    }
}

// Points so far beyond a region drawn so large that cairo's coordinates do not reach
// them: the PNG is refused, the SVG drawn.
TEST(PreviewView, APngWhosePointsLieBeyondCairosReachIsRefused) {
    ScratchDir dir;
    write_file(dir.path("in.pas"), HEADER + "@TILELINE 0 4 10 10 32767 10 100 100 10 10\r\n");
    // 16384 pixels over 64 units is 256 pixels per unit, which puts the point at x = 32767 some
    // 8.4 million pixels from the region's left edge.
    const std::vector<std::string> options = {"--size", "16384", "--region", "0,0,64,64", "in.pas"};
    std::vector<std::string> args = options;
    args.push_back("out.png");
    const ProgramRun refused = preview(dir, args);
    EXPECT_EQ(refused.console,
              "quendril-preview: in.pas: at this --size the points lie too far beyond the --region for cairo to draw: "
              "draw a larger region or a smaller picture\n");
    EXPECT_EQ(refused.status, 1);
    // The refusal must leave no picture behind, not even a partial one. This has to be checked
    // before the SVG run below adds its own file.
    EXPECT_EQ(folder_listing(dir.root), std::vector<std::string>{"in.pas"});
    // Only the picture's name changes, so size, region and points are those just refused as a PNG.
    args.back() = "out.svg";
    EXPECT_EQ(preview(dir, args).status, 0);
    // Here the scale is 1024 / 256 = 4 pixels per unit, and the same far point lies about 131,000
    // pixels out.
    args = {"--size", "1024", "--region", "0,0,256,256", "in.pas", "out.png"};
    EXPECT_EQ(preview(dir, args).status, 0) << "a smaller scale reaches them";
}

}  // namespace

namespace {

// The README's picture is committed, never written by the tests: it must be what
// the README's command draws now.
TEST(PreviewView, TheReadmesPictureIsWhatItsCommandDraws) {
    const std::string source = QUENDRIL_SOURCE_DIR;
    const std::string readme = read_file(source + "/README.md");
    const std::string command = "quendril-preview --size 512 examples/example.pas docs/example-preview.svg";
    ASSERT_NE(readme.find("`" + command + "`"), std::string::npos) << "the README names another command";
    ASSERT_NE(readme.find("](docs/example-preview.svg)"), std::string::npos);
    ScratchDir dir;
    // Draws into the scratch directory, so the committed picture is only read. The arguments
    // repeat those in command by hand: change both together.
    const ProgramRun r = preview(dir, {"--size", "512", source + "/examples/example.pas", "drawn.svg"});
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.console, "");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both whole pictures on a mismatch.
    // The input's path and the output's name differ from the README's command, so the picture must
    // not depend on either.
    EXPECT_TRUE(read_file(dir.path("drawn.svg")) == read_file(source + "/docs/example-preview.svg"))
        << "run " << command << " in the source tree and commit the picture";
}

}  // namespace
