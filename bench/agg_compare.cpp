// agg_compare FILE.pas
//
// Draws one PAS file's PNG picture twice on this thread: once by cairo, through the
// preview's own drawing of a batch into one band (draw_batch), once by AGG as near as
// AGG draws the same thing, and prints the time each took to draw (the file is read
// and put on the pixel grid first, untimed) and how far the two images lie apart.
// Under callgrind (--collect-atstart=no) each library's drawing is collected alone
// and dumped as "cairo" and "agg". A measurement for the benchmark, not part of the
// preview; records beyond the square, which the preview draws in a pass of its own,
// are refused.
#include <agg_conv_stroke.h>
#include <agg_gamma_functions.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgb.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_bin.h>
#include <agg_scanline_u.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pas_scan.h"
#include "picture.h"
#include "png_drawing.h"
#include "png_picture.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

namespace {

struct Pair {
    int64_t x, y;
};

// The file as the preview's two readings see it: its measure, every pair, and where
// each record's pairs end.
struct Fill {
    Measure measured;
    std::vector<Pair> pairs;
    std::vector<size_t> ends;
};

bool read_fill(const char* name, Fill& fill) {
    const int fd = open(name, O_RDONLY);
    if (fd < 0) {
        std::perror(name);
        return false;
    }
    static PasScanner scanner;
    start_scan(scanner, fd);
    PasEvent event;
    ScanError error;
    bool ok = true;
    for (PasItem item; ok && (item = next_item(scanner, event, error)) != PasItem::end;) {
        if (item == PasItem::fault) ok = false;
        if (item == PasItem::tile_count) fill.measured.tile_count = event.tile_count;
        if (item == PasItem::record) ++fill.measured.records;
        if (item == PasItem::pair) {
            include_pair(fill.measured, event.x, event.y);
            fill.pairs.push_back(Pair{event.x, event.y});
        }
        if (item == PasItem::record_end) {
            include_record_end(fill.measured, scanner.head);
            fill.ends.push_back(fill.pairs.size());
        }
    }
    close(fd);
    if (!ok) std::fprintf(stderr, "%s:%ld: %s\n", name, error.line, error.what);
    return ok;
}

// The records as one batch on the pixel grid, as png_pair and png_record_end make them.
void make_batch(const Drawing& d, const Fill& fill, Batch& batch) {
    size_t begin = 0;
    for (const size_t end : fill.ends) {
        Shape s{begin, end, 0, 0, 0, 0};
        for (size_t i = begin; i < end; ++i) {
            const Corner c{column(d, fill.pairs[i].x), row(d, fill.pairs[i].y)};
            s.top = i == begin ? c.y : std::min(s.top, c.y);
            s.bottom = i == begin ? c.y : std::max(s.bottom, c.y);
            s.left = i == begin ? c.x : std::min(s.left, c.x);
            s.right = i == begin ? c.x : std::max(s.right, c.x);
            batch.corners.push_back(c);
        }
        batch.shapes.push_back(s);
        begin = end;
    }
}

// A cairo colour as cairo composites it, for AGG.
agg::rgba8 premultiplied(cairo_pattern_t* colour) {
    const uint32_t argb = premultiplied_pixel(colour);
    return agg::rgba8(argb >> 16 & 0xff, argb >> 8 & 0xff, argb & 0xff, argb >> 24);
}

// cairo's RGB24 pixels as they lie in memory here (blue, green, red, unused), blended
// with premultiplied colours as cairo blends them.
using Pixels = agg::pixfmt_bgrx32_pre;
using Base = agg::renderer_base<Pixels>;

template <class Source>
void render(agg::rasterizer_scanline_aa<>& ras, Source& source, Base& base, const agg::rgba8& colour, bool smooth) {
    ras.reset();
    ras.add_path(source);
    if (smooth) {
        static agg::scanline_u8 sl;
        agg::render_scanlines_aa_solid(ras, sl, base, colour);
    } else {
        static agg::scanline_bin sl;
        agg::render_scanlines_bin_solid(ras, sl, base, colour);
    }
}

// The batch drawn by AGG: each record filled (nonzero), then its outline stroked, in
// the preview's width, joins and ends; a hard-edged outline in the preview's pieces
// of OUTLINE_PIECE sides, all rendered at once (the colour is opaque, so the union of
// the pieces is what drawing them one by one makes).
void agg_draw(const Drawing& d, const Batch& batch, unsigned char* data, int width, int height, int stride) {
    constexpr size_t OUTLINE_PIECE = 128;
    agg::rendering_buffer buffer(data, static_cast<unsigned>(width), static_cast<unsigned>(height), stride);
    Pixels pixels(buffer);
    Base base(pixels);
    // AGG keeps at most cell_block_limit blocks of 4096 cells and drops the rest of a
    // path silently; the default 1024 blocks lose most of a record of 32,768 pairs.
    agg::rasterizer_scanline_aa<> ras(1u << 20);
    if (!d.smooth) ras.gamma(agg::gamma_threshold(0.5));
    agg::path_storage path;
    agg::conv_stroke<agg::path_storage> stroke(path);
    stroke.width(d.line_width);
    stroke.line_cap(agg::round_cap);
    stroke.line_join(d.smooth ? agg::round_join : agg::bevel_join);
    const agg::rgba8 fill = premultiplied(d.colours[FILL]);
    const agg::rgba8 outline = premultiplied(d.colours[OUTLINE]);
    for (const Shape& s : batch.shapes) {
        if (s.begin == s.end) continue;
        const Corner* c = batch.corners.data() + s.begin;
        const size_t count = s.end - s.begin;
        path.remove_all();
        path.move_to(c[0].x, c[0].y);
        for (size_t i = 1; i < count; ++i) path.line_to(c[i].x, c[i].y);
        path.close_polygon();
        render(ras, path, base, fill, d.smooth);
        if (!d.smooth) {
            path.remove_all();
            for (size_t first = 0; first < count; first += OUTLINE_PIECE) {
                const size_t last = std::min(first + OUTLINE_PIECE, count);
                path.move_to(c[first].x, c[first].y);
                for (size_t i = first + 1; i <= last; ++i) path.line_to(c[i % count].x, c[i % count].y);
            }
        }
        render(ras, stroke, base, outline, d.smooth);
    }
}

long peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The largest difference in red, green or blue between two pixels.
int channel_difference(const unsigned char* p, const unsigned char* q) {
    int most = 0;
    for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(p[k] - q[k]));
    return most;
}

