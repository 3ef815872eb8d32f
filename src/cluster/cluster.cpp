// cluster.cpp - korvel-mpi: the processes' agreement, the hand-out of bands and the
// gathering of lines.
//
// Only the main thread of a process calls MPI (MPI_THREAD_FUNNELED); the threads that
// render talk to it through a band source and a line sink. Messages, all in bytes:
//   worker -> 0   kRequest   nothing: one band, please
//   0 -> worker   kBand      two ints, the band's lines first and end; -1 -1 for none
//   worker -> 0   kLines     finished lines, each an int (the row) and its bytes, then for a
//                            float picture the line's values (kLineValues floats a pixel)
//   worker -> 0   kFinished  the worker's outcome: 0, or a failure and its report
//   0 -> worker   kDone      nothing: the last message process 0 sends a worker
//   0 -> worker   kPing      nothing: are you there? (see below)
//   worker -> 0   kPong      nothing: I am
//   worker -> 0   kReport    what a worker printed when it failed to read the scene
// A worker answers pings until kDone has come, so no message is left unreceived.
//
// When a process of the job dies, mpirun ends the others: SIGCONT, a second later SIGTERM,
// and SIGKILL a few milliseconds after that, too soon for process 0 to be sure to remove its
// temporary picture on SIGTERM. So SIGCONT makes process 0 ping the workers still rendering:
// one that does not answer within half a second is taken for dead, and process 0 drops the
// picture and ends the job itself.
#include "cluster/cluster.h"

#include <fcntl.h>
#include <mpi.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/main.h"
#include "main/process.h"
#include "main/trace.h"
#include "mesh/model.h"
#include "output/image.h"
#include "output/outfile.h"
#include "render/driver.h"
#include "render/progress.h"
#include "render/stats.h"
#include "render/ray.h"
#include "scene/error.h"
#include "scene/scene.h"
#include "scene/settings.h"

