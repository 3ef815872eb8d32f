// model_fuzz.cpp - feeds arbitrary bytes to the model readers as a model file.
//
// Each input is written to a file in a private scratch folder, named by what its first bytes
// look like (in.ply, in.off, in.glb, in.gltf, in.stl for "solid" or a binary header that
// starts with a zero byte, else in.obj), and read with readModel:
// a binary PLY file by KORVEL's own reader in this process, anything else by the Open Asset
// Import Library in a reading process of its own (a fork of this one). A MeshError is an
// expected outcome (a refused model); anything else that escapes, a sanitizer report, or an
// input that outlives libFuzzer's timeout is a finding. The reading process runs under limits
// well inside that timeout and memory (set here unless the environment sets them), so a file
// the library loops, waits or swells on must come back as a MeshError in time: the limits are
// fuzzed with the readers.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "mesh/model.h"

namespace {

char scratch[] = "/tmp/korvel_model_fuzz_XXXXXX";
const char* const kNames[] = {"in.ply", "in.off", "in.glb", "in.gltf", "in.stl", "in.obj"};

void removeScratch() {
    for (const char* name : kNames) unlink(name);
    if (chdir("/") == 0) rmdir(scratch);
}

bool startsWith(const std::uint8_t* data, std::size_t size, const char* text) {
    const std::size_t length = std::strlen(text);
    return size >= length && std::memcmp(data, text, length) == 0;
}

const char* nameFor(const std::uint8_t* data, std::size_t size) {
    if (startsWith(data, size, "ply")) return "in.ply";
    if (startsWith(data, size, "OFF") || startsWith(data, size, "COFF") || startsWith(data, size, "NOFF"))
        return "in.off";
    if (startsWith(data, size, "glTF")) return "in.glb";
    if (startsWith(data, size, "{")) return "in.gltf";
    if (startsWith(data, size, "solid") || (size >= 84 && data[0] == 0)) return "in.stl"; // ASCII or binary
    return "in.obj";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("KORVEL_MODEL_SECONDS", "3", 0);
    setenv("KORVEL_MODEL_MEMORY", "512M", 0);
    korvel::startImportsFrom(nullptr); // the reading process is a fork of this one
    if (!mkdtemp(scratch) || chdir(scratch) != 0) {
        std::perror("korvel model fuzz: scratch folder");
        std::abort();
    }
    std::atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* name = nameFor(data, size);
    std::FILE* out = std::fopen(name, "wb");
    if (!out) std::abort();
    const bool written = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written) std::abort();
    try {
        const korvel::Model model = korvel::readModel(name);
        for (const korvel::ModelMesh& mesh : model.meshes)
            for (std::uint32_t index : mesh.triangles)
                if (index >= mesh.positions.size()) std::abort(); // a triangle naming a vertex not read
    } catch (const korvel::MeshError&) {
        // A refused model: the expected way to fail.
    } catch (const std::bad_alloc&) {
        std::abort();
    }
    unlink(name);
    return 0;
}
