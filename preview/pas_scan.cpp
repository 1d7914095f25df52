#include "pas_scan.h"

#include <cstring>
#include <memory>

namespace {

constexpr size_t BLOCK = 64 * 1024;
constexpr int END = -1;

struct Scanner {
    Scanner(FILE* file, PasSink& to, ScanError& fault) : in(file), sink(to), error(fault) {}
    FILE* in;
    PasSink& sink;
    ScanError& error;
    long line = 1;
    size_t position = 0;
    size_t length = 0;
    bool failed = false;
    unsigned char block[BLOCK];
};

int peek(Scanner& s) {
    if (s.position == s.length) {
        s.length = std::fread(s.block, 1, BLOCK, s.in);
        s.position = 0;
        if (s.length == 0) {
            s.failed = std::ferror(s.in) != 0;
            return END;
        }
    }
    return s.block[s.position];
}

int take(Scanner& s) {
    const int c = peek(s);
    if (c != END) ++s.position;
    return c;
}

bool fail(Scanner& s, const char* what) {
    s.error.line = s.failed ? 0 : s.line;
    std::snprintf(s.error.what, sizeof s.error.what, "%s", s.failed ? "cannot read the file" : what);
    return false;
}

// The CR LF that ends every line.
bool take_line_end(Scanner& s) {
    if (peek(s) == END) return fail(s, "the file ends in the middle of a line");
    if (peek(s) == '\n') return fail(s, "line ends with LF alone, not CR LF");
    if (take(s) != '\r') return fail(s, "expected the end of the line (CR LF)");
    if (take(s) != '\n') return fail(s, "CR not followed by LF");
    ++s.line;
    return true;
}

bool take_text(Scanner& s, const char* text, const char* what) {
    for (; *text != '\0'; ++text) {
        if (take(s) != static_cast<unsigned char>(*text)) return fail(s, what);
    }
    return true;
}

// A signed decimal integer as quendril writes it: an optional minus, 1 to 18 digits.
bool take_integer(Scanner& s, int64_t& value, const char* what) {
    const bool negative = peek(s) == '-';
    if (negative) take(s);
    int digits = 0;
    value = 0;
    while (peek(s) >= '0' && peek(s) <= '9') {
        if (++digits > 18) return fail(s, "number too long");
        value = value * 10 + (take(s) - '0');
    }
    if (digits == 0) return fail(s, what);
    if (negative) value = -value;
    return true;
}

void include_pair(PasSink& sink, int64_t x, int64_t y) {
    if (!sink.any_pair) {
        sink.min_x = sink.max_x = x;
        sink.min_y = sink.max_y = y;
        sink.any_pair = true;
    }
    if (x < sink.min_x) sink.min_x = x;
    if (x > sink.max_x) sink.max_x = x;
    if (y < sink.min_y) sink.min_y = y;
    if (y > sink.max_y) sink.max_y = y;
    if (sink.svg != nullptr) std::fprintf(sink.svg, "%lld,%lld ", static_cast<long long>(x), static_cast<long long>(y));
}

// One record from behind its "@TILELINE " to the end of its closing pair's line.
bool take_record(Scanner& s) {
    const long first_line = s.line;
    int64_t index = 0;
    int64_t pair_count = 0;
    if (!take_integer(s, index, "tile index is not an integer") || !take_text(s, " ", "expected a blank")) return false;
    if (!take_integer(s, pair_count, "pair count is not an integer") || !take_text(s, " ", "expected a blank")) {
        return false;
    }
    if (s.sink.svg != nullptr) std::fputs("<polygon points=\"", s.sink.svg);
    int64_t pairs = 0;
    for (;;) {
        int64_t x = 0;
        int64_t y = 0;
        if (!take_integer(s, x, "coordinate is not an integer") || !take_text(s, " ", "expected a blank")) return false;
        if (!take_integer(s, y, "coordinate is not an integer")) return false;
        include_pair(s.sink, x, y);
        ++pairs;
        if (peek(s) != ' ') break;
        take(s);
        if (peek(s) == '\\') {
            take(s);
            if (!take_line_end(s)) return false;
        }
    }
    if (!take_line_end(s)) return false;
    // A record without points still closes with one pair.
    const int64_t expected = pair_count >= 1 ? pair_count : 1;
    if (pairs != expected) {
        std::snprintf(s.error.what, sizeof s.error.what,
                      "record %lld: pair count says %lld, the record holds %lld pairs", static_cast<long long>(index),
                      static_cast<long long>(pair_count), static_cast<long long>(pairs));
        s.error.line = first_line;
        return false;
    }
    if (s.sink.svg != nullptr) std::fputs("\"/>\n", s.sink.svg);
    ++s.sink.records;
    return true;
}

}  // namespace

bool scan_pas(FILE* in, PasSink& sink, ScanError& error) {
    const auto s = std::make_unique<Scanner>(in, sink, error);
    bool ok = take_text(*s, "@VERSION 10000", "missing header line \"@VERSION 10000\"") && take_line_end(*s) &&
              take_line_end(*s) && take_text(*s, "@SYSENV 0", "missing header line \"@SYSENV 0\"") &&
              take_line_end(*s) && take_text(*s, "@TILE ", "missing header line \"@TILE \"");
    int64_t count = 0;
    ok = ok && take_integer(*s, count, "tile count is not an integer") && take_line_end(*s);
    while (ok && peek(*s) != END) {
        ok = take_text(*s, "@TILELINE ", "expected a record (\"@TILELINE \")") && take_record(*s);
    }
    if (ok && s->failed) ok = fail(*s, "cannot read the file");
    return ok;
}
