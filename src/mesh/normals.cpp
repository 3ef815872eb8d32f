// normals.cpp - angle-weighted vertex normals over corners joined by exact position.
#include "mesh/normals.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "objects/flat.h"
#include "scene/vector.h"

namespace korvel {

namespace {

std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A 64-bit mix of the three coordinates' bits (splitmix64's finaliser on each step).
std::uint64_t hashOf(const Vector& p) {
    std::uint64_t h = 0x9E3779B97F4A7C15u;
    for (double value : {p.x, p.y, p.z}) {
        h ^= bitsOf(value);
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9u;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBu;
        h ^= h >> 31;
    }
    return h;
}

bool samePosition(const Vector& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The angle between two edges leaving a corner, in radians (0 when either edge has no length).
double cornerAngle(const Vector& a, const Vector& b) {
    return std::atan2(length(cross(a, b)), dot(a, b));
}

} // namespace

AngleWeightedNormals::AngleWeightedNormals(std::size_t faceHint) {
    corners_.reserve(faceHint * 3);
    std::size_t slots = 1024;
    while (slots < faceHint) slots *= 2; // about two slots per vertex of a closed mesh
    slots_.assign(slots, 0);
}

void AngleWeightedNormals::grow() {
    std::vector<std::uint32_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint32_t vertex = 0; vertex < positions_.size(); ++vertex) {
        std::size_t at = hashOf(positions_[vertex]) & mask;
        while (slots_[at] != 0) at = (at + 1) & mask;
        slots_[at] = vertex + 1;
    }
}

std::uint32_t AngleWeightedNormals::join(const Vector& position) {
    // -0 + 0 is +0: both zeros hash and compare as one position.
    const Vector p{position.x + 0.0, position.y + 0.0, position.z + 0.0};
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hashOf(p) & mask;
    while (slots_[at] != 0) {
        const std::uint32_t vertex = slots_[at] - 1;
        if (samePosition(positions_[vertex], p)) return vertex;
        at = (at + 1) & mask;
    }
    if (positions_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::bad_alloc();
    const auto vertex = static_cast<std::uint32_t>(positions_.size());
    positions_.push_back(p);
    normals_.push_back(Vector{0.0, 0.0, 0.0});
    slots_[at] = vertex + 1;
    if (positions_.size() * 2 > slots_.size()) grow(); // at most half full
    return vertex;
}

void AngleWeightedNormals::addFace(const Vector corners[3]) {
    std::uint32_t vertices[3];
    for (int k = 0; k < 3; ++k) {
        vertices[k] = join(corners[k]);
        corners_.push_back(vertices[k]);
    }
    Vector unit = cross(sub(corners[1], corners[0]), sub(corners[2], corners[0]));
    VecNorm(&unit);
    if (!isFiniteVector(unit)) return; // no face normal: nothing to add
    for (int k = 0; k < 3; ++k) {
        const Vector& here = corners[k];
        const double angle = cornerAngle(sub(corners[(k + 1) % 3], here), sub(corners[(k + 2) % 3], here));
        Vector& sum = normals_[vertices[k]];
        sum = add(sum, scale(unit, angle));
    }
}

} // namespace korvel
