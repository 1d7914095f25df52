// quendril-preview's command line end to end: the picture's kind, the options and
// what a wrong command line gets; --size and --region in both forms of the picture;
// the warnings about a fill that is plainly wrong or a file quendril never writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "png_pixels.h"
#include "preview_run.h"

namespace {

// A triangle at 50 percent: (256, 256), (762, 256), (256, 762).
void convert_triangle(const ScratchDir& dir) {
    // The box from 0 to 99 counts as 100 units. At 50 percent of 1024 a unit is 5.12 wide and the
    // box starts at 256, so 99 lands on 256 + 506.88, cut to 762.
    convert(dir, pem_header() + poly_line(0, 0, 99, 99, 3, {0, 0, 99, 0, 0, 99}) + "\n", "50");
}

// Goes by the first bytes, not by the name: rfind with position 0 can match at the start alone.
// For other content it returns the first 16 bytes, so that a failed comparison shows what was
// written.
std::string kind_of(const std::string& bytes) {
    if (bytes.rfind("\x89PNG\r\n", 0) == 0) return "png";
    if (bytes.rfind("<?xml", 0) == 0) return "svg";
    return "neither: " + bytes.substr(0, 16);
}

TEST(PreviewCommandLine, ThePicturesKindComesFromAnOptionElseFromTheName) {
    struct Case {
        std::vector<std::string> args;
        const char* written;  // the file written, or "-" for standard output
        const char* kind;
    };
    // An option outranks the ending, the ending may be in capitals, and standard output gets SVG
    // unless --png is given. Behind -- even --svg is a name, so the last row writes a PNG to a
    // file called --svg.
    const Case cases[] = {
        {{"in.pas", "out.svg"}, "out.svg", "svg"},
        {{"in.pas", "out.png"}, "out.png", "png"},
        {{"in.pas", "OUT.PNG"}, "OUT.PNG", "png"},
        {{"--png", "in.pas", "out.svg"}, "out.svg", "png"},
        {{"--svg", "in.pas", "out.png"}, "out.png", "svg"},
        {{"--png", "in.pas", "picture"}, "picture", "png"},
        {{"in.pas", "-"}, "-", "svg"},
        {{"in.pas", "--png", "-"}, "-", "png"},
        {{"--", "in.pas", "-x.svg"}, "-x.svg", "svg"},
        {{"--png", "--", "-in.pas", "--svg"}, "--svg", "png"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        convert_triangle(dir);
        // One row reads -in.pas, so the input must exist under that name too.
        std::filesystem::copy_file(dir.path("in.pas"), dir.path("-in.pas"));
        const ProgramRun r = preview(dir, c.args);
        // In each row the picture's name is the last argument, which makes it a label for
        // failures.
        const std::string name = c.args.back();
        EXPECT_EQ(r.status, 0) << name << " " << r.console;
        EXPECT_EQ(r.console, "") << name;
        const bool to_standard_output = std::string(c.written) == "-";
        EXPECT_EQ(kind_of(to_standard_output ? r.out : read_file(dir.path(c.written))), c.kind) << name;
        // A picture written to a file must leave standard output empty.
        if (!to_standard_output) {
            EXPECT_EQ(r.out, "") << name;
        }
    }
}

TEST(PreviewCommandLine, AWrongCommandLineGetsItsReasonAndTheUsageLine) {
    const std::string usage =
        "usage: quendril-preview [--png | --svg] [--size PIXELS] [--region X0,Y0,X1,Y1] [--quiet] [--] PASFILE "
        "PICTURE\n"
        "       quendril-preview [OPTIONS] [--] PEMFILE PERCENT PICTURE\n";
    const std::string region_values = ": give four whole numbers X0,Y0,X1,Y1 with X0 < X1 and Y0 < Y1";
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // 63 and 16385 lie one beyond either end of the size range. The region 0,0,2000000000,1 has
    // its corners in order and fits a 32-bit int, yet it is refused: coordinates are bounded more
    // tightly than that.
    const Case cases[] = {
        {{"--bogus", "in.pas", "out.svg"}, "unknown option --bogus"},
        {{"in.pas", "out.svg", "-p"}, "unknown option -p"},
        {{"in.pas", "out.jpg"},
         "out.jpg: the picture's kind comes from its name's ending, .svg or .png: name it so, or give --svg or --png"},
        {{"in.pas", "svg"},
         "svg: the picture's kind comes from its name's ending, .svg or .png: name it so, or give --svg or --png"},
        {{"--png", "--svg", "in.pas", "out.svg"}, "--png and --svg: give one of them"},
        {{}, "no PAS file and no picture named"},
        {{"in.pas"}, "no picture named"},
        {{"in.pas", "a.svg", "b.svg"}, "one name too many: b.svg"},
        {{"--", "in.pas", "--help"}, "--help: the picture's kind comes from its name's ending, .svg or .png: name it "
                                     "so, or give --svg or --png"},
        {{"--size", "63", "in.pas", "out.svg"}, "--size 63: give a whole number of pixels from 64 to 16384"},
        {{"--size", "16385", "in.pas", "out.svg"}, "--size 16385: give a whole number of pixels from 64 to 16384"},
        {{"--size", "+100", "in.pas", "out.svg"}, "--size +100: give a whole number of pixels from 64 to 16384"},
        {{"--size", "1e3", "in.pas", "out.svg"}, "--size 1e3: give a whole number of pixels from 64 to 16384"},
        {{"--size", "", "in.pas", "out.svg"}, "--size : give a whole number of pixels from 64 to 16384"},
        {{"in.pas", "out.svg", "--size"}, "--size needs a value"},
        {{"--region", "0,0,0,10", "in.pas", "out.svg"}, "--region 0,0,0,10" + region_values},
        {{"--region", "0,5,10,4", "in.pas", "out.svg"}, "--region 0,5,10,4" + region_values},
        {{"--region", "1,2,3", "in.pas", "out.svg"}, "--region 1,2,3" + region_values},
        {{"--region", "1,2,3,4,5", "in.pas", "out.svg"}, "--region 1,2,3,4,5" + region_values},
        {{"--region", "1,,3,4", "in.pas", "out.svg"}, "--region 1,,3,4" + region_values},
        {{"--region", "0,0,10,1.5", "in.pas", "out.svg"}, "--region 0,0,10,1.5" + region_values},
        {{"--region", "0,0,2000000000,1", "in.pas", "out.svg"}, "--region 0,0,2000000000,1" + region_values},
    };
    for (const Case& c : cases) {
        // The folder is left without an in.pas, so getting the reason here, and not a complaint
        // about a missing file, shows that the command line is judged before the PAS file is
        // opened.
        ScratchDir dir;
        const ProgramRun r = preview(dir, c.args);
        EXPECT_EQ(r.console, "quendril-preview: " + c.reason + "\n" + usage) << c.reason;
        // Status 2 stands for a wrong command line; a refusal about a file or a target gives 1.
        EXPECT_EQ(r.status, 2) << c.reason;
        EXPECT_EQ(r.out, "") << c.reason;
        EXPECT_TRUE(folder_listing(dir.root).empty()) << c.reason;
    }
}

TEST(PreviewCommandLine, HelpAndVersionAreAnsweredOnStandardOutput) {
    ScratchDir dir;
    for (const char* asked : {"--version", "-V"}) {
        const ProgramRun r = preview(dir, {asked});
        EXPECT_EQ(r.out, "quendril-preview (QUENDRIL) 1.0\n") << asked;
        EXPECT_EQ(r.status, 0) << asked;
    }
    // The last one lacks a picture's name, which would be an error by itself: --help is answered
    // first. Naming the first element's type lets the loop deduce the type of the list.
    for (const std::vector<std::string>& asked : {std::vector<std::string>{"--help"}, {"-h"}, {"in.pas", "--help"}}) {
        const ProgramRun r = preview(dir, asked);
        EXPECT_EQ(r.out.rfind("usage: quendril-preview [--png | --svg] [--size PIXELS]", 0), 0U) << r.out;
        EXPECT_NE(r.out.find("--region X0,Y0,X1,Y1"), std::string::npos);
        EXPECT_EQ(r.out.find("draws SVG only"), std::string::npos) << "this build draws PNG too";
        EXPECT_EQ(r.console, "");
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_TRUE(folder_listing(dir.root).empty());
}

TEST(PreviewCommandLine, APngIsNeverWrittenToATerminal) {
    ScratchDir dir;
    convert_triangle(dir);
    // On a terminal the messages and the picture both arrive in console, so the SVG below is
    // looked for there and not in out. The refusal has status 1 and no usage text, since the
    // command line itself is well formed.
    const ProgramRun refused = run_on_a_terminal(QUENDRIL_PREVIEW_PATH, {"--png", "in.pas", "-"}, dir.root);
    EXPECT_EQ(refused.console,
              "quendril-preview: standard output is a terminal: a PNG is not written there; send it to a file or a "
              "program\n");
    EXPECT_EQ(refused.status, 1);
    const ProgramRun svg = run_on_a_terminal(QUENDRIL_PREVIEW_PATH, {"in.pas", "-"}, dir.root);
    EXPECT_EQ(kind_of(svg.console), "svg");
    EXPECT_EQ(svg.status, 0);
}

}  // namespace
