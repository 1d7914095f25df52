#include "line_findings.h"

#include <cstring>
#include <string_view>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void lone_cr_finding(Report& report, const LinePlace& place, const Line& line, int header_index, bool& cr_only_told) {
    if (place.lone_cr_column == 0) return;
    const int i = place.lone_cr_index;
    if (i < 0 || i > line.length) return;  // behind the line's text: a NUL ended it
    const std::string_view behind(line.text + i, static_cast<size_t>(line.length - i));
    const char before = i > 0 ? line.text[i - 1] : '\0';
    const char after = behind.empty() ? '\0' : behind[0];
    static constexpr char NO_END[] = "a carriage return with no line feed behind it is no line end";
    if (header_index >= 0 || (i > 0 && behind.substr(0, PEM_RECORD_KEYWORD.size()) == PEM_RECORD_KEYWORD)) {
        if (cr_only_told) return;
        cr_only_told = true;
        report_at(report, Finding::lone_cr, place.line, place.lone_cr_column,
                  "%s, so the lines it ends are read as one: the file's line ends are CR only; save it with LF or "
                  "CR LF line ends",
                  NO_END);
    } else if (i > 0 && std::memchr(line.text, '\\', static_cast<size_t>(i)) != nullptr) {
        report_at(report, Finding::lone_cr, place.line, place.lone_cr_column,
                  "%s: the values behind it stay on the line of the backslash before it and are ignored; end the "
                  "line with LF or CR LF",
                  NO_END);
    } else if (is_digit(before) && is_digit(after)) {
        report_at(report, Finding::lone_cr, place.line, place.lone_cr_column,
                  "%s: it vanishes, and the digits around it read as one number; remove it, or put a blank there",
                  NO_END);
    } else if (before != '\0' && before != ' ' && after != '\0' && after != ' ' && after != '\n') {
        report_at(report, Finding::lone_cr, place.line, place.lone_cr_column,
                  "%s: it vanishes, and the fields around it read as one; remove it, or put a blank there", NO_END);
    }
}

// The digits that end the line, without its line feed.
void keep_tail(HeldLine& held, const Line& line) {
    int end = line.length;
    if (end > 0 && line.text[end - 1] == '\n') --end;
    int start = end;
    while (start > 0 && end - start < static_cast<int>(sizeof held.tail) - 1 && is_digit(line.text[start - 1])) --start;
    held.tail_length = end - start;
    std::memcpy(held.tail, line.text + start, static_cast<size_t>(held.tail_length));
    held.tail[held.tail_length] = '\0';
}

void nul_finding(Report& report, const HeldLine& held, bool cut) {
    if (held.nul_column == 0) return;
    // Only the version mark of a header line is ever looked at.
    const bool looked_at = held.header_index < 0 ||
                           (held.header_index == 0 && held.nul_column <= static_cast<int64_t>(PEM_VERSION_MARK.size()));
    if (!looked_at) return;
    if (cut) {
        report_at(report, Finding::nul, held.line, held.nul_column,
                  "NUL byte: the line's text ends here, and the rest up to the cut at column %lld takes part in "
                  "nothing; the text behind the cut is read as a line of its own. Remove the NUL byte",
                  static_cast<long long>(held.cut_column));
    } else {
        report_at(report, Finding::nul, held.line, held.nul_column,
                  "NUL byte: the line's text ends here, and the rest of the line takes part in nothing; remove it");
    }
}

void header_cut_finding(Report& report, const HeldLine& held, bool spill) {
    const int index = held.header_index;
    const int takes = held.limit - 1;
    if (spill) {
        report_at(report, Finding::long_line, held.cut_line, held.cut_column,
                  "header line %d has %d characters, one more than fit beside its line feed (a header line takes %d, "
                  "its line feed among them): the line feed is read as header line %d, and the header ends one line "
                  "early; shorten the line",
                  index + 1, takes, takes, index + 2);
    } else if (index + 1 < HEADER_LINES) {
        report_at(report, Finding::long_line, held.cut_line, held.cut_column,
                  "header line %d is longer than %d characters (a header line takes %d, its line feed among them): "
                  "it is cut here, the rest is read as header line %d, and the header ends one line early; shorten "
                  "the line",
                  index + 1, takes - 1, takes, index + 2);
    } else {
        report_at(report, Finding::long_line, held.cut_line, held.cut_column,
                  "header line %d is longer than %d characters (a header line takes %d, its line feed among them): "
                  "it is cut here, and the rest is read as the first line after the header; shorten the line",
                  index + 1, takes - 1, takes);
    }
}

