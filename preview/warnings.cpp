/*
 * Compares the figures of a finished Measure with one another and prints a line for each oddity
 * found. The checks are independent, so one fill can draw several warnings, in the order they
 * stand here. Nothing is returned to the caller.
 */
#include "warnings.h"

#include <cstdarg>
#include <cstdio>

#include "system/console_print.h"

namespace {

// The attribute has the compiler check the arguments against the format; a text beyond 399
// characters is cut.
[[gnu::format(printf, 2, 3)]] void warn(const char* pas_name, const char* format, ...) {
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    print_text(stderr, "quendril-preview: %s: warning: %s\n", pas_name, text);
}

// int64_t is long on some platforms, while %lld needs long long.
long long ll(int64_t v) { return static_cast<long long>(v); }

// "s" where count asks for a plural.
const char* plural(int64_t count) { return count == 1 ? "" : "s"; }

}  // namespace

void print_warnings(const char* pas_name, const Measure& m) {
    if (m.lf_alone_line > 0) {
        warn(pas_name,
             "line %ld ends in LF alone, not CR LF: quendril never writes such a file, and a machine may refuse it",
             m.lf_alone_line);
    }
    if (m.tile_count != m.records)
        warn(pas_name, "the @TILE line says %lld, the file holds %lld record%s", ll(m.tile_count), ll(m.records),
             plural(m.records));
    if (m.records == 0) warn(pas_name, "the file holds no records: the fill is empty");
    if (m.empty_records > 0) {
        warn(pas_name, "%lld record%s without points, the first tile %lld at line %ld: it closes on one pair alone",
             ll(m.empty_records), plural(m.empty_records), ll(m.first_empty.index), m.first_empty.line);
    }
    // Without points the bounds describe nothing, hence the first test.
    if (m.points > 0 && m.min_x == m.max_x && m.min_y == m.max_y)
        warn(pas_name, "every point lies on one spot, (%lld, %lld): the fill has no area", ll(m.min_x), ll(m.min_y));
    // The suffix carries the verb too: "1 point lies", "2 points lie".
    if (m.outside > 0) {
        warn(pas_name, "%lld point%s outside the fill square, drawn in orange", ll(m.outside),
             m.outside == 1 ? " lies" : "s lie");
    }
}
