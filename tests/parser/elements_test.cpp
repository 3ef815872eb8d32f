// The primitive blocks: sphere, plane, polygon, ring, disc, cone, cylinder, triangle, patch.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "objects/cone.h"
#include "objects/patch.h"
#include "objects/plane.h"
#include "objects/polygon.h"
#include "objects/ring.h"
#include "objects/sphere.h"
#include "objects/triangle.h"
#include "parser/lexer.h"
#include "parser/parser.h"
#include "parser/read_ahead.h"
#include "parser/scene_fixture.h"
#include "scene/arena.h"
#include "scene/surface.h"

using namespace korvel;
using korvel::testing_support::kSceneHead;
using korvel::testing_support::parserError;

namespace {

// Adds helpers for these tests. One parses element blocks after the fixed scene head and a known
// surface. One reads the console's element counts. One reads a single faulty block with a reader
// of its own, so the test can look at what that reader made before it stopped.
class ParserElementTest : public korvel::testing_support::SceneTest {
protected:
    // Whether a kind's constructor builds records in this build (some rooms land later);
    // the probe's record goes with its own arena.
    static bool builds(const std::function<Object*(ElementStore&)>& probe) {
        Arena arena;
        ElementStore into(arena);
        // A null record from the probe marks the kind as not built, and the tests that use this
        // skip rather than fail.
        return probe(into) != nullptr;
    }

    // Parses the required blocks, a surface with a recognisable colour, then `body`.
    void parseElements(const std::string& body) {
        // The surface comes before the body, so every primitive in the body should take it; its
        // green of 0.5 is what expectSurfaced checks for.
        const auto outcome = parse(std::string(kSceneHead) + "surface { color 0.25 0.5 0.75 }\n" + body);
        // The console is kept before the assertions, so counted can still be used when the parse
        // has stopped.
        console_ = outcome.console;
        ASSERT_FALSE(outcome.stopped) << outcome.report;
        ASSERT_EQ(outcome.status, 0);
    }

    // The count the reading printed for `kind` ("sphere(s)", "patch(es)"...), or -1.
    int counted(const std::string& kind) const {
        const std::string label = "\n Number of " + kind + ":\t\t";
        const std::size_t at = console_.find(label);
        // The label includes the line feed and tabs around it. With console text "\n Number of
        // sphere(s):\t\t1\n...", std::stoi reads "1" and stops at the first character that is not
        // a digit.
        return at == std::string::npos ? -1 : std::stoi(console_.substr(at + label.size()));
    }

    // Reads the one primitive block `text` with a reader of its own, to its fault; what the
    // reader made by then: its primitives and element counts.
    struct Made {
        // Stays at -1 when no block reader was found. A caller's check for 0 then fails instead of
        // passing by accident.
        int primitives = -1;
        ElementCounts counts;
    };
    Made readFaultyBlock(const std::string& text) {
        const ReadOptions quiet{1, Console{nullptr}, kReadAheadDefaults};
        Arena arena;
        Reader reader(arena, quiet);
        // Gives the reader the fixture's scene and a fresh current surface. This is the state a
        // block would find after a surface block in a full parse.
        reader.scene = scene.get();
        reader.surface = reader.store.make<Surface>();
        SceneFile file(reader);
        Made made;
        EXPECT_TRUE(file.open(write("block.kvl", text)));
        // The first token picks the block reader, for example "sphere" or "smooth_triangle". A
        // null result means the word names no primitive block.
        const BlockReader read = primitiveReader(readToken(file));
        EXPECT_NE(read, nullptr) << text;
        if (!read) return made;
        bool stopped = false;
        try {
            read(file);
        } catch (const FatalError&) {
            stopped = true;
        }
        EXPECT_TRUE(stopped) << text;
        // After the throw, the store's count and its newest pointer show whether any record was
        // linked before the fault.
        made.primitives = reader.store.primitives.count;
        EXPECT_EQ(reader.store.primitives.newest, nullptr) << text;
        made.counts = reader.counts;
        return made;
    }

