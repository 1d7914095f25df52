/*
 * Turns PEM text into PAS text by two walks over the same bytes: the first counts the records and
 * gathers their bounds, the second reads the points and places them with the divisor and centring
 * terms made from those bounds. The bounds must be complete before a coordinate is computed, and
 * the record count before the first record is written. A small reading state of bytes and position
 * passes through the line readers, while the fields are taken from the current line by position. A
 * second set of readers follows the same rules and notes each decision as an event, sharing the
 * number conversion and the arithmetic with the first set.
 */
#include "reference_conversion.h"

#include <cmath>
#include <cstdint>
#include <limits>

// The placement rounds after each step, so a long double of another width could round differently
// and tip a coordinate to the neighbouring integer.
static_assert(std::numeric_limits<long double>::digits == 64, "needs the native 64-bit-significand long double");

namespace {

// The text as the reader sees it: everything from the first Ctrl-Z on is gone.
struct Text {
    // A view, so the caller's bytes must outlive it. Copying a Text copies the position too, which
    // lets a pass run ahead without moving its caller.
    std::string_view bytes;
    size_t at = 0;
};

Text open_text(std::string_view pem) {
    const size_t ctrl_z = pem.find('\x1A');
    return Text{ctrl_z == std::string_view::npos ? pem : pem.substr(0, ctrl_z), 0};
}

// At most limit - 1 characters up to and including a line feed, carriage returns not
// counted and dropped; the line's text ends at its first NUL.
bool read_line(Text& text, std::string& line, int limit) {
    // With a limit of 99 at most 98 characters are taken; what remains of a longer line comes back
    // from the next call as a line of its own.
    std::string taken;
    while (taken.size() < static_cast<size_t>(limit - 1) && text.at < text.bytes.size()) {
        const char c = text.bytes[text.at++];
        // Dropped wherever it stands, not just before a line feed.
        if (c == '\r') continue;
        taken += c;
        if (c == '\n') break;
    }
    // What follows a NUL, the line feed included, is consumed but lost. The result goes by what
    // was taken, so a line that begins with NUL is empty and still counts as read; at the end of
    // the input line is left empty.
    line = taken.substr(0, taken.find('\0'));
    return !taken.empty();
}

void strip_newline(std::string& line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
}

// The field at position: the characters up to the next blank.
std::string_view field_at(const std::string& line, size_t position) {
    // position may equal line.size(), which gives an empty field, but must not exceed it, or
    // substr throws. after_field keeps to this.
    const std::string_view rest = std::string_view(line).substr(position);
    return rest.substr(0, rest.find(' '));
}

// Each blank ends a field, so two blanks in a row hold an empty field between them, which converts
// to 0. Behind the last field the position stays at the line's end, and further reads there give 0
// as well.
size_t after_field(const std::string& line, size_t position) {
    const size_t blank = line.find(' ', position);
    return blank == std::string::npos ? line.size() : blank + 1;
}

bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// White space, one sign, digits, of the field's first nine characters.
int32_t convert(std::string_view field) {
    // Nine characters hold at most 999999999, so value cannot overflow. The sign counts among
    // them: "1234567890" gives 123456789, "-123456789" gives -12345678.
    field = field.substr(0, 9);
    size_t i = 0;
    while (i < field.size() && is_white(field[i])) ++i;
    bool negative = false;
    // One sign is taken; in "+-5" the second stops the digits and the result is 0.
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    int32_t value = 0;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') value = value * 10 + (field[i++] - '0');
    return negative ? -value : value;
}

// Keeps the low 16 bits, read as signed: 40000 becomes -25536 and 65536 becomes 0.
int16_t low_16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

int32_t read_field_value(const std::string& line, size_t& position) {
    const int32_t value = convert(field_at(line, position));
    position = after_field(line, position);
    return value;
}

// Reads a value that may end in a backslash, in which case the next line replaces line and reading
// goes on there. The backslash is looked for within this field alone, and characters between it
// and the next blank are ignored.
int32_t read_point_value(Text& text, std::string& line, size_t& position, bool& continued) {
    const std::string_view field = field_at(line, position);
    const size_t backslash = field.find('\\');
    if (backslash == std::string_view::npos) return read_field_value(line, position);
    // field looks into line, so it has to be converted before the next line overwrites it.
    const int32_t value = convert(field.substr(0, backslash));
    // At the end of the input line becomes empty, and the values still wanted read as 0. The line
    // feed is left on a continuation line; convert stops at it.
    read_line(text, line, 1999);
    position = !line.empty() && line[0] == ' ' ? 1 : 0;
    // Set but never cleared here, so one flag can serve both values of a point; the caller resets
    // it for each point.
    continued = true;
    return value;
}

// Takes five lines whatever they hold and judges the first by its opening 14 characters. A header
// line longer than its limit uses up more than one of the five reads.
bool read_header(Text& text) {
    std::string first;
    std::string other;
    read_line(text, first, 99);
    read_line(text, other, 99);
    read_line(text, other, 99);
    read_line(text, other, 1999);
    read_line(text, other, 99);
    return first.compare(0, 14, "@VERSION 10000") == 0;
}

bool next_poly_line(Text& text, std::string& line) {
    while (read_line(text, line, 1999)) {
        strip_newline(line);
        if (line.compare(0, 6, "@POLY ") == 0) return true;
    }
    return false;
}

size_t skip_fields(const std::string& line, size_t position, int count) {
    for (int i = 0; i < count; ++i) position = after_field(line, position);
    return position;
}

// The starting values take part in the result: with x values of 10000 to 12000 alone, min_x stays
// 9999. Without records each range is 0 - 9999 = -9999.
struct Bounds {
    int16_t min_x = 9999, max_x = 0, min_y = 9999, max_y = 0;
};

// Compares the full value but stores its low 16 bits, so 40000 passes a high of 100 and leaves
// -25536 there. Both tests are needed, as the first value usually sets both ends: 5 makes low 5
// and high 5.
void include(int16_t& low, int16_t& high, int32_t v) {
    if (v < low) low = low_16(v);
    if (v > high) high = low_16(v);
}

// text is taken by value, so the caller stays at the same place and can read the records again.
int64_t first_pass(Text text, Bounds& b) {
    int64_t records = 0;
    std::string line;
    while (next_poly_line(text, line)) {
        ++records;
        size_t position = skip_fields(line, 0, 10);
        include(b.min_x, b.max_x, read_field_value(line, position));
        include(b.min_y, b.max_y, read_field_value(line, position));
        include(b.min_x, b.max_x, read_field_value(line, position));
        include(b.min_y, b.max_y, read_field_value(line, position));
        // Passes over the continuation lines, so that they are not searched for a record's start.
        // It runs after the four bounds fields are read because it overwrites line.
        while (line.find('\\') != std::string::npos && read_line(text, line, 1999)) {
        }
    }
    return records;
}

// One coordinate by the exact steps; 0 where the steps give no integer.
int16_t coordinate(int32_t distance, int32_t divisor, long double centre, float f) {
    // A range of -1 makes the divisor 0. That case and a fill fraction that is infinite or not a
    // number give 0 instead of reaching the arithmetic.
    if (divisor == 0 || !std::isfinite(f)) return 0;
    long double scaled = static_cast<long double>(distance) / divisor;
    scaled = scaled * 1024;
    scaled = scaled * static_cast<long double>(f);
    // Rounding to double here, before the centre is added, and again behind the sum is part of the
    // result; merging the steps can change the last digit.
    const auto scaled_double = static_cast<double>(scaled);
    const long double sum = centre + static_cast<long double>(scaled_double);
    const auto value = static_cast<double>(sum);
    // Converting a double outside the int64_t range is undefined. The negated test also catches
    // not-a-number.
    if (!(value >= -0x1p63 && value < 0x1p63)) return 0;
    // The cast cuts toward zero: distance 50, divisor 101, centre 0 and f 1 give 506.93, hence
    // 506.
    return low_16(static_cast<int64_t>(value));
}

// The divisor of both axes and the centring terms of x and y.
struct Terms {
    int32_t divisor = 0;
    long double centre_x = 0;
    long double centre_y = 0;
};

// The longer axis sets the divisor for both, which keeps the proportions. For x 0 to 99, y 0 to 49
// and f 0.5 the divisor is 100, centre_x is 0.5 * 1024 * 0.5 = 256, and y spans 50 / 100 * 1024 *
// 0.5 = 256, so centre_y is (1024 - 256) * 0.5 = 384. With equal ranges x takes the short axis's
// formula.
Terms terms_of(const Bounds& b, float f) {
    const int32_t range_x = int32_t{b.max_x} - b.min_x;
    const int32_t range_y = int32_t{b.max_y} - b.min_y;
    const bool wide = range_x > range_y;
    Terms t;
    t.divisor = (wide ? range_x : range_y) + 1;
    const int32_t short_divisor = (wide ? range_y : range_x) + 1;
    long double long_centre = 0;
    long double short_centre = 0;
    if (t.divisor != 0 && std::isfinite(f)) {
        long_centre = (1.0L - f) * 1024 * 0.5L;
        long double span = static_cast<long double>(short_divisor) / t.divisor;
        span = span * 1024;
        span = span * static_cast<long double>(f);
        short_centre = (1024.0L - span) * 0.5L;
    }
    t.centre_x = wide ? long_centre : short_centre;
    t.centre_y = wide ? short_centre : long_centre;
    return t;
}

std::string number(int64_t v) { return std::to_string(v); }

}  // namespace

