/*
 * Turns the reader's line events into places (line, column) and into findings about carriage
 * returns, NULs, cut lines and the header. Carriage returns and NULs are told while a line is
 * still being read, so they wait in pending fields until take_line makes that line the current
 * one. What a line may have lost is judged later: a cut when the rest is taken, a NUL when the
 * next line comes or the input ends, and lone carriage returns once a line feed shows up or the
 * pass is over. All of it shares one Observed, and finish_observed must come last, after the
 * second pass.
 */
#include <algorithm>
#include <cstring>
#include <string_view>

#include "line_findings.h"
#include "observed.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Counts from start_of_its_line, not line_start, because take_line has already moved line_start
// past the line feed. Both the first part of a cut line and its rest count from the same physical
// start: offset 104 on a line starting at 100 is column 5.
int64_t column_of_offset(const Observed& o, uint64_t offset) {
    return static_cast<int64_t>(offset - o.start_of_its_line) + 1;
}

// What a lone carriage return joins, as lone_cr_text words it.
enum LoneCrKind { JOINS_NOTHING, JOINS_LINES, HIDES_RECORD, BEHIND_BACKSLASH, JOINS_DIGITS, JOINS_FIELDS };

// JOINS_NOTHING has no wording of its own and would get the default text, so callers filter it out
// before they tell a finding.
const char* lone_cr_text(int kind) {
    switch (kind) {
        case JOINS_LINES:
            return "the text behind it is read as part of this header line, so the header takes one more line of "
                   "the file; end the line with LF or CR LF";
        case HIDES_RECORD:
            return "the record line behind it is read as part of this line and is lost; end the line with LF or CR "
                   "LF";
        case BEHIND_BACKSLASH:
            return "the values behind it stay on the line of the backslash before it and are ignored; end the line "
                   "with LF or CR LF";
        case JOINS_DIGITS:
            return "it vanishes, and the digits around it read as one number; remove it, or put a blank there";
        default:
            return "it vanishes, and the fields around it read as one; remove it, or put a blank there";
    }
}

constexpr char NO_END[] = "a carriage return with no line feed behind it is no line end";

void tell_lone_cr(Observed& o, const LoneCr& cr) {
    report_at(o.report, Finding::lone_cr, cr.line, cr.column, "%s: %s", NO_END, lone_cr_text(cr.kind));
}

// What the carriage returns before index i of the current line join.
int lone_cr_kind(const Observed& o, int i) {
    // The text holds no carriage returns, as they were dropped in reading, so i is the index of
    // the first character behind the run. The tests go from the greatest loss to the least, and
    // the first that fits wins.
    const char* text = o.text;
    const int length = o.length;
    if (i > length) return JOINS_NOTHING;  // behind the line's text: a NUL ended it
    const std::string_view behind(text + i, static_cast<size_t>(length - i));
    // A NUL character stands for "nothing there" on either side, which the tests below rely on at
    // the line's start and end.
    const char before = i > 0 ? text[i - 1] : '\0';
    const char after = behind.empty() ? '\0' : behind[0];
    // At index 0 the keyword still begins the line and the record is read, so only a run further
    // in hides it.
    if (i > 0 && behind.substr(0, PEM_RECORD_KEYWORD.size()) == PEM_RECORD_KEYWORD) return HIDES_RECORD;
    if (i > 0 && std::memchr(text, '\\', static_cast<size_t>(i)) != nullptr) {
        // Only what would be read matters: blanks alone change nothing.
        bool values = false;
        for (char c : behind) values = values || (c != ' ' && c != '\n');
        return values ? BEHIND_BACKSLASH : JOINS_NOTHING;
    }
    // In a header line whatever stands behind the run counts, blanks included, because a line end
    // was meant there and the header's line count shifts without it.
    if (o.current_header_index >= 0) return after != '\0' && after != '\n' ? JOINS_LINES : JOINS_NOTHING;
    // For "12", a carriage return, then "34", the text is "1234" and i is 2: before is '2' and
    // after is '3', so the two numbers read as one.
    if (is_digit(before) && is_digit(after)) return JOINS_DIGITS;
    if (before != '\0' && before != ' ' && after != '\0' && after != ' ' && after != '\n') return JOINS_FIELDS;
    return JOINS_NOTHING;
}