namespace korvel {

namespace {

enum Tag : int { kRequest = 1, kBand = 2, kLines = 3, kFinished = 4, kDone = 5, kPing = 6, kPong = 7, kReport = 8 };

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Open MPI's blocking calls keep a processor busy while they wait; beside threads that
// render, and with more processes than cores, that time is taken from the render. The
// waits here poll and sleep instead: briefly after something happened, up to a quarter of a millisecond
// when nothing does.
class Backoff {
public:
    void reset() { delay_ = kShortest; }
    std::chrono::microseconds next() {
        const std::chrono::microseconds now = delay_;
        delay_ = std::min(delay_ * 2, kLongest);
        return now;
    }
    void pause() { std::this_thread::sleep_for(next()); }

private:
    static constexpr std::chrono::microseconds kShortest{20};
    static constexpr std::chrono::microseconds kLongest{250};
    std::chrono::microseconds delay_ = kShortest;
};

void waitFor(MPI_Request& request) {
    Backoff backoff;
    for (int done = 0;;) {
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        if (done) return;
        backoff.pause();
    }
}

// ---- Byte packing of the messages. ----

void putInt(std::vector<std::uint8_t>& out, std::int32_t value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

void putText(std::vector<std::uint8_t>& out, const std::string& text) {
    putInt(out, static_cast<std::int32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Reads what putInt and putText wrote; a message cut short is an internal error.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::int32_t integer() {
        std::int32_t value;
        need(sizeof value);
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    std::string text() {
        const std::int32_t size = integer();
        if (size < 0) throw std::runtime_error("a malformed message between the processes");
        need(static_cast<std::size_t>(size));
        std::string value(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                          bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + static_cast<std::size_t>(size)));
        at_ += static_cast<std::size_t>(size);
        return value;
    }
    const std::uint8_t* bytes(std::size_t size) {
        need(size);
        const std::uint8_t* start = bytes_.data() + at_;
        at_ += size;
        return start;
    }
    bool done() const { return at_ == bytes_.size(); }

private:
    void need(std::size_t size) const {
        if (bytes_.size() - at_ < size) throw std::runtime_error("a malformed message between the processes");
    }
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;
};

// Receives the message that `status` announced.
std::vector<std::uint8_t> receive(const MPI_Status& status) {
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(count, 0)));
    MPI_Recv(bytes.data(), count, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return bytes;
}

void send(const std::vector<std::uint8_t>& bytes, int to, int tag) {
    MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, to, tag, MPI_COMM_WORLD);
}

// A failure as korvel reports it, carried from a worker to process 0.
std::vector<std::uint8_t> packFailure(const FatalError& error) {
    std::vector<std::uint8_t> out;
    putInt(out, error.status);
    putInt(out, error.toStderr ? 1 : 0);
    putText(out, error.report);
    putText(out, error.diagnostic);
    return out;
}

// What a render failure reports, whatever was thrown; the reports are runKorvel's.
FatalError asFailure(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const FatalError& error) {
        return error;
    } catch (const std::bad_alloc&) {
        return {1, "\n Out of memory: the scene is too large for this machine\n", true};
    } catch (const std::exception& error) {
        return {1, format("\n Internal error: %s\n", error.what()), true};
    } catch (...) {
        return {1, "\n Internal error: an unknown exception\n", true};
    }
}

// ---- The process and its console. ----

struct Process {
    int rank = 0;
    int size = 1;
    int threads = 1; /**< threads this process renders on */
};

// The other processes print nothing while the scene is read: their text is kept in memory
// and sent to process 0 only when they fail and process 0 does not. Afterwards their
// standard output goes to /dev/null and standard error is theirs again (for what the
// system or the MPI library may have to say).
class WorkerConsole {
public:
    void hold() {
        std::fflush(stdout);
        std::fflush(stderr);
        savedErr_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        capture_ = memfd_create("korvel-mpi-text", MFD_CLOEXEC);
        const int target = capture_ >= 0 ? capture_ : open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (target < 0) return;
        dup2(target, STDOUT_FILENO);
        if (capture_ >= 0) dup2(target, STDERR_FILENO);
        if (target != capture_) close(target);
    }
    // What the process printed since hold(), less the credits banner.
    std::string text() {
        std::fflush(stdout);
        std::fflush(stderr);
        std::string text;
        if (capture_ < 0) return text;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = pread(capture_, buffer, sizeof buffer, at);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        if (text.rfind("\n KORVEL v", 0) == 0) {
            const std::size_t end = text.find('\n', 1);
            text.erase(0, end == std::string::npos ? text.size() : end + 1);
        }
        return text;
    }
    void release() {
        std::fflush(stdout);
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
        if (savedErr_ >= 0) {
            dup2(savedErr_, STDERR_FILENO);
            close(savedErr_);
            savedErr_ = -1;
        }
        if (capture_ >= 0) close(capture_);
        capture_ = -1;
    }

private:
    int capture_ = -1;
    int savedErr_ = -1;
};

// ---- Agreeing on the outcome of reading the scene. ----

// What every process contributes: whether it got to the render, its status so far and
// the threads it renders on.
struct Readiness {
    int ready;
    int status;
    int threads;
};

struct Outcome {
    bool render = false;
    int status = 0;          /**< the run's status when there is no render */
    int totalThreads = 0;    /**< of all processes, when there is one */
    std::string report;      /**< process 0's report of another process's failure */
};

// Called once by every process, whether or not it got to the render: every process then
// knows whether all of them are ready. When process 0 is and another is not, the first
// such process sends what it printed to process 0, which reports it.
Outcome agree(const Process& self, const Readiness& mine, WorkerConsole* console) {
    std::vector<Readiness> all(static_cast<std::size_t>(self.size));
    MPI_Request request;
    MPI_Iallgather(&mine, 3, MPI_INT, all.data(), 3, MPI_INT, MPI_COMM_WORLD, &request);
    waitFor(request);

    Outcome outcome;
    const bool everyReady = std::all_of(all.begin(), all.end(), [](const Readiness& r) { return r.ready; });
    const bool noneReady = std::none_of(all.begin(), all.end(), [](const Readiness& r) { return r.ready; });
    const auto failed = std::find_if(all.begin(), all.end(), [](const Readiness& r) { return r.status != 0; });
    if (everyReady && failed == all.end()) {
        outcome.render = true;
        for (const Readiness& r : all) outcome.totalThreads += r.threads;
        return outcome;
    }
    if (all[0].status != 0 || (noneReady && failed == all.end())) {
        // Process 0 has reported its failure (or its --version) as korvel would.
        outcome.status = all[0].status;
        return outcome;
    }
    if (failed == all.end()) {
        // Only different command lines get some processes to the render and not others.
        outcome.status = 1;
        if (self.rank == 0)
            outcome.report = "\n Internal error: the processes of the job did not get the same command line\n";
        return outcome;
    }
    const int culprit = static_cast<int>(failed - all.begin());
    outcome.status = failed->status;
    if (self.rank == culprit && console) {
        const std::string text = console->text();
        MPI_Send(text.data(), static_cast<int>(text.size()), MPI_BYTE, 0, kReport, MPI_COMM_WORLD);
    } else if (self.rank == 0) {
        MPI_Status status;
        int arrived = 0;
        Backoff backoff;
        while (MPI_Iprobe(culprit, kReport, MPI_COMM_WORLD, &arrived, &status), !arrived) backoff.pause();
        const std::vector<std::uint8_t> text = receive(status);
        outcome.report = format("\n Process %d of %d stopped before the render with status %d; it reported:\n",
                                culprit, self.size, failed->status & 0xFF) +
                         std::string(text.begin(), text.end());
    }
    return outcome;
}

// ---- Time spent on the hand-out and the gathering, for KORVEL_CLUSTER_TIMES. ----

struct Times {
    double threads = 0;
    double bands = 0;   /**< bands this process rendered */
    double lines = 0;   /**< lines it rendered */
    double waiting = 0; /**< seconds its threads waited for a band, added up */
    double serving = 0; /**< process 0: seconds spent answering requests and storing lines */
};

void reportTimes(const Process& self, const Times& mine) {
    std::vector<Times> all(static_cast<std::size_t>(self.size));
    MPI_Request request;
    MPI_Igather(&mine, 5, MPI_DOUBLE, all.data(), 5, MPI_DOUBLE, 0, MPI_COMM_WORLD, &request);
    waitFor(request);
    const char* wanted = std::getenv("KORVEL_CLUSTER_TIMES");
    if (self.rank != 0 || !wanted || !*wanted) return;
    std::string table = "\n Process  threads  bands  lines  waiting for bands  serving\n";
    for (int rank = 0; rank < self.size; ++rank) {
        const Times& t = all[static_cast<std::size_t>(rank)];
        table += format(" %7d  %7.0f  %5.0f  %5.0f  %15.3f s  %5.3f s\n", rank, t.threads, t.bands, t.lines,
                        t.waiting, t.serving);
    }
    std::fflush(stdout);
    std::fputs(table.c_str(), stderr);
    std::fflush(stderr);
}

// ---- The render on every process. ----

struct Job {
    const Scene* scene = nullptr;
    RenderStats remoteStats;       /**< process 0: the counts the other processes sent, with --stats */
    double remoteProcessor = 0.0;  /**< process 0: their processor seconds */
    const RenderSettings* settings = nullptr;
    Process self;
    int totalThreads = 1; /**< of every process */
    int band = 1;         /**< lines per band */
    Times times;
};

// Threads beyond the number of bands would idle.
int threadsFor(const Job& job, const PictureArea& area) {
    const int bands = area.height() > 0 ? (area.height() + job.band - 1) / job.band : 0;
    return std::max(1, std::min(job.self.threads, bands));
}

// Adds up the time the threads wait for their bands, and counts bands.
class TimedBands final : public BandSource {
public:
    explicit TimedBands(BandSource& inner) : inner_(inner) {}
    bool next(int& first, int& end) override {
        const Clock::time_point start = Clock::now();
        const bool got = inner_.next(first, end);
        const double waited = secondsSince(start);
        const std::lock_guard<std::mutex> lock(mutex_);
        waiting_ += waited;
        if (got) ++bands_;
        return got;
    }
    void stop() override { inner_.stop(); }
    double waiting() const { return waiting_; }
    int bands() const { return bands_; }

private:
    BandSource& inner_;
    std::mutex mutex_;
    double waiting_ = 0;
    int bands_ = 0;
};

// Counts the lines handed to an inner sink.
class CountingSink final : public LineSink {
public:
    explicit CountingSink(LineSink& inner) : inner_(inner) {}
    void putLine(std::uint8_t* line, int row) override {
        inner_.putLine(line, row);
        lines_.fetch_add(1);
    }
    bool takesValues() const override { return inner_.takesValues(); }
    bool takesDepth() const override { return inner_.takesDepth(); }
    void putLineValues(std::uint8_t* line, const float* values, int row) override {
        inner_.putLineValues(line, values, row);
        lines_.fetch_add(1);
    }
    long long lines() const { return lines_.load(); }

private:
    LineSink& inner_;
    std::atomic<long long> lines_{0};
};

// The first failure of a render on process 0, from whichever side it came.
class FirstFailure {
public:
    void note(std::exception_ptr failure) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) failure_ = failure;
    }
    std::exception_ptr get() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }

private:
    std::mutex mutex_;
    std::exception_ptr failure_;
};

// Joins a thread however the scope is left.
struct Joined {
    std::thread thread;
    ~Joined() {
        if (thread.joinable()) thread.join();
    }
};

// Ends every process of the job once this one has said why: the launcher's signals find
// nothing left to report here.
[[noreturn]] void endJob() {
    for (int signal : kTerminatingSignals) std::signal(signal, SIG_IGN);
    MPI_Abort(MPI_COMM_WORLD, 1);
    std::_Exit(1);
}

// Set by SIGCONT on process 0.
std::atomic<bool> continued{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler stores into it");

void onContinue(int) { continued.store(true); }

void watchContinue() {
    struct sigaction action{};
    action.sa_handler = onContinue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, nullptr);
}

// How long a worker has to answer a ping; mpirun sends SIGTERM a second after SIGCONT.
constexpr std::chrono::milliseconds kPingGrace{500};

// A worker did not answer: the temporary picture is removed and the output locked, as a
// terminating signal would (the threads here may still be writing lines), and the job is
// ended with a message on what became of the picture.
[[noreturn]] void workerLost(int rank, int size) {
    noteTerminatingSignal();
    const Interruption what = interruptOutput();
    std::string fate;
    switch (what.fate) {
    case PictureFate::Kept: fate = "the earlier " + what.name + " is kept"; break;
    case PictureFate::NotWritten: fate = what.name + " was not written"; break;
    case PictureFate::Unfinished: fate = what.name + " was left unfinished"; break;
    case PictureFate::Written: fate = what.name + " was written"; break;
    case PictureFate::NoPicture: fate = "no picture was written"; break;
    }
    std::fflush(stdout);
    std::fputs(format("\n Render stopped: process %d of %d stopped answering; %s\n", rank, size, fate.c_str()).c_str(),
               stderr);
    std::fflush(stderr);
    endJob();
}

