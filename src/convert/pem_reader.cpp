#include "convert/pem_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "system/system.h"

namespace {

constexpr unsigned char CTRL_Z = 0x1A;

// Drops the carriage returns of text[0, size), the first of which is at cr, in
// place; returns the new size.
size_t drop_carriage_returns(char* text, char* cr, size_t size) {
    char* out = cr;
    const char* in = cr + 1;
    const char* end = text + size;
    while (in < end) {
        const auto* next = static_cast<const char*>(std::memchr(in, '\r', static_cast<size_t>(end - in)));
        const char* stop = next != nullptr ? next : end;
        std::memmove(out, in, static_cast<size_t>(stop - in));
        out += stop - in;
        in = stop + 1;
    }
    return static_cast<size_t>(out - text);
}

// Brings the next block in, cut at a Ctrl-Z. False when the input has ended: its
// end, a Ctrl-Z, or a failed read. Carriage returns stay in the block; read_line
// drops them from each piece of a line it takes.
bool refill(PemInput& input) {
    while (!input.at_end) {
        const int64_t got = read_block(input.fd, input.block, INPUT_BLOCK);
        if (got < 0) {
            input.read_failed = true;
            input.at_end = true;
            break;
        }
        if (got == 0) {
            input.at_end = true;
            break;
        }
        auto size = static_cast<size_t>(got);
        if (const void* z = std::memchr(input.block, CTRL_Z, size)) {
            size = static_cast<size_t>(static_cast<const unsigned char*>(z) - input.block);
            input.at_end = true;
        }
        input.start = 0;
        input.stop = size;
        input.bytes_read += size;
        hash_bytes(input.content, input.block, size);
        input.block_has_nul = std::memchr(input.block, '\0', input.stop) != nullptr;
        if (input.stop > 0) return true;
    }
    input.start = input.stop = 0;
    return false;
}

bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number that text[0, length) begins with: white space, one sign, decimal
// digits. At most FIELD_LIMIT characters take part, so at most nine digits are
// taken and the value stays within 32 bits.
int32_t convert_field(const char* text, int length) {
    const int end = std::min(length, FIELD_LIMIT);
    int i = 0;
    while (i < end && is_white_space(text[i])) ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int32_t value = 0;
    while (i < end && is_digit(text[i])) value = value * 10 + (text[i++] - '0');
    return negative ? -value : value;
}

void clear_line(Line& line) {
    line.length = 0;
    line.text[0] = '\0';
}

}  // namespace

void start_input(PemInput& input, int fd) {
    input.fd = fd;
    input.at_end = false;
    input.read_failed = false;
    input.block_has_nul = false;
    input.bytes_read = 0;
    input.content = ContentHash{};
    input.start = input.stop = 0;
}

bool read_line(PemInput& input, Line& line, int limit) {
    const auto wanted = static_cast<size_t>(limit - 1);
    // The common line, taken in one step: whole in the block, no NUL in the block, and
    // no carriage return but the one in front of its line feed.
    if (!input.block_has_nul && input.start < input.stop) {
        const unsigned char* from = input.block + input.start;
        const void* feed = std::memchr(from, '\n', std::min(input.stop - input.start, wanted));
        if (feed != nullptr) {
            const size_t n = static_cast<size_t>(static_cast<const unsigned char*>(feed) - from) + 1;
            const void* cr = std::memchr(from, '\r', n);
            const bool usual_end = cr != nullptr && n >= 2 && static_cast<const unsigned char*>(cr) == from + n - 2;
            if (cr == nullptr || usual_end) {
                const size_t taken = usual_end ? n - 1 : n;
                std::memcpy(line.text, from, taken);
                line.text[taken - 1] = '\n';
                line.text[taken] = '\0';
                line.length = static_cast<int>(taken);
                input.start += n;
                return true;
            }
        }
    }
    size_t taken = 0;
    bool may_hold_nul = false;
    bool took_feed = false;
    // A piece shrinks when its carriage returns are dropped; the limit counts what is
    // left, so pieces are taken until it is reached or a line feed is.
    while (taken < wanted && !took_feed) {
        if (input.start == input.stop && !refill(input)) break;
        const unsigned char* from = input.block + input.start;
        const size_t count = std::min(input.stop - input.start, wanted - taken);
        const auto* feed = static_cast<const unsigned char*>(std::memchr(from, '\n', count));
        const size_t n = feed != nullptr ? static_cast<size_t>(feed - from) + 1 : count;
        char* piece = line.text + taken;
        std::memcpy(piece, from, n);
        input.start += n;
        may_hold_nul |= input.block_has_nul;
        took_feed = feed != nullptr;
        auto* cr = static_cast<char*>(std::memchr(piece, '\r', n));
        if (cr == nullptr) {
            taken += n;
        } else if (took_feed && cr == piece + n - 2) {  // the usual CR LF
            cr[0] = '\n';
            taken += n - 1;
        } else {
            taken += drop_carriage_returns(piece, cr, n);
        }
    }
    if (taken == 0 || input.read_failed) {
        clear_line(line);
        return false;
    }
    line.text[taken] = '\0';
    const void* nul = may_hold_nul ? std::memchr(line.text, '\0', taken) : nullptr;
    line.length = static_cast<int>(nul != nullptr ? static_cast<const char*>(nul) - line.text : taken);
    return true;
}

