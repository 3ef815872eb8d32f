// blocks.h - the block readers of the scene language, one per top-level keyword, the
// current surface they share, and the pieces every block reader is built from: a table of
// entries (keyword -> field) read by one loop, the counts the checks at the closing brace
// test, and the string choices.
//
// A block reader declares its fields, lists its entries and loops:
//
//     Vector center{0.0, 0.0, 0.0};
//     double radius = 0.0;
//     EntryCount centers, radii;
//     const Entry entries[] = {{KW_CENTER, center, &centers}, {KW_RADIUS, radius, &radii}};
//     Block block(file, "sphere", entries);            // reads the opening brace
//     while (const Entry* entry = block.next()) {       // null at the closing brace
//         if (entry->keyword == KW_RADIUS && radius <= 0.0) syntaxError(file, ...);
//     }
//     block.requireOnce(" error in sphere structure declaration", {&centers, &radii});
//
// next() reads the value of a table entry into its field and counts it before it returns;
// an entry without a field (Entry{KW_X}) is returned unread, for the reader to read. A
// token that is no entry of the table stops with " Unkown parameter in NAME structure".
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "mesh/placement.h"
#include "objects/instance.h"
#include "parser/lexer.h"
#include "parser/reader.h"
#include "scene/surface.h"

namespace korvel {

// The keywords of the primitive blocks: each makes one element and depends on nothing read
// before it but the current surface, so runs of them can be read ahead of the main thread.
bool isPrimitiveKeyword(int code);

// One allowed text of a string entry and the value it selects.
struct Choice {
    const char* text;
    int value;
};

// Reads a string and returns the value of the choice whose text equals it exactly;
// stops with `message` when none does.
int readChoice(SceneFile& file, std::span<const Choice> choices, const char* message);
inline int readChoice(SceneFile& file, std::initializer_list<Choice> choices, const char* message) {
    return readChoice(file, std::span<const Choice>(choices.begin(), choices.size()), message);
}

// How many times a counted entry was given in one block, and where its keyword stood the
// first and the second time (for the diagnostics of the checks).
struct EntryCount {
    int given = 0;
    Spot first;
    Spot second;
};

// One entry of a block: its keyword and where its value goes.
struct Entry {
    enum class Kind : unsigned char { Own, Decimal, Integer, Vector, Colour, Text, Choice };

    // An entry the block reader reads itself (or that takes no value).
    Entry(int key) : keyword(key) {}
    Entry(int key, double& value, EntryCount* counter = nullptr) : Entry(key, Kind::Decimal, &value, counter) {}
    Entry(int key, int& value, EntryCount* counter = nullptr) : Entry(key, Kind::Integer, &value, counter) {}
    Entry(int key, Vector& value, EntryCount* counter = nullptr) : Entry(key, Kind::Vector, &value, counter) {}
    Entry(int key, Color& value, EntryCount* counter = nullptr) : Entry(key, Kind::Colour, &value, counter) {}
    Entry(int key, std::string& value, EntryCount* counter = nullptr) : Entry(key, Kind::Text, &value, counter) {}
    // A string that must be one of `options`, else `invalid` stops the parse.
    template <std::size_t N>
    Entry(int key, int& value, const Choice (&options)[N], const char* invalid, EntryCount* counter = nullptr)
        : Entry(key, Kind::Choice, &value, counter) {
        choices = options;
        invalidChoice = invalid;
    }

    int keyword;
    Kind kind = Kind::Own;
    void* field = nullptr;
    EntryCount* count = nullptr;
    std::span<const Choice> choices{};
    const char* invalidChoice = nullptr;

private:
    Entry(int key, Kind valueKind, void* value, EntryCount* counter)
        : keyword(key), kind(valueKind), field(value), count(counter) {}
};

// The placement words a block may take (scale, rotate, translate), as read.
struct PlacementWords {
    Placement placement;
    bool given = false; /**< a placement word was read */
    Spot scaleAt;       /**< where the latest scale stood */
};

// `scale`'s value: one decimal for every axis or a vector of three.
Vector readScale(SceneFile& file);
// The placement the words give, as an instance keeps it.
InstancePlacement placementOf(const PlacementWords& words);
// Prints the counts of objects, instances and primitives (stored, and as the instances
// place them) when the scene has object or instance blocks.
void printPlacementCounts(const Reader& reader, const Scene& scene);
// Puts an instance of the element just made (the newest of the reader's store), placed by
// `words`, in its place; an identity placement leaves the element as it is.
void placeElement(SceneFile& file, const PlacementWords& words, Object* made);

// The reading of one block: from its opening brace through its entries to its closing brace.
class Block {
public:
    // Reads the opening brace. `name` is the block's keyword as the messages name it.
    Block(SceneFile& file, const char* name, std::span<const Entry> entries);

    // The next entry, its value read and counted unless the reader reads it itself; null
    // at the closing brace. Any other token stops the parse.
    const Entry* next();

    // Stops with `message` unless every one of `counts` was given exactly once; the
    // diagnostic names the first that was not, and adds `because` when given.
    void requireOnce(const char* message, std::initializer_list<const EntryCount*> counts,
                     const char* because = nullptr) const;

    // Stops with `message`; the diagnostic says `what` at `spot` (the current token when nowhere).
    [[noreturn]] void fail(const char* message, const std::string& what, Spot spot = Spot{}) const;

    // Lets the block take the placement words besides its entries; next() reads them into
    // `words` itself.
    void acceptPlacement(PlacementWords& words) { placement_ = &words; }

    SceneFile& file() const { return file_; }
    // The block's keyword as written (smooth_triangle for a patch block so opened).
    std::string_view keyword() const;
    // "LINE:COLUMN" of the block's keyword, for the diagnostics.
    std::string openedAt() const;
    // Where the keyword of the entry last returned by next() stands.
    Spot entrySpot() const { return entrySpot_; }

private:
    [[noreturn]] void unknownEntry() const;
    std::string_view entryName(const EntryCount* count) const;

    SceneFile& file_;
    const char* name_;
    std::span<const Entry> entries_;
    int keyword_;   /**< the token that opened the block */
    Spot opened_;   /**< where it stands */
    Spot entrySpot_;
    PlacementWords* placement_ = nullptr;
};

// The readers of the top-level blocks, each from its keyword (just read) to its closing brace.
void readDeclaration(SceneFile& file);
void readSettings(SceneFile& file);
void readSurface(SceneFile& file);
void readCamera(SceneFile& file);
void readLight(SceneFile& file);
void readSphere(SceneFile& file);
void readPlane(SceneFile& file);
void readPolygon(SceneFile& file);
void readRing(SceneFile& file);
void readDisc(SceneFile& file);
void readCone(SceneFile& file);
void readCylinder(SceneFile& file);
void readTriangle(SceneFile& file);
void readPatch(SceneFile& file, int keyword);
void readMesh(SceneFile& file);
void readObject(SceneFile& file);
void readInstance(SceneFile& file);

} // namespace korvel
