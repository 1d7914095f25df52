// Forced into every file of the WebAssembly build (and only there): what the C++
// library of Debian's emscripten 3.1.6 lacks and the engine uses, std::bit_cast and
// the floating-point std::from_chars. Each is defined only where the library has
// none, so a newer emscripten uses its own.
#pragma once

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#ifndef __cpp_lib_bit_cast
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "bit_cast between types of one size");
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

#if !defined(__cpp_lib_to_chars) && !defined(QUENDRIL_HAS_FLOAT_FROM_CHARS)
namespace std {
// The decimal number in [first, last) as the nearest double, by strtod, which rounds
// correctly and, in WebAssembly, always reads in the "C" locale. A number too large
// or too small for a double is out of range, as from_chars tells it.
inline from_chars_result from_chars(const char* first, const char* last, double& value, chars_format) {
    const auto length = static_cast<size_t>(last - first);
    char shortcut[128];
    char* text = length < sizeof shortcut ? shortcut : static_cast<char*>(std::malloc(length + 1));
    if (text == nullptr) return {first, errc::not_enough_memory};
    std::memcpy(text, first, length);
    text[length] = '\0';
    char* stop = nullptr;
    errno = 0;
    const double read = std::strtod(text, &stop);
    const int error = errno;
    const auto taken = static_cast<size_t>(stop - text);
    if (text != shortcut) std::free(text);
    if (taken == 0) return {first, errc::invalid_argument};
    if (error == ERANGE && (std::isinf(read) || std::fpclassify(read) != FP_NORMAL)) {
        return {first + taken, errc::result_out_of_range};
    }
    value = read;
    return {first + taken, errc{}};
}
}  // namespace std
#endif
