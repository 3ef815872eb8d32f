// parser.cpp - reading a scene: files and includes, colour declarations, the dispatch of
// top-level keywords, the completeness checks and the element counts.
#include "parser/parser.h"

#include <cstdio>
#include <new>
#include <string_view>
#include <vector>

#include "parser/blocks.h"
#include "parser/colors.h"
#include "parser/diagnostic.h"
#include "parser/lexer.h"
#include "parser/read_ahead.h"
#include "scene/records.h"
#include "scene/scene.h"
#include "scene/arena.h"
#include "scene/error.h"

namespace korvel {

int c = 0;
int s = 0;
int su = 0;
int l = 0;

constinit thread_local int iNumSphere = 0;
constinit thread_local int iNumRing = 0;
constinit thread_local int iNumPlane = 0;
constinit thread_local int iNumCone = 0;
constinit thread_local int iNumCylinder = 0;
constinit thread_local int iNumDisc = 0;
constinit thread_local int iNumPolygone = 0;
constinit thread_local int iNumTriangle = 0;
constinit thread_local int iNumPatch = 0;
constinit thread_local int iNumSurface = 0;
constinit thread_local int iNumLight = 0;

constinit thread_local const Surface* currentSurface = nullptr;
constinit thread_local bool readingAhead = false;

namespace {

int includeDepth = 0; // files open below the main one
std::string readingPath; // path of the file being read, as it was opened

// What each top-level keyword starts; include is handled by the reading loop itself.
struct DispatchEntry {
    int code;
    void (*reader)(SceneFile&);
    int* counter; /**< block counter raised after the reader, or null */
};

const DispatchEntry kDispatch[] = {
    {KW_DECLARE, yy_declare, nullptr},
    {KW_CAMERA, yy_camera, &c},
    {KW_LIGHT, yy_light, &l},
    {KW_SETTINGS, yy_settings, &s},
    {KW_SURFACE, yy_surface, &su},
    {KW_PLANE, yy_plane, nullptr},
    {KW_SPHERE, yy_sphere, nullptr},
    {KW_CONE, yy_cone, nullptr},
    {KW_RING, yy_ring, nullptr},
    {KW_DISC, yy_disc, nullptr},
    {KW_POLYGON, yy_polygon, nullptr},
    {KW_CYLINDER, yy_cylindre, nullptr},
    {KW_TRIANGLE, yy_triangle, nullptr},
    {KW_PATCH, [](SceneFile& file) { yy_patch(file, KW_PATCH); }, nullptr},
    {KW_SMOOTH_TRIANGLE, [](SceneFile& file) { yy_patch(file, KW_SMOOTH_TRIANGLE); }, nullptr},
    {KW_MESH, yy_mesh, nullptr},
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
    fatal(-1, report, false,
          includer ? diagnosticAt(*includer, includer->tokenSpot(), what) : diagnosticFor(name, what));
}

// Words no block reads: kept in the keyword table, refused wherever they stand.
bool isReserved(int code) {
    return code == 115 || code == 119 || (code >= 211 && code <= 216) || (code >= 1000 && code <= 1003);
}

// Stops on a token that starts no top-level item.
[[noreturn]] void unknownTerm() {
    const std::string lead = format("\n Scene parser returned error: %d '%s'\n", mot_cle, chaine);
    std::string what;
    if (mot_cle == TOK_NUMBER) {
        what = "unexpected number " + describeToken() + " at the top level";
    } else if (mot_cle == TOK_RBRACE) {
        what = "unexpected '}' at the top level: no block is open";
    } else if (chaine[0] == '\0') {
        what = "unexpected " + describeToken() + " at the top level: expected a block keyword such as sphere, "
               "include or declare";
    } else if (mot_cle == TOK_NAME) {
        std::vector<std::string_view> names = {"include"};
        for (const DispatchEntry& entry : kDispatch) appendKeywordTexts(entry.code, names);
        what = "unknown word " + describeToken() + " at the top level" + didYouMean(chaine, names);
    } else if (isReserved(mot_cle)) {
        what = describeToken() + " is a reserved word that no block reads";
    } else {
        what = describeToken() + " is an entry of a block and cannot stand at the top level";
    }
    parseError(lead, " Unkown term", what, Spot{});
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

void readScene(const std::string& name, const SceneFile* includer, Spot includeSpot) {
    SceneFile file;
    std::string path;
    std::string why;
    if (!openScene(file, name, includer, path, why))
        cannotOpen(name, "", includer,
                   includer ? "cannot open '" + name + "': " + why : "cannot open the scene file: " + why);
    file.includedFrom(includer, includeSpot);
    std::printf("\n Parsing %s", path.c_str());
    std::string outer = std::move(readingPath); // the including file's, back at the end
    readingPath = path;
    ReadAhead ahead(file);

    while (Lire_MotCle(file) != TOK_EOF) {
        if (ahead.take(file)) continue; // a run of primitive blocks another thread has read
        if (mot_cle == KW_INCLUDE) {
            const Spot at = file.tokenSpot();
            Lire_Chaine(file);
            const std::string inner = strTemp;
            if (includeDepth >= kMaxIncludeDepth)
                cannotOpen(inner, " Includes are nested too deeply (more than 200 levels).\n", &file,
                           format("includes nested more than %d levels deep", kMaxIncludeDepth) +
                               (alreadyReading(&file, inner)
                                    ? ": '" + inner + "' is already being read (an include cycle)"
                                    : std::string()));
            ++includeDepth;
            readScene(inner, &file, at);
            --includeDepth;
            continue;
        }
        const DispatchEntry* entry = findReader(mot_cle);
        if (!entry) unknownTerm();
        const std::uint64_t at = file.tokenSpot().at;
        entry->reader(file);
        if (entry->counter) ++*entry->counter;
        if (entry->code == KW_SURFACE) ahead.surfaceRead(at);
    }
    readingPath = std::move(outer);
}

} // namespace

BlockReader primitiveReader(int code) {
    if (!isPrimitiveKeyword(code)) return nullptr;
    const DispatchEntry* entry = findReader(code);
    return entry ? entry->reader : nullptr;
}

void resetParserState() {
    resetLexerState();
    c = s = su = l = 0;
    iNumSphere = iNumRing = iNumPlane = iNumCone = iNumCylinder = iNumDisc = 0;
    iNumPolygone = iNumTriangle = iNumPatch = iNumSurface = iNumLight = 0;
    includeDepth = 0;
    readingPath.clear();
    currentSurface = nullptr;
    resetColorIndex();
}

const std::string& currentScenePath() { return readingPath; }

int parseScene(const std::string& path) {
    ReadThreads threads; // the workers that read ahead end with the reading
    readScene(path, nullptr, Spot{});
    return 0;
}

int parseFile(const std::string& path) {
    resetParserState();
    try {
        currentSurface = newRecord<Surface>(); // the surface block's defaults until the first block
        if (parseScene(path) != 0) return -1;
    } catch (const std::bad_alloc&) {
        yyerror(" memory allocation failed");
    }

    const char* missing = nullptr;
    if (c == 0)
        missing = " Missing camera!";
    else if (s == 0)
        missing = " Missing settings!";
    else if (su == 0)
        missing = " Missing surface!";
    if (missing) {
        std::printf("%s", missing);
        forgetColors();
        return -1;
    }
    if (l == 0) std::printf(" Warning: scene doesn't contain any light.");

    std::printf("\n\n Number of sphere(s):\t\t%d\n", iNumSphere);
    std::printf(" Number of ring(s):\t\t%d\n", iNumRing);
    std::printf(" Number of plane(s):\t\t%d\n", iNumPlane);
    std::printf(" Number of cone(s):\t\t%d\n", iNumCone);
    std::printf(" Number of cylinder(s):\t\t%d\n", iNumCylinder);
    std::printf(" Number of disc(s):\t\t%d\n", iNumDisc);
    std::printf(" Number of polygon(s):\t\t%d\n", iNumPolygone);
    std::printf(" Number of triangle(s):\t\t%d\n", iNumTriangle);
    std::printf(" Number of patch(es):\t\t%d\n", iNumPatch);
    std::printf(" Number of surface(s):\t\t%d\n", iNumSurface);
    std::printf(" Number of light(s):\t\t%d\n", iNumLight);

    // Primitives keep pointing at their surface records, so only the colour names go.
    forgetColors();
    currentSurface = nullptr;
    return 0;
}

// ---- declare ----

void yy_declare(SceneFile& file) {
    Lire_Chaine(file);
    const std::string name = strTemp;
    if (name.size() > kMaxColorName)
        parseError(" color name too long", format("a colour name holds at most %zu characters", kMaxColorName));
    if (Lire_MotCle(file) != KW_COLOR)
        parseError(" Unkown element in declaration", "expected 'color' after the colour name, got " + describeToken());

    double rgb[3];
    for (double& component : rgb) {
        Lire_Valeur(file, " Decimal value expected");
        component = val_DBL;
    }
    declareColor(name, Color{rgb[0], rgb[1], rgb[2]});
}

} // namespace korvel
