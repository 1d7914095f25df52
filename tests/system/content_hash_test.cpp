// The content hash that tells two readings of a file apart.
#include "system/content_hash.h"

#include <gtest/gtest.h>

#include <string>

#include "system/previous_hash.h"
#include "test_support.h"

namespace {

ContentHash hash_of(const std::string& bytes, TestRandom* cuts) {
    ContentHash hash;
    start_hash(hash);
    size_t at = 0;
    while (at < bytes.size()) {
        size_t n = cuts != nullptr ? cuts->below(300) : bytes.size();
        if (n > bytes.size() - at) n = bytes.size() - at;
        hash_bytes(hash, reinterpret_cast<const unsigned char*>(bytes.data()) + at, n);
        at += n;
    }
    return hash;
}

std::string random_text(TestRandom& random, size_t size) {
    std::string text(size, ' ');
    for (char& c : text) c = static_cast<char>(' ' + random.below(95));
    return text;
}

// Reads cut anywhere (short reads, blocks of any size) give the hash of the whole.
TEST(ContentHash, TheSameBytesHashAlikeHoweverTheReadsCutThem) {
    TestRandom random(19);
    for (size_t size : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 1000, 4095, 4096, 4097, 8200, 70000}) {
        const std::string text = random_text(random, size);
        const ContentHash whole = hash_of(text, nullptr);
        for (int round = 0; round < 5; ++round) EXPECT_TRUE(same_content(whole, hash_of(text, &random))) << size;
    }
}

// One byte changed anywhere, a byte more or less, and two bytes swapped: each is seen.
TEST(ContentHash, ChangedBytesHashDifferently) {
    TestRandom random(20);
    const std::string text = random_text(random, 4099);
    const ContentHash original = hash_of(text, nullptr);
    for (size_t at = 0; at < text.size(); ++at) {
        std::string changed = text;
        changed[at] = static_cast<char>(changed[at] ^ (1 << (at % 8)));
        ASSERT_FALSE(same_content(original, hash_of(changed, &random))) << at;
    }
    EXPECT_FALSE(same_content(original, hash_of(text + " ", nullptr)));
    EXPECT_FALSE(same_content(original, hash_of(text.substr(1), nullptr)));
    for (size_t at = 0; at + 1 < text.size(); at += 7) {
        std::string swapped = text;
        std::swap(swapped[at], swapped[at + 1]);
        if (swapped == text) continue;
        EXPECT_FALSE(same_content(original, hash_of(swapped, nullptr))) << at;
    }
}

// A drawing's records, each with a note behind its points that no pass reads.
std::string noted_records() {
    std::string text = pem_header();
    for (int i = 0; i < 200; ++i)
        text += poly_line(i, i, i + 40, i + 30, 3, {0, 0, 40, 0, 40, 30}) + " drawn by hand, checked twice, kept\n";
    return text;
}

// The 16-byte group that starts first at or after the note of the record that
// begins at or after from.
size_t group_in_note(const std::string& text, size_t from) {
    const size_t note = text.find(" drawn by hand", from);
    return (note + 15) / 16 * 16;
}

// Rewrites made against the old hash, so that it keeps its value (checked here on
// its model): each is caught by the keyed hash, however the reads cut the bytes.
TEST(ContentHash, RewritesMadeToKeepAnUndoableHashAreCaught) {
    const std::string text = noted_records();
    const size_t box = pem_header().size() + std::string("@POLY 0 0 0 0 0 0 0 0 0 ").size();  // the first box_x1
    ASSERT_EQ(text[box], '0');
    const struct {
        const char* name;
        std::string rewrite;
    } cases[] = {
        {"a box changed, one chosen group in the next note", rewrite_keeping_previous_hash(text, box, '7', group_in_note(text, box))},
        {"a box changed, one chosen group in a note chunks later",
         rewrite_keeping_previous_hash(text, box, '7', group_in_note(text, 9000))},
        {"the top bits of two neighbouring words at the start", flip_top_bits(text, 0)},
        {"the top bits of two neighbouring words in the middle", flip_top_bits(text, 4096 + 48)},
        {"the top bits of the two words across two steps", flip_top_bits(text, 4096 + 8)},
        {"the top bits of the last whole step's words", flip_top_bits(text, text.size() / 16 * 16 - 16)},
    };
    TestRandom random(21);
    for (const auto& c : cases) {
        ASSERT_NE(c.rewrite, text) << c.name;
        ASSERT_TRUE(previous_hash_alike(text, c.rewrite)) << c.name;
        EXPECT_FALSE(same_content(hash_of(text, &random), hash_of(c.rewrite, &random))) << c.name;
        EXPECT_FALSE(same_content(hash_of(text, nullptr), hash_of(c.rewrite, nullptr))) << c.name;
    }
}

}  // namespace
