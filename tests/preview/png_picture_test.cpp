// The PNG picture drawn in bands, through the bands' masks, against the same picture
// drawn whole, in one band, by cairo filling it directly: neither the masks nor the
// cut may show anywhere, whatever the polygons and their outlines do at the edge of a
// band, beyond the square or across many bands, and however the records crowd rows.
#include "png_picture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "png_drawing.h"
#include "png_pixels.h"
#include "test_support.h"

namespace {

using Polygon = std::vector<std::pair<int64_t, int64_t>>;

// Polygons of random corners in boxes of side `side` over the square, their sides
// crossing each other; every fifth reaches beyond the square's left edge.
std::vector<Polygon> crossing_polygons(int count, int corners, int side) {
    TestRandom random(11);
    std::vector<Polygon> polygons(static_cast<size_t>(count));
    for (int r = 0; r < count; ++r) {
        const int64_t left =
            static_cast<int64_t>(random.below(static_cast<uint32_t>(1024 - side))) - (r % 5 == 0 ? 60 : 0);
        const int64_t bottom = random.below(static_cast<uint32_t>(1024 - side));
        for (int k = 0; k < corners; ++k) {
            polygons[static_cast<size_t>(r)].emplace_back(left + random.below(static_cast<uint32_t>(side)),
                                                          bottom + random.below(static_cast<uint32_t>(side)));
        }
    }
    return polygons;
}

// Polygons of random corners in boxes of side `side` centred on the square's four
// edges, each reaching from inside the square to beyond it.
std::vector<Polygon> edge_polygons(int count, int corners, int side) {
    TestRandom random(5);
    std::vector<Polygon> polygons(static_cast<size_t>(count));
    for (int r = 0; r < count; ++r) {
        const int64_t along = random.below(1024);
        const int64_t across = r % 2 == 0 ? 0 : 1024;
        const int64_t x = r % 4 < 2 ? along : across, y = r % 4 < 2 ? across : along;
        for (int k = 0; k < corners; ++k) {
            polygons[static_cast<size_t>(r)].emplace_back(x - side / 2 + random.below(static_cast<uint32_t>(side)),
                                                          y - side / 2 + random.below(static_cast<uint32_t>(side)));
        }
    }
    return polygons;
}

// Polygons whose corners all lie on the few rows from y to y + rows: the bands cut
// by where the records lie are then as thin as a row there and tall elsewhere.
std::vector<Polygon> crowded_polygons(int count, int corners, int64_t y, int rows) {
    TestRandom random(3);
    std::vector<Polygon> polygons(static_cast<size_t>(count));
    for (Polygon& polygon : polygons) {
        for (int k = 0; k < corners; ++k) {
            polygon.emplace_back(random.below(1100), y + random.below(static_cast<uint32_t>(rows)));
        }
    }
    return polygons;
}

// Ends picture, written as a PNG file, and reads its pixels back.
Picture finish(PngPicture& picture) {
    ScratchDir dir;
    auto out = std::make_unique<PictureOutput>();
    out->fd = ::open(dir.path("p.png").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_TRUE(png_end(picture, *out));
    EXPECT_TRUE(flush_picture(*out));
    ::close(out->fd);
    std::string error;
    Picture read = read_png(dir.path("p.png"), error);
    EXPECT_EQ(error, "");
    return read;
}

// The picture of polygons as the preview draws it: everything, then what lies beyond
// the square again (each record read again, and ended only if it reaches beyond).
Picture draw(const std::vector<Polygon>& polygons, bool smooth, PngLayout layout) {
    Measure measured;
    RowSpread spread;
    for (const Polygon& polygon : polygons) {
        for (auto [x, y] : polygon) {
            include_pair(measured, x, y);
            spread_pair(spread, y);
        }
        spread_record_end(spread);
    }
    layout.spread = &spread;
    PngPicture picture;
    EXPECT_TRUE(png_begin(picture, view_of(measured), smooth ? SMOOTH_PAIRS : SMOOTH_PAIRS + 1, layout));
    for (bool outside_only : {false, true}) {
        if (outside_only) png_begin_outside(picture);
        for (const Polygon& polygon : polygons) {
            png_record(picture);
            bool reaches_outside = false;
            for (auto [x, y] : polygon) {
                png_pair(picture, x, y);
                reaches_outside = reaches_outside || outside_square(x, y);
            }
            if (!outside_only || reaches_outside) png_record_end(picture);
        }
    }
    return finish(picture);
}

struct Difference {
    size_t pixels = 0;  // pixels that differ at all
    int most = 0;       // the largest difference of a colour channel
};

Difference compare(const Picture& a, const Picture& b) {
    Difference d;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
        const int most = std::max({std::abs(a.pixels[i].r - b.pixels[i].r), std::abs(a.pixels[i].g - b.pixels[i].g),
                                   std::abs(a.pixels[i].b - b.pixels[i].b)});
        d.pixels += most > 0;
        d.most = std::max(d.most, most);
    }
    return d;
}

TEST(PngPicture, BandsDrawWhatTheWholePictureDraws) {
    struct Case {
        const char* name;
        std::vector<Polygon> polygons;
    };
    Case cases[] = {
        {"small polygons", crossing_polygons(200, 12, 60)},
        {"polygons across many bands", crossing_polygons(16, 150, 900)},
        {"scaled down, corners between pixels", crossing_polygons(200, 12, 60)},
        // cairo clips a side that meets the square's edge almost level one way or the
        // other depending on the clip's boxes around it.
        {"polygons across the square's edges", edge_polygons(400, 8, 80)},
        {"polygons crowding a few rows", crowded_polygons(300, 6, 500, 9)},
    };
    // A corner far beyond the square makes the picture wider than PNG_SIDE.
    cases[2].polygons[1][0].first = 9000;
    for (const Case& c : cases) {
        for (bool smooth : {false, true}) {
            // cairo filling the one band itself, as it fills any shape.
            const Picture whole = draw(c.polygons, smooth, PngLayout{1, 1, nullptr, true});
            ASSERT_GT(whole.width, 1056) << c.name << ": the picture grows beyond the square";
            int warning = 0;
            for (const Rgba& pixel : whole.pixels) warning += pixel.r > pixel.b + 60;
            EXPECT_GT(warning, 100) << c.name << ": parts beyond the square in the warning colour";
            for (auto [bands, threads] :
                 {std::pair{1, 1}, std::pair{2, 1}, std::pair{7, 3}, std::pair{0, 4}, std::pair{0, 64}}) {
                const Picture banded = draw(c.polygons, smooth, PngLayout{threads, bands, nullptr, false});
                ASSERT_EQ(banded.pixels.size(), whole.pixels.size());
                const Difference d = compare(banded, whole);
                if (smooth) {
                    // Where a band begins, cairo may smooth an edge a shade differently,
                    // and outlines crossing there add their shades up, no fill over them.
                    EXPECT_LE(d.most, 6) << c.name << ", " << bands << " bands";
                    EXPECT_LE(d.pixels, whole.pixels.size() / 1000) << c.name << ", " << bands << " bands";
                } else {
                    EXPECT_EQ(d.pixels, 0U) << c.name << ", " << bands << " bands, hard edges";
                }
            }
        }
    }
}

// Pixels go onto cairo's grid of 1/256 as the nearest step; whatever the value, even
// far beyond the image (a file that changed between its readings), the result is
// defined and within the reach of cairo's coordinates.
TEST(PngPicture, AnyValueGoesOntoTheGrid) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double pixels, expected;
    } cases[] = {
        {0, 0},
        {1056, 1056},
        {4096, 4096},
        {10.0 / 3, 853.0 / 256},
        {0.5 / 256, 1.0 / 256},
        {0.49 / 256, 0},
        {1e300, GRID_REACH},
        {-1e300, -GRID_REACH},
        {9.3e18, GRID_REACH},
        {-9.3e18, -GRID_REACH},
        {infinity, GRID_REACH},
        {-infinity, -GRID_REACH},
        {nan, -GRID_REACH},
    };
    for (const auto& c : cases) EXPECT_EQ(on_grid(c.pixels), c.expected) << c.pixels;

    // Pairs beyond any view drawn through the whole picture, by several threads.
    Measure measured;
    include_pair(measured, 0, 0);
    PngPicture picture;
    ASSERT_TRUE(png_begin(picture, view_of(measured), SMOOTH_PAIRS + 1, PngLayout{4, 0, nullptr, false}));
    png_record(picture);
    for (auto [x, y] :
         {std::pair{INT64_MAX, INT64_MIN}, std::pair{INT64_MIN, INT64_MAX}, std::pair{int64_t{5}, INT64_MAX}})
        png_pair(picture, x, y);
    png_record_end(picture);
    EXPECT_EQ(finish(picture).width, 1056);
}

}  // namespace
