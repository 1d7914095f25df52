// The x86-64-v3 kernel: AVX2 and BMI2, 32 bytes at a time.
//
// Masks: each 32-byte look is compared with each class's byte (the digits by one
// signed comparison, below) and the comparison's top bits gathered by movemask into
// 32 bits of the stretch's mask; two looks make a stretch.
//
// scan compares each look with the look one byte on as well: a CR there that no
// line feed follows is a lone one. The stretch that holds the block's end or its
// Ctrl-Z it takes byte by byte, as the portable kernel does.
//
// take_record looks at the first 128 bytes of a line (four looks): their line-feed
// and backslash masks give the line's end and the next one's, and whether each
// holds a backslash; the blanks of the first 64 give where the box's field begins.
// A line feed found there lies within the line limit, which is longer; a line
// whose box's blank lies behind the 64 bytes is left to the caller. Where the box's
// four fields end at blanks within those 64 bytes, each one to seven characters
// wide, they are read two at a time: pshufb (its shuffle taken from a table by the
// two widths) puts each field's characters, right-aligned, into an 8-byte lane,
// every one of them is then checked for a digit, and pmaddubsw, pmaddwd, packusdw
// and pmaddwd combine them. A field's bytes lie between two of the mask's blanks, so
// a field of anything but digits (a minus, a tab, a backslash) fails the check and
// the box goes to the caller's field steps. take_head reads the second pass's two
// box fields the same way, and finds where the point count begins from the blanks
// of the line's first 128 bytes (masked to the text's length: the bytes behind it
// may be the next line's).
//
// Points: the digit, blank, minus, backslash, LF and CR masks of a 64-byte window
// (two 32-byte looks) give each field's end and the continuations behind a field
// (block_kernel_points.h: write_points_by_windows); a point of two numbers of at most
// four digits is converted in one look (block_kernel_ssse3.h: pshufb, its shuffle
// taken from a table, puts each number's digits, right-aligned, into its own 4-byte
// lane, pmaddubsw and pmaddwd combine them), any other plain point a number at a
// time.
//
// Fast-path invariant: a point is taken only from a window's regular stretch, up to
// its first byte that is none of digit, blank, minus and a whole continuation
// (backslash, LF or CR LF, blank: only in the block), its first minus that does not
// begin a field or is not followed by a digit, and its first blank or continuation
// that begins an empty field; there every field is an optional minus and digits, each
// lone CR, NUL, tab, plus, doubled blank or stray backslash stops the stretch, and
// the caller reads that point the slow way. No field is ended at or behind the run's
// limit (the block's end, or the longest line from the line's start), and a window's
// bytes from the limit on are masked off; a look may reach into the pad behind it.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "convert/block_kernel.h"
#include "convert/block_kernel_points.h"
#include "convert/block_kernel_scalar.h"
#include "convert/block_kernel_ssse3.h"

#define QUENDRIL_V3 [[gnu::target("avx2,bmi,bmi2,popcnt")]]

namespace {

QUENDRIL_V3 inline uint64_t bits_of(__m256i compared) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(compared)));
}

QUENDRIL_V3 BlockClass scan_v3(const unsigned char* data, size_t size) {
    BlockClass found;
    __m256i nul = _mm256_setzero_si256();
    __m256i cr = _mm256_setzero_si256();
    __m256i lone = _mm256_setzero_si256();
    size_t at = 0;
    // Whole stretches and the byte behind each, which tells whether its last CR is
    // followed by a line feed.
    for (; at + STRETCH < size; at += STRETCH) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32));
        const __m256i ctrl_z = _mm256_set1_epi8(0x1A);
        const __m256i z = _mm256_or_si256(_mm256_cmpeq_epi8(a, ctrl_z), _mm256_cmpeq_epi8(b, ctrl_z));
        if (!_mm256_testz_si256(z, z)) break;
        const __m256i zero = _mm256_setzero_si256();
        const __m256i ret = _mm256_set1_epi8('\r');
        const __m256i feed = _mm256_set1_epi8('\n');
        const __m256i cr_a = _mm256_cmpeq_epi8(a, ret);
        const __m256i cr_b = _mm256_cmpeq_epi8(b, ret);
        const __m256i lf_a = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 1)), feed);
        const __m256i lf_b = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 33)), feed);
        nul = _mm256_or_si256(nul, _mm256_or_si256(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(b, zero)));
        cr = _mm256_or_si256(cr, _mm256_or_si256(cr_a, cr_b));
        lone = _mm256_or_si256(lone, _mm256_or_si256(_mm256_andnot_si256(lf_a, cr_a), _mm256_andnot_si256(lf_b, cr_b)));
    }
    found.nul = !_mm256_testz_si256(nul, nul);
    found.cr = !_mm256_testz_si256(cr, cr);
    found.lone_cr = !_mm256_testz_si256(lone, lone);
    return block_scalar::scan_rest(data, size, at, found);
}

