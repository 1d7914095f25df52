/*
 * Runs both of the converter's passes over one file with the output dropped, and turns what they
 * meet into findings and a summary. open_check_files prepares the descriptors; check_opened_files
 * then runs check_pem, tests that the file stayed the same, closes the descriptors and prints the
 * summary as text or JSON. Inside check_pem the first pass must finish before the second, because
 * the second needs its record count and extent, and an Observed record carries the state shared
 * between the observer's calls. The Report gathers findings throughout, and its counts per kind
 * feed the closing part of either format.
 */
#include "pem_check.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>

#include "front_end/fill_fraction.h"

#include "line_findings.h"
#include "placement_findings.h"
#include "observed.h"
#include "convert/observed_runs.h"
#include "system/console_print.h"

namespace {

// Every point on one spot for a reason the percent and the bounds did not already tell.
void one_spot_finding(const Observed& o, const char* percent) {
    const CheckSummary& s = o.summary;
    // The bounds in s are meaningful only once mapped_bounds has run over a finished walk, which
    // is why check_pem calls this last. Equal low and high on both axes mean that every mapped
    // point fell together.
    if (!o.mapping || !o.placement.defined || o.placement.fraction.significand == 0 || s.points == 0 ||
        s.low.x != s.high.x || s.low.y != s.high.y) {
        return;
    }
    // Causes are tried from the narrowest outwards: one point in the file, then boxes without any
    // size, and only then a percent too small to keep points apart. The last needs at least two
    // points, since a single point is one spot at any percent.
    if (o.one_point) {
        report_whole(o.report, Finding::one_spot, Level::warning,
                     "every point of the file is the same point (%d, %d), so the fill is the one spot (%d, %d)",
                     o.point_x, o.point_y, s.low.x, s.low.y);
        return;
    }
    if (o.first.any_box && o.first.low_x == o.first.high_x && o.first.low_y == o.first.high_y) {
        report_whole(o.report, Finding::one_spot, Level::warning,
                     "every box is the one spot (%d, %d), so every point maps to the one spot (%d, %d)", o.first.low_x,
                     o.first.low_y, s.low.x, s.low.y);
        return;
    }
    if (s.points <= 1) return;
    char shown[96];
    report_argument(o.report, "percent %s: every point maps to the one spot (%d, %d); give a larger percent",
                    quoted(percent, static_cast<int>(std::strlen(percent)), shown), s.low.x, s.low.y);
}

}  // namespace

