// The PNG form of the picture, drawn by cairo into an image and written out as PNG:
// the same square, polygons and colours as the SVG form. A picture wider or higher
// than PNG_SIDE pixels (points far outside the square) is scaled down to fit.
// Built only where cairo is (QUENDRIL_PNG).
#pragma once

#include <cstdint>

#include "picture.h"

inline constexpr int64_t PNG_SIDE = 4096;

struct PngPicture {
    struct Drawing* drawing = nullptr;  // cairo's surface and context
    View view;
    double scale = 1;
    bool first_pair = true;
};

// Fills of more pairs than this are drawn without smoothing their edges.
inline constexpr int64_t SMOOTH_PAIRS = 200000;

// Makes an empty picture of view for a fill of pairs pairs. False when cairo cannot make it.
bool png_begin(PngPicture& picture, const View& view, int64_t pairs);
void png_record(PngPicture& picture);
void png_pair(PngPicture& picture, int64_t x, int64_t y);
void png_record_end(PngPicture& picture);

// From here on, polygons are drawn only beyond the square, in the warning colour.
void png_begin_outside(PngPicture& picture);

// Writes the picture as PNG to out and lets it go. False when cairo or a write fails.
bool png_end(PngPicture& picture, PictureOutput& out);
