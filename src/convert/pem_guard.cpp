#include "convert/pem_guard.h"

#include <cstring>
#include <string_view>

#include "convert/pas_format.h"
#include "convert/pem_format.h"

namespace {

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

// True when the line that starts at text[at] begins with word, blanks and tabs before
// it passed over and letters compared without case. Where the reading drops CRs,
// every CR is passed over, before the word and within it.
bool line_begins(const unsigned char* text, size_t at, size_t size, std::string_view word, bool drop_cr) {
    while (at < size && (text[at] == ' ' || text[at] == '\t' || (drop_cr && text[at] == '\r'))) ++at;
    for (const char w : word) {
        while (drop_cr && at < size && text[at] == '\r') ++at;
        if (at == size || lower(text[at]) != lower(static_cast<unsigned char>(w))) return false;
        ++at;
    }
    return true;
}

// True when a line of either reading begins with the record keyword. Every line start
// of the CR-dropping reading (the first, and each behind an LF) is one of the other's.
bool has_record_line(const unsigned char* text, size_t first, size_t size) {
    for (size_t at = first; at < size;) {
        const bool both = at == first || text[at - 1] == '\n';
        if (line_begins(text, at, size, PEM_KEYWORD, false)) return true;
        if (both && line_begins(text, at, size, PEM_KEYWORD, true)) return true;
        while (at < size && text[at] != '\n' && text[at] != '\r') ++at;
        if (at < size && text[at] == '\r' && at + 1 < size && text[at + 1] == '\n') ++at;  // CR LF
        ++at;  // the line's end: CR, LF or the LF of CR LF
    }
    return false;
}

// True when the record keyword stands anywhere in the text with every CR dropped: the
// reader cuts a long line into lines of its own, so that a record may begin at any
// place in it. A PAS file holds no such word.
bool has_record_keyword(const unsigned char* text, size_t first, size_t size) {
    for (size_t at = first; at < size; ++at) {
        if (text[at] == PEM_KEYWORD[0] && line_begins(text, at, size, PEM_KEYWORD, true)) return true;
    }
    return false;
}

// Reading a PAS header as editors save it: each step is taken, or the text ends
// within it, or it differs.
enum class Step { taken, ended, differs };

struct HeaderCursor {
    const unsigned char* text;
    size_t size;
    size_t at;
};

Step take_word(HeaderCursor& c, std::string_view word) {
    for (const char w : word) {
        if (c.at == c.size) return Step::ended;
        if (c.text[c.at] != static_cast<unsigned char>(w)) return Step::differs;
        ++c.at;
    }
    return Step::taken;
}

// LF; CR LF, or CRs and LF (a CR LF file saved again with CR LF line ends); CRs that
// reach the end of the text (the LF cut off); else one CR alone.
Step take_line_end(HeaderCursor& c) {
    if (c.at == c.size) return Step::ended;
    if (c.text[c.at] == '\n') {
        ++c.at;
        return Step::taken;
    }
    if (c.text[c.at] != '\r') return Step::differs;
    size_t end = c.at;
    while (end < c.size && c.text[end] == '\r') ++end;
    c.at = end == c.size ? end : c.text[end] == '\n' ? end + 1 : c.at + 1;
    return Step::taken;
}

void pass_over(HeaderCursor& c, bool (*passed)(unsigned char)) {
    while (c.at < c.size && passed(c.text[c.at])) ++c.at;
}

enum class HeaderMatch { none, whole, cut };

// The four PAS header lines from text[first], then the fifth line's start. ends: the
// text is the whole file, so that its end may end the header or cut it.
HeaderMatch pas_header(const unsigned char* text, size_t first, size_t size, bool ends) {
    HeaderCursor c{text, size, first};
    if (take_word(c, PAS_VERSION_LINE) != Step::taken) return HeaderMatch::none;
    pass_over(c, [](unsigned char b) { return b == ' ' || b == '\t'; });
    Step step = take_line_end(c);
    for (int index = 1; index < PAS_HEADER_LINES && step == Step::taken; ++index) {
        step = take_word(c, pas_header_line(index));
        if (step != Step::taken) break;
        if (index == PAS_HEADER_LINES - 1) pass_over(c, [](unsigned char b) { return b != '\r' && b != '\n'; });
        step = take_line_end(c);
    }
    if (step == Step::differs) return HeaderMatch::none;
    if (step == Step::ended) return ends ? HeaderMatch::cut : HeaderMatch::none;
    // Behind the header: the end of the file, or a record's head.
    step = take_word(c, PAS_TILELINE_KEYWORD);
    if (step == Step::taken || (step == Step::ended && ends)) return HeaderMatch::whole;
    return HeaderMatch::none;
}

}  // namespace

GuardVerdict guard_verdict(const unsigned char* start, size_t size) {
    const size_t first = size >= 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    if (has_record_line(start, first, size)) return GuardVerdict::pem;
    const HeaderMatch header = pas_header(start, first, size, size < PEM_GUARD_LOOK);
    if (header != HeaderMatch::none && has_record_keyword(start, first, size)) return GuardVerdict::pem;
    switch (header) {
        case HeaderMatch::whole:
            return GuardVerdict::pas;
        case HeaderMatch::cut:
            return GuardVerdict::cut_pas;
        case HeaderMatch::none:
            break;
    }
    // The CR-dropping reading's first line begins with the other's.
    return line_begins(start, first, size, PEM_VERSION_WORD, true) ? GuardVerdict::pem : GuardVerdict::other;
}

// Wider than the reader's own rules, so that a PEM file that quendril would refuse or
// read differently (a byte-order mark, CR line ends, a blank before the mark, another
// version, records only behind the first block) is kept too. A PAS file never meets
// it: it holds no record line, and its header is read as editors save it.
bool guard_protects(const unsigned char* start, size_t size) { return guard_verdict(start, size) == GuardVerdict::pem; }
