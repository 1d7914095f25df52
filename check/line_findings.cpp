/*
 * Explains trouble around the edges of a PEM file's text. One function compares the first bytes
 * and the first line with the version mark and returns a fixed message, or null. The other two
 * deal with a Ctrl-Z that ended the input: the first reads on behind it and gathers what would
 * have been read there, and the second turns that and the reader's state into a single warning or
 * note. The gathering has to come first, since the wording depends on its counts and flags.
 */
#include "line_findings.h"

#include <cstring>
#include <string_view>

#include "system/system.h"

// The tests run from the raw bytes to the text as read, and the first that fits wins. The empty
// test must stay ahead of the rest, because bytes[0] is read right after it.
const char* first_line_cause(const unsigned char* bytes, size_t count, const char* text, int length, bool ctrl_z) {
    if (count == 0) return "the file is empty";
    if (bytes[0] == PEM_CTRL_Z) return "the file begins with a Ctrl-Z, which ends the input; remove it";
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        return "the file begins with a UTF-8 byte-order mark (the bytes EF BB BF), which editors do not show; save it "
               "without a byte-order mark";
    }
    const bool utf16_mark = count >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
    // UTF-16 text of ASCII characters: a NUL at every other byte, the others not.
    bool every_other = count >= 4;
    // Looks at eight pairs at most. Each must hold exactly one NUL, on the same side as in the
    // first pair: 41 00 42 00 passes, 41 00 00 42 fails at its second pair.
    for (size_t i = 0; i + 1 < count && i < 16 && every_other; i += 2) {
        every_other = (bytes[i] == 0) != (bytes[i + 1] == 0) && (bytes[i] == 0) == (bytes[0] == 0);
    }
    if (utf16_mark || every_other) return "the file is UTF-16 text; save it as plain text (UTF-8 or ASCII)";
    const auto mark = static_cast<int>(PEM_VERSION_MARK.size());
    int i = 0;
    while (i < length && i < mark && text[i] == PEM_VERSION_MARK[static_cast<size_t>(i)]) ++i;
    // The line ran out while it still agreed with the mark, so there is no differing character to
    // judge; text[i] would lie past its end.
    if (i >= length) {
        if (ctrl_z) return "a Ctrl-Z stands where the mark goes on: it ends the input; remove it";
        return nullptr;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    // Tab, vertical tab and form feed are left out, so a line holding them is not called binary
    // for their sake.
    const bool control = (c < 0x20 && c != '\t' && c != '\v' && c != '\f') || c == 0x7F;
    if (i == 0 && (c >= 0x80 || control)) {
        return "the file is not text but binary data; give quendril a PEM text file, saved as plain text (UTF-8 or "
               "ASCII)";
    }
    if (control) {
        return "the file is not text (it holds control bytes); give quendril a PEM text file, saved as plain text "
               "(UTF-8 or ASCII)";
    }
    if (i == 0 && (c == ' ' || c == '\t')) return "blanks stand in front of the mark; remove them";
    // The last five characters of the mark are the width of 10000, so a digit that differs there
    // is taken for another version.
    if (i >= mark - 5 && c >= '0' && c <= '9') return "the version number differs: quendril converts version 10000 only";
    if (c >= 'a' && c <= 'z' && c - 'a' + 'A' == PEM_VERSION_MARK[static_cast<size_t>(i)]) {
        return "the mark is written in lower case: quendril looks for it in upper case";
    }
    return nullptr;
}

