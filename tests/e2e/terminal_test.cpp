// The progress display on a terminal: korvel runs on a pseudo-terminal, and what it wrote
// there is played on a small model of a terminal screen, so that the test sees the rows a
// user would see. Redirected output keeps the classic bytes whatever the locale.
#include <pty.h>
#include <sys/ioctl.h>

#include <cctype>
#include <regex>
#include <thread>
#include <utility>

#include "e2e/harness.h"

extern char** environ;

using namespace korvel::e2e;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

const std::string kGlyph = "\xE2\x96\x92"; // U+2592, the shade glyph, in UTF-8
const std::string kByte = "\xB1";          // the same glyph in the DOS code page
const std::string kRuler = " 0%" + std::string(54, '-') + "100%";

// 32 x 40 pixels: a mark every fourth line, ten marks under the 54-dash ruler.
std::string scene() { return basicScene(settingsBlock(32, 40)); }

// The marks row of the finished bar: a blank, then ten marks of six glyphs.
std::string marksRow(const std::string& glyph) {
    std::string row = " ";
    for (int i = 0; i < 60; ++i) row += glyph;
    return row;
}

long long occurrences(const std::string& text, const std::string& piece) {
    long long count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

// What korvel wrote to the terminal, and to whichever of its outputs was a pipe.
struct TerminalRun {
    RunResult pipes;      /**< status; out or err when that stream was a pipe */
    std::string terminal; /**< every byte the pseudo-terminal gave */
};

struct TerminalOptions {
    Env env;                   /**< locale and TERM; the test's own LANG, LC_* and TERM are dropped */
    int columns = 100;         /**< the terminal's width */
    bool outOnTerminal = true; /**< standard output on the terminal (else a pipe) */
    bool errOnTerminal = true; /**< standard error on the terminal (else a pipe) */
};

// Runs korvel with ARGS in the sandbox, its standard output and error on a pseudo-terminal
// or on pipes as OPTIONS say, and reads everything until it ends.
TerminalRun runOnTerminal(const Sandbox& box, const std::vector<std::string>& args, const TerminalOptions& options) {
    std::vector<std::string> words = {KORVEL_BIN};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> envWords;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LANG=", 0) == 0 || entry.rfind("LANGUAGE=", 0) == 0 || entry.rfind("LC_", 0) == 0 ||
            entry.rfind("TERM=", 0) == 0)
            continue;
        envWords.push_back(entry);
    }
    for (const auto& [name, value] : options.env) envWords.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& word : envWords) envp.push_back(word.data());
    envp.push_back(nullptr);
    const std::string workDir = box.dir().string();

    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 40;
    size.ws_col = static_cast<unsigned short>(options.columns);
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        const int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0) _exit(126);
        if (dup2(options.outOnTerminal ? slave : outPipe[1], 1) < 0) _exit(126);
        if (dup2(options.errOnTerminal ? slave : errPipe[1], 2) < 0) _exit(126);
        close(master);
        if (slave > 2) close(slave);
        if (chdir(workDir.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(slave);
    close(outPipe[1]);
    close(errPipe[1]);

    TerminalRun run;
    // The terminal ends with EIO once the run has closed every copy of its side.
    pollfd fds[3] = {{master, POLLIN, 0}, {outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[3] = {&run.terminal, &run.pipes.out, &run.pipes.err};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int open = 3;
    while (open > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            run.pipes.timedOut = true;
            break;
        }
        if (poll(fds, 3, 1000) < 0 && errno != EINTR) break;
        for (int i = 0; i < 3; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // The terminal stays open until the run has ended: closing it would hang it up.
                if (i > 0) close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (int i = 1; i < 3; ++i)
        if (fds[i].fd >= 0) close(fds[i].fd);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    close(master);
    if (WIFEXITED(wstatus)) {
        run.pipes.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        run.pipes.signaled = true;
        run.pipes.status = 128 + WTERMSIG(wstatus);
    }
    return run;
}

// A terminal screen reduced to what korvel may send it: text (ASCII, UTF-8 sequences, lone
// bytes such as 0xB1 as one cell each), carriage return, line feed, tab, cursor up and
// erase to the end of the row. Anything else is a test failure.
class Screen {
public:
    explicit Screen(int columns) : columns_(columns) {}

    void feed(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == '\r') {
                col_ = 0;
                ++i;
            } else if (c == '\n') {
                down();
                ++i;
            } else if (c == '\t') {
                col_ = std::min((col_ / 8 + 1) * 8, columns_ - 1);
                ++i;
            } else if (c == 0x1b) {
                i = escape(bytes, i);
            } else if (c < 0x20 || c == 0x7f) {
                ADD_FAILURE() << "control byte " << int(c) << " at " << i;
                ++i;
            } else {
                std::size_t length = 1;
                if (c >= 0xC2 && c <= 0xF4) {
                    const std::size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                    while (length < want && i + length < bytes.size() &&
                           (static_cast<unsigned char>(bytes[i + length]) & 0xC0) == 0x80)
                        ++length;
                }
                put(bytes.substr(i, length));
                i += length;
            }
        }
    }

    // The rows from the first to the last one written, trailing blanks dropped.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const auto& row : cells_) {
            std::string text;
            for (const std::string& cell : row) text += cell.empty() ? " " : cell;
            text.erase(text.find_last_not_of(' ') + 1);
            out.push_back(text);
        }
        return out;
    }

private:
    void down() {
        ++row_;
        if (row_ >= static_cast<int>(cells_.size())) cells_.resize(row_ + 1);
    }
    void put(const std::string& cell) {
        if (col_ >= columns_) { // the text goes on at the start of the next row
            down();
            col_ = 0;
        }
        auto& row = cells_[row_];
        if (static_cast<int>(row.size()) <= col_) row.resize(col_ + 1);
        row[col_++] = cell;
    }
    std::size_t escape(const std::string& bytes, std::size_t at) {
        if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
            ADD_FAILURE() << "escape without '[' at " << at;
            return at + 1;
        }
        std::size_t i = at + 2;
        int count = 0;
        bool digits = false;
        while (i < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[i]))) {
            count = count * 10 + (bytes[i++] - '0');
            digits = true;
        }
        if (i >= bytes.size()) {
            ADD_FAILURE() << "cut-off escape at " << at;
            return i;
        }
        if (bytes[i] == 'A') {
            row_ = std::max(0, row_ - (digits ? std::max(count, 1) : 1));
        } else if (bytes[i] == 'K' && (!digits || count == 0)) {
            auto& row = cells_[row_];
            if (static_cast<int>(row.size()) > col_) row.resize(col_);
        } else {
            ADD_FAILURE() << "unexpected escape " << bytes.substr(at, i + 1 - at).substr(1);
        }
        return i + 1;
    }

    int columns_;
    int row_ = 0;
    int col_ = 0;
    std::vector<std::vector<std::string>> cells_{1};
};

