// The process that reads a model through the library: a fresh start of korvel (as the program
// does it), a fork when no executable is named, and the fork again when the fresh start fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mesh/model.h"
#include "mesh/model_files.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

// Tests read models while other threads of this program run (the parser's read-ahead), so the
// library is read in a fresh start of korvel here too, never in a fork of a process with threads.
class FreshReadingProcess : public ::testing::Environment {
public:
    void SetUp() override { startImportsFrom(KORVEL_BIN); }
};
const ::testing::Environment* const freshReadingProcess =
    ::testing::AddGlobalTestEnvironment(new FreshReadingProcess);

TEST(ReadingProcess, EveryWayOfStartingItReadsTheSameModel) {
    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / ("korvel_reading_" + std::to_string(getpid()) + ".obj");
    std::ofstream(file, std::ios::binary) << objText(pyramid());
    const struct {
        const char* how;
        const char* executable;
    } ways[] = {
        {"fresh start of korvel", KORVEL_BIN},
        {"fork, no executable named", nullptr},
        {"fork after the fresh start failed", "/nonexistent/korvel"},
    };
    const SmallModel expected = pyramid();
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        startImportsFrom(way.executable);
        const Model model = readModel(file.string());
        ASSERT_EQ(model.meshes.size(), 1u);
        const ModelMesh& mesh = model.meshes[0];
        // The library may copy shared vertices apart: the corners are what must agree.
        ASSERT_EQ(mesh.triangles.size(), expected.triangles.size());
        for (std::size_t k = 0; k < expected.triangles.size(); ++k) {
            const Vector& got = mesh.positions.at(mesh.triangles[k]);
            const Float3& want = expected.positions[expected.triangles[k]];
            EXPECT_EQ(got.x, want.x) << "corner " << k;
            EXPECT_EQ(got.y, want.y) << "corner " << k;
            EXPECT_EQ(got.z, want.z) << "corner " << k;
        }
    }
    startImportsFrom(KORVEL_BIN);
    std::filesystem::remove(file);
}

} // namespace
