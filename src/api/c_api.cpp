// c_api.cpp - the C interface (include/korvel.h) over the C++ one. No exception leaves it:
// each becomes a status and, when asked for, an error record.
#include "korvel.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "korvel/korvel.hpp"

// The handle the C interface hands out: the C++ scene moved into it, made with new by the two
// reading functions and deleted by korvel_scene_free.
struct korvel_scene {
    explicit korvel_scene(korvel::api::Scene&& read) : scene(std::move(read)) {}
    korvel::api::Scene scene;
};

namespace {

// A copy of `text` the caller frees with std::free; null when memory runs out.
char* copyOf(const std::string& text) {
    // One byte more than the text, so the terminating zero of c_str is copied too.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// A record carrying `status` and `what`; null when there is no memory for it.
korvel_error* newError(korvel_status status, const korvel::api::ErrorRecord& what) {
    // calloc zeroes the record, so string pointers not yet filled are null and korvel_error_free
    // can free a record filled only in part.
    korvel_error* error = static_cast<korvel_error*>(std::calloc(1, sizeof(korvel_error)));
    if (!error) return nullptr;
    error->status = status;
    error->line = what.line;
    error->column = what.column;
    error->file = copyOf(what.file);
    error->message = copyOf(what.message);
    error->diagnostic = copyOf(what.diagnostic);
    error->report = copyOf(what.report);
    // One failed copy drops the whole record, so a caller never gets a record with a null string.
    if (!error->file || !error->message || !error->diagnostic || !error->report) {
        korvel_error_free(error);
        return nullptr;
    }
    return error;
}

// Runs `body`, turning what it throws into a status and a record in *error (when given).
template <class Body>
korvel_status guarded(korvel_error** error, Body&& body) {
    // Cleared first, so *error is null on success and whenever no record could be made.
    if (error) *error = nullptr;
    korvel_status status = KORVEL_OK;
    korvel::api::ErrorRecord record;
    try {
        body();
        return KORVEL_OK;
    } catch (const korvel::api::SceneError& fault) {
        status = KORVEL_SCENE_ERROR;
        record = fault.record();
    } catch (const korvel::api::RenderCancelled& cancelled) {
        status = KORVEL_CANCELLED;
        record.message = cancelled.what();
    } catch (const std::bad_alloc&) {
        status = KORVEL_NO_MEMORY;
        record.message = "out of memory";
    } catch (const std::invalid_argument& bad) {
        status = KORVEL_BAD_ARGUMENT;
        record.message = bad.what();
    } catch (const std::exception& other) {
        status = KORVEL_INTERNAL_ERROR;
        record.message = other.what();
    } catch (...) {
        status = KORVEL_INTERNAL_ERROR;
        record.message = "an unknown failure";
    }
    if (error) {
        // Making the record must not throw out of the C interface; if it does, *error stays null
        // and the status is still returned.
        try {
            *error = newError(status, record);
        } catch (...) {
            *error = nullptr;
        }
    }
    return status;
}

// A zero field, KORVEL_AA_SCENE or a negative jitter keeps the scene's own setting, which is what
// korvel_options_init leaves; threads and fast_search are passed as given.
korvel::api::RenderOptions toOptions(const korvel_options* options) {
    korvel::api::RenderOptions out;
    if (!options) return out;
    if (options->width != 0) out.width = options->width;
    if (options->height != 0) out.height = options->height;
    if (options->antialias != KORVEL_AA_SCENE) out.antialias = static_cast<korvel::api::Antialias>(options->antialias);
    if (options->adaptive_distance != 0) out.adaptiveDistance = options->adaptive_distance;
    // Three-way: negative keeps the scene's choice, 0 turns jitter off, anything else on.
    if (options->jitter >= 0) out.jitter = options->jitter != 0;
    out.threads = options->threads;
    out.fastSearch = options->fast_search != 0;
    if (options->use_region)
        out.region = korvel::api::Region{options->region_x0, options->region_y0, options->region_x1,
                                         options->region_y1};
    // The lambda holds its own copies of the function and user pointers, so it outlives the
    // options struct; a zero return from the callback cancels the render.
    if (options->progress) {
        const korvel_progress_fn progress = options->progress;
        void* const user = options->progress_user;
        out.progress = [progress, user](double done) { return progress(done, user) != 0; };
    }
    return out;
}

} // namespace

extern "C" {

const char* korvel_version(void) {
    // Built on the first call and kept until the program ends, so the returned pointer stays
    // valid.
    static const std::string text = korvel::api::version();
    return text.c_str();
}

const char* korvel_status_text(korvel_status status) {
    switch (status) {
    case KORVEL_OK: return "no failure";
    case KORVEL_SCENE_ERROR: return "the scene cannot be read or rendered";
    case KORVEL_CANCELLED: return "the render was cancelled";
    case KORVEL_BAD_ARGUMENT: return "a bad argument";
    case KORVEL_NO_MEMORY: return "out of memory";
    case KORVEL_INTERNAL_ERROR: return "an internal failure";
    }
    // Reached for a value outside the enumeration, which a C caller can pass.
    return "an unknown status";
}

void korvel_options_init(korvel_options* options) {
    if (!options) return;
    std::memset(options, 0, sizeof *options);
    // Zeroing makes the other fields mean the scene's own setting; jitter needs -1 because 0 turns
    // it off.
    options->antialias = KORVEL_AA_SCENE;
    options->jitter = -1;
}

korvel_status korvel_scene_from_file(const char* path, korvel_scene** scene, korvel_error** error) {
    // Nulled before any check, so a failed read never leaves a stale handle in the caller's
    // pointer.
    if (scene) *scene = nullptr;
    return guarded(error, [&] {
        if (!path || !scene) throw std::invalid_argument("korvel_scene_from_file needs a path and a scene pointer");
        *scene = new korvel_scene(korvel::api::Scene::fromFile(path));
    });
}

korvel_status korvel_scene_from_text(const char* text, const char* base_dir, korvel_scene** scene,
                                     korvel_error** error) {
    if (scene) *scene = nullptr;
    return guarded(error, [&] {
        if (!text || !scene) throw std::invalid_argument("korvel_scene_from_text needs a text and a scene pointer");
        *scene = new korvel_scene(korvel::api::Scene::fromText(text, base_dir ? base_dir : "."));
    });
}

void korvel_scene_free(korvel_scene* scene) { delete scene; }

int korvel_scene_width(const korvel_scene* scene) { return scene ? scene->scene.width() : 0; }
int korvel_scene_height(const korvel_scene* scene) { return scene ? scene->scene.height() : 0; }

korvel_status korvel_picture_size(const korvel_scene* scene, const korvel_options* options, int* width,
                                  int* height) {
    if (!scene || !width || !height) return KORVEL_BAD_ARGUMENT;
    // The size the render will fill: the region's span when use_region is set, else the option
    // sizes with 0 meaning the scene's; a region from 10,20 to 110,70 gives 100 x 50.
    if (options && options->use_region) {
        *width = options->region_x1 - options->region_x0;
        *height = options->region_y1 - options->region_y0;
    } else {
        *width = options && options->width != 0 ? options->width : scene->scene.width();
        *height = options && options->height != 0 ? options->height : scene->scene.height();
    }
    return KORVEL_OK;
}

korvel_status korvel_render(const korvel_scene* scene, const korvel_options* options, uint8_t* buffer, size_t size,
                            korvel_error** error) {
    return guarded(error, [&] {
        // A buffer smaller than width × height × 3 bytes is refused by Scene::render with
        // std::invalid_argument, which guarded turns into KORVEL_BAD_ARGUMENT.
        if (!scene || !buffer) throw std::invalid_argument("korvel_render needs a scene and a buffer");
        scene->scene.render(toOptions(options), buffer, size);
    });
}

korvel_status korvel_render_values(const korvel_scene* scene, const korvel_options* options, float* buffer,
                                   size_t count, korvel_error** error) {
    return guarded(error, [&] {
        if (!scene || !buffer) throw std::invalid_argument("korvel_render_values needs a scene and a buffer");
        // count is in floats, not bytes: width × height × kLineValues are needed.
        scene->scene.renderValues(toOptions(options), buffer, count);
    });
}

// Accepts null and a record filled only in part, since freeing a null string does nothing.
void korvel_error_free(korvel_error* error) {
    if (!error) return;
    std::free(error->file);
    std::free(error->message);
    std::free(error->diagnostic);
    std::free(error->report);
    std::free(error);
}

} // extern "C"
