// libFuzzer target: the PEM guard's reading of an existing file's first bytes,
// against a plain reference of the same rule written with strings and lines. They
// must agree on every input, and the guard must stay within the bytes it is given.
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

// "@VERSION 10000", "", "@SYSENV 0", each ended by CR LF or LF, then "@TILE ".
bool reference_pas(const std::string& text) {
    size_t at = 0;
    for (const std::string line : {"@VERSION 10000", "", "@SYSENV 0"}) {
        if (text.compare(at, line.size(), line) != 0) return false;
        at += line.size();
        if (text.compare(at, 2, "\r\n") == 0) {
            at += 2;
        } else if (text.compare(at, 1, "\n") == 0) {
            at += 1;
        } else {
            return false;
        }
    }
    return text.compare(at, 6, "@TILE ") == 0;
}

bool reference_protects(const std::string& whole) {
    const std::string text = whole.substr(0, PEM_GUARD_LOOK);
    std::vector<std::string> lines(1);
    for (size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // the CR of CR LF
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string line = lower(lines[n].substr(std::min(lines[n].find_first_not_of(" \t"), lines[n].size())));
        if (n == 0 && line.rfind("@version", 0) == 0 && !reference_pas(text)) return true;
        if (line.rfind("@poly", 0) == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t looked = size < PEM_GUARD_LOOK ? size : PEM_GUARD_LOOK;
    // A copy of exactly the bytes looked at, so that a read beyond them is caught.
    const std::vector<unsigned char> start(data, data + looked);
    check(guard_protects(start.data(), start.size()) == reference_protects(text), "the guard and its reference differ");
    return 0;
}