bool check_pem(CheckFiles& files, const char* percent, Report& report, CheckBuffers& buffers,
               CheckSummary& summary) {
    summary = CheckSummary{};
    FirstPassView first;
    // False means a failed read only. A refused version mark comes back as true with
    // first.accepted false, and the walk still goes over the header.
    if (!view_first_pass(files.first_pass, buffers.input, buffers.line, first)) return false;
    // Must happen before buffers.input is started again for the walk, which reuses it: the byte
    // count and content of the first pass are what reading_matches compares with later.
    keep_first_reading(files.input, buffers.input.bytes_read, buffers.input.content);
    summary.converted = first.accepted;
    summary.tile_count = first.records;
    summary.extent = first.extent;
    summary.wide = is_wide(first.extent);

    FirstPassCursor cursor;
    Observed o{report, buffers.input, summary, first, cursor, buffers.crs[0], buffers.crs[1], buffers.mapped, Placement{}};
    // The buffers may come from an earlier check. A count of zero is enough to empty a list of
    // carriage returns, as entries at or beyond runs have no meaning.
    o.pending_crs.runs = o.crs.runs = 0;
    o.mapping = percent != nullptr;
    // Without a percent the passes still need a fraction, so 1 is used, and o.mapping keeps the
    // results of mapping out of the findings and the summary.
    const float fraction = o.mapping ? percent_findings(report, percent) : 1.0F;
    o.placement = plan_placement(first.extent, summary.wide, fraction);
    // Has to precede the test of buffers.mapped.x below: with a percent, a null x turns the
    // reading by runs off, as a Ctrl-Z does with or without one.
    if (o.mapping) prepare_mapped(buffers.mapped, o.placement);
    // The first pass met the same Ctrl-Z, if any.
    o.runs = buffers.runs && !buffers.input.ctrl_z && (!o.mapping || buffers.mapped.x != nullptr);
    o.first_bytes = first.first_bytes;
    o.first_byte_count = first.first_byte_count;

    start_input(buffers.input, files.walk);
    const SecondPassObserver observer{&o};
    const bool accepted = read_pem_header(buffers.input, buffers.line, [](int, const Line&) {}, observer);
    if (accepted) {
        // The output has no descriptor behind it, so discard must be set before write_pas_file
        // makes its first byte.
        start_output(buffers.output, -1);
        buffers.output.discard = true;
        write_pas_file(buffers.input, buffers.output, buffers.cache, first.records, first.extent, summary.wide,
                       fraction, observer);
        if (o.mapping) mapped_bounds(buffers.mapped, summary);
    }
    // Tested before anything is concluded from the walk: one cut short by a failed read could look
    // like a file without records.
    if (buffers.input.read_failed) return false;
    if (!summary.converted) {
        release_all_findings(report);
        return true;
    }
    // The two readings are compared only where the walk reached the end of the input; otherwise
    // changed stays false and still_unchanged in check_opened_files is the remaining test.
    summary.changed = buffers.input.at_end && !reading_matches(files.input, buffers.input.bytes_read, buffers.input.content);
    // Both passes must have found nothing, and a file that begins like a PAS file is left out. The
    // column counts from 1: with 120 bytes read and the last line starting at offset 115, it is 6.
    if (first.records == 0 && summary.records == 0 && !first.pas_header) {
        // Told where the input ends, behind every line that it might have been.
        report_at(report, Finding::no_records, o.line_no,
                  static_cast<int64_t>(buffers.input.bytes_read - o.line_start) + 1,
                  "no record: no line after the header begins with \"%s\", so the fill is empty (%.*s 0)",
                  PEM_RECORD_KEYWORD.data(), text_width(PAS_TILE_WORD), PAS_TILE_WORD.data());
    }
    if (o.ctrl_z) {
        // Both passes once more, as if the Ctrl-Z were not there.
        FirstPassView other;
        // This reading has its own input and line, so buffers.input keeps the state of the real
        // walk. The output is shared, as it is still set to discard.
        if (!view_first_pass(files.first_without, buffers.beside, buffers.beside_line, other, o.ctrl_z_offset))
            return false;
        uint64_t reading = READING_START;
        if (other.accepted) {
            start_input(buffers.beside, files.second_without);
            buffers.beside.skip_at = o.ctrl_z_offset;
            read_pem_header(buffers.beside, buffers.beside_line);
            write_pas_file(buffers.beside, buffers.output, buffers.cache, other.records, other.extent,
                           is_wide(other.extent), 1.0F, ReadingObserver{&reading});
            if (buffers.beside.read_failed) return false;
        }
        // One difference is enough: a refused header, another record count, other box values in
        // the first pass or other values in the second. Where the header is refused, reading was
        // never filled, but the first test already decides.
        o.reads_otherwise = !other.accepted || other.records != first.records || other.reading != first.reading ||
                            reading != o.reading;
    }
    finish_observed(o);
    release_all_findings(report);
    one_spot_finding(o, percent);
    return !buffers.input.read_failed;
}

const char* open_check_files(const char* name, CheckFiles& files) {
    files.input = StableInput{};
    files.input.name = name;
    // Every opening gets the same files.input, so the later ones are held against what the first
    // one found, and a file replaced in between is told as changed.
    for (int* fd : {&files.first_pass, &files.walk, &files.first_without, &files.second_without}) {
        InputFault fault = InputFault::none;
        *fd = open_reading(files.input, fault);
        const char* reason = nullptr;
        // An errno of 0 marks a file that opened but is of the wrong kind; with errno set, the
        // system's own text is the better reason. It is fetched before close_check_files, which
        // could overwrite errno.
        if (fault == InputFault::not_regular && errno == 0)
            reason = "not a regular file (quendril reads its input twice)";
        else if (fault == InputFault::changed)
            reason = "the file changed while it was read";
        else if (fault != InputFault::none)
            reason = std::strerror(errno);
        if (reason != nullptr) {
            close_check_files(files);
            return reason;
        }
    }
    return nullptr;
}

