// The bands of the image and the threads that draw them: every band is handed the
// records in file order, in batches, and a thread free takes the band furthest behind.
#include <algorithm>

#include "png_drawing.h"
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

}  // namespace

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
        band.cr = band_context(d, band.surface);
        cairo_translate(band.cr, 0, -top);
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
