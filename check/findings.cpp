#include "findings.h"

#include <cstdarg>
#include <cstring>

#include "system/console_print.h"

namespace {

void keep_anchor(Report& report, Finding kind, int64_t line, int64_t column) {
    if (!mendable(kind)) return;
    if (report.anchor_count == ANCHORS_KEPT) {
        ++report.anchors_lost;
        return;
    }
    report.anchors[report.anchor_count++] = Anchor{kind, line, column};
}

bool counted_only(Report& report, Finding kind, Level level) {
    ++report.total;
    if (level == Level::warning) {
        ++report.warnings;
        ++report.warning_counts[static_cast<int>(kind)];
    }
    if (++report.counts[static_cast<int>(kind)] <= FINDINGS_SHOWN) return report.silent;
    ++report.hidden;
    return true;
}

const char* level_word(Level level) { return level == Level::note ? "note" : "warning"; }

const Fix* fix_at(const FixList& list, Finding kind, int64_t line, int64_t column) {
    for (size_t i = 0; i < list.count; ++i) {
        const Fix& fix = list.fixes[i];
        if (fix.kind == kind && fix.line == line && fix.column == column) return &fix;
    }
    return nullptr;
}

// One finding as a member of the JSON document's findings; line 0 for none.
void print_json(Report& report, Finding kind, Level level, int64_t line, int64_t column, const char* text) {
    FILE* out = report.out;
    std::fputs(report.printed++ > 0 ? ",\n    " : "\n    ", out);
    std::fprintf(out, "{\"kind\": \"%s\", \"level\": \"%s\", ", finding_name(kind), level_word(level));
    if (line > 0) {
        std::fprintf(out, "\"line\": %lld, \"column\": %lld, ", static_cast<long long>(line),
                     static_cast<long long>(column));
    } else {
        std::fputs("\"line\": null, \"column\": null, ", out);
    }
    std::fputs("\"message\": ", out);
    write_json_string(out, text, std::strlen(text));
    if (const Fix* fix = line > 0 ? fix_at(report.fixes, kind, line, column) : nullptr) {
        std::fprintf(out, ", \"fix\": {\"start\": %llu, \"end\": %llu, \"replacement\": ",
                     static_cast<unsigned long long>(fix->start), static_cast<unsigned long long>(fix->end));
        write_json_string(out, reinterpret_cast<const char*>(fix->text), fix->length);
        std::fputc('}', out);
    }
    std::fputc('}', out);
}

void print_held(Report& report, const HeldFinding& f) {
    if (report.format == ReportFormat::json) {
        print_json(report, f.kind, f.level, f.line, f.column, f.text);
        return;
    }
    print_text(report.out, "%s:%lld:%lld: %s: %s\n", report.file, static_cast<long long>(f.line),
                 static_cast<long long>(f.column), level_word(f.level), f.text);
}

bool before(const HeldFinding& a, int64_t line, int64_t column) {
    return a.line < line || (a.line == line && a.column <= column);
}

void hold(Report& report, Finding kind, Level level, int64_t line, int64_t column, const char* format, va_list args,
          bool ahead = false) {
    if (report.held_count == FINDINGS_HELD) release_all_findings(report);
    // Behind every finding at the same place or before it: told in order where they tie,
    // a cause ahead of them.
    int at = report.held_count;
    while (at > 0 && !(ahead ? report.held[at - 1].line < line ||
                                   (report.held[at - 1].line == line && report.held[at - 1].column < column)
                             : before(report.held[at - 1], line, column))) {
        report.held[at] = report.held[at - 1];
        --at;
    }
    HeldFinding& f = report.held[at];
    f.kind = kind;
    f.line = line;
    f.column = column;
    f.level = level;
    std::vsnprintf(f.text, sizeof f.text, format, args);
    ++report.held_count;
}

void print_whole(Report& report, Finding kind, Level level, const char* format, va_list args) {
    release_all_findings(report);
    if (report.format == ReportFormat::json) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        print_json(report, kind, level, 0, 0, text);
        return;
    }
    print_text(report.out, "quendril-check: %s: ", level_word(level));
    print_text_list(report.out, format, args);
    print_text(report.out, "\n");
}

}  // namespace

void report_at(Report& report, Finding kind, int64_t line, int64_t column, const char* format, ...) {
    va_list args;
    va_start(args, format);
    keep_anchor(report, kind, line, column);
    if (!counted_only(report, kind, Level::warning)) hold(report, kind, Level::warning, line, column, format, args);
    va_end(args);
}

void report_cause_at(Report& report, Finding kind, int64_t line, int64_t column, const char* format, ...) {
    va_list args;
    va_start(args, format);
    keep_anchor(report, kind, line, column);
    if (!counted_only(report, kind, Level::warning))
        hold(report, kind, Level::warning, line, column, format, args, true);
    va_end(args);
}

