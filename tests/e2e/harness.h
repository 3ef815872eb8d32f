// harness.h - runs the korvel binary in a fresh working folder and reads what it left.
//
//   struct MyCase : korvel::e2e::KorvelRun {};
//   TEST_F(MyCase, Renders) {
//       RunResult r = run({"-i", "scene.kvl"}, {{"scene.kvl", basicScene()}});
//       EXPECT_EQ(r.status, 0) << r;
//       Picture p = readPicture("out.bmp");
//   }
//
// The binary runs without a shell (fork and exec), with the sandbox as its working folder
// and /dev/null as its input; standard output, standard error and the exit status come
// back separately. A run that outlives its time limit is killed and flagged.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifndef KORVEL_BIN
#error "KORVEL_BIN must name the korvel binary"
#endif

extern char** environ;

namespace korvel::e2e {

using Bytes = std::vector<std::uint8_t>;
// File name (relative to the sandbox, folders allowed) -> content.
using Files = std::map<std::string, std::string>;

// The fixed start of the credits banner every run prints first.
inline constexpr std::string_view kBannerStart = "\n KORVEL v0.1 beta 14 (linux-mipsEEel) - ";

struct RunResult {
    int status = -1;        /**< exit status as the shell sees it (0..255); 128 + signal when killed */
    bool signaled = false;  /**< ended by a signal (a crash, or the time limit) */
    bool timedOut = false;  /**< killed because it ran past the time limit */
    std::string out;        /**< everything written to standard output */
    std::string err;        /**< everything written to standard error */
};

// Shown by gtest after `<< result` in a failed expectation.
inline std::ostream& operator<<(std::ostream& os, const RunResult& r) {
    os << "\n--- status " << r.status << (r.signaled ? " (signal)" : "") << (r.timedOut ? " (timed out)" : "")
       << "\n--- stdout:\n" << r.out << "\n--- stderr:\n" << r.err << "\n---";
    return os;
}

// A picture read back from a file: width x height pixels, top line first, red, green, blue.
struct Picture {
    int width = 0;
    int height = 0;
    Bytes rgb;

    std::array<std::uint8_t, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

namespace detail {

inline std::uint32_t le(const Bytes& b, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | b[at + i];
    return value;
}

} // namespace detail

// Decodes the bytes of a file written by korvel; the format comes from the file name's
// extension (.bmp, .tga, .ppm). A malformed file is a test failure and an empty picture.
inline Picture decodePicture(const Bytes& b, const std::string& fileName) {
    Picture p;
    auto fail = [&](const char* why) {
        ADD_FAILURE() << fileName << ": " << why;
        return Picture{};
    };
    const std::string ext = std::filesystem::path(fileName).extension().string();
    if (ext == ".bmp") {
        if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return fail("not a BMP file");
        p.width = static_cast<int>(detail::le(b, 18, 4));
        p.height = static_cast<int>(detail::le(b, 22, 4));
        const std::size_t row = (static_cast<std::size_t>(p.width) * 3 + 3) / 4 * 4;
        if (p.width <= 0 || p.height <= 0 || b.size() != 54 + row * p.height) return fail("BMP size mismatch");
        p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                for (int c = 0; c < 3; ++c)
                    p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3 + c] =
                        b[54 + (p.height - 1 - y) * row + x * 3 + (2 - c)];
        return p;
    }
    if (ext == ".tga") {
        if (b.size() < 18 || b[2] != 2 || b[16] != 24) return fail("not a 24-bit TGA file");
        p.width = static_cast<int>(detail::le(b, 12, 2));
        p.height = static_cast<int>(detail::le(b, 14, 2));
        if (b.size() != 18 + static_cast<std::size_t>(p.width) * p.height * 3) return fail("TGA size mismatch");
        p.rgb.resize(b.size() - 18);
        for (std::size_t i = 0; i < p.rgb.size(); i += 3) {
            p.rgb[i] = b[18 + i + 2];
            p.rgb[i + 1] = b[18 + i + 1];
            p.rgb[i + 2] = b[18 + i];
        }
        return p;
    }
    if (ext == ".ppm") {
        const std::string text(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 64));
        int header = 0;
        // "%n" right after "255" and then exactly one line feed: a scanf "\n" would also swallow
        // pixel bytes that happen to be white space.
        if (std::sscanf(text.c_str(), "P6\n%d %d\n255%n", &p.width, &p.height, &header) != 2 || header == 0 ||
            static_cast<std::size_t>(header) >= b.size() || b[header] != '\n')
            return fail("not a binary PPM file");
        ++header;
        if (b.size() != header + static_cast<std::size_t>(p.width) * p.height * 3) return fail("PPM size mismatch");
        p.rgb.assign(b.begin() + header, b.end());
        return p;
    }
    return fail("unknown picture extension");
}

// A fresh, empty working folder, removed with everything in it at the end of its scope
// (kept when the environment variable KORVEL_KEEP_SANDBOX is set, to look at a failure).
// korvel's command line with ARGS and this process's environment with ENV set over it, as
// execve takes them (each list ends with a null pointer). Made before a fork, so that the
// child only calls execve.
struct KorvelExec {
    KorvelExec(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env)
        : words{KORVEL_BIN} {
        words.insert(words.end(), args.begin(), args.end());
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& [name, value] : env) replaced = replaced || entry.rfind(name + "=", 0) == 0;
            if (!replaced) envWords.push_back(entry);
        }
        for (const auto& [name, value] : env) envWords.push_back(name + "=" + value);
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        for (std::string& word : envWords) envp.push_back(word.data());
        envp.push_back(nullptr);
    }
    KorvelExec(const KorvelExec&) = delete;
    KorvelExec& operator=(const KorvelExec&) = delete;

    std::vector<std::string> words;
    std::vector<std::string> envWords;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

