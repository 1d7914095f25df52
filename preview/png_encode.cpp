// The image written out as PNG by libpng.
#include <png.h>

#include <bit>

#include "png_drawing.h"

namespace {

[[noreturn]] void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_png_warning(png_structp, png_const_charp) {}
void write_png_bytes(png_structp png, png_bytep data, size_t length) {
    put_bytes(*static_cast<PictureOutput*>(png_get_io_ptr(png)), reinterpret_cast<const char*>(data), length);
}
void flush_png(png_structp) {}

}  // namespace

// The image as an 8-bit RGB PNG, compressed at a fast level: cairo's own writer
// compresses harder and takes several times as long on a big picture. libpng reports
// its own failures by a long jump back here, and nothing in between needs undoing.
bool write_png(cairo_surface_t* surface, PictureOutput& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    png_set_write_fn(png, &out, write_png_bytes, flush_png);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    // cairo keeps a pixel as one native 32-bit word, its top byte unused.
    if constexpr (std::endian::native == std::endian::little) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else {
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int r = 0; r < height && !out.failed; ++r) png_write_row(png, data + static_cast<ptrdiff_t>(r) * stride);
    if (!out.failed) png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return !out.failed;
}