void note_at(Report& report, Finding kind, int64_t line, int64_t column, const char* format, ...) {
    va_list args;
    va_start(args, format);
    keep_anchor(report, kind, line, column);
    if (!counted_only(report, kind, Level::note)) hold(report, kind, Level::note, line, column, format, args);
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
    if (!counted_only(report, Finding::percent, Level::warning))
        print_whole(report, Finding::percent, Level::warning, format, args);
    va_end(args);
}

void report_whole(Report& report, Finding kind, Level level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (!counted_only(report, kind, level)) print_whole(report, kind, level, format, args);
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
        "version number",   "too many records",   "line passed over",  "byte-order mark",
        "UTF-16 text",      "CR-only line ends",  "harmless Ctrl-Z",     "Ctrl-Z in a number",
        "Ctrl-Z before records", "Ctrl-Z in a record",
    };
    static_assert(sizeof LABELS / sizeof LABELS[0] == static_cast<size_t>(Finding::KINDS), "a label for each kind");
    return LABELS[static_cast<int>(kind)];
}

const char* finding_name(Finding kind) {
    // Released names stay as they are; a kind that goes keeps its name out of use.
    static constexpr const char* NAMES[] = {
        "version-refused",      "pas-file",             "record-in-header",      "line-too-long",
        "nul-byte",             "ctrl-z-changes-reading", "not-a-record",        "empty-field",
        "white-space-in-field", "field-not-integer",    "field-too-long",        "value-beyond-16-bits",
        "short-record-line",    "no-points",            "missing-values",        "record-read-as-points",
        "input-ends-in-record", "unused-values",        "text-behind-backslash", "backslash-outside-points",
        "record-not-counted",   "start-values",         "placement",             "outside-square",
        "percent",              "lone-cr",              "no-records",            "one-spot",
        "version-number",       "too-many-records",     "line-passed-over",      "byte-order-mark",
        "utf-16-text",          "cr-only-line-ends",    "ctrl-z-loses-nothing",  "ctrl-z-in-number",
        "ctrl-z-loses-records", "ctrl-z-in-record",
    };
    static_assert(sizeof NAMES / sizeof NAMES[0] == static_cast<size_t>(Finding::KINDS), "a name for each kind");
    return NAMES[static_cast<int>(kind)];
}

bool mendable(Finding kind) {
    return kind == Finding::byte_order_mark || kind == Finding::utf16_text || kind == Finding::cr_only ||
           kind == Finding::long_line || kind == Finding::ctrl_z_harmless;
}

namespace {

// The length of the valid UTF-8 sequence at text[0, length), 0 for none.
size_t utf8_sequence(const unsigned char* text, size_t length) {
    const unsigned char c = text[0];
    size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (length < need + 1 || text[1] < low || text[1] > high) return 0;
    for (size_t i = 2; i <= need; ++i) {
        if (text[i] < 0x80 || text[i] > 0xBF) return 0;
    }
    return need + 1;
}

}  // namespace

void write_json_string(FILE* out, const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::fputc('"', out);
    for (size_t i = 0; i < length;) {
        const unsigned char c = bytes[i];
        if (c == '"' || c == '\\') {
            std::fputc('\\', out);
            std::fputc(c, out);
        } else if (c == '\n') {
            std::fputs("\\n", out);
        } else if (c == '\r') {
            std::fputs("\\r", out);
        } else if (c == '\t') {
            std::fputs("\\t", out);
        } else if (c < 0x20 || c == 0x7F) {
            std::fprintf(out, "\\u%04X", c);
        } else if (c >= 0x80) {
            const size_t n = utf8_sequence(bytes + i, length - i);
            if (n == 0) {
                std::fprintf(out, "\\u%04X", c);  // the byte as Latin-1
                ++i;
                continue;
            }
            std::fwrite(bytes + i, 1, n, out);
            i += n;
            continue;
        } else {
            std::fputc(c, out);
        }
        ++i;
    }
    std::fputc('"', out);
}

namespace {
bool high_bytes_kept = false;  // quoted keeps bytes from 0x80 on as they are
}  // namespace

void quote_high_bytes_as_they_are(bool kept) { high_bytes_kept = kept; }

const char* quoted(const char* text, int length, char (&buffer)[96]) {
    static constexpr int SHOWN = 20;
    static constexpr char HEX[] = "0123456789ABCDEF";
    size_t used = 0;
    buffer[used++] = '"';
    for (int i = 0; i < length && i < SHOWN; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 0x20 && c < 0x7F && c != '"') || (c >= 0x80 && high_bytes_kept)) {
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
