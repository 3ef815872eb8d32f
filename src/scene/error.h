// error.h - failures that end the run.
#pragma once

#include <string>

namespace korvel {

// Thrown from anywhere below the top of the program; main prints `report` exactly as
// carried (on standard error when toStderr), then `diagnostic` on standard error, and
// returns `status`.
struct FatalError {
    int status;
    std::string report;
    bool toStderr = false;
    std::string diagnostic = {}; /**< where a scene fault stands, in the form compilers use; may be empty */
    // Where a scene fault stands, for programs that show it their own way: the file, the
    // line within it and the byte column (0 when the fault has no place), and what went wrong.
    std::string file = {};
    int line = 0;
    int column = 0;
    std::string message = {};
};

[[noreturn]] void fatal(int status, std::string report, bool toStderr = false, std::string diagnostic = {});

// printf-style formatting into a std::string, for reports built before they are thrown.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace korvel
