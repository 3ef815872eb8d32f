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

// The signals that end a run by default and may come from outside it: interrupt,
// termination, hang-up, a closed pipe, the file-size and processor-time limits, quit
// (Ctrl-\), the two user signals, the three timers, asynchronous input, power failure and
// the stack fault that is never raised. The real-time signals, which end a process too, are
// caught as well (their numbers are known only at run time).
//
// The faults a thread raises on itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS,
// SIGTRAP) are left alone: the program's state cannot be trusted after one, the faulting
// thread could hold the output's lock the watcher needs, a handler that returns would run the
// faulting instruction again, and the sanitizers and debuggers report them themselves.
inline constexpr int kTerminatingSignals[] = {SIGINT,    SIGTERM,   SIGHUP,  SIGPIPE, SIGXFSZ, SIGXCPU,
                                              SIGQUIT,   SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                              SIGIO,     SIGPWR,    SIGSTKFLT};

// Catches the terminating signals. Their handler only notes the signal and writes its number
// to a pipe; a watcher thread reads it, stops the reading of a model file, removes the
// temporary picture file (the earlier picture stays as it was), prints one line on standard
// error (cancelMessage) and ends the process by the same signal, so the shell sees 128 + its
// number. Only a signal whose action is still the default is caught: one ignored at start-up
// (nohup, a script's background job) stays ignored, and one a library or profiler handles
// stays its. Nothing is installed when the pipe or the thread cannot be made (the signals
// then keep their default action).
void watchTerminatingSignals();

// "SIGINT", "SIGUSR1", "SIGRTMIN+3": the name a message gives the signal.
std::string signalName(int signal);

// The line printed when signal SIGNAL ends the run, by what became of the picture:
//   "\n Render cancelled by SIGINT; the earlier out.bmp is kept\n"
//   "\n Render cancelled by SIGINT; out.bmp was not written\n"        (no earlier file)
//   "\n Render cancelled by SIGINT; out.ppm was left unfinished\n"    (a FIFO or device)
//   "\n Render cancelled by SIGINT; no picture was written\n"         (before the output opened)
//   "\n Interrupted by SIGINT after out.bmp was written\n"            (the picture was in place)
std::string cancelMessage(int signal, const Interruption& what);

} // namespace korvel