// A byte in all 32 lanes, read from memory where it is compared with: GCC would
// otherwise make each such constant anew from a register for every window.
struct alignas(32) Lanes {
    char byte[32];
};
constexpr Lanes lanes_of(char c) {
    Lanes l{};
    for (char& b : l.byte) b = c;
    return l;
}
inline constexpr Lanes BLANKS = lanes_of(' ');
inline constexpr Lanes MINUSES = lanes_of('-');
inline constexpr Lanes BACKSLASHES = lanes_of('\\');
inline constexpr Lanes LINE_FEEDS = lanes_of('\n');
inline constexpr Lanes RETURNS = lanes_of('\r');
// A digit plus this is below -118 (signed), and only a digit: '0' to '9' become -128 to -119.
inline constexpr Lanes DIGIT_BIAS = lanes_of(static_cast<char>(0x80 - '0'));
inline constexpr Lanes BELOW_DIGITS = lanes_of(static_cast<char>(-118));

QUENDRIL_V3 inline __m256i load_lanes(const Lanes& l) {
    const Lanes* at = &l;
    asm("" : "+r"(at));  // its value unknown to the compiler, the lanes are loaded, not made
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(at->byte));
}

// The bits of the 64 bytes of the looks a and b that equal c.
QUENDRIL_V3 inline uint64_t equal_bits(__m256i a, __m256i b, char c) {
    const __m256i k = _mm256_set1_epi8(c);
    return bits_of(_mm256_cmpeq_epi8(a, k)) | (bits_of(_mm256_cmpeq_epi8(b, k)) << 32);
}

// The same with the byte's lanes in memory.
QUENDRIL_V3 inline uint64_t equal_bits(__m256i a, __m256i b, const Lanes& c) {
    const __m256i k = load_lanes(c);
    return bits_of(_mm256_cmpeq_epi8(a, k)) | (bits_of(_mm256_cmpeq_epi8(b, k)) << 32);
}

// The classes a window needs, its two looks compared with each class's byte once.
QUENDRIL_V3 [[gnu::always_inline]] inline void classify_window_v3(const char* p, StretchMasks& m) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i bias = load_lanes(DIGIT_BIAS);
    const __m256i below = load_lanes(BELOW_DIGITS);
    m.digit = bits_of(_mm256_cmpgt_epi8(below, _mm256_add_epi8(a, bias))) |
              (bits_of(_mm256_cmpgt_epi8(below, _mm256_add_epi8(b, bias))) << 32);
    m.blank = equal_bits(a, b, BLANKS);
    m.minus = equal_bits(a, b, MINUSES);
    m.backslash = equal_bits(a, b, BACKSLASHES);
    m.lf = equal_bits(a, b, LINE_FEEDS);
    m.cr = equal_bits(a, b, RETURNS);
}

// The first count bits of bits, picked by pdep.
QUENDRIL_V3 [[gnu::always_inline]] inline uint64_t keep_first_v3(uint64_t bits, unsigned count) {
    return _pdep_u64((1ULL << count) - 1, bits);
}

// The line feeds and backslashes of the 64 bytes at p.
QUENDRIL_V3 inline void line_masks(const unsigned char* p, uint64_t& lf, uint64_t& backslash) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    lf = equal_bits(a, b, '\n');
    backslash = equal_bits(a, b, '\\');
}

QUENDRIL_V3 PassedLines pass_continued_v3(const unsigned char* block, size_t start, size_t stop) {
    return block_scalar::pass_continued_by_windows(block, start, stop, line_masks);
}

// The bits of the 128-bit mask (low, high) from bit from to bit to, to excluded
// (from <= to <= 128): whether any is set.
QUENDRIL_V3 inline bool any_between(uint64_t low, uint64_t high, unsigned from, unsigned to) {
    const auto span = [](unsigned a, unsigned b) {  // bits [a, b) of a word, a <= b <= 64
        return (b >= 64 ? ~0ULL : (1ULL << b) - 1) & (a >= 64 ? 0 : ~0ULL << a);
    };
    return ((low & span(std::min(from, 64U), std::min(to, 64U))) |
            (high & span(std::max(from, 64U) - 64, std::max(to, 64U) - 64))) != 0;
}

