// The x86-64-v2 kernel: SSSE3, SSE4.1, SSE4.2 and POPCNT, 16 bytes at a time.
//
// Masks: each 16-byte look is compared with each class's byte (the digits by an
// unsigned minimum: c - '0' <= 9) and the comparison's top bits gathered by movemask
// into 16 bits of the stretch's mask; four looks make a stretch.
//
// scan and pass_continued are the portable kernel's (memchr): this kernel's own
// looks, 16 bytes at a time, were measured slower than the C library's.
//
// Points: the digit, blank, minus, backslash, LF and CR masks of a 64-byte window
// (four 16-byte looks) give each field's end and the continuations behind a field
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

#include "convert/block_kernel.h"
#include "convert/block_kernel_points.h"
#include "convert/block_kernel_scalar.h"
#include "convert/block_kernel_ssse3.h"

#define QUENDRIL_V2 [[gnu::target("ssse3,sse4.1,sse4.2,popcnt")]]

namespace {

QUENDRIL_V2 inline uint64_t bits_of(__m128i compared) {
    return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(compared)));
}

// The bits of the 64 bytes of the looks v that equal c.
QUENDRIL_V2 inline uint64_t equal_bits(const __m128i* v, char c) {
    const __m128i k = _mm_set1_epi8(c);
    uint64_t found = 0;
    for (int j = 0; j < 4; ++j) found |= bits_of(_mm_cmpeq_epi8(v[j], k)) << (16 * j);
    return found;
}

// The classes a window needs, its four looks compared with each class's byte once.
QUENDRIL_V2 [[gnu::always_inline]] inline void classify_window_v2(const char* p, StretchMasks& m) {
    __m128i v[4];
    for (int k = 0; k < 4; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    m.digit = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i d = _mm_sub_epi8(v[k], _mm_set1_epi8('0'));
        m.digit |= bits_of(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)) << (16 * k);
    }
    m.blank = equal_bits(v, ' ');
    m.minus = equal_bits(v, '-');
    m.backslash = equal_bits(v, '\\');
    m.lf = equal_bits(v, '\n');
    m.cr = equal_bits(v, '\r');
}

// The window's points: walk_points in a function of its own (write_points_by_windows).
QUENDRIL_V2 [[gnu::noinline]] block_points::WalkEnd walk_v2(const char* p, const block_points::WindowPlan& w, int32_t most,
                                                 const CoordinateText* xs, const CoordinateText* ys, char*& to) {
    return block_points::walk_points<false>(p, w, most, xs, ys, to, block_ssse3::convert_plain_pair, block_points::keep_first_bits);
}

QUENDRIL_V2 [[gnu::noinline]] block_points::WalkEnd walk_signed_v2(const char* p, const block_points::WindowPlan& w,
                                                        int32_t most, const CoordinateText* xs,
                                                        const CoordinateText* ys, char*& to) {
    return block_points::walk_points<true>(p, w, most, xs, ys, to, block_ssse3::convert_pair, block_points::keep_first_bits);
}

QUENDRIL_V2 size_t count_feeds_v2(const unsigned char* data, size_t size) {
    return block_scalar::count_feeds_by_stretches(data, size, classify_window_v2);
}

QUENDRIL_V2 void write_points_v2(PointRun& run) {
    block_points::write_points_by_windows(run, classify_window_v2, walk_v2, walk_signed_v2);
}

}  // namespace

extern const BlockKernel X86_V2_KERNEL;
const BlockKernel X86_V2_KERNEL = {"x86-64-v2",
                                    count_feeds_v2,
                                    block_scalar::scan_by_memchr,
                                    write_points_v2,
                                    block_scalar::pass_continued_by_lines,
                                    nullptr,
                                    nullptr,
                                    block_scalar::skip_fields_by_words,
                                    NO_RUNS};