// Process 0: opens the image, renders with its own threads, answers the other processes'
// requests and stores their lines until every one of them has finished, then writes the
// picture; or reports the first failure of any process.
// The counts of a process and its processor seconds, after a finished worker's 0.
void putStats(std::vector<std::uint8_t>& out, const RenderStats& stats, double processorSeconds) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&stats);
    out.insert(out.end(), bytes, bytes + sizeof stats);
    const auto* seconds = reinterpret_cast<const std::uint8_t*>(&processorSeconds);
    out.insert(out.end(), seconds, seconds + sizeof processorSeconds);
}

double processorSecondsSince(std::clock_t start) {
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// The bytes of a line's values in a kLines message: none unless the picture is a float one.
std::size_t valueBytesOf(const RenderSettings& settings) {
    if (!ImageFile::isFloatPicture(settings.imageType)) return 0;
    return static_cast<std::size_t>(settings.area().width()) * kLineValues * sizeof(float);
}

// Returns the statistics block when the settings ask for it.
std::string renderAsRoot(Job& job) {
    const RenderSettings& settings = *job.settings;
    const PictureArea area = settings.area();
    BandCounter bands(area.y0, area.y1, job.band);
    TimedBands timedBands(bands);
    FirstFailure failure;
    RenderRun run(*job.scene, settings);
    bool opened = false;
    try {
        run.open();
        opened = true;
    } catch (...) {
        failure.note(std::current_exception());
        bands.stop(); // every request is answered with no band
    }

    std::optional<ProgressBar> bar;
    if (opened && !settings.quiet) bar.emplace(settings.display.height, job.totalThreads, settings.consoleForwarded);
    const Clock::time_point start = Clock::now();
    const std::clock_t processorStart = std::clock();
    ImageLineSink image = run.sink(bar ? &*bar : nullptr);
    CountingSink sink(image);
    const SamplerFactory makeSampler = cameraSamplers(settings.stats);
    RenderStats localStats;
    std::atomic<bool> localDone{!opened};
    Joined local;
    if (opened) {
        local.thread = std::thread([&] {
            try {
                renderBands(settings, &run.input(), area.columns(), threadsFor(job, area), timedBands, makeSampler,
                            sink, settings.stats ? &localStats : nullptr);
            } catch (...) {
                failure.note(std::current_exception());
            }
            localDone.store(true);
        });
    }

    const std::size_t lineBytes = static_cast<std::size_t>(area.width()) * 3;
    const std::size_t valueBytes = valueBytesOf(settings);
    std::vector<float> values(valueBytes / sizeof(float));
    long long remoteLines = 0;
    // Until every worker has finished and the threads here are done.
    const auto serve = [&] {
        int workersLeft = job.self.size - 1;
        std::vector<bool> finished(static_cast<std::size_t>(job.self.size), false);
        std::vector<int> owed(static_cast<std::size_t>(job.self.size), 0); // answers to pings
        Clock::time_point pingDeadline;
        Backoff backoff;
        while (workersLeft > 0 || !localDone.load()) {
            if (continued.exchange(false)) {
                for (int rank = 1; rank < job.self.size; ++rank) {
                    if (finished[static_cast<std::size_t>(rank)]) continue;
                    MPI_Send(nullptr, 0, MPI_BYTE, rank, kPing, MPI_COMM_WORLD);
                    ++owed[static_cast<std::size_t>(rank)];
                }
                pingDeadline = Clock::now() + kPingGrace;
            }
            MPI_Status status;
            int arrived = 0;
            MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
            if (!arrived) {
                // Only with nothing left to read: an answer that came while this process was
                // kept off the processor still counts.
                if (Clock::now() > pingDeadline)
                    for (int rank = 1; rank < job.self.size; ++rank)
                        if (owed[static_cast<std::size_t>(rank)] > 0 && !finished[static_cast<std::size_t>(rank)])
                            workerLost(rank, job.self.size);
                backoff.pause();
                continue;
            }
            backoff.reset();
            const Clock::time_point served = Clock::now();
            std::vector<std::uint8_t> message = receive(status);
            Reader reader(message);
            switch (status.MPI_TAG) {
            case kRequest: {
                int reply[2] = {-1, -1};
                if (!bands.next(reply[0], reply[1])) reply[0] = reply[1] = -1;
                MPI_Send(reply, 2, MPI_INT, status.MPI_SOURCE, kBand, MPI_COMM_WORLD);
                break;
            }
            case kLines:
                while (!reader.done()) {
                    const int row = reader.integer();
                    std::uint8_t* bytes = message.data() + (reader.bytes(lineBytes) - message.data());
                    // Copied out: the message holds them at any alignment.
                    if (valueBytes > 0) std::memcpy(values.data(), reader.bytes(valueBytes), valueBytes);
                    if (row < area.y0 || row >= area.y1) throw std::runtime_error("a line outside the picture");
                    if (opened && !failure.get()) {
                        if (valueBytes > 0)
                            sink.putLineValues(bytes, values.data(), row);
                        else
                            sink.putLine(bytes, row);
                        ++remoteLines;
                    }
                }
                break;
            case kFinished: {
                const int code = reader.integer();
                if (code != 0) {
                    const bool toStderr = reader.integer() != 0;
                    std::string report = reader.text();
                    std::string diagnostic = reader.text();
                    failure.note(
                        std::make_exception_ptr(FatalError{code, std::move(report), toStderr, std::move(diagnostic)}));
                    bands.stop();
                } else if (!reader.done()) {
                    RenderStats counts;
                    double seconds = 0.0;
                    std::memcpy(&counts, reader.bytes(sizeof counts), sizeof counts);
                    std::memcpy(&seconds, reader.bytes(sizeof seconds), sizeof seconds);
                    job.remoteStats += counts;
                    job.remoteProcessor += seconds;
                }
                finished[static_cast<std::size_t>(status.MPI_SOURCE)] = true;
                MPI_Send(nullptr, 0, MPI_BYTE, status.MPI_SOURCE, kDone, MPI_COMM_WORLD);
                --workersLeft;
                break;
            }
            case kPong: --owed[static_cast<std::size_t>(status.MPI_SOURCE)]; break;
            default: throw std::runtime_error("an unknown message between the processes");
            }
            job.times.serving += secondsSince(served);
        }
        // A worker answers the pings sent before its kDone, perhaps after it has finished.
        for (Backoff wait; std::any_of(owed.begin(), owed.end(), [](int n) { return n > 0; });) {
            MPI_Status status;
            int arrived = 0;
            MPI_Iprobe(MPI_ANY_SOURCE, kPong, MPI_COMM_WORLD, &arrived, &status);
            if (!arrived) {
                wait.pause();
                continue;
            }
            MPI_Recv(nullptr, 0, MPI_BYTE, status.MPI_SOURCE, kPong, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            --owed[static_cast<std::size_t>(status.MPI_SOURCE)];
        }
    };
    try {
        serve();
    } catch (...) {
        bands.stop(); // the threads here end after their band
        throw;
    }
    if (local.thread.joinable()) local.thread.join();

    job.times.threads = threadsFor(job, area);
    job.times.bands = timedBands.bands();
    job.times.lines = static_cast<double>(sink.lines() - remoteLines);
    job.times.waiting = timedBands.waiting();
    if (const std::exception_ptr first = failure.get()) throw asFailure(first);
    if (sink.lines() != area.height()) throw std::runtime_error("lines of the picture went missing");
    const double wall = secondsSince(start);
    run.finish(wall, bar ? &*bar : nullptr);
    if (!settings.stats) return std::string();
    localStats += job.remoteStats;
    return statsReport(localStats, wall, processorSecondsSince(processorStart) + job.remoteProcessor);
}

// A worker's band source and line sink: its render threads ask for bands and hand in
// lines here; its main thread carries the requests and the lines to process 0. It keeps
// one band asked for ahead of each thread, so that a thread finishing its band finds the
// next one waiting instead of waiting for process 0's answer.
class Mailbox final : public BandSource, public LineSink {
public:
    // `valueBytes`: the values of a line of a float picture; 0 for any other. `depth`: the
    // picture has a Z channel (process 0's sink says the same).
    Mailbox(std::size_t lineBytes, std::size_t valueBytes, bool depth, int threads)
        : lineBytes_(lineBytes), valueBytes_(valueBytes), depth_(depth), ahead_(threads) {}

    bool next(int& first, int& end) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        mainWake_.notify_one();
        bandReady_.wait(lock, [&] { return !bands_.empty() || noMore_; });
        --waiting_;
        if (bands_.empty()) return false;
        first = bands_.front().first;
        end = bands_.front().second;
        bands_.pop_front();
        mainWake_.notify_one(); // one band fewer ahead
        return true;
    }
    void stop() override {
        const std::lock_guard<std::mutex> lock(mutex_);
        noMore_ = true;
        bands_.clear();
        bandReady_.notify_all();
    }
    void putLine(std::uint8_t* line, int row) override { putLineValues(line, nullptr, row); }
    bool takesValues() const override { return valueBytes_ > 0; }
    bool takesDepth() const override { return depth_; }
    // The values follow the bytes when the picture takes them (the scans then always give them).
    void putLineValues(std::uint8_t* line, const float* values, int row) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        putInt(outbox_, row);
        outbox_.insert(outbox_.end(), line, line + lineBytes_);
        if (values) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(values);
            outbox_.insert(outbox_.end(), bytes, bytes + valueBytes_);
        }
        ++lines_;
        mainWake_.notify_one();
    }

    // For the main thread, which has `asked` requests unanswered.
    struct Errands {
        int requests = 0;
        std::vector<std::uint8_t> lines;
        bool finished = false;
    };
    // Waits at most `wait` for something to do, then takes it.
    Errands take(std::chrono::microseconds wait, int asked) {
        std::unique_lock<std::mutex> lock(mutex_);
        mainWake_.wait_for(lock, wait, [&] { return missing(asked) > 0 || !outbox_.empty() || finished_; });
        Errands errands;
        errands.requests = missing(asked);
        errands.lines.swap(outbox_);
        errands.finished = finished_;
        return errands;
    }
    void answer(int first, int end) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (first < 0)
            noMore_ = true;
        else if (!noMore_)
            bands_.emplace_back(first, end);
        bandReady_.notify_all();
    }
    void finish(std::exception_ptr failure) {
        const std::lock_guard<std::mutex> lock(mutex_);
        failure_ = failure;
        finished_ = true;
        mainWake_.notify_one();
    }
    std::exception_ptr failure() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }
    long long lines() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    // Requests to send: one for each waiting thread and one ahead of each thread, less the
    // bands here and those asked for.
    int missing(int asked) const {
        if (noMore_ || finished_) return 0;
        return std::max(0, waiting_ + ahead_ - static_cast<int>(bands_.size()) - asked);
    }

    const std::size_t lineBytes_;
    const std::size_t valueBytes_;
    const bool depth_;
    const int ahead_;
    std::mutex mutex_;
    std::condition_variable bandReady_;
    std::condition_variable mainWake_;
    int waiting_ = 0;
    bool noMore_ = false;
    std::deque<std::pair<int, int>> bands_;
    std::vector<std::uint8_t> outbox_;
    long long lines_ = 0;
    bool finished_ = false;
    std::exception_ptr failure_;
};

