// The bands of the image and the threads that draw them: every band is handed the
// records in file order, in batches, and a thread free takes the band furthest behind.
#include <algorithm>
#include <cstring>
#include <memory>

#include "png_drawing.h"
#include "png_picture.h"
#include "system/system.h"

namespace {

// No band is lower than LEAST_BAND_ROWS: thinner ones cost more in records handed
// over than they save; there are at most MOST_BANDS.
constexpr int LEAST_BAND_ROWS = 32;
constexpr int MOST_BANDS = 48;

// The bands of a picture of `height` rows drawn by `threads` threads. cairo smooths
// an edge a shade differently where a band begins, so a smooth picture is cut by its
// height alone, the same on every machine. A hard-edged picture is the same bit for
// bit however it is cut, so it is cut for the threads: one band a thread, each record
// then drawn by as few bands as can share the work, and at least four, that a thread
// done with a band of few records takes another while the crowded ones are drawn;
// one band for one thread, which then draws every record once. (On 10 MB fills, 4
// bands drew 2 threads' picture 5 to 20 % sooner than 2 or 8, and 15 bands drew 15
// threads' as soon as 33, or up to a quarter sooner for records of 3 points.)
int band_count(int height, int threads, bool smooth) {
    const int most = std::clamp(height / LEAST_BAND_ROWS, 1, MOST_BANDS);
    return smooth ? most : std::min(most, threads <= 1 ? 1 : std::max(4, threads));
}

// A record costs about as much in every band it reaches as this many of its rows.
constexpr double RECORD_ROWS = 32;

// The work of bands over the square's y, from a RowSpread: sums over y below k.
struct Load {
    int64_t below_low[SQUARE + 1];   // records whose lowest y lies below k
    int64_t below_high[SQUARE + 1];  // records whose highest y lies below k
    double rows[SQUARE + 1];         // the records' rows at y below k, in pixels
    // The work of a band of y from lo to hi, both included.
    double cost(int lo, int hi) const {
        return RECORD_ROWS * static_cast<double>(below_low[hi + 1] - below_high[lo]) + rows[hi + 1] - rows[lo];
    }
};

// The bands, from the top down, of at most `most` work each (at least one y each):
// their count, and the lowest y of each into lows.
int cut_load(const Load& load, double most, std::vector<int>* lows) {
    int count = 0;
    for (int high = static_cast<int>(SQUARE) - 1; high >= 0; ++count) {
        int low = high;
        while (low > 0 && load.cost(low - 1, high) <= most) --low;
        if (lows != nullptr) lows->push_back(low);
        high = low - 1;
    }
    return count;
}

// The first rows of up to `count` bands of a hard-edged picture of `height` rows that
// share the work of spread's records evenly, then height. Any cut draws the same
// pixels: this one only lets the threads finish together.
std::vector<int> even_cut(const Drawing& d, const RowSpread& spread, int count, int height) {
    auto load = std::make_unique<Load>();
    load->below_low[0] = load->below_high[0] = 0;
    load->rows[0] = 0;
    for (int y = 0; y < SQUARE; ++y) {
        load->below_low[y + 1] = load->below_low[y] + spread.lowest[y];
        load->below_high[y + 1] = load->below_high[y] + spread.highest[y];
        load->rows[y + 1] = load->rows[y] + static_cast<double>(load->below_low[y + 1] - load->below_high[y]) * d.scale;
    }
    // The least work a band that lets `count` bands do it all.
    double low = 0, high = load->cost(0, static_cast<int>(SQUARE) - 1);
    for (int step = 0; step < 60; ++step) {
        const double middle = (low + high) / 2;
        (cut_load(*load, middle, nullptr) <= count ? high : low) = middle;
    }
    std::vector<int> lows;
    cut_load(*load, high, &lows);
    std::vector<int> tops{0};
    for (const int y : lows) {
        const int top = static_cast<int>(std::clamp(std::round(row(d, y)), 0.0, static_cast<double>(height)));
        if (top > tops.back() && top < height) tops.push_back(top);
    }
    tops.push_back(height);
    return tops;
}

// The first rows of the bands a picture of `height` rows is cut into, then height.
std::vector<int> band_tops(const Drawing& d, int height, const PngLayout& layout) {
    const int count = layout.bands > 0 ? std::min(layout.bands, height) : band_count(height, layout.threads, d.smooth);
    if (layout.bands == 0 && !d.smooth && count > 1 && layout.spread != nullptr) {
        return even_cut(d, *layout.spread, count, height);
    }
    std::vector<int> tops;
    for (int b = 0; b <= count; ++b) tops.push_back(height * b / count);
    return tops;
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
        const Batch& batch = d.batches[next->drawn % BATCHES];
        pthread_mutex_unlock(&d.lock);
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

// The fill's colour as cairo lays it, for pixman.
pixman_image_t* fill_colour(const Drawing& d) {
    const uint32_t pixel = premultiplied_pixel(d.colours[FILL]);
    // pixman keeps a channel's high byte.
    const auto wide = [&](int shift) { return static_cast<uint16_t>((pixel >> shift & 0xff) * 257); };
    const pixman_color_t colour{wide(16), wide(8), wide(0), wide(24)};
    return pixman_image_create_solid_fill(&colour);
}

// Gives band a mask of its rows to fill through (see Band); without one, where cairo
// or pixman cannot make it, cairo fills the band directly.
void make_mask(Band& band, const Drawing& d, unsigned char* rows, int width, int stride) {
    const int height = static_cast<int>(band.bottom - band.top);
    band.mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    band.image = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, reinterpret_cast<uint32_t*>(rows), stride);
    band.fill = fill_colour(d);
    if (cairo_surface_status(band.mask) == CAIRO_STATUS_SUCCESS) {
        band.mask_image = pixman_image_create_bits(PIXMAN_a8, width, height,
                                                   reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(band.mask)),
                                                   cairo_image_surface_get_stride(band.mask));
    }
    if (band.image == nullptr || band.fill == nullptr || band.mask_image == nullptr) return;
    band.mask_cr = band_context(d, band.mask);
    cairo_set_source_rgb(band.mask_cr, 0, 0, 0);
}

}  // namespace

