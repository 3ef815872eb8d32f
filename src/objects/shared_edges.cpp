// shared_edges.cpp - the shared edges of the flat faces, found by sorting edge keys.
#include "objects/shared_edges.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "objects/patch.h"
#include "objects/polygon.h"
#include "objects/triangle.h"
#include "objects/watertight.h"
#include "scene/arena.h"
#include "scene/parallel.h"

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

std::uint64_t bitsOf(double value) {
    value += 0.0; // -0 is taken as 0
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Equal corners hash alike. Two different corners hash alike with a chance of 2^-64: the
// corners of an edge are compared by these hashes, so that finding the shared edges reads
// the faces once, in list order, and never again.
std::uint64_t cornerHash(const Vector& v) {
    const std::uint64_t x = bitsOf(v.x), y = bitsOf(v.y), z = bitsOf(v.z);
    return mix(mix(x ^ 0x9e3779b97f4a7c15ULL) ^ y) ^ mix(z + 0x632be59bd9b4e019ULL);
}

// An edge of a face: the hashes of its two corners, the smaller first, and which face
// (its place in the list of faces) and which edge of it (from corner `edge` to the next).
struct EdgeKey {
    std::uint64_t low;
    std::uint64_t high;
    std::uint32_t face;
    std::uint32_t edge;
};

bool before(const EdgeKey& a, const EdgeKey& b) { return a.low < b.low || (a.low == b.low && a.high < b.high); }

// A transient array of keys from allocChunk: a million faces make tens of megabytes, which
// would otherwise be faulted in page by page.
struct KeyArray {
    EdgeKey* data = nullptr;
    explicit KeyArray(std::size_t count) {
        data = static_cast<EdgeKey*>(allocChunk(count * sizeof(EdgeKey)));
        if (!data) throw std::bad_alloc();
    }
    ~KeyArray() { std::free(data); }
    KeyArray(const KeyArray&) = delete;
    KeyArray& operator=(const KeyArray&) = delete;
};

// Spreads keys[0 .. count) over 256 buckets of scratch by the top byte of `low`, keeping their
// order within a bucket; bucket b is then scratch[top[b] .. top[b + 1]).
void spreadByTopByte(const EdgeKey* keys, EdgeKey* scratch, std::size_t count, std::size_t top[257]) {
    std::fill(top, top + 257, std::size_t{0});
    for (std::size_t i = 0; i < count; ++i) ++top[(keys[i].low >> 56) + 1];
    for (int d = 1; d < 257; ++d) top[d] += top[d - 1];
    std::size_t next[256];
    std::copy(top, top + 256, next);
    for (std::size_t i = 0; i < count; ++i) scratch[next[keys[i].low >> 56]++] = keys[i];
}

// Sorts the bucket scratch[first .. end) by (low, high) into keys[first .. end): spread by the
// next byte of `low`, so that each pass writes to few places at once, then each small part on
// its own.
void sortBucket(EdgeKey* keys, const EdgeKey* scratch, std::size_t first, std::size_t end) {
    std::size_t within[257] = {};
    for (std::size_t i = first; i < end; ++i) ++within[((scratch[i].low >> 48) & 0xFF) + 1];
    for (int d = 1; d < 257; ++d) within[d] += within[d - 1];
    std::size_t next[256];
    for (int d = 0; d < 256; ++d) next[d] = first + within[d];
    for (std::size_t i = first; i < end; ++i) keys[next[(scratch[i].low >> 48) & 0xFF]++] = scratch[i];
    for (int d = 0; d < 256; ++d) std::sort(keys + first + within[d], keys + first + within[d + 1], before);
}

// Records the edge as shared on the face, when the face keeps such marks.
void markShared(Object* face, int edge) {
    if (face->type == TYPE_TRIANGLE) static_cast<Triangle*>(face)->sharedEdge[edge] = 1;
    else if (face->type == TYPE_POLYGON) static_cast<Polygon*>(face)->sharedEdge[edge] = 1;
}

} // namespace

void markSharedEdges(Object* first, int threads) {
    std::size_t faceCount = 0, edgeCount = 0;
    for (const Object* o = first; o; o = o->next) {
        const Vector* v = nullptr;
        const int n = faceCorners(o, v);
        faceCount += n > 0 ? 1 : 0;
        edgeCount += static_cast<std::size_t>(n);
    }
    if (faceCount < 2) return;
    // The faces in list order, and where each one's edge keys start.
    std::vector<Object*> faces;
    std::vector<std::size_t> firstKey;
    faces.reserve(faceCount);
    firstKey.reserve(faceCount);
    std::size_t count = 0;
    for (Object* o = first; o; o = o->next) {
        const Vector* v = nullptr;
        const int n = faceCorners(o, v);
        if (n == 0) continue;
        faces.push_back(o);
        firstKey.push_back(count);
        count += static_cast<std::size_t>(n);
    }
    KeyArray keys(edgeCount), scratch(edgeCount);
    // Hashing the corners is most of the work; the faces are cut into parts, a part a task.
    constexpr std::size_t kFacesPerPart = 16384;
    const int parts = static_cast<int>((faceCount + kFacesPerPart - 1) / kFacesPerPart);
    forEachOnThreads(parts, threads, [&](int part) {
        const std::size_t from = static_cast<std::size_t>(part) * kFacesPerPart;
        const std::size_t to = std::min(faceCount, from + kFacesPerPart);
        for (std::size_t f = from; f < to; ++f) {
            const Vector* v = nullptr;
            const int n = faceCorners(faces[f], v);
            EdgeKey* key = keys.data + firstKey[f];
            const std::uint64_t firstHash = cornerHash(v[0]);
            std::uint64_t a = firstHash;
            for (int k = 0; k < n; ++k) {
                const std::uint64_t b = k + 1 == n ? firstHash : cornerHash(v[k + 1]);
                key[k] = {a < b ? a : b, a < b ? b : a, static_cast<std::uint32_t>(f), static_cast<std::uint32_t>(k)};
                a = b;
            }
        }
    });
    // Equal keys share their top byte, so each bucket is sorted and read on its own. Two
    // faces' marks never share a byte, so buckets on different threads never write the same.
    std::size_t top[257];
    spreadByTopByte(keys.data, scratch.data, count, top);
    forEachOnThreads(256, threads, [&](int b) {
        sortBucket(keys.data, scratch.data, top[b], top[b + 1]);
        const EdgeKey* k = keys.data;
        for (std::size_t i = top[b]; i < top[b + 1];) {
            std::size_t end = i + 1;
            while (end < top[b + 1] && k[end].low == k[i].low && k[end].high == k[i].high) ++end;
            if (end - i >= 2) {
                for (std::size_t e = i; e < end; ++e) markShared(faces[k[e].face], static_cast<int>(k[e].edge));
            }
            i = end;
        }
    });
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
