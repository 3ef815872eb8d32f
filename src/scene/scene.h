// scene.h - the scene as read: its records and their storage, the camera record, haze and
// background, and the settings its settings block gave.
//
// Written while the scene is read (and once by the hierarchy build), only read while
// rendering, so any number of renders may read one scene at once.
#pragma once

#include <cstddef>
#include <string>

#include "scene/arena.h"
#include "scene/records.h"
#include "scene/settings.h"

namespace korvel {

struct Haze {
    double factor = 0.0; /**< 0 means no haze */
    Color color{0.0, 0.0, 0.0};
};

// Camera record filled by the camera block; the render derives its frame from a copy of it.
struct ViewPoint {
    Vector position{0.0, 0.0, 0.0};
    Vector up{0.0, 0.0, 1.0};
    Vector look_at{0.0, 0.0, 0.0};
    Vector lens_left{0.0, 0.0, 0.0};
    Vector lens_down{0.0, 0.0, 0.0};
    double half_fov = 0.0;
    double half_fov_v = 0.0;
    double ratio = 0.0;
    double aperture = 0.0;
    double focal_length = 0.0;
    int samples = 0;
    int projection = 0; /**< 0 flat, 1 fisheye */
};

// Primitives made in a row, newest first like the scene's list, that can join a list at once.
struct PrimitiveRun {
    Object* newest = nullptr;
    Object* oldest = nullptr;
    int count = 0;

    // Puts `element` at the head.
    void push(Object* element) {
        element->next = newest;
        newest = element;
        if (!oldest) oldest = element;
        ++count;
    }
    // Puts `newer` at the head, as if its primitives had been made now in the same order.
    void push(const PrimitiveRun& newer) {
        if (newer.count == 0) return;
        newer.oldest->next = newest;
        newest = newer.newest;
        if (!oldest) oldest = newer.oldest;
        count += newer.count;
    }
};

// Where a reader puts what it makes: records from its arena, primitives on its run, and a
// note when one of them draws random numbers as it is shaded (a primitive whose surface
// reflects fuzzily, a smooth-shadow light with samples).
class ElementStore {
public:
    explicit ElementStore(Arena& arena) : arena_(&arena) {}

    template <class T>
    T* make() {
        return arena_->make<T>();
    }
    template <class T>
    T* makeArray(std::size_t count) {
        return arena_->makeArray<T>(count);
    }
    // Every primitive constructor ends here.
    void add(Object* primitive) { primitives.push(primitive); }
    Arena& arena() const { return *arena_; }

    PrimitiveRun primitives;
    Object* lights = nullptr; /**< newest first */
    bool drawsRandom = false;

private:
    Arena* arena_;
};

struct Scene {
    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Object* objects = nullptr; /**< primitives, newest first; the hierarchy root after the build */
    int primitives = 0;        /**< primitives made (the hierarchy build counts its nodes too) */
    Object* lights = nullptr;  /**< newest first */
    ViewPoint camera;
    Haze haze;
    Color background{0.0, 0.0, 0.0};
    // The start-up values, with what the settings block gave over them; the command line
    // is applied to a copy for each render.
    RenderSettings settings;
    // Set when one of the scene's elements draws random numbers as it is shaded: a
    // smooth-shadow light with samples, or a primitive whose surface reflects fuzzily with
    // samples. The render adds jitter and depth of field, which options can still change.
    bool drawsRandom = false;
    bool built = false; /**< the hierarchy has been built over `objects` */
    bool placed = false; /**< `objects` holds instances (set by the build) */
    Arena records;      /**< every record of the scene */
};

// The scene's elements become those `store` holds: its primitives (newest first), its
// lights, and whether any of them draws random numbers. What a reading does at its end.
void takeElements(Scene& scene, const ElementStore& store);

void addToList(Object** head, Object* item);
int freeList(Object** head); // unlinks every element, returns how many; memory goes with the arena

} // namespace korvel
