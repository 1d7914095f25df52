// Reading of PEM polygon files, version 1.0: the five-line header with its version
// mark and the @POLY record lines, on top of the reader's lines (pem_lines) and
// fields (pem_fields). The format's words, limits and layout are pem_format's.
// Nothing is allocated; the caller owns the input, the current line and the position
// in it.
#pragma once

#include <cstring>

#include "convert/pem_fields.h"
#include "convert/pem_format.h"
#include "convert/pem_lines.h"

// True when line, header line 1, begins with the version mark.
inline bool has_version_mark(const Line& line) {
    return static_cast<size_t>(line.length) >= PEM_VERSION_MARK.size() &&
           std::memcmp(line.text, PEM_VERSION_MARK.data(), PEM_VERSION_MARK.size()) == 0;
}

// Reads the five header lines, the fourth into line, each under its limit with its
// line feed removed, and hands each to on_line(index, header_line), telling observer
// of each. True when the first begins with the version mark.
template <typename OnLine, typename Observer = NoObserver>
bool read_pem_header(PemInput& input, Line& line, OnLine&& on_line, const Observer& observer = Observer{}) {
    Line first;
    Line scratch;
    for (int index = 0; index < HEADER_LINES; ++index) {
        Line& into = index == 0 ? first : index == 3 ? line : scratch;
        read_line(input, into, header_line_limit(index), observer);
        strip_newline(into);
        if constexpr (observes<Observer>) {
            ReadEventAt e;
            e.kind = ReadEvent::header_line;
            e.field = index;
            e.flag = index == 0 && has_version_mark(into);
            e.text = into.text;
            e.length = into.length;
            observer(e);
        }
        on_line(index, static_cast<const Line&>(into));
    }
    return has_version_mark(first);
}

// True when line begins with the record keyword and its blank in the first column.
bool is_record_line(const Line& line);

// The same, the lines looked at no further.
bool read_pem_header(PemInput& input, Line& line);


// Reads on until line holds a record line, its line feed removed. False at the end
// of the input.
bool next_poly_line(PemInput& input, Line& line);

// The same, each line told to observer as a record line or another line.
template <typename Observer>
bool next_poly_line(PemInput& input, Line& line, const Observer& observer) {
    if constexpr (!observes<Observer>) {
        return next_poly_line(input, line);
    } else {
        while (read_line(input, line, LINE_LIMIT, observer)) {
            strip_newline(line);
            const bool record = is_record_line(line);
            ReadEventAt e;
            e.kind = record ? ReadEvent::record_line : ReadEvent::other_line;
            e.text = line.text;
            e.length = line.length;
            observer(e);
            if (record) return true;
        }
        return false;
    }
}
