// The mesh block: its entries, the file looked for beside the scene, the counts, and the
// faults of the block itself.
#include <gtest/gtest.h>

#include "mesh/model_files.h"
#include "objects/patch.h"
#include "objects/triangle.h"
#include "parser/parser.h"
#include "parser/scene_fixture.h"
#include "scene/surface.h"

using namespace korvel;
using namespace korvel::testing;
using namespace korvel::testing_support;

namespace {

// Each test starts from the scene fixture with a pyramid model written as "pyramid.obj" in the
// test folder, so every mesh block can name the file by its bare name.
class MeshBlockTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        SmallModel m = pyramid();
        // The normals are cleared before the text is written, so the file holds positions and
        // faces only, and the model reads as plain triangles unless the block asks for smoothing.
        m.normals.clear();
        write("pyramid.obj", objText(m));
    }
    // The primitives in the order they were read (the scene's list is newest first).
    std::vector<const Object*> primitives() const {
        std::vector<const Object*> out;
        // Inserting each object at the front reverses the newest-first list: for objects read A,
        // B, C the list runs C, B, A and out ends as A, B, C.
        for (const Object* o = scene->objects; o; o = o->next) out.insert(out.begin(), o);
        return out;
    }
};

TEST_F(MeshBlockTest, EntriesPlaceAndShadeTheModel) {
    // Each expected corner is this one passed through the case's entries: scale <1 2 4> gives <-1
    // -2 -2>, translate <1 2 3> gives <0 1 2.5>, and rotate <0 0 90> sends (x, y) to (-y, x), so
    // <-1 -1> becomes <1 -1>.
    const Vector first{-1, -1, -0.5}; // the pyramid's first corner
    const struct {
        const char* entries;
        Vector firstCorner;
        int type;
    } cases[] = {
        {"", first, TYPE_TRIANGLE},
        {"scale 2", {-2, -2, -1}, TYPE_TRIANGLE},
        {"scale <2 2 2>", {-2, -2, -1}, TYPE_TRIANGLE},
        {"scale <1 2 4>", {-1, -2, -2}, TYPE_TRIANGLE},
        {"rotate <0 0 90>", {1, -1, -0.5}, TYPE_TRIANGLE},
        {"translate <1 2 3>", {0, 1, 2.5}, TYPE_TRIANGLE},
        {"translate <9 9 9> translate <1 2 3>", {0, 1, 2.5}, TYPE_TRIANGLE}, // the later value
        {"smooth \"yes\"", first, TYPE_PATCH},
        {"smooth \"yes\" smooth \"no\"", first, TYPE_TRIANGLE},
    };
    // A fresh scene per case makes the six primitives come from this block alone; the surface line
    // comes first so every primitive takes it, and green 0.25 marks that surface.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        newScene();
        const ParseOutcome outcome =
            parseBody("surface { color 0.5 0.25 1 }\nmesh { " + std::string(c.entries) + " file \"pyramid.obj\" }\n");
        ASSERT_FALSE(outcome.stopped) << outcome.report;
        const std::vector<const Object*> made = primitives();
        ASSERT_EQ(made.size(), 6u);
        for (const Object* o : made) {
            EXPECT_EQ(o->type, c.type);
            EXPECT_EQ(o->surface->color.green, 0.25);
        }
        // The first primitive read carries the model's first corner, read through the type the
        // case expects.
        const Vector v = c.type == TYPE_TRIANGLE ? static_cast<const Triangle*>(made[0])->vertices[0]
                                                 : static_cast<const Patch*>(made[0])->vertices[0];
        EXPECT_EQ(v.x, c.firstCorner.x);
        EXPECT_EQ(v.y, c.firstCorner.y);
        EXPECT_EQ(v.z, c.firstCorner.z);
        const bool patches = c.type == TYPE_PATCH;
        // The count line printed names the kind made, so six patches must show under "patch(es)"
        // and six triangles under "triangle(s)".
        EXPECT_NE(outcome.console.find(patches ? "Number of patch(es):\t\t6\n" : "Number of triangle(s):\t\t6\n"),
                  std::string::npos);
    }
}

TEST_F(MeshBlockTest, FileIsLookedForBesideTheSceneThatNamesIt) {
    // The scene is read by its full path from another working folder; the included file
    // that holds the block is found beside it, and so is the model.
    write("inner.kvl", "mesh { file \"pyramid.obj\" }\n");
    // The mesh block in inner.kvl and the one after the include each load the pyramid, so two
    // loads of six give the 12 primitives checked below.
    const ParseOutcome outcome = parse(std::string(kSceneHead) + "include \"inner.kvl\"\nmesh { file \"pyramid.obj\" }\n");
    ASSERT_FALSE(outcome.stopped) << outcome.report;
    EXPECT_EQ(primitives().size(), 12u);
}

TEST_F(MeshBlockTest, FaultsOfTheBlockStopOnItsLine) {
    const std::string model = (dir_ / "pyramid.obj").string();
    const struct {
        std::string block;
        std::string message;
    } cases[] = {
        {"mesh { }", " error in mesh structure declaration: exactly one file expected"},
        {"mesh { file \"pyramid.obj\" file \"pyramid.obj\" }", " error in mesh structure declaration: exactly one file expected"},
        {"mesh { file \"pyramid.obj\" smooth \"maybe\" }", " smooth must be either 'yes' or 'no'"},
        {"mesh { file \"pyramid.obj\" color 1 1 1 }", " Unkown parameter in mesh structure"},
        {"mesh { file \"pyramid.obj\" scale \"big\" }", " Decimal value or vector expected after scale"},
        {"mesh { file \"pyramid.obj\" scale <1 2> }", " z componente expected"},
        {"mesh { file \"pyramid.obj\" rotate 90 }", " Opening backet '<' expected before x component"},
        {"mesh file \"pyramid.obj\" }", " Opening bracket '{' expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        newScene();
        const ParseOutcome outcome = parseBody(c.block + "\n");
        ASSERT_TRUE(outcome.stopped);
        EXPECT_EQ(outcome.report, parserError(4, c.message));
    }
}

} // namespace
