// data.h - the records every stage shares: vectors, colours, rays, hits, the element
// header, the scene and run-setting globals, the object lists and the fatal-error type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace korvel {

struct Vector {
    double x, y, z;
};

struct Color {
    double red, green, blue;
};

struct Ray {
    Vector origin;
    Vector direction;
};

struct Object;

// What a primitive's intersection reports. `hitNormal` is written by patches only: the
// interpolated (not yet normalised) normal of this hit, so the shared record stays untouched.
struct Hit {
    double t = 0.0;
    int enter = 0;
    const Object* object = nullptr;
    Vector hitNormal{0.0, 0.0, 0.0};
};

// Kind codes of scene elements.
enum : int {
    TYPE_LIGHT = 1,
    TYPE_BOUND = 2,
    TYPE_SPHERE = 3,
    TYPE_PLANE = 4,
    TYPE_RING = 5,
    TYPE_TRIANGLE = 6,
    TYPE_POLYGON = 7,
    TYPE_CONE = 8,
    TYPE_PATCH = 9,
};

struct Surface;

// Header shared by every scene element. Each kind derives its own record from it
// (Sphere, Plane, ..., BoundNode, Light) and every walk tests `type` before it casts.
// Primitives point at one immutable surface record per surface block instead of
// carrying a copy, and compute their box on demand (objectBounds) instead of storing it:
// both keep a million-triangle mesh small.
struct Object {
    Object* next = nullptr;           /**< link in myObjectList, myLightList or a node's child chain */
    int type = 0;                     /**< TYPE_... */
    const Surface* surface = nullptr; /**< material of a primitive (null for lights and nodes) */
};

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

// Values of iAntialias and iImageType.
enum : int { AA_NONE = 0, AA_QUICK = 1, AA_ADAPTIVE = 2 };
enum : int { IMAGE_TGA = 0, IMAGE_BMP = 1, IMAGE_PPM = 2 };

// Text limits of the settings.
constexpr std::size_t kMaxOutputName = 255;
constexpr std::size_t kMaxInputName = 511;
constexpr std::size_t kMaxColorName = 63;

// ---- Scene state: written while the scene is read, only read while rendering. ----
extern Object* myObjectList;    /**< primitives, newest first; the hierarchy root after the build */
extern Object* myLightList;     /**< lights, newest first */
extern NamedColor* myColorList; /**< declared colours, newest first */
extern Display myDisplay;
extern Haze myHaze;
extern Color myBackGroundColor;
extern ViewPoint myViewPoint;
extern Vector Slab[3]; /**< slab normals: the x, y and z axes */
extern int nPrims;     /**< primitives made (the hierarchy build counts its nodes too) */

// ---- Run settings: start-up values, then the settings block, then the command line. ----
extern int iAntialias;
extern int adapt_dist;
extern int iImageType;
extern int jitter;
extern int iPQSize;
extern int bunching;
extern std::string inputFileName; /**< at most 511 characters */
extern int iBounds[8][2];         /**< scan ranges: first line, line one past the last */

// Puts every global of this room back to its start-up value and releases all scene
// records, so one process can read many scenes (tests do).
void resetSceneState();

// ---- Scene records. ----
// Every element, vertex array and node is carved from one arena that lives until
// resetSceneState(): a big mesh then costs no per-record allocator overhead. Records
// must be trivially destructible; they are never destroyed one by one.
void* allocRecord(std::size_t size, std::size_t align);

template <class T>
T* newRecord() {
    static_assert(std::is_trivially_destructible_v<T>, "scene records are never destroyed");
    return new (allocRecord(sizeof(T), alignof(T))) T();
}

template <class T>
T* newRecordArray(std::size_t count) {
    static_assert(std::is_trivially_destructible_v<T>, "scene records are never destroyed");
    T* first = static_cast<T*>(allocRecord(sizeof(T) * count, alignof(T)));
    for (std::size_t i = 0; i < count; ++i) new (first + i) T();
    return first;
}

// ---- Lists. ----
void addToList(Object** head, Object* item);
// Every primitive constructor ends here: the new element goes to the head of the scene's
// list and is counted.
void addPrimitive(Object* element);
int freeList(Object** head); // unlinks every element, returns how many; memory goes with the arena

// ---- Failures that end the run. ----
// Thrown from anywhere below the top of the program; main prints `report` exactly as
// carried (on standard error when toStderr) and returns `status`.
struct FatalError {
    int status;
    std::string report;
    bool toStderr = false;
};

[[noreturn]] void fatal(int status, std::string report, bool toStderr = false);

// printf-style formatting into a std::string, for reports built before they are thrown.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace korvel
