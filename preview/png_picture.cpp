/*
 * Turns pairs of integer coordinates, grouped into records, into corners on the image's pixel
 * grid, collects them in batches and hands these to the bands to be drawn. png_begin makes the
 * image and its colours; then each record goes through png_record, png_pair and png_record_end,
 * and png_end writes the PNG and frees everything. png_begin_outside comes between records, once
 * those inside the square are done. The record being read lives in d.shape, whose begin and end
 * index the corners of the batch being filled.
 */
#include "png_picture.h"

#include <algorithm>
#include <cstdlib>

#include "png_drawing.h"
#include "system/system.h"

namespace {

// A batch goes to the bands once it holds this many corners (or the fill ends).
constexpr size_t BATCH_CORNERS = 16384;

}  // namespace

PngSize png_size(const View& view) {
    // Without a scale in the view, the longer side is fitted to PNG_SIDE and a smaller view is
    // never enlarged. A very thin view would truncate to 0 pixels on its short side, so each side
    // is held to at least 1.
    PngSize size;
    if (view.scale > 0) {
        size.scale = view.scale;
        size.width = static_cast<int>(pixels_along(view.width, view.scale));
        size.height = static_cast<int>(pixels_along(view.height, view.scale));
        return size;
    }
    size.scale = std::min(1.0, static_cast<double>(PNG_SIDE) / static_cast<double>(std::max(view.width, view.height)));
    size.width = std::max(1, static_cast<int>(static_cast<double>(view.width) * size.scale));
    size.height = std::max(1, static_cast<int>(static_cast<double>(view.height) * size.scale));
    return size;
}

// Testing the extremes is enough, as the mapping to pixels is linear. Rows run downward, so max_y
// gives the lowest row and min_y the highest. The subtractions are done in double, where they
// cannot overflow as int64_t could.
bool png_reaches(const View& view, const Measure& m) {
    if (!m.any_pair) return true;
    const double scale = png_size(view).scale;
    // The pixels of the lowest and highest values, as column() and row() make them.
    const auto within = [&](double low, double high) {
        return low * scale >= -GRID_REACH && high * scale <= GRID_REACH;
    };
    const double left = static_cast<double>(view.left);
    const double top = static_cast<double>(view.bottom) + static_cast<double>(view.height);
    return within(static_cast<double>(m.min_x) - left, static_cast<double>(m.max_x) - left) &&
           within(top - static_cast<double>(m.max_y), top - static_cast<double>(m.min_y));
}

void spread_pair(RowSpread& spread, int64_t y) {
    const int64_t held = std::clamp<int64_t>(y, 0, SQUARE - 1);
    if (!spread.in_record) {
        spread.low = spread.high = held;
        spread.in_record = true;
    }
    spread.low = std::min(spread.low, held);
    spread.high = std::max(spread.high, held);
}

// Counts each record once, at its lowest and at its highest held row; a record without pairs
// counts nowhere.
void spread_record_end(RowSpread& spread) {
    if (!spread.in_record) return;
    ++spread.lowest[spread.low];
    ++spread.highest[spread.high];
    spread.in_record = false;
}

// On false p.drawing stays set: png_end still has to be called to free it, and returns false as
// there are no bands.
bool png_begin(PngPicture& p, const View& view, int64_t pairs, const PngLayout& layout) {
    p.drawing = new Drawing;
    Drawing& d = *p.drawing;
    d.view = view;
    const PngSize size = png_size(view);
    d.scale = size.scale;
    const int width = size.width;
    const int height = size.height;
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
    start_bands(d, width, height, layout);
    return true;
}

void png_record(PngPicture& p) {
    Drawing& d = *p.drawing;
    d.filling->corners.resize(d.shape.end);  // a record begun and not ended is dropped
    // An empty range at the end of the last finished record: with that record at [0, 4) and two
    // stray corners cut off, the next begins at 4. png_pair knows a first corner by the size still
    // equalling begin.
    d.shape = Shape{d.shape.end, d.shape.end, 0, 0, 0, 0};
}

void png_pair(PngPicture& p, int64_t x, int64_t y) {
    Drawing& d = *p.drawing;
    const Corner corner{column(d, x), row(d, y)};
    if (d.filling->corners.size() == d.shape.begin) {
        d.shape.top = d.shape.bottom = corner.y;
        d.shape.left = d.shape.right = corner.x;
    } else {
        d.shape.top = std::min(d.shape.top, corner.y);
        d.shape.bottom = std::max(d.shape.bottom, corner.y);
        d.shape.left = std::min(d.shape.left, corner.x);
        d.shape.right = std::max(d.shape.right, corner.x);
    }
    d.filling->corners.push_back(corner);
}

void png_record_end(PngPicture& p) {
    Drawing& d = *p.drawing;
    d.shape.end = d.filling->corners.size();
    d.filling->shapes.push_back(d.shape);
    // Tested only here, so a record is never split between batches and a batch may exceed the
    // limit: 16000 corners and a record of 1000 post 17000.
    if (d.shape.end >= BATCH_CORNERS) {
        post_batch(d);
        d.shape = Shape{};
    }
}

void png_begin_outside(PngPicture& p) {
    Drawing& d = *p.drawing;
    // Posted while d.outside is still false, so that these records go to the bands and not to
    // d.beyond.
    if (!d.filling->shapes.empty()) post_batch(d);
    d.shape = Shape{};
    // The bands finish the records inside first, outlines over fills: those beyond
    // are drawn over them.
    stop_bands(d);
    lay_band_outlines(d);
    begin_beyond(d, cairo_image_surface_get_width(d.surface), cairo_image_surface_get_height(d.surface));
    d.outside = true;
}

bool png_end(PngPicture& p, PictureOutput& out) {
    if (p.drawing == nullptr) return false;
    Drawing& d = *p.drawing;
    if (!d.bands.empty() && !d.filling->shapes.empty()) post_batch(d);
    stop_bands(d);
    bool ok = lay_band_outlines(d) && cairo_surface_status(d.surface) == CAIRO_STATUS_SUCCESS && !d.bands.empty();
    for (Band& band : d.bands) {
        ok = ok && cairo_status(band.cr) == CAIRO_STATUS_SUCCESS &&
             (band.mask_cr == nullptr || cairo_status(band.mask_cr) == CAIRO_STATUS_SUCCESS);
        end_band(band);
    }
    if (d.beyond.cr != nullptr) {
        // lay_outlines stands first so that it runs, and frees the layer, even when ok is already
        // false.
        ok = lay_outlines(d.beyond, d.colours[OUTSIDE_OUTLINE]) && ok && cairo_status(d.beyond.cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(d.beyond.cr);
        cairo_surface_destroy(d.beyond.surface);
    }
    for (cairo_pattern_t* colour : d.colours) cairo_pattern_destroy(colour);
    if (ok) {
        // The bands wrote these pixels through surfaces and images of their own, which cairo
        // cannot see from d.surface.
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
    // The variable counts only if all of it is a number from 1 to MOST_THREADS: "4x", "0" or an
    // empty value falls back to the processor count.
    if (const char* asked = std::getenv("QUENDRIL_PREVIEW_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(asked, &end, 10);
        if (*asked != '\0' && *end == '\0' && n >= 1 && n <= MOST_THREADS) return static_cast<int>(n);
    }
    return std::clamp(processor_count(), 1, MOST_THREADS);
}
