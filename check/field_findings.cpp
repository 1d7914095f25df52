#include "field_findings.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_plain_integer(const char* text, int length) {
    int i = length > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (i == length) return false;
    for (; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

bool is_white_space(char c) { return c == '\t' || c == '\v' || c == '\f'; }

// Such text behind a backslash changes nothing.
bool only_blanks_and_backslashes(const char* text, int length) {
    for (int i = 0; i < length; ++i) {
        if (text[i] != ' ' && text[i] != '\\') return false;
    }
    return true;
}

}  // namespace

int first_white_space(const char* text, int length) {
    for (int i = 0; i < length; ++i) {
        if (is_white_space(text[i])) return i;
    }
    return -1;
}

void white_space_finding(Report& report, int64_t line, int64_t column, char c) {
    report_at(report, Finding::white_space, line, column,
              "%s inside the line: only a blank separates fields, so it belongs to the field around it; use a blank",
              c == '\t'   ? "tab"
              : c == '\v' ? "vertical tab"
                          : "form feed");
}

void number_findings(Report& report, int64_t line, int64_t column, const char* field, int length, int32_t value,
                     const char* what) {
    if (length > 0 && field[length - 1] == '\n') --length;  // a continuation line's own line feed
    char shown[96];
    if (length > FIELD_LIMIT) {
        report_at(report, Finding::too_long, line, column,
                  "%s %s is longer than %d characters: only its first %d count, and it reads as %d", what,
                  quoted(field, length, shown), FIELD_LIMIT, FIELD_LIMIT, value);
    } else if (length > 0 && !is_plain_integer(field, length)) {
        report_at(report, Finding::not_plain, line, column, "%s %s is not a plain integer: it reads as %d", what,
                  quoted(field, length, shown), value);
    }
    if (value < -32768 || value > 32767) {
        report_at(report, Finding::beyond_16_bits, line, column,
                  "%s %d is beyond -32768..32767: it is kept as its low 16 bits, %d", what, value, low_16_bits(value));
    }
}

void look_closer_at_coordinate(Report& report, const LinePlace& place, const Line& line, int position,
                               CoordinateField& f) {
    int length = 0;
    next_field(line, position, length);
    const char* text = line.text + position;
    const auto* backslash = static_cast<const char*>(std::memchr(text, '\\', static_cast<size_t>(length)));
    f.before_backslash = backslash != nullptr;
    int value_length = backslash != nullptr ? static_cast<int>(backslash - text) : length;
    if (backslash != nullptr) {
        // Everything behind the backslash to the line's end is passed over, in this field or beyond it.
        const int from = position + value_length + 1;
        int behind = line.length - from;
        if (behind > 0 && line.text[line.length - 1] == '\n') --behind;
        if (!only_blanks_and_backslashes(line.text + from, behind)) {
            char shown[96];
            report_at(report, Finding::backslash_text, f.line, column_of(place, from),
                      "text behind the backslash is ignored: %s; remove it, or move it to the next line",
                      quoted(line.text + from, behind, shown));
        }
    }
    const int white = first_white_space(text, length);
    if (white >= 0) {
        f.white_space_column = column_of(place, position + white);
        f.white_space = text[white];
    }
    if (value_length > 0 && text[value_length - 1] == '\n') --value_length;
    std::memcpy(f.text, text, static_cast<size_t>(value_length));
    f.length = value_length;
    f.empty = value_length == 0;
    if (backslash != nullptr) {
        f.empty_cause = "a blank in front of the backslash";
    } else if (length == 1 && text[0] == '\n' && position == 0) {
        // The line holds nothing but its line feed.
        f.empty_cause = place.first_column > 1 ? "the line feed left over from the cut line" : "the continuation line is empty";
    } else if (length == 1 && text[0] == '\n') {
        f.empty_cause = "a blank at the end of the line";
    } else if (position == 1 && line.text[0] == ' ') {
        f.empty_cause = "a second blank at the start of the continuation line";
    } else {
        f.empty_cause = "two blanks in a row";
    }
}

void tell_coordinate_findings(Report& report, const CoordinateField& f, int32_t value, int j, char axis,
                              int16_t point_count, bool& ran_out_told) {
    char what[48];
    std::snprintf(what, sizeof what, "point %d's %c", j, axis);
    if (f.ran_out) {
        report_at(report, Finding::missing_values, f.line, f.column,
                  "point_count is %d but the record's values end here: %s and every later coordinate read as 0",
                  point_count, what);
        ran_out_told = true;
    } else if (f.plain) {
        number_findings(report, f.line, f.column, "", 0, value, what);
    } else if (f.empty) {
        report_at(report, Finding::empty_field, f.line, f.column, "%s is an empty field (%s): it reads as 0", what,
                  f.empty_cause);
    } else {
        number_findings(report, f.line, f.column, f.text, f.length, value, what);
    }
    if (f.white_space_column != 0) white_space_finding(report, f.line, f.white_space_column, f.white_space);
}
