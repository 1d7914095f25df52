#include "mend.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "convert/pem_reader.h"
#include "system/stable_file.h"
#include "system/system.h"

namespace {

constexpr int KINDS = static_cast<int>(Finding::KINDS);

// The file's physical lines: where each begins, lines ending at line feeds.
struct LineStarts {
    std::vector<uint64_t> start;  // start[n - 1] for line n, and the file's size behind the last
};

void find_lines(const unsigned char* bytes, size_t size, LineStarts& lines) {
    lines.start.clear();
    lines.start.push_back(0);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\n') lines.start.push_back(i + 1);
    }
    lines.start.push_back(size);
}

// The offset of a place, or -1 when it lies outside the file.
int64_t offset_of(const LineStarts& lines, size_t size, int64_t line, int64_t column) {
    if (line < 1 || column < 1 || static_cast<size_t>(line) + 1 > lines.start.size()) return -1;
    const uint64_t at = lines.start[static_cast<size_t>(line - 1)] + static_cast<uint64_t>(column - 1);
    return at < size ? static_cast<int64_t>(at) : -1;
}

// The round's fixes under construction: the replacement texts kept as offsets until the end.
struct Planned {
    std::vector<Fix>& fixes;
    std::vector<unsigned char>& texts;
    std::vector<size_t> text_at;
};

void add_fix(Planned& p, const Anchor& a, uint64_t start, uint64_t end, const unsigned char* text, size_t length) {
    Fix fix;
    fix.kind = a.kind;
    fix.line = a.line;
    fix.column = a.column;
    fix.start = start;
    fix.end = end;
    fix.length = length;
    p.text_at.push_back(p.texts.size());
    p.texts.insert(p.texts.end(), text, text + length);
    p.fixes.push_back(fix);
}

bool is_bom(const unsigned char* bytes, size_t size, size_t at) {
    return size - at >= 3 && bytes[at] == 0xEF && bytes[at + 1] == 0xBB && bytes[at + 2] == 0xBF;
}

// Every byte-order mark in a row at the start goes.
bool mend_bom(Planned& p, const Anchor& a, const unsigned char* bytes, size_t size) {
    size_t end = 0;
    while (is_bom(bytes, size, end)) end += 3;
    if (end == 0) return false;
    add_fix(p, a, 0, end, nullptr, 0);
    return true;
}

// UTF-16 of ASCII characters (no NUL), either byte order, with or without its mark.
bool mend_utf16(Planned& p, const Anchor& a, const unsigned char* bytes, size_t size) {
    if (size < 2 || size % 2 != 0) return false;
    size_t at = 0;
    bool big_endian = bytes[0] == 0;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
        at = 2;
        big_endian = false;
    } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
        at = 2;
        big_endian = true;
    }
    std::vector<unsigned char> ascii;
    ascii.reserve((size - at) / 2);
    for (; at < size; at += 2) {
        const unsigned char high = big_endian ? bytes[at] : bytes[at + 1];
        const unsigned char low = big_endian ? bytes[at + 1] : bytes[at];
        if (high != 0 || low == 0 || low >= 0x80) return false;
        ascii.push_back(low);
    }
    add_fix(p, a, 0, size, ascii.data(), ascii.size());
    return true;
}

// In a file without a line feed, every carriage return ends a line.
bool mend_cr_only(Planned& p, const Anchor& a, const unsigned char* bytes, size_t size) {
    if (std::memchr(bytes, '\n', size) != nullptr) return false;
    const auto* first = static_cast<const unsigned char*>(std::memchr(bytes, '\r', size));
    if (first == nullptr) return false;
    const auto start = static_cast<size_t>(first - bytes);
    size_t end = size;
    while (bytes[end - 1] != '\r') --end;
    std::vector<unsigned char> text;
    text.reserve((end - start) * 2);
    for (size_t i = start; i < end; ++i) {
        text.push_back(bytes[i]);
        if (bytes[i] == '\r') text.push_back('\n');
    }
    add_fix(p, a, start, end, text.data(), text.size());
    return true;
}