void strip_newline(Line& line) {
    if (line.length > 0 && line.text[line.length - 1] == '\n') line.text[--line.length] = '\0';
}

int next_field(const Line& line, int position, int& field_length) {
    int end = position;
    while (end < line.length && line.text[end] != ' ') ++end;
    field_length = end - position;
    return end < line.length ? end + 1 : end;
}

int skip_fields(const Line& line, int position, int count) {
    // Eight characters at a time while they lie within the line: passing over count
    // fields is passing over count blanks, found a word at a time.
    while (count > 0 && position + 8 <= line.length) {
        uint64_t word = 0;
        std::memcpy(&word, line.text + position, sizeof word);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        // The top bit of each byte that is a blank, exactly: no borrow crosses bytes.
        // Fields no pass reads mostly hold 0: "0 0 0 0 " is four fields at once.
        static constexpr uint64_t FOUR_ZEROS = 0x2030203020302030ULL;  // the first character lowest
        if (word == FOUR_ZEROS && count >= 4) {
            count -= 4;
            position += 8;
            continue;
        }
        const uint64_t x = word ^ 0x2020202020202020ULL;
        uint64_t blanks = ~(((x & 0x7F7F7F7F7F7F7F7FULL) + 0x7F7F7F7F7F7F7F7FULL) | x | 0x7F7F7F7F7F7F7F7FULL);
        for (; blanks != 0; blanks &= blanks - 1) {
            if (--count == 0) return position + (__builtin_ctzll(blanks) >> 3) + 1;
        }
        position += 8;
    }
    int length = 0;
    for (int field = 0; field < count; ++field) position = next_field(line, position, length);
    return position;
}

int32_t read_field_value_general(const Line& line, int& position) {
    int length = 0;
    const int next = next_field(line, position, length);
    const int32_t value = convert_field(line.text + position, length);
    position = next;
    return value;
}

int header_line_limit(int index) { return index == 3 ? LINE_LIMIT : SHORT_LINE_LIMIT; }

bool has_version_mark(const Line& line) {
    static constexpr char VERSION_MARK[] = "@VERSION 10000";
    constexpr int MARK_LENGTH = sizeof VERSION_MARK - 1;
    return line.length >= MARK_LENGTH && std::memcmp(line.text, VERSION_MARK, MARK_LENGTH) == 0;
}

bool read_pem_header(PemInput& input, Line& line) {
    Line first;
    Line scratch;
    for (int index = 0; index < HEADER_LINES; ++index) {
        Line& into = index == 0 ? first : index == 3 ? line : scratch;
        read_line(input, into, header_line_limit(index));
        strip_newline(into);
    }
    return has_version_mark(first);
}

bool is_record_line(const Line& line) { return line.length >= 6 && std::memcmp(line.text, "@POLY ", 6) == 0; }

bool next_poly_line(PemInput& input, Line& line) {
    while (read_line(input, line, LINE_LIMIT)) {
        strip_newline(line);
        if (is_record_line(line)) return true;
    }
    return false;
}

RecordField record_field(int field) {
    switch (field) {
        case 0:
            return RecordField::keyword;
        case 10:
            return RecordField::box_x1;
        case 11:
            return RecordField::box_y1;
        case 12:
            return RecordField::box_x2;
        case 13:
            return RecordField::box_y2;
        case 27:
            return RecordField::point_count;
        default:
            return field > 27 ? RecordField::point : RecordField::unread;
    }
}