uint32_t premultiplied_pixel(cairo_pattern_t* colour) {
    cairo_surface_t* one = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(one);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source(cr, colour);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(one);
    uint32_t pixel = 0;
    if (cairo_surface_status(one) == CAIRO_STATUS_SUCCESS) std::memcpy(&pixel, cairo_image_surface_get_data(one), 4);
    cairo_surface_destroy(one);
    return pixel;
}

bool lay_band_outlines(Drawing& d) {
    if (!d.outlines_laid) {
        for (Band& band : d.bands) d.outlines_ok = lay_outlines(band, d.colours[OUTLINE]) && d.outlines_ok;
        d.outlines_laid = true;
    }
    return d.outlines_ok;
}

void end_band(Band& band) {
    if (band.outline_cr != nullptr) cairo_destroy(band.outline_cr);
    if (band.outlines != nullptr) cairo_surface_destroy(band.outlines);
    if (band.mask_cr != nullptr) cairo_destroy(band.mask_cr);
    if (band.mask_image != nullptr) pixman_image_unref(band.mask_image);
    if (band.fill != nullptr) pixman_image_unref(band.fill);
    if (band.image != nullptr) pixman_image_unref(band.image);
    if (band.mask != nullptr) cairo_surface_destroy(band.mask);
    cairo_destroy(band.cr);
    cairo_surface_destroy(band.surface);
}

void post_batch(Drawing& d) {
    d.filling->outside = d.outside;
    if (d.outside) {
        draw_batch(d.beyond, *d.filling);
        d.filling->corners.clear();
        d.filling->shapes.clear();
        return;
    }
    pthread_mutex_lock(&d.lock);
    ++d.posted;
    pthread_cond_broadcast(&d.posted_changed);
    if (d.threads.empty()) draw_what_is_posted(d);
    if (d.posted >= BATCHES) wait_for_bands(d, d.posted + 1 - BATCHES);
    pthread_mutex_unlock(&d.lock);
    d.filling = &d.batches[d.posted % BATCHES];
    d.filling->corners.clear();
    d.filling->shapes.clear();
}

cairo_t* band_context(const Drawing& d, cairo_surface_t* surface) {
    cairo_t* cr = cairo_create(surface);
    if (!d.smooth) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // Round joins, as in the SVG form; at two pixels a bevel differs from them by
    // less than a pixel, and costs cairo less on a hard-edged picture of many sides.
    cairo_set_line_join(cr, d.smooth ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_BEVEL);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, d.line_width);
    return cr;
}

void start_bands(Drawing& d, int width, int height, const PngLayout& layout) {
    const std::vector<int> tops = band_tops(d, height, layout);
    const int count = static_cast<int>(tops.size()) - 1;
    const int threads = layout.threads;
    unsigned char* data = cairo_image_surface_get_data(d.surface);
    const int stride = cairo_image_surface_get_stride(d.surface);
    d.bands.resize(static_cast<size_t>(count));
    for (int b = 0; b < count; ++b) {
        Band& band = d.bands[static_cast<size_t>(b)];
        const int top = tops[static_cast<size_t>(b)];
        const int bottom = tops[static_cast<size_t>(b) + 1];
        band.drawing = &d;
        band.top = top;
        band.bottom = bottom;
        band.surface = cairo_image_surface_create_for_data(data + static_cast<ptrdiff_t>(top) * stride,
                                                           CAIRO_FORMAT_RGB24, width, bottom - top, stride);
        band.cr = band_context(d, band.surface);
        if (!layout.cairo_fills) make_mask(band, d, data + static_cast<ptrdiff_t>(top) * stride, width, stride);
        begin_outlines(band, width, bottom - top);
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
    d.threads.clear();
}
