#include "png_picture.h"

#include <cairo.h>

#include <algorithm>

struct Drawing {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    bool outside = false;
};

namespace {

// From fill-square units, y upward, to the image's pixels, y downward.
double column(const PngPicture& p, int64_t x) { return static_cast<double>(x - p.view.left) * p.scale; }
double row(const PngPicture& p, int64_t y) { return static_cast<double>(p.view.bottom + p.view.height - y) * p.scale; }

cairo_status_t write_png_bytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<PictureOutput*>(closure);
    put_bytes(*out, reinterpret_cast<const char*>(data), length);
    return out->failed ? CAIRO_STATUS_WRITE_ERROR : CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool png_begin(PngPicture& p, const View& view, int64_t pairs) {
    p.view = view;
    p.scale = std::min(1.0, static_cast<double>(PNG_SIDE) / static_cast<double>(std::max(view.width, view.height)));
    const int width = std::max(1, static_cast<int>(static_cast<double>(view.width) * p.scale));
    const int height = std::max(1, static_cast<int>(static_cast<double>(view.height) * p.scale));
    p.drawing = new Drawing;
    p.drawing->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    p.drawing->cr = cairo_create(p.drawing->surface);
    cairo_t* cr = p.drawing->cr;
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0x7f / 255.0, 0x7f / 255.0, 0x7f / 255.0);
    cairo_rectangle(cr, column(p, 0), row(p, SQUARE), SQUARE * p.scale, SQUARE * p.scale);
    cairo_stroke(cr);
    // Smooth edges cost cairo several times more on fills of many crossing edges: a
    // big fill is drawn with hard edges, which keeps a million points to seconds.
    if (pairs > SMOOTH_PAIRS) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 2 * p.scale);
    return true;
}

void png_record(PngPicture& p) {
    cairo_new_path(p.drawing->cr);
    p.first_pair = true;
}

void png_pair(PngPicture& p, int64_t x, int64_t y) {
    if (p.first_pair) {
        cairo_move_to(p.drawing->cr, column(p, x), row(p, y));
        p.first_pair = false;
    } else {
        cairo_line_to(p.drawing->cr, column(p, x), row(p, y));
    }
}

void png_record_end(PngPicture& p) {
    cairo_t* cr = p.drawing->cr;
    cairo_close_path(cr);
    if (p.drawing->outside) {
        cairo_set_source_rgba(cr, 0xe6 / 255.0, 0x55 / 255.0, 0x0d / 255.0, 0.8);
    } else {
        cairo_set_source_rgba(cr, 0x6b / 255.0, 0xae / 255.0, 0xd6 / 255.0, 0.5);
    }
    cairo_fill_preserve(cr);
    if (p.drawing->outside) {
        cairo_set_source_rgb(cr, 0xa6 / 255.0, 0x36 / 255.0, 0x03 / 255.0);
    } else {
        cairo_set_source_rgb(cr, 0x08 / 255.0, 0x30 / 255.0, 0x6b / 255.0);
    }
    cairo_stroke(cr);
}

void png_begin_outside(PngPicture& p) {
    cairo_t* cr = p.drawing->cr;
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, static_cast<double>(p.view.width) * p.scale,
                    static_cast<double>(p.view.height) * p.scale);
    cairo_rectangle(cr, column(p, 0), row(p, SQUARE), SQUARE * p.scale, SQUARE * p.scale);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    p.drawing->outside = true;
}

bool png_end(PngPicture& p, PictureOutput& out) {
    bool ok = p.drawing != nullptr && cairo_status(p.drawing->cr) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        cairo_surface_flush(p.drawing->surface);
        ok = cairo_surface_write_to_png_stream(p.drawing->surface, write_png_bytes, &out) == CAIRO_STATUS_SUCCESS;
    }
    if (p.drawing != nullptr) {
        cairo_destroy(p.drawing->cr);
        cairo_surface_destroy(p.drawing->surface);
        delete p.drawing;
        p.drawing = nullptr;
    }
    return ok;
}