const char* record_field_name(RecordField field) {
    switch (field) {
        case RecordField::keyword:
            return "the keyword";
        case RecordField::unread:
            return "a field no pass reads";
        case RecordField::box_x1:
            return "box_x1";
        case RecordField::box_y1:
            return "box_y1";
        case RecordField::box_x2:
            return "box_x2";
        case RecordField::box_y2:
            return "box_y2";
        case RecordField::point_count:
            return "point_count";
        case RecordField::point:
            return "a point";
    }
    return "";
}

RecordBox read_record_box(const Line& line) {
    int position = skip_fields(line, 0, 10);
    RecordBox box;
    box.box_x1 = read_field_value(line, position);
    box.box_y1 = read_field_value(line, position);
    box.box_x2 = read_field_value(line, position);
    box.box_y2 = read_field_value(line, position);
    return box;
}

PolyRecord read_poly_record(const Line& line, int& position) {
    PolyRecord record;
    position = skip_fields(line, 0, 10);
    record.box_x1 = low_16_bits(read_field_value(line, position));
    record.box_y1 = low_16_bits(read_field_value(line, position));
    position = skip_fields(line, position, 15);
    record.point_count = low_16_bits(read_field_value(line, position));
    return record;
}

namespace {

enum class PassedOver { continued, last, not_whole };

// Passes over the next line where it lies whole in the block, looked at where it
// stands: continued when its text holds a backslash, so that the line after it goes
// on the record too; last when it holds none and ends the record. not_whole, with
// nothing taken, for a line that does not lie whole in the block: read_line takes it.
PassedOver pass_over_line(PemInput& input) {
    const unsigned char* from = input.block + input.start;
    const size_t window = std::min(input.stop - input.start, static_cast<size_t>(LINE_LIMIT - 1));
    const void* feed = std::memchr(from, '\n', window);
    if (feed == nullptr) return PassedOver::not_whole;
    const size_t n = static_cast<size_t>(static_cast<const unsigned char*>(feed) - from) + 1;
    size_t visible = n;
    if (input.block_has_nul) {
        if (const void* nul = std::memchr(from, '\0', n))
            visible = static_cast<size_t>(static_cast<const unsigned char*>(nul) - from);
    }
    input.start += n;
    // A continued line mostly ends in its backslash: looked for there first.
    const bool at_end =
        visible == n && n >= 2 && (from[n - 2] == '\\' || (n >= 3 && from[n - 2] == '\r' && from[n - 3] == '\\'));
    return at_end || std::memchr(from, '\\', visible) != nullptr ? PassedOver::continued : PassedOver::last;
}

}  // namespace

void skip_continuation_lines(PemInput& input, Line& line) {
    // Lines passed over in the block leave line as it was: only a line read into it is
    // looked at again.
    // A continued line mostly ends in its backslash: looked for there first.
    bool continued = (line.length > 0 && line.text[line.length - 1] == '\\') ||
                     std::memchr(line.text, '\\', static_cast<size_t>(line.length)) != nullptr;
    while (continued) {
        const PassedOver passed = pass_over_line(input);
        if (passed == PassedOver::last) return;
        if (passed == PassedOver::not_whole) {
            if (!read_line(input, line, LINE_LIMIT)) return;
            continued = std::memchr(line.text, '\\', static_cast<size_t>(line.length)) != nullptr;
        }
    }
}

int32_t read_point_value_general(PemInput& input, Line& line, int& position, bool& continued) {
    int length = 0;
    const int next = next_field(line, position, length);
    const char* field = line.text + position;
    const void* backslash = std::memchr(field, '\\', static_cast<size_t>(length));
    if (backslash == nullptr) {
        position = next;
        return convert_field(field, length);
    }
    const int32_t value = convert_field(field, static_cast<int>(static_cast<const char*>(backslash) - field));
    continue_on_next_line(input, line, position, continued);
    return value;
}

void continue_on_next_line(PemInput& input, Line& line, int& position, bool& continued) {
    read_line(input, line, LINE_LIMIT);
    position = line.length > 0 && line.text[0] == ' ' ? 1 : 0;
    continued = true;
}
