/*
 * Takes a PEM file line by line as the second pass reads it and tells which lines are refused,
 * passed over or read differently than they look. walk_header takes the five header lines, then
 * walk_body the rest, giving record lines to walk_record; the order matters, as both draw on the
 * same input and state. Both take lines through take_line, while a line reached by a point's
 * backslash enters at after_read. Findings on a line as a whole wait for the next read, which
 * settles the line held.
 */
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

// A backslash anywhere counts, with or without a value in front of it: by this test the walk
// decides whether the first pass passes over the next line.
bool has_backslash(const Line& line) {
    return std::memchr(line.text, '\\', static_cast<size_t>(line.length)) != nullptr;
}

void after_read(Walk& w, bool got, bool continuation, int limit, int header_index) {
    // The line held must be settled before hold_line below replaces it. A read that took nothing
    // settles too, or the file's last line would never be.
    const Settled settled = settle_line(w.report, w.held, w.place, w.line, got, continuation);
    w.rest_of_cut = settled.cut;
    // Stays set once it is true, as the record lines behind the header ask for it later.
    w.header_short = w.header_short || settled.header_short;
    release_findings(w.report, w.place.line);
    if (got) hold_line(w.report, w.held, w.place, w.line, w.text, limit, header_index, w.cr_only_told);
}

bool take_line(Walk& w, Line& into, int limit, int header_index) {
    // Saved before read_line overwrites into; '\0' stands for an empty line.
    w.last_char = into.length > 0 ? into.text[into.length - 1] : '\0';
    const uint64_t before = bytes_taken(w.input);
    const bool got = read_line(w.input, into, limit);
    // Placed by the bytes taken, not by the line's length, as carriage returns can be read and
    // leave nothing in the line.
    place_line(w.text, bytes_taken(w.input) - before, w.place);
    after_read(w, got, false, limit, header_index);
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
    // Where the line ends right behind the keyword, this index equals the length; the '\0' case
    // below answers that.
    const char behind = w.line.text[at + keyword];
    const char* record = PEM_RECORD_KEYWORD.data();
    char why[160];
    if (at > 0) {
        const bool tab = std::memchr(w.line.text, '\t', static_cast<size_t>(at)) != nullptr;
        std::snprintf(why, sizeof why,
                      "%s in front of %.*s: a record line begins with \"%s\" in the first column; remove %s",
                      tab ? "white space" : "blanks", keyword, PEM_KEYWORD.data(), record, tab ? "it" : "them");
    } else if (std::memcmp(w.line.text, PEM_KEYWORD.data(), PEM_KEYWORD.size()) != 0) {
        // The text already matched without regard to case and starts in the first column, so only
        // the case can differ here.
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
        // Asked before first_pass_skips: the second pass reads a record line as a record even
        // where the first passes over it, and walk_record tells of the disagreement.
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
            // The chain goes on as long as its lines hold a backslash; unused_open with it.
            w.first_pass_skips = has_backslash(w.line);
            w.in_record = true;
            w.values_ran_out = false;
            continue;
        }
        w.unused_open = false;
        w.in_record = false;
        // The rest of a cut line is no line of its own, so no backslash is missing in front of it.
        // The flag then stays set, and the line behind is looked at instead.
        if (w.values_ran_out && !w.rest_of_cut) {
            const int at = first_value(w.line, 0);
            if (at >= 0) {
                report_at(w.report, Finding::passed_over, w.place.line, column(w, at),
                          "this line is passed over, though the record at line %lld lacks values: the line before "
                          "it does not end with a backslash behind a value; add one there if this line continues "
                          "the record",
                          static_cast<long long>(w.record_line));
            }
            w.values_ran_out = false;
        }
        passed_over_findings(w);
    }
}

bool walk_header(Walk& w) {
    bool accepted = false;
    // Goes through all five lines even after a refusal, so that each gets its findings; the caller
    // learns of the refusal from the return value.
    for (int index = 0; index < HEADER_LINES; ++index) {
        take_line(w, w.line, header_line_limit(index), index);
        strip_newline(w.line);
        if (index == 0) {
            accepted = has_version_mark(w.line);
            const auto mark = static_cast<int>(PEM_VERSION_MARK.size());
            if (!accepted) {
                const char* cause = first_line_cause(w.first_bytes, w.first_byte_count);
                report_at(w.report, Finding::version, w.place.line, 1,
                          "the first line does not begin with \"%s\": quendril refuses the file "
                          "(\"Cannot convert this version of PEM\")%s%s",
                          PEM_VERSION_MARK.data(), cause != nullptr ? ": " : "", cause != nullptr ? cause : "");
            } else if (w.line.length > mark && w.line.text[mark] >= '0' && w.line.text[mark] <= '9' &&
                       w.place.lone_cr_column == 0) {
                // Behind a carriage return alone the digits are the next lines': that is told instead.
                int end = mark;
                while (end < w.line.length && w.line.text[end] >= '0' && w.line.text[end] <= '9') ++end;
                // An accepted line shares the mark's characters, so this index, behind the mark's
                // last blank, finds the number in both texts. If the mark ends in 1.0, a line with
                // 1.05 is told as 1.05, not 1.0.
                const auto number = static_cast<int>(PEM_VERSION_MARK.rfind(' ')) + 1;
                note_at(w.report, Finding::version_number, w.place.line, w.place.first_column + number,
                        "the version number is %.*s, not %.*s: quendril accepts it, as it looks only at the first %d "
                        "characters, and reads the file as version 1.0",
                        end - number, w.line.text + number, mark - number, PEM_VERSION_MARK.data() + number, mark);
            }
            // w.first already covers the whole file here, so its record count can be relied on at
            // the first line.
            if (accepted && w.first.pas_header && w.first.records == 0) {
                report_at(w.report, Finding::pas_file, w.place.line, 1,
                          "this is a PAS file, not a PEM file: it holds no %.*s record and converts to an empty "
                          "fill",
                          text_width(PEM_KEYWORD), PEM_KEYWORD.data());
            }
        }
        if (is_record_line(w.line)) {
            report_at(w.report, Finding::header_record, w.place.line, w.place.first_column,
                      "a record line among the five header lines is never read");
        }
    }
    return accepted;
}
