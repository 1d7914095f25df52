// The content hash these programs kept before the keyed one: a multiply and add per
// 16 bytes, a step that can be undone. Kept here as the model that the tests' crafted
// rewrites are made against, to show that each one fools it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

constexpr uint64_t PREVIOUS_MULTIPLIER = 0x9E3779B97F4A7C15ULL;

inline uint64_t word_at(const std::string& text, size_t at) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
}

// One step over the 16 bytes at at, in the machine's order, as the old hash took them.
inline uint64_t previous_step(uint64_t h, const std::string& text, size_t at) {
    return (h ^ word_at(text, at)) * PREVIOUS_MULTIPLIER + word_at(text, at + 8);
}

// The old hash's value after its first steps steps, each fourth followed by a rotation.
inline uint64_t previous_value(const std::string& text, size_t steps) {
    uint64_t h = 0;
    for (size_t s = 0; s < steps; ++s) {
        h = previous_step(h, text, 16 * s);
        if (s % 4 == 3) h = h << 29 | h >> 35;
    }
    return h;
}

// True when the old hash took a and b for the same bytes.
inline bool previous_hash_alike(const std::string& a, const std::string& b) {
    const size_t whole = a.size() / 16 * 16;
    return a.size() == b.size() && previous_value(a, whole / 16) == previous_value(b, whole / 16) &&
           a.compare(whole, std::string::npos, b, whole, std::string::npos) == 0;
}

// text with the byte at changed_at set to changed_to, and the 16 bytes at group (a
// multiple of 16 behind changed_at, in text that no pass reads) rewritten in printable
// characters but the backslash, so that the old hash keeps its value: the first 8
// bytes letters drawn until the last 8, the word that undoes the step, are printable.
inline std::string rewrite_keeping_previous_hash(const std::string& text, size_t changed_at, char changed_to,
                                                 size_t group) {
    std::string rewrite = text;
    rewrite[changed_at] = changed_to;
    const size_t step = group / 16;
    const uint64_t wanted = previous_step(previous_value(text, step), text, group);
    const uint64_t before = previous_value(rewrite, step);
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Every letter drawn anew each attempt: a multiply carries a change only upwards,
    // so trying the letters in counting order would stay in the high bytes on a
    // big-endian machine.
    uint64_t draw = 1;
    for (;;) {
        for (size_t i = 0; i < 8; ++i) {
            draw = draw * 6364136223846793005ULL + 1442695040888963407ULL;
            rewrite[group + i] = LETTERS[(draw >> 33) % (sizeof LETTERS - 1)];
        }
        const uint64_t last = wanted - (before ^ word_at(rewrite, group)) * PREVIOUS_MULTIPLIER;
        std::memcpy(rewrite.data() + group + 8, &last, sizeof last);
        bool printable = true;
        for (size_t i = 8; i < 16; ++i) {
            const auto c = static_cast<unsigned char>(rewrite[group + i]);
            printable = printable && c >= ' ' && c <= '~' && c != '\\';
        }
        if (printable) return rewrite;
    }
}

// text with the top bit of the two 64-bit words at at and at + 8 flipped, which the
// old hash's multiply and add cancel whatever its state.
inline std::string flip_top_bits(const std::string& text, size_t at) {
    std::string flipped = text;
    for (size_t w : {at, at + 8}) {
        const uint64_t word = word_at(text, w) ^ uint64_t{1} << 63;
        std::memcpy(flipped.data() + w, &word, sizeof word);
    }
    return flipped;
}