// The Ctrl-Z at the anchor, with the rest of the file when that is only line ends.
bool mend_ctrl_z(Planned& p, const Anchor& a, const unsigned char* bytes, size_t size, const LineStarts& lines) {
    const int64_t at = offset_of(lines, size, a.line, a.column);
    if (at < 0 || bytes[at] != PEM_CTRL_Z) return false;
    size_t end = static_cast<size_t>(at) + 1;
    size_t behind = end;
    while (behind < size && (bytes[behind] == '\r' || bytes[behind] == '\n')) ++behind;
    if (behind == size) end = size;
    add_fix(p, a, static_cast<uint64_t>(at), end, nullptr, 0);
    return true;
}

bool is_plain_value(const unsigned char* text, size_t length) {
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == length || length > 6) return false;
    int32_t value = 0;
    for (; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-') value = -value;
    return value >= -32768 && value <= 32767;
}

// What lets a long line be mended at all: up to its end the file is read as it
// stands (no NUL, no Ctrl-Z, no carriage return but in front of a line feed), and
// its five header lines fit their reads, so that the body begins at line 6.
bool plain_up_to(const unsigned char* bytes, const LineStarts& lines, int64_t line) {
    const size_t end = lines.start[static_cast<size_t>(line)];
    for (size_t i = 0; i < end; ++i) {
        const unsigned char c = bytes[i];
        if (c == 0 || c == PEM_CTRL_Z || (c == '\r' && bytes[i + 1] != '\n')) return false;
    }
    for (int n = 0; n < HEADER_LINES; ++n) {
        uint64_t length = lines.start[static_cast<size_t>(n) + 1] - lines.start[static_cast<size_t>(n)];
        const int limit = n == 3 ? LINE_LIMIT : SHORT_LINE_LIMIT;
        if (length >= 2 && bytes[lines.start[static_cast<size_t>(n) + 1] - 2] == '\r') --length;
        if (length > static_cast<uint64_t>(limit) - 1) return false;
    }
    return true;
}

// Splits the record line at the anchor at blanks between two point values, from
// its start on as late as each part allows, each blank made a backslash and the
// line's own line end. False where the line cannot be split so that every value is
// read as its text says: a field that is not a plain 16-bit value, a value too many
// or too few, a backslash already, or the line read otherwise than as a record line.
bool mend_long_line(Planned& p, const Anchor& a, const unsigned char* bytes, const LineStarts& lines) {
    if (a.line <= HEADER_LINES || static_cast<size_t>(a.line) + 1 >= lines.start.size()) return false;
    if (!plain_up_to(bytes, lines, a.line)) return false;
    const size_t start = lines.start[static_cast<size_t>(a.line - 1)];
    size_t end = lines.start[static_cast<size_t>(a.line)];
    const bool feed = end > start && bytes[end - 1] == '\n';
    const bool crlf = feed && end - start >= 2 && bytes[end - 2] == '\r';
    end -= (feed ? 1 : 0) + (crlf ? 1 : 0);
    const size_t before = lines.start[static_cast<size_t>(a.line - 2)];
    if (std::memchr(bytes + before, '\\', start - before) != nullptr) return false;  // it may continue that line
    const unsigned char* text = bytes + start;
    const size_t length = end - start;
    if (length < PEM_RECORD_KEYWORD.size() ||
        std::memcmp(text, PEM_RECORD_KEYWORD.data(), PEM_RECORD_KEYWORD.size()) != 0) {
        return false;
    }
    // The fields, each a run without blanks, separated by single blanks.
    constexpr int COUNT_FIELD = 27;
    size_t field_start = 0;
    size_t points_start = 0;  // where field 28 begins
    int64_t fields = 0;
    int64_t point_count = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && text[i] != ' ') {
            if (text[i] == '\\' || text[i] == '\t' || text[i] == '\v' || text[i] == '\f') return false;
            continue;
        }
        const size_t field_length = i - field_start;
        if (field_length == 0) return false;  // an empty field: which value was meant is a guess
        if (fields == COUNT_FIELD) {
            if (!is_plain_value(text + field_start, field_length) || text[field_start] == '-') return false;
            for (size_t k = field_start; k < i; ++k) {
                if (text[k] >= '0') point_count = point_count * 10 + (text[k] - '0');
            }
            points_start = i + 1;
        } else if (fields > COUNT_FIELD && !is_plain_value(text + field_start, field_length)) {
            return false;
        }
        ++fields;
        field_start = i + 1;
    }
    if (point_count <= 0 || fields != COUNT_FIELD + 1 + 2 * point_count) return false;
    // Each part takes at most a read's characters, its backslash and line feed among them.
    const auto takes = static_cast<size_t>(LINE_LIMIT - 1);
    std::vector<size_t> splits;
    size_t part = 0;
    while (length - part + 1 > takes) {
        size_t b = std::min(length - 1, part + takes - 2);
        while (b > part && (text[b] != ' ' || b <= points_start)) --b;
        if (b <= part || b <= points_start) return false;
        splits.push_back(b);
        part = b + 1;
    }
    if (splits.empty()) return false;
    static constexpr unsigned char LF_MARK[] = {'\\', '\n'};
    static constexpr unsigned char CRLF_MARK[] = {'\\', '\r', '\n'};
    for (const size_t b : splits) {
        add_fix(p, a, start + b, start + b + 1, crlf ? CRLF_MARK : LF_MARK, crlf ? sizeof CRLF_MARK : sizeof LF_MARK);
    }
    return true;
}

}  // namespace

