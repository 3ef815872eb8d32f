// scene.h - the scene as read: the element lists, declared colours, camera record,
// display, haze and background, and the list operations.
//
// Written while the scene is read, only read while rendering.
#pragma once

#include <cstddef>
#include <string>

#include "scene/records.h"

namespace korvel {

// Colour declared with `declare`.
struct NamedColor {
    NamedColor* next = nullptr;
    std::string name; /**< at most 63 characters */
    Color color{0.0, 0.0, 0.0};
};

struct Display {
    int width = 0;
    int height = 0;
    std::string name; /**< output file name without extension, at most 255 characters */
};

struct Haze {
    double factor = 0.0; /**< 0 means no haze */
    Color color{0.0, 0.0, 0.0};
};

// Camera record filled by the camera block; the render derives its frame from it.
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

constexpr std::size_t kMaxColorName = 63;

extern Object* myObjectList;    /**< primitives, newest first; the hierarchy root after the build */
extern Object* myLightList;     /**< lights, newest first */
extern NamedColor* myColorList; /**< declared colours, newest first */
extern Display myDisplay;
extern Haze myHaze;
extern Color myBackGroundColor;
extern ViewPoint myViewPoint;
extern Vector Slab[3]; /**< slab normals: the x, y and z axes */
extern int nPrims;     /**< primitives made (the hierarchy build counts its nodes too) */
// Set while the scene is read when one of its elements draws random numbers as it is
// shaded: a smooth-shadow light with samples, or a primitive whose surface reflects
// fuzzily with samples. The render adds jitter and depth of field, which the command
// line can still change.
extern bool sceneDrawsRandom;

// Puts every global of this room (the scene and the run settings) back to its start-up
// value and releases all scene records, so one process can read many scenes (tests do).
void resetSceneState();

void addToList(Object** head, Object* item);
// Every primitive constructor ends here: the new element goes to the head of the scene's
// list and is counted, or to the calling thread's PrimitiveRun while one is set.
void addPrimitive(Object* element);

// Primitives made in a row, newest first like the scene's list, that can join it at once.
struct PrimitiveRun {
    Object* newest = nullptr;
    Object* oldest = nullptr;
    int count = 0;
};
// From now on the primitives the calling thread makes go to `run` (none: to the scene's
// list again). The threads that read a big scene file ahead of the main one collect their
// elements so; the main thread adds each run to the scene in the file's order.
void collectPrimitives(PrimitiveRun* run);
// Puts `run` at the head of the scene's list, as if its primitives had been made now in
// the same order, and counts them.
void addPrimitiveRun(const PrimitiveRun& run);
int freeList(Object** head); // unlinks every element, returns how many; memory goes with the arena
// Forgets every declared colour.
void releaseColorList();

} // namespace korvel
