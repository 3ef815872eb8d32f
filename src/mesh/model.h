// model.h - a model as its file holds it, before placement: meshes of triangles and the
// transforms that place them, read into plain arrays of doubles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "scene/records.h"

namespace korvel {

// Why a model could not be read or made; what() is a sentence that names the file.
struct MeshError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void meshFailure(const std::string& path, const std::string& what);

// An affine map in double: the rows of the 3 x 3 part, each followed by its translation.
struct Affine {
    double m[3][4] = {{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}};
    bool identity = true;
};

// parent after child: a point goes through the child's map first.
Affine compose(const Affine& parent, const Affine& child);
// Row by row: m[r][0] x + m[r][1] y + m[r][2] z + m[r][3].
Vector applyPoint(const Affine& a, const Vector& v);
// The inverse transpose of the 3 x 3 part (no translation), which carries normals.
Affine normalMap(const Affine& a);

// One mesh: positions, optional vertex normals and triangles as position numbers.
struct ModelMesh {
    std::vector<Vector> positions;
    std::vector<Vector> normals;          /**< empty, or one per position */
    std::vector<std::uint32_t> triangles; /**< three position numbers per triangle, in file order */
};

// One mesh as one node of the file places it.
struct ModelInstance {
    std::size_t mesh;  /**< into Model::meshes */
    Affine transform;  /**< the node transforms from the root down */
};

struct Model {
    std::vector<ModelMesh> meshes;
    std::vector<ModelInstance> instances; /**< in the file's order */
};

// Reads `path`: binary PLY files of triangles directly (readBinaryPly), everything else
// through the Open Asset Import Library (importModel). Anything but a regular file (a folder,
// a FIFO, a device) is refused before it is opened. Throws MeshError.
Model readModel(const std::string& path);

// A binary PLY file of triangles, read in one pass: coordinates and normals of any scalar
// type, exactly as stored (widened to double). False, having read nothing, for a file it
// leaves to the library: ASCII PLY, faces of more than three vertices, triangle strips, or
// a header it does not know. Faces of fewer than three vertices are dropped. Throws
// MeshError for a file that is cut short or names a vertex it does not have.
bool readBinaryPly(const std::string& path, Model& model);

// Any format the Open Asset Import Library reads: polygons cut into triangles, points and
// lines dropped, the node tree walked depth first (a node's own meshes before its children's)
// with the node transforms composed in double. Single-precision coordinates, widened. STL
// facet normals are dropped (they belong to the faces). The library runs in a child process
// under limits, so a file it crashes, loops or waits on, or takes too much memory for, is a
// MeshError like any other fault: KORVEL_MODEL_SECONDS (default 60) bounds both its processor
// time and the time it takes on the clock, KORVEL_MODEL_MEMORY (default the smaller of 4 GiB
// and half the machine's memory) its memory; either may be "unlimited". Throws MeshError,
// also for a value of either variable that is not a limit.
Model importModel(const std::string& path);

// Kills the reading process that runs now, if any: for the signal watcher, which ends the
// program. Async-signal-safe.
void stopModelReading() noexcept;

// The process that runs the library is a fork of this one by default. Forking a process that
// has other threads leaves the child with whatever locks those threads held (the dynamic
// loader's among them, which loading the library needs), so a program with threads names an
// executable of its own here: the reading process is then started fresh from it, with the
// arguments that isImportChild recognises, and runImportChild does the reading there.
void startImportsFrom(const char* executable);

// Whether the arguments start the reading process; then runImportChild(argv) never returns.
bool isImportChild(int argc, char** argv);
[[noreturn]] void runImportChild(char** argv);

} // namespace korvel