ReferenceResult reference_convert(std::string_view pem, float f) {
    ReferenceResult result;
    Text text = open_text(pem);
    if (!read_header(text)) return result;
    result.version_accepted = true;
    Bounds b;
    const int64_t records = first_pass(text, b);
    const Terms terms = terms_of(b, f);

    std::string& out = result.pas;
    out = "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE " + number(records) + "\r\n";
    std::string line;
    for (int64_t index = 0; next_poly_line(text, line); ++index) {
        size_t position = skip_fields(line, 0, 10);
        const int16_t x1 = low_16(read_field_value(line, position));
        const int16_t y1 = low_16(read_field_value(line, position));
        // Fields 10 and 11 are read, so passing 15 more reaches field 27, the point count; the
        // points begin at field 28.
        position = skip_fields(line, position, 15);
        const int16_t count = low_16(read_field_value(line, position));
        // One more than the count, for the closing pair: 32767 is written as 32768. A count of 0
        // or less is written the same way, -3 as -2, and the record then holds just the pair "0
        // 0".
        out += "@TILELINE " + number(index) + " " + number(int32_t{count} + 1) + " ";
        std::string first = "0 0";
        for (int16_t j = 0; j < count; ++j) {
            bool continued = false;
            // x and y are read in separate statements because each read moves the position and may
            // replace the line.
            const int16_t a = low_16(read_point_value(text, line, position, continued));
            const int16_t bb = low_16(read_point_value(text, line, position, continued));
            const int16_t x = coordinate(int32_t{a} + x1 - b.min_x, terms.divisor, terms.centre_x, f);
            const int16_t y = coordinate(int32_t{bb} + y1 - b.min_y, terms.divisor, terms.centre_y, f);
            const std::string pair = number(x) + " " + number(y);
            if (j == 0) first = pair;
            out += pair + " ";
            // The break goes behind the whole pair, even where the backslash stood at the x value.
            if (continued) out += "\\\r\n";
        }
        out += first + "\r\n";
    }
    return result;
}