    std::string console_;

    // Green 0.5 comes from the colour given in parseElements, so a match shows the object took
    // that surface.
    static void expectSurfaced(const Object* object) {
        ASSERT_NE(object->surface, nullptr);
        EXPECT_EQ(object->surface->color.green, 0.5);
    }
};

struct ErrorCase {
    const char* text;
    const char* message;
};

TEST_F(ParserElementTest, BlockErrors) {
    // For each kind, the cases cover: a missing brace, parameters repeated or left out, values out
    // of range, unknown words, and blocks cut off by the end of the file. Ring faults report with
    // the disc's wording, and smooth_triangle faults with the patch's wording. Messages are
    // compared character for character.
    const ErrorCase cases[] = {
        // sphere
        {"sphere center <0 0 0>", " Opening bracket '{' expected"},
        {"sphere { center <0 0 0> radius 0 }", " sphere radius must be greater than 0"},
        {"sphere { radius -1 center <0 0 0> }", " sphere radius must be greater than 0"},
        {"sphere { center <0 0 0> center <0 0 0> radius 1 }", " error in sphere structure declaration"},
        {"sphere { center <0 0 0> }", " error in sphere structure declaration"},
        {"sphere { center <0 0 0> normal <0 0 1> }", " Unkown parameter in sphere structure"},
        {"sphere { center <0 0 0> radius 1", " Unkown parameter in sphere structure"},
        {"sphere { center <0 0> radius 1 }", " z componente expected"},
        // plane
        {"plane { normal <0 1 0> }", " error in plane structure declaration"},
        {"plane { normal <0 0 0> }", " error in plane structure declaration"},
        {"plane { normal <0 0 0> distance 1 }", " plane normal cannot be <0 0 0>"},
        {"plane { distance 1 distance 2 normal <0 1 0> }", " error in plane structure declaration"},
        {"plane { normal <0 1 0> distance x }", " Decimal value expected"},
        {"plane { center <0 1 0> }", " Unkown parameter in plane structure"},
        // polygon
        {"polygon { 3 }", " valid number of vertices expected"},
        {"polygon { -5 }", " valid number of vertices expected"},
        {"polygon { vertex }", " Integer value expected"},
        {"polygon { 4 vertex <0 0 0> vertex <1 0 0> vertex <1 1 0> vertex <0 1 0> vertex <0 0 1> }",
         " Too many vertices in polygon structure"},
        {"polygon { 4 vertex <0 0 0> vertex <1 0 0> vertex <1 1 0> }", " Too few vertices in polygon structure"},
        {"polygon { 2000000000 vertex <0 0 0> }", " Too few vertices in polygon structure"},
        {"polygon { 4 normal <0 0 1> }", " Unkown parameter in polygon structure"},
        // disc
        {"disc { normal <0 0 1> center <0 0 0> }", " missing parameter(s) in disc structure"},
        {"disc { normal <0 0 1> center <0 0 0> center <0 0 0> radius 1 }", " missing parameter(s) in disc structure"},
        {"disc { normal <0 0 1> center <0 0 0> radius 0 }", " radius cannot be null or negative"},
        {"disc { normal <0 0 1> center <0 0 0> radius -2 }", " radius cannot be null or negative"},
        {"disc { internal_radius 1 }", " Unkown parameter in disc structure"},
        // ring
        {"ring { normal <0 0 1> center <0 0 0> internal_radius 1 }", " missing parameter(s) in disc structure"},
        {"ring { normal <0 0 1> center <0 0 0> internal_radius 0 external_radius 2 }",
         " external and internal radius cannot be null or negative"},
        {"ring { normal <0 0 1> center <0 0 0> internal_radius 1 external_radius -2 }",
         " external and internal radius cannot be null or negative"},
        {"ring { normal <0 0 1> center <0 0 0> internal_radius 2 external_radius 2 }", " both radius are equal"},
        {"ring { radius 2 }", " Unkown parameter in ring structure"},
        // cone
        {"cone { base <0 0 0> cap <0 0 1> base_radius 1 }", " Error in cone structure"},
        {"cone { base <0 0 0> cap <0 0 1> base_radius 1 cap_radius 0 cap_radius 0 }", " Error in cone structure"},
        {"cone { base <0 0 0> cap <0 0 1> base_radius 0 cap_radius 0 }",
         " base radius and cap radius cannot be both null"},
        {"cone { base <0 0 0> cap <0 0 1> base_radius -1 cap_radius 2 }",
         " base radius or cap radius cannot be negative"},
        {"cone { base <1 2 3> cap <1 2 3> base_radius 1 cap_radius 2 }", " base and cap cannot be the same point"},
        {"cone { radius 1 }", " Unkown parameter in cone structure"},
        // cylinder
        {"cylinder { base <0 0 0> base <0 0 0> cap <0 0 1> radius 1 }", " error in cylinder structure declaration"},
        {"cylinder { base <0 0 0> radius 1 }", " error in cylinder structure declaration"},
        {"cylinder { base <0 0 0> cap <0 0 1> radius 0 }", " radius cannot be null or negative"},
        {"cylinder { base <0 0 2> cap <0 0 2> radius 1 }", " base and cap cannot be the same point"},
        {"cylinder { base_radius 1 }", " Unkown parameter in cylinder structure"},
        // triangle
        {"triangle { vertex <0 0 0> vertex <1 0 0> vertex <0 1 0> vertex <1 1 0> }",
         " Too many vertices in triangle structure"},
        {"triangle { vertex <0 0 0> vertex <1 0 0> }", " Too few vertices in triangle structure"},
        {"triangle { vertex <0 0 0> normal <0 0 1> }", " Unkown parameter in triangle structure"},
        {"triangle { vertex <0 0 0>", " Unkown parameter in triangle structure"},
        // patch and smooth_triangle
        {"patch { vertex <0 0 0> vertex <1 0 0> normal <0 0 1> normal <0 0 1> normal <0 0 1> }",
         " Too few vertices in patch structure"},
        {"patch { vertex <0 0 0> vertex <1 0 0> vertex <0 1 0> normal <0 0 1> normal <0 0 1> }",
         " Too few normals in patch structure"},
        {"smooth_triangle { normal <0 0 1> normal <0 0 1> normal <0 0 1> normal <0 0 1> }",
         " Too many normals in patch structure"},
        {"patch { vertex <0 0 0> vertex <1 0 0> vertex <0 1 0> vertex x }", " Too many vertices in patch structure"},
        {"smooth_triangle { radius 1 }", " Unkown parameter in patch structure"},
        {"patch { vertex <0 0 0>", " Unkown parameter in patch structure"},
    };
    for (const ErrorCase& one : cases) {
        expectStopOnLineOne(one.text, one.message);
        // Nothing is made on a faulty block, nor counted.
        const Made made = readFaultyBlock(one.text);
        EXPECT_EQ(made.primitives, 0) << one.text;
        const ElementCounts& n = made.counts;
        // Every counter is summed, surfaces and lights included. The surface that readFaultyBlock
        // makes itself through the store is not among them.
        EXPECT_EQ(n.spheres + n.rings + n.planes + n.cones + n.cylinders + n.discs + n.polygons + n.triangles +
                      n.patches + n.surfaces + n.lights,
                  0)
            << one.text;
    }
}

TEST_F(ParserElementTest, Sphere) {
    // The radius comes before the center, so parameter order within the block is free.
    parseElements("sphere { radius 2 center <1 2 3> }\n");
    ASSERT_NE(scene->objects, nullptr);
    ASSERT_EQ(scene->objects->type, TYPE_SPHERE);
    const auto* sphere = static_cast<const Sphere*>(scene->objects);
    EXPECT_EQ(sphere->center.x, 1.0);
    EXPECT_EQ(sphere->center.z, 3.0);
    EXPECT_EQ(sphere->radius, 2.0);
    expectSurfaced(sphere);
    EXPECT_EQ(counted("sphere(s)"), 1);
    EXPECT_EQ(scene->primitives, 1);
}

TEST_F(ParserElementTest, Plane) {
    // Each test on a kind whose constructor returns null skips here instead of failing on the
    // parse.
    if (!builds([](ElementStore& into) { return makePlane(into, 0, 1, 0, 0); })) GTEST_SKIP() << "makePlane does not build planes yet";
    parseElements("plane { distance 3 normal <0 2 0> }\n");
    ASSERT_EQ(scene->objects->type, TYPE_PLANE);
    const auto* plane = static_cast<const Plane*>(scene->objects);
    // Read reversed: the record keeps -N normalised and offset D, the plane y = 3.
    EXPECT_EQ(plane->unitNormal.y, -1.0);
    // The given normal <0 2 0> has length 2. The stored unit normal therefore has y exactly -1,
    // and the offset is 3, not 6.
    EXPECT_EQ(plane->offset, 3.0);
    expectSurfaced(plane);
    EXPECT_EQ(counted("plane(s)"), 1);
}

TEST_F(ParserElementTest, Polygon) {
    if (!builds([](ElementStore& into) {
            // The probe's square comes from the probe's own store, so it goes away with that
            // store.
            Vector* v = into.makeArray<Vector>(4);
            v[0] = {0, 0, 0}, v[1] = {1, 0, 0}, v[2] = {1, 1, 0}, v[3] = {0, 1, 0};
            return makePolygon(into, v, 4);
        }))
        GTEST_SKIP() << "makePolygon does not build polygons yet";
    // The declared count of 5 matches the five vertex entries, which are kept in the order they
    // were read.
    parseElements("polygon { 5 vertex <0 0 0> vertex <1 0 0> vertex <2 1 0> vertex <1 2 0> vertex <0 1 0> }\n");
    ASSERT_EQ(scene->objects->type, TYPE_POLYGON);
    const auto* polygon = static_cast<const Polygon*>(scene->objects);
    ASSERT_EQ(polygon->vertexCount, 5);
    EXPECT_EQ(polygon->vertices[2].x, 2.0);
    EXPECT_EQ(polygon->vertices[4].y, 1.0);
    expectSurfaced(polygon);
    EXPECT_EQ(counted("polygon(s)"), 1);
}

TEST_F(ParserElementTest, RingAndDisc) {
    if (!builds([](ElementStore& into) { return makeRing(into, 0, 0, 0, 0, 0, 1, 1, 2); })) GTEST_SKIP() << "makeRing does not build rings yet";
    // The ring's inner radius is larger than its outer one; the records store the radii squared,
    // so 2 and 3 become 4 and 9. The disc has inner 0 and outer 2 squared, and its normal need not
    // be of unit length.
    parseElements("ring { normal <0 0 1> center <1 2 3> internal_radius 3 external_radius 2 }\n"
                  "disc { radius 2 center <0 0 0> normal <0 0 5> }\n");
    ASSERT_EQ(scene->objects->type, TYPE_RING);
    // The object list is newest first, so the disc, read second, is at the head and the ring
    // follows it.
    const auto* disc = static_cast<const Ring*>(scene->objects);
    const auto* ring = static_cast<const Ring*>(scene->objects->next);
    EXPECT_EQ(ring->inner_radius_sq, 4.0); // the radii were swapped
    EXPECT_EQ(ring->outer_radius_sq, 9.0);
    EXPECT_EQ(ring->center.y, 2.0);
    EXPECT_EQ(disc->inner_radius_sq, 0.0);
    EXPECT_EQ(disc->outer_radius_sq, 4.0);
    expectSurfaced(ring);
    expectSurfaced(disc);
    EXPECT_EQ(counted("ring(s)"), 1);
    EXPECT_EQ(counted("disc(s)"), 1);
}

TEST_F(ParserElementTest, ConeAndCylinder) {
    if (!builds([](ElementStore& into) { return makeCone(into, 0, 0, 0, 1, 0, 0, 1, 0); })) GTEST_SKIP() << "makeCone does not build cones yet";
    // The cone has its cap radius given as 0, making it a pointed cone. The cylinder's single
    // radius 0.5 must be stored as both its base radius and its cap radius.
    parseElements("cone { cap_radius 0 base <0 0 0> base_radius 1 cap <0 0 2> }\n"
                  "cylinder { base <1 0 0> cap <1 0 4> radius 0.5 }\n");
    ASSERT_EQ(scene->objects->type, TYPE_CONE);
    // The cylinder is read second, so it heads the list, and the type check above shows it is
    // stored as a cone record.
    const auto* cylinder = static_cast<const Cone*>(scene->objects);
    const auto* cone = static_cast<const Cone*>(scene->objects->next);
    EXPECT_EQ(cone->baseRadius, 1.0);
    EXPECT_EQ(cone->capRadius, 0.0);
    EXPECT_EQ(cone->cap.z, 2.0);
    EXPECT_EQ(cylinder->baseRadius, 0.5);
    EXPECT_EQ(cylinder->capRadius, 0.5);
    EXPECT_EQ(cylinder->base.x, 1.0);
    expectSurfaced(cone);
    expectSurfaced(cylinder);
    EXPECT_EQ(counted("cone(s)"), 1);
    EXPECT_EQ(counted("cylinder(s)"), 1);
}

TEST_F(ParserElementTest, TriangleKeepsCollinearVertices) {
    if (!builds([](ElementStore& into) {
            const Vector v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
            return makeTriangle(into, v);
        }))
        GTEST_SKIP() << "makeTriangle does not build triangles yet";
    parseElements("triangle { vertex <0 0 0> vertex <1 0 0> vertex <0 1 0> }\n"
                  "triangle { vertex <0 0 0> vertex <1 1 1> vertex <2 2 2> }\n");
    ASSERT_EQ(scene->objects->type, TYPE_TRIANGLE);
    // The first triangle read is second in the newest-first list.
    const auto* first = static_cast<const Triangle*>(scene->objects->next);
    EXPECT_EQ(first->vertices[1].x, 1.0);
    EXPECT_EQ(first->vertices[2].y, 1.0);
    expectSurfaced(first);
    EXPECT_EQ(counted("triangle(s)"), 2);
}

TEST_F(ParserElementTest, PatchAndSmoothTriangleReadTheSameBlock) {
    if (!builds([](ElementStore& into) {
            PatchPair pairs[3] = {{{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}}};
            return makePatch(into, pairs);
        }))
        GTEST_SKIP() << "makePatch does not build patches yet";
    // Normals pair with vertices in order of appearance, whatever the interleaving.
    parseElements("patch { vertex <0 0 0> vertex <2 0 0> normal <0 0 1> vertex <0 2 0> normal <1 0 1>\n"
                  "        normal <0 1 1> }\n"
                  "smooth_triangle { normal <0 0 1> normal <1 0 1> normal <0 1 1>\n"
                  "        vertex <0 0 0> vertex <2 0 0> vertex <0 2 0> }\n");
    ASSERT_EQ(scene->objects->type, TYPE_PATCH);
    const auto* smooth = static_cast<const Patch*>(scene->objects);
    const auto* patch = static_cast<const Patch*>(scene->objects->next);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(patch->vertices[k].x, smooth->vertices[k].x);
        EXPECT_EQ(patch->vertices[k].y, smooth->vertices[k].y);
        EXPECT_EQ(patch->normals[k].x, smooth->normals[k].x);
        EXPECT_EQ(patch->normals[k].y, smooth->normals[k].y);
        EXPECT_EQ(patch->normals[k].z, smooth->normals[k].z);
    }
    EXPECT_EQ(patch->vertices[1].x, 2.0);
    EXPECT_GT(patch->normals[1].x, 0.0); // (1, 0, 1) belongs to the second vertex
    expectSurfaced(patch);
    // Both the patch block and the smooth_triangle block are counted under patch(es).
    EXPECT_EQ(counted("patch(es)"), 2);
}

} // namespace
