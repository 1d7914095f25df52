// The reader's block kernels: the few operations that look at many input bytes at
// once, one implementation per instruction set (block_kernel_*.cpp), all with the
// same results byte for byte. The portable kernel is the reference; the others are
// chosen at run time by block_dispatch, and only where the processor has them.
//
// - classify: each 64-byte stretch of a block as bit masks, one bit per byte (bit i
//   of a stretch's mask stands for byte i of the stretch), cut at the first Ctrl-Z.
// - scan: the same cut and whether a NUL or a carriage return stands before it,
//   without the masks: what the reading of a block needs to know first.
// - read_pairs: a run of plain points (x, then y) parsed straight from the text.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t STRETCH = 64;

// The bytes behind a text's end that read_pairs may look at (never taking them into
// its results): every buffer the reader hands it has this much room behind the text.
inline constexpr size_t KERNEL_READ_PAD = 64;

// One 64-byte stretch of a block. Bits for bytes at or behind the block's end, and
// at or behind its first Ctrl-Z, are zero in every mask but ctrl_z, which holds the
// Ctrl-Z that cut the block, if it stands in this stretch.
struct StretchMasks {
    uint64_t digit = 0;      // '0' to '9'
    uint64_t blank = 0;      // 0x20 only: the one field separator
    uint64_t minus = 0;      // '-', the one sign a plain coordinate may carry
    uint64_t backslash = 0;  // '\\', which continues a record on the next line
    uint64_t lf = 0;         // 0x0A, which ends a line
    uint64_t cr = 0;         // 0x0D, dropped wherever it stands
    uint64_t nul = 0;        // 0x00, which ends a line's text
    uint64_t ctrl_z = 0;     // 0x1A, which ends the input
};

// What a block holds before its first Ctrl-Z.
struct BlockClass {
    size_t size = 0;      // the bytes before the first Ctrl-Z; all of them when there is none
    bool ctrl_z = false;  // a Ctrl-Z cut the block
    bool nul = false;     // a NUL stands within size
    bool cr = false;      // a carriage return stands within size
    bool lone_cr = false;  // one of them is not followed by a line feed within size
};

// One point's two coordinates as the text gives them.
struct PlainPair {
    int32_t x = 0;
    int32_t y = 0;
};

// The operations of one kernel. Each reads only the bytes it is given.
struct BlockKernel {
    const char* name;
    // Classifies data[0, size) into masks[0, (size + 63) / 64); stops at the first Ctrl-Z
    // (the stretches behind it are not written).
    BlockClass (*classify)(const unsigned char* data, size_t size, StretchMasks* masks);
    // The cut and the NUL and carriage-return findings of classify, without the masks.
    BlockClass (*scan)(const unsigned char* data, size_t size);
    // Parses at most max plain points from at on into pairs and returns their number.
    // A plain point is an x and a y, each an optional minus and one to seven digits,
    // the x followed by one blank, the y by one blank or by end, where the fields end.
    // *stop is where reading stopped: behind the last point read and its blank, or
    // end; at the first field of the first point that is not plain, which the caller
    // reads the slow way. Looks at no byte from end + KERNEL_READ_PAD on, and takes
    // none from end on into its results.
    size_t (*read_pairs)(const char* at, const char* end, PlainPair* pairs, size_t max, const char** stop);
    // Whether the second pass reads its points by read_pairs, taking continuation
    // lines where they lie: only where that was measured faster than the reader's own
    // field steps (bench/RESULTS.md). The bytes are the same either way.
    bool runs_points;
};

// The kernels of this build that the processor running it has, the portable one first;
// count is set to their number. Tests compare each with the first.
const BlockKernel* const* available_kernels(size_t& count);

// The kernel the reader uses: the best one the processor has, or the one the build
// forced (QUENDRIL_KERNEL) where the processor has it, which then runs the points
// whether or not it would by itself.
const BlockKernel& dispatched_kernel();

// The reference, present in every build.
extern const BlockKernel PORTABLE_KERNEL;
