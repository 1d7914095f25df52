#include "convert/pas_writer.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>

#include "convert/block_kernel.h"
#include "system/system.h"

namespace {

// How much output is written before the system is asked to write it out
// (begin_writeback): about a hundredth of a second of a disk's writing, and few
// calls.
constexpr uint64_t WRITEBACK_STRIDE = 8 * 1024 * 1024;

// Room for the largest element: a head with two 64-bit numbers.
constexpr size_t ELEMENT_ROOM = 64;
static_assert(RUN_OUTPUT_ROOM >= static_cast<long>(ELEMENT_ROOM), "a slow point fits behind a run's last room");
static_assert(ELEMENT_ROOM >= PAS_TILELINE_KEYWORD.size() + 2 * 21,
              "a head: the keyword and two 64-bit numbers with their blanks");
static_assert(ELEMENT_ROOM >= 2 * 8 + 3, "a point copied as two words, then a continuation marker");
static_assert(ELEMENT_ROOM >= PAS_VERSION_LINE.size() + PAS_SYSENV_LINE.size() + PAS_TILE_KEYWORD.size() +
                                  PAS_HEADER_LINES * PAS_LINE_END.size() + 21,
              "the header and its tile count");

char* room(PasOutput& output) {
    if (OUTPUT_BLOCK - output.used < ELEMENT_ROOM) flush_output(output);
    return output.buffer + output.used;
}

void commit(PasOutput& output, const char* end) { output.used = static_cast<size_t>(end - output.buffer); }

// std::copy, not memcpy: an empty text may carry a null pointer.
char* put_text(char* to, std::string_view text) { return std::copy(text.begin(), text.end(), to); }

char* put_number(char* to, int64_t number) { return std::to_chars(to, to + 24, number).ptr; }

char* put_line_end(char* to) { return put_text(to, PAS_LINE_END); }

// The point whose texts are the words x and y, each with its blank: copied as whole
// words, since the room left behind the last element holds them and what lies past a
// text is overwritten next. Every point of the file is written here.
[[gnu::always_inline]] inline char* put_point(char* to, uint64_t x, uint64_t y) {
    std::memcpy(to, &x, sizeof x);
    to += word_length(x);
    std::memcpy(to, &y, sizeof y);
    return to + word_length(y);
}

char* put_line_break(char* to) {
    *to++ = PAS_CONTINUATION;
    return put_line_end(to);
}

}  // namespace

void start_output(PasOutput& output, int fd) {
    output.fd = fd;
    output.discard = false;
    output.write_failed = false;
    output.used = 0;
    output.unadvised = 0;
}

bool flush_output(PasOutput& output) {
    if (output.discard) {
        output.used = 0;
        return true;
    }
    if (!output.write_failed && !write_all(output.fd, output.buffer, output.used)) output.write_failed = true;
    // A large output is written out as it grows, not all at its sync.
    output.unadvised += output.used;
    if (output.unadvised >= WRITEBACK_STRIDE && !output.write_failed) {
        begin_writeback(output.fd);
        output.unadvised = 0;
    }
    output.used = 0;
    return !output.write_failed;
}

void write_pas_header(PasOutput& output, int64_t polygon_count) {
    char* to = room(output);
    for (int index = 0; index < PAS_HEADER_LINES - 1; ++index) to = put_line_end(put_text(to, pas_header_line(index)));
    to = put_number(put_text(to, PAS_TILE_KEYWORD), polygon_count);
    commit(output, put_line_end(to));
}

void begin_tile_line(PasOutput& output, int64_t tile_index, int16_t point_count) {
    char* to = put_text(room(output), PAS_TILELINE_KEYWORD);
    to = put_number(to, tile_index);
    *to++ = ' ';
    to = put_number(to, pair_count_of(point_count));
    *to++ = ' ';
    commit(output, to);
}

void write_point(PasOutput& output, const CoordinateText& x, const CoordinateText& y) {
    commit(output, put_point(room(output), text_word(x), text_word(y)));
}

void write_line_break(PasOutput& output) { commit(output, put_line_break(room(output))); }

void end_tile_line(PasOutput& output, const CoordinateText& x, const CoordinateText& y) {
    // The closing pair has no blank behind it.
    commit(output, put_line_end(put_point(room(output), text_word(x), text_word(y)) - 1));
}

