// The progress line of a long drawing. On a terminal, once a drawing has taken more
// than PROGRESS_AFTER seconds, standard error shows on one line, redrawn in place,
// the share of the file drawn and the time so far; the line is cleared at the end.
// Nothing is written when standard error is not a terminal or the line is not
// wanted (--quiet). The share counts the pairs read by every drawing reading.
#pragma once

#include <chrono>
#include <cstdint>

inline constexpr double PROGRESS_AFTER = 1.0;

struct Progress {
    int handle = -1;  // where the line goes; -1: nowhere
    const char* name = "";
    int64_t total = 1;      // pairs to read, every reading counted
    int64_t done = 0;       // pairs read so far
    int64_t next_look = 0;  // done at which the clock is looked at next
    size_t shown = 0;       // characters of the line on the terminal, 0 when none
    double last_shown = 0;  // seconds from the start at which the line was last redrawn
    std::chrono::steady_clock::time_point start;
};

// Starts the count for a drawing of total pairs of the file name; the line goes to
// standard error when wanted and it is a terminal.
void start_progress(Progress& progress, bool wanted, const char* name, int64_t total);
// The same with the line going to handle whatever it is, for the tests.
void start_progress_on(Progress& progress, int handle, const char* name, int64_t total);

// Redraws the line, if due, for the time seconds since the start.
void show_progress(Progress& progress, double seconds);
void look_at_clock(Progress& progress);

// Counts pairs more read; looks at the clock only every so many pairs.
inline void add_progress(Progress& progress, int64_t pairs) {
    progress.done += pairs;
    if (progress.done >= progress.next_look) look_at_clock(progress);
}

// Clears the line, if one is shown.
void end_progress(Progress& progress);
