#include "png_picture.h"

#include <cairo.h>
#include <png.h>
#include <pthread.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "system/system.h"

namespace {

struct Corner {
    double x, y;  // pixels, y downward
};

// One record of a batch: its corners and the rows they span.
struct Shape {
    size_t begin, end;  // corners [begin, end) of the batch
    double top, bottom;
};

struct Batch {
    std::vector<Corner> corners;
    std::vector<Shape> shapes;
    bool outside = false;  // drawn only beyond the square, in the warning colour
};

// A batch goes to the bands once it holds this many corners (or the fill ends).
constexpr size_t BATCH_CORNERS = 16384;

// The sides of an outline stroked at once in a hard-edged picture.
constexpr size_t OUTLINE_PIECE = 128;

// No band is lower than LEAST_BAND_ROWS: thinner ones cost more in records handed
// over than they save; there are at most MOST_BANDS.
constexpr int LEAST_BAND_ROWS = 32;
constexpr int MOST_BANDS = 48;

// The bands of a picture of `height` rows drawn by `threads` threads. cairo smooths
// an edge a shade differently where a band begins, so a smooth picture is cut by its
// height alone, the same on every machine. A hard-edged picture is the same bit for
// bit however it is cut, so it is cut for the threads: more bands than threads, that
// a thread done with a band of few records takes another while the crowded ones are
// drawn, and one band for one thread, which then draws every record once.
int band_count(int height, int threads, bool smooth) {
    const int most = std::clamp(height / LEAST_BAND_ROWS, 1, MOST_BANDS);
    return smooth ? most : std::min(most, threads <= 1 ? 1 : 4 * threads);
}

enum Colour { FILL, OUTLINE, OUTSIDE_FILL, OUTSIDE_OUTLINE, COLOURS };

struct Band {
    struct Drawing* drawing = nullptr;
    cairo_surface_t* surface = nullptr;  // the band's rows of the image, shared with it
    cairo_t* cr = nullptr;
    double top = 0, bottom = 0;  // rows [top, bottom) of the image
    bool clipped = false;        // to the outside of the square
    uint64_t drawn = 0;          // batches drawn so far
    bool busy = false;           // being drawn by a thread
};

}  // namespace

// Batch number k (from 1) lives in batches[(k - 1) % 2]: the caller fills one while
// the bands draw the other, and refills a batch only when every band has drawn it.
struct Drawing {
    cairo_surface_t* surface = nullptr;
    std::vector<Band> bands;
    std::vector<pthread_t> threads;  // none: the caller draws every band itself
    Batch batches[2];
    Batch* filling = &batches[0];
    View view;
    double scale = 1;  // pixels per fill-square unit
    Shape shape{};     // the record being read
    double line_width = 2;
    bool smooth = true;
    // Made once and shared by the bands: a colour set anew costs cairo a pattern each time.
    cairo_pattern_t* colours[COLOURS] = {};
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t posted_changed = PTHREAD_COND_INITIALIZER;
    pthread_cond_t drawn_changed = PTHREAD_COND_INITIALIZER;
    uint64_t posted = 0;   // batches handed to the bands
    bool outside = false;  // the records from now on are drawn beyond the square only
    bool closing = false;  // no more batches
};

namespace {

// From fill-square units, y upward, to the image's pixels, y downward, on cairo's
// grid: a corner is then moved by a band's whole rows without rounding. Pixels lie
// within PNG_REACH of the image (the caller sees to it), where cairo's grid reaches.
double on_grid(double pixels) { return std::floor(pixels * 256 + 0.5) / 256; }
double column(const Drawing& d, int64_t x) { return on_grid(static_cast<double>(x - d.view.left) * d.scale); }
double row(const Drawing& d, int64_t y) {
    return on_grid(static_cast<double>(d.view.bottom + d.view.height - y) * d.scale);
}

// The square's outline, or the square itself to clip to.
void square_path(cairo_t* cr, const Drawing& d) {
    cairo_rectangle(cr, column(d, 0), row(d, SQUARE), on_grid(SQUARE * d.scale), on_grid(SQUARE * d.scale));
}

void clip_to_outside(Band& band) {
    const Drawing& d = *band.drawing;
    cairo_t* cr = band.cr;
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, static_cast<double>(d.view.width) * d.scale,
                    static_cast<double>(d.view.height) * d.scale);
    square_path(cr, d);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    band.clipped = true;
}

