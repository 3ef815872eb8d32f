// korvel_module.cpp - the Python module `korvel`, over the C++ interface.
//
//     import korvel
//     rgb = korvel.render("examples/showcase.kvl", width=320, height=240, threads=2)
//     scene = korvel.Scene.from_file("examples/glass.kvl")
//     part = scene.render(region=(0, 0, 100, 50), antialias="quick")
//
// Pictures come back as NumPy arrays of shape (height, width, 3) and type uint8; with
// hdr=True as float32 arrays of shape (height, width, 4): red, green, blue unclamped, and Z. A render
// runs on threads of its own with the interpreter's lock released; the calling thread waits,
// looking at Python's signals now and then, so that Ctrl-C cancels the render and raises
// KeyboardInterrupt.
#include <Python.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "korvel/korvel.hpp"

namespace py = pybind11;
using korvel::api::Antialias;
using korvel::api::RenderOptions;
using korvel::api::Scene;

namespace {

// Filled in once the module has loaded, from the static exception objects below; raiseSceneError
// calls it to build instances, and the translator uses cancelledType to raise cancellations.
PyObject* sceneErrorType = nullptr;
PyObject* cancelledType = nullptr;

// How often the waiting thread looks at Python's signals.
constexpr auto kSignalCheck = std::chrono::milliseconds(50);

// Accepts either a name or the int value of the enum. For example, 2 gives Adaptive, while 3, -1
// or "fast" raise ValueError. Any other type falls through to the final ValueError.
Antialias toAntialias(const py::handle& value) {
    if (py::isinstance<py::str>(value)) {
        const std::string name = value.cast<std::string>();
        if (name == "none") return Antialias::None;
        if (name == "quick") return Antialias::Quick;
        if (name == "adaptive") return Antialias::Adaptive;
        throw py::value_error("antialias must be 'none', 'quick' or 'adaptive', got '" + name + "'");
    }
    // Python's bool is a subclass of int, so without this exclusion True would pass as 1 and pick
    // Quick.
    if (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)) {
        const int mode = value.cast<int>();
        if (mode >= 0 && mode <= 2) return static_cast<Antialias>(mode);
    }
    throw py::value_error("antialias must be 'none', 'quick' or 'adaptive'");
}

// A region must be a sequence of exactly four items, and strings are turned away even though they
// are sequences. Each item goes through cast<int>, so an item that does not convert raises a cast
// error instead of producing a region.
korvel::api::Region toRegion(const py::handle& value) {
    const py::sequence bounds = py::reinterpret_borrow<py::sequence>(value);
    if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value) || bounds.size() != 4)
        throw py::value_error("region must be four integers (x0, y0, x1, y1)");
    return {bounds[0].cast<int>(), bounds[1].cast<int>(), bounds[2].cast<int>(), bounds[3].cast<int>()};
}

// An error fetched while the lock was held, raised again later on the calling thread.
struct PendingError {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    bool set() const { return type != nullptr; }
    void fetch() { PyErr_Fetch(&type, &value, &traceback); }
    // PyErr_Restore takes over the three references, so the fields are cleared to keep them from
    // being given away twice. error_already_set then lets pybind11 propagate the restored Python
    // error.
    [[noreturn]] void raise() {
        PyErr_Restore(type, value, traceback);
        type = value = traceback = nullptr;
        throw py::error_already_set();
    }
};

