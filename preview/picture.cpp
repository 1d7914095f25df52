/*
 * Measures the pairs of a fill, derives the picture's extent and scale from them, and writes the
 * picture as SVG text through a block buffer. Pairs and record ends go into a Measure, view_of
 * makes a View of it, and the svg functions write from both. Those functions each emit a fragment,
 * leaving elements open for a later call to close, so they must run in the order of the finished
 * document. Text stays in the PictureOutput until the block fills or flush_picture is called, so
 * the caller must flush after svg_end.
 */
#include "picture.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "system/system.h"

// Every pair counts as a point at first, because a closing pair is known as such only when the
// record ends; include_record_end then takes it back. A record of 5 pairs thus adds 5 to pairs and
// 4 to points.
void include_pair(Measure& m, int64_t x, int64_t y) {
    // The first pair sets the extremes, so that the initial zeros are not taken for coordinates.
    if (!m.any_pair) {
        m.min_x = m.max_x = x;
        m.min_y = m.max_y = y;
        m.any_pair = true;
    }
    m.min_x = std::min(m.min_x, x);
    m.max_x = std::max(m.max_x, x);
    m.min_y = std::min(m.min_y, y);
    m.max_y = std::max(m.max_y, y);
    m.last_outside = outside_square(x, y);
    m.outside += m.last_outside;
    ++m.pairs;
    ++m.points;
}

// Must directly follow the record's last include_pair, as last_outside speaks of the latest pair
// alone. A first point outside the square is counted again as the closing pair, and that second
// count is removed here.
void include_record_end(Measure& m, const PasEvent& head) {
    m.outside -= m.last_outside;
    --m.points;
    if (head.pair_count <= 1 && m.empty_records++ == 0) m.first_empty = head;
}

// With x from -50 to 700, left is -66 and the right edge 1024 + 16 = 1040, a width of 1106. The
// square is included even without pairs, so neither side is ever 0, which sized relies on when it
// divides.
View view_of(const Measure& m) {
    const int64_t low_x = std::min<int64_t>(0, m.any_pair ? m.min_x : 0) - MARGIN;
    const int64_t high_x = std::max<int64_t>(SQUARE, m.any_pair ? m.max_x : 0) + MARGIN;
    const int64_t low_y = std::min<int64_t>(0, m.any_pair ? m.min_y : 0) - MARGIN;
    const int64_t high_y = std::max<int64_t>(SQUARE, m.any_pair ? m.max_y : 0) + MARGIN;
    return View{low_x, low_y, high_x - low_x, high_y - low_y, 0};
}

View sized(View view, int64_t size) {
    view.scale = static_cast<double>(size) / static_cast<double>(std::max(view.width, view.height));
    return view;
}

// A single unit at scale 0.3 rounds to 0 and is raised to 1.
int64_t pixels_along(int64_t units, double scale) {
    return std::max<int64_t>(1, std::llround(static_cast<double>(units) * scale));
}

double outline_pixels(double scale) { return std::clamp(2 * scale, 1.0, 4.0); }

// A full block is flushed only when more bytes follow. With 65500 bytes used, a piece of 100 puts
// 36 into this block and 64 into the next.
void put_bytes(PictureOutput& out, const char* bytes, size_t length) {
    while (length > 0) {
        if (out.used == sizeof out.buffer && !flush_picture(out)) return;
        const size_t n = std::min(length, sizeof out.buffer - out.used);
        std::memcpy(out.buffer + out.used, bytes, n);
        out.used += n;
        bytes += n;
        length -= n;
    }
}

bool flush_picture(PictureOutput& out) {
    if (!out.failed && !write_all(out.fd, out.buffer, out.used)) {
        out.failed = true;
        out.error = errno;
    }
    // Emptied after a failure too, so later pieces find room and are dropped at the next flush,
    // while error keeps the first errno.
    out.used = 0;
    return !out.failed;
}

namespace {

void put_text(PictureOutput& out, const char* text) { put_bytes(out, text, std::strlen(text)); }

[[gnu::format(printf, 2, 3)]] void put_format(PictureOutput& out, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have, so the count is held to the 1023
    // characters that text can contain.
    if (n > 0) put_bytes(out, text, std::min(static_cast<size_t>(n), sizeof text - 1));
}

long long ll(int64_t v) { return static_cast<long long>(v); }

}  // namespace