int16_t reference_coordinate(int16_t min_x, int16_t max_x, int16_t min_y, int16_t max_y, float f, bool x_axis,
                             int32_t distance) {
    const Bounds b{min_x, max_x, min_y, max_y};
    const Terms t = terms_of(b, f);
    return coordinate(distance, t.divisor, x_axis ? t.centre_x : t.centre_y, f);
}

// ---------------------------------------------------------------------------------
// The same rules, telling each decision. The kinds are numbered as the engine's
// ReadEvent; the numbers are written out here, not taken from it.
namespace {

// The order gives the numbers, from LINE_TAKEN at 0 to POINT at 15, so a kind put in between
// shifts those behind it.
enum Kind {
    LINE_TAKEN, LINE_CUT, CARRIAGE_RETURN, NUL, INPUT_END, HEADER_LINE, RECORD_LINE, OTHER_LINE,
    CONTINUATION_PASSED_OVER, CONTINUATION_READ, FIELD_VALUE, BEYOND_16_BITS, BACKSLASH, UNREAD_VALUES,
    POINT_BEGINS, POINT
};

struct Teller {
    std::vector<ReferenceEvent>* events;
    bool ctrl_z = false;
    // The reference holds until the next tell, which may move the vector's memory; fill in an
    // event before telling another.
    ReferenceEvent& tell(int kind) {
        events->emplace_back();
        events->back().kind = kind;
        return events->back();
    }
};

// read_line, each carriage return, NUL, cut and end told.
bool told_line(Text& text, std::string& line, int limit, Teller& t) {
    std::string taken;
    const size_t from = text.at;
    while (taken.size() < static_cast<size_t>(limit - 1) && text.at < text.bytes.size()) {
        const char c = text.bytes[text.at++];
        if (c == '\r') {
            ReferenceEvent& e = t.tell(CARRIAGE_RETURN);
            // text.at already stands behind the carriage return. index is the number of characters
            // kept before it.
            e.offset = text.at - 1;
            e.index = static_cast<int>(taken.size());
            continue;
        }
        taken += c;
        if (c == '\n') break;
    }
    if (taken.empty()) {
        ReferenceEvent& e = t.tell(INPUT_END);
        e.offset = text.bytes.size();
        e.flag = t.ctrl_z;
        line.clear();
        return false;
    }
    line = taken.substr(0, taken.find('\0'));
    if (line.size() < taken.size()) t.tell(NUL).index = static_cast<int>(line.size());
    ReferenceEvent& e = t.tell(LINE_TAKEN);
    // offset to end covers the bytes consumed, carriage returns included, while count leaves those
    // out.
    e.offset = from;
    e.end = text.at;
    e.count = static_cast<int>(taken.size());
    e.flag = taken.back() == '\n';
    // A line whose last permitted character is the line feed is whole. An input that ends exactly
    // at the limit without one is told as cut.
    if (taken.size() == static_cast<size_t>(limit - 1) && taken.back() != '\n') {
        ReferenceEvent& cut = t.tell(LINE_CUT);
        cut.offset = text.at;
        cut.count = limit;
        cut.index = static_cast<int>(line.size());
    }
    return true;
}

bool told_poly_line(Text& text, std::string& line, Teller& t) {
    while (told_line(text, line, 1999, t)) {
        strip_newline(line);
        const bool record = line.compare(0, 6, "@POLY ") == 0;
        t.tell(record ? RECORD_LINE : OTHER_LINE);
        if (record) return true;
    }
    return false;
}

// Why a field reads as it does: 1 no digit takes part, 2 it is not sign and digits
// alone, 4 it is longer than nine characters.
int why_of(std::string_view field) {
    // The line feed left on a continuation line belongs to no value and must not count as a stray
    // character.
    if (!field.empty() && field.back() == '\n') field.remove_suffix(1);
    int why = field.size() > 9 ? 4 : 0;
    size_t i = !field.empty() && (field[0] == '+' || field[0] == '-') ? 1 : 0;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') ++i;
    if (i < field.size()) why |= 2;
    // Bit 1 looks at the same nine characters as convert, the other bits at the whole field. "12a"
    // gives 2, "abc" gives 3, an empty field 1 and "1234567890" gives 4.
    const std::string_view window = field.substr(0, 9);
    size_t k = 0;
    while (k < window.size() && is_white(window[k])) ++k;
    if (k < window.size() && (window[k] == '+' || window[k] == '-')) ++k;
    if (k == window.size() || window[k] < '0' || window[k] > '9') why |= 1;
    return why;
}

// A plain number that fits 16 bits tells nothing; "40000x" tells both events.
void tell_value(Teller& t, int field, size_t at, std::string_view text, int32_t value) {
    if (const int why = why_of(text)) {
        ReferenceEvent& e = t.tell(FIELD_VALUE);
        e.field = field;
        e.index = static_cast<int>(at);
        e.count = static_cast<int>(text.size());
        e.value = value;
        e.why = why;
    }
    if (value != low_16(value)) {
        ReferenceEvent& e = t.tell(BEYOND_16_BITS);
        e.field = field;
        e.index = static_cast<int>(at);
        e.count = static_cast<int>(text.size());
        e.value = value;
    }
}

int32_t told_field_value(const std::string& line, size_t& position, int field, Teller& t) {
    const size_t at = position;
    const std::string_view text = field_at(line, at);
    const int32_t value = read_field_value(line, position);
    tell_value(t, field, at, text, value);
    return value;
}

int32_t told_point_value(Text& text, std::string& line, size_t& position, bool& continued, int field, Teller& t) {
    const size_t at = position;
    const std::string_view f = field_at(line, at);
    const size_t backslash = f.find('\\');
    if (backslash == std::string_view::npos) return told_field_value(line, position, field, t);
    const int32_t value = convert(f.substr(0, backslash));
    // Told before the next line is read, since f looks into line.
    tell_value(t, field, at, f.substr(0, backslash), value);
    ReferenceEvent& b = t.tell(BACKSLASH);
    b.field = field;
    b.index = static_cast<int>(at + backslash);
    b.count = static_cast<int>(f.size());
    b.value = value;
    b.flag = true;
    // If the input ends here, its end is told and the continuation event still follows.
    told_line(text, line, 1999, t);
    position = !line.empty() && line[0] == ' ' ? 1 : 0;
    continued = true;
    t.tell(CONTINUATION_READ);
    return value;
}

}  // namespace

