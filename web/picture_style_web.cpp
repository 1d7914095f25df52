// The picture's look handed to the page, so that the page draws with the colours and
// widths that the SVG and the PNG take from picture_style.h.
#include "picture_style.h"
#include "quendril_web.h"

namespace {

double style[4 * 6 + 1];

void put(int at, const PictureColour& c) {
    style[4 * at] = c.red;
    style[4 * at + 1] = c.green;
    style[4 * at + 2] = c.blue;
    style[4 * at + 3] = c.opacity;
}

}  // namespace

extern "C" {

const double* qw_picture_style() {
    put(0, BACKGROUND_COLOUR);
    put(1, FRAME_COLOUR);
    put(2, FILL_COLOUR);
    put(3, OUTLINE_COLOUR);
    put(4, OUTSIDE_FILL_COLOUR);
    put(5, OUTSIDE_OUTLINE_COLOUR);
    style[24] = FRAME_PIXELS;
    return style;
}

double qw_outline_pixels(double scale) { return outline_pixels(scale); }

}  // extern "C"