std::vector<std::string> screenRows(const TerminalRun& run, int columns = 100) {
    Screen screen(columns);
    screen.feed(run.terminal);
    return screen.rows();
}

std::ostream& operator<<(std::ostream& os, const TerminalRun& run) {
    os << run.pipes << "\n--- terminal:\n" << run.terminal << "\n---";
    return os;
}

// The rows from the ruler on: the ruler, the marks, the status line, a blank row and the
// time line (or fewer when the run printed fewer).
std::vector<std::string> barRows(const std::vector<std::string>& rows) {
    const auto ruler = std::find(rows.begin(), rows.end(), kRuler);
    if (ruler == rows.end()) return {};
    return std::vector<std::string>(ruler, std::min(ruler + 5, rows.end()));
}

struct Terminal : KorvelRun {
    TerminalRun runOn(const std::vector<std::string>& args, const TerminalOptions& options) {
        writeFile("scene.kvl", scene());
        return runOnTerminal(sandbox, args, options);
    }
};

// Whatever the locale, a terminal gets the marks under the ruler and a status line under
// them, left in place at the end with the percentage and the thread count and followed by
// the time line. The marks are UTF-8 exactly when the locale's character set is UTF-8, as
// the C library would resolve the locale from LC_ALL, LC_CTYPE and LANG.
TEST_F(Terminal, MarksFollowTheLocaleAndAStatusLineFollowsThem) {
    const struct {
        Env env;
        bool utf8;
    } cases[] = {
        {{{"LANG", "C.UTF-8"}}, true},
        {{{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}, true},
        {{{"LANG", "C"}, {"LC_ALL", "C.utf8"}}, true},
        {{{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}}, false},
        {{{"LANG", "C.UTF-8"}, {"LC_CTYPE", "POSIX"}}, false},
        {{{"LANG", "C"}}, false},
        {{{"LANG", "POSIX"}}, false},
        {{}, false},
        {{{"LANG", "xx_XX.UTF-8"}}, false}, // not installed: the C library falls back to "C"
    };
    const std::regex finalStatus(R"( 100%  \d+:\d\d elapsed, 3 threads)");
    for (const auto& c : cases) {
        std::string label;
        for (const auto& [name, value] : c.env) label += name + "=" + value + " ";
        SCOPED_TRACE(label);
        TerminalOptions options;
        options.env = c.env;
        options.env.emplace_back("TERM", "xterm");
        const TerminalRun r = runOn({"-i", "scene.kvl", "--threads", "3"}, options);
        ASSERT_EQ(r.pipes.status, 0) << r;

        const std::string glyph = c.utf8 ? kGlyph : kByte;
        const std::vector<std::string> bar = barRows(screenRows(r));
        ASSERT_EQ(bar.size(), 5u) << r;
        EXPECT_EQ(bar[1], marksRow(glyph)) << r;
        EXPECT_TRUE(std::regex_match(bar[2], finalStatus)) << bar[2];
        EXPECT_EQ(bar[3], "");
        EXPECT_EQ(bar[4].rfind(" Rendering time: ", 0), 0u) << bar[4];
        // The status line as the bar starts, before any line is done.
        EXPECT_NE(r.terminal.find("\r   0%  0:00 elapsed, 3 threads"), std::string::npos) << r;
        // Only the glyph of the locale's character set, never the other one.
        if (c.utf8)
            EXPECT_EQ(r.terminal.find(kByte), std::string::npos) << r;
        else
            EXPECT_EQ(r.terminal.find(kGlyph), std::string::npos) << r;
    }
}

// A terminal that cannot move the cursor, or too narrow for the bar to fit on one row, gets
// the marks one after another as a file would, with no status line and no escape sequence.
TEST_F(Terminal, PlainTerminalGetsTheMarksAlone) {
    const struct {
        const char* term; /**< null: no TERM at all */
        int columns;
    } cases[] = {{"dumb", 100}, {nullptr, 100}, {"xterm", 61}, {"xterm", 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.term ? c.term : "(no TERM)") + " " + std::to_string(c.columns));
        TerminalOptions options;
        options.env = {{"LANG", "C.UTF-8"}};
        if (c.term) options.env.emplace_back("TERM", c.term);
        options.columns = c.columns;
        const TerminalRun r = runOn({"-i", "scene.kvl", "--threads", "2"}, options);
        ASSERT_EQ(r.pipes.status, 0) << r;
        EXPECT_EQ(r.terminal.find('\x1b'), std::string::npos) << r;
        EXPECT_EQ(r.terminal.find("elapsed"), std::string::npos) << r;
        // The pseudo-terminal turns each line feed into a carriage return and a line feed.
        const std::string bar = kRuler + "\r\n" + marksRow(kGlyph) + "\r\n\r\n Rendering time: ";
        EXPECT_NE(r.terminal.find(bar), std::string::npos) << r;
    }
}

