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
std::string besideScene(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    const std::string& scene = currentScenePath();
    const std::size_t slash = scene.rfind('/');
    return slash == std::string::npos ? name : scene.substr(0, slash + 1) + name;
}

// `scale` takes one decimal for every axis or a vector of three.
Vector readScale(SceneFile& file) {
    type_motcle = NUM_DECIMAL;
    if (Lire_MotCle(file) == TOK_NUMBER) {
        checkDecimalRange();
        return {val_DBL, val_DBL, val_DBL};
    }
    if (mot_cle != TOK_LANGLE) yyerror(" Decimal value or vector expected after scale");
    Vector v;
    Lire_Valeur(file, " x component expected");
    v.x = val_DBL;
    Lire_Valeur(file, " y component expected");
    v.y = val_DBL;
    Lire_Valeur(file, " z componente expected");
    v.z = val_DBL;
    if (Lire_MotCle(file) != TOK_RANGLE) yyerror(" Closing bracket '>' expected after z component");
    return v;
}

} // namespace

void yy_mesh(SceneFile& file) {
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
    request.path = besideScene(name);
    request.smooth = smooth == 1;

    const Vector& scale = request.placement.scale;
    if (!(scale.x > 0.0 && scale.y > 0.0 && scale.z > 0.0)) {
        const std::string report = format("mesh file '%s': scale must be greater than 0", request.path.c_str());
        block.fail((" " + report).c_str(), report);
    }

    std::size_t made = 0;
    try {
        made = makeMesh(request, currentSurface);
    } catch (const MeshError& error) {
        block.fail((std::string(" ") + error.what()).c_str(), error.what(), files.first);
    }
    if (request.smooth)
        iNumPatch += static_cast<int>(made);
    else
        iNumTriangle += static_cast<int>(made);
}

} // namespace korvel
