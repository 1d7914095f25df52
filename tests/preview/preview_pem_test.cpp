// quendril-preview drawing a PEM file at a percent: the picture is the one it draws
// of the PAS file that quendril writes of the same file at that percent, byte for
// byte, through the converter's own passes and no PAS file; the converter's refusals
// and the file rules come with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview_run.h"
#include "test_support.h"

namespace {

// The lines of an SVG with each title's "line N" taken out: the PEM file's line
// numbers stand there where the PAS file's do.
std::string without_line_numbers(const std::string& svg) {
    std::string out;
    for (size_t at = 0; at < svg.size();) {
        const size_t line = svg.find(", line ", at);
        if (line == std::string::npos) {
            out += svg.substr(at);
            break;
        }
        out += svg.substr(at, line - at);
        at = svg.find('<', line);
        if (at == std::string::npos) break;
    }
    return out;
}

TEST(PreviewPem, APemFileIsDrawnAsItsPasFileIs) {
    // Records beyond the square, over continuation lines, with CR LF line ends, and
    // a percent with a minus and a comma as quendril reads it.
    std::string pem = pem_header();
    for (int i = 0; i < 40; ++i) {
        pem += poly_line(i * 37 % 500, i * 53 % 400, i * 37 % 500 + 90, i * 53 % 400 + 60, 4,
                         {0, 0, 90, 0, 90, 60, 0, 60}) +
               "\r\n";
    }
    pem += "@POLY 0 0 0 0 0 0 0 0 0 -900 -900 -800 -800 0 0 0 0 0 0 0 0 0 0 0 0 0 3 0 0 \\\r\n50 0 \\\r\n0 50\r\n";
    for (const char* percent : {"95", "150", "-50", "12,5"}) {
        for (const char* kind : {"png", "svg"}) {
            ScratchDir dir;
            convert(dir, pem, percent);
            const std::string from_pas = std::string("from_pas.") + kind;
            const std::string from_pem = std::string("from_pem.") + kind;
            ASSERT_EQ(preview(dir, {"in.pas", from_pas}).status, 0) << percent << kind;
            const ProgramRun r = preview(dir, {"--quiet", "in.pem", percent, from_pem});
            EXPECT_EQ(r.status, 0) << percent << kind << r.console;
            EXPECT_EQ(r.console, preview(dir, {"in.pas", "again." + std::string(kind)}).console) << percent << kind;
            if (std::string(kind) == "png") {
                EXPECT_EQ(read_file(dir.path(from_pem)), read_file(dir.path(from_pas))) << percent;
            } else {
                EXPECT_EQ(without_line_numbers(read_file(dir.path(from_pem))),
                          without_line_numbers(read_file(dir.path(from_pas))))
                    << percent;
            }
            EXPECT_EQ(folder_listing(dir.root),
                      (std::vector<std::string>{"again." + std::string(kind), from_pas, from_pem, "in.pas", "in.pem"}))
                << "no PAS file made: " << percent << kind;
        }
    }
}

TEST(PreviewPem, TheConvertersRefusalsAndTheFileRulesHold) {
    ScratchDir dir;
    write_file(dir.path("old.pem"), "@VERSION 9000\n\n\n\n\n" + poly_line(0, 0, 9, 9, 1, {1, 1}) + "\n");
    write_file(dir.path("in.pem"), pem_header() + poly_line(0, 0, 9, 9, 1, {1, 1}) + "\n");
    const struct {
        std::vector<std::string> args;
        std::string console;
    } cases[] = {
        {{"old.pem", "95", "a.svg"}, "quendril-preview: old.pem: Cannot convert this version of PEM\n"},
        {{"missing.pem", "95", "a.svg"}, "quendril-preview: missing.pem: Unable to open file\n"},
        {{"--svg", "in.pem", "95", "in.pem"}, "quendril-preview: in.pem: is the PEM file itself: refused\n"},
        {{"in.pem", "a.svg"},
         "quendril-preview: in.pem: this is a PEM file, not a PAS file: convert it with quendril first, or draw it "
         "at a percent: quendril-preview PEMFILE PERCENT PICTURE\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = preview(dir, c.args);
        EXPECT_EQ(r.console, c.console) << c.args[1];
        EXPECT_EQ(r.status, 1) << c.args[1];
    }
    EXPECT_EQ(folder_listing(dir.root), (std::vector<std::string>{"in.pem", "old.pem"}));
    // Rewritten in place between the first pass and the second, its time put back.
    const ProgramRun changed =
        preview(dir, {dir.path("in.pem"), "95", "a.svg"},
                {"LD_PRELOAD=" FAULT_SHIM_PATH, "QUENDRIL_SHIM_WATCH=" + dir.path("in.pem"),
                 "QUENDRIL_SHIM_SECOND_OPEN=rewrite", "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
    EXPECT_EQ(changed.console,
              "quendril-preview: " + dir.path("in.pem") +
                  ": Unable to read file: it changed while it was drawn, or a read failed\n");
    EXPECT_EQ(folder_listing(dir.root), (std::vector<std::string>{"in.pem", "old.pem"}));
}

}  // namespace