// The first set bit of the 128-bit mask (low, high), one of which is set.
QUENDRIL_V3 inline unsigned first_feed(uint64_t low, uint64_t high) {
    return static_cast<unsigned>(low != 0 ? _tzcnt_u64(low) : 64 + _tzcnt_u64(high));
}

// The shuffles of two neighbouring box fields, by their digit counts l0 and l1 (1 to
// 7), the 16 bytes looked at from the first's first digit: each field's digits
// right-aligned in its own 8-byte lane, the bytes in front of them zero (index 0x80).
struct BoxPairShuffles {
    alignas(16) int8_t index[7 * 7][16] = {};
    constexpr BoxPairShuffles() {
        for (int l0 = 1; l0 <= 7; ++l0) {
            for (int l1 = 1; l1 <= 7; ++l1) {
                int8_t* row = index[(l0 - 1) * 7 + (l1 - 1)];
                const int y = l0 + 1;  // the second's first digit
                for (int j = 0; j < 8; ++j) {
                    row[j] = static_cast<int8_t>(l0 - 8 + j >= 0 ? l0 - 8 + j : -128);
                    row[8 + j] = static_cast<int8_t>(y + l1 - 8 + j >= y ? y + l1 - 8 + j : -128);
                }
            }
        }
    }
};
inline constexpr BoxPairShuffles BOX_PAIR_SHUFFLES{};

// Two neighbouring box fields of l0 and l1 characters (1 to 7) from the first's
// start at p: each lane's characters, taken for digits, combined into two groups of
// four (32 bits each, the higher first) by pmaddubsw and pmaddwd. bad gains the
// characters that are no digit.
QUENDRIL_V3 inline __m128i box_pair(const unsigned char* p, unsigned l0, unsigned l1, __m128i& bad) {
    const __m128i index =
        _mm_load_si128(reinterpret_cast<const __m128i*>(BOX_PAIR_SHUFFLES.index[(l0 - 1) * 7 + (l1 - 1)]));
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digits = _mm_shuffle_epi8(_mm_sub_epi8(chars, _mm_set1_epi8('0')), index);
    bad = _mm_or_si128(bad, _mm_subs_epu8(digits, _mm_set1_epi8(9)));
    const __m128i tens = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010A));
    return _mm_madd_epi16(tens, _mm_set1_epi32(0x00010064));
}

// The values of box_pair's lanes, low's first: each lane's two groups (at most 9999
// each) combined, the higher times 10000 plus the lower.
QUENDRIL_V3 inline __m128i pair_values(__m128i low, __m128i high) {
    return _mm_madd_epi16(_mm_packus_epi32(low, high), _mm_set1_epi32(0x00012710));
}

// The box's four fields from start on (behind field BOX_X1_FIELD's blank, within the
// first 64 bytes of the look at from), blanks the look's blanks there: true with
// values set where each is one to seven digits, ended by a blank within those 64
// bytes. A box with a minus is left to the caller, as the benchmark's boxes have
// none.
QUENDRIL_V3 inline bool read_box_v3(const unsigned char* from, uint64_t blanks, unsigned start, int32_t* values) {
    if (start >= 64) return false;  // the box begins behind the 64 bytes
    uint64_t rest = blanks >> start;
    if (_mm_popcnt_u64(rest) < 4) return false;
    // Each field's width up to its blank; a blank stands behind each of the first three.
    const auto l0 = static_cast<unsigned>(_tzcnt_u64(rest));
    rest >>= l0 + 1;
    const auto l1 = static_cast<unsigned>(_tzcnt_u64(rest));
    rest >>= l1 + 1;
    const auto l2 = static_cast<unsigned>(_tzcnt_u64(rest));
    rest >>= l2 + 1;
    const auto l3 = static_cast<unsigned>(_tzcnt_u64(rest));
    if (!((l0 - 1 < 7) & (l1 - 1 < 7) & (l2 - 1 < 7) & (l3 - 1 < 7))) return false;
    __m128i bad = _mm_setzero_si128();
    const __m128i low = box_pair(from + start, l0, l1, bad);
    const __m128i high = box_pair(from + start + l0 + l1 + 2, l2, l3, bad);
    if (!_mm_testz_si128(bad, bad)) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values), pair_values(low, high));
    return true;
}