// Tells one finding for a whole run of carriage returns, placed at the first of them.
void lone_cr_findings(Observed& o) {
    for (int r = 0; r < o.crs.runs; ++r) {
        const int i = o.crs.index[r];
        // The run stands right before the line feed, so it belongs to an ordinary CR LF line end.
        // The bound matters because a run can also stand behind the last character taken.
        if (i < o.count && o.text[i] == '\n') continue;
        // The offset in the file is the text index plus the carriage returns of the earlier runs.
        // In "ab", CR, "cd", CR, CR, "e" the second run has index 4 and one return before it:
        // offset 5, column 6.
        const int64_t before = r > 0 ? o.crs.total[r - 1] : 0;
        LoneCr cr;
        cr.line = o.line;
        cr.column = column_of_offset(o, o.line_offset + static_cast<uint64_t>(i + before));
        cr.kind = lone_cr_kind(o, i);
        if (!o.any_feed) {
            // Told once the file is known to have line feeds; else its line ends are CR only.
            if (o.lone_crs < LONE_CRS_KEPT) o.lone[o.lone_crs] = cr;
            // Counts on past LONE_CRS_KEPT, so whoever walks lone must stop at that bound too.
            // Those that join nothing are counted as well, since finish_observed needs to know
            // that there were any.
            ++o.lone_crs;
        } else if (cr.kind != JOINS_NOTHING) {
            tell_lone_cr(o, cr);
        }
    }
}

// Runs when the first line feed is taken, which proves that the file does not end its lines with
// carriage returns alone. The ones held are then judged singly, as later ones are on the spot.
void release_lone_crs(Observed& o) {
    for (int k = 0; k < o.lone_crs && k < LONE_CRS_KEPT; ++k) {
        if (o.lone[k].kind != JOINS_NOTHING) tell_lone_cr(o, o.lone[k]);
    }
    o.lone_crs = 0;
}

// The digits that end the current line, without its line feed.
void keep_tail(CutLine& cut, const char* text, int length) {
    int end = length;
    if (end > 0 && text[end - 1] == '\n') --end;
    // Walks back over at most seven digits, leaving one byte of tail for the closing NUL. A line
    // ending in "12 345" keeps "345"; one ending in 123456789 keeps 3456789.
    int start = end;
    while (start > 0 && end - start < static_cast<int>(sizeof cut.tail) - 1 && is_digit(text[start - 1])) --start;
    cut.tail_length = end - start;
    std::memcpy(cut.tail, text + start, static_cast<size_t>(cut.tail_length));
    cut.tail[cut.tail_length] = '\0';
}

