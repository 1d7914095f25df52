#include "system/console_print.h"

#include <memory>

#include "system/system.h"

namespace {

// The handle under stream, when it may be a console: -1 for any other stream.
int handle_of(FILE* stream) {
    if (stream == stdout) return STANDARD_OUTPUT;
    if (stream == stderr) return STANDARD_ERROR;
    return -1;
}

}  // namespace

bool print_text_list(FILE* stream, const char* format, va_list args) {
    const int handle = handle_of(stream);
    if (handle < 0 || !is_terminal(handle)) return std::vfprintf(stream, format, args) >= 0;
    va_list again;
    va_copy(again, args);
    char text[1024];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    bool ok = length >= 0;
    // What the stream holds goes first, so that the texts keep their order.
    ok = std::fflush(stream) == 0 && ok;
    if (ok && static_cast<size_t>(length) < sizeof text) {
        ok = write_console_text(handle, text, static_cast<size_t>(length));
    } else if (ok) {
        const auto longer = std::make_unique<char[]>(static_cast<size_t>(length) + 1);
        std::vsnprintf(longer.get(), static_cast<size_t>(length) + 1, format, again);
        ok = write_console_text(handle, longer.get(), static_cast<size_t>(length));
    }
    va_end(again);
    return ok;
}

bool print_text(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool ok = print_text_list(stream, format, args);
    va_end(args);
    return ok;
}
