// library.cpp - the C++ interface (include/korvel/korvel.hpp): a scene read once into a
// value of its own, its hierarchy built, then rendered as often as asked, from any number
// of threads at once, with the settings of each render made from the scene's and the
// render's options. Nothing is printed.
#include "korvel/korvel.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "accel/bound.h"
#include "parser/parser.h"
#include "parser/reader.h"
#include "render/driver.h"
#include "render/input.h"
#include "scene/error.h"
#include "scene/parallel.h"
#include "scene/scene.h"
#include "scene/settings.h"

#ifndef KORVEL_VERSION_TEXT
#error "KORVEL_VERSION_TEXT must give the version text"
#endif

namespace korvel::api {

std::string version() { return KORVEL_VERSION_TEXT; }

SceneError::SceneError(ErrorRecord record) : std::runtime_error(record.message), record_(std::move(record)) {}

struct Scene::Impl {
    korvel::Scene scene; /**< read, its hierarchy built; only read from then on */
};

namespace {

// What a scene held in memory is called in its faults, in the folder of its includes.
constexpr const char* kTextName = "<text>";

// The record of a fault the reader or the render threw.
ErrorRecord recordOf(const FatalError& error) {
    ErrorRecord record;
    record.file = error.file;
    record.line = error.line;
    record.column = error.column;
    record.message = error.message;
    record.diagnostic = error.diagnostic;
    record.report = error.report;
    if (record.message.empty()) {
        // A failure without a place (the search's): its report, in one line.
        std::string message = error.report;
        std::replace(message.begin(), message.end(), '\n', ' ');
        message.erase(0, message.find_first_not_of(' '));
        message.erase(message.find_last_not_of(' ') + 1);
        record.message = message;
    }
    return record;
}

[[noreturn]] void throwSceneError(std::string message, std::string report = {}, std::string file = {}) {
    ErrorRecord record;
    record.file = std::move(file);
    record.message = std::move(message);
    record.report = std::move(report);
    record.diagnostic = (record.file.empty() ? std::string("korvel") : record.file) + ": error: " + record.message + "\n";
    throw SceneError(std::move(record));
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// Reads a scene with `read` (which calls readScene or readSceneText on `path`) and builds
// its hierarchy. `name` is what its faults call the main file: its path, or for a scene
// held in memory kTextName (and then no file is named).
template <class Read>
void readAndBuild(korvel::Scene& scene, const std::string& path, const std::string& name, Read read) {
    ReadOptions options;
    options.console = Console{nullptr};
    options.warnings = Console{nullptr};
    std::string incomplete;
    try {
        if (read(scene, options, incomplete) != 0)
            throwSceneError(missingBlockMessage(incomplete), missingBlockReport(incomplete),
                            name == path ? path : std::string());
        buildBoundingSlabs(scene, threadsOrCores(0));
    } catch (const FatalError& error) {
        ErrorRecord record = recordOf(error);
        if (name != path) {
            replaceAll(record.diagnostic, path, name);
            replaceAll(record.report, path, name);
            replaceAll(record.message, path, name);
            if (record.file == path) record.file.clear();
        }
        throw SceneError(std::move(record));
    }
}

// Hands finished lines to the caller's buffer (the bytes, or with `values` the float
// values) and the progress to its callback.
class BufferSink final : public LineSink {
public:
    BufferSink(std::uint8_t* buffer, const PictureArea& area, const std::function<bool(double)>& progress)
        : buffer_(buffer), area_(area), progress_(progress) {}
    BufferSink(float* values, const PictureArea& area, const std::function<bool(double)>& progress)
        : values_(values), area_(area), progress_(progress) {}

    void putLine(std::uint8_t* line, int row) override {
        if (cancelled_.load(std::memory_order_relaxed)) throw Stop{};
        const std::size_t rowBytes = static_cast<std::size_t>(area_.width()) * 3;
        std::memcpy(buffer_ + static_cast<std::size_t>(row - area_.y0) * rowBytes, line, rowBytes);
        progress();
    }
    bool takesValues() const override { return values_ != nullptr; }
    void putLineValues(std::uint8_t*, const float* values, int row) override {
        if (cancelled_.load(std::memory_order_relaxed)) throw Stop{};
        const std::size_t rowValues = static_cast<std::size_t>(area_.width()) * kLineValues;
        std::memcpy(values_ + static_cast<std::size_t>(row - area_.y0) * rowValues, values,
                    rowValues * sizeof(float));
        progress();
    }
    void progress() {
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
    std::uint8_t* buffer_ = nullptr;
    float* values_ = nullptr;
    PictureArea area_;
    const std::function<bool(double)>& progress_;
    std::mutex progressLock_;
    int rowsDone_ = 0;
    std::atomic<bool> cancelled_{false};
};

// The settings of one render: the scene's, with the options over them as the command line's
// would be; refuses what the command line refuses.
RenderSettings settingsFor(const korvel::Scene& scene, const RenderOptions& options) {
    RenderSettings settings = scene.settings;
    settings.console = Console{nullptr};
    if (options.threads < 0) throwSceneError(format("threads must be 0 or more, got %d", options.threads));
    if (options.antialias && (static_cast<int>(*options.antialias) < AA_NONE ||
                              static_cast<int>(*options.antialias) > AA_ADAPTIVE))
        throwSceneError(format("unknown anti-aliasing mode %d", static_cast<int>(*options.antialias)));
    if (options.adaptiveDistance && *options.adaptiveDistance == 0)
        throwSceneError("the adaptive anti-aliasing distance must not be 0");
    if (options.width) settings.display.width = *options.width;
    if (options.height) settings.display.height = *options.height;
    if (options.antialias) settings.antialias = static_cast<int>(*options.antialias);
    if (options.adaptiveDistance) settings.adaptDistance = *options.adaptiveDistance;
    if (options.jitter) settings.jitter = *options.jitter ? 1 : 0;
    settings.threads = options.threads;
    settings.fastSearch = options.fastSearch;
    if (options.region)
        settings.region = PictureArea{options.region->x0, options.region->y0, options.region->x1, options.region->y1};

    const int width = settings.display.width, height = settings.display.height;
    if (width <= 0 || height <= 0)
        throwSceneError(format("invalid picture size %d x %d", width, height),
                        format("\n Invalid picture size %d x %d\n", width, height));
    if (settings.region) {
        const PictureArea& r = *settings.region;
        if (r.x1 <= r.x0 || r.y1 <= r.y0)
            throwSceneError(format("the region %d %d %d %d needs x1 above x0 and y1 above y0", r.x0, r.y0, r.x1, r.y1));
        if (r.x0 < 0 || r.y0 < 0 || r.x1 > width || r.y1 > height)
            throwSceneError(format("the region %d %d %d %d does not lie inside the %d x %d picture", r.x0, r.y0,
                                   r.x1, r.y1, width, height));
    }
    return settings;
}

// Renders into the sink; the library's exceptions for what the render throws.
void renderInto(const korvel::Scene& scene, const RenderSettings& settings, BufferSink& sink) {
    try {
        const RenderInput input(scene, settings);
        try {
            renderPicture(input, renderThreads(scene, settings), sink);
        } catch (const BufferSink::Stop&) {
        }
        if (sink.cancelled()) throw RenderCancelled();
    } catch (const FatalError& error) {
        throw SceneError(recordOf(error));
    }
}

} // namespace

Scene::Scene(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
Scene::Scene(Scene&&) noexcept = default;
Scene& Scene::operator=(Scene&&) noexcept = default;
Scene::~Scene() = default;

Scene Scene::fromFile(const std::string& path) {
    if (path.empty()) throwSceneError("no scene file named");
    auto impl = std::make_shared<Impl>();
    readAndBuild(impl->scene, path, path, [&](korvel::Scene& scene, const ReadOptions& options, std::string& incomplete) {
        return readScene(scene, path, options, &incomplete);
    });
    return Scene(std::move(impl));
}

Scene Scene::fromText(const std::string& text, const std::string& baseDir) {
    const std::string folder = baseDir.empty() ? std::string(".") : baseDir;
    // Read as if it were a file in `folder`, so that its includes are looked for there.
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + kTextName;
    auto impl = std::make_shared<Impl>();
    readAndBuild(impl->scene, path, kTextName,
                 [&](korvel::Scene& scene, const ReadOptions& options, std::string& incomplete) {
                     return readSceneText(scene, text, path, options, &incomplete);
                 });
    return Scene(std::move(impl));
}

int Scene::width() const { return impl_->scene.settings.display.width; }
int Scene::height() const { return impl_->scene.settings.display.height; }

std::vector<std::uint8_t> Scene::render(const RenderOptions& options) const {
    const PictureArea area = settingsFor(impl_->scene, options).area();
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(area.width()) * area.height() * 3);
    render(options, rgb.data(), rgb.size());
    return rgb;
}

void Scene::render(const RenderOptions& options, std::uint8_t* buffer, std::size_t size) const {
    const korvel::Scene& scene = impl_->scene;
    const RenderSettings settings = settingsFor(scene, options);
    const PictureArea area = settings.area();
    const std::size_t needed = static_cast<std::size_t>(area.width()) * area.height() * 3;
    if (!buffer || size < needed)
        throw std::invalid_argument(format("the buffer holds %zu bytes, the picture needs %zu", buffer ? size : 0,
                                           needed));
    BufferSink sink(buffer, area, options.progress);
    renderInto(scene, settings, sink);
}

std::vector<float> Scene::renderValues(const RenderOptions& options) const {
    const PictureArea area = settingsFor(impl_->scene, options).area();
    std::vector<float> values(static_cast<std::size_t>(area.width()) * area.height() * kLineValues);
    renderValues(options, values.data(), values.size());
    return values;
}

void Scene::renderValues(const RenderOptions& options, float* buffer, std::size_t count) const {
    const korvel::Scene& scene = impl_->scene;
    const RenderSettings settings = settingsFor(scene, options);
    const PictureArea area = settings.area();
    const std::size_t needed = static_cast<std::size_t>(area.width()) * area.height() * kLineValues;
    if (!buffer || count < needed)
        throw std::invalid_argument(format("the buffer holds %zu floats, the picture needs %zu", buffer ? count : 0,
                                           needed));
    BufferSink sink(buffer, area, options.progress);
    renderInto(scene, settings, sink);
}


} // namespace korvel::api
