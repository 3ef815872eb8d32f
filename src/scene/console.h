// console.h - where a run's console text goes: a stream, or nowhere (the library prints nothing).
#pragma once

#include <cstdio>

namespace korvel {

struct Console {
    std::FILE* out = stdout; /**< null: the text is dropped */

    void print(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    void write(const char* text) const {
        if (out) std::fputs(text, out);
    }
    void flush() const {
        if (out) std::fflush(out);
    }
    explicit operator bool() const { return out != nullptr; }
};

} // namespace korvel