namespace {

// The next tile index as its decimal text, counted on in place: a pass writes them
// in order, one a record. Twenty digits hold every index a file can reach.
struct IndexText {
    char text[24] = {'0'};
    size_t length = 1;
};

void count_on(IndexText& index) {
    size_t i = index.length;
    while (i > 0 && index.text[i - 1] == '9') index.text[--i] = '0';
    if (i > 0) {
        ++index.text[i - 1];
        return;
    }
    std::memmove(index.text + 1, index.text, index.length++);
    index.text[0] = '1';
}

// begin_tile_line with the index's text.
void begin_tile_line(PasOutput& output, const IndexText& index, int16_t point_count) {
    char* to = room(output);
    std::memcpy(to, PAS_TILELINE_KEYWORD.data(), PAS_TILELINE_KEYWORD.size());
    to += PAS_TILELINE_KEYWORD.size();
    std::memcpy(to, index.text, sizeof index.text);  // the room behind the text is written over next
    to += index.length;
    *to++ = ' ';
    to = put_number(to, pair_count_of(point_count));
    *to++ = ' ';
    commit(output, to);
}
static_assert(ELEMENT_ROOM >= PAS_TILELINE_KEYWORD.size() + sizeof IndexText{}.text + 1 + 21,
              "a head written from the index's text");

// The cached texts of one record's coordinates by their offset: a + box_x1 - min_x
// lies within the cache for every 16-bit a, box_x1 and min_x.
struct RecordTexts {
    const CoordinateText* xs;
    const CoordinateText* ys;
};

RecordTexts record_texts(const CoordinateCache& cache, const PolyRecord& record) {
    const Placement& p = cache.placement;
    return {cache.x + (int32_t{record.box_x1} - p.min_x - DISTANCE_LOWEST),
            cache.y + (int32_t{record.box_y1} - p.min_y - DISTANCE_LOWEST)};
}

// The texts of the point (a, b) as two words, each distance mapped the first time
// it is met.
[[gnu::always_inline]] inline void point_words(CoordinateCache& cache, const PolyRecord& record,
                                               const RecordTexts& texts, int32_t a, int32_t b, uint64_t& x,
                                               uint64_t& y) {
    const Placement& p = cache.placement;
    const int16_t ka = low_16_bits(a);
    const int16_t kb = low_16_bits(b);
    x = text_word(texts.xs[ka]);
    if (word_length(x) == 0) x = text_word(new_text(cache, cache.x, p.centre_x, distance_x(p, ka, record.box_x1)));
    y = text_word(texts.ys[kb]);
    if (word_length(y) == 0) y = text_word(new_text(cache, cache.y, p.centre_y, distance_y(p, kb, record.box_y1)));
}

// Where the points of one record are read from and written to, kept in locals so that
// they stay in registers: the stores into the output block could otherwise be the
// line's own bytes. The current line's text is [at's line, line_end): a BlockLine's
// where the line stands in the block as read, else line's.
struct PointLoop {
    const char* at;        // the reading position
    const char* line_end;  // where the line's text ends
    char* to;              // where the next point goes in the output block
};

// The line behind a backslash where it stands in the block as read: input then
// stands behind it, at at its start past one leading blank. False, nothing changed,
// where it does not stand there.
[[gnu::always_inline]] inline bool next_line_in_block(const char*& at, const char*& line_end, PemInput& input) {
    BlockLine next;
    if (!line_in_block(input, next)) return false;
    input.start = next.next;
    at = next.text + (*next.text == ' ' ? 1 : 0);
    line_end = next.end;
    return true;
}

// The line behind a backslash: its text where it stands in the block as read, else
// read into line.
[[gnu::noinline]] void go_to_next_line(const char*& at, const char*& line_end, PemInput& input, Line& line) {
    if (next_line_in_block(at, line_end, input)) return;
    int position = 0;
    bool continued = false;
    continue_on_next_line(input, line, position, continued);
    at = line.text + position;
    line_end = line.text + line.length;
}

// A coordinate's value, and whether the record went on to its next line.
struct SlowValue {
    int32_t value;
    bool continued;
};

// A field that is neither plain nor plain digits before a backslash: its number
// before any backslash, which takes the record onto its next line.
[[gnu::noinline]] SlowValue read_field_slowly(const char*& at, const char*& line_end, PemInput& input, Line& line) {
    int32_t value = 0;
    if (!read_field_at(at, line_end, value)) return {value, false};
    go_to_next_line(at, line_end, input, line);
    return {value, true};
}

// One coordinate, which may go on to the next line and then sets continued.
[[gnu::always_inline]] inline int32_t read_coordinate(PointLoop& loop, PemInput& input, Line& line, bool& continued) {
    // read_plain_coordinate, d kept for the other ways.
    PlainDigits d;
    if (*loop.at != '-') [[likely]] {
        d = scan_digits(loop.at, false);
        if (ends_field(d, loop.line_end)) [[likely]] {
            loop.at = *d.behind == ' ' ? d.behind + 1 : loop.line_end;
            return plain_value(d);
        }
    } else {
        d = scan_digits(loop.at + 1, true);
        if (ends_field(d, loop.line_end)) {
            loop.at = *d.behind == ' ' ? d.behind + 1 : loop.line_end;
            return plain_value(d);
        }
    }
    // Copies go out, so that the loop's own places stay in registers.
    const char* at = loop.at;
    const char* line_end = loop.line_end;
    int32_t value = 0;
    if (*d.behind == '\\') {
        value = plain_value(d);  // the last value of a continued line
        continued = true;
        // The common next line, standing in the block, taken here.
        if (next_line_in_block(loop.at, loop.line_end, input)) [[likely]] return value;
        go_to_next_line(at, line_end, input, line);
    } else {
        const SlowValue slow = read_field_slowly(at, line_end, input, line);
        value = slow.value;
        continued |= slow.continued;
    }
    loop.at = at;
    loop.line_end = line_end;
    return value;
}

// The texts of the next point as two words, read, mapped (each distance once) and
// written; false when a line read failed, with nothing written.
[[gnu::always_inline]] inline bool next_point(PointLoop& loop, PemInput& input, CoordinateCache& cache, Line& line,
                                              const PolyRecord& record, const RecordTexts& texts, uint64_t& x,
                                              uint64_t& y) {
    bool continued = false;
    const int32_t a = read_coordinate(loop, input, line, continued);
    const int32_t b = read_coordinate(loop, input, line, continued);
    // Only a line read can fail, and the rest is then not converted; the caller reports.
    if (continued && input.read_failed) return false;
    point_words(cache, record, texts, a, b, x, y);
    loop.to = put_point(loop.to, x, y);
    if (continued) loop.to = put_line_break(loop.to);
    return true;
}

// The points of one record, from at on in its line's text that ends at line_end, its
// first point's texts kept in first_x and first_y, by the reader's own field steps:
// each coordinate's field read in one step where it is plain, where it lies (each
// continuation line too, where it stands in the block as read), and its cached text
// copied as one eight-byte word. The way of a short record, and of a kernel whose
// runs of points are no faster. Needs the cache's memory.
void write_points_by_fields(PemInput& input, PasOutput& output, CoordinateCache& cache, Line& line, const char* at,
                            const char* line_end, const PolyRecord& record, CoordinateText& first_x,
                            CoordinateText& first_y) {
    if (record.point_count <= 0) return;
    const RecordTexts texts = record_texts(cache, record);
    char* const last_room = output.buffer + OUTPUT_BLOCK - ELEMENT_ROOM;
    PointLoop loop{at, line_end, output.buffer + output.used};
    uint64_t x = 0;
    uint64_t y = 0;
    if (!next_point(loop, input, cache, line, record, texts, x, y)) return;
    first_x = word_text(x);
    first_y = word_text(y);
    for (int16_t j = 1; j < record.point_count; ++j) {
        if (loop.to > last_room) {
            output.used = static_cast<size_t>(loop.to - output.buffer);
            if (!flush_output(output)) return;
            loop.to = output.buffer + output.used;
        }
        if (!next_point(loop, input, cache, line, record, texts, x, y)) break;
    }
    output.used = static_cast<size_t>(loop.to - output.buffer);
}

// The run's text: the current line from at on, where nothing is crossed.
void run_in_line(PointRun& r, const Line& line, int position) {
    r.at = line.text + position;
    r.end = line.text + line.length;
    r.line_start = line.text;
    r.limit = r.end;
    r.in_block = false;
}

// The run's text: the input's block from at on, the current line beginning at line_start.
void run_in_block(PointRun& r, const PemInput& input, const char* line_start, const char* at) {
    const auto* block = reinterpret_cast<const char*>(input.block);
    r.at = at;
    r.end = block + input.stop;
    r.line_start = line_start;
    r.limit = r.end - line_start > RUN_LINE_SPAN ? line_start + RUN_LINE_SPAN : r.end;
    r.in_block = true;
}

size_t block_offset(const PemInput& input, const char* at) {
    return static_cast<size_t>(at - reinterpret_cast<const char*>(input.block));
}

// The rest of the run's current line, from at on, read into line as the reader reads
// a line (its carriage returns dropped, its text cut at a NUL, under what is left of
// the limit); the run then reads there. A line read from its start passes over one
// leading blank, as behind a backslash. False when the read failed.
bool rest_into_line(PemInput& input, Line& line, PointRun& r) {
    // What the run took of the line held no CR: its bytes are its characters.
    const auto consumed = static_cast<int>(r.at - r.line_start);
    input.start = block_offset(input, r.at);
    read_line(input, line, LINE_LIMIT - consumed);
    run_in_line(r, line, consumed == 0 && line.length > 0 && line.text[0] == ' ' ? 1 : 0);
    return !input.read_failed;
}

// The line behind a backslash: read in the block where it begins there, else into
// line as the reader's own steps read it.
void run_on_next_line(PemInput& input, Line& line, PointRun& r) {
    if (input.start < input.stop) {
        const char* start = reinterpret_cast<const char*>(input.block) + input.start;
        run_in_block(r, input, start, start + (*start == ' ' ? 1 : 0));
        return;
    }
    int position = 0;
    bool continued = false;
    continue_on_next_line(input, line, position, continued);
    run_in_line(r, line, position);
}

// One coordinate at the run's place the way of the reader's own steps: its field's
// number before any backslash, which takes the record onto its next line and sets
// continued. Reads the rest of the line into line first where the run is in the
// block. False when a read failed.
bool read_coordinate_slowly(PemInput& input, Line& line, PointRun& r, int32_t& value, bool& continued) {
    if (r.in_block && !rest_into_line(input, line, r)) return false;
    int position = static_cast<int>(r.at - line.text);
    int length = 0;
    const int next = next_field(line, position, length);
    const char* field = line.text + position;
    const void* backslash = std::memchr(field, '\\', static_cast<size_t>(length));
    if (backslash == nullptr) {
        value = convert_field(field, length);
        r.at = line.text + next;
        return true;
    }
    value = convert_field(field, static_cast<int>(static_cast<const char*>(backslash) - field));
    continued = true;
    run_on_next_line(input, line, r);
    return !input.read_failed;
}

// The point at the run's place read the slow way, mapped and written. False when a
// read failed: the rest is then not converted.
bool write_point_slowly(PemInput& input, PasOutput& output, CoordinateCache& cache, Line& line, PointRun& r,
                        const PolyRecord& record, const RecordTexts& texts) {
    bool continued = false;
    int32_t a = 0;
    int32_t b = 0;
    if (!read_coordinate_slowly(input, line, r, a, continued)) return false;
    if (!read_coordinate_slowly(input, line, r, b, continued)) return false;
    uint64_t x = 0;
    uint64_t y = 0;
    point_words(cache, record, texts, a, b, x, y);
    if (r.need_first) {
        r.first_x = x;
        r.first_y = y;
        r.need_first = false;
    }
    char* to = put_point(room(output), x, y);
    if (continued) to = put_line_break(to);
    commit(output, to);
    --r.left;
    return true;
}

// Passes over what is left of the run's line in the block behind the record's last
// point, so that the next line read is the one behind it.
void pass_rest_of_line(PemInput& input, Line& line, const PointRun& r) {
    const auto consumed = static_cast<size_t>(r.at - r.line_start);
    const size_t window = std::min(static_cast<size_t>(r.end - r.at), static_cast<size_t>(LINE_LIMIT - 1) - consumed);
    if (const void* feed = std::memchr(r.at, '\n', window)) {
        input.start = block_offset(input, static_cast<const char*>(feed)) + 1;
        return;
    }
    input.start = block_offset(input, r.at);
    read_line(input, line, LINE_LIMIT - static_cast<int>(consumed));
}

// The points of one record, from position in line on, its first point's texts kept
// in first_x and first_y: a run at a time by the input's kernel where they are plain,
// in the block wherever the record line stood there as read (line_offset, its
// offset there, else SIZE_MAX), each coordinate's cached text copied as one
// eight-byte word; the other points by the reader's own steps. Needs the cache's
// memory.
void write_points(PemInput& input, PasOutput& output, CoordinateCache& cache, Line& line, int position,
                  const PolyRecord& record, size_t line_offset, CoordinateText& first_x, CoordinateText& first_y) {
    if (record.point_count <= 0) return;
    const RecordTexts texts = record_texts(cache, record);
    PointRun r;
    r.xs = texts.xs;
    r.ys = texts.ys;
    r.left = record.point_count;
    r.need_first = true;
    if (line_offset != SIZE_MAX) {
        const char* start = reinterpret_cast<const char*>(input.block) + line_offset;
        run_in_block(r, input, start, start + position);
    } else {
        run_in_line(r, line, position);
    }
    char* const last_room = output.buffer + OUTPUT_BLOCK - RUN_OUTPUT_ROOM;
    while (r.left > 0) {
        r.to = output.buffer + output.used;
        r.to_last = last_room;
        const char* from = r.at;
        input.kernel->write_points(r);
        input.plain_bytes += static_cast<uint64_t>(r.at - from);
        output.used = static_cast<size_t>(r.to - output.buffer);
        if (r.stop == RunStop::room) {
            if (!flush_output(output)) return;
        } else if (r.stop == RunStop::unmapped) {
            uint64_t x = 0;
            uint64_t y = 0;
            point_words(cache, record, texts, r.miss_x, r.miss_y, x, y);
        } else if (r.stop == RunStop::other) {
            if (!write_point_slowly(input, output, cache, line, r, record, texts) || output.write_failed) return;
        }
    }
    if (r.in_block) {
        if (r.line_ended) {
            input.start = block_offset(input, r.at);
        } else {
            pass_rest_of_line(input, line, r);
        }
    }
    first_x = word_text(r.first_x);
    first_y = word_text(r.first_y);
}

// Reads on to the next record line, as next_poly_line does, and gives its text
// [text, text + length): where in_place and it stands in the block as read, its
// BlockLine's text there (lines that are no record lines passed over there too),
// else line's, as next_poly_line leaves it.
bool next_record_line(PemInput& input, Line& line, bool in_place, const char*& text, int& length) {
    for (;;) {
        BlockLine in_block;
        if (in_place && line_in_block(input, in_block)) {
            input.start = in_block.next;
            const auto size = static_cast<size_t>(in_block.end - in_block.text);
            if (!is_record_text(in_block.text, size)) continue;
            text = in_block.text;
            length = static_cast<int>(size);
            return true;
        }
        if (!read_line(input, line, LINE_LIMIT)) return false;
        strip_newline(line);
        if (!is_record_line(line)) continue;
        text = line.text;
        length = line.length;
        return true;
    }
}

}  // namespace

