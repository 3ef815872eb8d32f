// error.cpp - fatal errors and report formatting.
#include "scene/error.h"

#include "scene/console.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace korvel {

// Ends a run by throwing FatalError with the given status, report and diagnostic, and formats
// printf-style text for reports and for the console.
void fatal(int status, std::string report, bool toStderr, std::string diagnostic) {
    throw FatalError{status, std::move(report), toStderr, std::move(diagnostic)};
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // size() + 1 leaves room for the terminator vsnprintf writes; a negative length from the
    // measuring pass gives an empty string.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    va_end(args);
    return text;
}

void Console::print(const char* fmt, ...) const {
    if (!out) return;
    va_list args;
    va_start(args, fmt);
    std::vfprintf(out, fmt, args);
    va_end(args);
}

} // namespace korvel