struct Difference {
    long long pixels = 0, beyond_3 = 0;
    int largest = 0;
};

Difference compare(const unsigned char* a, const unsigned char* b, int width, int height, int stride) {
    Difference diff;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = a + static_cast<ptrdiff_t>(y) * stride + 4 * x;
            const unsigned char* q = b + static_cast<ptrdiff_t>(y) * stride + 4 * x;
            const int most = channel_difference(p, q);
            diff.pixels += most > 0;
            diff.beyond_3 += most > 3;
            diff.largest = std::max(diff.largest, most);
        }
    }
    return diff;
}

}  // namespace

int main(int argc, char** argv) {
    const bool write = argc == 3 && std::strcmp(argv[2], "--write") == 0;
    if (argc != 2 && !write) {
        std::fprintf(stderr, "usage: agg_compare FILE.pas [--write]  (--write: FILE.cairo.png, FILE.agg.png)\n");
        return 2;
    }
    static Fill fill;
    if (!read_fill(argv[1], fill)) return 1;
    if (fill.measured.outside > 0) {
        std::fprintf(stderr, "%s: %lld points beyond the square, which this comparison leaves out\n", argv[1],
                     static_cast<long long>(fill.measured.outside));
        return 1;
    }
    const View view = view_of(fill.measured);
    PngPicture picture;
    if (!png_begin(picture, view, fill.measured.pairs, PngLayout{1, 1, nullptr, false})) return 1;
    Drawing& d = *picture.drawing;
    cairo_surface_t* surface = d.surface;
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    static Batch batch;
    make_batch(d, fill, batch);
    // The square on white, as png_begin drew it, for AGG to draw on.
    std::vector<unsigned char> agg_pixels(cairo_image_surface_get_data(surface),
                                          cairo_image_surface_get_data(surface) + bytes);

    auto start = std::chrono::steady_clock::now();
    CALLGRIND_TOGGLE_COLLECT;
    draw_batch(d.bands[0], batch);
    cairo_surface_flush(d.bands[0].surface);
    CALLGRIND_TOGGLE_COLLECT;
    const double cairo_seconds = seconds_since(start);
    const long cairo_peak = peak_megabytes();
    CALLGRIND_DUMP_STATS_AT("cairo");

    start = std::chrono::steady_clock::now();
    CALLGRIND_TOGGLE_COLLECT;
    agg_draw(d, batch, agg_pixels.data(), width, height, stride);
    CALLGRIND_TOGGLE_COLLECT;
    const double agg_seconds = seconds_since(start);
    const long agg_peak = peak_megabytes();
    CALLGRIND_DUMP_STATS_AT("agg");

    const Difference diff = compare(cairo_image_surface_get_data(surface), agg_pixels.data(), width, height, stride);
    const double all = static_cast<double>(width) * height;
    std::printf("%s: %lld records, %lld pairs, %d by %d pixels, %s\n", argv[1],
                static_cast<long long>(fill.measured.records), static_cast<long long>(fill.measured.pairs), width,
                height, d.smooth ? "smooth" : "hard-edged");
    std::printf("cairo: %.3f s\nAGG: %.3f s (%.2f of cairo's time)\n", cairo_seconds, agg_seconds,
                agg_seconds / cairo_seconds);
    std::printf("peak resident memory: %ld MB after cairo's drawing, %ld MB after AGG's\n", cairo_peak, agg_peak);
    std::printf("pixels that differ: %lld (%.4f %%), by more than 3 levels: %lld (%.4f %%), largest difference: %d\n",
                diff.pixels, 100 * static_cast<double>(diff.pixels) / all, diff.beyond_3,
                100 * static_cast<double>(diff.beyond_3) / all, diff.largest);

    if (write) {
        const std::string base = argv[1];
        cairo_surface_write_to_png(surface, (base + ".cairo.png").c_str());
        cairo_surface_t* agg_surface =
            cairo_image_surface_create_for_data(agg_pixels.data(), CAIRO_FORMAT_RGB24, width, height, stride);
        cairo_surface_write_to_png(agg_surface, (base + ".agg.png").c_str());
        cairo_surface_destroy(agg_surface);
        // The pixels that differ: red by more than 3 levels, yellow by 3 or fewer.
        std::vector<unsigned char> marks(bytes, 0xff);
        const unsigned char* a = cairo_image_surface_get_data(surface);
        for (size_t i = 0; i + 4 <= bytes; i += 4) {
            const int most = channel_difference(a + i, agg_pixels.data() + i);
            if (most > 0) marks[i] = 0;
            if (most > 3) marks[i + 1] = 0;
        }
        cairo_surface_t* marked =
            cairo_image_surface_create_for_data(marks.data(), CAIRO_FORMAT_RGB24, width, height, stride);
        cairo_surface_write_to_png(marked, (base + ".diff.png").c_str());
        cairo_surface_destroy(marked);
    }
    PictureOutput out;
    out.fd = open("/dev/null", O_WRONLY);
    const bool ok = png_end(picture, out) && flush_picture(out);
    close(out.fd);
    return ok ? 0 : 1;
}
