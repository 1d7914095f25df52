// Inside the PNG picture: the image, its bands of rows and the batches of records
// on their way to them, shared by png_picture.cpp (the records as they are read),
// png_bands.cpp (the threads that hand the batches to the bands), png_draw.cpp
// (cairo drawing a batch into one band) and png_encode.cpp (the image written out
// as PNG). No other part of the preview sees them.
#pragma once

#include <cairo.h>
#include <pixman.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture.h"

struct Corner {
    double x, y;  // pixels, y downward
};

// One record of a batch: its corners and the rows they span.
struct Shape {
    size_t begin, end;  // corners [begin, end) of the batch
    double top, bottom;
    double left, right;
};

struct Batch {
    std::vector<Corner> corners;
    std::vector<Shape> shapes;
    bool outside = false;  // drawn only beyond the square, in the warning colour
};

inline constexpr uint64_t BATCHES = 8;

enum Colour { FILL, OUTLINE, OUTSIDE_FILL, OUTSIDE_OUTLINE, COLOURS };

struct Band {
    struct Drawing* drawing = nullptr;
    cairo_surface_t* surface = nullptr;  // the band's rows of the image, shared with it
    cairo_t* cr = nullptr;
    // Rows [top, bottom) of the image. The band's paths are moved up by top as they
    // are built, not by a cairo matrix: with none, cairo transforms no corner and no
    // side of an outline, as in the picture drawn in one band.
    double top = 0, bottom = 0;
    uint64_t drawn = 0;  // batches drawn so far
    bool busy = false;   // being drawn by a thread
    // The fills' coverage, drawn opaque by cairo into a mask of the band's rows and
    // laid onto the band by pixman in one call a record (none: cairo fills directly).
    cairo_surface_t* mask = nullptr;
    cairo_t* mask_cr = nullptr;
    pixman_image_t* mask_image = nullptr;
    pixman_image_t* image = nullptr;
    pixman_image_t* fill = nullptr;
    // The outlines' coverage, stroked opaque by cairo into a layer of the band's rows
    // and laid in their colour over the band once every fill is drawn (lay_outlines),
    // so that no later fill dims an earlier outline.
    cairo_surface_t* outlines = nullptr;
    cairo_t* outline_cr = nullptr;
};

// Batch number k (from 1) lives in batches[(k - 1) % BATCHES]: the caller fills one
// while the bands draw the others, and refills a batch only when every band has
// drawn it. A band may fall BATCHES - 1 batches behind the caller before it waits: a
// thread held up for a while (the processor busy with another program) then holds
// up nobody, where with two batches every band waited for the slowest at each one.
struct Drawing {
    cairo_surface_t* surface = nullptr;
    std::vector<Band> bands;
    std::vector<pthread_t> threads;  // none: the caller draws every band itself
    Batch batches[BATCHES];
    Batch* filling = &batches[0];
    View view;
    double scale = 1;  // pixels per fill-square unit
    Shape shape{};     // the record being read
    double line_width = 2;
    bool smooth = true;
    // Made once and shared by the bands: a colour set anew costs cairo a pattern each time.
    cairo_pattern_t* colours[COLOURS] = {};
    // The whole image clipped to the outside of the square, where the caller draws
    // the records beyond it once every band is done (see png_begin_outside).
    Band beyond;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t posted_changed = PTHREAD_COND_INITIALIZER;
    pthread_cond_t drawn_changed = PTHREAD_COND_INITIALIZER;
    uint64_t posted = 0;   // batches handed to the bands
    bool outside = false;  // the records from now on are drawn beyond the square only
    bool outlines_laid = false;  // the bands' outlines are laid over their fills
    bool outlines_ok = true;     // and cairo drew them
    bool closing = false;  // no more batches
};

// From fill-square units, y upward, to the image's pixels, y downward, on cairo's
// grid: a corner is then moved by a band's whole rows without rounding. The view
// holds every pair, so pixels lie within 0 and PNG_SIDE, or, for a region asked for,
// within GRID_REACH (png_reaches); a pair beyond (a file that changed between its
// readings) is held within GRID_REACH pixels of the image,
// which cairo's fixed-point coordinates hold, and any value, NaN too, stays defined.
inline constexpr double GRID_REACH = 1 << 22;
inline double on_grid(double pixels) {
    const double held = pixels >= -GRID_REACH ? std::min(pixels, GRID_REACH) : -GRID_REACH;
    return std::floor(held * 256 + 0.5) / 256;
}
inline double column(const Drawing& d, int64_t x) {
    return on_grid((static_cast<double>(x) - static_cast<double>(d.view.left)) * d.scale);
}
inline double row(const Drawing& d, int64_t y) {
    return on_grid((static_cast<double>(d.view.bottom) + static_cast<double>(d.view.height) - static_cast<double>(y)) *
                   d.scale);
}

// A context drawing into surface as every band draws: its edges, joins, ends and width.
cairo_t* band_context(const Drawing& d, cairo_surface_t* surface);
// The square's outline, or the square itself to clip to.
void square_path(cairo_t* cr, const Drawing& d);
// Makes d.beyond, the whole image clipped to the outside of the square.
void begin_beyond(Drawing& d, int width, int height);
// Draws one batch into one band: the fills into the band, the outlines into its layer.
void draw_batch(Band& band, const Batch& batch);
// Gives band its layer of outlines, clipped as band.cr is; false when cairo cannot.
bool begin_outlines(Band& band, int width, int height);
// Lays the band's outlines in colour over what it holds, and lets the layer go.
// False when cairo failed to draw them.
bool lay_outlines(Band& band, cairo_pattern_t* colour);
// Lays every band's outlines, once; false when cairo failed to draw one.
bool lay_band_outlines(Drawing& d);

// Cuts the image into bands as layout says and starts up to layout.threads threads
// to draw them.
void start_bands(Drawing& d, int width, int height, const struct PngLayout& layout);
// Hands the batch being filled to the bands (or, once the records beyond the square
// have begun, draws it into d.beyond) and starts filling the next one.
void post_batch(Drawing& d);
// colour as cairo composites it: premultiplied ARGB, 8 bits a channel, alpha highest.
uint32_t premultiplied_pixel(cairo_pattern_t* colour);
// Lets go of a band's contexts, mask, layer and images.
void end_band(Band& band);
// Lets the threads finish what is posted and end; again, it does nothing.
void stop_bands(Drawing& d);

// Writes the image as an 8-bit RGB PNG to out. False when libpng or a write fails.
bool write_png(cairo_surface_t* surface, PictureOutput& out);
