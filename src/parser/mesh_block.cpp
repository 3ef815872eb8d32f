// mesh_block.cpp - the mesh block: a model file, its placement and its shading.
//
//   mesh { file "bunny.ply" scale 10 rotate <90 0 0> translate <0 0 1> smooth "yes" }
#include <string>

#include "mesh/mesh.h"
#include "parser/blocks.h"
#include "parser/parser.h"
#include "scene/records.h"
#include "scene/error.h"

namespace korvel {

namespace {

// A file named in a scene is looked for in the folder of the scene file that names it.
std::string besideScene(const std::string& scene, const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    const std::size_t slash = scene.rfind('/');
    return slash == std::string::npos ? name : scene.substr(0, slash + 1) + name;
}

} // namespace

void readMesh(SceneFile& file) {
    MeshRequest request;
    std::string name;
    int smooth = 0;
    EntryCount files;
    static constexpr Choice kYesNo[] = {{"no", 0}, {"yes", 1}};
    const Entry entries[] = {
        {KW_FILE, name, &files},
        {KW_SCALE},
        {KW_ROTATE, request.placement.rotate},
        {KW_TRANSLATE, request.placement.translate},
        {KW_SMOOTH, smooth, kYesNo, " smooth must be either 'yes' or 'no'"},
    };

    Block block(file, "mesh", entries);
    while (const Entry* entry = block.next())
        if (entry->keyword == KW_SCALE) request.placement.scale = readScale(file);
    block.requireOnce(" error in mesh structure declaration: exactly one file expected", {&files});
    request.path = besideScene(file.path(), name);
    request.smooth = smooth == 1;

    const Vector& scale = request.placement.scale;
    if (!(scale.x > 0.0 && scale.y > 0.0 && scale.z > 0.0)) {
        const std::string report = format("mesh file '%s': scale must be greater than 0", request.path.c_str());
        block.fail((" " + report).c_str(), report);
    }

    std::size_t made = 0;
    try {
        made = makeMesh(file.reader().store, request, file.reader().surface);
    } catch (const MeshError& error) {
        block.fail((std::string(" ") + error.what()).c_str(), error.what(), files.first);
    }
    if (request.smooth)
        file.reader().counts.patches += static_cast<int>(made);
    else
        file.reader().counts.triangles += static_cast<int>(made);
}

} // namespace korvel
