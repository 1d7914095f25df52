/*
 * Counts findings and prints them by line and column. Each telling function first asks
 * counted_only whether the finding is still shown; one with a place is then formatted into the
 * sorted array report.held, one without is printed at once behind those held. The caller drives
 * the output: it releases findings as it moves through the lines and must call
 * release_all_findings at the end, or the last ones stay unprinted.
 */
#include "findings.h"

#include <cstdarg>

#include "system/console_print.h"

namespace {

// Returns true when the finding is past its kind's limit: the 100th is still shown, the 101st only
// raises hidden. Notes and warnings of one kind share that limit, while warning_counts holds the
// warnings alone.
bool counted_only(Report& report, Finding kind, Level level) {
    ++report.total;
    if (level == Level::warning) {
        ++report.warnings;
        ++report.warning_counts[static_cast<int>(kind)];
    }
    if (++report.counts[static_cast<int>(kind)] <= FINDINGS_SHOWN) return false;
    ++report.hidden;
    return true;
}

const char* level_word(Level level) { return level == Level::note ? "note" : "warning"; }

void print_held(Report& report, const HeldFinding& f) {
    print_text(report.out, "%s:%lld:%lld: %s: %s\n", report.file, static_cast<long long>(f.line),
                 static_cast<long long>(f.column), level_word(f.level), f.text);
}

bool before(const HeldFinding& a, int64_t line, int64_t column) {
    return a.line < line || (a.line == line && a.column <= column);
}

void hold(Report& report, Level level, int64_t line, int64_t column, const char* format, va_list args,
          bool ahead = false) {
    // A full array is printed whole to make room, so a finding told afterwards for an earlier
    // place comes out behind those.
    if (report.held_count == FINDINGS_HELD) release_all_findings(report);
    // Behind every finding at the same place or before it: told in order where they tie,
    // a cause ahead of them.
    int at = report.held_count;
    // With 3:5 and 3:9 held, a new finding at 3:5 goes between them, but a cause at 3:5 goes in
    // front of both.
    while (at > 0 && !(ahead ? report.held[at - 1].line < line ||
                                   (report.held[at - 1].line == line && report.held[at - 1].column < column)
                             : before(report.held[at - 1], line, column))) {
        report.held[at] = report.held[at - 1];
        --at;
    }
    HeldFinding& f = report.held[at];
    f.line = line;
    f.column = column;
    f.level = level;
    // Formatted now, since the arguments may point into a caller's local buffer, such as the one
    // quoted fills; text beyond 511 characters is cut.
    std::vsnprintf(f.text, sizeof f.text, format, args);
    ++report.held_count;
}

void print_whole(Report& report, Level level, const char* format, va_list args) {
    release_all_findings(report);
    print_text(report.out, "quendril-check: %s: ", level_word(level));
    print_text_list(report.out, format, args);
    print_text(report.out, "\n");
}

}  // namespace

void report_at(Report& report, Finding kind, int64_t line, int64_t column, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (!counted_only(report, kind, Level::warning)) hold(report, Level::warning, line, column, format, args);
    va_end(args);
}

void report_cause_at(Report& report, Finding kind, int64_t line, int64_t column, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (!counted_only(report, kind, Level::warning)) hold(report, Level::warning, line, column, format, args, true);
    va_end(args);
}

void note_at(Report& report, Finding kind, int64_t line, int64_t column, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (!counted_only(report, kind, Level::note)) hold(report, Level::note, line, column, format, args);
    va_end(args);
}

void release_held_findings(Report& report, int64_t line) {
    int done = 0;
    while (done < report.held_count && report.held[done].line < line) print_held(report, report.held[done++]);
    if (done == 0) return;
    for (int i = done; i < report.held_count; ++i) report.held[i - done] = report.held[i];
    report.held_count -= done;
}

void release_all_findings(Report& report) {
    for (int i = 0; i < report.held_count; ++i) print_held(report, report.held[i]);
    report.held_count = 0;
}

void report_argument(Report& report, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (!counted_only(report, Finding::percent, Level::warning)) print_whole(report, Level::warning, format, args);
    va_end(args);
}

void report_whole(Report& report, Finding kind, Level level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (!counted_only(report, kind, level)) print_whole(report, level, format, args);
    va_end(args);
}

const char* finding_label(Finding kind) {
    static constexpr const char* LABELS[] = {
        "version",          "PAS file",           "record in the header", "long line",
        "NUL byte",         "Ctrl-Z",             "looks like a record",  "empty field",
        "white space",      "not a plain integer", "field too long",      "beyond 16 bits",
        "short record line", "no points",         "missing values",       "record read as points",
        "input ends",       "unused values",      "text behind a backslash", "backslash outside a point",
        "record not counted", "start values",     "placement",            "outside the square",
        "percent",          "carriage return",    "no records",           "one spot",
        "version number",   "too many records",   "line passed over",
    };
    // Only the number of labels is checked; their order must follow the enum, since the kind is
    // the index.
    static_assert(sizeof LABELS / sizeof LABELS[0] == static_cast<size_t>(Finding::KINDS), "a label for each kind");
    return LABELS[static_cast<int>(kind)];
}

// The result is buffer itself, so it lasts only as long as the caller's array. At worst it takes
// 86 bytes: 20 escapes of four, two quotes, three dots and the NUL.
const char* quoted(const char* text, int length, char (&buffer)[96]) {
    static constexpr int SHOWN = 20;
    static constexpr char HEX[] = "0123456789ABCDEF";
    size_t used = 0;
    buffer[used++] = '"';
    for (int i = 0; i < length && i < SHOWN; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"') {
            buffer[used++] = static_cast<char>(c);
        } else {
            buffer[used++] = '\\';
            buffer[used++] = 'x';
            buffer[used++] = HEX[c >> 4];
            buffer[used++] = HEX[c & 15];
        }
    }
    if (length > SHOWN) {
        for (int i = 0; i < 3; ++i) buffer[used++] = '.';
    }
    buffer[used++] = '"';
    buffer[used] = '\0';
    return buffer;
}
