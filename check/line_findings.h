// What is told of the text around the reader's lines that no line finding tells:
// why a first line lacks the version mark, from the file's first bytes and the
// line as read; and the Ctrl-Z that ends the input, with what stands behind it.
#pragma once

#include <cstdint>

#include "convert/pem_reader.h"
#include "findings.h"

// Why a first line, whose text as read is text[0, length) and whose file begins with
// bytes[0, count), lacks the version mark, with what to do; null where nothing more
// can be said. ctrl_z: a Ctrl-Z ends the line's text.
const char* first_line_cause(const unsigned char* bytes, size_t count, const char* text, int length, bool ctrl_z);

// What stands behind a Ctrl-Z.
struct RestBehindCtrlZ {
    int64_t record_lines = 0;       // lines that would be read as record lines without it
    bool digit_behind = false;      // a digit right behind the Ctrl-Z
    bool text_on_its_line = false;  // anything but blanks on the Ctrl-Z's line behind it, before a NUL
    bool any_text = false;          // anything read but blanks and line ends behind it
    bool text_below = false;        // the same on the lines below its own
};

// Reads what input left behind the Ctrl-Z that ended it: the rest of its block,
// then of its file. prefix[0, prefix_length) is the text before the Ctrl-Z on its
// line, which was_record when it was read as a record line already; the first
// header_left lines from the Ctrl-Z's on would be header lines.
RestBehindCtrlZ rest_behind_ctrl_z(PemInput& input, const char* prefix, int prefix_length, bool was_record,
                                   int header_left);

// Where the input stood when a Ctrl-Z ended it.
struct EndAtCtrlZ {
    int64_t line = 0;  // where the Ctrl-Z stands
    int64_t column = 0;
    int64_t record_line = 0;      // the record being read, 0 for none
    bool record_goes_on = false;  // a pass would read on behind the Ctrl-Z: it asked for more lines or values
    bool on_record_line = false;  // it ends the record's line, whose values are still being read
    bool after_digit = false;     // the character before the Ctrl-Z, on its line, is a digit
    bool number_read = false;     // the number it ends is read as a value
    bool reads_otherwise = false;  // without it the passes read other boxes, records or values
};

// Tells the Ctrl-Z: a warning when the file reads otherwise without it, with what it
// cuts (a number, a record's values, the record lines behind it), else a note.
void ctrl_z_finding(Report& report, const EndAtCtrlZ& end, const RestBehindCtrlZ& rest);