// Builds RenderOptions from the keyword arguments and works out the size of the array to allocate.
// It then renders into that array on a thread of its own while the calling thread waits with the
// interpreter lock released.
py::array renderScene(const Scene& scene, std::optional<int> width, std::optional<int> height, int threads,
                      const py::object& antialias, std::optional<int> adaptiveDistance, std::optional<bool> jitter,
                      const py::object& region, const py::object& progress, bool hdr, bool fastSearch) {
    RenderOptions options;
    options.width = width;
    options.height = height;
    options.threads = threads;
    if (!antialias.is_none()) options.antialias = toAntialias(antialias);
    options.adaptiveDistance = adaptiveDistance;
    options.jitter = jitter;
    options.fastSearch = fastSearch;
    if (!region.is_none()) options.region = toRegion(region);
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        throw py::type_error("progress must be callable");

    // A region overrides both sizes. region=(0, 0, 100, 50) gives w = 100 and h = 50 whatever
    // width and height say.
    int w = width.value_or(scene.width()), h = height.value_or(scene.height());
    if (options.region) {
        w = options.region->x1 - options.region->x0;
        h = options.region->y1 - options.region->y0;
    }
    // For a size of zero or less, render is called only so that it throws the SceneError that
    // explains why. If it does not throw, the sizes are clamped to 0 and an empty array is
    // returned below.
    if (w <= 0 || h <= 0) {
        // Not a picture: the render says why.
        py::gil_scoped_release release;
        scene.render(options);
        w = std::max(w, 0);
        h = std::max(h, 0);
    }
    // 8-bit RGB, or the float values: 4 a pixel.
    py::array picture =
        hdr ? py::array(py::array_t<float>({h, w, 4})) : py::array(py::array_t<std::uint8_t>({h, w, 3}));
    void* const data = picture.mutable_data();
    // Counts elements, not bytes. For example, w = 4, h = 3 gives 36 uint8 values, or 48 floats
    // with hdr.
    const std::size_t size = static_cast<std::size_t>(w) * h * (hdr ? 4 : 3);
    if (size == 0) return picture;

    // What the rendering threads and the waiting one share.
    std::atomic<bool> stop{false};
    PendingError callbackError; // written with the lock held, read after the render
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr failure;

    // Runs on the rendering threads. stop is checked first, so that once a cancel or an interrupt
    // has happened, every later call returns false without taking the interpreter lock or calling
    // Python.
    options.progress = [&](double share) -> bool {
        if (stop.load()) return false;
        if (progress.is_none()) return true;
        const py::gil_scoped_acquire gil;
        PyObject* const answer = PyObject_CallFunction(progress.ptr(), "d", share);
        // The callback raised. Its exception is kept to re-raise later, and stop cancels the
        // render.
        if (!answer) {
            callbackError.fetch();
            stop.store(true);
            return false;
        }
        // None (a callback that returns nothing) goes on; a false value cancels.
        const int truth = answer == Py_None ? 1 : PyObject_IsTrue(answer);
        Py_DECREF(answer);
        if (truth < 0) {
            callbackError.fetch();
            stop.store(true);
            return false;
        }
        // A false answer also sets stop, so that progress calls already under way on other threads
        // cancel too instead of calling Python again.
        if (truth == 0) stop.store(true);
        return truth != 0;
    };

    PendingError interrupt;
    {
        // Releases the interpreter lock for the whole wait. The progress callback takes it back on
        // the rendering threads only for as long as each Python call lasts.
        PyThreadState* state = PyEval_SaveThread();
        std::thread worker;
        try {
            worker = std::thread([&] {
                try {
                    if (hdr)
                        scene.renderValues(options, static_cast<float*>(data), size);
                    else
                        scene.render(options, static_cast<std::uint8_t*>(data), size);
                } catch (...) {
                    failure = std::current_exception();
                }
                const std::lock_guard<std::mutex> lock(doneLock);
                done = true;
                doneSignal.notify_all();
            });
        } catch (...) {
            PyEval_RestoreThread(state);
            throw;
        }
        std::unique_lock<std::mutex> lock(doneLock);
        while (!done) {
            // Each wait lasts at most kSignalCheck and ends early once the worker sets done.
            if (doneSignal.wait_for(lock, kSignalCheck, [&] { return done; })) break;
            if (stop.load()) continue; // cancelled already: waiting for the threads to stop
            // doneLock is dropped before taking the interpreter lock and taken again only after
            // releasing it. This way the main thread never holds doneLock while waiting for the
            // interpreter lock.
            lock.unlock();
            PyEval_RestoreThread(state);
            // With Python's default handler, Ctrl-C shows up here as KeyboardInterrupt. It is
            // kept, and stop makes the next progress call cancel the render, which the loop then
            // waits out.
            if (PyErr_CheckSignals() != 0) {
                interrupt.fetch();
                stop.store(true);
            }
            state = PyEval_SaveThread();
            lock.lock();
        }
        lock.unlock();
        // The join happens while the interpreter lock is still released, so rendering threads that
        // are inside a progress call can finish.
        worker.join();
        PyEval_RestoreThread(state);
    }

    // The interrupt wins over a callback error, and both win over the render's own failure. After
    // Ctrl-C, the RenderCancelled held in failure is dropped, and KeyboardInterrupt is raised
    // instead.
    if (interrupt.set()) interrupt.raise();
    if (callbackError.set()) callbackError.raise();
    // This goes through the translator registered at module load, which turns SceneError and
    // RenderCancelled into the module's exceptions.
    if (failure) std::rethrow_exception(failure);
    return picture;
}

