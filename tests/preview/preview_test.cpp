// quendril-preview end to end: PAS files that quendril writes from small fixtures are
// drawn as SVG (rendered by rsvg-convert) and as PNG (cairo's own), and pixels of the
// pictures are checked; where the picture goes, for every kind of target; what a
// PAS file that is not as quendril writes it gets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "png_pixels.h"
#include "preview_run.h"
#include "test_support.h"

// GoogleTest finds this by argument-dependent lookup, so it has to stand in Rgba's own namespace,
// the global one, and not in the unnamed namespace below. Alpha is left out of the text, as near
// does not compare it.
void PrintTo(const Rgba& p, std::ostream* os) { *os << "(" << p.r << ", " << p.g << ", " << p.b << ")"; }

namespace {

// The fill square at 1 unit per pixel, the picture's top left at (-16, 1040).
int column_of(int x) { return x + 16; }
// Pixel rows count downward while y counts upward: y 0 is row 1039 and y 1023 is row 16. The
// mapping still holds for a picture that grows to the right or downward, since its top left stays
// put; it would not hold for one that grows to the left or upward.
int row_of(int y) { return 1039 - y; }

// The two forms of the picture come from different renderers, so a channel may be off by up to 8.
// Alpha is not compared.
bool near(const Rgba& pixel, int r, int g, int b) {
    return std::abs(pixel.r - r) <= 8 && std::abs(pixel.g - g) <= 8 && std::abs(pixel.b - b) <= 8;
}

// Each channel is about the mean of white and the fill's own colour: 181 is (107 + 255) / 2. Where
// two polygons overlap the result is darker, so a spot checked against this value must lie under a
// single fill.
constexpr int FILL[] = {181, 214, 234};    // the light fill, half over white
constexpr int OUTLINE[] = {8, 48, 107};    // the dark outline
constexpr int OUTSIDE[] = {220, 111, 57};  // the warning colour over the fill, beyond the square

// The picture of in.pas, drawn as SVG and rendered by rsvg-convert, or drawn as PNG.
Picture picture_of(const ScratchDir& dir, bool png) {
    // Either way the pixels are read from in.png: the PNG is drawn straight into it, the SVG goes
    // through in.svg first. A second call in the same folder overwrites both.
    const std::string target = png ? "in.png" : "in.svg";
    const ProgramRun drawn = preview(dir, {"in.pas", target});
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so need
    // a void function.
    EXPECT_EQ(drawn.status, 0) << drawn.console;
    if (!png) {
        const ProgramRun rendered = run_program("rsvg-convert", {"-o", "in.png", "in.svg"}, dir.root);
        EXPECT_EQ(rendered.status, 0) << "rsvg-convert (Debian: librsvg2-bin) " << rendered.console;
    }
    std::string error;
    // If reading fails the picture is 0 by 0, and Picture::at checks no bounds. Callers therefore
    // ASSERT the width before they look at a pixel.
    Picture picture = read_png(dir.path("in.png"), error);
    EXPECT_EQ(error, "");
    return picture;
}

TEST(Preview, PolygonsAreFilledAndOutlinedWithYUpward) {
    // A right triangle in the lower left of its box: at 50 percent it lands on
    // (256, 256), (762, 256), (256, 762).
    for (bool png : {false, true}) {
        ScratchDir dir;
        convert(dir, pem_header() + poly_line(0, 0, 99, 99, 3, {0, 0, 99, 0, 0, 99}) + "\n", "50");
        const Picture p = picture_of(dir, png);
        // The square's 1024 units and a margin of 16 on both sides: 16 + 1024 + 16 = 1056.
        ASSERT_EQ(p.width, 1056) << png;
        ASSERT_EQ(p.height, 1056) << png;
        // All three lie inside the slanted side, where x + y is 256 + 762 = 1018: the sums are
        // 600, 980 and 980. They also keep well clear of the outlines, whose colour would spoil
        // the comparison.
        for (auto [x, y] : {std::pair{300, 300}, std::pair{700, 280}, std::pair{280, 700}}) {
            EXPECT_PRED4(near, p.at(column_of(x), row_of(y)), FILL[0], FILL[1], FILL[2]) << x << "," << y << png;
        }
        // Points in the middle of the lower and the left side, which run exactly along y 256 and x
        // 256.
        EXPECT_PRED4(near, p.at(column_of(500), row_of(256)), OUTLINE[0], OUTLINE[1], OUTLINE[2]) << png;
        EXPECT_PRED4(near, p.at(column_of(256), row_of(500)), OUTLINE[0], OUTLINE[1], OUTLINE[2]) << png;
        // White is expected beyond the slanted side, with (300, 740) just past it at a sum of
        // 1040, and to the lower left of the triangle. Drawn with y downward, the triangle would
        // cover (300, 740) and leave (700, 280) empty.
        for (auto [x, y] : {std::pair{700, 700}, std::pair{100, 100}, std::pair{300, 740}}) {
            EXPECT_PRED4(near, p.at(column_of(x), row_of(y)), 255, 255, 255) << x << "," << y << png;
        }
        // The frame's exact shade is left open; a green value below 250 tells it from the white
        // around it.
        EXPECT_LT(p.at(column_of(0), row_of(512)).g, 250) << "the square's frame" << png;
    }
}

TEST(Preview, PointsOutsideTheSquareAreDrawnInTheWarningColourAndCounted) {
    // At 100 percent the offset (200, -50) of a 100-unit box lands on (2048, -512).
    for (bool png : {false, true}) {
        ScratchDir dir;
        // A unit is 10.24 wide here, so the corners land on (0, 0), (2048, -512) and (1536, 0).
        // The last two lie outside, which gives the 2 points of the warning.
        convert(dir, pem_header() + poly_line(0, 0, 99, 99, 3, {0, 0, 200, -50, 150, 0}) + "\n", "100");
        const ProgramRun drawn = preview(dir, {"in.pas", png ? "in.png" : "in.svg"});
        // Points outside the square bring a warning, not a failure: the picture is still drawn and
        // the status stays 0.
        EXPECT_EQ(drawn.status, 0);
        EXPECT_EQ(drawn.console,
                  "quendril-preview: in.pas: warning: 2 points lie outside the fill square, drawn in orange\n");
        if (!png) {
            const std::string svg = read_file(dir.path("in.svg"));
            // SVG's y runs downward, so the top edge at y 1040 appears as -1040. The width is 16 +
            // 2048 + 16 = 2080 and the height 1040 + 512 + 16 = 1568, the margin of 16 being kept
            // around the farthest points.
            EXPECT_NE(svg.find("viewBox=\"-16 -1040 2080 1568\""), std::string::npos);
            EXPECT_NE(svg.find("<desc>2 points lie outside the 1024 by 1024 fill square"), std::string::npos);
        }
        // This draws in.pas a second time; the checks above needed a run whose console they could
        // see, which picture_of does not hand back.
        const Picture p = picture_of(dir, png);
        ASSERT_EQ(p.width, 2080);
        ASSERT_EQ(p.height, 1568);
        // Inside the triangle below the square: the warning colour; inside it within the square: none of it.
        EXPECT_PRED4(near, p.at(column_of(1600), 1040 + 100), OUTSIDE[0], OUTSIDE[1], OUTSIDE[2]) << png;
        EXPECT_LT(p.at(column_of(0), row_of(512)).g, 250) << "the frame" << png;
    }
}

// Eight circles around (512, 512), 56 units apart, the innermost written first: no
// later fill may dim an earlier outline, in the SVG (every outline after every fill)
// as in the PNG.
TEST(Preview, NestedPolygonsKeepEveryOutline) {
    constexpr int CIRCLES = 8;
    std::string pas = "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE " + std::to_string(CIRCLES) + "\r\n";
    // The radii run from 56 to 448, so the largest circle spans 64 to 960 and the picture does not
    // grow. At x 540 all eight fills lie over each other, at x 940 only the largest one, which is
    // what the comparison of the two shades further down relies on.
    for (int c = 0; c < CIRCLES; ++c) {
        // 96 divides by four, so corners fall exactly on the horizontal line through the centre: k
        // 0 on the right and k 48 on the left. The outline is checked at those two points.
        constexpr int CORNERS = 96;
        pas += "@TILELINE " + std::to_string(c) + " " + std::to_string(CORNERS + 1);
        // One round more than there are corners, to close the polygon. Taking k % CORNERS makes
        // the closing pair equal to the first instead of trusting cos and sin of a full turn to
        // round alike.
        for (int k = 0; k <= CORNERS; ++k) {
            const double angle = 2 * M_PI * (k % CORNERS) / CORNERS;
            char pair[32];
            std::snprintf(pair, sizeof pair, " %ld %ld", std::lround(512 + 56 * (c + 1) * std::cos(angle)),
                          std::lround(512 + 56 * (c + 1) * std::sin(angle)));
            pas += pair;
        }
        pas += "\r\n";
    }
    for (bool png : {false, true}) {
        ScratchDir dir;
        write_file(dir.path("in.pas"), pas);
        const Picture p = picture_of(dir, png);
        ASSERT_EQ(p.width, 1056) << png;
        for (int c = 0; c < CIRCLES; ++c) {
            // The circle's corner on the right and on the left, where its outline runs upright.
            for (int x : {512 + 56 * (c + 1), 512 - 56 * (c + 1)}) {
                EXPECT_PRED4(near, p.at(column_of(x), row_of(512)), OUTLINE[0], OUTLINE[1], OUTLINE[2])
                    << "circle " << c << " at x " << x << (png ? ", PNG" : ", SVG");
            }
        }
        // Between the outlines, the fills lie over each other: darker inside.
        EXPECT_LT(p.at(column_of(540), row_of(512)).r, p.at(column_of(940), row_of(512)).r) << png;
        if (!png) {
            const std::string svg = read_file(dir.path("in.svg"));
            // The search finds the first use of the outline's colour. It must come after the last
            // polygon element, so the outlines are not attributes of the polygons but elements
            // drawn later, over the fills.
            const size_t outlines = svg.find("stroke=\"#08306b\"");
            ASSERT_NE(outlines, std::string::npos);
            EXPECT_GT(outlines, svg.rfind("<polygon")) << "every outline after every fill";
            // Starting at the first polygon, the next stroke must be that same outline; a stroke
            // on a fill would be found earlier.
            EXPECT_EQ(svg.find("stroke=", svg.find("<polygon")), outlines) << "no fill with an outline of its own";
        }
    }
}

TEST(Preview, EachPolygonIsTitledWithItsTileCountAndLine) {
    ScratchDir dir;
    // Record 0 is split over two lines by a continuation. Its three corners become 4 pairs and the
    // single corner of record 1 becomes 2, because the first corner is repeated at the end to
    // close the polygon.
    const std::string pem = pem_header() + poly_line(0, 0, 99, 99, 3, {0, 0, 50, 0}) + "\\\n 50 50\n" +
                            poly_line(10, 10, 20, 20, 1, {0, 0}) + "\n";
    convert(dir, pem, "95");
    ASSERT_EQ(preview(dir, {"in.pas", "in.svg"}).status, 0);
    const std::string svg = read_file(dir.path("in.svg"));
    EXPECT_NE(svg.find("<title>tile 0: 4 pairs, line 5</title>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<title>tile 1: 2 pairs, line 7</title>"), std::string::npos) << svg;
    // The description gives the count even when it is 0.
    EXPECT_NE(svg.find("<desc>0 points lie outside"), std::string::npos);
}

// Uses lstat, so that a symbolic link is reported as a link and not as the file behind it. A path
// that cannot be looked up gives 0, which passes none of the file type checks below.
mode_t mode_of(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Every kind of target in a scratch folder: what the folder holds afterwards.
TEST(Preview, ThePictureGoesWhereItIsToldAndNowhereElse) {
    ScratchDir dir;
    convert(dir, pem_header() + poly_line(0, 0, 99, 99, 3, {0, 0, 99, 0, 0, 99}) + "\n", "50");
    // This picture, written to a new file, is the reference for the other targets, which must
    // receive the same bytes.
    ASSERT_EQ(preview(dir, {"in.pas", "plain.svg"}).status, 0);
    const std::string svg = read_file(dir.path("plain.svg"));
    const std::string pas = read_file(dir.path("in.pas"));

    write_file(dir.path("kept.svg"), "earlier");
    // 0640 is neither what a usual umask of 022 gives a new file, 0644, nor what 077 gives, 0600.
    // Finding it again afterwards shows that the existing file's mode was carried over.
    ASSERT_EQ(::chmod(dir.path("kept.svg").c_str(), 0640), 0);
    EXPECT_EQ(preview(dir, {"in.pas", "kept.svg"}).status, 0);
    EXPECT_EQ(read_file(dir.path("kept.svg")), svg);
    EXPECT_EQ(mode_of(dir.path("kept.svg")) & 07777, 0640U);

    std::filesystem::create_directory(dir.path("pics"));
    write_file(dir.path("pics/real.svg"), "earlier");
    // The link's text is relative to the folder that holds the link. The picture must land in
    // pics/real.svg, while link.svg remains a link and is not replaced by a regular file.
    std::filesystem::create_symlink("pics/real.svg", dir.path("link.svg"));
    EXPECT_EQ(preview(dir, {"in.pas", "link.svg"}).status, 0);
    EXPECT_TRUE(S_ISLNK(mode_of(dir.path("link.svg"))));
    EXPECT_EQ(read_file(dir.path("pics/real.svg")), svg);

    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO normally waits for the other end, so the reader needs a thread of its own
    // beside the run. received may be looked at only after the join, which also waits until the
    // writer has closed its end. The name has no ending, hence --svg.
    std::thread reader([&] { received = read_file(dir.path("fifo")); });
    EXPECT_EQ(preview(dir, {"--svg", "in.pas", "fifo"}).status, 0);
    reader.join();
    EXPECT_EQ(received, svg);
    EXPECT_TRUE(S_ISFIFO(mode_of(dir.path("fifo"))));

    // A device node of the scratch folder's own, as /dev/null is: written to, still a device.
    const bool device_made = ::mknod(dir.path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    // Making a device node needs a privilege that an ordinary user lacks. Without it this target
    // is left out, and the expected listing below follows suit.
    if (device_made) {
        EXPECT_EQ(preview(dir, {"--svg", "in.pas", "null"}).status, 0);
        EXPECT_TRUE(S_ISCHR(mode_of(dir.path("null"))));
    }

    const ProgramRun to_standard_output = preview(dir, {"in.pas", "-"});
    EXPECT_EQ(to_standard_output.status, 0);
    // Without an option or an ending to go by, standard output gets the SVG, byte for byte the one
    // a file gets.
    EXPECT_EQ(to_standard_output.out, svg);
    EXPECT_EQ(to_standard_output.console, "");

    // A hard link has a different name but is the same file, so comparing paths would not notice
    // it; ./in.pas is likewise another spelling. The refusal has to go by the file's identity.
    // --svg is given because .pas is no picture's ending and would be turned down before that.
    std::filesystem::create_hard_link(dir.path("in.pas"), dir.path("other-name.pas"));
    for (const char* itself : {"in.pas", "./in.pas", "other-name.pas"}) {
        const ProgramRun refused = preview(dir, {"--svg", "in.pas", itself});
        EXPECT_EQ(refused.status, 1) << itself;
        EXPECT_EQ(refused.console, "quendril-preview: " + std::string(itself) + ": is the PAS file itself: refused\n");
        EXPECT_EQ(read_file(dir.path("in.pas")), pas) << itself;
    }

    // Sorted by name, as folder_listing is expected to return it. Comparing the whole folder also
    // catches a temporary file left beside one of the targets.
    std::vector<std::string> expected = {"fifo",     "in.pas",         "in.pem", "kept.svg",
                                         "link.svg", "other-name.pas", "pics",   "plain.svg"};
    // Index 5 is the place of other-name.pas, so null goes in after link.svg and keeps the order.
    if (device_made) expected.insert(expected.begin() + 5, "null");
    EXPECT_EQ(folder_listing(dir.root), expected);
    // The file behind the link was rewritten in this folder, so nothing else may be left here
    // either.
    EXPECT_EQ(folder_listing(dir.path("pics")), std::vector<std::string>{"real.svg"});
}

// The picture never takes the place of a PEM file, nor is appended to the PAS file.
TEST(Preview, APemFileAndThePasFileOnStandardOutputAreRefused) {
    ScratchDir dir;
    convert(dir, pem_header() + poly_line(0, 0, 99, 99, 3, {0, 0, 99, 0, 0, 99}) + "\n", "50");
    for (const GuardCase& c : guard_cases()) {
        // Written anew on each round, since a case that is not kept has its bytes replaced by the
        // picture. The name stays board.pem throughout: what differs between a refusal and a drawn
        // picture is the content, not the ending.
        write_file(dir.path("board.pem"), c.bytes);
        const ProgramRun r = preview(dir, {"--svg", "in.pas", "board.pem"});
        EXPECT_EQ(r.status, c.kept ? 1 : 0) << c.name;
        EXPECT_EQ(r.console, c.kept ? "quendril-preview: board.pem: holds a PEM file: refused\n" : "") << c.name;
        if (c.kept) {
            EXPECT_EQ(read_file(dir.path("board.pem")), c.bytes) << c.name;
        }
    }
    // quendril-preview in.pas - >> in.pas
    const std::string pas = read_file(dir.path("in.pas"));
    // The shell opens in.pas for appending before the program starts, and >> does not empty it, so
    // the input is still whole when the program compares it with its standard output. With exec
    // the program takes the shell's place and its status is the one returned.
    const ProgramRun appended = run_program(
        "sh", {"-c", std::string("exec \"") + QUENDRIL_PREVIEW_PATH + "\" in.pas - >> in.pas"}, dir.root);
    EXPECT_EQ(appended.status, 1);
    EXPECT_EQ(appended.console, "quendril-preview: in.pas: input file is output file\n");
    EXPECT_EQ(read_file(dir.path("in.pas")), pas);
}

TEST(Preview, ANewPictureTakesTheUmask) {
    ScratchDir dir;
    convert(dir, pem_header() + poly_line(0, 0, 99, 99, 1, {0, 0}) + "\n", "50");
    // The mode of a new file is 0666 without the bits of the mask: 022 leaves 0644 and 077 leaves
    // 0600. The picture is removed before each run, because one that already exists would keep its
    // own mode.
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}}) {
        for (const char* name : {"new.svg", "new.png"}) {
            ::unlink(dir.path(name).c_str());
            // The mask belongs to the whole process and is inherited by the program run. It is put
            // back right after the run, before the checks, so that files made later are not
            // affected.
            const mode_t old = ::umask(mask);
            const ProgramRun r = preview(dir, {"in.pas", name});
            ::umask(old);
            EXPECT_EQ(r.status, 0) << name;
            EXPECT_EQ(mode_of(dir.path(name)) & 07777, mode) << name << " under " << std::oct << mask;
        }
    }
}

