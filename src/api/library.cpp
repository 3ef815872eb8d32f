// library.cpp - the C++ interface (include/korvel/korvel.hpp) over the program's run: a scene
// is read into the process-wide scene state, so every reading and every render takes one
// lock, and a Scene keeps what it was read from and is read again for each render.
#include "korvel/korvel.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "accel/bound.h"
#include "main/trace.h"
#include "parser/parser.h"
#include "render/adapt.h"
#include "render/driver.h"
#include "render/random.h"
#include "render/ray.h"
#include "render/scan.h"
#include "scene/error.h"
#include "scene/scene.h"
#include "scene/settings.h"

#ifndef KORVEL_VERSION_TEXT
#error "KORVEL_VERSION_TEXT must give the version text"
#endif

namespace korvel::api {

std::string version() { return KORVEL_VERSION_TEXT; }

SceneError::SceneError(ErrorRecord record) : std::runtime_error(record.message), record_(std::move(record)) {}

namespace {

// What a scene is read from.
struct Source {
    std::string path;    /**< the file as named; for text, empty */
    std::string text;    /**< the scene held in memory */
    std::string baseDir; /**< where the text's includes are found */
};

} // namespace

struct Scene::Impl {
    Source source;
    int width = 0;
    int height = 0;
};

namespace {

std::mutex& sceneLock() {
    static std::mutex lock;
    return lock;
}

// The scene reader and the render print their console text on standard output; a library
// prints nothing, so it goes to /dev/null for as long as this lives.
class SilencedStdout {
public:
    SilencedStdout() {
        std::fflush(stdout);
        kept_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (kept_ < 0 && errno != EBADF) return;
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        if (null != STDOUT_FILENO) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
        silenced_ = true;
    }
    ~SilencedStdout() {
        if (!silenced_) return;
        std::fflush(stdout);
        if (kept_ >= 0) {
            dup2(kept_, STDOUT_FILENO);
            close(kept_);
        } else {
            close(STDOUT_FILENO); // it was closed before
        }
    }
    SilencedStdout(const SilencedStdout&) = delete;
    SilencedStdout& operator=(const SilencedStdout&) = delete;

private:
    int kept_ = -1;
    bool silenced_ = false;
};

// Releases the scene state however the reading or the render ends.
struct StateReset {
    StateReset() { resetSceneState(); }
    ~StateReset() { resetSceneState(); }
    StateReset(const StateReset&) = delete;
    StateReset& operator=(const StateReset&) = delete;
};

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The record of a fault: its place and message from the diagnostic's first line, which is
// "PATH:LINE:COLUMN: error: MESSAGE" or "PATH: error: MESSAGE"; without a diagnostic, the
// report's text.
ErrorRecord recordOf(const FatalError& error) {
    ErrorRecord record;
    record.report = error.report;
    record.diagnostic = error.diagnostic;
    const std::string first = error.diagnostic.substr(0, error.diagnostic.find('\n'));
    const std::size_t mark = first.find(": error: ");
    if (mark == std::string::npos) {
        std::string message = error.report;
        message.erase(0, message.find_first_not_of(" \n"));
        message.erase(message.find_last_not_of(" \n") + 1);
        replaceAll(message, "\n", " ");
        record.message = message;
        return record;
    }
    record.message = first.substr(mark + 9);
    std::string place = first.substr(0, mark);
    const std::size_t second = place.rfind(':');
    const std::size_t before = second == std::string::npos || second == 0 ? std::string::npos
                                                                           : place.rfind(':', second - 1);
    if (before != std::string::npos && allDigits(place.substr(before + 1, second - before - 1)) &&
        allDigits(place.substr(second + 1))) {
        record.line = std::atoi(place.substr(before + 1, second - before - 1).c_str());
        record.column = std::atoi(place.substr(second + 1).c_str());
        place.resize(before);
    }
    record.file = place;
    return record;
}

[[noreturn]] void throwSceneError(std::string message, std::string report, std::string file = {}) {
    ErrorRecord record;
    record.file = std::move(file);
    record.message = std::move(message);
    record.report = std::move(report);
    record.diagnostic = (record.file.empty() ? std::string("korvel") : record.file) + ": error: " + record.message + "\n";
    throw SceneError(std::move(record));
}

// A scene held in memory, written for the reader to a file of its own in the folder of its
// includes (the reader opens its includes beside the file that names them), removed again
// once read. Faults in it are reported at "<text>".
class TextFile {
public:
    TextFile(const std::string& text, const std::string& baseDir) {
        const std::string folder = baseDir.empty() ? std::string(".") : baseDir;
        std::string pattern = folder + (folder.back() == '/' ? "" : "/") + ".korvel-text-XXXXXX.kvl";
        const int fd = mkstemps(pattern.data(), 4);
        if (fd < 0)
            throwSceneError("cannot read the scene text in folder '" + folder + "': " + std::strerror(errno),
                            "\n Scene text: " + folder + " cannot hold it\n");
        path_ = pattern;
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int why = errno;
                close(fd);
                unlink(path_.c_str());
                throwSceneError(std::string("cannot read the scene text: ") + std::strerror(why), "");
            }
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    }
    ~TextFile() { unlink(path_.c_str()); }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Reads the scene of `impl` into the scene state (the lock held, the state reset); throws
// SceneError.
void readScene(const Source& impl) {
    std::optional<TextFile> text;
    if (impl.path.empty()) text.emplace(impl.text, impl.baseDir);
    const std::string& path = text ? text->path() : impl.path;
    try {
        if (parseFile(path) != 0) {
            const char* what = c == 0 ? "camera" : s == 0 ? "settings" : "surface";
            throwSceneError(std::string("the scene has no ") + what + " block",
                            std::string(" Missing ") + what + "!", text ? std::string() : path);
        }
    } catch (const FatalError& error) {
        ErrorRecord record = recordOf(error);
        if (text) {
            replaceAll(record.diagnostic, path, "<text>");
            replaceAll(record.report, path, "<text>");
            replaceAll(record.message, path, "<text>");
            if (record.file == path) record.file.clear();
        }
        throw SceneError(std::move(record));
    }
}

// Hands finished lines to the caller's buffer and the progress to its callback.
class BufferSink final : public LineSink {
public:
    BufferSink(std::uint8_t* buffer, const PictureArea& area, const std::function<bool(double)>& progress)
        : buffer_(buffer), area_(area), progress_(progress) {}

