// The reader's block kernels: the few operations that look at many input bytes at
// once, one implementation per instruction set (block_kernel_*.cpp), all with the
// same results byte for byte. The portable kernel is the reference; the others are
// chosen at run time by block_dispatch, and only where the processor has them.
//
// - scan: where a block's first Ctrl-Z cuts it, and whether a NUL or a carriage
//   return stands before: what the reading of a block needs to know first.
// - count_feeds: the line feeds among a text's bytes, for the lines a run crossed.
// - write_points: a run of a record's plain points read where they lie, across its
//   continuation lines in the block, each coordinate's cached text copied out.
// - pass_continued: the first pass's walk over a record's continuation lines.
// - take_record: the first pass's step for a short record line and the one line
//   that continues it, where the kernel has one.
// - take_head: the second pass's step for a record line's head (the box's first
//   corner and where the point count begins), where the kernel has one.
// - skip_fields: the start of the field so many fields on in a line, by its blanks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/pem_format.h"

inline constexpr size_t STRETCH = 64;

// The bytes behind a text's end that write_points may look at (never taking them into
// its results): every buffer the reader hands it has this much room behind the text.
inline constexpr size_t KERNEL_READ_PAD = 64;

// The classes of one 64-byte stretch of a text, one bit per byte (bit i of a mask
// stands for byte i of the stretch): what the kernels' windows are read by. Each
// kernel fills those it needs.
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

struct CoordinateText;  // coordinate_cache.h

// Why write_points returned.
enum class RunStop : uint8_t {
    done,      // every point asked for is written
    room,      // the output has no room for another point
    unmapped,  // the next point's x or y has no text yet: miss_x, miss_y hold the point
    other,     // the next point is not plain: the caller reads it the slow way
};

// A run of one record's points, read from at on and written to to. The text lies
// either in the input's block, where the run crosses continuation lines (a
// backslash right behind a field, then LF or CR LF, then one blank), or in the
// current line, where it crosses none. The kernel takes a point only when both of its
// fields are an optional minus and one to seven digits, each ended before limit by a
// blank, a continuation (in the block) or, for the record's last y, the line's end,
// and both values lie within 16 bits: a value beyond them, kept as its low 16 bits,
// shares its cached text with another, which a caller that tells such values apart
// (the check) must not be handed silently.
// limit stays below the block's end and RUN_LINE_SPAN behind line_start. Every
// other point, and every byte the reader would read otherwise (a CR but the one of a
// line end, a NUL, a tab, a plus, doubled blanks, a line near its limit), is left to
// the caller: the values are the same either way.
struct PointRun {
    const char* at = nullptr;          // the next point's x
    const char* end = nullptr;         // the text's end: the block's or the line's
    const char* line_start = nullptr;  // where the current line begins
    const char* limit = nullptr;       // no field may be ended at or behind it
    char* to = nullptr;                // where the next point goes
    char* to_last = nullptr;           // a point is begun only while to <= to_last, RUN_OUTPUT_ROOM before the end
    const CoordinateText* xs = nullptr;  // the record's cached texts by 16-bit value
    const CoordinateText* ys = nullptr;
    int32_t left = 0;          // points still to read
    bool in_block = false;     // the text lies in the block: continuations are crossed
    bool line_ended = false;   // the last point's y ended its line: at is behind the line feed
    bool need_first = false;   // the next point written is the record's first: kept below
    RunStop stop = RunStop::done;
    int32_t miss_x = 0;        // the point stopped at for unmapped
    int32_t miss_y = 0;
    uint64_t first_x = 0;      // the first point's texts as words
    uint64_t first_y = 0;
};

// The longest a line may be, counted from its first byte, for the run to end a field
// at that byte: below the line limit less the one character that must follow.
inline constexpr long RUN_LINE_SPAN = LINE_LIMIT - 2;

// The room a run needs behind to_last: the most points a 64-byte stretch can hold
// (a point takes four bytes at least), each two eight-byte texts and a line break.
inline constexpr long RUN_OUTPUT_ROOM = 16 * (2 * 8 + 3);

// Where pass_continued left the lines of a record.
struct PassedLines {
    size_t at = 0;      // where reading goes on
    bool done = false;  // at is behind the record's last line; else at begins a line the caller passes over
};

