// Objects and instances through the binary: an identity instance renders the picture of its
// object's blocks written in its place, byte for byte (with mirrors, glass, haze and shadows,
// nested or not, on one thread or two); the counts name objects and instances only when a
// scene has them; and every fault in the new blocks stops the run where it stands.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "e2e/harness.h"
#include "e2e/scenes.h"

using namespace korvel::e2e;

namespace {

// Adds nothing to KorvelRun; it only gives these tests their own suite name while they share its
// run, readBytes and sandbox.
struct Instances : KorvelRun {};

// mixedScene split into its head (camera, settings, lights) and its primitives with their surfaces.
struct Split {
    // head + body holds the same blocks as the scene, with the one light moved from body into
    // head, so the two can be glued back together around an object block.
    std::string head, body;
};
// The cut falls at the first "surface {", so camera, settings and any lights before it go to head,
// and the first surface with every primitive after it goes to body.
Split splitMixed(bool drawing) {
    const std::string scene = mixedScene(64, 48, "none", drawing);
    const std::size_t at = scene.find("surface {");
    std::string head = scene.substr(0, at);
    std::string body = scene.substr(at);
    // Lights after the first surface block (the smooth one) belong to the head.
    const std::size_t light = body.find("light {");
    if (light != std::string::npos) {
        // The block is taken to end at the first "}\n" after "light {", so its inner vectors must
        // not end a line. For example, a light at offset 100 whose "}\n" sits at 140 gives end
        // 142, and 42 characters move.
        const std::size_t end = body.find("}\n", light) + 2;
        head += body.substr(light, end - light);
        body.erase(light, end - light);
    }
    return {head, body};
}

// The scene is written three ways: flat; all of body in object "all" placed once by an empty
// instance; and "all" inside object "two", placed by a zero translate. For each drawing setting
// and thread count all three must give identical bytes, 12 runs in all.
TEST_F(Instances, IdentityInstancesRenderTheWrittenOutPictureByteForByte) {
    for (const bool drawing : {false, true}) {
        const Split s = splitMixed(drawing);
        const std::string flat = s.head + s.body;
        const std::string once = s.head + "object all {\n" + s.body + "}\ninstance all { }\n";
        const std::string nested = s.head + "object all {\n" + s.body +
                                   "}\nobject two { instance all { } }\ninstance two { translate <0 0 0> }\n";
        // Thread counts are strings because they go straight into the argument list.
        for (const char* threads : {"1", "2"}) {
            const RunResult a = run({"-i", "flat.kvl", "-o", "flat", "--threads", threads}, {{"flat.kvl", flat}});
            const RunResult b = run({"-i", "once.kvl", "-o", "once", "--threads", threads}, {{"once.kvl", once}});
            const RunResult c = run({"-i", "nested.kvl", "-o", "nested", "--threads", threads}, {{"nested.kvl", nested}});
            ASSERT_EQ(a.status, 0) << a;
            ASSERT_EQ(b.status, 0) << b;
            ASSERT_EQ(c.status, 0) << c;
            // readBytes reads the picture files the runs wrote under the names given after -o.
            EXPECT_EQ(readBytes("flat.ppm"), readBytes("once.ppm")) << "drawing " << drawing << ", threads " << threads;
            EXPECT_EQ(readBytes("flat.ppm"), readBytes("nested.ppm")) << "drawing " << drawing << ", threads " << threads;
        }
    }
}

// Watertight meshes stay closed inside objects: the example's two knots (flat from OBJ,
// smooth from PLY), their faces marked among themselves in the object, render the same picture
// from an identity instance as written in the scene.
TEST_F(Instances, MeshesInAnObjectRenderTheWrittenOutPicture) {
    const std::filesystem::path examples = std::filesystem::path(KORVEL_SOURCE_DIR) / "examples";
    // mesh.kvl names its models and colors.kvl by relative path, so they are copied to the same
    // places in the sandbox.
    std::filesystem::create_directories(sandbox.path("models"));
    for (const char* model : {"models/knot.obj", "models/knot.ply"})
        std::filesystem::copy_file(examples / model, sandbox.path(model));
    std::filesystem::copy_file(examples / "colors.kvl", sandbox.path("colors.kvl"));
    std::ifstream in(examples / "mesh.kvl", std::ios::binary);
    const std::string scene((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Everything before "; Left: flat" stays outside the object, and everything from there to the
    // end of the file goes inside it. This relies on that tail holding only blocks an object
    // accepts.
    const std::size_t at = scene.find("; Left: flat");
    ASSERT_NE(at, std::string::npos);
    const std::string wrapped = scene.substr(0, at) + "object knots {\n" + scene.substr(at) + "}\ninstance knots { }\n";
    // Both runs get the same size and --ppm, so the wrapping is the only difference between them.
    const RunResult a = run({"-i", "flat.kvl", "-r", "160", "120", "-o", "flat", "--ppm"}, {{"flat.kvl", scene}});
    const RunResult b = run({"-i", "once.kvl", "-r", "160", "120", "-o", "once", "--ppm"}, {{"once.kvl", wrapped}});
    ASSERT_EQ(a.status, 0) << a;
    ASSERT_EQ(b.status, 0) << b;
    EXPECT_EQ(readBytes("flat.ppm"), readBytes("once.ppm"));
}

TEST_F(Instances, CountsNameObjectsInstancesAndPrimitivesStoredAndPlaced) {
    // Worked counts: objects ball and pair make 2. Instances are the two inside pair plus three at
    // the top level, 5. Stored primitives are ball's sphere and disc plus the free sphere, 3.
    // Placed primitives: each pair instance places ball twice (4 primitives), two pairs give 8,
    // the scaled ball adds 2 and the free sphere 1, making 11. The sphere count of 2 counts stored
    // spheres, not placed ones.
    const std::string objects = "object ball { sphere { center <0 0 0> radius 0.5 } disc { center <0 0 0> normal <0 0 1> "
                                "radius 1 } }\nobject pair { instance ball { translate <-1 0 0> } instance ball { } }\n"
                                "instance pair { }\ninstance pair { translate <0 0 2> }\ninstance ball { scale 0.5 }\n"
                                "sphere { center <2 0 0> radius 0.5 rotate <0 0 30> }\n";
    const RunResult r = run({"-i", "scene.kvl"}, {{"scene.kvl", basicScene(settingsBlock(), objects)}});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_NE(r.out.find(" Number of sphere(s):\t\t2\n"), std::string::npos) << r;
    EXPECT_NE(r.out.find(" Number of light(s):\t\t1\n Number of object(s):\t\t2\n Number of instance(s):\t\t5\n"
                         " Primitives stored:\t\t3\n Primitives placed:\t\t11\n"),
              std::string::npos)
        << r;
    // --stats counts the instances the searches entered, in a row of their own that a scene
    // without instances does not get.
    const RunResult stats = run({"-i", "scene.kvl", "--stats"});
    ASSERT_EQ(stats.status, 0) << stats;
    // The row is matched by its leading run of spaces followed by "instance ".
    EXPECT_NE(stats.out.find("\n                   instance "), std::string::npos) << stats;
    // With no object or instance in the scene, the word "instance" must not appear anywhere in the
    // output.
    const RunResult none = run({"-i", "none.kvl", "--stats"}, {{"none.kvl", basicScene()}});
    ASSERT_EQ(none.status, 0) << none;
    EXPECT_EQ(none.out.find("instance"), std::string::npos) << none;
    // Placement words alone add no line.
    const RunResult plain =
        run({"-i", "plain.kvl"}, {{"plain.kvl", basicScene(settingsBlock(), "sphere { center <0 0 0> radius 1 "
                                                                          "scale <2 1 1> }\n")}});
    ASSERT_EQ(plain.status, 0) << plain;
    EXPECT_EQ(plain.out.find("object(s)"), std::string::npos) << plain;
}

TEST_F(Instances, FaultsStopTheRunWhereTheyStand) {
    const std::string head = "camera { position <0 -10 0> look_at <0 0 0> }\n"
                             "settings { display 4 3 output_name \"out\" output_type \"ppm\" }\n"
                             "surface { color 1 1 1 }\n";
    // report is searched for anywhere in stdout; err must equal the first line of stderr exactly.
    const struct {
        const char* what;
        std::string body; // from line 4
        std::string report;
        std::string err; // its first line
    } cases[] = {
        {"unknown object", "object tree { sphere { center <0 0 0> radius 1 } }\ninstance tre { }\n",
         " unknown object",
         "scene.kvl:5:10: error: no object named 'tre' is defined before this instance; did you mean 'tree'?"},
        {"instance before its object", "instance tree { }\nobject tree { sphere { center <0 0 0> radius 1 } }\n",
         " unknown object", "scene.kvl:4:10: error: no object named 'tree' is defined before this instance"},
        {"a cycle", "object tree { sphere { center <0 0 0> radius 1 } instance tree { } }\n", " cycle of objects",
         "scene.kvl:4:59: error: object 'tree' places itself: an instance inside an object block cannot place the "
         "object being defined"},
        {"object inside an object", "object a { object b { } }\n", " objects cannot be nested",
         "scene.kvl:4:12: error: an object block cannot stand inside another (object 'a' is open): define it before, "
         "at the top level, and place it there with an instance"},
        {"object defined twice",
         "object a { sphere { center <0 0 0> radius 1 } }\nobject a { sphere { center <0 0 0> radius 1 } }\n",
         " object already defined", "scene.kvl:5:8: error: object 'a' is defined twice"},
        {"empty object", "object a { }\n", " empty object", "scene.kvl:4:8: error: object 'a' holds no element to place"},
        {"keyword as a name", "object sphere { }\n", " object name expected",
         "scene.kvl:4:8: error: expected the name of an object after 'object', got 'sphere', a word of the scene "
         "language"},
        {"light in an object", "object a { light { position <0 0 0> } }\n",
         " Unkown parameter in object structure",
         "scene.kvl:4:12: error: unexpected 'light' in object block 'a' (opened at 4:1): it holds primitive, mesh, "
         "surface and instance blocks"},
        {"misspelt block in an object", "object a { sphre { } }\n", " Unkown parameter in object structure",
         "scene.kvl:4:12: error: unexpected 'sphre' in object block 'a' (opened at 4:1): it holds primitive, mesh, "
         "surface and instance blocks; did you mean 'sphere'?"},
        {"object left open", "object a { sphere { center <0 0 0> radius 1 }\n",
         " Unkown parameter in object structure", "scene.kvl:4:46: error: end of file inside the object block 'a' (opened at 4:1)"},
        {"zero scale", "sphere { center <0 0 0> radius 1 scale <1 0 1> }\n", " scale must be greater than 0",
         "scene.kvl:4:34: error: scale must be greater than 0 on every axis in sphere block"},
        {"short rotate", "cone { base <0 0 0> base_radius 1 cap <0 0 1> cap_radius 0 rotate <1 2> }\n",
         " z componente expected", "scene.kvl:4:71: error: the vector ends after 2 components: write <x y z>"},
        {"misspelt placement word", "sphere { center <0 0 0> radius 1 translte <1 0 0> }\n",
         " Unkown parameter in sphere structure",
         "scene.kvl:4:34: error: unknown entry 'translte' in sphere block; did you mean 'translate'?"},
        {"instances nested nine deep",
         [] {
             std::string chain = "object o0 { sphere { center <0 0 0> radius 1 } }\n";
             for (int i = 1; i <= 8; ++i)
                 chain += "object o" + std::to_string(i) + " { instance o" + std::to_string(i - 1) + " { } }\n";
             return chain + "instance o8 { }\n";
         }(),
         " instances nested too deeply",
         "scene.kvl:13:10: error: instances nest at most 8 deep; object 'o8' already holds instances 8 deep"},
        {"instance with an unknown entry", "object a { sphere { center <0 0 0> radius 1 } }\ninstance a { colour 1 0 0 }\n",
         " Unkown parameter in instance structure", "scene.kvl:5:14: error: unknown entry 'colour' in instance block"},
    };
    // Each case rewrites scene.kvl from scratch, so no case sees another's body.
    for (const auto& c : cases) {
        const RunResult r = run({"-i", "scene.kvl"}, {{"scene.kvl", head + c.body}});
        // Every fault must end the run with exit status 255, whatever block it is in.
        EXPECT_EQ(r.status, 255) << c.what << r;
        EXPECT_NE(r.out.find(c.report), std::string::npos) << c.what << r;
        // Only the first line of stderr is compared, so any lines after it may change without
        // breaking the test.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err) << c.what << r;
    }
}

} // namespace
