// Reading models: every format gives the same triangles in the file's order; node
// transforms of glTF; what the direct PLY reader leaves to the library; read faults.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mesh/model.h"
#include "mesh/model_files.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep parallel runs and separate tests from sharing
        // files.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("korvel_model_" + std::to_string(getpid()) + "_" + std::string(info->name()));
        // Leftovers from an earlier run with the same pid and name are cleared before the folder
        // is made again.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string write(const std::string& name, const std::string& content) {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is handed back.
        std::ofstream(dir_ / name, std::ios::binary) << content;
        return (dir_ / name).string();
    }
    // Returns the MeshError message, or "no error" when readModel succeeds; any other exception
    // type passes through.
    std::string readError(const std::string& path) {
        try {
            readModel(path);
        } catch (const MeshError& error) {
            return error.what();
        }
        return "no error";
    }

    std::filesystem::path dir_;
};

// The corners of every triangle, instance by instance, through the instance's transform.
std::vector<Vector> corners(const Model& model) {
    std::vector<Vector> out;
    for (const ModelInstance& instance : model.instances)
        for (std::uint32_t index : model.meshes[instance.mesh].triangles)
            out.push_back(applyPoint(instance.transform, model.meshes[instance.mesh].positions[index]));
    return out;
}

// Widening from float to double is exact, so these corners can be compared with ==.
std::vector<Vector> corners(const SmallModel& m) {
    std::vector<Vector> out;
    for (std::uint32_t index : m.triangles)
        out.push_back({m.positions[index].x, m.positions[index].y, m.positions[index].z});
    return out;
}

void expectSame(const std::vector<Vector>& got, const std::vector<Vector>& want) {
    // ASSERT stops the test before indexing past the shorter vector.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Exact equality is the rule: pyramid coordinates are multiples of 1/64 and number()
        // writes nine significant digits, so every format must give back the very same values.
        EXPECT_EQ(got[i].x, want[i].x) << "corner " << i;
        EXPECT_EQ(got[i].y, want[i].y) << "corner " << i;
        EXPECT_EQ(got[i].z, want[i].z) << "corner " << i;
    }
}

TEST_F(ModelTest, EveryFormatGivesTheSameTrianglesInTheFilesOrder) {
    SmallModel bare = pyramid();
    bare.normals.clear();
    const SmallModel withNormals = pyramid();
    const struct {
        const char* name;
        std::string content;
        bool direct;  // read by readBinaryPly
        bool normals; // vertex normals kept
    } cases[] = {
        {"little.ply", plyBinary(withNormals), true, true},
        {"big.ply", plyBinary(withNormals, true), true, true},
        {"doubles.ply", plyBinary(bare, false, true), true, false},
        {"ascii.ply", plyAscii(withNormals), false, true},
        {"bare.obj", objText(bare), false, false},
        {"normals.obj", objText(withNormals), false, true},
        {"facets.stl", stlBinary(bare), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.content);
        Model direct;
        // Only binary PLY is taken by the direct reader; ASCII PLY, OBJ and STL return false, and
        // readModel reads each file whatever that answer was.
        EXPECT_EQ(readBinaryPly(path, direct), c.direct);
        const Model model = readModel(path);
        ASSERT_EQ(model.instances.size(), 1u);
        EXPECT_TRUE(model.instances[0].transform.identity);
        // Files without normals are still compared with withNormals, since both share the same
        // positions and triangles.
        expectSame(corners(model), corners(withNormals));
        const ModelMesh& mesh = model.meshes[0];
        // STL carries only facet normals of (0, 0, 1), and these must not come back as vertex
        // normals.
        ASSERT_EQ(mesh.normals.empty(), !c.normals);
        if (c.normals) {
            // Normals are looked up through each mesh's own indices, so a reader that reorders or
            // duplicates vertices still passes if every corner's normal matches.
            for (std::uint32_t i = 0; i < mesh.triangles.size(); ++i) {
                const Float3& n = withNormals.normals[withNormals.triangles[i]];
                const Vector& got = mesh.normals[mesh.triangles[i]];
                EXPECT_TRUE(got.x == n.x && got.y == n.y && got.z == n.z) << "corner " << i;
            }
        }
    }
}

TEST_F(ModelTest, GltfNodesPlaceTheirMeshesDepthFirst) {
    const SmallModel m = pyramid();
    for (const auto& [name, content] : gltfFiles(m, "two.gltf", "two.bin", {0.5f, -1.0f, 2.0f})) write(name, content);
    const Model model = readModel((dir_ / "two.gltf").string());
    // A single mesh is read once and used by two instances rather than copied.
    ASSERT_EQ(model.meshes.size(), 1u); // read once, placed twice
    ASSERT_EQ(model.instances.size(), 2u);
    std::vector<Vector> want;
    for (double s : {1.0, 2.0}) // the root translated, then its child scaled by 2 under it
        for (const Vector& p : corners(m)) want.push_back({s * p.x + 0.5, s * p.y - 1.0, s * p.z + 2.0});
    expectSame(corners(model), want);
}

