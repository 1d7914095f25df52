/*
 * Turns a running count of pairs into a console line. A start call resets the state; add_progress
 * then calls look_at_clock whenever next_look is reached, which passes the elapsed time to
 * show_progress to draw if due. A negative handle switches the output off, and end_progress
 * returns to that state.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "system/system.h"

namespace {

// Pairs read between two looks at the clock: a look costs far more than a pair.
constexpr int64_t LOOK_EVERY = 1 << 16;
// The line is redrawn at most this often.
constexpr double REDRAW_EVERY = 0.25;

}  // namespace

void start_progress_on(Progress& progress, int handle, const char* name, int64_t total) {
    progress = Progress{};
    progress.handle = handle;
    // Only the pointer is kept, so the name must outlive the progress.
    progress.name = name;
    // At least 1, as show_progress divides by it.
    progress.total = std::max<int64_t>(total, 1);
    // Without a handle the count never gets there in practice, so the clock is left alone.
    progress.next_look = handle < 0 ? std::numeric_limits<int64_t>::max() : LOOK_EVERY;
    progress.start = std::chrono::steady_clock::now();
}

void start_progress(Progress& progress, bool wanted, const char* name, int64_t total) {
    start_progress_on(progress, wanted && is_terminal(STANDARD_ERROR) ? STANDARD_ERROR : -1, name, total);
}

void show_progress(Progress& progress, double seconds) {
    if (progress.handle < 0 || seconds < PROGRESS_AFTER) return;
    if (progress.shown > 0 && seconds - progress.last_shown < REDRAW_EVERY) return;
    const int64_t percent = std::min<int64_t>(progress.done, progress.total) * 100 / progress.total;
    char line[256];
    const int length = std::snprintf(line, sizeof line, "\rquendril-preview: %s: %lld %% drawn, %.0f s", progress.name,
                                     static_cast<long long>(percent), seconds);
    // snprintf returns the length the whole text would need, so a cut line counts as 255.
    size_t used = std::min(static_cast<size_t>(std::max(length, 0)), sizeof line - 1);
    // Blanks over what is left of a longer line before it.
    const size_t visible = used - 1;
    if (visible < progress.shown) {
        const size_t blanks = std::min(progress.shown - visible, sizeof line - 1 - used);
        std::memset(line + used, ' ', blanks);
        used += blanks;
    }
    write_console_text(progress.handle, line, used);
    // The widest line so far, not the latest: after 50 then 48 characters it stays 50, and
    // end_progress blanks them all.
    progress.shown = std::max(progress.shown, visible);
    progress.last_shown = seconds;
}

void look_at_clock(Progress& progress) {
    progress.next_look = progress.done + LOOK_EVERY;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - progress.start;
    show_progress(progress, elapsed.count());
}

void end_progress(Progress& progress) {
    if (progress.handle >= 0 && progress.shown > 0) {
        char line[258];
        // Leaves room for the two carriage returns.
        const size_t blanks = std::min(progress.shown, sizeof line - 2);
        line[0] = '\r';
        std::memset(line + 1, ' ', blanks);
        line[blanks + 1] = '\r';
        write_all(progress.handle, line, blanks + 2);
    }
    progress.shown = 0;
    progress.handle = -1;
    progress.next_look = std::numeric_limits<int64_t>::max();
}