class Sandbox {
public:
    Sandbox() {
        std::string pattern = (std::filesystem::path(::testing::TempDir()) / "korvel_e2e_XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a sandbox folder");
        dir_ = pattern;
    }
    ~Sandbox() {
        std::error_code ignored;
        if (!std::getenv("KORVEL_KEEP_SANDBOX")) std::filesystem::remove_all(dir_, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path path(const std::string& name) const { return dir_ / name; }

    // Writes `content` byte for byte to `name`, creating its folders.
    void writeFile(const std::string& name, const std::string& content) const {
        const std::filesystem::path file = path(name);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) throw std::runtime_error("cannot write " + file.string());
    }

    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

    // The bytes of `name`; empty (and a test failure) when it does not exist.
    Bytes readBytes(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        if (!in) {
            ADD_FAILURE() << "no file " << name << " in the sandbox";
            return {};
        }
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string readText(const std::string& name) const {
        Bytes b = readBytes(name);
        return std::string(b.begin(), b.end());
    }
    Picture readPicture(const std::string& name) const { return decodePicture(readBytes(name), name); }

    // Writes `files`, then runs korvel with `args` (the program name is added) in the
    // sandbox. The run is killed after `timeLimit`.
    RunResult run(const std::vector<std::string>& args, const Files& files = {},
                  std::chrono::seconds timeLimit = std::chrono::seconds(300)) const {
        for (const auto& [name, content] : files) writeFile(name, content);
        std::vector<std::string> words = {KORVEL_BIN};
        words.insert(words.end(), args.begin(), args.end());
        return runCommand(words, timeLimit);
    }

    // Called with the run's process id and what it has printed so far, each time more arrives.
    using Watcher = std::function<void(pid_t pid, const RunResult& sofar)>;

    // Runs the program WORDS[0] with the arguments after it in the sandbox, as run() does.
    RunResult runCommand(std::vector<std::string> words,
                         std::chrono::seconds timeLimit = std::chrono::seconds(300),
                         const Watcher& watch = {}) const {
        // Everything the child needs is prepared before fork: after it only
        // async-signal-safe calls are made.
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::string workDir = dir_.string();

        int outPipe[2], errPipe[2];
        if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            const int in = open("/dev/null", O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0) _exit(126);
            if (chdir(workDir.c_str()) != 0) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(outPipe[1]);
        close(errPipe[1]);

        RunResult result;
        const auto deadline = std::chrono::steady_clock::now() + timeLimit;
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        std::string* sinks[2] = {&result.out, &result.err};
        int openPipes = 2;
        while (openPipes > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                     std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                kill(pid, SIGKILL);
                result.timedOut = true;
                break;
            }
            const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (ready < 0 && errno != EINTR) break;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[65536];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                    if (watch) watch(pid, result);
                } else if (n == 0 || errno != EINTR) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --openPipes;
                }
            }
        }
        for (const pollfd& fd : fds)
            if (fd.fd >= 0) close(fd.fd);

        int wstatus = 0;
        while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(wstatus)) {
            result.status = WEXITSTATUS(wstatus);
        } else if (WIFSIGNALED(wstatus)) {
            result.signaled = true;
            result.status = 128 + WTERMSIG(wstatus);
        }
        return result;
    }

private:
    std::filesystem::path dir_;
};

// Fixture: one sandbox per test, with its operations at hand.
class KorvelRun : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& args, const Files& files = {}) { return sandbox.run(args, files); }
    Bytes readBytes(const std::string& name) const { return sandbox.readBytes(name); }
    Picture readPicture(const std::string& name) const { return sandbox.readPicture(name); }
    void writeFile(const std::string& name, const std::string& content) const { sandbox.writeFile(name, content); }

    Sandbox sandbox;
};

// One pixel's red, green and blue bytes, as Picture::at gives them.
using Rgb = std::array<std::uint8_t, 3>;

// What a run wrote to standard output after the credits banner line; the whole output
// when it does not start with the banner.
inline std::string afterBanner(const std::string& out) {
    if (out.compare(0, kBannerStart.size(), kBannerStart) != 0) return out;
    const std::size_t end = out.find('\n', 1);
    return end == std::string::npos ? std::string() : out.substr(end + 1);
}

// ---- Scene text helpers. ----

// The entries of a settings block: picture size, output name and format.
inline std::string settingsBlock(int width = 32, int height = 24, const std::string& name = "out",
                                 const std::string& type = "bmp", const std::string& extra = "") {
    return "settings {\n  display " + std::to_string(width) + " " + std::to_string(height) + "\n  output_name \"" +
           name + "\"\n  output_type \"" + type + "\"\n" + extra + "}\n";
}

// A camera block at `position` looking at `lookAt` (default up, field of view and ratio).
inline std::string cameraBlock(const std::string& position = "<0 -10 0>", const std::string& lookAt = "<0 0 0>") {
    return "camera {\n  position " + position + "\n  look_at " + lookAt + "\n}\n";
}

// A complete scene: a camera at <0 -10 0> looking at the origin, the settings given, one
// plain white surface, one white point light, then `objects` (by default a sphere of
// radius 2 at the origin).
inline std::string basicScene(const std::string& settings = settingsBlock(),
                              const std::string& objects = "sphere {\n  center <0 0 0>\n  radius 2\n}\n") {
    return "camera {\n  position <0 -10 0>\n  look_at <0 0 0>\n}\n" + settings +
           "surface {\n  color 1 1 1\n  ambient 0.2\n  diffuse 0.8\n}\n"
           "light {\n  position <-10 -10 10>\n  color 1 1 1\n}\n" +
           objects;
}

} // namespace korvel::e2e