// The outline of a hard-edged picture, stroked a few sides at a time with round
// ends, which cover the joins between pieces: cairo strokes many short paths about
// twice as fast as one long one whose sides cross, and the pieces beyond the band
// are not stroked at all. The colour is opaque, so where pieces overlap a pixel is
// what either of them makes it.
void stroke_in_pieces(Band& band, const Batch& batch, const Shape& s, double reach) {
    cairo_t* cr = band.cr;
    const size_t count = s.end - s.begin;
    for (size_t first = 0; first < count; first += OUTLINE_PIECE) {
        // The piece ends at corner `last`: the last piece at the first corner again.
        const size_t last = std::min(first + OUTLINE_PIECE, count);
        double top = batch.corners[s.begin + first].y, bottom = top;
        for (size_t i = first + 1; i <= last; ++i) {
            const double y = batch.corners[s.begin + i % count].y;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        if (bottom + reach < band.top || top - reach > band.bottom) continue;
        cairo_move_to(cr, batch.corners[s.begin + first].x, batch.corners[s.begin + first].y);
        for (size_t i = first + 1; i <= last; ++i) {
            const Corner& c = batch.corners[s.begin + i % count];
            cairo_line_to(cr, c.x, c.y);
        }
        cairo_stroke(cr);
    }
}

// The polygon's path as far as the band's pixels need it. A corner that lies beyond
// the band (by more than an outline's reach) on the same side as both its neighbours
// adds nothing to them, to the fill or to one stroke of the outline: every side
// through the band is kept as it is, and a run of corners beyond it shrinks to its
// first and last, joined by a side that stays beyond it too.
void fill_path(Band& band, const Batch& batch, const Shape& s, double reach) {
    cairo_t* cr = band.cr;
    const Corner* c = batch.corners.data() + s.begin;
    const size_t count = s.end - s.begin;
    const auto side = [&](size_t i) { return c[i].y < band.top - reach ? -1 : c[i].y > band.bottom + reach ? 1 : 0; };
    cairo_new_path(cr);
    bool first = true;
    int before = side(count - 1);
    int here = side(0);
    for (size_t i = 0; i < count; ++i) {
        const int after = side(i + 1 < count ? i + 1 : 0);
        if (here == 0 || before != here || after != here) {
            if (first) {
                cairo_move_to(cr, c[i].x, c[i].y);
                first = false;
            } else {
                cairo_line_to(cr, c[i].x, c[i].y);
            }
        }
        before = here;
        here = after;
    }
    cairo_close_path(cr);
}

void draw_batch(Band& band, const Batch& batch) {
    const bool outside = batch.outside;
    cairo_t* cr = band.cr;
    // The outline reaches half its width beyond the corners, smoothing a pixel more.
    const double reach = band.drawing->line_width + 2;
    for (const Shape& s : batch.shapes) {
        if (s.begin == s.end || s.bottom + reach < band.top || s.top - reach > band.bottom) continue;
        fill_path(band, batch, s, reach);
        cairo_set_source(cr, band.drawing->colours[outside ? OUTSIDE_FILL : FILL]);
        cairo_fill_preserve(cr);
        cairo_set_source(cr, band.drawing->colours[outside ? OUTSIDE_OUTLINE : OUTLINE]);
        if (band.drawing->smooth) {
            cairo_stroke(cr);
        } else {
            cairo_new_path(cr);
            stroke_in_pieces(band, batch, s, reach);
        }
    }
}

// Draws, the lock held, each batch of each band that is posted and not yet drawn,
// until there are none: a band at a time, and a band's batches in order. A band is
// taken by one drawer at a time; the one furthest behind is taken first.
void draw_what_is_posted(Drawing& d) {
    for (;;) {
        Band* next = nullptr;
        for (Band& band : d.bands) {
            if (!band.busy && band.drawn < d.posted && (next == nullptr || band.drawn < next->drawn)) next = &band;
        }
        if (next == nullptr) return;
        next->busy = true;
        const Batch& batch = d.batches[next->drawn % 2];
        pthread_mutex_unlock(&d.lock);
        if (batch.outside && !next->clipped) clip_to_outside(*next);
        draw_batch(*next, batch);
        pthread_mutex_lock(&d.lock);
        next->busy = false;
        ++next->drawn;
        pthread_cond_broadcast(&d.drawn_changed);
    }
}

void* drawing_thread(void* argument) {
    Drawing& d = *static_cast<Drawing*>(argument);
    pthread_mutex_lock(&d.lock);
    for (;;) {
        draw_what_is_posted(d);
        if (d.closing) break;
        pthread_cond_wait(&d.posted_changed, &d.lock);
    }
    pthread_mutex_unlock(&d.lock);
    return nullptr;
}

// Waits, the lock held, until every band has drawn the first `batches` batches.
void wait_for_bands(Drawing& d, uint64_t batches) {
    for (;;) {
        bool all = true;
        for (const Band& band : d.bands) all = all && band.drawn >= batches;
        if (all) return;
        pthread_cond_wait(&d.drawn_changed, &d.lock);
    }
}

// Hands the batch being filled to the bands and starts filling the other one.
void post_batch(Drawing& d) {
    d.filling->outside = d.outside;
    pthread_mutex_lock(&d.lock);
    ++d.posted;
    pthread_cond_broadcast(&d.posted_changed);
    if (d.threads.empty()) draw_what_is_posted(d);
    wait_for_bands(d, d.posted - 1);
    pthread_mutex_unlock(&d.lock);
    d.filling = &d.batches[d.posted % 2];
    d.filling->corners.clear();
    d.filling->shapes.clear();
}

void start_bands(Drawing& d, int width, int height, int threads, int bands) {
    const int count = bands > 0 ? std::min(bands, height) : band_count(height, threads, d.smooth);
    unsigned char* data = cairo_image_surface_get_data(d.surface);
    const int stride = cairo_image_surface_get_stride(d.surface);
    d.bands.resize(static_cast<size_t>(count));
    for (int b = 0; b < count; ++b) {
        Band& band = d.bands[static_cast<size_t>(b)];
        const int top = height * b / count;
        const int bottom = height * (b + 1) / count;
        band.drawing = &d;
        band.top = top;
        band.bottom = bottom;
        band.surface = cairo_image_surface_create_for_data(data + static_cast<ptrdiff_t>(top) * stride,
                                                           CAIRO_FORMAT_RGB24, width, bottom - top, stride);
        band.cr = cairo_create(band.surface);
        cairo_translate(band.cr, 0, -top);
        if (!d.smooth) cairo_set_antialias(band.cr, CAIRO_ANTIALIAS_NONE);
        // Round joins, as in the SVG form; at two pixels a bevel differs from them by
        // less than a pixel, and costs cairo less on a hard-edged picture of many sides.
        cairo_set_line_join(band.cr, d.smooth ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_BEVEL);
        cairo_set_line_cap(band.cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(band.cr, d.line_width);
    }
    if (threads <= 1 || count == 1) return;
    // Signals are the caller's to take: its handler removes the unfinished output.
    block_ending_signals();
    // Without any thread of its own (none could be started), the caller draws.
    d.threads.reserve(static_cast<size_t>(threads));
    for (int t = 0; t < std::min(threads, count); ++t) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, drawing_thread, &d) == 0) d.threads.push_back(thread);
    }
    unblock_ending_signals();
}

