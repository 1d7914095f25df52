// The text of each coordinate a run writes, made once: a coordinate is mapped and
// formatted the first time its distance from its axis's minimum is met, then copied
// from the cache as one eight-byte word. The cache's slots by distance
// (DistanceSlots) serve other tables by distance too.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "convert/fill_placement.h"

// A coordinate as the file holds it: its decimal text and the blank behind it, the
// bytes behind them zero. length 0 marks a text not yet made.
struct CoordinateText {
    char text[7] = {};
    uint8_t length = 0;
};
// A minus, every digit an int16_t can need, and the blank: "-32768 ".
static_assert(sizeof(CoordinateText{}.text) >= 1 + (std::numeric_limits<int16_t>::digits10 + 1) + 1,
              "room for the longest coordinate and its blank");

CoordinateText coordinate_text(int16_t value);

// One slot of T for each distance a coordinate can lie from its axis's minimum, by
// axis: zeroed pages had from the system once, so only the slots a run touches take
// memory, and a new run clears only the slots the last one wrote. x and y are null
// when the memory could not be had.
template <typename T>
struct DistanceSlots {
    DistanceSlots() = default;
    DistanceSlots(const DistanceSlots&) = delete;
    DistanceSlots& operator=(const DistanceSlots&) = delete;
    ~DistanceSlots() {
        std::free(x);
        std::free(y);
    }

    T* x = nullptr;
    T* y = nullptr;
    bool tried = false;       // the memory was asked for
    int32_t written_low = 0;  // slots written since the last clearing: [low, high)
    int32_t written_high = 0;
};

// Makes every slot empty: the memory asked for the first time, else the slots the
// last run wrote cleared.
template <typename T>
void clear_slots(DistanceSlots<T>& slots) {
    constexpr auto COUNT = static_cast<size_t>(DISTANCE_HIGHEST - DISTANCE_LOWEST + 1);
    if (!slots.tried) {
        slots.tried = true;
        slots.x = static_cast<T*>(std::calloc(COUNT, sizeof(T)));
        slots.y = static_cast<T*>(std::calloc(COUNT, sizeof(T)));
        if (slots.x == nullptr || slots.y == nullptr) {
            std::free(slots.x);
            std::free(slots.y);
            slots.x = slots.y = nullptr;
        }
    } else if (slots.x != nullptr && slots.written_low < slots.written_high) {
        const auto count = static_cast<size_t>(slots.written_high - slots.written_low);
        std::memset(static_cast<void*>(slots.x + slots.written_low), 0, count * sizeof(T));
        std::memset(static_cast<void*>(slots.y + slots.written_low), 0, count * sizeof(T));
    }
    slots.written_low = slots.written_high = 0;
}

// Keeps value in axis's slot for distance (axis is slots.x or slots.y, or null where
// the memory could not be had, and then nothing is kept).
template <typename T>
void keep_slot(DistanceSlots<T>& slots, T* axis, int32_t distance, const T& value) {
    if (axis == nullptr) return;
    const int32_t slot = distance - DISTANCE_LOWEST;
    axis[slot] = value;
    if (slots.written_low == slots.written_high) {
        slots.written_low = slot;
        slots.written_high = slot + 1;
    }
    slots.written_low = std::min(slots.written_low, slot);
    slots.written_high = std::max(slots.written_high, slot + 1);
}

// The text of every coordinate a run has met, by axis and distance from the axis's
// minimum (DistanceSlots). The caller owns it and may keep it from run to run.
struct CoordinateCache : DistanceSlots<CoordinateText> {
    Placement placement;
};

// Makes cache serve a run with placement, every slot empty.
void prepare_cache(CoordinateCache& cache, const Placement& placement);

// The first meeting of a distance on an axis (cache.x or cache.y, with that axis's
// centring term): the coordinate is mapped, formatted and kept.
CoordinateText new_text(CoordinateCache& cache, CoordinateText* axis, const AxisCentre& centre, int32_t distance);

// ---------------------------------------------------------------------------------
// Internal: a text as the one eight-byte word the second pass's inner loop copies,
// its length the word's last byte.
static_assert(sizeof(CoordinateText) == 8, "a coordinate's text is copied as one eight-byte word");
static_assert(offsetof(CoordinateText, length) == 7, "a text's length is the last byte of its word");

inline uint64_t text_word(const CoordinateText& text) {
    uint64_t word = 0;
    std::memcpy(&word, &text, sizeof word);
    return word;
}

inline CoordinateText word_text(uint64_t word) {
    CoordinateText text;
    std::memcpy(static_cast<void*>(&text), &word, sizeof text);
    return text;
}

inline size_t word_length(uint64_t word) {
    return std::endian::native == std::endian::little ? static_cast<size_t>(word >> 56)
                                                      : static_cast<size_t>(word & 0xFF);
}
