// mesh_block.cpp - the mesh block: a model file, its placement and its shading.
//
//   mesh { file "bunny.ply" scale 10 rotate <90 0 0> translate <0 0 1> smooth "yes" }
#include <cstring>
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
    int files = 0;

    expectOpeningBrace(file);
    while (Lire_MotCle(file) != TOK_RBRACE) {
        switch (mot_cle) {
        case KW_FILE:
            Lire_Chaine(file);
            request.path = besideScene(strTemp);
            ++files;
            break;
        case KW_SCALE: request.placement.scale = readScale(file); break;
        case KW_ROTATE:
            Lire_Vecteur(file);
            request.placement.rotate = vect_tmp;
            break;
        case KW_TRANSLATE:
            Lire_Vecteur(file);
            request.placement.translate = vect_tmp;
            break;
        case KW_SMOOTH:
            Lire_Chaine(file);
            if (std::strcmp(strTemp, "yes") == 0)
                request.smooth = true;
            else if (std::strcmp(strTemp, "no") == 0)
                request.smooth = false;
            else
                yyerror(" smooth must be either 'yes' or 'no'");
            break;
        default:
            yyerror(" Unkown parameter in mesh structure");
        }
    }
    if (files != 1) yyerror(" error in mesh structure declaration: exactly one file expected");
    const Vector& scale = request.placement.scale;
    if (!(scale.x > 0.0 && scale.y > 0.0 && scale.z > 0.0))
        yyerror(format(" mesh file '%s': scale must be greater than 0", request.path.c_str()).c_str());

    std::size_t made = 0;
    try {
        made = makeMesh(request, currentSurface);
    } catch (const MeshError& error) {
        yyerror((std::string(" ") + error.what()).c_str());
    }
    if (request.smooth)
        iNumPatch += static_cast<int>(made);
    else
        iNumTriangle += static_cast<int>(made);
}

} // namespace korvel
