// blocks.h - the block readers of the scene language, one per top-level keyword, and the
// current surface they share. Each reader starts after its keyword and stops the parse
// through yyerror on any fault.
#pragma once

#include "parser/lexer.h"
#include "scene/surface.h"

namespace korvel {

// The material every primitive read from now on takes: the record of the latest surface
// block, or the surface block's defaults before the first one.
extern const Surface* currentSurface;

// Every block starts with its opening brace.
inline void expectOpeningBrace(SceneFile& file) {
    if (Lire_MotCle(file) != TOK_LBRACE) yyerror(" Opening bracket '{' expected");
}

// An entry of a block: reads its value and counts the entry, so the check at the closing
// brace can tell a missing or repeated entry.
inline void readVectorEntry(SceneFile& file, Vector& value, int& seen) {
    Lire_Vecteur(file);
    value = vect_tmp;
    ++seen;
}
inline void readDecimalEntry(SceneFile& file, double& value, int& seen) {
    Lire_Decimal(file);
    value = val_DBL;
    ++seen;
}

void yy_declare(SceneFile& file);
void yy_settings(SceneFile& file);
void yy_surface(SceneFile& file);
void yy_camera(SceneFile& file);
void yy_light(SceneFile& file);
void yy_sphere(SceneFile& file);
void yy_plane(SceneFile& file);
void yy_polygon(SceneFile& file);
void yy_ring(SceneFile& file);
void yy_disc(SceneFile& file);
void yy_cone(SceneFile& file);
void yy_cylindre(SceneFile& file);
void yy_triangle(SceneFile& file);
void yy_patch(SceneFile& file, int keyword);
void yy_mesh(SceneFile& file);

} // namespace korvel
