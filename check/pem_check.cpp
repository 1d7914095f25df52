#include "pem_check.h"

#include <cstring>

#include "placement_findings.h"
#include "walk.h"

bool check_pem(const CheckFiles& files, const char* percent, Report& report, CheckBuffers& buffers,
               CheckSummary& summary) {
    summary = CheckSummary{};
    FirstPassView first;
    if (!view_first_pass(files.first_pass, buffers.input, buffers.line, first)) return false;
    const ContentHash first_content = buffers.input.content;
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
    if (walk_header(w)) walk_body(w);
    if (w.input.read_failed || w.text.failed) return false;
    if (!summary.converted) return true;
    summary.changed = w.input.at_end && !same_content(first_content, w.input.content);
    // Every point on one spot for a reason the percent and the bounds did not already tell.
    const CheckSummary& s = summary;
    if (w.mapping && w.placement.defined && w.placement.fraction.significand != 0 && s.points > 1 &&
        s.low.x == s.high.x && s.low.y == s.high.y) {
        report_argument(report, "percent \"%s\": every point maps to the one spot (%d, %d)", percent, s.low.x, s.low.y);
    }
    if (peek_byte(w.text) == PEM_CTRL_Z) {
        const int64_t line = w.text.line;
        const int64_t col = w.text.column;
        const int64_t lost = count_record_lines_left(w.text);
        report_at(report, Finding::ctrl_z, line, col,
                  "Ctrl-Z: the input ends here, and the %lld %.*s line%s behind it %s lost",
                  static_cast<long long>(lost), text_width(PEM_KEYWORD), PEM_KEYWORD.data(), lost == 1 ? "" : "s",
                  lost == 1 ? "is" : "are");
    }
    return !w.text.failed;
}

void print_summary(FILE* out, const char* file, const char* percent, const CheckSummary& s, const Report& report) {
    if (!s.converted) {
        std::fprintf(out, "%s: not converted: quendril refuses the file's version\n", file);
        return;
    }
    const Extent& e = s.extent;
    std::fprintf(out, "%s: %lld record%s, %lld point%s; x %d..%d, y %d..%d (%s)", file,
                 static_cast<long long>(s.records), s.records == 1 ? "" : "s", static_cast<long long>(s.points),
                 s.points == 1 ? "" : "s", e.min_x, e.max_x, e.min_y, e.max_y, s.wide ? "wide" : "tall");
    if (percent != nullptr) {
        const size_t length = std::strlen(percent);
        const char* sign = length > 0 && percent[length - 1] == '%' ? "" : "%";
        if (s.any_mapped) {
            std::fprintf(out, "; at %s%s: fill x %d..%d, y %d..%d", percent, sign, s.low.x, s.high.x, s.low.y,
                         s.high.y);
        } else {
            std::fprintf(out, "; at %s%s: no points", percent, sign);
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
        std::fprintf(out, "; %lld more finding%s not shown", static_cast<long long>(report.hidden),
                     report.hidden == 1 ? "" : "s");
    }
    std::fputc('\n', out);
}