void plan_fixes(const unsigned char* bytes, size_t size, const Report& report, std::vector<Fix>& fixes,
                std::vector<unsigned char>& texts, int64_t (&mended)[KINDS]) {
    fixes.clear();
    texts.clear();
    Planned p{fixes, texts, {}};
    LineStarts lines;
    find_lines(bytes, size, lines);
    std::vector<Anchor> anchors(report.anchors, report.anchors + report.anchor_count);
    std::stable_sort(anchors.begin(), anchors.end(), [](const Anchor& x, const Anchor& y) {
        return x.line < y.line || (x.line == y.line && x.column < y.column);
    });
    int64_t mended_line = 0;  // the long line last split: its later cuts are mended with it
    bool whole_file = false;  // a fix of the whole file leaves nothing else to fix
    for (const Anchor& a : anchors) {
        bool done = false;
        switch (a.kind) {
            case Finding::byte_order_mark:
                done = !whole_file && mend_bom(p, a, bytes, size);
                break;
            case Finding::utf16_text:
                done = fixes.empty() && mend_utf16(p, a, bytes, size);
                whole_file = whole_file || done;
                break;
            case Finding::cr_only:
                done = !whole_file && mend_cr_only(p, a, bytes, size);
                break;
            case Finding::ctrl_z_harmless:
                done = !whole_file && mend_ctrl_z(p, a, bytes, size, lines);
                break;
            case Finding::long_line:
                if (a.line == mended_line) {
                    done = true;
                } else if (!whole_file && mend_long_line(p, a, bytes, lines)) {
                    mended_line = a.line;
                    done = true;
                }
                break;
            default:
                break;
        }
        if (done) ++mended[static_cast<int>(a.kind)];
    }
    // In file order. Where two meet (a Ctrl-Z's end and the carriage returns behind
    // it), the later one waits for the next round, which sees the file anew.
    std::vector<size_t> order(fixes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return fixes[x].start < fixes[y].start; });
    std::vector<Fix> sorted;
    sorted.reserve(fixes.size());
    uint64_t reached = 0;
    for (const size_t i : order) {
        Fix fix = fixes[i];
        fix.text = texts.data() + p.text_at[i];
        if (!sorted.empty() && fix.start < reached) {
            --mended[static_cast<int>(fix.kind)];
            continue;
        }
        reached = std::max<uint64_t>(reached, fix.end);
        sorted.push_back(fix);
    }
    fixes.swap(sorted);
}

void apply_fixes(const unsigned char* bytes, size_t size, const std::vector<Fix>& fixes,
                 std::vector<unsigned char>& into) {
    into.clear();
    into.reserve(size);
    uint64_t at = 0;
    for (const Fix& fix : fixes) {
        into.insert(into.end(), bytes + at, bytes + fix.start);
        into.insert(into.end(), fix.text, fix.text + fix.length);
        at = fix.end;
    }
    into.insert(into.end(), bytes + at, bytes + size);
}

bool check_copy(const unsigned char* bytes, size_t size, Report& report, CheckBuffers& buffers,
                CheckSummary& summary) {
    int fds[4] = {-1, -1, -1, -1};
    bool made = true;
    for (int& fd : fds) {
        fd = scratch_copy(bytes, size);
        made = made && fd >= 0;
    }
    bool read = false;
    if (made) {
        CheckFiles files{fds[0], fds[1], -1, fds[2], fds[3], {}};
        report.silent = true;
        read = check_pem(files, nullptr, report, buffers, summary);
    }
    for (const int fd : fds) {
        if (fd >= 0) close_handle(fd);
    }
    return read;
}

