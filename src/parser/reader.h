// reader.h - the state of one thread's reading of a scene: the lexer's tokens, where the
// elements go, the current surface, the counts; and, on the main thread, the scene being
// filled, the declared colours and the include depth.
//
// Every file a reading opens points at its reader, so every reading operation reaches the
// state through the file it reads. The main thread has one reader for the whole scene (an
// included file is read with the same one, so the line count goes on across files); each
// thread that reads runs of primitive blocks ahead of it has its own (read_ahead.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scene/console.h"
#include "scene/records.h"
#include "scene/scene.h"

namespace korvel {

struct Surface;
struct Shape;
class SceneFile;
class ReadThreads;

// Longest word, number or string text the lexer keeps.
constexpr std::size_t kMaxToken = 255;

// What the lexer read last, and the values the reading operations leave.
struct Tokens {
    int lineCount = 1;              /**< current line, 1 at the start of a parse; counts across includes */
    int code = 0;                   /**< code of the last token */
    char text[kMaxToken + 1] = {};  /**< text of the last word or number; empty after other tokens */
    std::size_t textLength = 0;
    signed char numberMode = 0;     /**< NUM_DECIMAL, anything else reads integers */
    double decimal = 0.0;           /**< last number read in decimal mode */
    int integer = 0;                /**< last number read in integer mode */
    bool integerInRange = true;     /**< that number lies within the range of an int */
    char string[kMaxToken + 1] = {}; /**< last string read by readString */
    // The value being read, for the hint on a ',' between its numbers, and where a vector's '<' stood.
    enum class Value : unsigned char { Other, Vector, Colour } value = Value::Other;
    std::uint64_t vectorAt = 0, vectorLineStart = 0;
    int vectorLine = 0;
    const SceneFile* file = nullptr; /**< the file whose token was read last, or null */
};

// Elements made, by kind, as the counts at the end of a reading report them.
struct ElementCounts {
    int spheres = 0, rings = 0, planes = 0, cones = 0, cylinders = 0, discs = 0, polygons = 0, triangles = 0,
        patches = 0, surfaces = 0, lights = 0;
    ElementCounts& operator+=(const ElementCounts& other);
    ElementCounts operator-(const ElementCounts& other) const;
};

// Top-level blocks read, for the completeness checks.
struct BlockCounts {
    int cameras = 0, settings = 0, surfaces = 0, lights = 0;
};

// A colour named with `declare`.
struct NamedColor {
    std::string name; /**< at most 63 characters */
    Color color{0.0, 0.0, 0.0};
};

constexpr std::size_t kMaxColorName = 63;

// The colours declared so far; a name declared again means its latest colour.
class ColorTable {
public:
    void declare(const std::string& name, const Color& color);
    // The latest declaration of `name`, or null.
    const NamedColor* find(std::string_view name) const;
    // Every declared name, the latest declaration first.
    std::vector<std::string_view> names() const;

private:
    std::vector<NamedColor> declared_;                        /**< in the order of declaration */
    std::unordered_map<std::string, std::size_t> latest_;     /**< name -> index in declared_ */
};

// How a scene is read: the threads that may read a big file ahead of the main one (0: every
// hardware thread), where the file names and counts are printed, and when a file counts as
// big (tests make small files big).
struct ReadAheadLimits {
    std::uint64_t fileBytes;
    std::size_t regionBytes;
    bool workersOnly = false; /**< the main thread waits for every region instead of reading those no worker started */
};
constexpr ReadAheadLimits kReadAheadDefaults{std::uint64_t{2} << 20, std::size_t{256} << 10};

struct ReadOptions {
    int threads = 0;
    Console console;
    ReadAheadLimits readAhead = kReadAheadDefaults;
    Console warnings{stderr}; /**< notes for a person: an include cycle */
};

struct Reader {
    Reader(Arena& arena, const ReadOptions& options_) : store(arena), options(&options_) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    Tokens tokens;
    ElementStore store;
    // The material every primitive read from now on takes: the record of the latest surface
    // block, or the surface block's defaults before the first one. On a thread that reads
    // ahead it may be a record the main thread has still to fill, which the primitives only
    // point at.
    const Surface* surface = nullptr;
    bool ahead = false; /**< this thread reads primitive blocks ahead of the main one */
    ElementCounts counts;
    const ReadOptions* options;

    // The main thread's only.
    Scene* scene = nullptr;
    ColorTable colors;
    BlockCounts blocks;
    int includeDepth = 0;   /**< files open below the main one */
    bool cycleNoted = false; /**< an include cycle has been named */
    ReadThreads* threads = nullptr; /**< the threads that read ahead, while the reading has them */
    int batchesTaken = 0;     /**< batches read ahead that joined the scene */
    // Objects defined so far, by name, and in the order of their definitions (object_blocks.cpp).
    std::unordered_map<std::string, Shape*> shapes;
    std::vector<std::string> shapeNames;
    const std::string* defining = nullptr; /**< the name of the object block being read, or null */
    int objectBlocks = 0, instanceBlocks = 0;
};

} // namespace korvel
