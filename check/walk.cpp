#include "walk.h"

#include <strings.h>

#include <cstring>

#include "record_walk.h"

int first_value(const Line& line, int position) {
    while (position < line.length) {
        int length = 0;
        const int next = next_field(line, position, length);
        const char c = line.text[position];
        if (length > 0 && c != '\\' && c != '\n') return position;
        position = next;
    }
    return -1;
}

bool has_backslash(const Line& line) {
    return std::memchr(line.text, '\\', static_cast<size_t>(line.length)) != nullptr;
}

void line_findings(Walk& w, int limit, int header_index) {
    if (w.place.nul_column != 0) {
        report_at(w.report, Finding::nul, w.place.line, w.place.nul_column,
                  "NUL byte: the line's text ends here, and the rest of the line takes part in nothing");
    }
    const int next = peek_byte(w.text);
    if (w.place.characters == limit - 1 && !w.place.ends_line && next >= 0 && next != PEM_CTRL_Z) {
        if (header_index >= 0) {
            report_at(w.report, Finding::long_line, w.text.line, w.text.column,
                      "header line %d is longer than %d characters: it is cut here, the rest is read as a line of "
                      "its own and the header ends one line early",
                      header_index + 1, limit - 1);
        } else {
            report_at(w.report, Finding::long_line, w.text.line, w.text.column,
                      "line longer than %d characters: it is cut here, and the rest is read as a line of its own",
                      limit - 1);
        }
    }
}

bool take_line(Walk& w, Line& into, int limit, int header_index) {
    const uint64_t before = bytes_taken(w.input);
    const bool got = read_line(w.input, into, limit);
    place_line(w.text, bytes_taken(w.input) - before, w.place);
    if (got) line_findings(w, limit, header_index);
    return got;
}

namespace {

// A line that is passed over: say so where it looks like a record line.
void passed_over_findings(Walk& w) {
    const int keyword = text_width(PEM_KEYWORD);
    int at = 0;
    while (at < w.line.length && (w.line.text[at] == ' ' || w.line.text[at] == '\t')) ++at;
    if (w.line.length - at < keyword || strncasecmp(w.line.text + at, PEM_KEYWORD.data(), PEM_KEYWORD.size()) != 0)
        return;
    const char behind = w.line.text[at + keyword];
    const char* record = PEM_RECORD_KEYWORD.data();
    char why[160];
    if (at > 0) {
        std::snprintf(why, sizeof why, "blanks in front of %.*s: a record line begins with \"%s\" in the first column",
                      keyword, PEM_KEYWORD.data(), record);
    } else if (std::memcmp(w.line.text, PEM_KEYWORD.data(), PEM_KEYWORD.size()) != 0) {
        std::snprintf(why, sizeof why, "a record line begins with \"%s\" in upper case", record);
    } else if (behind == '\t') {
        std::snprintf(why, sizeof why,
                      "%.*s is followed by a tab: a record line begins with \"%s\", the keyword and a blank", keyword,
                      PEM_KEYWORD.data(), record);
    } else if (behind == '\n' || behind == '\0') {
        std::snprintf(why, sizeof why, "%.*s with nothing behind it is no record line", keyword, PEM_KEYWORD.data());
    } else {
        std::snprintf(why, sizeof why, "a record line begins with \"%s\", the keyword and a blank", record);
    }
    report_at(w.report, Finding::not_a_record, w.place.line, column(w, at),
              "this line looks like a record but is passed over: %s", why);
}

}  // namespace

void walk_body(Walk& w) {
    while (take_line(w, w.line, LINE_LIMIT, -1)) {
        if (is_record_line(w.line)) {
            strip_newline(w.line);
            walk_record(w);
            continue;
        }
        if (w.first_pass_skips) {
            // The first pass passes over this line as a continuation; the second reads nothing of it.
            const int at = first_value(w.line, 0);
            if (w.unused_open && at >= 0) {
                report_at(w.report, Finding::unused_values, w.place.line, column(w, at),
                          "this line continues the record at line %lld, whose point_count is used up: its values "
                          "are not read",
                          static_cast<long long>(w.record_line));
            }
            w.unused_open = false;
            w.first_pass_skips = has_backslash(w.line);
            continue;
        }
        w.unused_open = false;
        passed_over_findings(w);
    }
}

bool walk_header(Walk& w) {
    bool accepted = false;
    for (int index = 0; index < HEADER_LINES; ++index) {
        take_line(w, w.line, header_line_limit(index), index);
        strip_newline(w.line);
        if (index == 0) {
            accepted = has_version_mark(w.line);
            if (!accepted) {
                report_at(w.report, Finding::version, w.place.line, 1,
                          "the first line does not begin with \"%s\": quendril refuses the file "
                          "(\"Cannot convert this version of PEM\")",
                          PEM_VERSION_MARK.data());
            } else if (w.first.pas_header && w.first.records == 0) {
                report_at(w.report, Finding::pas_file, w.place.line, 1,
                          "this is a PAS file, not a PEM file: it holds no %.*s record and converts to an empty "
                          "fill",
                          text_width(PEM_KEYWORD), PEM_KEYWORD.data());
            }
        }
        if (is_record_line(w.line)) {
            report_at(w.report, Finding::header_record, w.place.line, 1,
                      "a record line among the five header lines is never read");
        }
    }
    return accepted;
}