void svg_begin(PictureOutput& out, const View& v, const Measure& m) {
    // SVG's y grows downward and the group below flips it, so the view's upper edge lies at -top:
    // bottom -16 and height 1056 give a viewBox from -1040 to 16.
    const int64_t top = v.bottom + v.height;
    const double scale = v.scale > 0 ? v.scale : 1;
    put_format(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "width=\"%lld\" height=\"%lld\" viewBox=\"%lld %lld %lld %lld\">\n",
               ll(pixels_along(v.width, scale)), ll(pixels_along(v.height, scale)), ll(v.left), ll(-top), ll(v.width),
               ll(v.height));
    put_format(out, "<desc>%lld point%s outside the %lld by %lld fill square%s</desc>\n", ll(m.outside),
               m.outside == 1 ? " lies" : "s lie", ll(SQUARE), ll(SQUARE), m.outside > 0 ? ", drawn in orange" : "");
    put_format(out, "<rect x=\"%lld\" y=\"%lld\" width=\"%lld\" height=\"%lld\" fill=\"#ffffff\"/>\n", ll(v.left),
               ll(-top), ll(v.width), ll(v.height));
    put_text(out, "<g transform=\"scale(1,-1)\">\n");
    // Everything of the picture but the square, to draw the parts of a fill beyond it.
    put_format(out,
               "<defs><clipPath id=\"outside\"><path clip-rule=\"evenodd\" d=\"M %lld %lld h %lld v %lld h %lld z "
               "M 0 0 h %lld v %lld h %lld z\"/></clipPath></defs>\n",
               ll(v.left), ll(v.bottom), ll(v.width), ll(v.height), ll(-v.width), ll(SQUARE), ll(SQUARE), ll(-SQUARE));
    // The frame one pixel wide, in units.
    put_format(out,
               "<rect x=\"0\" y=\"0\" width=\"%lld\" height=\"%lld\" fill=\"none\" stroke=\"#7f7f7f\" "
               "stroke-width=\"%.6g\"/>\n"
               "<g fill=\"#6baed6\" fill-opacity=\"0.5\"><g id=\"fills\">\n",
               ll(SQUARE), ll(SQUARE), 1 / scale);
}

namespace {

// A record's text put together in place, its numbers by to_chars: printf took a
// third of the SVG's time on a fill of small records.
struct RecordText {
    char text[256];  // the longest record head, every number of 20 characters, fits
    char* end = text;
    // Neither operator checks the room left. Four numbers take up to 80 characters and the fixed
    // text about 60; count again before adding to a record's head.
    RecordText& operator<<(std::string_view part) {
        std::memcpy(end, part.data(), part.size());
        end += part.size();
        return *this;
    }
    RecordText& operator<<(int64_t number) {
        end = std::to_chars(end, end + 20, number).ptr;
        return *this;
    }
};

}  // namespace

// Leaves the points attribute open for svg_pair, until svg_record_end closes it. The id is what
// svg_beyond refers to later.
void svg_record(PictureOutput& out, const PasEvent& head) {
    RecordText t;
    t << "<g><title>tile " << head.index << ": " << head.pair_count << (head.pair_count == 1 ? " pair" : " pairs")
      << ", line " << int64_t{head.line} << "</title><polygon id=\"t" << head.index << "\" points=\"";
    put_bytes(out, t.text, static_cast<size_t>(t.end - t.text));
}

void svg_pair(PictureOutput& out, int64_t x, int64_t y) {
    char text[48];
    char* end = std::to_chars(text, text + 20, x).ptr;
    *end++ = ',';
    end = std::to_chars(end, end + 20, y).ptr;
    *end++ = ' ';
    put_bytes(out, text, static_cast<size_t>(end - text));
}

void svg_record_end(PictureOutput& out) { put_text(out, "\"/></g>\n"); }

namespace {

// The outlines of every polygon of the group `id`, drawn again over it in colour, as
// wide as outline_pixels says, in units; clip, when not empty, names the clip path.
void svg_outlines_of(PictureOutput& out, const View& v, const char* id, const char* clip, const char* colour) {
    const double scale = v.scale > 0 ? v.scale : 1;
    // The first two closing tags end the fills' groups. The colour sits on the outer group and the
    // id on the inner one, so the reused polygons take fill none from here. The width is turned
    // back into units: at scale 0.25, 1 pixel is 4 units.
    put_format(out,
               "</g></g>\n<use xlink:href=\"#%s\" href=\"#%s\"%s%s%s fill=\"none\" stroke=\"%s\" "
               "stroke-width=\"%.6g\" stroke-linejoin=\"round\"/>\n",
               id, id, *clip != '\0' ? " clip-path=\"url(#" : "", clip, *clip != '\0' ? ")\"" : "", colour,
               outline_pixels(scale) / scale);
}

}  // namespace

void svg_outlines(PictureOutput& out, const View& view) { svg_outlines_of(out, view, "fills", "", "#08306b"); }

// The clip path holds the whole view and the square within it; by the even-odd rule the square,
// enclosed twice, is left out. Two groups are opened, as svg_outlines_of closes two.
void svg_begin_beyond(PictureOutput& out) {
    put_text(out, "<g clip-path=\"url(#outside)\" fill=\"#e6550d\" fill-opacity=\"0.8\"><g id=\"beyond\">\n");
}

// Draws the polygon by reference, so svg_record must have written the same index before.
void svg_beyond(PictureOutput& out, const PasEvent& head) {
    put_format(out, "<use xlink:href=\"#t%lld\" href=\"#t%lld\"/>\n", ll(head.index), ll(head.index));
}

void svg_end_beyond(PictureOutput& out, const View& view) {
    svg_outlines_of(out, view, "beyond", "outside", "#a63603");
}

// Closes the flipped group that svg_begin opened, then the document.
void svg_end(PictureOutput& out) { put_text(out, "</g>\n</svg>\n"); }