// The line cut before the line now taken, whose text is rest.
void settle_cut(Observed& o, const char* rest, int rest_count, bool rest_ends_line) {
    // Called from take_line for the line that follows a cut, after cut_goes_on has been worked out
    // for that line, since the tests below ask whether the rest carries the record on.
    CutLine& cut = o.cut;
    cut.active = false;
    o.rest_of_cut = true;
    // The line was exactly one character too long: its characters filled the read and only the
    // line feed was left. With a limit of 100 a read takes 99 characters, so a line of 99 and its
    // feed takes two reads.
    const bool spill = rest_count == 1 && rest_ends_line;
    const int takes = cut.limit - 1;
    if (cut.header_index >= 0) {
        const int index = cut.header_index;
        // The rest uses up a header line unless the cut line was the last one; behind the last, it
        // falls into the body and the header keeps its length.
        o.header_short = o.header_short || index + 1 < HEADER_LINES;
        // Behind the last header line a lone line feed is just an empty body line, so there is
        // nothing to tell.
        if (spill && index + 1 >= HEADER_LINES) return;
        if (spill) {
            report_cause_at(o.report, Finding::long_line, cut.line, cut.column,
                      "header line %d has %d characters, one more than fit beside its line feed (a header line takes "
                      "%d, its line feed among them): the line feed is read as header line %d, and the header ends "
                      "one line early; shorten the line",
                      index + 1, takes, takes, index + 2);
        } else if (index + 1 < HEADER_LINES) {
            report_cause_at(o.report, Finding::long_line, cut.line, cut.column,
                      "header line %d is longer than %d characters (a header line takes %d, its line feed among "
                      "them): it is cut here, the rest is read as header line %d, and the header ends one line early; "
                      "shorten the line",
                      index + 1, takes - 1, takes, index + 2);
        } else {
            report_cause_at(o.report, Finding::long_line, cut.line, cut.column,
                      "header line %d is longer than %d characters (a header line takes %d, its line feed among "
                      "them): it is cut here, and the rest is read as the first line after the header; shorten the "
                      "line",
                      index + 1, takes - 1, takes);
        }
        return;
    }
    if (spill) {
        // Only the line feed is left: an empty line, which matters only where the record goes on.
        if (!o.cut_goes_on) return;
        report_cause_at(o.report, Finding::long_line, cut.line, cut.column,
                  "line of %d characters, one more than fit beside its line feed (a line takes %d, its line feed "
                  "among them): the line feed is read as the record's continuation line, and the line behind it is "
                  "passed over; end the line earlier with a backslash and go on on the next line",
                  takes, takes);
        return;
    }
    // A line that no pass reads, whose rest no pass reads either, loses nothing by its cut.
    const bool rest_is_record =
        rest_count >= static_cast<int>(PEM_RECORD_KEYWORD.size()) &&
        std::memcmp(rest, PEM_RECORD_KEYWORD.data(), PEM_RECORD_KEYWORD.size()) == 0;
    if (cut.first_role == FirstPassRole::other && !cut.read_by_second && !o.cut_goes_on && !rest_is_record) return;
    char split[64] = "";
    // Only digits on both sides of the cut mean a split number. A tail of "12" and a rest of "34
    // 5" give "12|34, which reads as 12".
    if (cut.tail_length > 0 && is_digit(rest[0])) {
        int digits = 0;
        while (digits < 7 && digits < rest_count && is_digit(rest[digits])) ++digits;
        std::snprintf(split, sizeof split, "; the cut splits the number %s|%.*s, which reads as %s", cut.tail, digits,
                      rest, cut.tail);
    }
    report_cause_at(o.report, Finding::long_line, cut.line, cut.column,
              "line longer than %d characters (a line takes %d, its line feed among them): it is cut here, and the "
              "rest is read as a line of its own%s; end the line with a backslash behind a value and go on on the "
              "next line",
              takes - 1, takes, split);
}

// The NUL of the line just completed: a warning where its loss changes what is read.
void nul_finding(Observed& o) {
    // Whether the loss matters depends on how both passes took the line, which is not known when
    // the NUL is met; hold_nul therefore notes the facts and this judges them when the line is
    // done with.
    NulLine& nul = o.nul;
    if (!nul.active) return;
    nul.active = false;
    // Only the version mark of a header line is ever looked at.
    if (nul.header_index > 0 || (nul.header_index == 0 && nul.index >= static_cast<int>(PEM_VERSION_MARK.size())))
        return;
    // For a header line this alone decides: a NUL inside the version mark loses nothing only when
    // no more than NULs follow it.
    bool loses_nothing = nul.nothing_behind;
    if (nul.header_index < 0 && !loses_nothing) {
        if (nul.read_by_second) {
            // Behind a followed backslash the second pass reads nothing more. Behind the last
            // point it reads nothing either, but a hidden backslash would still change which lines
            // the first pass passes over, hence the further conditions.
            loses_nothing = nul.behind_followed_backslash ||
                            (nul.behind_last_point && !nul.backslash_behind && nul.first_role != FirstPassRole::other);
        } else {
            // A line that neither pass reads stays unread without the NUL too, unless dropping the
            // NUL would make it a record line.
            loses_nothing = nul.first_role == FirstPassRole::other && !nul.joins_record;
        }
    }
    // A cut goes before the harmless case, because the text behind it becomes a line of its own
    // whatever the NUL hid.
    if (nul.cut) {
        report_at(o.report, Finding::nul, nul.line, nul.column,
                  "NUL byte: the line's text ends here, and the rest up to the cut at column %lld takes part in "
                  "nothing; the text behind the cut is read as a line of its own. Remove the NUL byte",
                  static_cast<long long>(nul.cut_column));
    } else if (loses_nothing) {
        note_at(o.report, Finding::nul, nul.line, nul.column,
                "NUL byte: the line's text ends here; what stands behind it would not be read either");
    } else {
        report_at(o.report, Finding::nul, nul.line, nul.column,
                  "NUL byte: the line's text ends here, and the rest of the line takes part in nothing; remove it");
    }
}

