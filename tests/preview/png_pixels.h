// The pixels of a PNG file, read by cairo, for checking rendered previews.
#pragma once

#include <string>
#include <vector>

struct Rgba {
    int r, g, b, a;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;  // row by row from the top
    Rgba at(int x, int y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// The pixels of the PNG file at path; an empty picture with error set if it cannot be read.
Picture read_png(const std::string& path, std::string& error);