// The environment for a run with the fault library preloaded and one setting for it; callers
// append further ones. The two ASAN_OPTIONS let AddressSanitizer accept a library loaded ahead of
// its runtime and switch off its leak check. FAULT_SHIM_PATH must be a string literal, as it is
// joined to the text before it.
std::vector<std::string> shim(const std::string& watched, const std::string& setting) {
    return {"LD_PRELOAD=" FAULT_SHIM_PATH, "QUENDRIL_SHIM_WATCH=" + watched, setting,
            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
}

// Failures while the picture is made leave nothing behind; interrupted calls are retried.
TEST(Preview, FailuresLeaveNothingAndInterruptionsAreRetried) {
    ScratchDir dir;
    std::string pem = pem_header();
    // So many records make the SVG too long for a single write. The cases below that strike at the
    // second write depend on there being one.
    for (int i = 0; i < 3000; ++i)
        pem += poly_line(i % 90, i % 70, i % 90 + 9, i % 70 + 9, 3, {0, 0, 9, 0, 0, 9}) + "\n";
    convert(dir, pem, "95");
    const std::string pas = dir.path("in.pas");
    ASSERT_EQ(preview(dir, {"in.pas", "whole.svg"}).status, 0);
    const std::string whole = read_file(dir.path("whole.svg"));
    // EINTR means that a call was interrupted before it did anything, not that it failed.
    // Comparing with the undisturbed picture shows that the retry neither loses nor repeats a
    // piece.
    for (const char* setting : {"QUENDRIL_SHIM_FAIL=read:1:EINTR", "QUENDRIL_SHIM_FAIL=write:1:EINTR"}) {
        EXPECT_EQ(preview(dir, {pas, "retried.svg"}, shim(pas, setting)).status, 0) << setting;
        EXPECT_EQ(read_file(dir.path("retried.svg")), whole) << setting;
    }
    ::unlink(dir.path("retried.svg").c_str());
    // The signal comes at the second write, when part of the picture is already out. The run must
    // end by SIGTERM itself, not by an exit status, so that whoever started it can tell; that no
    // part is left is checked by the listing at the end.
    const ProgramRun killed = preview(dir, {pas, "killed.svg"}, shim(pas, "QUENDRIL_SHIM_SIGNAL_AT_WRITE=2"));
    EXPECT_EQ(killed.signal, SIGTERM) << killed.status << " " << killed.console;
    const ProgramRun full = preview(dir, {pas, "full.svg"}, shim(pas, "QUENDRIL_SHIM_FAIL=write:2:ENOSPC"));
    EXPECT_EQ(full.status, 1);
    // The message names the picture, which could not be written, and not the PAS file.
    EXPECT_EQ(full.console, "quendril-preview: full.svg: No space left on device\n");
    // A PNG is written in one go at the end, through libpng.
    ASSERT_EQ(preview(dir, {"in.pas", "whole.png"}).status, 0);
    EXPECT_EQ(preview(dir, {pas, "retried.png"}, shim(pas, "QUENDRIL_SHIM_FAIL=write:1:EINTR")).status, 0);
    EXPECT_EQ(read_file(dir.path("retried.png")), read_file(dir.path("whole.png")));
    ::unlink(dir.path("retried.png").c_str());
    ::unlink(dir.path("whole.png").c_str());
    // Write 1 and not 2 as for the SVG: with a single write there is no second one to fail.
    const ProgramRun full_png = preview(dir, {pas, "full.png"}, shim(pas, "QUENDRIL_SHIM_FAIL=write:1:ENOSPC"));
    EXPECT_EQ(full_png.status, 1);
    EXPECT_EQ(full_png.console, "quendril-preview: full.png: No space left on device\n");
    // The PAS file rewritten between the readings, its time put back: told by its status,
    // and by what the readings took where the file system's times tell nothing.
    for (const std::vector<std::string>& settings :
         {std::vector<std::string>{"QUENDRIL_SHIM_SECOND_OPEN=rewrite"},
          std::vector<std::string>{"QUENDRIL_SHIM_SECOND_OPEN=rewrite", "QUENDRIL_SHIM_FROZEN_TIMES=1"}}) {
        for (const char* picture : {"changed.svg", "changed.png"}) {
            // Each round gets a fresh copy, since the run rewrites the file it watches. in.pas
            // itself stays as it was for the rounds that follow.
            write_file(dir.path("moving.pas"), read_file(pas));
            // shim takes one setting, so the first goes through it and the rest, if there are
            // more, are added behind.
            std::vector<std::string> environment = shim(dir.path("moving.pas"), settings[0]);
            environment.insert(environment.end(), settings.begin() + 1, settings.end());
            const ProgramRun changed = preview(dir, {dir.path("moving.pas"), picture}, environment);
            EXPECT_EQ(changed.status, 1) << settings.size() << picture;
            EXPECT_EQ(changed.console,
                      "quendril-preview: " + dir.path("moving.pas") + ": the file changed while it was drawn\n")
                << settings.size() << picture;
            ::unlink(dir.path("moving.pas").c_str());
        }
    }
    // A folder that may not be opened (as a listing, then as a path alone): refused.
    const ProgramRun denied =
        preview(dir, {pas, "pics/a.svg"}, shim(pas, "QUENDRIL_SHIM_FAIL=open:2:EACCES,open:3:EACCES"));
    // No folder pics was made in this test, so the text Permission denied can come only from the
    // two failures that were set, not from the file system.
    EXPECT_EQ(denied.status, 1);
    EXPECT_EQ(denied.console, "quendril-preview: pics/a.svg: Permission denied\n");
    // One check for all the failures above: the retried and the complete PNG pictures were
    // removed, so a leftover from a killed, full, changed or denied run would show here as an
    // extra name.
    EXPECT_EQ(folder_listing(dir.root), (std::vector<std::string>{"in.pas", "in.pem", "whole.svg"}));
}

// A PAS file as quendril writes it, of records with corners in boxes of side
// `side` spread over the square; one in `outside` records reaches beyond it.
std::string pas_of_boxes(int records, int pairs, int side, int outside) {
    // A fixed seed, so that the same arguments give the same file on each run.
    TestRandom random(7);
    std::string pas = "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE " + std::to_string(records) + "\r\n";
    for (int r = 0; r < records; ++r) {
        // Taking side off the range keeps left plus an offset smaller than side within the square:
        // with side 300, left stays below 724 and the corner below 1024.
        const int left = static_cast<int>(random.below(static_cast<uint32_t>(1024 - side)));
        const int bottom = static_cast<int>(random.below(static_cast<uint32_t>(1024 - side)));
        pas += "@TILELINE " + std::to_string(r) + " " + std::to_string(pairs) + " ";
        for (int k = 0; k < pairs; ++k) {
            int x = left + static_cast<int>(random.below(static_cast<uint32_t>(side)));
            const int y = bottom + static_cast<int>(random.below(static_cast<uint32_t>(side)));
            // Moves the first corner of records 0, outside, 2 * outside and so on to the left of
            // the square. With 60 records, 7 gives nine such corners and 1000 gives just one. The
            // random x is drawn beforehand even so, which keeps the later numbers the same
            // whatever outside is.
            if (r % outside == 0 && k == 0) x = -40;
            pas += std::to_string(x) + " " + std::to_string(y);
            // A continuation follows each eighth pair, but never the last one, where it would join
            // the next record to this one.
            if (k + 1 < pairs) pas += k % 8 == 7 ? " \\\r\n" : " ";
        }
        pas += "\r\n";
    }
    return pas;
}

// The picture is cut into bands drawn side by side; it must not show where.
TEST(Preview, APngIsTheSameWhateverTheNumberOfThreads) {
    struct Case {
        const char* name;
        std::string pas;
    };
    const Case cases[] = {
        {"smooth edges", pas_of_boxes(60, 20, 300, 7)},
        {"hard edges, more pairs than are smoothed", pas_of_boxes(150, 1400, 90, 11)},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        write_file(dir.path("in.pas"), c.pas);
        std::string alone;
        // The single thread comes first and is the reference. 0 and many are no usable counts;
        // they must neither fail nor change the picture.
        for (const char* threads : {"1", "3", "8", "64", "0", "many"}) {
            const ProgramRun r =
                preview(dir, {"in.pas", "out.png"}, {std::string("QUENDRIL_PREVIEW_THREADS=") + threads});
            ASSERT_EQ(r.status, 0) << c.name << " " << threads << " " << r.console;
            // Only the first picture is decoded and looked at. The others are held to it byte for
            // byte, so the same findings apply to them.
            if (alone.empty()) {
                alone = read_file(dir.path("out.png"));
                std::string error;
                const Picture p = read_png(dir.path("out.png"), error);
                ASSERT_EQ(error, "");
                EXPECT_GT(p.width, 1056) << c.name << ": the picture grows to hold the points beyond the square";
                int orange = 0;
                // Counts pixels whose red exceeds their blue by more than 60. The warning colour
                // does so by 220 - 57 = 163, while white, the light fill and the dark outline have
                // at least as much blue as red.
                for (const Rgba& pixel : p.pixels) orange += pixel.r > pixel.b + 60;
                EXPECT_GT(orange, 50) << c.name;
            } else {
                // EXPECT_TRUE on the comparison, since EXPECT_EQ would print both PNG files in
                // full on a failure.
                EXPECT_TRUE(read_file(dir.path("out.png")) == alone) << c.name << " with " << threads << " threads";
            }
        }
    }
}

// SIGTERM while the bands are drawn: the unfinished picture goes, the status is the signal's.
TEST(Preview, ASignalWhileAPngIsDrawnLeavesNothing) {
    ScratchDir dir;
    // The file holds 150 * 1400 = 210000 pairs. It has to be long enough to need a sixth read, or
    // the signal set below would not come.
    write_file(dir.path("in.pas"), pas_of_boxes(150, 1400, 90, 11));
    const std::string pas = dir.path("in.pas");
    std::vector<std::string> environment = shim(pas, "QUENDRIL_SHIM_SIGNAL_AT_READ=6");
    environment.push_back("QUENDRIL_PREVIEW_THREADS=4");
    const ProgramRun killed = preview(dir, {pas, "killed.png"}, environment);
    EXPECT_EQ(killed.signal, SIGTERM) << killed.status << " " << killed.console;
    // Neither killed.png nor an unfinished file under another name may remain.
    EXPECT_EQ(folder_listing(dir.root), std::vector<std::string>{"in.pas"});
}

TEST(Preview, BadFilesAreNamedByLineAndLeaveNoPicture) {
    const std::string CUT_HEADER = "the file ends within its PAS header: a PAS file cut short";
    struct Case {
        const char* name;
        std::string pas;
        // What follows the file's name in the output, so it starts with its own blank or colon: a
        // colon alone where the file as a whole is meant, a line number where one line is at
        // fault.
        std::string message;
    };
    const Case cases[] = {
        {"missing header line", "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILES 1\r\n",
         " line 4: missing header line \"@TILE \""},
        {"pair count", HEADER + "@TILELINE 0 3 1 2 3 4\r\n",
         " line 5: record 0: pair count says 3, the record holds 2 pairs"},
        {"one pair", HEADER + "@TILELINE 0 2 1 2\r\n", " line 5: record 0: pair count says 2, the record holds 1 pair"},
        {"pair count over lines", HEADER + "@TILELINE 0 2 1 2 \\\r\n3 4 5 6\r\n",
         " line 5: record 0: pair count says 2, the record holds 3 pairs"},
        {"not an integer", HEADER + "@TILELINE 0 2 1 x 1 2\r\n", " line 5: coordinate is not an integer"},
        {"cr alone", HEADER + "@TILELINE 0 1 0 0\r\r\n", " line 5: CR not followed by LF"},
        {"stray line", HEADER + "@TILELINE 0 1 0 0\r\nnoise\r\n", " line 6: expected a record (\"@TILELINE \")"},
        {"cut short", HEADER + "@TILELINE 0 2 1 2", " line 5: the file ends in the middle of a line"},
        {"cut after a blank", HEADER + "@TILELINE 0 2 1 2 ", " line 5: the file ends in the middle of a line"},
        {"cut after the head's blank", HEADER + "@TILELINE 0 2 ", " line 5: the file ends in the middle of a line"},
        {"cut after a minus", HEADER + "@TILELINE 0 1 -", " line 5: the file ends in the middle of a line"},
        {"cut inside the keyword", HEADER + "@TILEL", " line 5: the file ends in the middle of a line"},
        {"cut after a CR", HEADER + "@TILELINE 0 1 0 0\r", " line 5: the file ends in the middle of a line"},
        {"a plus sign", HEADER + "@TILELINE 0 1 +100 0\r\n", " line 5: a sign that quendril never writes"},
        {"a plus sign in the tile count", "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE +1\r\n",
         " line 4: a sign that quendril never writes"},
        {"a blank before CR LF", HEADER + "@TILELINE 0 1 0 0 \r\n", " line 5: a blank at the end of the line"},
        {"a blank before LF", HEADER + "@TILELINE 0 1 0 0 \n", " line 5: a blank at the end of the line"},
        {"a blank after the head", HEADER + "@TILELINE 0 1 \r\n", " line 5: a blank at the end of the line"},
        {"a blank behind the marker", HEADER + "@TILELINE 0 2 0 0 \\ \r\n1 1\r\n",
         " line 5: a blank at the end of the line"},
        {"a blank behind the tile count", "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 1 \r\n",
         " line 4: a blank at the end of the line"},
        {"pair counts of 0 and -1 close with one pair, a count of 1 does not take two",
         HEADER + "@TILELINE 0 0 0 0\r\n@TILELINE 1 -1 5 5\r\n@TILELINE 2 1 0 0 0 0\r\n",
         " line 7: record 2: pair count says 1, the record holds 2 pairs"},
        {"indices out of order", HEADER + "@TILELINE 0 1 0 0\r\n@TILELINE 2 1 0 0\r\n",
         " line 6: record 2 where record 1 should stand: quendril numbers them 0, 1, 2 in order"},
        // The input given in place of the output, as quendril reads it: LF or CR LF.
        {"a PEM file", pem_header() + poly_line(0, 0, 9, 9, 1, {0, 0}) + "\n",
         ": this is a PEM file, not a PAS file: convert it with quendril first, or draw it at a percent: quendril-preview PEMFILE PERCENT PICTURE"},
        {"a PEM file, CR LF", "@VERSION 10000\r\nboard\r\n\r\n\r\n\r\n" + poly_line(0, 0, 9, 9, 1, {0, 0}) + "\r\n",
         ": this is a PEM file, not a PAS file: convert it with quendril first, or draw it at a percent: quendril-preview PEMFILE PERCENT PICTURE"},
        {"a PEM file without records", pem_header(),
         ": this is a PEM file, not a PAS file: convert it with quendril first, or draw it at a percent: quendril-preview PEMFILE PERCENT PICTURE"},
        // A PAS file cut short in its header, which a PEM file's first line may begin alike.
        {"a PAS header cut after line 1", "@VERSION 10000\r\n", " line 2: " + CUT_HEADER},
        {"a PAS header cut after line 2", "@VERSION 10000\r\n\r\n", " line 3: " + CUT_HEADER},
        {"a PAS header cut after line 3", "@VERSION 10000\r\n\r\n@SYSENV 0\r\n", " line 4: " + CUT_HEADER},
        {"a PAS header cut within line 4", "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TI", " line 4: " + CUT_HEADER},
        // PAS files as an editor may save them: the reading's own fault, never "a PEM file".
        {"a PAS file behind a byte-order mark", "\xEF\xBB\xBF" + HEADER + "@TILELINE 0 1 5 5\r\n",
         " line 1: missing header line \"@VERSION 10000\""},
        {"a PAS file with CR line ends only", "@VERSION 10000\r\r@SYSENV 0\r@TILE 1\r@TILELINE 0 1 5 5\r",
         " line 1: CR not followed by LF"},
        {"a PAS file with CR CR LF line ends",
         "@VERSION 10000\r\r\n\r\r\n@SYSENV 0\r\r\n@TILE 1\r\r\n@TILELINE 0 1 5 5\r\r\n",
         " line 1: CR not followed by LF"},
        {"a PAS file with a blank at the end of line 1", "@VERSION 10000 " + HEADER.substr(14) + "@TILELINE 0 1 5 5\r\n",
         " line 1: a blank at the end of the line"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        write_file(dir.path("in.pas"), c.pas);
        const ProgramRun r = preview(dir, {"in.pas", "out.svg"});
        // The whole console is compared, so a bad file gets exactly one message, and no warning
        // beside it.
        EXPECT_EQ(r.console, "quendril-preview: in.pas" + c.message + "\n") << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(folder_listing(dir.root), std::vector<std::string>{"in.pas"}) << c.name;
    }
    ScratchDir dir;
    EXPECT_EQ(preview(dir, {"absent.pas", "out.svg"}).console,
              "quendril-preview: absent.pas: No such file or directory\n");
    // A pipe can be read once only, whereas drawing takes two readings. The descriptors from pipe
    // stay open across exec, so in the program run /proc/self/fd with this number leads to the
    // same pipe.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_EQ(preview(dir, {"/proc/self/fd/" + std::to_string(ends[0]), "out.svg"}).console,
              "quendril-preview: /proc/self/fd/" + std::to_string(ends[0]) +
                  ": not a regular file: the picture needs two readings of it\n");
    ::close(ends[0]);
    ::close(ends[1]);
    // A single name is a fault of the command line and gives 2, unlike the files above, which give
    // 1.
    EXPECT_EQ(preview(dir, {"only-one"}).status, 2);
    EXPECT_TRUE(folder_listing(dir.root).empty());
}

// A file cut at a record boundary, as quendril leaves none: drawn, with a warning.
TEST(Preview, ATileCountOtherThanTheRecordsIsAWarning) {
    ScratchDir dir;
    // The @TILE line promises three records and one follows. The record itself is complete, which
    // sets this apart from a file that ends in the middle of a line.
    write_file(dir.path("in.pas"), "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 3\r\n@TILELINE 0 3 5 5 9 9 5 5\r\n");
    const ProgramRun r = preview(dir, {"in.pas", "out.svg"});
    // Still a success: the record that is there gets drawn, and the difference is only told.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, "quendril-preview: in.pas: warning: the @TILE line says 3, the file holds 1 record\n");
    EXPECT_NE(read_file(dir.path("out.svg")).find("<title>tile 0: 3 pairs, line 5</title>"), std::string::npos);
}

// A file's name in UTF-8 goes out as its own bytes, on a terminal as to a pipe, in
// quendril-check's lines and in the preview's messages alike.
TEST(Preview, AFilesNameKeepsItsBytesOnATerminalAndToAPipe) {
    ScratchDir dir;
    // The two escapes are the UTF-8 bytes of one letter. A hexadecimal escape runs on as long as
    // hexadecimal digits follow, so the dot behind it matters: a letter from a to f there would
    // become part of it.
    const std::string pas = "Platine_\xc3\xa4.pas";
    const std::string pem = "Platine_\xc3\xa4.pem";
    write_file(dir.path(pas), "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 3\r\n@TILELINE 0 3 5 5 9 9 5 5\r\n");
    write_file(dir.path(pem), read_file(QUENDRIL_SOURCE_DIR "/examples/example.pem"));
    const std::string warning = "quendril-preview: " + pas + ": warning: the @TILE line says 3, the file holds 1 record\n";
    EXPECT_EQ(preview(dir, {pas, "out.svg"}).console, warning);
    // The same run as before, now with a terminal as its console; the bytes must not be escaped or
    // replaced there.
    EXPECT_EQ(run_on_a_terminal(QUENDRIL_PREVIEW_PATH, {pas, "out.svg"}, dir.root).console, warning);
    const std::string refused = "quendril-preview: absent_\xc3\xa4.pas: No such file or directory\n";
    EXPECT_EQ(run_on_a_terminal(QUENDRIL_PREVIEW_PATH, {"absent_\xc3\xa4.pas", "out.svg"}, dir.root).console, refused);

    // The report goes to standard output, so through a pipe it is in out, while the terminal run
    // below has it in console. The two must agree completely, not just in the name.
    const ProgramRun piped = run_program(QUENDRIL_CHECK_PATH, {pem, "95"}, dir.root);
    EXPECT_EQ(piped.out.rfind(pem + ": 3 records", 0), 0U) << piped.out;
    EXPECT_EQ(run_on_a_terminal(QUENDRIL_CHECK_PATH, {pem, "95"}, dir.root).console, piped.out);
    EXPECT_EQ(run_on_a_terminal(QUENDRIL_CHECK_PATH, {"absent_\xc3\xa4.pem"}, dir.root).console,
              "quendril-check: absent_\xc3\xa4.pem: No such file or directory\n");
}

// A picture cairo cannot make (here: no memory for its 4096 by 4096 pixels, the
// process's address space held to 50 MB) is named by its pixels, and leaves nothing.
TEST(Preview, APictureCairoCannotMakeIsNamedByItsPixels) {
    if (SANITIZED) GTEST_SKIP() << "under AddressSanitizer, whose shadow memory needs more address space than the limit";
    ScratchDir dir;
    // Drawn at one unit per pixel this triangle would need more than 30000 pixels a side; the
    // message shows it brought down to 4095. At four bytes a pixel that is still 4095 * 4095 * 4,
    // about 67 MB, more than the limit allows.
    write_file(dir.path("in.pas"), HEADER + "@TILELINE 0 3 0 0 30000 0 0 30000\r\n");
    const ProgramRun r =
        run_under_memory_limits(QUENDRIL_PREVIEW_PATH, {"in.pas", "out.png"}, dir.root, 50000, 50000, 1).front();
    EXPECT_EQ(r.console, "quendril-preview: in.pas: cairo cannot make a picture of 4095 by 4095 pixels\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(folder_listing(dir.root), std::vector<std::string>{"in.pas"});
}

// --quiet, before or after --png, changes nothing but the progress line, which a
// console that is not a terminal never shows.
TEST(Preview, QuietDrawsTheSamePicture) {
    ScratchDir dir;
    // With outside at 1000 only record 0 of the 60 reaches beyond the square, by one corner. That
    // also brings out the singular wording, 1 point lies.
    write_file(dir.path("in.pas"), pas_of_boxes(60, 20, 300, 1000));
    const std::string warning =
        "quendril-preview: in.pas: warning: 1 point lies outside the fill square, drawn in orange\n";
    // Drawn without --quiet, as the picture to compare with. The warning is expected here and
    // again below: --quiet does not silence it.
    ASSERT_EQ(preview(dir, {"in.pas", "plain.png"}).console, warning);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--quiet", "in.pas", "out.png"},
                                                 {"--quiet", "--png", "in.pas", "out.png"},
                                                 {"--png", "--quiet", "in.pas", "out.png"}}) {
        const ProgramRun r = preview(dir, args);
        EXPECT_EQ(r.status, 0) << args[1];
        EXPECT_EQ(r.console, warning) << args[1];
        // out.png is overwritten on each round and must equal the plain picture each time.
        EXPECT_TRUE(read_file(dir.path("out.png")) == read_file(dir.path("plain.png"))) << args[1];
    }
}

}  // namespace