void stop_bands(Drawing& d) {
    pthread_mutex_lock(&d.lock);
    d.closing = true;
    pthread_cond_broadcast(&d.posted_changed);
    pthread_mutex_unlock(&d.lock);
    for (pthread_t thread : d.threads) pthread_join(thread, nullptr);
}

[[noreturn]] void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_png_warning(png_structp, png_const_charp) {}
void write_png_bytes(png_structp png, png_bytep data, size_t length) {
    put_bytes(*static_cast<PictureOutput*>(png_get_io_ptr(png)), reinterpret_cast<const char*>(data), length);
}
void flush_png(png_structp) {}

// The image as an 8-bit RGB PNG, compressed at a fast level: cairo's own writer
// compresses harder and takes several times as long on a big picture. libpng reports
// its own failures by a long jump back here, and nothing in between needs undoing.
bool write_png(cairo_surface_t* surface, PictureOutput& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    png_set_write_fn(png, &out, write_png_bytes, flush_png);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    // cairo keeps a pixel as one native 32-bit word, its top byte unused.
    if constexpr (std::endian::native == std::endian::little) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else {
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int r = 0; r < height && !out.failed; ++r) png_write_row(png, data + static_cast<ptrdiff_t>(r) * stride);
    if (!out.failed) png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return !out.failed;
}

}  // namespace

double png_scale(const View& view) {
    if (view.scale > 0) return view.scale;
    return std::min(1.0, static_cast<double>(PNG_SIDE) / static_cast<double>(std::max(view.width, view.height)));
}

bool png_reaches(const View& view, const Measure& m) {
    if (!m.any_pair) return true;
    const double scale = png_scale(view);
    const double reach = static_cast<double>(PNG_REACH);
    const auto within = [&](int64_t low, int64_t high, int64_t from, int64_t units) {
        return static_cast<double>(from - low) * scale <= reach &&
               static_cast<double>(high - from - units) * scale <= reach;
    };
    return within(m.min_x, m.max_x, view.left, view.width) && within(m.min_y, m.max_y, view.bottom, view.height);
}