// A NUL in the line just taken: what its loss may change, looked at while the text is there.
void hold_nul(Observed& o) {
    NulLine& nul = o.nul;
    // Starts from a fresh NulLine so that no flag of an earlier line survives; take_line has
    // already settled that one through complete_line.
    nul = NulLine{};
    nul.active = true;
    nul.index = o.nul_index;
    // The header_line event for this line comes later, so header_lines still counts the lines
    // before it and is this line's own index.
    nul.header_index = o.header_lines < HEADER_LINES ? o.header_lines : -1;
    nul.line = o.line;
    nul.column = column_at(o, o.nul_index);
    nul.first_role = o.role;
    // Looks through count, not length: length stops at the NUL, while count reaches over all
    // characters taken, the line feed included.
    int lost_end = o.count;
    if (lost_end > 0 && o.text[lost_end - 1] == '\n') --lost_end;
    nul.nothing_behind = true;
    for (int i = o.nul_index + 1; i < lost_end; ++i) {
        nul.nothing_behind = nul.nothing_behind && o.text[i] == '\0';
        nul.backslash_behind = nul.backslash_behind || o.text[i] == '\\';
    }
    nul.blank_at = o.nul_index == 0 || o.text[o.nul_index - 1] == ' ' || (o.nul_index + 1 < lost_end && o.text[o.nul_index + 1] == ' ');
    // Without the NUL, would the line begin with the record keyword?
    if (o.nul_index < static_cast<int>(PEM_RECORD_KEYWORD.size())) {
        // Builds the line's beginning with this one NUL left out; any other NUL stays and makes
        // the comparison fail. The array must have room for the whole record keyword.
        char joined[8] = {};
        int n = 0;
        for (int i = 0; i < o.count && n < static_cast<int>(PEM_RECORD_KEYWORD.size()); ++i) {
            if (i != o.nul_index) joined[n++] = o.text[i];
        }
        nul.joins_record = n == static_cast<int>(PEM_RECORD_KEYWORD.size()) &&
                           std::memcmp(joined, PEM_RECORD_KEYWORD.data(), PEM_RECORD_KEYWORD.size()) == 0;
    }
}

// The line before the one now taken is done with.
void complete_line(Observed& o, bool another) {
    if (o.nul.active) {
        // A cut counts only if another line was taken behind it. At the end of the input there is
        // no rest, so the NUL is judged as on an uncut line.
        o.nul.cut = o.nul.cut && another;
        nul_finding(o);
    }
}

