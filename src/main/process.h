// process.h - what the program sets up for itself before a run: the standard descriptors,
// and the signals that end a run without losing a picture.
#pragma once

#include <csignal>
#include <string>

#include "output/outfile.h"

namespace korvel {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the run
// opens later takes its number (the picture would otherwise receive the console text).
// False when /dev/null cannot be opened.
bool reopenStandardDescriptors();

// The signals that end a run: interrupt, termination, hang-up, a closed pipe, the file-size
// limit.
inline constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// Catches the terminating signals. Their handler only notes the signal and writes its number
// to a pipe; a watcher thread reads it, removes the temporary picture file (the earlier
// picture stays as it was), prints one line on standard error (cancelMessage) and ends the
// process by the same signal, so the shell sees 128 + its number. A signal ignored at
// start-up (nohup, a script's background job) stays ignored. Nothing is installed when the
// pipe or the thread cannot be made (the signals then keep their default action).
void watchTerminatingSignals();

// The line printed when signal SIGNAL ends the run, by what became of the picture:
//   "\n Render cancelled by SIGINT; the earlier out.bmp is kept\n"
//   "\n Render cancelled by SIGINT; out.bmp was not written\n"        (no earlier file)
//   "\n Render cancelled by SIGINT; out.ppm was left unfinished\n"    (a FIFO or device)
//   "\n Render cancelled by SIGINT; no picture was written\n"         (before the output opened)
//   "\n Interrupted by SIGINT after out.bmp was written\n"            (the picture was in place)
std::string cancelMessage(int signal, const Interruption& what);

} // namespace korvel
