// progress.h - the console progress bar that every scan advances.
//
// Written to a file or a pipe, the bar is the classic one: a ruler, then a mark of six
// 0xB1 bytes for every tenth of the picture. On a terminal the same marks are drawn as the
// shade glyph U+2592 when the locale's character set is UTF-8 (0xB1 is that glyph in the
// old DOS code page, and an invalid byte in UTF-8), and a status line under the marks tells
// the percentage done, the elapsed time, an estimate of the time left and the thread count.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "scene/settings.h"

namespace korvel {

// The bar of one render of `height` lines on `threads` threads (what the status line shows).
// Made before the first line, it prints the empty bar. For a program whose console is
// passed on by a launcher (MPI's hands each process a pseudo-terminal and forwards what it
// reads there, to a terminal or to a file), `forwarded` draws the bar as on a file,
// whatever isatty says.
class ProgressBar {
public:
    ProgressBar(int height, int threads, bool forwarded = false);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Called after each finished line; several threads may call it. A mark is written and
    // flushed under a lock; on a terminal the status line is redrawn at most four times a
    // second, also under that lock.
    void lineDone(int line);
    // The render is over: on a terminal the status line is drawn a last time and left in
    // place, with the cursor after it. Nothing is printed otherwise.
    void end();

private:
    using Clock = std::chrono::steady_clock;
    bool markDue(int line) const;
    std::string statusNow() const;
    void redraw(bool marks);

    int height_;
    int threads_;
    Clock::time_point start_;
    bool utf8_ = false;   /**< marks in UTF-8 */
    bool status_ = false; /**< a status line under the marks, redrawn in place */
    int columns_ = 0;     /**< of the terminal */
    int marks_ = 0;       /**< marks drawn so far (status mode); changed under lock_ */
    std::mutex lock_;
    std::atomic<int> linesDone_{0};
    std::atomic<Clock::rep> nextRedraw_{0}; /**< when the status line is next due, in clock ticks */
};

// The status line for DONE of TOTAL lines after ELAPSED seconds on THREADS threads, e.g.
// "  42%  0:05 elapsed, about 0:07 left, 2 threads". The estimate of the time left appears
// once a line is done and a second has gone by, and goes once every line is done.
std::string progressStatus(int done, int total, double elapsed, int threads);

// Prints TEXT where a user at a terminal sees it and a script does not: on standard output
// when that is a terminal, otherwise on standard error when that is one (not under --quiet).
void noteOnTerminal(const std::string& text, const RenderSettings& settings);

} // namespace korvel
