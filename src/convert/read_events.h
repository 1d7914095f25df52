// What the PEM reader tells an observer: one event at each decision that changes
// what is read, with where it stands. Every reader of PEM text (the line reader,
// the field reader, both passes) takes its observer as a template parameter and
// calls it with a ReadEventAt; the converter's observer, NoObserver, does nothing
// and compiles away. quendril-check is an observer that turns the events into
// findings.
//
// Places: offset is a byte offset in the file, counted from 0 before any text rule.
// Events about a field of the current line give its index in the line's text as
// read (carriage returns dropped); the line_taken and carriage_return events of
// that line turn an index into an offset: the line's first offset, plus the index,
// plus the carriage returns reported for the line at or before that index.
#pragma once

#include <concepts>
#include <cstdint>

enum class ReadEvent : uint8_t {
    line_taken,       // a read took a line: offset to end; count: its characters; flag: a line feed ended it
    line_cut,         // the read stopped at its limit before a line feed: offset, where the rest begins; count: the limit
    carriage_return,  // a CR dropped: offset; index: the line's character behind it; flag: a line feed follows it
    nul,              // a NUL ends the line's text: index, where the text ends
    input_end,        // a read found nothing left: offset, the end of what was read; flag: a Ctrl-Z stands there
    header_line,      // header line field (0 to 4) taken, its line feed removed; flag: it carries the version mark
    record_line,      // a line taken as a record line, its line feed removed
    other_line,       // a line passed over in the search for the next record line
    continuation_passed_over,  // first pass: the line passed over as the current record's continuation
    continuation_read,         // second pass: the line read behind a point's backslash, into the current line
    field_value,   // field read other than as plain digits: field, index, count (its length), value; flags: why
    beyond_16_bits,  // a value kept as its low 16 bits: field, index, value
    backslash,       // a backslash in field, at index; flag: the pass goes on to the next line behind it
    unread_values,   // second pass: values behind the record's last point, from index on, that it does not read
    point_begins,  // second pass: point j (field) is read from index on
    point,  // second pass: point j (field) read, value and value_y as read, x and y as mapped; flag: continued
    lines_crossed,  // second pass: count continuation lines read behind a point's backslash, each ending in a
                    // followed backslash and its line feed (or CR LF), told at once: offset, where the first
                    // begins; end, behind the last. The line before them is the current one.
    points_run,  // second pass: points field to field + count - 1 read by the kernel's run, each plain and none
                 // with more to tell, the last in the current line; index: where reading goes on behind them
};

// Why a field reads as it does (ReadEventAt::why), bits.
inline constexpr uint8_t FIELD_EMPTY = 1;    // no digits: it reads as 0
inline constexpr uint8_t FIELD_IN_PART = 2;  // a character that is no digit ends the number early
inline constexpr uint8_t FIELD_CUT = 4;      // longer than FIELD_LIMIT: only the first characters count

struct ReadEventAt {
    ReadEvent kind = ReadEvent::line_taken;
    bool flag = false;
    uint8_t why = 0;
    int field = -1;  // the record field's number, or the header line's index
    int index = 0;   // in the current line's text
    int count = 0;
    int32_t value = 0;
    int32_t value_y = 0;
    int16_t x = 0;  // a point as mapped
    int16_t y = 0;
    uint64_t offset = 0;
    uint64_t end = 0;
    const char* text = nullptr;  // line events: the line's text as read, and its length
    int length = 0;
};

// An event of kind at index of the current line (or at offset in the file).
inline ReadEventAt event_at(ReadEvent kind, int index, uint64_t offset = 0, bool flag = false) {
    ReadEventAt e;
    e.kind = kind;
    e.index = index;
    e.offset = offset;
    e.flag = flag;
    return e;
}

// The converter's observer: nothing is told, and nothing is computed to tell it.
struct NoObserver {
    static constexpr bool active = false;
    void operator()(const ReadEventAt&) const {}
};

// An observer's type is known at compile time; its events are made only where it is active.
template <typename Observer>
inline constexpr bool observes = Observer::active;

// An observer that sets maps_points_itself maps each point from its values and the
// record's origin as it needs to: a pass whose output is dropped tells it each point
// with x and y 0, and maps nothing.
template <typename Observer>
concept maps_points_itself = Observer::maps_points_itself;

// An observer that takes runs of points is told a run of plain points as one
// points_run event, while runs_points() holds, behind the events of the lines the
// run crossed; any other point is told as point_begins and point. Once a point is
// told, quiet_x(a) and quiet_y(b) say whether a later point with that x (or y) value
// in the same record may be left to a run: the observer then has nothing more to
// learn from it.
template <typename Observer>
concept takes_point_runs = requires(const Observer& observer, int16_t value) {
    { observer.runs_points() } -> std::same_as<bool>;
    { observer.quiet_x(value) } -> std::same_as<bool>;
    { observer.quiet_y(value) } -> std::same_as<bool>;
};
