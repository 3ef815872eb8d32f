// progress.cpp - the console progress bar that every scan advances.
#include "render/progress.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "scene/error.h"

namespace korvel {

namespace {

// One mark: six cells of the shade glyph, as DOS code page bytes or in UTF-8.
const char kMarkBytes[] = "\xB1\xB1\xB1\xB1\xB1\xB1";
const char kMarkUtf8[] = "\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92";

// The status line is redrawn no more often than this.
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

// Cursor up one row; erase from the cursor to the end of the row.
const char* const kUp = "\x1b[A";
const char* const kEraseRest = "\x1b[K";

bool onTerminal(int fd, bool forwarded) { return !forwarded && isatty(fd); }

// How many marks a render of HEIGHT lines draws.
int markCount(int height) {
    if (height <= 0) return 0;
    const int step = height / 10;
    return step <= 0 ? height : (height - 1) / step + 1;
}

// Whether the locale the environment names (LC_ALL, then LC_CTYPE, then LANG) has UTF-8
// as its character set, as setlocale(LC_ALL, "") followed by nl_langinfo(CODESET) would
// tell; a locale that is not installed counts as "C", as it does for setlocale. The
// program's own locale stays "C": number formatting must not change.
bool environmentIsUtf8() {
    const locale_t named = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (named == static_cast<locale_t>(nullptr)) return false;
    const char* codeset = nl_langinfo_l(CODESET, named);
    const bool utf8 = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
    freelocale(named);
    return utf8;
}

// Whether the terminal can move the cursor up and erase a row: any but a dumb one.
bool terminalMovesCursor() {
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

int terminalColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::string clockText(long long seconds) {
    if (seconds >= 3600)
        return format("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return format("%lld:%02lld", seconds / 60, seconds % 60);
}

std::string marksText(int marks, bool utf8) {
    std::string text;
    const char* mark = utf8 ? kMarkUtf8 : kMarkBytes;
    const std::size_t size = utf8 ? sizeof kMarkUtf8 - 1 : sizeof kMarkBytes - 1;
    for (int i = 0; i < marks; ++i) text.append(mark, size);
    return text;
}

// Writes TEXT to the terminal in one call where the terminal takes it so, after whatever
// standard output holds: a message another thread writes straight to the terminal (an
// interrupt's) then lands before or after a redraw, not inside it.
void put(const std::string& text) {
    std::fflush(stdout);
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

bool ProgressBar::markDue(int line) const {
    const int step = height_ / 10;
    return step <= 0 || line % step == 0;
}

// The current status, cut to the terminal's width so that it never wraps.
std::string ProgressBar::statusNow() const {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    std::string text = progressStatus(linesDone_.load(std::memory_order_relaxed), height_, elapsed, threads_);
    if (static_cast<int>(text.size()) >= columns_) text.resize(static_cast<std::size_t>(columns_ - 1));
    return text;
}

// Status mode keeps the cursor at the end of the status line, so that anything printed
// after the bar (a report, an interrupt's message) starts on a clean line. Call under the
// lock. With MARKS the marks row above is drawn again first.
void ProgressBar::redraw(bool marks) {
    std::string text;
    if (marks) {
        text += kUp;
        text += "\r ";
        text += marksText(marks_, utf8_);
        text += "\n";
    }
    text += "\r";
    text += statusNow();
    text += kEraseRest;
    put(text);
    nextRedraw_.store((Clock::now() + kRedrawEvery).time_since_epoch().count(), std::memory_order_relaxed);
}

std::string progressStatus(int done, int total, double elapsed, int threads) {
    const long long percent = total > 0 ? std::clamp(100LL * done / total, 0LL, 100LL) : 100;
    std::string text = format(" %3lld%%  %s elapsed", percent, clockText(static_cast<long long>(elapsed)).c_str());
    if (done > 0 && done < total && elapsed >= 1.0) {
        const double left = elapsed * (total - done) / done;
        text += ", about " + clockText(static_cast<long long>(std::ceil(left))) + " left";
    }
    text += format(", %d thread%s", threads, threads == 1 ? "" : "s");
    return text;
}

ProgressBar::ProgressBar(int height, int threads, bool forwarded)
    : height_(height), threads_(threads), start_(Clock::now()) {
    if (onTerminal(STDOUT_FILENO, forwarded)) {
        utf8_ = environmentIsUtf8();
        columns_ = terminalColumns();
        // The ruler and the longest marks row must fit on one row each, or moving the cursor
        // up would land inside them.
        const int widest = std::max(height % 10 == 0 ? 61 : 67, 1 + 6 * markCount(height));
        status_ = terminalMovesCursor() && columns_ > widest;
    }
    // The ruler, as wide as ten marks (54 dashes) or eleven (60 dashes).
    if (height % 10 == 0) {
        std::printf("\n 0%%------------------------------------------------------100%%\n ");
    } else {
        std::printf("\n 0%%------------------------------------------------------------100%%\n ");
    }
    if (status_) {
        const std::lock_guard<std::mutex> lock(lock_);
        put("\n");
        redraw(false);
    }
}

// Ten marks (eleven for some heights) over the picture; a picture of fewer than ten lines
// has a mark after every line.
void ProgressBar::lineDone(int line) {
    const bool mark = markDue(line);
    if (!status_) {
        if (!mark) return;
        const std::lock_guard<std::mutex> lock(lock_);
        if (utf8_)
            std::fwrite(kMarkUtf8, 1, sizeof kMarkUtf8 - 1, stdout);
        else
            std::fwrite(kMarkBytes, 1, sizeof kMarkBytes - 1, stdout);
        std::fflush(stdout);
        return;
    }
    linesDone_.fetch_add(1, std::memory_order_relaxed);
    if (!mark && Clock::now().time_since_epoch().count() < nextRedraw_.load(std::memory_order_relaxed)) return;
    const std::lock_guard<std::mutex> lock(lock_);
    if (!status_) return; // the render has ended
    if (mark)
        ++marks_;
    else if (Clock::now().time_since_epoch().count() < nextRedraw_.load(std::memory_order_relaxed))
        return; // another thread has just drawn it
    redraw(mark);
}

void ProgressBar::end() {
    const std::lock_guard<std::mutex> lock(lock_);
    if (!status_) return;
    redraw(false);
    status_ = false;
}

void noteOnTerminal(const std::string& text, const RenderSettings& settings) {
    if (settings.quiet) return;
    if (onTerminal(STDOUT_FILENO, settings.consoleForwarded)) {
        put(text);
    } else if (onTerminal(STDERR_FILENO, settings.consoleForwarded)) {
        std::fflush(stdout);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
}

} // namespace korvel
