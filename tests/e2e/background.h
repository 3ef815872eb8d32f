// background.h - a korvel run the test can act on while it runs: watch its output and files,
// send it signals, close its output pipe; then collect what it printed and how it ended.
//
//   BackgroundRun run(sandbox, {"-i", "scene.kvl"});
//   ASSERT_TRUE(run.waitForOutput("Resolution"));
//   run.signal(SIGTERM);
//   RunResult r = run.finish();
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"

extern char** environ;

namespace korvel::e2e {

struct LaunchOptions {
    std::vector<std::pair<std::string, std::string>> env; /**< set in the run's environment */
    std::vector<int> closed;                              /**< of 0, 1, 2: closed when the run starts */
    long long fileSizeLimit = -1;                         /**< RLIMIT_FSIZE in bytes; -1 leaves it */
};

class BackgroundRun {
public:
    // Starts korvel with ARGS in the sandbox's folder. Every signal korvel handles starts at
    // its default action, whatever the test process does with it.
    BackgroundRun(const Sandbox& box, const std::vector<std::string>& args, const LaunchOptions& options = {}) {
        const KorvelExec exec(args, options.env);
        const std::string workDir = box.dir().string();
        bool close[3] = {false, false, false};
        for (int fd : options.closed) close[fd] = true;

        int outPipe[2], errPipe[2];
        if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // Only async-signal-safe calls from here on.
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) ::signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (options.fileSizeLimit >= 0) {
                const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
            }
            const int in = open("/dev/null", O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0) _exit(126);
            if (in > 2) ::close(in);
            for (int fd = 0; fd < 3; ++fd)
                if (close[fd]) ::close(fd);
            if (chdir(workDir.c_str()) != 0) _exit(126);
            execve(exec.argv[0], exec.argv.data(), exec.envp.data());
            _exit(127);
        }
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        fds_[0] = outPipe[0];
        fds_[1] = errPipe[0];
    }
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;
    ~BackgroundRun() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            finish();
        }
        for (int& fd : fds_)
            if (fd >= 0) ::close(fd);
    }

    // Reads the run's output until TEXT has appeared on its standard output. False when the
    // run closed its output without it or a minute went by.
    bool waitForOutput(const std::string& text) {
        return waitUntil([&] { return result_.out.find(text) != std::string::npos; });
    }
    // Reads the run's output until PATH exists. False when the run ended without it or a
    // minute went by.
    bool waitForFile(const std::filesystem::path& path) {
        return waitUntil([&] { return std::filesystem::exists(path); }, true);
    }

    // Closes the reading end of the run's standard output: its next write meets a closed pipe.
    void closeOutput() {
        if (fds_[0] >= 0) ::close(fds_[0]);
        fds_[0] = -1;
    }
    void signal(int number) const { kill(pid_, number); }
    const std::string& out() const { return result_.out; }

    // Waits for the end (killing the run after two minutes) and returns what it printed.
    RunResult finish() {
        if (reaped_) return result_;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (fds_[0] >= 0 || fds_[1] >= 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                result_.timedOut = true;
                break;
            }
            pump(1000);
        }
        int wstatus = 0;
        while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        if (WIFEXITED(wstatus)) {
            result_.status = WEXITSTATUS(wstatus);
        } else if (WIFSIGNALED(wstatus)) {
            result_.signaled = true;
            result_.status = 128 + WTERMSIG(wstatus);
        }
        return result_;
    }

private:
    // Reads whatever the run wrote within `milliseconds`.
    void pump(int milliseconds) {
        pollfd polled[2];
        int count = 0;
        std::string* sinks[2];
        int* owners[2];
        for (int i = 0; i < 2; ++i) {
            if (fds_[i] < 0) continue;
            polled[count] = {fds_[i], POLLIN, 0};
            sinks[count] = i == 0 ? &result_.out : &result_.err;
            owners[count] = &fds_[i];
            ++count;
        }
        if (count == 0) {
            usleep(static_cast<useconds_t>(milliseconds) * 1000);
            return;
        }
        if (poll(polled, static_cast<nfds_t>(count), milliseconds) <= 0) return;
        for (int i = 0; i < count; ++i) {
            if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t n = read(polled[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(polled[i].fd);
                *owners[i] = -1;
            }
        }
    }

    // Pumps output until DONE holds; false after a minute, or when the run has closed both
    // pipes (unless `whileRunning`, where a run with closed pipes may still be at work).
    template <class Done>
    bool waitUntil(Done done, bool whileRunning = false) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (fds_[0] < 0 && fds_[1] < 0 && !whileRunning) return false;
            if (whileRunning && ended()) return done();
            pump(10);
        }
        return true;
    }

    // True once the run has ended (it is left to be reaped by finish).
    bool ended() const {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
    int fds_[2] = {-1, -1}; /**< standard output and error of the run */
    RunResult result_;
};

} // namespace korvel::e2e
