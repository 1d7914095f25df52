// quendril-preview PASFILE SVGFILE
//
// Draws a PAS Programmed-Fill file, as quendril writes it, into a standalone SVG
// picture: the 1024 by 1024 fill square with a thin frame, and each tile line as a
// closed polygon, a light translucent fill under a dark outline, so that overlaps
// stay visible. y grows upward: the square's origin is at the bottom left. Points
// outside the square are drawn too; the picture grows to hold them.
//
// The file is read twice, first to check it and measure it, then to draw it, and
// streamed both times. A bad file gets a message naming its line and status 1, and
// no SVG file is left: the picture is written to a temporary file in the target
// folder and renamed into place only when complete. Exit status 2 is the usage line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "front_end/console.h"
#include "pas_scan.h"

namespace {

constexpr char USAGE[] =
    "usage: quendril-preview PASFILE SVGFILE\n"
    "Draws a PAS Programmed-Fill file, as quendril writes it, as an SVG picture.\n"
    "quendril-preview (QUENDRIL) 1.0\n";

constexpr int64_t SQUARE = 1024;
constexpr int64_t MARGIN = 16;

int complain(const char* pas_name, const ScanError& error) {
    if (error.line > 0) {
        std::fprintf(stderr, "quendril-preview: %s line %ld: %s\n", pas_name, error.line, error.what);
    } else {
        std::fprintf(stderr, "quendril-preview: %s: %s\n", pas_name, error.what);
    }
    return 1;
}

// The picture's extent in its own units, y already turned upward: x from left,
// width wide; the flipped y from top, height high.
struct View {
    int64_t left, top, width, height;
};

View view_of(const PasSink& measured) {
    const int64_t low_x = std::min<int64_t>(0, measured.any_pair ? measured.min_x : 0) - MARGIN;
    const int64_t high_x = std::max<int64_t>(SQUARE, measured.any_pair ? measured.max_x : 0) + MARGIN;
    const int64_t low_y = std::min<int64_t>(0, measured.any_pair ? measured.min_y : 0) - MARGIN;
    const int64_t high_y = std::max<int64_t>(SQUARE, measured.any_pair ? measured.max_y : 0) + MARGIN;
    return View{low_x, -high_y, high_x - low_x, high_y - low_y};
}

void write_head(FILE* svg, const View& v) {
    std::fprintf(
        svg,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%lld\" height=\"%lld\" viewBox=\"%lld %lld %lld %lld\">\n"
        "<rect x=\"%lld\" y=\"%lld\" width=\"%lld\" height=\"%lld\" fill=\"#ffffff\"/>\n"
        "<g transform=\"scale(1,-1)\">\n"
        "<rect x=\"0\" y=\"0\" width=\"1024\" height=\"1024\" fill=\"none\" stroke=\"#7f7f7f\" "
        "stroke-width=\"1\"/>\n"
        "<g fill=\"#6baed6\" fill-opacity=\"0.5\" stroke=\"#08306b\" stroke-width=\"2\" "
        "stroke-linejoin=\"round\">\n",
        static_cast<long long>(v.width), static_cast<long long>(v.height), static_cast<long long>(v.left),
        static_cast<long long>(v.top), static_cast<long long>(v.width), static_cast<long long>(v.height),
        static_cast<long long>(v.left), static_cast<long long>(v.top), static_cast<long long>(v.width),
        static_cast<long long>(v.height));
}

// Writes the picture of pas_name into the open temporary file svg.
bool draw(const char* pas_name, FILE* svg, const PasSink& measured, ScanError& error) {
    FILE* in = std::fopen(pas_name, "rb");
    if (in == nullptr) {
        std::snprintf(error.what, sizeof error.what, "cannot open the file a second time");
        return false;
    }
    write_head(svg, view_of(measured));
    PasSink drawing;
    drawing.svg = svg;
    const bool ok = scan_pas(in, drawing, error);
    std::fclose(in);
    if (ok && drawing.records != measured.records) {
        std::snprintf(error.what, sizeof error.what, "the file changed while it was drawn");
        return false;
    }
    std::fputs("</g>\n</g>\n</svg>\n", svg);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (asks_for_usage(argc, argv)) {
        std::fputs(USAGE, stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (argc != 3) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const char* pas_name = argv[1];
    const std::string svg_name = argv[2];
    ScanError error;

    FILE* in = std::fopen(pas_name, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "quendril-preview: %s: cannot open the file\n", pas_name);
        return 1;
    }
    PasSink measured;
    const bool valid = scan_pas(in, measured, error);
    std::fclose(in);
    if (!valid) return complain(pas_name, error);

    const size_t slash = svg_name.rfind('/');
    std::string temporary =
        (slash == std::string::npos ? std::string() : svg_name.substr(0, slash + 1)) + ".quendril-preview-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        std::fprintf(stderr, "quendril-preview: %s: cannot create a file beside it\n", svg_name.c_str());
        return 1;
    }
    FILE* svg = ::fdopen(fd, "wb");
    const bool drawn = svg != nullptr && draw(pas_name, svg, measured, error);
    const bool written = svg != nullptr && std::fflush(svg) == 0 && !std::ferror(svg) && ::fsync(fd) == 0;
    const bool closed = svg != nullptr ? std::fclose(svg) == 0 : ::close(fd) == 0;
    if (!drawn || !written || !closed || std::rename(temporary.c_str(), svg_name.c_str()) != 0) {
        ::unlink(temporary.c_str());
        if (!drawn) return complain(pas_name, error);
        std::fprintf(stderr, "quendril-preview: %s: cannot write the file\n", svg_name.c_str());
        return 1;
    }
    return 0;
}
