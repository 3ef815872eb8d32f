// primitive_blocks.cpp - the block readers of the primitives: sphere, plane, polygon, ring, disc,
// cone, cylinder, triangle and patch. Each reads its entries, checks them at the closing
// brace, makes the element, gives it the current surface and counts it.
#include <cmath>
#include <vector>

#include "objects/cone.h"
#include "objects/patch.h"
#include "objects/plane.h"
#include "objects/polygon.h"
#include "objects/ring.h"
#include "objects/sphere.h"
#include "objects/triangle.h"
#include "parser/blocks.h"
#include "parser/parser.h"
#include "scene/records.h"
#include "scene/arena.h"
#include "scene/surface.h"
#include "scene/error.h"
#include "scene/vector.h"

namespace korvel {

namespace {

// Gives a freshly made element the current surface; a constructor that could not
// allocate its record stops the parse. Read ahead, the record is only pointed at: the main
// thread notes what it draws when it adds the element to the scene.
// A block with placement words makes an instance of the element in its place (object_blocks.cpp).
void finish(SceneFile& file, const PlacementWords& place, Object* made) {
    Reader& reader = file.reader();
    if (!made) syntaxError(file, " memory allocation failed");
    if (reader.ahead)
        made->surface = reader.surface;
    else
        setSurfaceAttrib(reader.store, made, reader.surface);
    // The surface is set before the placement because placeElement copies made->surface into the
    // instance it makes; placeElement makes no instance when the placement words leave the element
    // where it is.
    if (place.given) placeElement(file, place, made);
}

// Reads the entries of a block whose values need no check of their own.
void readEntries(Block& block) {
    // The body is empty because each Entry is bound to its variable and counter, so next() stores
    // the value and counts it; it returns null at the closing brace.
    while (block.next()) {
    }
}

} // namespace

// primitiveReader uses this to let an object block dispatch primitive keywords; smooth_triangle
// counts as one and is read by readPatch, while mesh is left out and handled by its own branch.
bool isPrimitiveKeyword(int code) {
    switch (code) {
    case KW_SPHERE:
    case KW_PLANE:
    case KW_POLYGON:
    case KW_RING:
    case KW_DISC:
    case KW_CONE:
    case KW_CYLINDER:
    case KW_TRIANGLE:
    case KW_PATCH:
    case KW_SMOOTH_TRIANGLE: return true;
    default: return false;
    }
}

// ---- sphere ----

void readSphere(SceneFile& file) {
    Vector center{0.0, 0.0, 0.0};
    double radius = 0.0;
    EntryCount centers, radii;
    const Entry entries[] = {{KW_CENTER, center, &centers}, {KW_RADIUS, radius, &radii}};

    Block block(file, "sphere", entries);
    PlacementWords place;
    block.acceptPlacement(place);
    // The radius is checked as soon as next() has stored it, so the error points at that entry; a
    // radius that never appears is caught by requireOnce instead.
    while (const Entry* entry = block.next())
        if (entry->keyword == KW_RADIUS && radius <= 0.0) syntaxError(file, " sphere radius must be greater than 0");
    block.requireOnce(" error in sphere structure declaration", {&centers, &radii});

    finish(file, place, makeSphere(file.reader().store, center.x, center.y, center.z, radius));
    // The count rises only after finish returns, so an element whose allocation failed is never
    // counted.
    ++file.reader().counts.spheres;
}

// ---- plane ----

void readPlane(SceneFile& file) {
    Vector normal{0.0, 0.0, 0.0};
    double distance = 0.0;
    EntryCount normals, distances;
    const Entry entries[] = {{KW_NORMAL, normal, &normals}, {KW_DISTANCE, distance, &distances}};

    Block block(file, "plane", entries);
    PlacementWords place;
    block.acceptPlacement(place);
    readEntries(block);
    block.requireOnce(" error in plane structure declaration", {&normals, &distances});
    // This runs after requireOnce, so a block without a normal is reported as missing rather than
    // as <0 0 0>.
    if (normal.x == 0.0 && normal.y == 0.0 && normal.z == 0.0)
        block.fail(" plane normal cannot be <0 0 0>", "the normal is <0 0 0>", normals.first);

    // The plane record keeps the normal and the distance reversed.
    finish(file, place, makePlane(file.reader().store, -normal.x, -normal.y, -normal.z, -distance));
    // For example, normal <0 0 1> with distance 2 gives a record holding <0 0 -1> and -2.
    ++file.reader().counts.planes;
}

// ---- polygon ----

void readPolygon(SceneFile& file) {
    const Entry entries[] = {{KW_VERTEX}};
    Block block(file, "polygon", entries);
    PlacementWords place;
    block.acceptPlacement(place);
    // The vertex count stands right after the opening brace, before any entry; 3 is refused here,
    // since a triangle has its own block.
    const int count = readInteger(file);
    if (count < 4)
        parseError(file, " valid number of vertices expected", "a polygon has 4 vertices or more, got " + describeToken(file));

    // The vertices are gathered first and moved into a record of exactly `count` at the
    // end, so an absurd count costs nothing unless that many vertices really follow.
    std::vector<Vector> read;
    // For example, a count of 1000000 reserves only 64 slots, and the vector grows only as real
    // vertices arrive.
    read.reserve(count < 64 ? count : 64);
    while (block.next()) {
        // The check comes before readVector, so the block stops at the first surplus vertex
        // without reading it.
        if (static_cast<int>(read.size()) == count)
            block.fail(" Too many vertices in polygon structure",
                       format("more vertices than the %d the polygon announces", count));
        read.push_back(readVector(file));
    }
    // For example, a polygon announcing 5 vertices that closes after 4 stops here with "announces
    // 5 vertices and has 4".
    if (static_cast<int>(read.size()) < count)
        block.fail(" Too few vertices in polygon structure",
                   format("the polygon opened at %s announces %d vertices and has %zu", block.openedAt().c_str(),
                          count, read.size()));

    // Here read.size() equals count, since both a surplus and a shortfall stopped the block above.
    Vector* vertices = file.reader().store.makeArray<Vector>(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) vertices[i] = read[static_cast<std::size_t>(i)];
    finish(file, place, makePolygon(file.reader().store, vertices, count));
    ++file.reader().counts.polygons;
}

// ---- ring and disc ----

void readDisc(SceneFile& file) {
    Vector normal{0.0, 0.0, 0.0};
    Vector center{0.0, 0.0, 0.0};
    double radius = 0.0;
    EntryCount normals, centers, radii;
    const Entry entries[] = {
        {KW_NORMAL, normal, &normals}, {KW_CENTER, center, &centers}, {KW_RADIUS, radius, &radii}};

    Block block(file, "disc", entries);
    PlacementWords place;
    block.acceptPlacement(place);
    readEntries(block);
    block.requireOnce(" missing parameter(s) in disc structure", {&normals, &centers, &radii});
    if (radius <= 0.0)
        block.fail(" radius cannot be null or negative", "the radius must be greater than 0", radii.first);

    // A disc is a ring whose inner radius is 0.0, and it is counted apart from rings.
    finish(file, place, makeRing(file.reader().store, center.x, center.y, center.z, normal.x, normal.y, normal.z, 0.0, radius));
    ++file.reader().counts.discs;
}

void readRing(SceneFile& file) {
    Vector normal{0.0, 0.0, 0.0};
    Vector center{0.0, 0.0, 0.0};
    double internal = 0.0;
    double external = 0.0;
    EntryCount normals, centers, internals, externals;
    const Entry entries[] = {
        {KW_NORMAL, normal, &normals},
        {KW_CENTER, center, &centers},
        {KW_INTERNAL_RADIUS, internal, &internals},
        {KW_EXTERNAL_RADIUS, external, &externals},
    };

    Block block(file, "ring", entries);
    PlacementWords place;
    block.acceptPlacement(place);
    readEntries(block);
    block.requireOnce(" missing parameter(s) in disc structure", {&normals, &centers, &internals, &externals});
    // When both radii are bad, the error points at the internal one first.
    if (internal <= 0.0 || external <= 0.0)
        block.fail(" external and internal radius cannot be null or negative", "both radii must be greater than 0",
                   internal <= 0.0 ? internals.first : externals.first);
    if (internal == external) block.fail(" both radius are equal", "the two radii are equal", externals.first);

    // The two radii may come in either order: internal 3 with external 1 gives inner 1 and outer
    // 3.
    const double inner = internal < external ? internal : external;
    const double outer = internal < external ? external : internal;
    finish(file, place, makeRing(file.reader().store, center.x, center.y, center.z, normal.x, normal.y, normal.z, inner, outer));
    ++file.reader().counts.rings;
}

// ---- cone and cylinder ----

namespace {

// An axis of zero length leaves the element without a direction.
void checkAxis(const Block& block, const Vector& base, const Vector& cap, const EntryCount& caps) {
    // The comparison is exact, so any axis of nonzero length passes, however short.
    if (length(sub(cap, base)) == 0.0)
        block.fail(" base and cap cannot be the same point", "base and cap are the same point", caps.first);
}

} // namespace

void readCone(SceneFile& file) {
    Vector base{0.0, 0.0, 0.0};
    Vector cap{0.0, 0.0, 0.0};
    double baseRadius = 0.0;
    double capRadius = 0.0;
    EntryCount bases, caps, baseRadii, capRadii;
    const Entry entries[] = {
        {KW_BASE, base, &bases},
        {KW_CAP, cap, &caps},
        {KW_BASE_RADIUS, baseRadius, &baseRadii},
        {KW_CAP_RADIUS, capRadius, &capRadii},
    };

    Block block(file, "cone", entries);
    PlacementWords place;
    block.acceptPlacement(place);
    readEntries(block);
    block.requireOnce(" Error in cone structure", {&bases, &caps, &baseRadii, &capRadii});
    // Only one radius may be zero, which gives a pointed cone; for example, base_radius 0 with
    // cap_radius -1 passes this check and fails the next one at cap_radius.
    if (baseRadius == 0.0 && capRadius == 0.0)
        block.fail(" base radius and cap radius cannot be both null", "base_radius and cap_radius are both 0",
                   capRadii.first);
    if (baseRadius < 0.0 || capRadius < 0.0)
        block.fail(" base radius or cap radius cannot be negative", "a radius cannot be negative",
                   baseRadius < 0.0 ? baseRadii.first : capRadii.first);
    // The axis is checked after the radii, so a cone that is wrong in both reports the radius
    // first.
    checkAxis(block, base, cap, caps);

    finish(file, place, makeCone(file.reader().store, base.x, base.y, base.z, baseRadius, cap.x, cap.y, cap.z, capRadius));
    ++file.reader().counts.cones;
}

void readCylinder(SceneFile& file) {
    Vector base{0.0, 0.0, 0.0};
    Vector cap{0.0, 0.0, 0.0};
    double radius = 0.0;
    EntryCount bases, caps, radii;
    const Entry entries[] = {{KW_BASE, base, &bases}, {KW_CAP, cap, &caps}, {KW_RADIUS, radius, &radii}};

    Block block(file, "cylinder", entries);
    PlacementWords place;
    block.acceptPlacement(place);
    readEntries(block);
    block.requireOnce(" error in cylinder structure declaration", {&bases, &caps, &radii});
    if (radius <= 0.0)
        block.fail(" radius cannot be null or negative", "the radius must be greater than 0", radii.first);
    checkAxis(block, base, cap, caps);

    // A cylinder is a cone whose base and cap radii are equal, and it is counted as a cylinder.
    finish(file, place, makeCone(file.reader().store, base.x, base.y, base.z, radius, cap.x, cap.y, cap.z, radius));
    ++file.reader().counts.cylinders;
}

// ---- triangle ----

void readTriangle(SceneFile& file) {
    Vector vertices[3];
    int count = 0;
    const Entry entries[] = {{KW_VERTEX}};

    Block block(file, "triangle", entries);
    PlacementWords place;
    block.acceptPlacement(place);
    while (block.next()) {
        // The fourth vertex is refused before it is read, so vertices[3] is never written.
        if (count == 3)
            block.fail(" Too many vertices in triangle structure", "a triangle has 3 vertices, this is a 4th");
        vertices[count++] = readVector(file);
    }
    // For example, a triangle with two vertex entries stops here with "has 2 of its 3 vertices".
    if (count < 3)
        block.fail(" Too few vertices in triangle structure",
                   format("the triangle opened at %s has %d of its 3 vertices", block.openedAt().c_str(), count));

    finish(file, place, makeTriangle(file.reader().store, vertices));
    ++file.reader().counts.triangles;
}

// ---- patch (also smooth_triangle) ----

void readPatch(SceneFile& file, int /*keyword*/) {
    PatchPair pairs[3];
    int vertexCount = 0;
    int normalCount = 0;
    const Entry entries[] = {{KW_NORMAL}, {KW_VERTEX}};

    Block block(file, "patch", entries);
    PlacementWords place;
    block.acceptPlacement(place);
    // Normals and vertices fill pairs through separate counters, so their order in the block does
    // not matter: normal, normal, vertex puts the first two normals in pairs[0] and pairs[1] and
    // the vertex in pairs[0].
    while (const Entry* entry = block.next()) {
        if (entry->keyword == KW_NORMAL) {
            if (normalCount == 3)
                block.fail(" Too many normals in patch structure", "a patch has 3 normals, this is a 4th");
            pairs[normalCount++].normal = readVector(file);
        } else {
            if (vertexCount == 3)
                block.fail(" Too many vertices in patch structure", "a patch has 3 vertices, this is a 4th");
            pairs[vertexCount++].vertex = readVector(file);
        }
    }
    // Vertices are checked before normals, so a block short of both reports its vertices.
    if (vertexCount < 3)
        block.fail(" Too few vertices in patch structure",
                   format("the %s opened at %s has %d of its 3 vertices", std::string(block.keyword()).c_str(),
                          block.openedAt().c_str(), vertexCount));
    if (normalCount < 3)
        block.fail(" Too few normals in patch structure",
                   format("the %s opened at %s has %d of its 3 normals", std::string(block.keyword()).c_str(),
                          block.openedAt().c_str(), normalCount));

    finish(file, place, makePatch(file.reader().store, pairs));
    // smooth_triangle blocks are read here too, so they are counted among the patches.
    ++file.reader().counts.patches;
}

} // namespace korvel