// Consumes the input: later blocks overwrite input.block, so ctrl_z_at no longer points at the
// Ctrl-Z once a further block is read.
RestBehindCtrlZ rest_behind_ctrl_z(PemInput& input, const char* prefix, int prefix_length, bool was_record,
                                   int header_left) {
    RestBehindCtrlZ rest;
    // The text of the line at hand as it would be read: the prefix, then what follows.
    const auto keyword = PEM_RECORD_KEYWORD.size();
    // Filled up to the keyword's length, which therefore must not exceed these 8 bytes.
    char start[8] = {};
    size_t started = 0;
    for (int k = 0; k < prefix_length && started < keyword; ++k) start[started++] = prefix[k];
    bool its_line = true;
    int line_index = 0;  // lines from the Ctrl-Z's on
    bool looked_at = false;  // the start of the line at hand is settled
    auto settle = [&] {
        if (looked_at) return;
        looked_at = true;
        const bool record = started == keyword && std::memcmp(start, PEM_RECORD_KEYWORD.data(), keyword) == 0;
        if (record && line_index >= header_left && !(its_line && was_record)) ++rest.record_lines;
    };
    size_t at = input.ctrl_z_at + 1;  // behind the Ctrl-Z
    size_t end = input.filled;
    bool first_byte = true;
    bool hidden = false;
    for (;;) {
        if (at >= end) {
            const int64_t got = read_block(input.fd, input.block, INPUT_BLOCK);
            // A failed read ends the scan just as the end of the file does, and what was found so
            // far is returned.
            if (got <= 0) break;
            at = 0;
            end = static_cast<size_t>(got);
        }
        const unsigned char c = input.block[at++];
        if (c == PEM_CTRL_Z) break;  // without the first, the next one ends the input
        // Taken before carriage returns are dropped, so a digit behind a carriage return does not
        // count as right behind the Ctrl-Z.
        if (first_byte) rest.digit_behind = c >= '0' && c <= '9';
        first_byte = false;
        if (c == '\r') continue;  // the reader drops it
        if (c == '\n') {
            settle();
            hidden = false;
            its_line = false;
            ++line_index;
            started = 0;
            looked_at = false;
            continue;
        }
        // A NUL ends a line's text: what follows it on its line is not read.
        if (c == '\0') hidden = true;
        if (c != ' ' && !hidden) {
            rest.any_text = true;
            if (its_line) rest.text_on_its_line = true;
            if (!its_line) rest.text_below = true;
        }
        if (!looked_at && started < keyword) {
            start[started++] = static_cast<char>(c);
            // A NUL settles the line early: the keyword can no longer be completed, and characters
            // behind the NUL must not be added to it.
            if (started == keyword || c == '\0') settle();
        }
    }
    // The last line may have no line feed, and a prefix that already holds the whole keyword is
    // only judged here or at a line feed. After a final line feed, started is 0 and nothing is
    // added.
    settle();
    return rest;
}

// The branches go from the most specific loss to the least, and exactly one finding is told. Lost
// record lines come before the cut record, so when both apply only the lines behind are named.
void ctrl_z_finding(Report& report, const EndAtCtrlZ& end, const RestBehindCtrlZ& rest) {
    // Stays empty without lost records, so the %s it fills below adds nothing. One record gives ";
    // the 1 record behind it is lost", three give "; the 3 records behind it are lost".
    char lost[160] = "";
    if (rest.record_lines > 0) {
        std::snprintf(lost, sizeof lost, "; the %lld record%s behind it %s lost",
                      static_cast<long long>(rest.record_lines), rest.record_lines == 1 ? "" : "s",
                      rest.record_lines == 1 ? "is" : "are");
    }
    if (!end.reads_otherwise) {
        note_at(report, Finding::ctrl_z, end.line, end.column,
                "Ctrl-Z: the input ends here; without it the file would read the same");
    } else if (end.after_digit && rest.digit_behind && end.number_read) {
        // Needs a digit on both sides and a number that is read as a value: 12, Ctrl-Z, 34 reads
        // as 12.
        report_at(report, Finding::ctrl_z, end.line, end.column,
                  "Ctrl-Z inside a number: the input ends here, and the digits behind it are lost, so the number "
                  "reads short%s; remove the Ctrl-Z",
                  lost);
    } else if (rest.record_lines > 0) {
        report_at(report, Finding::ctrl_z, end.line, end.column, "Ctrl-Z: the input ends here%s; remove the Ctrl-Z",
                  lost);
    } else if (end.record_line != 0) {
        report_at(report, Finding::ctrl_z, end.line, end.column,
                  "Ctrl-Z: the input ends here, inside the record at line %lld, whose values behind it are lost; "
                  "remove the Ctrl-Z",
                  static_cast<long long>(end.record_line));
    } else {
        report_at(report, Finding::ctrl_z, end.line, end.column,
                  "Ctrl-Z: the input ends here, and without it the file would read otherwise; remove the Ctrl-Z");
    }
}