TEST_F(ModelTest, PolygonsAreCutPointsAndLinesDropped) {
    // A quad, a line and a point; then a triangle.
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\n"
                            "f 1 2 3 4\nl 1 5\np 5\nf 1 2 5\n";
    const Model model = readModel(write("mixed.obj", obj));
    std::size_t triangles = 0;
    for (const ModelInstance& instance : model.instances) triangles += model.meshes[instance.mesh].triangles.size() / 3;
    // The quad is cut into two triangles and the added triangle makes a third; the line and the
    // point give none.
    EXPECT_EQ(triangles, 3u);

    // The same in PLY: the direct reader hands a file with a quad to the library.
    SmallModel quad;
    quad.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::string ply = "ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\n"
                      "property float y\nproperty float z\nelement face 2\nproperty list uchar int vertex_indices\n"
                      "end_header\n";
    for (const Float3& p : quad.positions) append(ply, p.x), append(ply, p.y), append(ply, p.z);
    // The first face lists two vertices (a line) and the second lists four, so no face here is a
    // triangle.
    append<std::uint8_t>(ply, 2), append<std::int32_t>(ply, 0), append<std::int32_t>(ply, 1); // a line
    append<std::uint8_t>(ply, 4);
    for (std::int32_t i : {0, 1, 2, 3}) append(ply, i);
    const std::string path = write("quad.ply", ply);
    Model direct;
    // The direct reader declines this file and leaves the model untouched.
    EXPECT_FALSE(readBinaryPly(path, direct));
    EXPECT_TRUE(direct.meshes.empty());
    const Model viaLibrary = readModel(path);
    // Through the library the quad becomes two triangles (six corners) and the two-vertex face is
    // dropped.
    EXPECT_EQ(corners(viaLibrary).size(), 6u);
}

TEST_F(ModelTest, ReadFaultsNameTheFile) {
    const std::string good = plyBinary(pyramid());
    std::string badIndex = good;
    // The last four bytes are the final face's final index as a little-endian int32, here 2; its
    // low byte becomes 5, one past vertices 0..4.
    badIndex[badIndex.size() - 4] = 5; // the last face's last vertex: 5 of 0..4
    // The face lists counted by a float: the first face's count holds 2.5, or -3.
    std::string floatCount = good;
    // 14 is the length of "list uchar int".
    floatCount.replace(floatCount.find("list uchar int"), 14, "list float int");
    // The vertex data runs 11 bytes past the start of "end_header\n", and its 5 vertices of 6
    // floats of 4 bytes take 120 bytes, so this offset lands on the first face's one-byte count.
    const std::size_t firstFace = floatCount.find("end_header\n") + 11 + 5 * 6 * 4;
    std::string negativeCount = floatCount;
    const float twoAndAHalf = 2.5f, minusThree = -3.0f;
    // The four float bytes go in just after the old count byte, which is then erased, so the
    // header's new float type matches the data.
    floatCount.insert(firstFace + 1, reinterpret_cast<const char*>(&twoAndAHalf), 4);
    floatCount.erase(firstFace, 1);
    negativeCount.insert(firstFace + 1, reinterpret_cast<const char*>(&minusThree), 4);
    negativeCount.erase(firstFace, 1);
    const std::string fifo = (dir_ / "pipe.obj").string();
    // The FIFO lives in the fixture folder, so TearDown removes it too.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string path;
        std::string message; // after "mesh file 'PATH' "
    } cases[] = {
        {"missing", (dir_ / "none.ply").string(), "cannot be opened: No such file or directory"},
        {"folder", dir_.string(), "cannot be opened: it is a folder"},
        {"cut short", write("short.ply", good.substr(0, good.size() - 5)),
         "cannot be read: it ends before its last element"},
        {"bad vertex number", write("index.ply", badIndex), "has a face that names a vertex it does not have"},
        {"FIFO", fifo, "cannot be opened: it is a FIFO (named pipe), not a regular file"},
        {"device", "/dev/null", "cannot be opened: it is a device, not a regular file"},
        {"binary header without end_header",
         write("open.ply", good.substr(0, good.find("end_header"))),
         "cannot be read: its PLY header has no end_header line"},
        {"face list counted by a float that is no whole number", write("float.ply", floatCount),
         "cannot be read: a list has a length that is not a whole number (2.5)"},
        {"face list counted by a negative float", write("negative.ply", negativeCount),
         "cannot be read: a list has a negative length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every message begins with the path in quotes, then the case's own text.
        EXPECT_EQ(readError(c.path), "mesh file '" + c.path + "' " + c.message);
    }
}

} // namespace
