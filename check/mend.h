// quendril-check's mending: where the file's own text says plainly what was meant,
// the bytes that make quendril read something else are replaced, so that the file
// then converts to what its text says. A mend works on the whole file in memory,
// from the places where the check told the findings it may mend (Report's anchors):
// - a UTF-8 byte-order mark at the start is removed;
// - UTF-16 text that is plain ASCII is saved as ASCII;
// - in a file with no line feed at all, every carriage return becomes CR LF;
// - a record line over the limit is split at blanks between two point values, each
//   such blank replaced by a backslash and a line end, so that every value is read;
// - a Ctrl-Z without which the file reads the same is removed, with what stands
//   behind it when that is only line ends.
// Everything else is left, each kind with the reason why what was meant is a guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "findings.h"
#include "pem_check.h"
#include "system/stable_file.h"

// The most rounds of check and mend: a mend can bring out what the check could not
// see before it (the body of a file refused for its byte-order mark).
inline constexpr int MEND_ROUNDS = 64;

struct Mended {
    std::vector<unsigned char> bytes;  // the mended file
    std::vector<Fix> fixes;            // the first round's: ranges of the file as given
    std::vector<unsigned char> texts;  // their replacement texts, which fixes point into
    int64_t mended[static_cast<int>(Finding::KINDS)] = {};    // findings mended, over every round
    int64_t unmended[static_cast<int>(Finding::KINDS)] = {};  // the findings of the mended file: what was left
    int rounds = 0;        // rounds that mended something
    bool complete = true;  // the last round mended nothing: mending the result changes nothing
};

// One round: the fixes of the findings that report, the check of bytes[0, size),
// anchored, in file order, with their texts; how many findings of each kind they mend.
void plan_fixes(const unsigned char* bytes, size_t size, const Report& report, std::vector<Fix>& fixes,
                std::vector<unsigned char>& texts, int64_t (&mended)[static_cast<int>(Finding::KINDS)]);

// The bytes with fixes (in file order, not overlapping) applied.
void apply_fixes(const unsigned char* bytes, size_t size, const std::vector<Fix>& fixes,
                 std::vector<unsigned char>& into);

// Checks bytes[0, size) as a file of its own, silently, without a percent: the
// report's counts and anchors. False when the scratch copies cannot be made or read.
bool check_copy(const unsigned char* bytes, size_t size, Report& report, CheckBuffers& buffers,
                CheckSummary& summary);

// Mends the file bytes[0, size), whose check is report: the first round from that
// report, every later round from a check of the last round's result, until a round
// mends nothing or MEND_ROUNDS have. False when a check of a copy fails.
bool mend_pem(const unsigned char* bytes, size_t size, const Report& report, CheckBuffers& buffers, Mended& out);

// The whole file, read through input's rules (its opening, and unchanged to its end):
// false, reason set, when it cannot be.
bool read_whole_file(StableInput& input, std::vector<unsigned char>& bytes, ContentHash& hash, const char*& reason);

// What the mend of a finding of kind does, in a few words ("" for a kind never mended).
const char* mend_description(Finding kind);

// Why a finding of kind is not mended: what was meant is a guess, or the mend could
// not be made.
const char* unmended_reason(Finding kind);
