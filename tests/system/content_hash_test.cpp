// The content hash that tells two readings of a file apart.
#include "system/content_hash.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

ContentHash hash_of(const std::string& bytes, TestRandom* cuts) {
    ContentHash hash;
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
    for (size_t size : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 1000, 70000}) {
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

}  // namespace