void raiseSceneError(const korvel::api::SceneError& error) {
    const korvel::api::ErrorRecord& record = error.record();
    // The exception's text is the first line of the diagnostic, or the message when the diagnostic
    // is empty. For example, "a.kvl:3:5: error ...\n    ^" gives "a.kvl:3:5: error ...".
    const std::string text = record.diagnostic.empty() ? record.message
                                                       : record.diagnostic.substr(0, record.diagnostic.find('\n'));
    py::object instance = py::reinterpret_borrow<py::object>(sceneErrorType)(text);
    instance.attr("file") = record.file;
    instance.attr("line") = record.line;
    instance.attr("column") = record.column;
    instance.attr("message") = record.message;
    instance.attr("diagnostic") = record.diagnostic;
    instance.attr("report") = record.report;
    PyErr_SetObject(sceneErrorType, instance.ptr());
}

} // namespace

PYBIND11_MODULE(korvel, m) {
    m.doc() = "KORVEL, the ray tracer, as a library: read a scene, render it into NumPy arrays";
    m.attr("__version__") = korvel::api::version();

    // These are static so that the exception classes, whose pointers are kept in sceneErrorType
    // and cancelledType, outlive this init function.
    static py::exception<korvel::api::SceneError> sceneError(m, "SceneError");
    sceneErrorType = sceneError.ptr();
    sceneError.doc() = "A scene that cannot be read, or options it cannot be rendered with. Attributes: file, "
                       "line, column, message, diagnostic (the text korvel prints on standard error), report.";
    // These class-level defaults mean the attributes can always be read, even on an instance that
    // raiseSceneError did not fill in.
    for (const char* name : {"file", "message", "diagnostic", "report"}) sceneError.attr(name) = "";
    sceneError.attr("line") = 0;
    sceneError.attr("column") = 0;
    static py::exception<korvel::api::RenderCancelled> cancelled(m, "RenderCancelled");
    cancelledType = cancelled.ptr();
    cancelled.doc() = "The progress callback asked the render to stop.";

    // Only the two library exceptions are mapped here. Any other exception escapes this function
    // to pybind11's other translators.
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const korvel::api::SceneError& error) {
            raiseSceneError(error);
        } catch (const korvel::api::RenderCancelled& error) {
            PyErr_SetString(cancelledType, error.what());
        }
    });

    // Both readers release the interpreter lock while the scene files are read and parsed. The
    // Scene they return is then moved into the Python object.
    py::class_<Scene>(m, "Scene", "A scene as read; rendering does not change it, and may run on several "
                                  "threads at once.")
        .def_static("from_file", &Scene::fromFile, py::arg("path"), py::call_guard<py::gil_scoped_release>(),
                    "Reads a scene file and every file it includes. Raises SceneError.")
        .def_static("from_text", &Scene::fromText, py::arg("text"), py::arg("base_dir") = ".",
                    py::call_guard<py::gil_scoped_release>(),
                    "Reads a scene held in a string; its includes are found in base_dir, as if the text were "
                    "a file there. Raises SceneError.")
        .def_property_readonly("width", &Scene::width, "The picture width the scene's settings give.")
        .def_property_readonly("height", &Scene::height, "The picture height the scene's settings give.")
        .def("render", &renderScene, py::kw_only(), py::arg("width") = py::none(), py::arg("height") = py::none(),
             py::arg("threads") = 0, py::arg("antialias") = py::none(), py::arg("adaptive_distance") = py::none(),
             py::arg("jitter") = py::none(), py::arg("region") = py::none(), py::arg("progress") = py::none(),
             py::arg("hdr") = false, py::arg("fast_search") = false,
             "Renders the picture (or region=(x0, y0, x1, y1) of it) as an array of shape (height, width, 3) "
             "and type uint8, top row first. Options left out keep the scene's settings; threads=0 picks as "
             "the korvel program does; antialias is 'none', 'quick' or 'adaptive'. progress(done) is called "
             "with the share of rows done; a false return (not None) cancels with RenderCancelled. hdr=True "
             "gives the values korvel --exr writes instead: shape (height, width, 4), type float32, red, "
             "green and blue before their clamp and quantisation, and Z, the distance along the pixel "
             "centre's ray to its first hit (inf where it meets nothing). fast_search=True searches on a "
             "second hierarchy (the same picture, sooner).");

    m.def(
        "render",
        [](const std::string& path, const py::kwargs& options) {
            py::object scene;
            {
                // Scene has no default constructor, so the optional holds the scene until it
                // exists. The read runs without the interpreter lock, and the cast needs the lock
                // back.
                std::optional<Scene> read;
                {
                    py::gil_scoped_release release;
                    read.emplace(Scene::fromFile(path));
                }
                scene = py::cast(std::move(*read));
            }
            // Calling the new object's own render method means the keyword arguments get the same
            // names, defaults and checks as Scene.render.
            return scene.attr("render")(**options);
        },
        py::arg("path"),
        "Reads the scene file at path and renders it: korvel.Scene.from_file(path).render(**options).");
}