bool reference_events(std::string_view pem, float f, std::vector<ReferenceEvent>& first,
                      std::vector<ReferenceEvent>& second) {
    first.clear();
    second.clear();
    Text text = open_text(pem);
    if (!read_header(text)) return false;
    Bounds b;
    // An untold run for the bounds, which the points of the second pass need; text stays behind
    // the header for the told run.
    first_pass(text, b);
    const Terms terms = terms_of(b, f);
    const bool ctrl_z = pem.find('\x1A') != std::string_view::npos;

    // The first pass, behind its header.
    Teller t1{&first, ctrl_z};
    std::string line;
    while (told_poly_line(text, line, t1)) {
        size_t position = skip_fields(line, 0, 10);
        for (int field = 10; field < 14; ++field) told_field_value(line, position, field, t1);
        for (size_t backslash = line.find('\\'); backslash != std::string::npos; backslash = line.find('\\')) {
            ReferenceEvent& e = t1.tell(BACKSLASH);
            e.index = static_cast<int>(backslash);
            e.flag = true;
            // Leaving here keeps a continuation from being told when the input has ended.
            if (!told_line(text, line, 1999, t1)) break;
            t1.tell(CONTINUATION_PASSED_OVER);
        }
    }

    // The second pass, its header first.
    Teller t2{&second, ctrl_z};
    text = open_text(pem);
    for (int index = 0; index < 5; ++index) {
        told_line(text, line, index == 3 ? 1999 : 99, t2);
        strip_newline(line);
        ReferenceEvent& e = t2.tell(HEADER_LINE);
        e.field = index;
        e.flag = index == 0 && line.compare(0, 14, "@VERSION 10000") == 0;
    }
    while (told_poly_line(text, line, t2)) {
        size_t position = 0;
        // Among the first 28 fields a backslash does not continue the line, so it is told with
        // flag left false. This scan comes before the values are read, and the position is then
        // set back to the line's start.
        for (int field = 0; field < 28 && position < line.size(); ++field) {
            const std::string_view f = field_at(line, position);
            const size_t backslash = f.find('\\');
            if (backslash != std::string_view::npos) {
                ReferenceEvent& e = t2.tell(BACKSLASH);
                e.field = field;
                e.index = static_cast<int>(position + backslash);
                e.count = static_cast<int>(f.size());
            }
            position = after_field(line, position);
        }
        position = skip_fields(line, 0, 10);
        const int16_t x1 = low_16(told_field_value(line, position, 10, t2));
        const int16_t y1 = low_16(told_field_value(line, position, 11, t2));
        position = skip_fields(line, position, 15);
        const int16_t count = low_16(told_field_value(line, position, 27, t2));
        for (int16_t j = 0; j < count; ++j) {
            ReferenceEvent& begins = t2.tell(POINT_BEGINS);
            begins.field = j;
            begins.index = static_cast<int>(position);
            bool continued = false;
            // Point j takes fields 28 + 2 * j and 29 + 2 * j, so point 3 takes 34 and 35, counted
            // on across continuation lines.
            const int32_t a = told_point_value(text, line, position, continued, 28 + 2 * j, t2);
            const int32_t bb = told_point_value(text, line, position, continued, 29 + 2 * j, t2);
            ReferenceEvent& e = t2.tell(POINT);
            e.field = j;
            e.index = static_cast<int>(position);
            // The event keeps the values in full, while x and y are computed from their low 16
            // bits.
            e.value = a;
            e.value_y = bb;
            e.x = coordinate(int32_t{low_16(a)} + x1 - b.min_x, terms.divisor, terms.centre_x, f);
            e.y = coordinate(int32_t{low_16(bb)} + y1 - b.min_y, terms.divisor, terms.centre_y, f);
            e.flag = continued;
        }
        // position refers to the line current after the last point, which may be a continuation
        // line; there a blank before the line feed is enough to tell this.
        if (position < line.size()) t2.tell(UNREAD_VALUES).index = static_cast<int>(position);
    }
    return true;
}