bool png_begin(PngPicture& p, const View& view, int64_t pairs, int threads) {
    return png_begin_in_bands(p, view, pairs, threads, 0);
}

bool png_begin_in_bands(PngPicture& p, const View& view, int64_t pairs, int threads, int bands) {
    p.drawing = new Drawing;
    Drawing& d = *p.drawing;
    d.view = view;
    d.scale = png_scale(view);
    const int width = view.scale > 0 ? static_cast<int>(pixels_along(view.width, d.scale))
                                     : std::max(1, static_cast<int>(static_cast<double>(view.width) * d.scale));
    const int height = view.scale > 0 ? static_cast<int>(pixels_along(view.height, d.scale))
                                      : std::max(1, static_cast<int>(static_cast<double>(view.height) * d.scale));
    d.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(d.surface) != CAIRO_STATUS_SUCCESS) return false;
    cairo_t* cr = cairo_create(d.surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0x7f / 255.0, 0x7f / 255.0, 0x7f / 255.0);
    square_path(cr, d);
    cairo_stroke(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!ok) return false;
    cairo_surface_flush(d.surface);
    // Smooth edges cost cairo several times more on fills of many crossing edges: a
    // big fill is drawn with hard edges.
    d.smooth = pairs <= SMOOTH_PAIRS;
    d.line_width = outline_pixels(d.scale);
    d.colours[FILL] = cairo_pattern_create_rgba(0x6b / 255.0, 0xae / 255.0, 0xd6 / 255.0, 0.5);
    d.colours[OUTLINE] = cairo_pattern_create_rgb(0x08 / 255.0, 0x30 / 255.0, 0x6b / 255.0);
    d.colours[OUTSIDE_FILL] = cairo_pattern_create_rgba(0xe6 / 255.0, 0x55 / 255.0, 0x0d / 255.0, 0.8);
    d.colours[OUTSIDE_OUTLINE] = cairo_pattern_create_rgb(0xa6 / 255.0, 0x36 / 255.0, 0x03 / 255.0);
    start_bands(d, width, height, threads, bands);
    return true;
}

void png_record(PngPicture& p) {
    Drawing& d = *p.drawing;
    d.filling->corners.resize(d.shape.end);  // a record begun and not ended is dropped
    d.shape = Shape{d.shape.end, d.shape.end, 0, 0};
}

void png_pair(PngPicture& p, int64_t x, int64_t y) {
    Drawing& d = *p.drawing;
    const Corner corner{column(d, x), row(d, y)};
    if (d.filling->corners.size() == d.shape.begin) {
        d.shape.top = d.shape.bottom = corner.y;
    } else {
        d.shape.top = std::min(d.shape.top, corner.y);
        d.shape.bottom = std::max(d.shape.bottom, corner.y);
    }
    d.filling->corners.push_back(corner);
}

void png_record_end(PngPicture& p) {
    Drawing& d = *p.drawing;
    d.shape.end = d.filling->corners.size();
    d.filling->shapes.push_back(d.shape);
    if (d.shape.end >= BATCH_CORNERS) {
        post_batch(d);
        d.shape = Shape{};
    }
}

void png_begin_outside(PngPicture& p) {
    Drawing& d = *p.drawing;
    if (!d.filling->shapes.empty()) post_batch(d);
    d.shape = Shape{};
    d.outside = true;
}

bool png_end(PngPicture& p, PictureOutput& out) {
    if (p.drawing == nullptr) return false;
    Drawing& d = *p.drawing;
    if (!d.bands.empty() && !d.filling->shapes.empty()) post_batch(d);
    stop_bands(d);
    bool ok = cairo_surface_status(d.surface) == CAIRO_STATUS_SUCCESS && !d.bands.empty();
    for (Band& band : d.bands) {
        ok = ok && cairo_status(band.cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(band.cr);
        cairo_surface_destroy(band.surface);
    }
    for (cairo_pattern_t* colour : d.colours) cairo_pattern_destroy(colour);
    if (ok) {
        cairo_surface_mark_dirty(d.surface);
        ok = write_png(d.surface, out);
    }
    cairo_surface_destroy(d.surface);
    pthread_mutex_destroy(&d.lock);
    pthread_cond_destroy(&d.posted_changed);
    pthread_cond_destroy(&d.drawn_changed);
    delete p.drawing;
    p.drawing = nullptr;
    return ok;
}

int drawing_threads() {
    if (const char* asked = std::getenv("QUENDRIL_PREVIEW_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(asked, &end, 10);
        if (*asked != '\0' && *end == '\0' && n >= 1 && n <= MOST_THREADS) return static_cast<int>(n);
    }
    return std::clamp(processor_count(), 1, MOST_THREADS);
}
