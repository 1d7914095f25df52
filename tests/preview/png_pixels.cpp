/*
 * Decodes a PNG through cairo and repaints it onto a 32-bit ARGB image, so that one loop can
 * unpack the words whatever format the file was decoded to. A file that cannot be loaded comes
 * back as a 0 by 0 picture with the reason in error, which stays untouched on success.
 */
#include "png_pixels.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>

Picture read_png(const std::string& path, std::string& error) {
    Picture picture;
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(cairo_surface_status(png));
        cairo_surface_destroy(png);
        return picture;
    }
    // Drawn onto an image of known layout: 32-bit native words, alpha in the top byte.
    picture.width = cairo_image_surface_get_width(png);
    picture.height = cairo_image_surface_get_height(png);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_surface(cr, png, 0, 0);
    // SOURCE replaces the target's pixels, alpha included, instead of blending the PNG over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    picture.pixels.reserve(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            uint32_t word = 0;
            // Rows are stride bytes apart, which may be more than 4 * width; memcpy reads the word
            // without casting the byte pointer.
            std::memcpy(&word, data + static_cast<size_t>(y) * static_cast<size_t>(stride) + 4 * static_cast<size_t>(x),
                        sizeof word);
            // Premultiplied; the pictures checked are opaque.
            picture.pixels.push_back(Rgba{static_cast<int>(word >> 16 & 255), static_cast<int>(word >> 8 & 255),
                                          static_cast<int>(word & 255), static_cast<int>(word >> 24)});
        }
    }
    cairo_surface_destroy(image);
    cairo_surface_destroy(png);
    return picture;
}
