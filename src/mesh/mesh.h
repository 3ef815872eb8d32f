// mesh.h - a model read from a file (OBJ, PLY, STL, glTF and every other format the Open
// Asset Import Library reads), placed, and made into triangles or patches.
#pragma once

#include <cstddef>
#include <string>

#include "mesh/model.h"
#include "mesh/placement.h"
#include "scene/records.h"
#include "scene/surface.h"

namespace korvel {

struct MeshRequest {
    std::string path;     /**< the file, as it is opened */
    Placement placement;  /**< applied to every vertex after the file's own node transforms */
    bool smooth = false;  /**< patches with vertex normals instead of flat triangles */
};

// Reads the model (readModel), places it and makes one primitive per triangle, in the
// file's order: a triangle exactly as makeTriangle makes it from the three placed vertices,
// or with `smooth` a patch exactly as makePatch makes it from them and their normals. Every
// primitive takes `surface` and joins the primitives of `into`. Returns how many were made.
//
// A vertex is placed by its node transforms (in double), then by the placement (Placer).
// Normals for `smooth`: the file's vertex normals, carried by the node transforms' inverse
// transpose (then normalised) and by the placement's; a mesh without them (every STL file
// among them) gets AngleWeightedNormals over all such meshes of the file, joined by placed
// position. A file normal that is not finite counts as zero: the patch takes its face normal.
//
// Throws MeshError as readModel does, when the file holds no triangle, and when a placed
// vertex is not finite (primitives made before that one stay made).
std::size_t makeMesh(ElementStore& into, const MeshRequest& request, const Surface* surface);

// The same, from a model already read (`path` only names it in messages).
std::size_t makeMesh(ElementStore& into, const Model& model, const MeshRequest& request, const Surface* surface);

} // namespace korvel
