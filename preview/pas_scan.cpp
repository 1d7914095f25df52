#include "pas_scan.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "convert/pas_format.h"
#include "system/system.h"

namespace {

constexpr int END = -1;

int peek(PasScanner& s) {
    if (s.position == s.length) {
        if (s.failed) return END;
        if (s.length > 0) s.last_byte = s.block[s.length - 1];
        const int64_t got = read_block(s.fd, s.block, sizeof s.block);
        if (got < 0) {
            s.failed = true;
            s.read_error = errno;
        }
        s.position = 0;
        s.length = got > 0 ? static_cast<size_t>(got) : 0;
        hash_bytes(s.content, s.block, s.length);
        s.bytes_read += s.length;
        if (s.length == 0) return END;
    }
    return s.block[s.position];
}

int take(PasScanner& s) {
    const int c = peek(s);
    if (c != END) ++s.position;
    return c;
}

bool fail(PasScanner& s, ScanError& error, const char* what) {
    error.line = s.failed ? 0 : s.line;
    error.errno_value = s.failed ? s.read_error : 0;
    std::snprintf(error.what, sizeof error.what, "%s", s.failed ? std::strerror(s.read_error) : what);
    return false;
}

constexpr char CUT[] = "the file ends in the middle of a line";
constexpr char BLANK_AT_END[] = "a blank at the end of the line";

// The byte taken last: '\n' before the first.
int last_taken(const PasScanner& s) { return s.position > 0 ? s.block[s.position - 1] : s.last_byte; }

// The fault what at byte c, unless c is the end of a file cut inside a line.
bool fail_at(PasScanner& s, ScanError& e, int c, const char* what) {
    return fail(s, e, c == END && !s.failed && s.last_byte != '\n' ? CUT : what);
}

// The CR LF that ends every line, or an LF alone, as a checkout or an editor may
// leave it: read alike, the first such line kept.
bool take_line_end(PasScanner& s, ScanError& e) {
    if (peek(s) == END) return fail(s, e, CUT);
    if (peek(s) == '\n') {
        take(s);
        if (s.lf_alone_line == 0) s.lf_alone_line = s.line;
        ++s.line;
        return true;
    }
    const int c = take(s);
    if (c == ' ' && (peek(s) == '\r' || peek(s) == '\n')) return fail(s, e, BLANK_AT_END);
    if (c != '\r') return fail(s, e, "expected the end of the line (CR LF)");
    const int after = take(s);
    if (after != '\n') return fail_at(s, e, after, "CR not followed by LF");
    ++s.line;
    return true;
}

constexpr char HEADER_MISSING[] = "missing header line \"%.*s\"";

// text, or the fault what, in which a "%.*s" quotes text. A header line cut short is
// told as missing, anything else cut short as a cut.
bool take_text(PasScanner& s, ScanError& e, std::string_view text, const char* what) {
    for (const char c : text) {
        const int got = take(s);
        if (got == static_cast<unsigned char>(c)) continue;
        char told[sizeof e.what];
        std::snprintf(told, sizeof told, what, static_cast<int>(text.size()), text.data());
        return what == HEADER_MISSING ? fail(s, e, told) : fail_at(s, e, got, told);
    }
    return true;
}

constexpr int MOST_DIGITS = 18;  // 10^18 - 1 and its negative lie within 64 bits
// The most bytes a number and the byte behind it take: minus, digits, one digit too many
// (at least the 1 + 8 that number_at reads at once).
constexpr size_t LONGEST = 1 + MOST_DIGITS + 1;

// The number at p, read in place, p then behind it: false, p anywhere, when there is
// none or it is too long. The block must hold LONGEST bytes from p.
inline bool number_at(const unsigned char*& p, int64_t& value) {
    const bool negative = *p == '-';
    const unsigned char* const first = p + negative;
    // Up to 7 digits at once: the 8 bytes from the first as one word, the first byte lowest.
    uint64_t word;
    std::memcpy(&word, first, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    // Nonzero in every byte that is no digit: its high half not 3, or its low half over 9.
    const uint64_t no_digit = ((word & 0xF0F0F0F0F0F0F0F0) ^ 0x3030303030303030) |
                              (((word & 0x0F0F0F0F0F0F0F0F) + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0);
    if (no_digit != 0) {
        const int digits = std::countr_zero(no_digit) / 8;
        if (digits == 0) return false;
        // The digits moved to the word's top bytes, the first highest-valued, then combined
        // two, four and eight at a time.
        uint64_t v = (word & 0x0F0F0F0F0F0F0F0F) << (8 * (8 - digits));
        v = (v * (10 * 256 + 1)) >> 8 & 0x00FF00FF00FF00FF;
        v = (v * (100 * 65536 + 1)) >> 16 & 0x0000FFFF0000FFFF;
        v = (v * (10000 * 4294967296 + 1)) >> 32;
        p = first + digits;
        value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
        return true;
    }
    const unsigned char* q = first;
    int64_t v = 0;
    while (q - first < MOST_DIGITS && static_cast<unsigned>(*q - '0') < 10) v = v * 10 + (*q++ - '0');
    if (q == first || static_cast<unsigned>(*q - '0') < 10) return false;
    p = q;
    value = negative ? -v : v;
    return true;
}

// A signed decimal integer as quendril writes it: an optional minus, 1 to 18 digits.
bool take_integer(PasScanner& s, ScanError& e, int64_t& value, const char* what) {
    // Most numbers lie whole in the block with the byte behind them.
    if (s.length - s.position > LONGEST) {
        const unsigned char* p = s.block + s.position;
        if (number_at(p, value)) {
            s.position = static_cast<size_t>(p - s.block);
            return true;
        }
    }
    const bool negative = peek(s) == '-';
    if (negative) take(s);
    int digits = 0;
    value = 0;
    while (peek(s) >= '0' && peek(s) <= '9') {
        if (++digits > MOST_DIGITS) return fail(s, e, "number too long");
        value = value * 10 + (take(s) - '0');
    }
    if (digits == 0) {
        const int c = peek(s);
        if (c == '+') return fail(s, e, "a sign that quendril never writes");
        if ((c == '\r' || c == '\n') && last_taken(s) == ' ') return fail(s, e, BLANK_AT_END);
        return fail_at(s, e, c, what);
    }
    if (negative) value = -value;
    return true;
}

// A pair "x y", read in place where it lies whole in the block; false, nothing
// taken, where it does not or is not as quendril writes it (take_pair then tells why).
inline bool pair_in_place(PasScanner& s, PasEvent& event) {
    if (s.length - s.position <= 2 * LONGEST) return false;
    const unsigned char* p = s.block + s.position;
    if (!number_at(p, event.x) || *p != ' ' || !number_at(++p, event.y)) return false;
    s.position = static_cast<size_t>(p - s.block);
    return true;
}

bool take_pair(PasScanner& s, ScanError& e, PasEvent& event) {
    return take_integer(s, e, event.x, "coordinate is not an integer") && take_text(s, e, " ", "expected a blank") &&
           take_integer(s, e, event.y, "coordinate is not an integer");
}

bool take_header(PasScanner& s, ScanError& e, PasEvent& event) {
    for (int index = 0; index < PAS_HEADER_LINES - 1; ++index) {
        const std::string_view text = pas_header_line(index);
        if ((!text.empty() && !take_text(s, e, text, HEADER_MISSING)) || !take_line_end(s, e)) return false;
    }
    return take_text(s, e, PAS_TILE_KEYWORD, HEADER_MISSING) &&
           take_integer(s, e, event.tile_count, "tile count is not an integer") && take_line_end(s, e);
}

// A record's head up to its pairs, read in place where it lies whole in the block;
// false, nothing taken, where it does not or is not as quendril writes it.
bool head_in_place(PasScanner& s, PasEvent& event) {
    const size_t keyword = PAS_TILELINE_KEYWORD.size();
    if (s.length - s.position <= keyword + 2 * LONGEST + 1) return false;
    const unsigned char* p = s.block + s.position;
    if (std::memcmp(p, PAS_TILELINE_KEYWORD.data(), keyword) != 0) return false;
    p += keyword;
    if (!number_at(p, event.index) || *p != ' ' || !number_at(++p, event.pair_count) || *p != ' ') return false;
    s.position = static_cast<size_t>(p + 1 - s.block);
    return true;
}

bool take_head(PasScanner& s, ScanError& e, PasEvent& event) {
    event.line = s.line;
    const bool read =
        head_in_place(s, event) ||
        (take_text(s, e, PAS_TILELINE_KEYWORD, "expected a record (\"%.*s\")") &&
         take_integer(s, e, event.index, "tile index is not an integer") && take_text(s, e, " ", "expected a blank") &&
         take_integer(s, e, event.pair_count, "pair count is not an integer") &&
         take_text(s, e, " ", "expected a blank"));
    if (!read) return false;
    if (event.index != s.next_index) {
        std::snprintf(e.what, sizeof e.what,
                      "record %lld where record %lld should stand: quendril numbers them 0, 1, 2 in order",
                      static_cast<long long>(event.index), static_cast<long long>(s.next_index));
        e.line = event.line;
        return false;
    }
    ++s.next_index;
    return true;
}

// The record's end: its pairs must be as many as its head says.
bool take_record_end(PasScanner& s, ScanError& e) {
    if (!take_line_end(s, e)) return false;
    const int64_t expected = pairs_in_record(s.head.pair_count);
    if (s.pairs != expected) {
        std::snprintf(e.what, sizeof e.what, "record %lld: pair count says %lld, the record holds %lld pair%s",
                      static_cast<long long>(s.head.index), static_cast<long long>(s.head.pair_count),
                      static_cast<long long>(s.pairs), s.pairs == 1 ? "" : "s");
        e.line = s.head.line;
        return false;
    }
    return true;
}

}  // namespace

void start_scan(PasScanner& scanner, int fd) {
    scanner.fd = fd;
    scanner.header_read = scanner.in_record = scanner.after_pair = scanner.failed = false;
    scanner.read_error = 0;
    scanner.next_index = 0;
    scanner.line = 1;
    scanner.lf_alone_line = 0;
    scanner.last_byte = '\n';
    scanner.position = scanner.length = 0;
    start_hash(scanner.content);
    scanner.bytes_read = 0;
}

PasItem next_item(PasScanner& s, PasEvent& event, ScanError& e) {
    if (!s.header_read) {
        s.header_read = true;
        return take_header(s, e, event) ? PasItem::tile_count : PasItem::fault;
    }
    if (s.in_record) {
        if (s.after_pair) {
            if (peek(s) != ' ') {
                s.in_record = false;
                return take_record_end(s, e) ? PasItem::record_end : PasItem::fault;
            }
            take(s);
            if (peek(s) == PAS_CONTINUATION) {
                take(s);
                if (!take_line_end(s, e)) return PasItem::fault;
            }
        }
        if (!pair_in_place(s, event) && !take_pair(s, e, event)) return PasItem::fault;
        s.after_pair = true;
        if (++s.pairs > PAS_MOST_PAIRS) {
            std::snprintf(e.what, sizeof e.what,
                          "record %lld holds more than %lld pairs: quendril writes no longer record",
                          static_cast<long long>(s.head.index), static_cast<long long>(PAS_MOST_PAIRS));
            e.line = s.head.line;
            e.errno_value = 0;
            return PasItem::fault;
        }
        return PasItem::pair;
    }
    if (peek(s) == END) return s.failed ? (fail(s, e, ""), PasItem::fault) : PasItem::end;
    if (!take_head(s, e, event)) return PasItem::fault;
    s.head = event;
    s.in_record = true;
    s.after_pair = false;
    s.pairs = 0;
    return PasItem::record;
}
