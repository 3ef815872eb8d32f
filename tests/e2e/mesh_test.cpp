// The mesh block end to end: a model in every format renders byte for byte the picture of
// the same triangles written as triangle or smooth_triangle blocks, placed by the same
// arithmetic; and the faults a model file can have, each with its report and status 255.
#include <cmath>
#include <cstdio>
#include <functional>

#include "e2e/harness.h"
#include "mesh/model_files.h"
#include "mesh/normals.h"
#include "mesh/placement.h"

using namespace korvel::e2e;
using korvel::AngleWeightedNormals;
using korvel::Placement;
using korvel::Placer;
using korvel::Vector;
using namespace korvel::testing;

namespace {

// Text that reads back as exactly the same double.
std::string exact(const Vector& v) {
    char text[128];
    std::snprintf(text, sizeof text, "<%.17g %.17g %.17g>", v.x, v.y, v.z);
    return text;
}

Vector widen(const Float3& f) { return {f.x, f.y, f.z}; }

std::string sceneWith(const std::string& body) {
    return cameraBlock("<0.8 -5.5 2.8>", "<0 0 0.25>") + settingsBlock(48, 36, "pic", "ppm") +
           "light { position <-6 -8 9> color 1 1 1 attenuation_type \"none\" }\n"
           "light { position <7 -3 2> color 0.5 0.6 0.9 attenuation_type \"none\" }\n"
           "surface { color 0.9 0.6 0.3 ambient 0.1 diffuse 0.7 specular 0.6 roughness 20 }\n" +
           body;
}

// How a format holds the pyramid, and how its triangles come out of the file.
struct Format {
    const char* name;
    Files files;            /**< the model, named model.* (and its buffer) */
    std::string fileName;
    bool normals;           /**< vertex normals the mesh block uses when smooth */
    std::vector<std::function<Vector(const Vector&)>> nodes; /**< one per placement of the mesh */
};

std::vector<Format> formats() {
    const SmallModel withNormals = pyramid();
    SmallModel bare = withNormals;
    bare.normals.clear();
    const auto same = [](const Vector& p) { return p; };
    // glTF: the root node moved by (0 0 0.5), its child scaled by 2 under it (exact).
    const auto root = [](const Vector& p) { return Vector{p.x + 0.0, p.y + 0.0, p.z + 0.5}; };
    const auto child = [](const Vector& p) { return Vector{2 * p.x + 0.0, 2 * p.y + 0.0, 2 * p.z + 0.5}; };
    return {
        {"OBJ with normals", {{"model.obj", objText(withNormals)}}, "model.obj", true, {same}},
        {"OBJ without normals", {{"model.obj", objText(bare)}}, "model.obj", false, {same}},
        {"binary PLY", {{"model.ply", plyBinary(withNormals)}}, "model.ply", true, {same}},
        {"ASCII PLY", {{"model.ply", plyAscii(withNormals)}}, "model.ply", true, {same}},
        {"STL", {{"model.stl", stlBinary(bare)}}, "model.stl", false, {same}},
        {"glTF", [&] {
             const auto files = gltfFiles(bare, "model.gltf", "model.bin", {0, 0, 0.5f});
             return Files(files.begin(), files.end());
         }(), "model.gltf", false, {root, child}},
    };
}

// The same triangles as triangle or smooth_triangle blocks.
std::string blocksFor(const Format& format, const Placement& placement, bool smooth) {
    const SmallModel m = pyramid();
    const Placer placer(placement);
    std::vector<Vector> corners, normals;
    for (const auto& node : format.nodes) {
        for (std::uint32_t index : m.triangles) {
            corners.push_back(placer.point(node(widen(m.positions[index]))));
            normals.push_back(placer.normal(widen(m.normals[index])));
        }
    }
    if (smooth && !format.normals) {
        AngleWeightedNormals joined;
        for (std::size_t c = 0; c < corners.size(); c += 3) joined.addFace(&corners[c]);
        for (std::size_t c = 0; c < corners.size(); ++c) normals[c] = joined.cornerNormal(c);
    }
    std::string text;
    for (std::size_t c = 0; c < corners.size(); c += 3) {
        text += smooth ? "smooth_triangle {" : "triangle {";
        for (std::size_t k = c; k < c + 3; ++k)
            text += " vertex " + exact(corners[k]) + (smooth ? " normal " + exact(normals[k]) : "");
        text += " }\n";
    }
    return text;
}

struct MeshEquivalence : KorvelRun {};

TEST_F(MeshEquivalence, ModelRendersAsItsTrianglesWrittenOut) {
    const struct {
        const char* entries;
        Placement placement;
    } placements[] = {
        {"", Placement{}},
        {"scale <0.75 1.25 1> rotate <20 -30 45> translate <0.25 0 -0.5>",
         Placement{{0.75, 1.25, 1}, {20, -30, 45}, {0.25, 0, -0.5}}},
    };
    for (const Format& format : formats()) {
        for (const auto& placed : placements) {
            for (bool smooth : {false, true}) {
                SCOPED_TRACE(std::string(format.name) + (smooth ? ", smooth" : ", flat") + ", placement '" +
                             placed.entries + "'");
                Sandbox box;
                Files files = format.files;
                files["mesh.kvl"] = sceneWith("mesh { file \"" + format.fileName + "\" " + placed.entries +
                                              (smooth ? " smooth \"yes\"" : "") + " }\n");
                files["blocks.kvl"] = sceneWith(blocksFor(format, placed.placement, smooth));
                const RunResult meshRun = box.run({"-i", "mesh.kvl"}, files);
                ASSERT_EQ(meshRun.status, 0) << meshRun;
                const Bytes meshPicture = box.readBytes("pic.ppm");
                const RunResult blockRun = box.run({"-i", "blocks.kvl"});
                ASSERT_EQ(blockRun.status, 0) << blockRun;
                EXPECT_TRUE(box.readBytes("pic.ppm") == meshPicture) << "the pictures differ";

                const std::string count = std::to_string(6 * format.nodes.size());
                EXPECT_NE(meshRun.out.find(smooth ? "Number of patch(es):\t\t" + count + "\n"
                                                  : "Number of triangle(s):\t\t" + count + "\n"),
                          std::string::npos)
                    << meshRun;
                // The model is in the picture: a good share of it is not the background.
                const Picture picture = decodePicture(meshPicture, "pic.ppm");
                int covered = 0;
                for (std::size_t i = 0; i < picture.rgb.size(); i += 3)
                    covered += picture.rgb[i] || picture.rgb[i + 1] || picture.rgb[i + 2];
                EXPECT_GT(covered, 48 * 36 / 10);
            }
        }
    }
}

struct MeshFaults : KorvelRun {};

TEST_F(MeshFaults, EachIsReportedOnTheBlocksLineWithStatus255) {
    std::string infinity = plyBinary(pyramid());
    // The first vertex's x of the binary PLY: its header ends in "end_header\n".
    const std::size_t body = infinity.find("end_header\n") + 11;
    const float inf = INFINITY;
    std::memcpy(&infinity[body], &inf, sizeof inf);
    const std::string vertexOnly = "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\n"
                                   "property float y\nproperty float z\nend_header\n" +
                                   std::string(12, '\0');
    // Two vertex elements, the first without y: the direct reader leaves it to the library,
    // which crashed on it in the version this was written with.
    SmallModel bare = pyramid();
    bare.normals.clear();
    const std::string plain = plyBinary(bare);
    const std::string broken = "ply\nformat binary_little_endian 1.0\nelement vertex 5\nproperty float x\n"
                               "element vertex 7\nproperty float z\nelement face 6\n"
                               "property list uchar int vertex_indices\nend_header\n" +
                               plain.substr(plain.find("end_header\n") + 11);
    const struct {
        const char* what;
        std::string block;
        Files files;
        std::string message; // after " Parser Error - line: N -  "
    } cases[] = {
        {"missing file", "mesh { file \"none.obj\" }", {},
         "mesh file 'none.obj' cannot be opened: No such file or directory"},
        {"a format no reader knows", "mesh { file \"junk.dat\" }", {{"junk.dat", std::string(300, '\x07')}},
         "mesh file 'junk.dat' cannot be read: "},
        {"a file the library fails on", "mesh { file \"broken.ply\" }", {{"broken.ply", broken}},
         "mesh file 'broken.ply' cannot be read: "},
        {"lines only", "mesh { file \"lines.obj\" }", {{"lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n"}},
         "mesh file 'lines.obj' holds no triangles"},
        {"vertices only", "mesh { file \"points.ply\" }", {{"points.ply", vertexOnly}},
         "mesh file 'points.ply' holds no triangles"},
        {"not a number", "mesh { file \"nan.obj\" }", {{"nan.obj", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"}},
         "mesh file 'nan.obj' has a vertex that is not a finite number once placed"},
        {"beyond single precision", "mesh { file \"huge.obj\" }",
         {{"huge.obj", "v 1e39 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"}},
         "mesh file 'huge.obj' has a vertex that is not a finite number once placed"},
        {"infinity in binary PLY", "mesh { file \"inf.ply\" }", {{"inf.ply", infinity}},
         "mesh file 'inf.ply' has a vertex that is not a finite number once placed"},
        {"placed beyond double range", "mesh { file \"model.ply\" scale 1e308 translate <1e308 1e308 1e308> }", {{"model.ply", plyBinary(pyramid())}},
         "mesh file 'model.ply' has a vertex that is not a finite number once placed"},
        {"scale 0", "mesh { file \"model.ply\" scale 0 }", {{"model.ply", plyBinary(pyramid())}},
         "mesh file 'model.ply': scale must be greater than 0"},
        {"negative scale", "mesh { file \"model.ply\" scale -2 }", {{"model.ply", plyBinary(pyramid())}},
         "mesh file 'model.ply': scale must be greater than 0"},
        {"one axis not positive", "mesh { scale <1 -0.5 1> file \"model.ply\" }", {{"model.ply", plyBinary(pyramid())}},
         "mesh file 'model.ply': scale must be greater than 0"},
    };
    const std::string head = sceneWith("");
    const std::string line = std::to_string(std::count(head.begin(), head.end(), '\n') + 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        Files files = c.files;
        files["scene.kvl"] = sceneWith(c.block + "\n");
        const RunResult r = box.run({"-i", "scene.kvl"}, files);
        EXPECT_EQ(r.status, 255) << r;
        const std::string lead = "\n Parsing scene.kvl\n Parser Error - line: " + line + " -  " + c.message;
        const std::string out = afterBanner(r.out);
        EXPECT_EQ(out.substr(0, lead.size()), lead) << r;
        EXPECT_EQ(out.back(), '\n');
        EXPECT_GT(out.size(), lead.size()) << "the report goes on to the end of its line";
        EXPECT_EQ(out.find('\n', lead.size()), out.size() - 1) << "one line of report";
        // Then the diagnostic: where the block stands, the same fault, the block's line.
        const std::string where = "scene.kvl:" + line + ":";
        EXPECT_EQ(r.err.substr(0, where.size()), where) << r;
        EXPECT_NE(r.err.find(": error: " + c.message), std::string::npos) << r;
        EXPECT_NE(r.err.find("\n" + c.block + "\n"), std::string::npos) << r;
        EXPECT_FALSE(box.exists("pic.ppm")) << "nothing rendered";
    }
}

// The model is looked for beside the scene that names it, not in the working folder.
TEST_F(MeshFaults, ModelBesideASceneInAnotherFolder) {
    const RunResult r = run({"-i", "models/scene.kvl"},
                            {{"models/scene.kvl", sceneWith("mesh { file \"model.stl\" }\n")},
                             {"models/model.stl", stlBinary(pyramid())}});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_NE(r.out.find("Number of triangle(s):\t\t6\n"), std::string::npos) << r;
}

// The entry that starts korvel's own process for reading a mesh file, started by hand: it
// reads nothing and says what it is for.
TEST_F(MeshFaults, ReadingProcessEntryRefusesAStartByHand) {
    const RunResult r = run({"--mesh-reading-process", "model.obj", "1"},
                            {{"model.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"}});
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "korvel: --mesh-reading-process is started by korvel itself to read mesh files\n");
}

} // namespace
