#include "pem_check.h"

#include <cerrno>
#include <cstring>

#include "line_findings.h"
#include "placement_findings.h"
#include "walk.h"

namespace {

// Every point on one spot for a reason the percent and the bounds did not already tell.
void one_spot_finding(Walk& w, const char* percent) {
    const CheckSummary& s = w.summary;
    if (!w.mapping || !w.placement.defined || w.placement.fraction.significand == 0 || s.points <= 1 ||
        s.low.x != s.high.x || s.low.y != s.high.y) {
        return;
    }
    if (w.one_point) {
        report_whole(w.report, Finding::one_spot, Level::warning,
                     "every point of the file is the same point (%d, %d), so the fill is the one spot (%d, %d)",
                     w.point_x, w.point_y, s.low.x, s.low.y);
        return;
    }
    char shown[96];
    report_argument(w.report, "percent %s: every point maps to the one spot (%d, %d); give a larger percent",
                    quoted(percent, static_cast<int>(std::strlen(percent)), shown), s.low.x, s.low.y);
}

}  // namespace

bool check_pem(CheckFiles& files, const char* percent, Report& report, CheckBuffers& buffers,
               CheckSummary& summary) {
    summary = CheckSummary{};
    FirstPassView first;
    if (!view_first_pass(files.first_pass, buffers.input, buffers.line, first)) return false;
    keep_first_reading(files.input, buffers.input.bytes_read, buffers.input.content);
    summary.converted = first.accepted;
    summary.tile_count = first.records;
    summary.extent = first.extent;
    summary.wide = is_wide(first.extent);

    Walk w{report, buffers.input, buffers.text,   buffers.place, buffers.line,
           first,  summary,       buffers.mapped, Placement{}};
    w.mapping = percent != nullptr;
    if (w.mapping) {
        const float fraction = percent_findings(report, percent);
        w.placement = plan_placement(first.extent, summary.wide, fraction);
        std::memset(buffers.mapped.known, 0, sizeof buffers.mapped.known);
    }
    start_input(w.input, files.walk);
    start_physical_text(w.text, files.positions);
    const unsigned char* first_bytes = nullptr;
    w.first_byte_count = std::min(peek_bytes(w.text, first_bytes), sizeof w.first_bytes);
    if (w.first_byte_count > 0) std::memcpy(w.first_bytes, first_bytes, w.first_byte_count);
    if (walk_header(w)) walk_body(w);
    if (w.input.read_failed || w.text.failed) return false;
    if (!summary.converted) {
        release_all_findings(report);
        return true;
    }
    summary.changed = w.input.at_end && !reading_matches(files.input, w.input.bytes_read, w.input.content);
    if (w.first.records == 0 && w.summary.records == 0 && !w.first.pas_header) {
        // Told where the input ends, behind every line that it might have been.
        report_at(w.report, Finding::no_records, w.text.line, w.text.column,
                  "no record: no line after the header begins with \"%s\", so the fill is empty (%.*s 0)",
                  PEM_RECORD_KEYWORD.data(), text_width(PAS_TILE_WORD), PAS_TILE_WORD.data());
    }
    if (peek_byte(w.text) == PEM_CTRL_Z) {
        EndAtCtrlZ end;
        end.line = w.text.line;
        end.column = w.text.column;
        // The Ctrl-Z cuts the line taken last when it stands on it.
        const bool on_its_line = end.column > 1;
        end.after_digit = on_its_line && w.last_char >= '0' && w.last_char <= '9';
        end.record_line = w.in_record ? w.record_line : 0;
        end.on_record_line = on_its_line && w.in_record;
        end.record_goes_on = w.input_ended_in_record || w.first_pass_skips || w.values_ran_out;
        ctrl_z_finding(report, end, take_rest_behind_ctrl_z(w.text));
    }
    release_all_findings(report);
    one_spot_finding(w, percent);
    return !w.text.failed;
}

