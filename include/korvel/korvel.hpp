// korvel/korvel.hpp - KORVEL as a library: read a scene once, render it into your own buffer
// as often as you like, with other options each time, from as many threads as you like.
//
//     korvel::api::Scene scene = korvel::api::Scene::fromFile("examples/showcase.kvl");
//     korvel::api::RenderOptions options;
//     options.threads = 2;
//     std::vector<std::uint8_t> rgb = scene.render(options); // height rows of width * 3 bytes
//
// A Scene is immutable once read: render() may run on several threads at once, on one scene
// or on several. Nothing is printed: faults come back as exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel::api {

// The library's version, as `korvel --version` prints it without the program name ("0.1 beta 14").
std::string version();

// Where a scene fault stands and what it is, as the command line reports it.
struct ErrorRecord {
    std::string file;       /**< the file that holds the fault (empty when none does) */
    int line = 0;           /**< line within that file, from 1; 0 when there is no place */
    int column = 0;         /**< byte column, from 1; 0 when there is no place */
    std::string message;    /**< what went wrong, in one line */
    std::string diagnostic; /**< the compiler-style text the command line prints on standard error */
    std::string report;     /**< the console report the command line prints (e.g. "\n Parser Error - line: 3 ...") */
};

// A scene that cannot be read, or options the scene cannot be rendered with.
class SceneError : public std::runtime_error {
public:
    explicit SceneError(ErrorRecord record);
    const ErrorRecord& record() const { return record_; }

private:
    ErrorRecord record_;
};

// Thrown by render() when the progress callback asked it to stop.
class RenderCancelled : public std::runtime_error {
public:
    RenderCancelled() : std::runtime_error("the render was cancelled") {}
};

enum class Antialias { None = 0, Quick = 1, Adaptive = 2 };

// A rectangle of the picture: columns x0 to x1 - 1 of rows y0 to y1 - 1.
struct Region {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// What a render may change from the scene's own settings block; unset fields keep the scene's
// values, as options on the command line do.
struct RenderOptions {
    std::optional<int> width;
    std::optional<int> height;
    std::optional<Antialias> antialias;
    std::optional<int> adaptiveDistance; /**< with Antialias::Adaptive; the scene's value otherwise */
    std::optional<bool> jitter;
    // Threads that render: 0 picks as the command line does (every hardware thread, or one
    // when the whole picture is rendered and the render draws random numbers).
    int threads = 0;
    std::optional<Region> region;
    // Search on a second hierarchy built for speed: the same picture, sooner (--fast-search).
    bool fastSearch = false;
    // Called from the rendering threads, one at a time, with the share of rows done (0 to 1);
    // returning false cancels the render (render() then throws RenderCancelled).
    std::function<bool(double done)> progress;
};

class Scene {
public:
    // Reads a scene file and every file it includes. Throws SceneError.
    static Scene fromFile(const std::string& path);
    // Reads a scene held in memory; `baseDir` is the folder its includes are found in (as if
    // the text were a file there). Throws SceneError.
    static Scene fromText(const std::string& text, const std::string& baseDir = ".");

    Scene(Scene&&) noexcept;
    Scene& operator=(Scene&&) noexcept;
    ~Scene();

    // The picture size the scene's settings block gives.
    int width() const;
    int height() const;

    // The picture, 8-bit RGB, top row first: height rows of width * 3 bytes (the region's
    // size with a region). Throws SceneError for options that cannot be rendered (a region
    // outside the picture, a size that is not positive) and RenderCancelled.
    std::vector<std::uint8_t> render(const RenderOptions& options = {}) const;
    // The same into the caller's buffer of at least `size` bytes.
    void render(const RenderOptions& options, std::uint8_t* buffer, std::size_t size) const;

    // The float picture `korvel --exr` writes: height rows of width * 4 floats, for each
    // pixel red, green and blue before their clamp to [0, 1] and quantisation, and Z, the
    // distance from the camera along the pixel centre's ray to its first hit (+infinity
    // where it meets nothing). The render, its options and its faults are render()'s.
    std::vector<float> renderValues(const RenderOptions& options = {}) const;
    // The same into the caller's buffer of at least `count` floats.
    void renderValues(const RenderOptions& options, float* buffer, std::size_t count) const;

private:
    struct Impl;
    explicit Scene(std::shared_ptr<const Impl> impl);
    std::shared_ptr<const Impl> impl_;
};

} // namespace korvel::api
