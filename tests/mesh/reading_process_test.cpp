// The process that reads a model through the library: a fresh start of korvel (as the program
// does it), a fork when no executable is named, and the fork again when the fresh start fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

// The limits of time and memory hold however the reading process was started, and each is
// named when hit. (Under the address sanitizer the reading process has no address-space
// limit: the parent's watch over its resident memory stops it, and what the library says
// first may differ, so only the bounds are held there.)
TEST(ReadingProcess, EveryWayOfStartingItKeepsTheLimits) {
#if defined(__SANITIZE_ADDRESS__)
    const bool sanitized = true;
#else
    const bool sanitized = false;
#endif
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("korvel_limits_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string many = (folder / "many.off").string();
    std::ofstream(many, std::ios::binary) << "OFF\n1000000000 1 0\n";
    // A glTF file whose buffer is a FIFO: the library waits for a writer for ever.
    const std::string waiting = (folder / "wait.gltf").string();
    std::ofstream(waiting, std::ios::binary)
        << R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":12,"uri":"wait.bin"}],)"
           R"("bufferViews":[{"buffer":0,"byteLength":12}],"accessors":[{"bufferView":0,)"
           R"("componentType":5126,"count":1,"type":"VEC3","min":[0,0,0],"max":[0,0,0]}],)"
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}],)"
           R"("scenes":[{"nodes":[0]}],"scene":0})";
    ASSERT_EQ(mkfifo((folder / "wait.bin").c_str(), 0600), 0);
    setenv("KORVEL_MODEL_MEMORY", "128M", 1);
    setenv("KORVEL_MODEL_SECONDS", "2", 1);
    const auto failure = [](const std::string& path) {
        try {
            readModel(path);
        } catch (const MeshError& error) {
            return std::string(error.what());
        }
        return std::string("read without a fault");
    };
    for (const char* executable : {static_cast<const char*>(KORVEL_BIN), static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(executable ? "fresh start of korvel" : "fork");
        startImportsFrom(executable);
        const std::string memory = failure(many);
        if (sanitized)
            EXPECT_EQ(memory.rfind("mesh file '" + many + "' cannot be read: ", 0), 0u) << memory;
        else
            EXPECT_EQ(memory, "mesh file '" + many +
                                  "' cannot be read: the Open Asset Import Library needed more than its 128 MiB of "
                                  "memory (KORVEL_MODEL_MEMORY sets the limit)");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(failure(waiting), "mesh file '" + waiting +
                                        "' cannot be read: the Open Asset Import Library was stopped after 2 seconds "
                                        "of elapsed time (KORVEL_MODEL_SECONDS sets the limit)");
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(took, 1.9);
        EXPECT_LE(took, 15.0);
    }
    unsetenv("KORVEL_MODEL_MEMORY");
    unsetenv("KORVEL_MODEL_SECONDS");
    startImportsFrom(KORVEL_BIN);
    std::filesystem::remove_all(folder);
}

} // namespace