const char* open_check_files(const char* name, CheckFiles& files) {
    files.input = StableInput{};
    files.input.name = name;
    for (int* fd : {&files.first_pass, &files.walk, &files.positions}) {
        InputFault fault = InputFault::none;
        *fd = open_reading(files.input, fault);
        const char* reason = nullptr;
        if (fault == InputFault::not_regular && errno == 0)
            reason = "not a regular file (quendril reads its input twice)";
        else if (fault == InputFault::changed)
            reason = "the file changed while it was read";
        else if (fault != InputFault::none)
            reason = std::strerror(errno);
        if (reason != nullptr) {
            for (int* open : {&files.first_pass, &files.walk, &files.positions}) {
                if (*open >= 0) close_handle(*open);
                *open = -1;
            }
            return reason;
        }
    }
    return nullptr;
}

const char* check_opened_files(CheckFiles& files, const char* percent, Report& report, CheckBuffers& buffers) {
    CheckSummary summary;
    const bool read = check_pem(files, percent, report, buffers, summary);
    const bool unchanged = still_unchanged(files.input, files.walk);
    for (int* fd : {&files.first_pass, &files.walk, &files.positions}) {
        close_handle(*fd);
        *fd = -1;
    }
    if (!read) return std::strerror(EIO);
    if (!unchanged || summary.changed) return "the file changed while it was read";
    print_summary(report.out, report.file, percent, summary, report);
    return nullptr;
}

void print_summary(FILE* out, const char* file, const char* percent, const CheckSummary& s, const Report& report) {
    if (!s.converted) {
        std::fprintf(out, "%s: not converted: quendril refuses the file's version\n", file);
        return;
    }
    const Extent& e = s.extent;
    if (s.records == 0) {
        std::fprintf(out, "%s: no records: the fill is empty", file);
    } else {
        std::fprintf(out, "%s: %lld record%s, %lld point%s; x %d..%d, y %d..%d (%s)", file,
                     static_cast<long long>(s.records), s.records == 1 ? "" : "s", static_cast<long long>(s.points),
                     s.points == 1 ? "" : "s", e.min_x, e.max_x, e.min_y, e.max_y, s.wide ? "wide" : "tall");
    }
    if (percent != nullptr && s.records > 0) {
        const size_t length = std::strlen(percent);
        const char* sign = length > 0 && percent[length - 1] == '%' ? "" : "%";
        char shown[96];
        quoted(percent, static_cast<int>(length), shown);
        // Without its quotes: the percent as typed, escaped where it is not printable.
        const auto width = static_cast<int>(std::strlen(shown)) - 2;
        if (s.any_mapped) {
            std::fprintf(out, "; at %.*s%s: fill x %d..%d, y %d..%d", width, shown + 1, sign, s.low.x, s.high.x,
                         s.low.y, s.high.y);
        } else {
            std::fprintf(out, "; at %.*s%s: no points", width, shown + 1, sign);
        }
    }
    if (s.outside > 0) {
        std::fprintf(out, "; %lld point%s outside the square", static_cast<long long>(s.outside),
                     s.outside == 1 ? "" : "s");
    }
    if (s.tile_count != s.records)
        std::fprintf(out, "; the %.*s line says %lld", text_width(PAS_TILE_WORD), PAS_TILE_WORD.data(),
                     static_cast<long long>(s.tile_count));
    if (report.hidden > 0) {
        std::fputs("; not shown:", out);
        const char* separator = " ";
        for (int kind = 0; kind < static_cast<int>(Finding::KINDS); ++kind) {
            const int64_t hidden = report.counts[kind] - FINDINGS_SHOWN;
            if (hidden <= 0) continue;
            std::fprintf(out, "%s%lld more \"%s\"", separator, static_cast<long long>(hidden),
                         finding_label(static_cast<Finding>(kind)));
            separator = ", ";
        }
    }
    std::fputc('\n', out);
}
