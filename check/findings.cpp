#include "findings.h"

#include <cstdarg>

namespace {

bool counted_only(Report& report, Finding kind) {
    ++report.total;
    if (++report.counts[static_cast<int>(kind)] <= FINDINGS_SHOWN) return false;
    ++report.hidden;
    return true;
}

}  // namespace

void report_at(Report& report, Finding kind, int64_t line, int64_t column, const char* format, ...) {
    if (counted_only(report, kind)) return;
    std::fprintf(report.out, "%s:%lld:%lld: warning: ", report.file, static_cast<long long>(line),
                 static_cast<long long>(column));
    va_list args;
    va_start(args, format);
    std::vfprintf(report.out, format, args);
    va_end(args);
    std::fputc('\n', report.out);
}

void report_argument(Report& report, const char* format, ...) {
    if (counted_only(report, Finding::percent)) return;
    std::fputs("quendril-check: warning: ", report.out);
    va_list args;
    va_start(args, format);
    std::vfprintf(report.out, format, args);
    va_end(args);
    std::fputc('\n', report.out);
}

const char* quoted(const char* text, int length, char (&buffer)[96]) {
    static constexpr int SHOWN = 20;
    static constexpr char HEX[] = "0123456789ABCDEF";
    size_t used = 0;
    buffer[used++] = '"';
    for (int i = 0; i < length && i < SHOWN; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"') {
            buffer[used++] = static_cast<char>(c);
        } else {
            buffer[used++] = '\\';
            buffer[used++] = 'x';
            buffer[used++] = HEX[c >> 4];
            buffer[used++] = HEX[c & 15];
        }
    }
    if (length > SHOWN) {
        for (int i = 0; i < 3; ++i) buffer[used++] = '.';
    }
    buffer[used++] = '"';
    buffer[used] = '\0';
    return buffer;
}
