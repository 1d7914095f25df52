// The progress line: nothing for the first second, then the share drawn and the time
// on one line redrawn in place, blanks over a longer line before it, cleared at the
// end; nothing at all when it goes nowhere.
#include "progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// What the line writes to a pipe.
std::string drained(int handle) {
    std::string text;
    char block[512];
    for (ssize_t n; (n = ::read(handle, block, sizeof block)) > 0;) text.append(block, static_cast<size_t>(n));
    return text;
}

TEST(Progress, AppearsAfterASecondIsRedrawnInPlaceAndCleared) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    Progress progress;
    start_progress_on(progress, ends[1], "in.pas", 2000);
    progress.done = 100;
    show_progress(progress, 0.9);
    EXPECT_EQ(drained(ends[0]), "") << "nothing within the first second";
    show_progress(progress, 1.2);
    EXPECT_EQ(drained(ends[0]), "\rquendril-preview: in.pas: 5 % drawn, 1 s");
    progress.done = 1500;
    show_progress(progress, 1.3);
    EXPECT_EQ(drained(ends[0]), "") << "redrawn at most four times a second";
    show_progress(progress, 12.6);
    EXPECT_EQ(drained(ends[0]), "\rquendril-preview: in.pas: 75 % drawn, 13 s");
    progress.done = 4000;  // a second reading past the count stays at 100 %
    show_progress(progress, 13.0);
    EXPECT_EQ(drained(ends[0]), "\rquendril-preview: in.pas: 100 % drawn, 13 s");
    progress.done = 0;
    show_progress(progress, 14.0);
    EXPECT_EQ(drained(ends[0]), "\rquendril-preview: in.pas: 0 % drawn, 14 s  ");
    end_progress(progress);
    EXPECT_EQ(drained(ends[0]), "\r" + std::string(43, ' ') + "\r");
    end_progress(progress);
    EXPECT_EQ(drained(ends[0]), "") << "cleared once";

    // A drawing of a second or less leaves nothing; so does a line that goes nowhere.
    start_progress_on(progress, ends[1], "in.pas", 10);
    add_progress(progress, 10);
    end_progress(progress);
    start_progress_on(progress, -1, "in.pas", 10);
    show_progress(progress, 30);
    end_progress(progress);
    EXPECT_EQ(drained(ends[0]), "");
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