    void putLine(std::uint8_t* line, int row) override {
        if (cancelled_.load(std::memory_order_relaxed)) throw Stop{};
        const std::size_t rowBytes = static_cast<std::size_t>(area_.width()) * 3;
        std::memcpy(buffer_ + static_cast<std::size_t>(row - area_.y0) * rowBytes, line, rowBytes);
        if (!progress_) return;
        const std::lock_guard<std::mutex> lock(progressLock_);
        ++rowsDone_;
        if (!progress_(static_cast<double>(rowsDone_) / area_.height())) {
            cancelled_.store(true);
            throw Stop{};
        }
    }
    bool cancelled() const { return cancelled_.load(); }

    // Thrown out of the scan when the render is cancelled.
    struct Stop {};

private:
    std::uint8_t* buffer_;
    PictureArea area_;
    const std::function<bool(double)>& progress_;
    std::mutex progressLock_;
    int rowsDone_ = 0;
    std::atomic<bool> cancelled_{false};
};

// The settings the options change, applied over those the scene's settings block gave.
void applyOptions(const RenderOptions& options) {
    if (options.width) myDisplay.width = *options.width;
    if (options.height) myDisplay.height = *options.height;
    if (options.antialias) iAntialias = static_cast<int>(*options.antialias);
    if (options.adaptiveDistance) adapt_dist = *options.adaptiveDistance;
    if (options.jitter) jitter = *options.jitter ? 1 : 0;
    iThreads = std::max(options.threads, 0);
    renderRegion.reset();
    if (options.region) renderRegion = PictureArea{options.region->x0, options.region->y0, options.region->x1,
                                                   options.region->y1};
}

// Refuses what the command line refuses, with the words it uses.
void checkOptions(const RenderOptions& options) {
    if (options.threads < 0)
        throwSceneError(format("threads must be 0 or more, got %d", options.threads), "");
    if (options.antialias && (static_cast<int>(*options.antialias) < AA_NONE ||
                              static_cast<int>(*options.antialias) > AA_ADAPTIVE))
        throwSceneError(format("unknown anti-aliasing mode %d", static_cast<int>(*options.antialias)), "");
    if (options.adaptiveDistance && *options.adaptiveDistance == 0)
        throwSceneError("the adaptive anti-aliasing distance must not be 0", "");
    const int width = myDisplay.width, height = myDisplay.height;
    if (width <= 0 || height <= 0)
        throwSceneError(format("invalid picture size %d x %d", width, height),
                        format("\n Invalid picture size %d x %d\n", width, height));
    if (!renderRegion) return;
    const PictureArea& r = *renderRegion;
    if (r.x1 <= r.x0 || r.y1 <= r.y0)
        throwSceneError(format("the region %d %d %d %d needs x1 above x0 and y1 above y0", r.x0, r.y0, r.x1, r.y1),
                        "");
    if (r.x0 < 0 || r.y0 < 0 || r.x1 > width || r.y1 > height)
        throwSceneError(format("the region %d %d %d %d does not lie inside the %d x %d picture", r.x0, r.y0, r.x1,
                               r.y1, width, height),
                        "");
}

} // namespace

Scene::Scene(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
Scene::Scene(Scene&&) noexcept = default;
Scene& Scene::operator=(Scene&&) noexcept = default;
Scene::~Scene() = default;

namespace {

// Reads the scene once, for its faults and its picture size.
void readOnce(const Source& source, int& width, int& height) {
    const std::lock_guard<std::mutex> lock(sceneLock());
    SilencedStdout silenced;
    StateReset state;
    readScene(source);
    width = myDisplay.width;
    height = myDisplay.height;
}

} // namespace

Scene Scene::fromFile(const std::string& path) {
    if (path.empty()) throwSceneError("no scene file named", "");
    auto impl = std::make_shared<Impl>();
    impl->source.path = path;
    readOnce(impl->source, impl->width, impl->height);
    return Scene(std::move(impl));
}

Scene Scene::fromText(const std::string& text, const std::string& baseDir) {
    auto impl = std::make_shared<Impl>();
    impl->source.text = text;
    impl->source.baseDir = baseDir;
    readOnce(impl->source, impl->width, impl->height);
    return Scene(std::move(impl));
}

int Scene::width() const { return impl_->width; }
int Scene::height() const { return impl_->height; }

std::vector<std::uint8_t> Scene::render(const RenderOptions& options) const {
    int width = options.width.value_or(impl_->width), height = options.height.value_or(impl_->height);
    if (options.region) {
        width = options.region->x1 - options.region->x0;
        height = options.region->y1 - options.region->y0;
    }
    std::vector<std::uint8_t> rgb(width > 0 && height > 0 ? static_cast<std::size_t>(width) * height * 3 : 0);
    render(options, rgb.data(), rgb.size());
    return rgb;
}

void Scene::render(const RenderOptions& options, std::uint8_t* buffer, std::size_t size) const {
    const std::lock_guard<std::mutex> lock(sceneLock());
    SilencedStdout silenced;
    StateReset state;
    readScene(impl_->source);
    applyOptions(options);
    checkOptions(options);
    const PictureArea area = renderArea();
    const std::size_t needed = static_cast<std::size_t>(area.width()) * area.height() * 3;
    if (!buffer || size < needed)
        throw std::invalid_argument(format("the buffer holds %zu bytes, the picture needs %zu", buffer ? size : 0,
                                           needed));

    try {
        const int threads = renderThreads();
        buildBoundingSlabs(threads);
        Ray ray;
        screenInit(&ray);
        BufferSink sink(buffer, area, options.progress);
        try {
            if (!renderRegion && threads == 1) {
                // As the program's one-thread scan: the C library's generator, from the start
                // of its sequence as in a fresh process.
                iBounds[0][0] = 0;
                iBounds[0][1] = myDisplay.height;
                std::srand(1);
                LibcRandom random;
                RenderContext context(random);
                CameraSampler<NoStats> sampler(ray, context);
                const ColumnRange columns = area.columns();
                if (iAntialias == AA_NONE)
                    renderNone(0, myDisplay.height, columns, context, sampler, sink);
                else if (iAntialias == AA_QUICK)
                    renderCorners(0, myDisplay.height, columns, context, sampler, sink);
                else
                    renderAdaptive(0, myDisplay.height, columns, context, sampler, sink);
            } else {
                renderParallel(iAntialias, area, threads, cameraSamplers(ray), sink);
            }
        } catch (const BufferSink::Stop&) {
        }
        if (sink.cancelled()) throw RenderCancelled();
    } catch (const FatalError& error) {
        throw SceneError(recordOf(error));
    }
}

} // namespace korvel::api