// Redirected, the output is the classic one byte for byte, whatever the locale and the
// terminal type say: the marks are 0xB1 bytes, nothing else is drawn, no note is given.
TEST_F(Terminal, RedirectedOutputKeepsItsBytesInAUtf8Locale) {
    TerminalOptions options;
    options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};
    options.outOnTerminal = false;
    options.errOnTerminal = false;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-i", "scene.kvl", "--threads", "2"}, {"-i", "scene.kvl", "-j"}}) {
        SCOPED_TRACE(args.back());
        const TerminalRun r = runOn(args, options);
        ASSERT_EQ(r.pipes.status, 0) << r;
        EXPECT_EQ(r.terminal, "");
        EXPECT_EQ(r.pipes.err, "");
        const std::string tail = " Resolution:   32 x 40\n\n " + kRuler.substr(1) + "\n" + marksRow(kByte) +
                                 "\n\n Rendering time: ";
        EXPECT_NE(r.pipes.out.find(tail), std::string::npos) << r;
        EXPECT_EQ(r.pipes.out.find('\x1b'), std::string::npos) << r;
        EXPECT_EQ(r.pipes.out.find("random"), std::string::npos) << r;
    }
}

// A scene with random draws renders on one thread unless --threads is given; a user at a
// terminal is told so and how to use more, on standard output when that is the terminal,
// else on standard error when that is. --quiet keeps the terminal empty.
TEST_F(Terminal, OneThreadForRandomDrawsIsExplained) {
    if (std::thread::hardware_concurrency() <= 1) GTEST_SKIP() << "one hardware thread: no note is due";
    const std::string why = "This scene draws random numbers (jitter), so it renders on one thread";
    const std::string how = "--threads N renders on N threads";
    const struct {
        std::vector<std::string> args;
        bool outOnTerminal, errOnTerminal;
        bool noted;          /**< the note is on the terminal, once */
        const char* threads; /**< the status line's thread count; null: no status line */
    } cases[] = {
        {{"-j"}, true, true, true, "1 thread"},
        {{"-j"}, true, false, true, "1 thread"},
        {{"-j"}, false, true, true, nullptr}, // on standard error
        {{"-j", "--threads", "1"}, true, true, false, "1 thread"},
        {{"-j", "--threads", "2"}, true, true, false, "2 threads"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-i", "scene.kvl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string label;
        for (const std::string& arg : args) label += arg + " ";
        SCOPED_TRACE(label + (c.outOnTerminal ? "out:tty " : "out:pipe ") + (c.errOnTerminal ? "err:tty" : "err:pipe"));
        TerminalOptions options;
        options.env = {{"LANG", "C.UTF-8"}, {"TERM", "xterm"}};
        options.outOnTerminal = c.outOnTerminal;
        options.errOnTerminal = c.errOnTerminal;
        const TerminalRun r = runOn(args, options);
        ASSERT_EQ(r.pipes.status, 0) << r;

        const std::string everything = r.terminal + r.pipes.out + r.pipes.err;
        EXPECT_EQ(occurrences(everything, why), c.noted ? 1 : 0) << r;
        EXPECT_EQ(occurrences(r.terminal, why), c.noted ? 1 : 0) << r;
        EXPECT_EQ(everything.find(how) != std::string::npos, c.noted) << r;
        if (c.threads) {
            EXPECT_NE(r.terminal.find(std::string("elapsed, ") + c.threads + "\x1b[K"), std::string::npos) << r;
        }
        // On the terminal the note stands between the resolution and the ruler.
        if (c.noted && c.outOnTerminal) {
            const std::vector<std::string> rows = screenRows(r);
            const auto note = std::find_if(rows.begin(), rows.end(),
                                           [&](const std::string& row) { return row.find("This scene") == 1; });
            const auto ruler = std::find(rows.begin(), rows.end(), kRuler);
            ASSERT_NE(note, rows.end()) << r;
            EXPECT_LT(note, ruler);
            EXPECT_EQ(*(note - 2), " Resolution:   32 x 40");
            for (auto row = note; row < ruler; ++row) EXPECT_LE(row->size(), 79u) << *row;
        }
    }
    // --quiet: nothing on the terminal at all, though both outputs are on it.
    TerminalOptions options;
    options.env = {{"LANG", "C.UTF-8"}, {"TERM", "xterm"}};
    const TerminalRun quiet = runOn({"-i", "scene.kvl", "-j", "--quiet"}, options);
    EXPECT_EQ(quiet.pipes.status, 0) << quiet;
    EXPECT_EQ(quiet.terminal, "") << quiet;
}

} // namespace