void body_cut_finding(Report& report, const HeldLine& held, const Line& next, bool spill, bool continuation) {
    const int takes = held.limit - 1;
    if (spill) {
        // Only the line feed is left: it makes an empty line, which matters only where the record goes on.
        if (!continuation) return;
        report_at(report, Finding::long_line, held.cut_line, held.cut_column,
                  "line of %d characters, one more than fit beside its line feed (a line takes %d, its line feed "
                  "among them): the line feed is read as the record's continuation line, and the line behind it is "
                  "passed over; end the line earlier with a backslash and go on on the next line",
                  takes, takes);
        return;
    }
    char split[64] = "";
    if (held.tail_length > 0 && is_digit(next.text[0])) {
        int digits = 0;
        while (digits < 7 && is_digit(next.text[digits])) ++digits;
        std::snprintf(split, sizeof split, "; the cut splits the number %s|%.*s, which reads as %s", held.tail, digits,
                      next.text, held.tail);
    }
    report_at(report, Finding::long_line, held.cut_line, held.cut_column,
              "line longer than %d characters (a line takes %d, its line feed among them): it is cut here, and the "
              "rest is read as a line of its own%s; end the line with a backslash behind a value and go on on the "
              "next line",
              takes - 1, takes, split);
}

}  // namespace

void hold_odd_line(Report& report, HeldLine& held, const LinePlace& place, const Line& line, int header_index,
                   bool& cr_only_told) {
    held.tail_length = 0;
    if (held.full) keep_tail(held, line);
    lone_cr_finding(report, place, line, header_index, cr_only_told);
}

Settled settle_odd_line(Report& report, HeldLine& held, const LinePlace& place, const Line& next, bool got,
                        bool continuation) {
    Settled settled;
    held.active = false;
    const bool cut = held.full && got;
    const bool spill = cut && place.characters == 1 && place.ends_line;
    nul_finding(report, held, cut && !spill);
    if (!cut) return settled;
    settled.cut = true;
    if (held.header_index >= 0) {
        settled.header_short = held.header_index + 1 < HEADER_LINES;
        if (!spill || settled.header_short) header_cut_finding(report, held, spill);
    } else {
        body_cut_finding(report, held, next, spill, continuation);
    }
    return settled;
}

const char* first_line_cause(const unsigned char* bytes, size_t count) {
    if (count == 0) return "the file is empty";
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        return "the file begins with a UTF-8 byte-order mark (the bytes EF BB BF), which editors do not show; save it "
               "without a byte-order mark";
    }
    const bool utf16_mark = count >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
    if (utf16_mark || (count >= 2 && (bytes[0] == 0) != (bytes[1] == 0))) {
        return "the file is UTF-16 text; save it as plain text (UTF-8 or ASCII)";
    }
    for (size_t i = 0; i < count && i < static_cast<size_t>(SHORT_LINE_LIMIT) && bytes[i] != '\n'; ++i) {
        const unsigned char c = bytes[i];
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\v' && c != '\f') {
            return "the file is not text (it holds control bytes); give quendril a PEM text file, saved as plain text "
                   "(UTF-8 or ASCII)";
        }
    }
    return nullptr;
}

void ctrl_z_finding(Report& report, const EndAtCtrlZ& end, const RestBehindCtrlZ& rest) {
    char lost[160] = "";
    if (rest.record_lines > 0) {
        std::snprintf(lost, sizeof lost, "; the %lld record%s behind it %s lost",
                      static_cast<long long>(rest.record_lines), rest.record_lines == 1 ? "" : "s",
                      rest.record_lines == 1 ? "is" : "are");
    }
    if (end.after_digit && rest.digit_behind) {
        report_at(report, Finding::ctrl_z, end.line, end.column,
                  "Ctrl-Z inside a number: the input ends here, and the digits behind it are lost, so the number "
                  "reads short%s; remove the Ctrl-Z",
                  lost);
    } else if (end.record_line != 0 && ((end.record_goes_on && rest.any_text) || (end.on_record_line && rest.text_on_its_line))) {
        report_at(report, Finding::ctrl_z, end.line, end.column,
                  "Ctrl-Z: the input ends here, inside the record at line %lld, whose values behind it are lost%s; "
                  "remove the Ctrl-Z",
                  static_cast<long long>(end.record_line), lost);
    } else if (rest.record_lines > 0) {
        report_at(report, Finding::ctrl_z, end.line, end.column, "Ctrl-Z: the input ends here%s; remove the Ctrl-Z",
                  lost);
    } else {
        note_at(report, Finding::ctrl_z, end.line, end.column,
                "Ctrl-Z: the input ends here; no record goes on across it, and no record line stands behind it");
    }
}
