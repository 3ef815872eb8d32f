// mesh.h - a model read from a file (OBJ, PLY, STL, glTF and every other format the Open
// Asset Import Library reads), placed, and made into triangles or patches.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "mesh/placement.h"
#include "scene/data.h"
#include "scene/surface.h"

namespace korvel {

struct MeshRequest {
    std::string path;     /**< the file, as it is opened */
    Placement placement;  /**< applied to every vertex after the file's own node transforms */
    bool smooth = false;  /**< patches with vertex normals instead of flat triangles */
};

// Why a model could not be made; what() is a sentence that names the file.
struct MeshError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the model, places it and makes one primitive per triangle, in the file's order: a
// triangle exactly as makeTriangle makes it from the three placed vertices, or with `smooth`
// a patch exactly as makePatch makes it from them and their normals. Every primitive takes
// `surface` and joins the scene (addPrimitive). Returns how many were made.
//
// What is read: every mesh that the file's node tree places, node by node (depth first, a
// node's own meshes before its children), each under the product of the node transforms
// down to it; a mesh placed by two nodes is made twice. Formats without a scene graph (OBJ,
// PLY, STL) place every mesh once, untransformed. Polygons are cut into triangles; points
// and lines are dropped.
//
// Normals for `smooth`: the file's vertex normals, carried by the node transforms' inverse
// transpose and then by the placement's (normal, above); a mesh without them (and every STL
// file, whose normals belong to the facets) gets AngleWeightedNormals over all such meshes of
// the file, joined by placed position. A file normal that is not finite counts as zero: the
// patch takes its face normal there.
//
// Throws MeshError when the file cannot be opened, the library cannot read it, it holds no
// triangle, a face names a vertex the mesh does not have, or a placed vertex is not finite.
// Primitives made before a late fault stay made.
std::size_t makeMesh(const MeshRequest& request, const Surface* surface);

} // namespace korvel
