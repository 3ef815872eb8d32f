// normals.h - vertex normals for a model that brings none: the faces around each vertex,
// weighted by their angle at it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/records.h"

namespace korvel {

// Joins the corners of a model's faces that sit at exactly the same (placed) position and
// gives each joined vertex the sum, over the faces around it, of the face's unit normal
// (v1 - v0) x (v2 - v0) times the face's angle at that vertex, in radians. Files without an
// index (STL, unindexed OBJ or PLY) repeat a vertex for every face that uses it; joining on
// the exact doubles smooths them as well. +0 and -0 are the same position.
//
// A face without a normal of its own (collinear or coincident corners) adds nothing. The sum
// is not normalised: a patch normalises its normals, and takes its face normal where a sum
// is zero.
class AngleWeightedNormals {
public:
    // `faceHint`: about how many faces will be added (only sizes the first allocations).
    explicit AngleWeightedNormals(std::size_t faceHint = 0);

    // Adds one face; its corners get the next three corner numbers.
    void addFace(const Vector corners[3]);

    // The normal of the joined vertex at corner `corner` (0, 1, 2 for the first face, ...).
    const Vector& cornerNormal(std::size_t corner) const { return normals_[corners_[corner]]; }
    // How many distinct positions the faces added so far have.
    std::size_t vertexCount() const { return positions_.size(); }

private:
    std::uint32_t join(const Vector& position);
    void grow();

    std::vector<Vector> positions_;       /**< one per joined vertex */
    std::vector<Vector> normals_;         /**< one per joined vertex */
    std::vector<std::uint32_t> corners_;  /**< joined vertex of every corner */
    std::vector<std::uint32_t> slots_;    /**< open-addressing table of vertex number + 1; 0 is empty */
};

} // namespace korvel