// take_record from the masks of the line's first 128 bytes (four looks): its line
// feeds and backslashes there, and for a record line the blanks of its first 64,
// where the box's field begins (or the text ends). A line whose feed lies within
// the look lies within the limit.
QUENDRIL_V3 TakenLine take_record_v3(const unsigned char* block, size_t start, size_t stop, TakenRecord& taken) {
    constexpr unsigned LOOK = 128;
    static_assert(LINE_LIMIT - 1 >= static_cast<int>(LOOK), "a line feed within the look lies within the limit");
    if (stop - start < LOOK) return TakenLine::unknown;  // the look stays within the block's text
    const unsigned char* from = block + start;
    // The end of the text of the line that began at line and ends at feed.
    const auto text_end = [from](unsigned line, unsigned feed) {
        return feed - (feed > line && from[feed - 1] == '\r' ? 1 : 0);
    };
    // Four looks by name: GCC keeps an array of them in memory.
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 96));
    uint64_t lf_low = equal_bits(a, b, LINE_FEEDS);
    uint64_t lf_high = equal_bits(c, d, LINE_FEEDS);
    if ((lf_low | lf_high) == 0) return TakenLine::unknown;
    const unsigned feed = first_feed(lf_low, lf_high);
    const unsigned end = text_end(0, feed);
    taken.next = start + feed + 1;
    if (end < PEM_RECORD_KEYWORD.size() || std::memcmp(from, PEM_RECORD_KEYWORD.data(), PEM_RECORD_KEYWORD.size()) != 0) {
        return TakenLine::other;
    }
    // The box's field begins behind the BOX_X1_FIELD-th blank of the text.
    const uint64_t blanks = equal_bits(a, b, BLANKS) & (end >= 64 ? ~0ULL : (1ULL << end) - 1);
    const auto seen = static_cast<unsigned>(_mm_popcnt_u64(blanks));
    const bool box_fields = seen >= BOX_X1_FIELD;
    if (box_fields) {
        taken.box = static_cast<unsigned>(_tzcnt_u64(_pdep_u64(1ULL << (BOX_X1_FIELD - 1), blanks))) + 1;
    } else if (end <= 64) {
        taken.box = end;
    } else {
        return TakenLine::unknown;  // its blank lies behind the look
    }
    taken.end = end;
    // A text that holds a backslash goes on on the next line; mostly that is the last.
    const uint64_t bs_low = equal_bits(a, b, BACKSLASHES);
    const uint64_t bs_high = equal_bits(c, d, BACKSLASHES);
    taken.passes = false;
    if (any_between(bs_low, bs_high, 0, end)) {
        taken.passes = true;
        if (feed < 64) {
            lf_low &= lf_low - 1;
        } else {
            lf_high &= lf_high - 1;
        }
        if ((lf_low | lf_high) != 0) {
            const unsigned feed2 = first_feed(lf_low, lf_high);
            if (!any_between(bs_low, bs_high, feed + 1, text_end(feed + 1, feed2))) {
                taken.next = start + feed2 + 1;
                taken.passes = false;
            }
        }
    }
    // Last, with little else left to keep.
    taken.box_read = box_fields && read_box_v3(from, blanks, static_cast<unsigned>(taken.box), taken.box_values);
    return TakenLine::record;
}

