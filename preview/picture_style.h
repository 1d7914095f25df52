// The picture's look, one home for every form that draws it: the SVG, the PNG and
// the page (which gets these numbers through its WebAssembly module). The colours of
// the background, the square's frame, a polygon's translucent fill and dark outline,
// and the warning colours of the parts beyond the square; the widths of the frame
// and of the outline.
#pragma once

#include <algorithm>
#include <cstdint>

struct PictureColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    double opacity = 1;
};

inline constexpr PictureColour BACKGROUND_COLOUR{0xff, 0xff, 0xff, 1};
inline constexpr PictureColour FRAME_COLOUR{0x7f, 0x7f, 0x7f, 1};
inline constexpr PictureColour FILL_COLOUR{0x6b, 0xae, 0xd6, 0.5};
inline constexpr PictureColour OUTLINE_COLOUR{0x08, 0x30, 0x6b, 1};
inline constexpr PictureColour OUTSIDE_FILL_COLOUR{0xe6, 0x55, 0x0d, 0.8};
inline constexpr PictureColour OUTSIDE_OUTLINE_COLOUR{0xa6, 0x36, 0x03, 1};

// The square's frame is one pixel wide at every scale.
inline constexpr double FRAME_PIXELS = 1;

// The outline's width in pixels at scale (pixels per unit): 2 units, but from 1 to
// 4 pixels, so that it shows on a small picture and does not swamp a large one.
constexpr double outline_pixels(double scale) { return std::clamp(2 * scale, 1.0, 4.0); }
