/*
 * Judges one field at a time and passes what it finds to the report. number_findings takes the
 * field's text together with the value already read from it, so nothing is parsed again here. Text
 * and value are judged separately, and one field can yield a finding for each.
 */
#include "field_findings.h"

#include <cstdio>
#include <cstring>

namespace {

// A sign needs a digit behind it: "-12" passes, while "+", "1.5" and an empty text fail.
bool is_plain_integer(const char* text, int length) {
    int i = length > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (i == length) return false;
    for (; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

bool is_white_space(char c) { return c == '\t' || c == '\v' || c == '\f'; }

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
    // Length is tested first, so an overlong field is not also told as not plain.
    if (length > FIELD_LIMIT) {
        report_at(report, Finding::too_long, line, column,
                  "%s %s is longer than %d characters: only its first %d count, and it reads as %d", what,
                  quoted(field, length, shown), FIELD_LIMIT, FIELD_LIMIT, value);
    } else if (length > 0 && !is_plain_integer(field, length)) {
        report_at(report, Finding::not_plain, line, column, "%s %s is not a plain integer: it reads as %d", what,
                  quoted(field, length, shown), value);
    }
    // Tested whatever the text gave: 70000 is told here with 4464, its low 16 bits.
    if (value < -32768 || value > 32767) {
        report_at(report, Finding::beyond_16_bits, line, column,
                  "%s %d is beyond -32768..32767: it is kept as its low 16 bits, %d", what, value, low_16_bits(value));
    }
}