// Makes the line just read the current one. The order matters: the old line's open point and NUL
// are settled before its fields are overwritten, and the new line's places and role are set before
// the cut, NUL and carriage return checks that use them.
void take_line(Observed& o, const ReadEventAt& e) {
    if (o.point_pending) place_point(o);  // before its line goes
    complete_line(o, true);
    // Only the runs the line has are copied.
    const int runs = o.pending_crs.runs;
    o.crs.runs = runs;
    for (int r = 0; r < runs; ++r) {  // mostly one, or none: no call for it
        o.crs.index[r] = o.pending_crs.index[r];
        o.crs.total[r] = o.pending_crs.total[r];
    }
    // Emptied here so that the next line's carriage returns, told before that line is taken, start
    // from none.
    o.pending_crs.runs = 0;
    o.nul_index = o.pending_nul;
    o.pending_nul = -1;
    o.line_offset = e.offset;
    o.end = o.taken_to = e.end;
    // line_no and line_start still describe this line; they move on only further down, if a line
    // feed ended it.
    o.line = o.line_no;
    o.start_of_its_line = o.line_start;
    o.count = e.count;
    o.ended_by_feed = e.flag;
    o.text = e.text;
    o.length = e.length;
    // Kept apart: a header line's buffer is gone once the header is read.
    o.current_prefix_length = std::min(e.count, static_cast<int>(sizeof o.current_prefix));
    if (o.current_prefix_length > 0) std::memcpy(o.current_prefix, e.text, static_cast<size_t>(o.current_prefix_length));
    o.current_last = e.count > 0 ? e.text[e.count - 1] : '\0';
    o.rest_of_cut = false;
    o.current_header_index = o.header_lines < HEADER_LINES ? o.header_lines : -1;
    o.current_is_record = false;
    // Moves the first pass's cursor on, so it has to be called once for a body line taken here, in
    // file order, and not for header lines.
    o.role = o.header_lines >= HEADER_LINES ? first_pass_role(o.cursor, e.text, e.length) : FirstPassRole::other;
    o.read_by_second = false;
    // next_goes_on was set by the line before, so it is used here and then cleared; this line must
    // set it anew to carry the record further.
    o.cut_goes_on = o.next_goes_on || o.role == FirstPassRole::continuation;
    o.next_goes_on = false;
    if (o.cut.active) settle_cut(o, e.text, e.count, e.flag);
    if (o.nul_index >= 0) hold_nul(o);
    if (o.crs.runs > 0) lone_cr_findings(o);
    // Only a line feed begins a new physical line. Behind a cut the number and start stay, so the
    // rest is placed on the same line with its columns counting on.
    if (e.flag) {
        ++o.line_no;
        o.line_start = e.end;
        // Comes after lone_cr_findings on purpose: the first line's own carriage returns are held
        // with the others and released together, in file order.
        if (!o.any_feed) {
            o.any_feed = true;
            release_lone_crs(o);
        }
    }
    release_findings(o.report, o.line);
}

// Continuation lines that a run of points crossed, each ending in the backslash it
// follows: what taking each would leave, with nothing to tell. The line taken next
// is the record's continuation behind the last one's backslash.
void cross_lines(Observed& o, const ReadEventAt& e) {
    o.line_no += e.count;
    o.line_start = e.end;
    o.cursor.passing = true;  // each is a continuation holding a backslash
    o.next_goes_on = true;
}

// Returns standing together share one entry: index is the text position behind them, total the
// count up to and including that run. Returns told at indexes 2, 4 and 4 give indexes 2 and 4 with
// totals 1 and 3.
void add_carriage_return(CarriageReturns& crs, int index) {
    if (crs.runs > 0 && crs.index[crs.runs - 1] == index) {
        ++crs.total[crs.runs - 1];
        return;
    }
    // Bounds the entries kept to LINE_LIMIT + 1 runs; a further run is dropped.
    if (crs.runs > LINE_LIMIT) return;
    crs.index[crs.runs] = index;
    crs.total[crs.runs] = (crs.runs > 0 ? crs.total[crs.runs - 1] : 0) + 1;
    ++crs.runs;
}