void close_check_files(CheckFiles& files) {
    // Descriptors at -1 are skipped and closed ones become -1, so this serves a half-finished
    // open_check_files and may be called twice.
    for (int* fd : {&files.first_pass, &files.walk, &files.positions, &files.first_without, &files.second_without}) {
        if (*fd >= 0) close_handle(*fd);
        *fd = -1;
    }
}

const char* check_opened_files(CheckFiles& files, const char* percent, Report& report, CheckBuffers& buffers) {
    CheckSummary summary;
    const bool read = check_pem(files, percent, report, buffers, summary);
    // Needs files.walk still open, so it comes before the closing, even though its answer is not
    // used when the read failed.
    const bool unchanged = still_unchanged(files.input, files.walk);
    close_check_files(files);
    if (!read) return std::strerror(EIO);
    if (!unchanged || summary.changed) return "the file changed while it was read";
    if (report.format == ReportFormat::json) {
        print_summary_json(report.out, percent, summary, report);
    } else {
        print_summary(report.out, report.file, percent, summary, report);
    }
    return nullptr;
}

void print_summary(FILE* out, const char* file, const char* percent, const CheckSummary& s, const Report& report) {
    if (!s.converted) {
        print_text(out, "%s: not converted: quendril refuses the file's version\n", file);
        return;
    }
    const Extent& e = s.extent;
    if (s.records == 0) {
        print_text(out, "%s: no records: the fill is empty", file);
    } else {
        print_text(out, "%s: %lld record%s, %lld point%s; x %d..%d, y %d..%d (%s)", file,
                     static_cast<long long>(s.records), s.records == 1 ? "" : "s", static_cast<long long>(s.points),
                     s.points == 1 ? "" : "s", e.min_x, e.max_x, e.min_y, e.max_y, s.wide ? "wide" : "tall");
    }
    if (percent != nullptr && s.records > 0) {
        // The percent as it is read: as typed where all of it is the number, else the number and the text.
        const std::string_view text(percent);
        size_t end = 0;
        const double value = read_percent(text, end);
        char as_read[160];
        // "50" and "50%" both print as "50%". "50abc" prints as 50% with the typed text behind it,
        // and "150" as 100% likewise. The negated comparison lets a NaN through as typed, which a
        // plain "at most 100" would not.
        if (end > 0 && (end == text.size() || text.substr(end) == "%") && !(value > 100)) {
            std::snprintf(as_read, sizeof as_read, "%.*s%%", static_cast<int>(end), percent);
        } else {
            char shown[96];
            std::snprintf(as_read, sizeof as_read, "%g%% (from %s)", value > 100 ? 100.0 : value,
                          quoted(percent, static_cast<int>(text.size()), shown));
        }
        if (s.any_mapped) {
            print_text(out, "; at %s: fill x %d..%d, y %d..%d", as_read, s.low.x, s.high.x, s.low.y, s.high.y);
        } else {
            print_text(out, "; at %s: no points", as_read);
        }
    }
    if (s.outside > 0) {
        print_text(out, "; %lld point%s outside the square", static_cast<long long>(s.outside),
                     s.outside == 1 ? "" : "s");
    }
    if (s.tile_count != s.records)
        print_text(out, "; the %.*s line says %lld", text_width(PAS_TILE_WORD), PAS_TILE_WORD.data(),
                     static_cast<long long>(s.tile_count));
    if (report.hidden > 0) {
        print_text(out, "; not shown:");
        const char* separator = " ";
        for (int kind = 0; kind < static_cast<int>(Finding::KINDS); ++kind) {
            // Findings of one kind beyond FINDINGS_SHOWN are counted but not printed: a kind met
            // FINDINGS_SHOWN + 3 times gives "3 more".
            const int64_t hidden = report.counts[kind] - FINDINGS_SHOWN;
            if (hidden <= 0) continue;
            print_text(out, "%s%lld more \"%s\"", separator, static_cast<long long>(hidden),
                         finding_label(static_cast<Finding>(kind)));
            separator = ", ";
        }
    }
    print_text(out, "\n");
}