// Lines on their way to process 0: sent without waiting for process 0 to take them, so the
// main thread goes on answering its threads meanwhile.
class Outgoing {
public:
    void send(std::vector<std::uint8_t> bytes, int tag) {
        sends_.push_back({std::move(bytes), MPI_REQUEST_NULL});
        Send& last = sends_.back();
        MPI_Isend(last.bytes.data(), static_cast<int>(last.bytes.size()), MPI_BYTE, 0, tag, MPI_COMM_WORLD,
                  &last.request);
    }
    // Forgets the sends that have completed; true when some had.
    bool progress() {
        bool done = false;
        for (auto at = sends_.begin(); at != sends_.end();) {
            int complete = 0;
            MPI_Test(&at->request, &complete, MPI_STATUS_IGNORE);
            if (complete) {
                at = sends_.erase(at);
                done = true;
            } else {
                ++at;
            }
        }
        return done;
    }
    bool empty() const { return sends_.empty(); }

private:
    struct Send {
        std::vector<std::uint8_t> bytes;
        MPI_Request request;
    };
    std::list<Send> sends_; // a list: a send's buffer stays where MPI was told it is
};

void answerPing() {
    MPI_Recv(nullptr, 0, MPI_BYTE, 0, kPing, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    MPI_Send(nullptr, 0, MPI_BYTE, 0, kPong, MPI_COMM_WORLD);
}

// A worker: renders the bands process 0 hands it and sends the lines back; a failure of
// its render is sent to process 0 to report.
void renderAsWorker(Job& job) {
    const RenderSettings& settings = *job.settings;
    const PictureArea area = settings.area();
    const RenderInput input(*job.scene, settings);
    const int threads = threadsFor(job, area);
    Mailbox mailbox(static_cast<std::size_t>(area.width()) * 3, valueBytesOf(settings),
                    settings.imageType == IMAGE_EXR, threads);
    TimedBands timedBands(mailbox);
    const SamplerFactory makeSampler = cameraSamplers(settings.stats);
    const std::clock_t processorStart = std::clock();
    RenderStats stats;
    Joined render;
    render.thread = std::thread([&] {
        std::exception_ptr failure;
        try {
            renderBands(settings, &input, area.columns(), threads, timedBands, makeSampler, mailbox,
                        settings.stats ? &stats : nullptr);
        } catch (...) {
            failure = std::current_exception();
        }
        mailbox.finish(failure);
    });

    Outgoing outgoing;
    int asked = 0;
    Backoff backoff;
    for (;;) {
        Mailbox::Errands errands = mailbox.take(backoff.next(), asked);
        bool busy = outgoing.progress();
        if (!errands.lines.empty()) {
            outgoing.send(std::move(errands.lines), kLines);
            busy = true;
        }
        for (int n = 0; n < errands.requests; ++n) {
            MPI_Send(nullptr, 0, MPI_BYTE, 0, kRequest, MPI_COMM_WORLD);
            ++asked;
            busy = true;
        }
        for (int arrived = 1;;) {
            MPI_Status status;
            MPI_Iprobe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
            if (!arrived) break;
            busy = true;
            if (status.MPI_TAG == kPing) {
                answerPing();
                continue;
            }
            if (status.MPI_TAG != kBand) throw std::runtime_error("an unknown message between the processes");
            int reply[2];
            MPI_Recv(reply, 2, MPI_INT, 0, kBand, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            --asked;
            mailbox.answer(reply[0], reply[1]);
        }
        // Every request answered (process 0 sends nothing else) and every line taken.
        if (errands.finished && asked == 0 && outgoing.empty()) break;
        if (busy)
            backoff.reset();
        else if (errands.finished)
            backoff.pause(); // the last answers are still on their way
    }
    render.thread.join();

    job.times.threads = threads;
    job.times.bands = timedBands.bands();
    job.times.lines = static_cast<double>(mailbox.lines());
    job.times.waiting = timedBands.waiting();
    std::vector<std::uint8_t> outcome;
    if (const std::exception_ptr failure = mailbox.failure())
        outcome = packFailure(asFailure(failure));
    else
        putInt(outcome, 0);
    if (!mailbox.failure() && settings.stats) putStats(outcome, stats, processorSecondsSince(processorStart));
    send(outcome, 0, kFinished);
    // Pings may still come until process 0 has taken the outcome.
    for (Backoff wait;;) {
        MPI_Status status;
        int arrived = 0;
        MPI_Iprobe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
        if (!arrived) {
            wait.pause();
            continue;
        }
        if (status.MPI_TAG == kPing) {
            answerPing();
        } else if (status.MPI_TAG == kDone) {
            MPI_Recv(nullptr, 0, MPI_BYTE, 0, kDone, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            break;
        } else {
            throw std::runtime_error("an unknown message between the processes");
        }
    }
}

// Threads per process when --threads is not given: the cores of the machine shared by the
// processes on it.
int defaultThreads(int processesHere) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max(1, static_cast<int>(cores) / std::max(processesHere, 1));
}

// Ends every process of the job after a fault of the messages themselves, which leaves no
// way to finish the run in order; the open picture was dropped as the render unwound.
[[noreturn]] void abortJob(const std::string& why) {
    std::fflush(stdout);
    std::fputs(format("\n korvel-mpi: %s; the job is ended\n", why.c_str()).c_str(), stderr);
    std::fflush(stderr);
    endJob();
}

} // namespace

int runCluster(int argc, char** argv) {
    // The process that reads a mesh file is a fresh start of this program, as for korvel:
    // a fork of an MPI process with threads could inherit a held lock. It never joins the job.
    if (isImportChild(argc, argv)) runImportChild(argv);
    startImportsFrom("/proc/self/exe");
    if (!reopenStandardDescriptors()) return 1;
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    Process self;
    MPI_Comm_rank(MPI_COMM_WORLD, &self.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &self.size);
    MPI_Comm here;
    MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, self.rank, MPI_INFO_NULL, &here);
    int processesHere = 1;
    MPI_Comm_size(here, &processesHere);
    MPI_Comm_free(&here);
    if (provided < MPI_THREAD_FUNNELED) {
        if (self.rank == 0) std::fputs("\n korvel-mpi: the MPI library offers no threads\n", stderr);
        MPI_Finalize();
        return self.rank == 0 ? 1 : 0;
    }

    // Process 0 is korvel itself, signals included; the others stay quiet.
    WorkerConsole console;
    if (self.rank == 0) {
        watchTerminatingSignals();
        watchContinue();
    } else {
        console.hold();
    }

    Job job;
    job.self = self;
    bool agreed = false;
    bool rendered = false;
    const auto render = [&](const Scene& scene, const RenderSettings& settings) -> std::string {
        job.scene = &scene;
        job.settings = &settings;
        job.self.threads = settings.threads > 0 ? settings.threads : defaultThreads(processesHere);
        const Outcome outcome = agree(job.self, {1, 0, job.self.threads}, &console);
        agreed = true;
        if (self.rank != 0) console.release();
        if (!outcome.render) throw FatalError{outcome.status, outcome.report, true};
        // The band rule of the threads of one process, for the threads of all of them.
        job.totalThreads = outcome.totalThreads;
        job.band = bandLines(settings.antialias, settings.area().height(), outcome.totalThreads);
        rendered = true;
        try {
            if (self.rank == 0) return renderAsRoot(job);
            renderAsWorker(job);
            return std::string();
        } catch (const FatalError&) {
            throw; // reported as korvel reports it, once every process has finished
        } catch (const std::exception& error) {
            abortJob(error.what());
        } catch (...) {
            abortJob("an unknown exception");
        }
    };
    // Process 0's standard output is mpirun's pseudo-terminal, not the user's: the console
    // text is that of korvel written to a file.
    int status = runKorvel(argc, argv, render, true, defaultThreads(processesHere));
    if (!agreed) {
        const Outcome outcome = agree(job.self, {0, status, 0}, &console);
        if (self.rank != 0) console.release();
        if (self.rank == 0 && !outcome.report.empty()) {
            std::fflush(stdout);
            std::fputs(outcome.report.c_str(), stderr);
            std::fflush(stderr);
        }
        if (status == 0) status = outcome.status;
    }
    if (rendered) reportTimes(self, job.times);
    std::fflush(stdout);
    std::fflush(stderr);
    MPI_Finalize();
    return self.rank == 0 ? status : 0;
}

} // namespace korvel