void header_line(Observed& o, const ReadEventAt& e) {
    const int index = e.field;
    // The header count moves on here and not in take_line, so every check made while the line was
    // being taken saw the line's own index.
    o.header_lines = index + 1;
    o.text = e.text;
    o.length = e.length;
    if (index == 0) {
        if (!e.flag) {
            // A Ctrl-Z that ends the first line's text stands where the mark fails.
            const bool ctrl_z = o.input.ctrl_z && o.input.bytes_read == o.end && !o.ended_by_feed;
            Finding kind = Finding::version;
            const char* cause = first_line_cause(o.first_bytes, o.first_byte_count, e.text, e.length, ctrl_z, kind);
            report_at(o.report, kind, o.line, 1,
                      "the first line does not begin with \"%s\": quendril refuses the file (\"Cannot convert this "
                      "version of PEM\")%s%s",
                      PEM_VERSION_MARK.data(), cause != nullptr ? ": " : "", cause != nullptr ? cause : "");
        } else {
            const auto mark = static_cast<int>(PEM_VERSION_MARK.size());
            bool cr_in_number = false;
            for (int r = 0; r < o.crs.runs; ++r) cr_in_number = cr_in_number || o.crs.index[r] >= mark - 5;
            // Only a digit right behind the mark makes another number of it: 1.05 begins with 1.0
            // and so passes the mark, and end then stops behind the 5.
            if (e.length > mark && is_digit(e.text[mark]) && !cr_in_number) {
                int end = mark;
                while (end < e.length && is_digit(e.text[end])) ++end;
                // The number begins behind the mark's last blank, so both the number found and the
                // one expected are printed from the same index.
                const auto number = static_cast<int>(PEM_VERSION_MARK.rfind(' ')) + 1;
                note_at(o.report, Finding::version_number, o.line, column_at(o, number),
                        "the version number is %.*s, not %.*s: quendril accepts it, as it looks only at the first %d "
                        "characters, and reads the file as version 1.0",
                        end - number, e.text + number, mark - number, PEM_VERSION_MARK.data() + number, mark);
            }
            // Relies on the first pass's totals being there when the second pass is at its first
            // line. A PAS header alone is not enough: with any record counted, nothing is told.
            if (o.first.pas_header && o.first.records == 0) {
                report_at(o.report, Finding::pas_file, o.line, 1,
                          "this is a PAS file, not a PEM file: it holds no %.*s record and converts to an empty fill",
                          text_width(PEM_KEYWORD), PEM_KEYWORD.data());
            }
        }
    }
    // Checked for every header line, also when the version mark failed. The length test comes
    // first so that the comparison stays within the line's text.
    if (e.length >= static_cast<int>(PEM_RECORD_KEYWORD.size()) &&
        std::memcmp(e.text, PEM_RECORD_KEYWORD.data(), PEM_RECORD_KEYWORD.size()) == 0) {
        report_at(o.report, Finding::header_record, o.line, column_at(o, 0),
                  "a record line among the five header lines is never read");
    }
}

}  // namespace

// Adds the carriage returns that stand before the character, including the run directly in front
// of it. In "ab", CR, "cd" the character at index 2 is at offset 3, column 4.
int64_t column_at(const Observed& o, int index) {
    int64_t crs = 0;
    for (int r = 0; r < o.crs.runs && o.crs.index[r] <= index; ++r) crs = o.crs.total[r];
    return column_of_offset(o, o.line_offset + static_cast<uint64_t>(index) + static_cast<uint64_t>(crs));
}

// Goes by the last character rather than by the index itself, so a carriage return right behind
// the text is not skipped. For "ab" with CR LF and index 2 the result is 3, where column_at(o, 2)
// gives 4, the line feed.
int64_t column_behind(const Observed& o, int index) {
    return index > 0 ? column_at(o, index - 1) + 1 : column_of_offset(o, o.line_offset);
}