bool mend_pem(const unsigned char* bytes, size_t size, const Report& report, CheckBuffers& buffers, Mended& out) {
    plan_fixes(bytes, size, report, out.fixes, out.texts, out.mended);
    apply_fixes(bytes, size, out.fixes, out.bytes);
    out.rounds = out.fixes.empty() ? 0 : 1;
    out.complete = out.fixes.empty();
    const Report* left = &report;  // the check of the mended bytes as they stand
    std::vector<Fix> fixes;
    std::vector<unsigned char> texts;
    std::vector<unsigned char> next;
    std::unique_ptr<Report> later;  // a Report is large: never one on the stack
    CheckSummary summary;
    while (!out.complete) {
        later = std::make_unique<Report>();
        if (!check_copy(out.bytes.data(), out.bytes.size(), *later, buffers, summary)) return false;
        left = later.get();
        if (out.rounds == MEND_ROUNDS) break;
        int64_t round[KINDS] = {};
        plan_fixes(out.bytes.data(), out.bytes.size(), *later, fixes, texts, round);
        if (fixes.empty()) {
            out.complete = true;
            break;
        }
        for (int k = 0; k < KINDS; ++k) out.mended[k] += round[k];
        apply_fixes(out.bytes.data(), out.bytes.size(), fixes, next);
        out.bytes.swap(next);
        ++out.rounds;
    }
    for (int k = 0; k < KINDS; ++k) out.unmended[k] = left->counts[k];
    return true;
}

// The whole file, read through input's rules: false, reason set, when it cannot be.
bool read_whole_file(StableInput& input, std::vector<unsigned char>& bytes, ContentHash& hash, const char*& reason) {
    InputFault fault = InputFault::none;
    const int fd = open_reading(input, fault);
    if (fd < 0) {
        reason = fault == InputFault::changed ? "the file changed while it was read" : std::strerror(errno);
        return false;
    }
    start_hash(hash);
    unsigned char block[64 * 1024];
    int64_t got = 0;
    while ((got = read_block(fd, block, sizeof block)) > 0) {
        hash_bytes(hash, block, static_cast<size_t>(got));
        bytes.insert(bytes.end(), block, block + got);
    }
    const int error = errno;
    const bool unchanged = still_unchanged(input, fd);
    close_handle(fd);
    if (got < 0) reason = std::strerror(error);
    else if (!unchanged) reason = "the file changed while it was read";
    return reason == nullptr;
}

const char* mend_description(Finding kind) {
    switch (kind) {
        case Finding::byte_order_mark:
            return "the UTF-8 byte-order mark removed";
        case Finding::utf16_text:
            return "the UTF-16 text saved as ASCII";
        case Finding::cr_only:
            return "the CR-only line ends made CR LF";
        case Finding::long_line:
            return "a record line over the limit split between two point values with a backslash";
        case Finding::ctrl_z_harmless:
            return "a Ctrl-Z that changed nothing removed";
        default:
            return "";
    }
}

const char* unmended_reason(Finding kind) {
    switch (kind) {
        case Finding::empty_field:
            return "a doubled blank is an empty field of value 0: whether a value is missing or a blank is one too "
                   "many is a guess";
        case Finding::white_space:
            return "whether a tab inside a field stands for a blank or for nothing is a guess";
        case Finding::not_a_record:
            return "a record keyword in another case may be a record switched off on purpose";
        case Finding::not_plain:
            return "which integer a decimal or other text in a number stands for is a guess";
        case Finding::beyond_16_bits:
            return "which value a number beyond 16 bits stands for is a guess";
        case Finding::backslash_text:
            return "whether text behind a backslash belongs on the next line or nowhere is a guess";
        case Finding::lone_cr:
            return "whether a carriage return inside a line (or a number) is a line end or nothing is a guess";
        case Finding::long_line:
            return "the line cannot be split at a blank between two point values so that every value is read as "
                   "its text says";
        case Finding::utf16_text:
            return "the UTF-16 text holds characters beyond ASCII, or an odd number of bytes";
        case Finding::cr_only:
            return "a line feed stands behind the Ctrl-Z, so the file's line ends are not CR only";
        default:
            return "what was meant is not plain from the file's text";
    }
}
