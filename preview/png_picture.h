// The PNG form of the picture, drawn by cairo into one image and written out as PNG:
// the same square, polygons and colours as the SVG form. A picture wider or higher
// than PNG_SIDE pixels (points far outside the square) is scaled down to fit.
//
// The image is cut into bands of rows, each with a cairo context of its own, drawn
// side by side by a few threads. Every band is handed the records in file order, in
// batches, and draws the ones that reach into it. However many threads draw, the
// PNG's bytes are the same. Built only where cairo and libpng are (QUENDRIL_PNG).
#pragma once

#include <cstdint>

#include "picture.h"

inline constexpr int64_t PNG_SIDE = 4096;

// Fills of more pairs than this are drawn without smoothing their edges.
inline constexpr int64_t SMOOTH_PAIRS = 200000;

// The most drawing threads, whatever the machine has.
inline constexpr int MOST_THREADS = 64;

// The image of a view: its pixels, and the pixels per fill-square unit: view.scale
// when asked for (the longer side then that many pixels, rounded), else 1, or less
// to fit PNG_SIDE.
struct PngSize {
    int width = 1, height = 1;
    double scale = 1;
};
PngSize png_size(const View& view);

struct PngPicture {
    struct Drawing* drawing = nullptr;  // the image, its bands and the batches on their way
};

// True when every pair measured lies where cairo draws it as it is: within
// GRID_REACH pixels of the picture of view.
bool png_reaches(const View& view, const Measure& measured);

// How the records lie along the rows of the square, gathered by the first reading,
// so that a hard-edged picture is cut into bands of about the same work: records by
// the lowest and by the highest y they reach, held within the square.
struct RowSpread {
    int64_t lowest[SQUARE] = {};
    int64_t highest[SQUARE] = {};
    int64_t low = 0, high = 0;  // of the record being read
    bool in_record = false;
};
void spread_pair(RowSpread& spread, int64_t y);
void spread_record_end(RowSpread& spread);

struct PngLayout {
    int threads = 1;                    // 1: the calling thread draws alone
    int bands = 0;                      // 0: as many as suit the threads and the picture
    const RowSpread* spread = nullptr;  // none: bands of equal rows
    bool cairo_fills = false;           // cairo fills each band itself (see Band): the tests' reference
};

// Makes an empty picture of view for a fill of pairs pairs, drawn as layout says.
// False when cairo cannot make it.
bool png_begin(PngPicture& picture, const View& view, int64_t pairs, const PngLayout& layout);
void png_record(PngPicture& picture);
void png_pair(PngPicture& picture, int64_t x, int64_t y);
void png_record_end(PngPicture& picture);

// From here on, polygons are drawn only beyond the square, in the warning colour.
void png_begin_outside(PngPicture& picture);

// Writes the picture as PNG to out and lets it go, threads and all. False when cairo
// or a write fails.
bool png_end(PngPicture& picture, PictureOutput& out);

// The threads to draw with: QUENDRIL_PREVIEW_THREADS when it is a number from 1 to
// MOST_THREADS, otherwise one per processor this process may run on.
int drawing_threads();
