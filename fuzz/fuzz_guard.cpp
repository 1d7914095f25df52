// libFuzzer target: the PEM guard's reading of an existing file's first bytes,
// against a plain reference of the same rule written with strings and lines. They
// must agree on every input, and the guard must stay within the bytes it is given.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "convert/pem_guard.h"

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// The lines of text, ended by LF, CR or CR LF.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // the CR of CR LF
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}

std::string without(std::string text, char dropped) {
    text.erase(std::remove(text.begin(), text.end(), dropped), text.end());
    return text;
}

bool begins(const std::string& line, const std::string& word) {
    return lower(line.substr(std::min(line.find_first_not_of(" \t"), line.size()))).rfind(word, 0) == 0;
}

// Every line end as LF: CRs before an LF or at the end of the text go with it, any
// other CR is one line end.
std::string one_line_end(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            result += text[i];
            continue;
        }
        size_t run = i;
        while (run < text.size() && text[run] == '\r') ++run;
        result += '\n';
        if (run == text.size()) break;
        if (text[run] == '\n') i = run;  // the CRs and their LF: one line end
    }
    return result;
}

GuardVerdict reference_verdict(const std::string& whole) {
    const std::string looked = whole.substr(0, PEM_GUARD_LOOK);
    const bool ends = looked.size() < PEM_GUARD_LOOK;
    const std::string text = looked.compare(0, 3, "\xEF\xBB\xBF") == 0 ? looked.substr(3) : looked;
    const std::vector<std::string> lines = split_lines(text);
    const std::vector<std::string> read_lines = split_lines(without(text, '\r'));
    for (const auto* reading : {&lines, &read_lines}) {
        for (const std::string& line : *reading) {
            if (begins(line, "@poly")) return GuardVerdict::pem;
        }
    }
    const bool keyword_anywhere = lower(without(text, '\r')).find("@poly") != std::string::npos;
    const std::string header = one_line_end(text);
    const std::string mark = "@VERSION 10000";
    if (header.rfind(mark, 0) == 0) {
        const std::string rest = header.substr(std::min(header.find_first_not_of(" \t", mark.size()), header.size()));
        const std::string middle = "\n\n@SYSENV 0\n@TILE ";
        const bool short_rest = rest.size() <= middle.size();
        if (short_rest ? middle.compare(0, rest.size(), rest) == 0 : rest.compare(0, middle.size(), middle) == 0) {
            const size_t line_four_end = short_rest ? std::string::npos : rest.find('\n', middle.size());
            if (line_four_end == std::string::npos) {
                if (ends) return keyword_anywhere ? GuardVerdict::pem : GuardVerdict::cut_pas;
            } else {
                const std::string fifth = rest.substr(line_four_end + 1);
                const std::string head = "@TILELINE ";
                if (fifth.rfind(head, 0) == 0 || (ends && head.rfind(fifth, 0) == 0))
                    return keyword_anywhere ? GuardVerdict::pem : GuardVerdict::pas;
            }
        }
    }
    if (begins(lines[0], "@version") || begins(read_lines[0], "@version")) return GuardVerdict::pem;
    return GuardVerdict::other;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t looked = size < PEM_GUARD_LOOK ? size : PEM_GUARD_LOOK;
    // A copy of exactly the bytes looked at, so that a read beyond them is caught.
    const std::vector<unsigned char> start(data, data + looked);
    const GuardVerdict verdict = guard_verdict(start.data(), start.size());
    check(verdict == reference_verdict(text), "the guard and its reference differ");
    check(guard_protects(start.data(), start.size()) == (verdict == GuardVerdict::pem), "the guard and its verdict differ");
    return 0;
}