namespace {

void print_bounds_json(FILE* out, int min_x, int max_x, int min_y, int max_y) {
    std::fprintf(out, "{\"x_min\": %d, \"x_max\": %d, \"y_min\": %d, \"y_max\": %d}", min_x, max_x, min_y,
                 max_y);
}

// A number as JSON, to digits significant digits: null where it is not finite.
void print_number_json(FILE* out, double value, int digits) {
    if (std::isfinite(value)) {
        std::fprintf(out, "%.*g", digits, value);
    } else {
        std::fputs("null", out);
    }
}

}  // namespace

// Ends with a comma on either path, so the caller must write another member behind it.
void print_percent_json(FILE* out, const char* percent) {
    std::fputs("  \"percent\": ", out);
    if (percent == nullptr) {
        std::fputs("null,\n", out);
        return;
    }
    const std::string_view text(percent);
    size_t end = 0;
    const double value = read_percent(text, end);
    std::fputs("{\"given\": ", out);
    write_json_string(out, percent, text.size());
    std::fputs(", \"as_read\": ", out);
    // 17 significant digits restore a double exactly, so 33.3 is written as 33.299999999999997. A
    // NaN fails the comparison with 100 and becomes null, while positive infinity is clamped to
    // 100.
    print_number_json(out, value > 100 ? 100.0 : value, 17);
    std::fputs(", \"fill_fraction\": ", out);
    print_number_json(out, static_cast<double>(read_fill_fraction(text)), 9);  // enough for a float
    std::fputs("},\n", out);
}

// Begins by closing an array, so the caller must have opened the document and its findings array
// before the first finding was told.
void print_counts_json(FILE* out, const Report& report) {
    std::fputs("\n  ],\n  \"counts\": {", out);
    for (int kind = 0; kind < static_cast<int>(Finding::KINDS); ++kind) {
        std::fprintf(out, "%s\"%s\": %lld", kind > 0 ? ", " : "", finding_name(static_cast<Finding>(kind)),
                     static_cast<long long>(report.counts[kind]));
    }
    std::fputs("},\n  \"not_shown\": {", out);
    const char* separator = "";
    for (int kind = 0; kind < static_cast<int>(Finding::KINDS); ++kind) {
        const int64_t hidden = report.counts[kind] - FINDINGS_SHOWN;
        if (hidden <= 0) continue;
        std::fprintf(out, "%s\"%s\": %lld", separator, finding_name(static_cast<Finding>(kind)),
                     static_cast<long long>(hidden));
        separator = ", ";
    }
    std::fprintf(out, "},\n  \"notes\": %lld,\n  \"warnings\": %lld,\n",
                 static_cast<long long>(report.total - report.warnings), static_cast<long long>(report.warnings));
}

// Here percent only decides whether fill_bounds can be given; print_percent_json writes the
// percent itself. The text ends with a comma, leaving the last member and the closing brace to the
// caller.
void print_summary_json(FILE* out, const char* percent, const CheckSummary& s, const Report& report) {
    print_counts_json(out, report);
    std::fprintf(out, "  \"summary\": {\"converted\": %s", s.converted ? "true" : "false");
    if (s.converted) {
        const Extent& e = s.extent;
        std::fprintf(out, ", \"records\": %lld, \"points\": %lld, \"tile_count\": %lld, \"bounds\": ",
                     static_cast<long long>(s.records), static_cast<long long>(s.points),
                     static_cast<long long>(s.tile_count));
        // Without records the extent holds no measured box, so null is written instead of numbers
        // that would look like bounds.
        if (s.records > 0) {
            print_bounds_json(out, e.min_x, e.max_x, e.min_y, e.max_y);
            std::fprintf(out, ", \"orientation\": \"%s\"", s.wide ? "wide" : "tall");
        } else {
            std::fputs("null, \"orientation\": null", out);
        }
        std::fputs(", \"fill_bounds\": ", out);
        if (percent != nullptr && s.records > 0 && s.any_mapped) {
            print_bounds_json(out, s.low.x, s.high.x, s.low.y, s.high.y);
        } else {
            std::fputs("null", out);
        }
        std::fprintf(out, ", \"points_outside\": %lld", static_cast<long long>(s.outside));
    }
    std::fputs("},\n", out);
}