// What take_record made of the line at its start.
enum class TakenLine : uint8_t {
    unknown,  // nothing: the caller reads the line by its own steps
    other,    // a line that is no record line: next is behind it
    record,   // a record line: its box's place, and next, where reading goes on behind the record
};

// A record line as take_record took it, its places counted from its start.
struct TakenRecord {
    size_t box = 0;       // where field BOX_X1_FIELD begins: behind its blank, or at end where the text has fewer
    size_t end = 0;       // where the line's text ends: its line feed or the CR of its CR LF
    size_t next = 0;      // behind the line, or behind the record's last line (in the block)
    bool passes = false;  // next begins a line that continues the record: the caller passes over its lines
    // Where the kernel read the box's four fields itself (each of one to seven digits
    // followed by a blank, as it takes them): their values, as the plain field steps
    // read them. Else the caller reads them from box.
    bool box_read = false;
    int32_t box_values[4];  // set only with box_read
};

// A record line's head as take_head read it.
struct TakenHead {
    int32_t box_x1 = 0;  // the values of fields BOX_X1_FIELD and BOX_Y1_FIELD
    int32_t box_y1 = 0;
    int count_at = 0;    // where field POINT_COUNT_FIELD begins, behind its blank
};

// The operations of one kernel. Each reads only the bytes it is given.
struct BlockKernel {
    const char* name;
    // The number of line feeds among data[0, size).
    size_t (*count_feeds)(const unsigned char* data, size_t size);
    // What data[0, size) holds before its first Ctrl-Z (BlockClass).
    BlockClass (*scan)(const unsigned char* data, size_t size);
    // Writes the run's points until one of the stops in RunStop; at, to, left and
    // (in the block) line_start and limit move on with every point written.
    void (*write_points)(PointRun& run);
    // Passes over the lines of block[start, stop) that continue a record, from start
    // (the first of them) on: each line that holds a backslash takes the pass to the
    // next one; the first that holds none is the record's last. Takes only lines that
    // end within stop and within LINE_LIMIT - 1 bytes; the block holds no NUL.
    PassedLines (*pass_continued)(const unsigned char* block, size_t start, size_t stop);
    // The first pass's look at the line at block[start] (block[start, stop) holds no
    // NUL and no CR but in front of a line feed), as the reader's own steps take it:
    // a line whose line feed lies within the limit; for a record line, where its box
    // begins (skip_fields's place) and its text ends; where the text holds a
    // backslash, the next line passed over too where it lies in the block and holds
    // none; the box's values where it reads them (box_read). unknown wherever the
    // kernel does not look. Null in a kernel without it: the caller's own steps read
    // every line.
    TakenLine (*take_record)(const unsigned char* block, size_t start, size_t stop, TakenRecord& taken);
    // The second pass's look at the head of the record line text[0, length) (in the
    // line or in the block, with KERNEL_READ_PAD readable bytes behind it): true,
    // head set, where fields BOX_X1_FIELD and BOX_Y1_FIELD are each one to seven
    // digits followed by a blank, and field POINT_COUNT_FIELD begins behind a blank,
    // all within the kernel's look; false, for the reader's own steps, anywhere
    // else. Null in a kernel without it.
    bool (*take_head)(const char* text, int length, TakenHead& head);
    // The position count fields on from position in text[0, length) (a line's text,
    // in the line or in the block, with KERNEL_READ_PAD readable bytes behind it):
    // behind the count-th blank from position on, or length where there are fewer.
    int (*skip_fields)(const char* text, int length, int position, int count);
    // The fewest points a record must have for the second pass to write them by
    // write_points: a shorter one pays more for starting a run than its points save
    // (bench/RESULTS.md), and is read by the reader's own field steps. The bytes are
    // the same either way.
    int16_t shortest_run;
};

// The shortest_run of a kernel whose runs were measured slower than the field steps
// on every input: it runs no record, unless a build forces it.
inline constexpr int16_t NO_RUNS = INT16_MAX;

// The kernels of this build that the processor running it has, the portable one first;
// count is set to their number. Tests compare each with the first.
const BlockKernel* const* available_kernels(size_t& count);

// The kernel the reader uses: the best one the processor has, or the one the build
// forced (QUENDRIL_KERNEL) where the processor has it, which then runs the points
// whether or not it would by itself.
const BlockKernel& dispatched_kernel();

// The reference, present in every build.
extern const BlockKernel PORTABLE_KERNEL;