int64_t write_pas_file(PemInput& input, PasOutput& output, CoordinateCache& cache, int64_t polygon_count,
                       const Extent& extent, bool wide, float fill_fraction) {
    prepare_cache(cache, plan_placement(extent, wide, fill_fraction));
    const CoordinateText zero = coordinate_text(0);
    Line line;
    write_pas_header(output, polygon_count);
    int64_t tile_index = 0;
    IndexText index;
    const BlockKernel& fields = dispatched_kernel();  // what skips a head's fields
    // Mapping each point anew reads its records from line.
    const bool in_place = cache.x != nullptr;
    const char* text = nullptr;
    int length = 0;
    while (!output.write_failed && next_record_line(input, line, in_place, text, length)) {
        const bool in_block = text != line.text;
        int position = 0;
        PolyRecord record;
        if (read_plain_poly_record(fields, text, length, position, record)) {
            // A head read in one step where it stood in the block.
            if (in_block) input.plain_bytes += static_cast<uint64_t>(position);
        } else {
            record = read_poly_record(text, length, position);
        }
        begin_tile_line(output, index, record.point_count);
        ++tile_index;
        count_on(index);
        // A record without points closes on (0, 0): nothing carries over from the last.
        CoordinateText first_x = zero;
        CoordinateText first_y = zero;
        if (in_place) {
            // A short record pays more for starting a run than its points save.
            if (record.point_count >= input.kernel->shortest_run) {
                const size_t offset = in_block ? block_offset(input, text) : SIZE_MAX;
                write_points(input, output, cache, line, position, record, offset, first_x, first_y);
            } else {
                write_points_by_fields(input, output, cache, line, text + position, text + length, record, first_x,
                                       first_y);
            }
        } else {
            write_points_mapping_each(input, output, cache.placement, line, position, record, first_x, first_y,
                                      NoObserver{});
        }
        if (input.read_failed || output.write_failed) break;
        end_tile_line(output, first_x, first_y);
    }
    return tile_index;
}
