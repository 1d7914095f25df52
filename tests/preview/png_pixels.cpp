#include "png_pixels.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

uint32_t big_endian_32(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

Picture read_png(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Picture picture;
    if (file.size() < 8 || file[1] != 'P' || file[2] != 'N' || file[3] != 'G') {
        error = "not a PNG file";
        return picture;
    }
    int channels = 0;
    std::vector<unsigned char> packed;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = big_endian_32(&file[at]);
        const std::string type(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8);
        const unsigned char* data = &file[at + 8];
        if (type == "IHDR") {
            picture.width = static_cast<int>(big_endian_32(data));
            picture.height = static_cast<int>(big_endian_32(data + 4));
            if (data[8] != 8 || (data[9] != 6 && data[9] != 2) || data[12] != 0) {
                error = "unsupported PNG layout";
                return Picture{};
            }
            channels = data[9] == 6 ? 4 : 3;
        } else if (type == "IDAT") {
            packed.insert(packed.end(), data, data + length);
        }
        at += 12 + length;
    }
    const size_t stride = static_cast<size_t>(picture.width) * static_cast<size_t>(channels);
    std::vector<unsigned char> raw((stride + 1) * static_cast<size_t>(picture.height));
    uLongf raw_size = raw.size();
    if (channels == 0 || uncompress(raw.data(), &raw_size, packed.data(), packed.size()) != Z_OK ||
        raw_size != raw.size()) {
        error = "cannot inflate the PNG data";
        return Picture{};
    }
    std::vector<unsigned char> previous(stride, 0);
    std::vector<unsigned char> row(stride);
    for (int y = 0; y < picture.height; ++y) {
        const unsigned char* line = &raw[static_cast<size_t>(y) * (stride + 1)];
        const int filter = line[0];
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= static_cast<size_t>(channels) ? row[i - static_cast<size_t>(channels)] : 0;
            const int b = previous[i];
            const int c = i >= static_cast<size_t>(channels) ? previous[i - static_cast<size_t>(channels)] : 0;
            const int predictor = filter == 1   ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                  : filter == 4 ? paeth(a, b, c)
                                                : 0;
            row[i] = static_cast<unsigned char>(line[1 + i] + predictor);
        }
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* p = &row[static_cast<size_t>(x) * static_cast<size_t>(channels)];
            picture.pixels.push_back(Rgba{p[0], p[1], p[2], channels == 4 ? p[3] : 255});
        }
        previous = row;
    }
    return picture;
}
