// parser.cpp - reading a scene: files and includes, colour declarations, the dispatch of
// top-level keywords, the completeness checks and the element counts.
#include "parser/parser.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>
#include <string_view>
#include <vector>

#include "parser/blocks.h"
#include "parser/diagnostic.h"
#include "parser/lexer.h"
#include "parser/read_ahead.h"
#include "scene/records.h"
#include "scene/scene.h"
#include "scene/arena.h"
#include "scene/error.h"
#include "scene/surface.h"

namespace korvel {

namespace {

// What each top-level keyword starts; include is handled by the reading loop itself.
struct DispatchEntry {
    int code;
    void (*reader)(SceneFile&);
    int BlockCounts::*counter; /**< block counter raised after the reader, or null */
};

const DispatchEntry kDispatch[] = {
    {KW_DECLARE, readDeclaration, nullptr},
    {KW_CAMERA, readCamera, &BlockCounts::cameras},
    {KW_LIGHT, readLight, &BlockCounts::lights},
    {KW_SETTINGS, readSettings, &BlockCounts::settings},
    {KW_SURFACE, readSurface, &BlockCounts::surfaces},
    {KW_PLANE, readPlane, nullptr},
    {KW_SPHERE, readSphere, nullptr},
    {KW_CONE, readCone, nullptr},
    {KW_RING, readRing, nullptr},
    {KW_DISC, readDisc, nullptr},
    {KW_POLYGON, readPolygon, nullptr},
    {KW_CYLINDER, readCylinder, nullptr},
    {KW_TRIANGLE, readTriangle, nullptr},
    {KW_PATCH, [](SceneFile& file) { readPatch(file, KW_PATCH); }, nullptr},
    {KW_SMOOTH_TRIANGLE, [](SceneFile& file) { readPatch(file, KW_SMOOTH_TRIANGLE); }, nullptr},
    {KW_MESH, readMesh, nullptr},
    {KW_OBJECT, readObject, nullptr},
    {KW_INSTANCE, readInstance, nullptr},
};

const DispatchEntry* findReader(int code) {
    for (const DispatchEntry& entry : kDispatch)
        if (entry.code == code) return &entry;
    return nullptr;
}

// Opens `name` relative to the working directory, else next to the file that includes
// it; `opened` receives the path that worked. When neither opens, `why` says why: the
// reason of a name that exists (a folder, no permission) before that of a missing one.
bool openScene(SceneFile& file, const std::string& name, const SceneFile* includer, std::string& opened,
               std::string& why) {
    if (file.open(name)) {
        opened = name;
        return true;
    }
    why = file.failure();
    const bool missing = file.missing();
    const std::size_t slash = includer ? includer->path().rfind('/') : std::string::npos;
    if (slash != std::string::npos) {
        std::string beside = includer->path().substr(0, slash + 1) + name;
        if (file.open(beside)) {
            opened = std::move(beside);
            return true;
        }
        if (missing) why = file.failure();
    }
    return false;
}

// Stops with the report of a file that cannot be read; the diagnostic says `what` at the
// include that asked for it (at its file name), or names the main file alone.
[[noreturn]] void cannotOpen(const std::string& name, const char* why, const SceneFile* includer,
                             const std::string& what) {
    const std::string report = format("\n Scene file: %s could no be opened\n", name.c_str()) + why;
    FatalError error{-1, report, false,
                     includer ? diagnosticAt(*includer, includer->tokenSpot(), what) : diagnosticFor(name, what)};
    error.file = includer ? includer->path() : name;
    if (includer) {
        error.line = includer->tokenSpot().line;
        error.column = includer->tokenSpot().column();
    }
    error.message = what;
    throw error;
}

// Words no block reads: kept in the keyword table, refused wherever they stand.
bool isReserved(int code) {
    return code == 115 || code == 119 || (code >= 211 && code <= 216) || (code >= 1000 && code <= 1003);
}

// Stops on a token that starts no top-level item.
[[noreturn]] void unknownTerm(SceneFile& file) {
    const Tokens& t = file.reader().tokens;
    const std::string lead = format("\n Scene parser returned error: %d '%s'\n", t.code, t.text);
    std::string what;
    if (t.code == TOK_NUMBER) {
        what = "unexpected number " + describeToken(file) + " at the top level";
    } else if (t.code == TOK_RBRACE) {
        what = "unexpected '}' at the top level: no block is open";
    } else if (t.text[0] == '\0') {
        what = "unexpected " + describeToken(file) + " at the top level: expected a block keyword such as sphere, "
               "include or declare";
    } else if (t.code == TOK_NAME) {
        std::vector<std::string_view> names = {"include"};
        for (const DispatchEntry& entry : kDispatch) appendKeywordTexts(entry.code, names);
        const std::string cut = cutWord(file);
        if (!cut.empty())
            what = "unknown word '" + cut + "' at the top level: a word is written in ASCII letters, digits and '_'" +
                   didYouMean(cut, names);
        else
            what = "unknown word " + describeToken(file) + " at the top level" + didYouMean(t.text, names);
    } else if (isReserved(t.code)) {
        what = describeToken(file) + " is a reserved word that no block reads";
    } else {
        what = describeToken(file) + " is an entry of a block and cannot stand at the top level";
    }
    parseError(file, lead, " Unkown term", what, Spot{});
}

// True when a file named `name` is already being read by `file` or a file that includes it.
bool alreadyReading(const SceneFile* file, const std::string& name) {
    for (; file; file = file->includer()) {
        const std::string& path = file->path();
        const std::size_t tail = path.size() - name.size(); // where `name` would start as the last part
        if (path == name || (path.size() > name.size() && path.compare(tail, name.size(), name) == 0 &&
                             path[tail - 1] == '/'))
            return true;
    }
    return false;
}

// Whether `file` is the same file as one of those that include it.
bool includesItself(const SceneFile& file) {
    struct stat own;
    if (file.descriptor() < 0 || fstat(file.descriptor(), &own) != 0) return false;
    for (const SceneFile* outer = file.includer(); outer; outer = outer->includer()) {
        struct stat other;
        if (outer->descriptor() >= 0 && fstat(outer->descriptor(), &other) == 0 && other.st_dev == own.st_dev &&
            other.st_ino == own.st_ino)
            return true;
    }
    return false;
}

// "main.kvl includes a.kvl, which includes b.kvl, which includes a.kvl": the files from the
// main one to `file`.
std::string includeChain(const SceneFile& file) {
    std::vector<const std::string*> paths;
    for (const SceneFile* f = &file; f; f = f->includer()) paths.push_back(&f->path());
    std::string chain = *paths.back();
    for (std::size_t i = paths.size() - 1; i-- > 0;)
        chain += (i + 2 == paths.size() ? " includes " : ", which includes ") + *paths[i];
    return chain;
}

void readIncluded(Reader& reader, const std::string& name, const SceneFile* includer, Spot includeSpot);

// Reads `file`, open at its start, to its end, with every file it includes.
void readFile(SceneFile& file) {
    Reader& reader = file.reader();
    Tokens& t = reader.tokens;
    ReadAhead ahead(file);
    while (readToken(file) != TOK_EOF) {
        if (ahead.take(file)) continue; // a run of primitive blocks another thread has read
        if (t.code == KW_INCLUDE) {
            const Spot at = file.tokenSpot();
            const std::string inner = readString(file);
            if (reader.includeDepth >= kMaxIncludeDepth)
                cannotOpen(inner, " Includes are nested too deeply (more than 200 levels).\n", &file,
                           format("includes nested more than %d levels deep", kMaxIncludeDepth) +
                               (alreadyReading(&file, inner)
                                    ? ": '" + inner + "' is already being read (an include cycle)"
                                    : std::string()));
            ++reader.includeDepth;
            readIncluded(reader, inner, &file, at);
            --reader.includeDepth;
            continue;
        }
        const DispatchEntry* entry = findReader(t.code);
        if (!entry) unknownTerm(file);
        const std::uint64_t at = file.tokenSpot().at;
        entry->reader(file);
        if (entry->counter) ++(reader.blocks.*entry->counter);
        if (entry->code == KW_SURFACE) ahead.surfaceRead(at);
    }
}

void readIncluded(Reader& reader, const std::string& name, const SceneFile* includer, Spot includeSpot) {
    SceneFile file(reader);
    std::string path;
    std::string why;
    if (!openScene(file, name, includer, path, why))
        cannotOpen(name, "", includer,
                   includer ? "cannot open '" + name + "': " + why : "cannot open the scene file: " + why);
    file.includedFrom(includer, includeSpot);
    reader.options->console.print("\n Parsing %s", path.c_str());
    if (!reader.cycleNoted && includesItself(file)) {
        // The reading goes on as it always has, to the nesting limit; a person is told now.
        reader.cycleNoted = true;
        const Spot at = includer->tokenSpot();
        reader.options->warnings.print("\n%s:%d:%d: warning: an include cycle: %s\n", includer->path().c_str(), at.line,
                                       at.column(), includeChain(file).c_str());
    }
    readFile(file);
}

// The first of the blocks every scene needs that the scene lacks ("camera", "settings",
// "surface"), or null.
const char* missingBlock(const BlockCounts& blocks) {
    if (blocks.cameras == 0) return "camera";
    if (blocks.settings == 0) return "settings";
    if (blocks.surfaces == 0) return "surface";
    return nullptr;
}

// Reads the main file with `open`, then checks the scene and prints the counts.
template <class Open>
int readWith(Scene& scene, const ReadOptions& options, std::string* incomplete, Open open) {
    Reader reader(scene.records, options);
    reader.scene = &scene;
    const Console& console = options.console;
    try {
        reader.surface = reader.store.make<Surface>(); // the surface block's defaults until the first block
        ReadThreads threads(reader); // the workers that read ahead end with the reading
        open(reader);
    } catch (const std::bad_alloc&) {
        FatalError error{-1, format("\n Parser Error - line: %d - memory allocation failed\n", reader.tokens.lineCount)};
        error.message = "memory allocation failed";
        throw error;
    }
    takeElements(scene, reader.store);

    if (const char* missing = missingBlock(reader.blocks)) {
        console.write(missingBlockReport(missing).c_str());
        if (incomplete) *incomplete = missing;
        return -1;
    }
    if (reader.blocks.lights == 0) console.print(" Warning: scene doesn't contain any light.");

    const ElementCounts& n = reader.counts;
    console.print("\n\n Number of sphere(s):\t\t%d\n", n.spheres);
    console.print(" Number of ring(s):\t\t%d\n", n.rings);
    console.print(" Number of plane(s):\t\t%d\n", n.planes);
    console.print(" Number of cone(s):\t\t%d\n", n.cones);
    console.print(" Number of cylinder(s):\t\t%d\n", n.cylinders);
    console.print(" Number of disc(s):\t\t%d\n", n.discs);
    console.print(" Number of polygon(s):\t\t%d\n", n.polygons);
    console.print(" Number of triangle(s):\t\t%d\n", n.triangles);
    console.print(" Number of patch(es):\t\t%d\n", n.patches);
    console.print(" Number of surface(s):\t\t%d\n", n.surfaces);
    console.print(" Number of light(s):\t\t%d\n", n.lights);
    printPlacementCounts(reader, scene);
    return 0;
}

} // namespace

std::string missingBlockReport(const std::string& block) { return " Missing " + block + "!"; }

std::string missingBlockMessage(const std::string& block) {
    return "the scene has no " + block + " block; every scene needs a camera, a settings and a surface block";
}

BlockReader primitiveReader(int code) {
    if (!isPrimitiveKeyword(code)) return nullptr;
    const DispatchEntry* entry = findReader(code);
    return entry ? entry->reader : nullptr;
}

int readScene(Scene& scene, const std::string& path, const ReadOptions& options, std::string* incomplete) {
    return readWith(scene, options, incomplete,
                    [&](Reader& reader) { readIncluded(reader, path, nullptr, Spot{}); });
}

int readSceneText(Scene& scene, const std::string& text, const std::string& path, const ReadOptions& options,
                  std::string* incomplete) {
    return readWith(scene, options, incomplete, [&](Reader& reader) {
        SceneFile file(reader);
        file.openText(path, text);
        readFile(file);
    });
}

// ---- declare ----

void readDeclaration(SceneFile& file) {
    const std::string name = readString(file);
    if (name.size() > kMaxColorName)
        parseError(file, " color name too long", format("a colour name holds at most %zu characters", kMaxColorName));
    if (readToken(file) != KW_COLOR)
        parseError(file, " Unkown element in declaration", "expected 'color' after the colour name, got " + describeToken(file));

    double rgb[3];
    for (double& component : rgb) component = readValue(file, " Decimal value expected");
    file.reader().colors.declare(name, Color{rgb[0], rgb[1], rgb[2]});
}

} // namespace korvel
