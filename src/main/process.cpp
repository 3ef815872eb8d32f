// process.cpp - standard descriptors and the watcher of terminating signals.
#include "main/process.h"

#include "mesh/model.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace korvel {

namespace {

int signalPipe[2] = {-1, -1};

// The handler does only what is safe in any thread at any moment: it tells the output that
// the end has come (an atomic store) and passes the signal number on to the watcher.
void onTerminatingSignal(int signal) {
    const int saved = errno;
    noteTerminatingSignal();
    const unsigned char number = static_cast<unsigned char>(signal);
    (void)!write(signalPipe[1], &number, 1);
    errno = saved;
}


void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Ends the process by SIGNAL itself, so that whoever waits for it sees the signal.
[[noreturn]] void endBy(int signal) {
    if (signal == SIGXFSZ || signal == SIGXCPU) {
        // Their default action also dumps core; the run has said which limit ended it. (Quit
        // keeps its core dump, which is what Ctrl-\ is for, where the core limit allows one.)
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void watch() {
    for (;;) {
        unsigned char number = 0;
        const ssize_t n = read(signalPipe[0], &number, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return;
        const Interruption what = interruptOutput();
        writeAll(STDERR_FILENO, cancelMessage(number, what));
        // Killed last, so that the run cannot report the reading's end as a fault first.
        stopModelReading();
        endBy(number);
    }
}

} // namespace

bool reopenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is taken: this one, as those below it are open.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) return false;
        if (opened != fd) {
            if (dup2(opened, fd) < 0) return false;
            close(opened);
        }
    }
    return true;
}

void watchTerminatingSignals() {
    if (signalPipe[0] >= 0) return;
    if (pipe2(signalPipe, O_CLOEXEC) != 0) return;
    // A burst of signals must never block the handler.
    fcntl(signalPipe[1], F_SETFL, fcntl(signalPipe[1], F_GETFL) | O_NONBLOCK);
    try {
        std::thread(watch).detach();
    } catch (const std::system_error&) {
        close(signalPipe[0]);
        close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    const auto catchSignal = [](int signal) {
        // A signal ignored from the start stays ignored (nohup, background jobs of a script),
        // and one with a handler keeps it.
        struct sigaction current{};
        if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
            current.sa_handler != SIG_DFL)
            return;
        struct sigaction action{};
        action.sa_handler = onTerminatingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART; // reads and writes in progress carry on
        sigaction(signal, &action, nullptr);
    };
    for (int signal : kTerminatingSignals) catchSignal(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) catchSignal(signal);
}

std::string signalName(int signal) {
    if (signal >= SIGRTMIN && signal <= SIGRTMAX)
        return signal == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
    switch (signal) {
    case SIGIO: return "SIGIO"; // also known as SIGPOLL
    case SIGSTKFLT: return "SIGSTKFLT";
    default: break;
    }
    const char* name = sigabbrev_np(signal);
    return name ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

std::string cancelMessage(int signal, const Interruption& what) {
    const std::string by = signalName(signal);
    switch (what.fate) {
    case PictureFate::Kept: return "\n Render cancelled by " + by + "; the earlier " + what.name + " is kept\n";
    case PictureFate::NotWritten: return "\n Render cancelled by " + by + "; " + what.name + " was not written\n";
    case PictureFate::Unfinished: return "\n Render cancelled by " + by + "; " + what.name + " was left unfinished\n";
    case PictureFate::Written: return "\n Interrupted by " + by + " after " + what.name + " was written\n";
    case PictureFate::NoPicture: break;
    }
    return "\n Render cancelled by " + by + "; no picture was written\n";
}

} // namespace korvel
