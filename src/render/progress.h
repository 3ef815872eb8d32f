// progress.h - the console progress bar that every scan advances.
//
// Written to a file or a pipe, the bar is the classic one: a ruler, then a mark of six
// 0xB1 bytes for every tenth of the picture. On a terminal the same marks are drawn as the
// shade glyph U+2592 when the locale's character set is UTF-8 (0xB1 is that glyph in the
// old DOS code page, and an invalid byte in UTF-8), and a status line under the marks tells
// the percentage done, the elapsed time, an estimate of the time left and the thread count.
#pragma once

#include <string>

namespace korvel {

// For a program whose console is passed on by a launcher (MPI's hands each process a
// pseudo-terminal and forwards what it reads there, to a terminal or to a file): the bar
// and the notes are then written as to a file, whatever isatty says. Called before any render.
void consoleIsForwarded();

// Prints the empty bar for a render of myDisplay.height lines on one thread.
void showProgressInit();
// The same for a render on THREADS threads (what the status line shows).
void showProgressInit(int threads);
// Called after each finished line; several threads may call it. A mark is written and
// flushed under a lock; on a terminal the status line is redrawn at most four times a
// second, also under that lock.
void showProgress(int line);
// The render is over: on a terminal the status line is drawn a last time and left in place,
// with the cursor after it. Nothing is printed otherwise.
void showProgressEnd();

// The status line for DONE of TOTAL lines after ELAPSED seconds on THREADS threads, e.g.
// "  42%  0:05 elapsed, about 0:07 left, 2 threads". The estimate of the time left appears
// once a line is done and a second has gone by, and goes once every line is done.
std::string progressStatus(int done, int total, double elapsed, int threads);

// Prints TEXT where a user at a terminal sees it and a script does not: on standard output
// when that is a terminal, otherwise on standard error when that is one (not under --quiet).
void noteOnTerminal(const std::string& text);

} // namespace korvel
