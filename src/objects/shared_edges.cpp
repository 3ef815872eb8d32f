// shared_edges.cpp - the shared edges of the flat faces, found by sorting edge keys.
#include "objects/shared_edges.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "objects/patch.h"
#include "objects/polygon.h"
#include "objects/triangle.h"
#include "objects/watertight.h"

namespace korvel {

namespace {

// The corners of a flat face, or none for the other kinds and for degenerate faces.
int faceCorners(const Object* o, const Vector*& corners) {
    switch (o->type) {
    case TYPE_TRIANGLE: {
        const Triangle* t = static_cast<const Triangle*>(o);
        corners = t->vertices;
        return t->degenerate() ? 0 : 3;
    }
    case TYPE_PATCH: {
        const Patch* p = static_cast<const Patch*>(o);
        corners = p->vertices;
        return p->degenerate ? 0 : 3;
    }
    case TYPE_POLYGON: {
        const Polygon* p = static_cast<const Polygon*>(o);
        corners = p->vertices;
        return p->degenerate ? 0 : p->vertexCount;
    }
    default: corners = nullptr; return 0;
    }
}

bool sameCorner(const Vector& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// Equal corners hash alike: -0 is taken as 0.
std::uint64_t cornerHash(const Vector& v) {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (double c : {v.x + 0.0, v.y + 0.0, v.z + 0.0}) {
        std::uint64_t bits;
        std::memcpy(&bits, &c, sizeof bits);
        h = mix(h ^ bits);
    }
    return h;
}

struct EdgeKey {
    std::uint64_t hash;
    Object* face;
    int edge; /**< from corner `edge` to the next */
};

// Records the edge as shared on the face, when the face keeps such marks.
void markShared(Object* face, int edge) {
    if (face->type == TYPE_TRIANGLE) static_cast<Triangle*>(face)->sharedEdge[edge] = 1;
    else if (face->type == TYPE_POLYGON) static_cast<Polygon*>(face)->sharedEdge[edge] = 1;
}

} // namespace

void markSharedEdges(Object* first) {
    std::size_t edges = 0;
    for (const Object* o = first; o; o = o->next) {
        const Vector* v = nullptr;
        edges += static_cast<std::size_t>(faceCorners(o, v));
    }
    std::vector<EdgeKey> keys;
    keys.reserve(edges);
    for (Object* o = first; o; o = o->next) {
        const Vector* v = nullptr;
        const int n = faceCorners(o, v);
        for (int k = 0; k < n; ++k) {
            const std::uint64_t a = cornerHash(v[k]);
            const std::uint64_t b = cornerHash(v[k + 1 == n ? 0 : k + 1]);
            keys.push_back({mix(std::min(a, b) ^ mix(std::max(a, b))), o, k});
        }
    }
    std::sort(keys.begin(), keys.end(), [](const EdgeKey& x, const EdgeKey& y) { return x.hash < y.hash; });
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t end = i + 1;
        while (end < keys.size() && keys[end].hash == keys[i].hash) ++end;
        // Every pair of a run of equal hashes, compared exactly.
        for (std::size_t p = i; p < end; ++p) {
            const Vector* u = nullptr;
            const int nu = faceCorners(keys[p].face, u);
            const Vector& u0 = u[keys[p].edge];
            const Vector& u1 = u[keys[p].edge + 1 == nu ? 0 : keys[p].edge + 1];
            for (std::size_t q = p + 1; q < end; ++q) {
                const Vector* w = nullptr;
                const int nw = faceCorners(keys[q].face, w);
                const Vector& w0 = w[keys[q].edge];
                const Vector& w1 = w[keys[q].edge + 1 == nw ? 0 : keys[q].edge + 1];
                if ((sameCorner(u0, w0) && sameCorner(u1, w1)) || (sameCorner(u0, w1) && sameCorner(u1, w0))) {
                    markShared(keys[p].face, keys[p].edge);
                    markShared(keys[q].face, keys[q].edge);
                }
            }
        }
        i = end;
    }
}

bool secondLookVetoed(const Object* nearestFace, const Object* secondFace, const Ray& ray) {
    const Vector* u = nullptr;
    const Vector* w = nullptr;
    const int nu = faceCorners(nearestFace, u);
    const int nw = faceCorners(secondFace, w);
    bool touching = false;
    for (int i = 0; i < nu && !touching; ++i)
        for (int j = 0; j < nw && !touching; ++j) touching = sameCorner(u[i], w[j]);
    if (!touching) return false;
    const bool inside = nu == 3 ? watertightTriangle(u, ray) : watertightOutline(u, nu, ray);
    return !inside;
}

} // namespace korvel
