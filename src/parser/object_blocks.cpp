// object_blocks.cpp - objects and instances: the object block, which defines a shape
// without showing it, the instance block, which places one, the placement words of the
// primitive blocks, and the counts of a scene that uses them.
//
//   object tree { cone { ... } mesh { file "crown.ply" } }
//   instance tree { scale <1 1 1.5> rotate <0 0 30> translate <4 2 0> surface { color 0 1 0 } }
//   sphere { center <0 0 0> radius 1 scale <2 1 1> }
//
// An object places only objects defined before it, so objects cannot form a cycle but by
// placing themselves, which is refused. A surface block inside an object applies to what
// follows it in the object; after the object the surface current before it is current again.
#include <string>
#include <vector>

#include "mesh/placement.h"
#include "objects/instance.h"
#include "parser/blocks.h"
#include "parser/diagnostic.h"
#include "parser/parser.h"
#include "parser/read_ahead.h"
#include "scene/error.h"
#include "scene/scene.h"
#include "scene/surface.h"

namespace korvel {

namespace {

// The name after `object` or `instance`: a word that is not a keyword.
std::string readObjectName(SceneFile& file, const char* block) {
    const Tokens& t = file.reader().tokens;
    readToken(file);
    if (t.code == TOK_NAME && t.text[0] != '\0' && cutWord(file).empty()) return std::string(t.text);
    std::string what = std::string("expected the name of an object after '") + block + "', got " + describeToken(file);
    if (t.code != TOK_NAME && t.text[0] != '\0') what += ", a word of the scene language";
    parseError(file, " object name expected", what);
}

// Whether the element places an object, and how deep the instances under it go.
int nestingOf(const Object* element) {
    if (element->type != TYPE_INSTANCE) return 0;
    return 1 + static_cast<const Instance*>(element)->shape->nesting;
}

long long placedOf(const Object* element) {
    if (element->type != TYPE_INSTANCE) return 1;
    return static_cast<const Instance*>(element)->shape->placedPrimitives;
}

} // namespace

InstancePlacement placementOf(const PlacementWords& words) {
    const Placer placer(words.placement);
    InstancePlacement p;
    p.translate = words.placement.translate;
    p.kind = placer.scaled()       ? PlacementKind::General
             : placer.rotated()    ? PlacementKind::Rigid
             : placer.translated() ? PlacementKind::Translate
                                   : PlacementKind::Identity;
    // The inverse of scale-then-turns, column by column.
    for (int column = 0; column < 3; ++column) {
        const Vector v = placer.unplaceDirection(
            {column == 0 ? 1.0 : 0.0, column == 1 ? 1.0 : 0.0, column == 2 ? 1.0 : 0.0});
        p.toObject[column] = v.x;
        p.toObject[3 + column] = v.y;
        p.toObject[6 + column] = v.z;
    }
    return p;
}

void placeElement(SceneFile& file, const PlacementWords& words, Object* made) {
    const InstancePlacement placement = placementOf(words);
    if (placement.kind == PlacementKind::Identity) return;
    // The instance shows the element's surface: a batch read ahead that joins the scene
    // under another surface than it expected gives its elements the current one, and so
    // the instance, whose surface wins over the element's.
    Instance* instance = placePrimitive(file.reader().store, made, placement);
    instance->surface = made->surface;
}

void readObject(SceneFile& file) {
    Reader& reader = file.reader();
    const Spot opened = file.tokenSpot();
    if (reader.defining)
        parseError(file, " objects cannot be nested",
                   "an object block cannot stand inside another (object '" + *reader.defining +
                       "' is open): define it before, at the top level, and place it there with an instance");
    const std::string name = readObjectName(file, "object");
    const Spot nameAt = file.tokenSpot();
    if (reader.shapes.count(name))
        parseError(file, " object already defined", "object '" + name + "' is defined twice", nameAt);
    if (readToken(file) != TOK_LBRACE)
        parseError(file, " Opening bracket '{' expected",
                   "expected '{' after 'object " + name + "', got " + describeToken(file));

    // What the blocks inside make goes to the object, not to the scene.
    ElementStore& store = reader.store;
    const PrimitiveRun outside = store.primitives;
    store.primitives = PrimitiveRun{};
    const Surface* surfaceOutside = reader.surface;
    reader.defining = &name;

    const Tokens& t = reader.tokens;
    while (readToken(file) != TOK_RBRACE) {
        const int code = t.code;
        if (code == KW_SURFACE) {
            readSurface(file);
            ++reader.blocks.surfaces;
        } else if (code == KW_INSTANCE) {
            readInstance(file);
        } else if (code == KW_OBJECT) {
            readObject(file); // refused: objects are defined at the top level
        } else if (code == KW_MESH) {
            readMesh(file);
        } else if (BlockReader read = primitiveReader(code)) {
            read(file);
        } else {
            const std::string where = format("object block '%s' (opened at %d:%d)", name.c_str(), opened.line,
                                             opened.column());
            if (code == TOK_EOF) parseError(file, " Unkown parameter in object structure", "end of file inside the " + where, file.tokenEnd());
            std::vector<std::string_view> names;
            for (int word : {KW_SPHERE, KW_PLANE, KW_POLYGON, KW_RING, KW_DISC, KW_CONE, KW_CYLINDER, KW_TRIANGLE,
                             KW_PATCH, KW_SMOOTH_TRIANGLE, KW_MESH, KW_SURFACE, KW_INSTANCE})
                appendKeywordTexts(word, names);
            parseError(file, " Unkown parameter in object structure",
                       "unexpected " + describeToken(file) + " in " + where +
                           ": it holds primitive, mesh, surface and instance blocks" +
                           (t.code == TOK_NAME ? didYouMean(t.text, names) : std::string()));
        }
    }

    Shape* shape = store.make<Shape>();
    char* kept = store.makeArray<char>(name.size() + 1);
    name.copy(kept, name.size());
    kept[name.size()] = '\0';
    shape->name = kept;
    shape->list = store.primitives.newest;
    shape->count = store.primitives.count;
    for (const Object* element = shape->list; element; element = element->next) {
        shape->placedPrimitives += placedOf(element);
        const int nesting = nestingOf(element);
        if (nesting > shape->nesting) shape->nesting = nesting;
    }
    store.primitives = outside;
    reader.surface = surfaceOutside;
    reader.defining = nullptr;
    if (shape->count == 0)
        parseError(file, " empty object", "object '" + name + "' holds no element to place", nameAt);

    reader.shapes.emplace(name, shape);
    reader.shapeNames.push_back(name);
    ++reader.objectBlocks;
}

void readInstance(SceneFile& file) {
    Reader& reader = file.reader();
    const std::string name = readObjectName(file, "instance");
    const Spot nameAt = file.tokenSpot();
    const auto found = reader.shapes.find(name);
    if (found == reader.shapes.end()) {
        if (reader.defining && *reader.defining == name)
            parseError(file, " cycle of objects",
                       "object '" + name + "' places itself: an instance inside an object block cannot place the "
                       "object being defined", nameAt);
        std::vector<std::string_view> names(reader.shapeNames.begin(), reader.shapeNames.end());
        parseError(file, " unknown object",
                   "no object named '" + name + "' is defined before this instance" + didYouMean(name, names), nameAt);
    }
    const Shape* shape = found->second;
    if (shape->nesting + 1 > kMaxNesting)
        parseError(file, " instances nested too deeply",
                   format("instances nest at most %d deep; object '%s' already holds instances %d deep", kMaxNesting,
                          name.c_str(), shape->nesting),
                   nameAt);

    const Entry entries[] = {{KW_SURFACE}};
    Block block(file, "instance", entries);
    PlacementWords place;
    block.acceptPlacement(place);
    const Surface* own = nullptr;
    while (block.next()) {
        // The instance's surface block applies to it alone.
        const Surface* current = reader.surface;
        readSurface(file);
        ++reader.blocks.surfaces;
        own = reader.surface;
        reader.surface = current;
    }
    Instance* instance = makeInstance(reader.store, shape, placementOf(place));
    if (own) setSurfaceAttrib(reader.store, instance, own);
    ++reader.instanceBlocks;
}

void printPlacementCounts(const Reader& reader, const Scene& scene) {
    if (reader.objectBlocks == 0 && reader.instanceBlocks == 0) return;
    const ElementCounts& n = reader.counts;
    const long long stored = static_cast<long long>(n.spheres) + n.rings + n.planes + n.cones + n.cylinders +
                             n.discs + n.polygons + n.triangles + n.patches;
    long long placed = 0;
    for (const Object* element = scene.objects; element; element = element->next) placed += placedOf(element);
    const Console& console = reader.options->console;
    console.print(" Number of object(s):\t\t%d\n", reader.objectBlocks);
    console.print(" Number of instance(s):\t\t%d\n", reader.instanceBlocks);
    console.print(" Primitives stored:\t\t%lld\n", stored);
    console.print(" Primitives placed:\t\t%lld\n", placed);
}

} // namespace korvel
