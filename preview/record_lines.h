// The line each record of a PEM file begins on, as quendril's own reader finds it:
// an observer of the second pass that counts the lines the reader takes up to each
// record line (lines end at a line feed only, as quendril-check counts them), and
// hands each record's line to on_record in order. No second reading: the records
// are the ones the converter writes.
#pragma once

#include <cstdint>

#include "convert/read_events.h"

template <typename OnRecord>
struct RecordLines {
    static constexpr bool active = true;
    OnRecord* on_record = nullptr;
    int64_t* lines_ended = nullptr;  // the lines ended by a line feed so far
    int64_t* latest_start = nullptr;  // the line that the latest line taken began on

    void operator()(const ReadEventAt& e) const {
        if (e.kind == ReadEvent::line_taken) {
            *latest_start = *lines_ended + 1;
            if (e.flag) ++*lines_ended;
        } else if (e.kind == ReadEvent::record_line) {
            (*on_record)(*latest_start);
        }
    }
};
