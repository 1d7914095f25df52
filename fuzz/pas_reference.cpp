#include "pas_reference.h"

namespace {

// The format's words and rules, spelled here again so that a fault in the engine's
// own spelling of them shows.
constexpr std::string_view HEADER[] = {"@VERSION 10000", "", "@SYSENV 0"};
constexpr int64_t MOST_PAIRS = 32768;  // a point count of 32767 and the closing pair

// The text and where the reading stands in it.
struct Reader {
    std::string_view text;
    size_t at = 0;
    long line = 1;
    PasReading& reading;

    void add(PasItem kind, int64_t a = 0, int64_t b = 0, long where = 0) { reading.items.push_back({kind, a, b, where}); }

    // The fault, told on line where.
    bool fault(long where) {
        add(PasItem::fault, 0, 0, where);
        return false;
    }

    bool literal(std::string_view word) {
        if (text.substr(at, word.size()) != word) return fault(line);
        at += word.size();
        return true;
    }

    // CR LF, or LF alone, which is read alike and noted.
    bool line_end() {
        if (next_is('\n')) {
            ++at;
            if (reading.lf_alone_line == 0) reading.lf_alone_line = line;
        } else if (!literal("\r\n")) {
            return false;
        }
        ++line;
        return true;
    }

    bool next_is(char c) const { return at < text.size() && text[at] == c; }

    // An optional minus and 1 to 18 digits, no digit behind them.
    bool integer(int64_t& value) {
        const bool negative = next_is('-');
        const size_t first = at + (negative ? 1 : 0);
        size_t end = first;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == first || end - first > 18) return fault(line);
        value = 0;
        for (size_t i = first; i < end; ++i) value = value * 10 + (text[i] - '0');
        if ((text[first] == '0' && end - first > 1) || (negative && value == 0)) reading.canonical = false;
        if (negative) value = -value;
        at = end;
        return true;
    }
};

bool header(Reader& r) {
    int64_t tile_count = 0;
    for (const std::string_view line : HEADER) {
        if (!r.literal(line) || !r.line_end()) return false;
    }
    if (!r.literal("@TILE ") || !r.integer(tile_count) || !r.line_end()) return false;
    r.add(PasItem::tile_count, tile_count);
    return true;
}

// "@TILELINE index pairs " and the pairs, each behind a blank and, on a new line,
// behind a backslash, then the line end.
bool record(Reader& r) {
    const long head_line = r.line;
    int64_t index = 0;
    int64_t pair_count = 0;
    if (!r.literal("@TILELINE ") || !r.integer(index) || !r.literal(" ") || !r.integer(pair_count) ||
        !r.literal(" ")) {
        return false;
    }
    if (index != r.reading.records) return r.fault(head_line);
    ++r.reading.records;
    r.add(PasItem::record, index, pair_count, head_line);
    for (int64_t pairs = 1;; ++pairs) {
        int64_t x = 0;
        int64_t y = 0;
        if (!r.integer(x) || !r.literal(" ") || !r.integer(y)) return false;
        if (pairs > MOST_PAIRS) return r.fault(head_line);
        r.add(PasItem::pair, x, y);
        if (!r.next_is(' ')) {
            if (!r.line_end()) return false;
            // A count of 0 or less still closes with one pair.
            if (pairs != (pair_count >= 1 ? pair_count : 1)) return r.fault(head_line);
            r.add(PasItem::record_end);
            return true;
        }
        ++r.at;
        if (r.next_is('\\')) {
            ++r.at;
            if (!r.line_end()) return false;
        }
    }
}

}  // namespace

void read_pas_reference(std::string_view text, PasReading& reading) {
    reading.items.clear();
    reading.accepted = false;
    reading.canonical = true;
    reading.lf_alone_line = 0;
    reading.records = 0;
    Reader r{text, 0, 1, reading};
    if (!header(r)) return;
    while (r.at < text.size()) {
        if (!record(r)) return;
    }
    r.add(PasItem::end);
    reading.accepted = true;
}