// For one line the events must come in this order: carriage returns and NULs, then line_taken,
// then line_cut or header_line, which both work on the line just made current.
void on_line_event(Observed& o, const ReadEventAt& e) {
    switch (e.kind) {
        case ReadEvent::carriage_return:
            add_carriage_return(o.pending_crs, e.index);
            break;
        case ReadEvent::nul:
            o.pending_nul = e.index;
            break;
        case ReadEvent::line_taken:
            take_line(o, e);
            break;
        case ReadEvent::lines_crossed:
            cross_lines(o, e);
            break;
        case ReadEvent::line_cut:
            // The current line is the one cut. Its role, tail and place are copied now, because
            // take_line overwrites them before settle_cut looks at the cut.
            o.cut = CutLine{};
            o.cut.active = true;
            o.cut.header_index = o.header_lines < HEADER_LINES ? o.header_lines : -1;
            o.cut.limit = e.count;
            o.cut.line = o.line;
            o.cut.column = column_of_offset(o, e.offset);
            o.cut.first_role = o.role;
            keep_tail(o.cut, o.text, o.count);
            if (o.nul.active) {
                o.nul.cut = true;
                o.nul.cut_column = o.cut.column;
            }
            break;
        case ReadEvent::input_end:
            // The first pass was still looking for the end of a continued record; finish_observed
            // uses this to say that the record goes on behind a Ctrl-Z.
            if (o.cursor.passing) o.cursor.input_ended_passing = true;
            if (o.point_pending) place_point(o);  // before its line goes
            complete_line(o, false);
            // With nothing behind the cut no text was torn off, so there is no finding to make.
            o.cut.active = false;
            // Only the first time counts: a later read that again finds the end must not overwrite
            // the place and the state kept with it.
            if (e.flag && !o.ctrl_z) {
                o.ctrl_z = true;
                o.ctrl_z_offset = e.offset;
                // The line taken last, when the Ctrl-Z ends it, goes on behind it.
                CtrlZPlace& z = o.ctrl_z_place;
                z.line = o.line_no;
                z.column = static_cast<int64_t>(e.offset - o.line_start) + 1;
                // The Ctrl-Z ends a line only if that line has characters before it and the last
                // line taken reaches right up to it. Behind a line feed, offset equals line_start
                // and the Ctrl-Z stands on a line of its own.
                z.ends_line = e.offset > o.line_start && o.end == e.offset;
                z.after_digit = z.ends_line && is_digit(o.current_last);
                z.was_record = z.ends_line && o.current_is_record;
                // A backslash still to be followed means that the record goes on, so its points do
                // not count as done even if the last one was read.
                z.points_done = o.points_done && !o.next_goes_on;
                z.behind_backslash = o.next_goes_on;
                z.read_to_end = o.read_to_end;
                z.prefix_length = z.ends_line ? std::min(o.current_prefix_length, static_cast<int>(sizeof z.prefix)) : 0;
                if (z.prefix_length > 0) std::memcpy(z.prefix, o.current_prefix, static_cast<size_t>(z.prefix_length));
                if (z.ends_line) {
                    o.ctrl_z_header_index = o.current_header_index >= 0 ? o.current_header_index : HEADER_LINES;
                } else {
                    // No line was begun, so it stands in the line that would come next; once the
                    // header is read this equals HEADER_LINES, the value for the body.
                    o.ctrl_z_header_index = o.header_lines;
                }
            }
            // A line asked for and not there: empty, where the input ends.
            o.line = o.line_no;
            // Zero length and equal offsets make column_at and column_behind point at the input's
            // end for anything told about the line that was not there. taken_to keeps the end of
            // the last real line.
            o.line_offset = o.end = e.offset;
            o.start_of_its_line = o.line_start;
            o.count = o.length = 0;
            o.crs.runs = 0;
            o.ended_by_feed = false;
            break;
        case ReadEvent::header_line:
            header_line(o, e);
            break;
        default:
            break;
    }
}

void finish_observed(Observed& o) {
    // Settles a NUL on the last line; if the input's end has already done so, the NUL is no longer
    // active and nothing is told twice.
    complete_line(o, false);
    // Without a single line feed, one finding at the first carriage return stands for all those
    // held, and clearing the count drops them.
    if (!o.any_feed && o.lone_crs > 0) {
        report_at(o.report, Finding::cr_only, o.lone[0].line, o.lone[0].column,
                  "%s, so the lines it ends are read as one: the file's line ends are CR only; save it with LF or CR "
                  "LF line ends",
                  NO_END);
        o.lone_crs = 0;
    }
    if (!o.ctrl_z) return;
    EndAtCtrlZ end;
    const CtrlZPlace& z = o.ctrl_z_place;
    end.line = z.line;
    end.column = z.column;
    end.after_digit = z.after_digit;
    end.record_line = o.in_record ? o.record_line : 0;
    end.on_record_line = z.ends_line && o.in_record && !z.points_done && !z.behind_backslash;
    // The line's last number was really read if points were still wanted there, or if the last
    // coordinate ended exactly at the line's end.
    end.number_read = z.ends_line && o.in_record && (!z.points_done || z.read_to_end);
    end.reads_otherwise = o.reads_otherwise;
    // Three signs that the record is unfinished: the second pass asked for a line that was not
    // there, the first pass was still passing over continuation lines, or the record's values ran
    // out.
    end.record_goes_on = o.ended_in_record || o.cursor.input_ended_passing || (o.in_record && o.ran_out);
    // The last argument is the number of header lines still open, the one holding the Ctrl-Z
    // included: with five header lines and the Ctrl-Z in the second (index 1) it is 4, and in the
    // body it is 0.
    ctrl_z_finding(o.report, end,
                   rest_behind_ctrl_z(o.input, z.prefix, z.prefix_length, z.was_record,
                                      HEADER_LINES - o.ctrl_z_header_index));
}
