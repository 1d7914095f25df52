// Where the lines that the PEM reader takes stand in the file itself. The reader
// drops carriage returns, stops at a Ctrl-Z and cuts lines at their limit; a
// finding must name the physical line and column, counted from 1 before any of
// that. So the file is read a second time, beside the reader, one line's bytes at a
// time, through one fixed block.
#pragma once

#include <cstdint>

#include "convert/pem_reader.h"

struct PhysicalText {
    int fd = -1;
    bool failed = false;  // a read failed
    bool ended = false;   // the end of the file
    size_t start = 0;     // unread bytes of the block: [start, stop)
    size_t stop = 0;
    int64_t line = 1;  // where the next byte stands
    int64_t column = 1;
    unsigned char block[INPUT_BLOCK];
};

// Where the characters of one line that the reader took stand.
struct LinePlace {
    int64_t line = 0;                 // the physical line of all of them
    int64_t first_column = 0;         // the column of the line's first byte
    bool linear = true;               // no carriage return among the characters: each stands behind the one before
    int characters = 0;               // characters the reader took, carriage returns not counted
    bool ends_line = false;           // ended by a line feed
    int64_t nul_column = 0;           // the first NUL's column, 0 for none
    int64_t lone_cr_column = 0;       // the first carriage return with no line feed behind it, 0 for none
    int lone_cr_index = 0;            // the index of the line's character behind that carriage return
    int64_t columns[LINE_LIMIT + 1];  // where not linear: the column of each character, then of the next byte
};

void start_physical_text(PhysicalText& text, int fd);

// Takes the next byte_count bytes of the file, of which the reader made one line.
void place_line(PhysicalText& text, uint64_t byte_count, LinePlace& place);

// The column of the line's character at index (its length: the byte behind it).
inline int64_t column_of(const LinePlace& place, int index) {
    return place.linear ? place.first_column + index
                        : place.columns[index < place.characters ? index : place.characters];
}

// The next byte of the file without taking it; -1 at its end.
int peek_byte(PhysicalText& text);

// The unread bytes of the block that is at hand, at least one unless the file has
// ended: at the file's start, its first bytes.
size_t peek_bytes(PhysicalText& text, const unsigned char*& bytes);

// What stands behind a Ctrl-Z, the Ctrl-Z itself being the next byte.
struct RestBehindCtrlZ {
    int64_t record_lines = 0;   // "@POLY " on the Ctrl-Z's own line, and the later lines that begin with it
    bool digit_behind = false;  // a digit right behind the Ctrl-Z
    bool text_on_its_line = false;  // anything but blanks on the Ctrl-Z's line behind it
    bool any_text = false;          // anything but blanks and line ends behind it
};

// Takes the rest of the file and says what stands in it.
RestBehindCtrlZ take_rest_behind_ctrl_z(PhysicalText& text);
