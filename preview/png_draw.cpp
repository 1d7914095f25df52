// The drawing of one batch of records into one band of the image by cairo: each
// record's fill into the band, its outline into the band's layer of outlines, the
// path cut down to what the band's rows need;
// and the whole image clipped to the outside of the square, for the parts beyond it.
#include <algorithm>
#include <cstring>

#include "png_drawing.h"

namespace {

// The sides of an outline stroked at once in a hard-edged picture.
constexpr size_t OUTLINE_PIECE = 128;

}  // namespace

void square_path(cairo_t* cr, const Drawing& d) {
    cairo_rectangle(cr, column(d, 0), row(d, SQUARE), on_grid(SQUARE * d.scale), on_grid(SQUARE * d.scale));
}

// cairo clips a path to a clip of several boxes by intersecting the two, and rounds
// the crossings it finds there in a way of its own; clipped to the one box of a band's
// rows beside the square, it cuts the path at that box's sides instead. A side that
// meets the square's edge almost level then lights the pixel beside the edge in one
// cut and not in another. So the records beyond the square are drawn into the whole
// image, clipped as the one-band picture clips them, after every band is done.
namespace {

// cr clipped to the image beyond the square.
void clip_to_beyond(cairo_t* cr, const Drawing& d) {
    cairo_rectangle(cr, 0, 0, static_cast<double>(d.view.width) * d.scale,
                    static_cast<double>(d.view.height) * d.scale);
    square_path(cr, d);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

}  // namespace

void begin_beyond(Drawing& d, int width, int height) {
    Band& beyond = d.beyond;
    if (beyond.cr != nullptr) return;
    beyond.drawing = &d;
    beyond.bottom = height;
    beyond.surface = cairo_image_surface_create_for_data(cairo_image_surface_get_data(d.surface), CAIRO_FORMAT_RGB24,
                                                         width, height, cairo_image_surface_get_stride(d.surface));
    beyond.cr = band_context(d, beyond.surface);
    clip_to_beyond(beyond.cr, d);
    begin_outlines(beyond, width, height);
}

bool begin_outlines(Band& band, int width, int height) {
    const Drawing& d = *band.drawing;
    band.outlines = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    band.outline_cr = band_context(d, band.outlines);
    cairo_set_source_rgb(band.outline_cr, 0, 0, 0);
    if (&band == &d.beyond) clip_to_beyond(band.outline_cr, d);
    return cairo_status(band.outline_cr) == CAIRO_STATUS_SUCCESS;
}

bool lay_outlines(Band& band, cairo_pattern_t* colour) {
    if (band.outlines == nullptr) return true;
    cairo_surface_flush(band.outlines);
    cairo_t* cr = cairo_create(band.surface);
    cairo_set_source(cr, colour);
    cairo_mask_surface(cr, band.outlines, 0, 0);
    const bool ok = cairo_status(band.outline_cr) == CAIRO_STATUS_SUCCESS && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_destroy(band.outline_cr);
    cairo_surface_destroy(band.outlines);
    band.outline_cr = nullptr;
    band.outlines = nullptr;
    return ok;
}

namespace {

// The outline of a hard-edged picture, stroked a few sides at a time with round
// ends, which cover the joins between pieces: cairo strokes many short paths about
// twice as fast as one long one whose sides cross, and the pieces beyond the band
// are not stroked at all. The colour is opaque, so where pieces overlap a pixel is
// what either of them makes it.
void stroke_in_pieces(const Band& band, const Batch& batch, const Shape& s, double reach) {
    cairo_t* cr = band.outline_cr;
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
        cairo_move_to(cr, batch.corners[s.begin + first].x, batch.corners[s.begin + first].y - band.top);
        for (size_t i = first + 1; i <= last; ++i) {
            const Corner& c = batch.corners[s.begin + i % count];
            cairo_line_to(cr, c.x, c.y - band.top);
        }
        cairo_stroke(cr);
    }
}

// The polygon's path as far as the band's pixels need it. A corner that lies beyond
// the band (by more than an outline's reach) on the same side as both its neighbours
// adds nothing to them, to the fill or to one stroke of the outline: every side
// through the band is kept as it is, and a run of corners beyond it shrinks to its
// first and last, joined by a side that stays beyond it too.
void fill_path(cairo_t* cr, const Band& band, const Batch& batch, const Shape& s, double reach) {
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
                cairo_move_to(cr, c[i].x, c[i].y - band.top);
                first = false;
            } else {
                cairo_line_to(cr, c[i].x, c[i].y - band.top);
            }
        }
        before = here;
        here = after;
    }
    cairo_close_path(cr);
}

// Fills the path of mask_cr through the mask: cairo makes its coverage, pixman lays
// the colour through it onto the band in one call, and the mask is cleared again.
void fill_through_mask(const Band& band, const Shape& s) {
    const double width = cairo_image_surface_get_width(band.mask);
    const double rows = cairo_image_surface_get_height(band.mask);
    // A smoothed edge reaches into the pixel beyond the corners.
    const auto pixel = [](double at, double most) { return static_cast<int>(std::clamp(at, 0.0, most)); };
    const int x0 = pixel(std::floor(s.left) - 1, width), x1 = pixel(std::ceil(s.right) + 1, width);
    const int y0 = pixel(std::floor(s.top - band.top) - 1, rows), y1 = pixel(std::ceil(s.bottom - band.top) + 1, rows);
    if (x0 >= x1 || y0 >= y1) {
        cairo_new_path(band.mask_cr);
        return;
    }
    cairo_fill(band.mask_cr);
    cairo_surface_flush(band.mask);
    pixman_image_composite32(PIXMAN_OP_OVER, band.fill, band.mask_image, band.image, x0, y0, x0, y0, x0, y0, x1 - x0,
                             y1 - y0);
    unsigned char* data = cairo_image_surface_get_data(band.mask);
    const int stride = cairo_image_surface_get_stride(band.mask);
    for (int y = y0; y < y1; ++y)
        std::memset(data + static_cast<ptrdiff_t>(y) * stride + x0, 0, static_cast<size_t>(x1 - x0));
    cairo_surface_mark_dirty_rectangle(band.mask, x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

void draw_batch(Band& band, const Batch& batch) {
    const bool outside = batch.outside;
    cairo_t* cr = band.cr;
    const bool smooth = band.drawing->smooth;
    // The outline reaches half its width beyond the corners, smoothing a pixel more.
    const double reach = band.drawing->line_width + 2;
    for (const Shape& s : batch.shapes) {
        if (s.begin == s.end || s.bottom + reach < band.top || s.top - reach > band.bottom) continue;
        if (band.mask_cr != nullptr) {
            fill_path(band.mask_cr, band, batch, s, reach);
            fill_through_mask(band, s);
        } else {
            fill_path(cr, band, batch, s, reach);
            cairo_set_source(cr, band.drawing->colours[outside ? OUTSIDE_FILL : FILL]);
            cairo_fill(cr);
        }
        if (smooth) {
            fill_path(band.outline_cr, band, batch, s, reach);
            cairo_stroke(band.outline_cr);
        } else {
            stroke_in_pieces(band, batch, s, reach);
        }
    }
}