// take_head from the blanks of the line's first 128 bytes (four looks): the two
// box fields' places behind the BOX_X1_FIELD-th blank, read as a pair as the first
// pass reads its box, and the point count's behind the POINT_COUNT_FIELD-th.
QUENDRIL_V3 bool take_head_v3(const char* text, int length, TakenHead& head) {
    constexpr int LOOK = 128;
    static_assert(static_cast<int>(KERNEL_READ_PAD) >= LOOK - 64, "the look stays within a text of 64 and its pad");
    if (length < 64) return false;
    const auto* from = reinterpret_cast<const unsigned char*>(text);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 96));
    const uint64_t low = equal_bits(a, b, BLANKS);
    uint64_t high = equal_bits(c, d, BLANKS);
    if (length < LOOK) high &= (1ULL << (length - 64)) - 1;  // the text's own blanks alone
    const auto seen = static_cast<unsigned>(_mm_popcnt_u64(low));
    if (seen < BOX_Y1_FIELD + 1) return false;  // the two fields' blanks lie behind the first 64
    const auto start = static_cast<unsigned>(_tzcnt_u64(_pdep_u64(1ULL << (BOX_X1_FIELD - 1), low))) + 1;
    uint64_t rest = low >> start;
    const auto l0 = static_cast<unsigned>(_tzcnt_u64(rest));
    rest >>= l0 + 1;
    const auto l1 = static_cast<unsigned>(_tzcnt_u64(rest));
    if (!((l0 - 1 < 7) & (l1 - 1 < 7))) return false;
    // Behind the count's blank: in the first 64 or the second.
    unsigned count_at = 0;
    if (seen >= POINT_COUNT_FIELD) {
        count_at = static_cast<unsigned>(_tzcnt_u64(_pdep_u64(1ULL << (POINT_COUNT_FIELD - 1), low))) + 1;
    } else {
        const unsigned more = POINT_COUNT_FIELD - seen;
        if (_mm_popcnt_u64(high) < more) return false;
        count_at = 64 + static_cast<unsigned>(_tzcnt_u64(_pdep_u64(1ULL << (more - 1), high))) + 1;
    }
    __m128i bad = _mm_setzero_si128();
    const __m128i groups = box_pair(from + start, l0, l1, bad);
    if (!_mm_testz_si128(bad, bad)) return false;
    const auto both = static_cast<uint64_t>(_mm_cvtsi128_si64(pair_values(groups, groups)));
    head.box_x1 = static_cast<int32_t>(static_cast<uint32_t>(both));
    head.box_y1 = static_cast<int32_t>(both >> 32);
    head.count_at = static_cast<int>(count_at);
    return true;
}

// skip_fields by the blanks of 64 characters at a time, the count-th of them
// picked out of the mask by pdep.
QUENDRIL_V3 int skip_fields_v3(const char* text, int length, int position, int count) {
    while (count > 0 && position < length) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + position));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + position + 32));
        uint64_t blanks = equal_bits(a, b, ' ');
        if (length - position < 64) blanks &= (1ULL << (length - position)) - 1;
        const auto found = static_cast<int>(_mm_popcnt_u64(blanks));
        if (found >= count) return position + static_cast<int>(_tzcnt_u64(_pdep_u64(1ULL << (count - 1), blanks))) + 1;
        count -= found;
        position += 64;
    }
    return position < length ? position : length;
}

// The window's points: walk_points in a function of its own (write_points_by_windows).
QUENDRIL_V3 [[gnu::noinline]] block_points::WalkEnd walk_v3(const char* p, const block_points::WindowPlan& w, int32_t most,
                                                 const CoordinateText* xs, const CoordinateText* ys, char*& to) {
    return block_points::walk_points<false>(p, w, most, xs, ys, to, block_ssse3::convert_plain_pair, keep_first_v3);
}

QUENDRIL_V3 [[gnu::noinline]] block_points::WalkEnd walk_signed_v3(const char* p, const block_points::WindowPlan& w,
                                                        int32_t most, const CoordinateText* xs,
                                                        const CoordinateText* ys, char*& to) {
    return block_points::walk_points<true>(p, w, most, xs, ys, to, block_ssse3::convert_pair, keep_first_v3);
}

// count_feeds 64 bytes a step: each byte lane counts the line feeds of its two bytes
// (a compare's -1 subtracted) for at most 127 steps, within the 255 a byte holds,
// then the lanes are summed (psadbw); the rest by memchr.
QUENDRIL_V3 size_t count_feeds_v3(const unsigned char* data, size_t size) {
    const __m256i feed = _mm256_set1_epi8('\n');
    size_t count = 0;
    size_t at = 0;
    while (at + 64 <= size) {
        const size_t steps = std::min<size_t>((size - at) / 64, 127);
        __m256i lanes = _mm256_setzero_si256();
        for (size_t k = 0; k < steps; ++k, at += 64) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32));
            lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(a, feed));
            lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(b, feed));
        }
        const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
        count += static_cast<size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                     _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
    }
    return count + block_scalar::count_feeds_by_memchr(data + at, size - at);
}

QUENDRIL_V3 void write_points_v3(PointRun& run) {
    block_points::write_points_by_windows(run, classify_window_v3, walk_v3, walk_signed_v3);
}

}  // namespace

extern const BlockKernel X86_V3_KERNEL;
const BlockKernel X86_V3_KERNEL = {"x86-64-v3", count_feeds_v3, scan_v3, write_points_v3, pass_continued_v3, take_record_v3, take_head_v3, skip_fields_v3, 16};
