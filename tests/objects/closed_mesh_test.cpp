// Closed meshes stay closed: rays from inside a geodesic sphere of 5120 triangles with its corners moved at
// random, aimed exactly at every corner and at points along every edge, must all meet the
// mesh, on a face that shares the corner or edge aimed at. The same for the sphere as
// smooth triangles (patches) and as a mesh of polygons. A ray through a shared edge that
// both faces' own tests round away shows here as a ray that meets nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <random>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "accel/bound.h"
#include "accel/intersec.h"
#include "accel/pqueue.h"
#include "objects/patch.h"
#include "objects/polygon.h"
#include "objects/ray_table.h"
#include "objects/triangle.h"
#include "scene/arena.h"
#include "scene/scene.h"
#include "scene/vector.h"

using namespace korvel;
using korvel::testing::unitRay;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A closed surface as corners and faces (corner indices, any count of at least three).
struct MeshData {
    std::vector<Vector> corners;
    std::vector<std::vector<int>> faces;
};

// A geodesic sphere: an icosahedron whose faces are split in four `levels` times, its
// corners pushed out to the sphere, then every corner moved at random by up to `jitter`
// times the shortest edge along each axis.
MeshData perturbedTriangleSphere(int levels, double radius, double jitter, unsigned seed) {
    MeshData m;
    const double g = (1.0 + std::sqrt(5.0)) / 2.0;
    const double ico[12][3] = {{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
                               {0, -1, -g}, {0, 1, -g}, {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
    for (const auto& c : ico) m.corners.push_back({c[0], c[1], c[2]});
    m.faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
               {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
               {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<int, int>, int> middle;
        auto midpoint = [&](int a, int b) {
            const std::pair<int, int> key{std::min(a, b), std::max(a, b)};
            const auto found = middle.find(key);
            if (found != middle.end()) return found->second;
            m.corners.push_back(scale(add(m.corners[a], m.corners[b]), 0.5));
            return middle[key] = static_cast<int>(m.corners.size()) - 1;
        };
        std::vector<std::vector<int>> split;
        for (const std::vector<int>& f : m.faces) {
            const int ab = midpoint(f[0], f[1]), bc = midpoint(f[1], f[2]), ca = midpoint(f[2], f[0]);
            split.push_back({f[0], ab, ca});
            split.push_back({f[1], bc, ab});
            split.push_back({f[2], ca, bc});
            split.push_back({ab, bc, ca});
        }
        m.faces = split;
    }
    for (Vector& c : m.corners) {
        VecNorm(&c);
        c = scale(c, radius);
    }
    double shortest = kFar;
    for (const std::vector<int>& f : m.faces)
        for (int k = 0; k < 3; ++k) shortest = std::min(shortest, length(sub(m.corners[f[k]], m.corners[f[(k + 1) % 3]])));
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> shake(-jitter * shortest, jitter * shortest);
    for (Vector& c : m.corners) c = {c.x + shake(rng), c.y + shake(rng), c.z + shake(rng)};
    return m;
}

// A sphere of flat quads between latitude rings and meridians placed at random, closed by one
// polygon at each pole. Quads between two parallel circles and two meridians are planar, so
// moving the rings and meridians at random keeps every face flat.
MeshData perturbedPolygonSphere(int rings, int segments, double radius, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> shake(-0.3, 0.3);
    std::vector<double> theta, phi;
    for (int i = 1; i < rings; ++i) theta.push_back(kPi * (i + shake(rng)) / rings);
    for (int j = 0; j < segments; ++j) phi.push_back(2.0 * kPi * (j + shake(rng)) / segments);
    MeshData m;
    const int n = static_cast<int>(theta.size());
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < segments; ++j) {
            m.corners.push_back({radius * std::sin(theta[i]) * std::cos(phi[j]), radius * std::cos(theta[i]),
                                 radius * std::sin(theta[i]) * std::sin(phi[j])});
        }
    }
    auto at = [&](int ring, int j) { return ring * segments + (j % segments); };
    std::vector<int> north, south;
    for (int j = 0; j < segments; ++j) {
        north.push_back(at(0, j));
        south.push_back(at(n - 1, segments - 1 - j));
    }
    m.faces.push_back(north);
    m.faces.push_back(south);
    for (int i = 0; i + 1 < n; ++i) {
        for (int j = 0; j < segments; ++j) m.faces.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)});
    }
    return m;
}

enum class Kind { Triangle, Patch, Polygon };

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Triangle: return "triangle";
    case Kind::Patch: return "patch";
    default: return "polygon";
    }
}

// A scene the test makes; build() builds its hierarchy over what was made.
struct MadeScene {
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    std::unique_ptr<ElementStore> into = std::make_unique<ElementStore>(scene->records);
    void fresh() {
        into.reset();
        scene = std::make_unique<Scene>();
        into = std::make_unique<ElementStore>(scene->records);
    }
    void build() {
        takeElements(*scene, *into);
        buildBoundingSlabs(*scene);
    }
};

// Makes the faces as primitives of `kind` in `made` and builds the hierarchy. Returns each
// face's record.
std::vector<const Object*> makeScene(MadeScene& made, const MeshData& m, Kind kind) {
    ElementStore& into = *made.into;
    std::vector<const Object*> records;
    for (const std::vector<int>& f : m.faces) {
        if (kind == Kind::Polygon) {
            Vector* vertices = into.makeArray<Vector>(f.size());
            for (std::size_t k = 0; k < f.size(); ++k) vertices[k] = m.corners[f[k]];
            records.push_back(makePolygon(into, vertices, static_cast<int>(f.size())));
        } else if (kind == Kind::Patch) {
            PatchPair pairs[3];
            for (int k = 0; k < 3; ++k) pairs[k] = {m.corners[f[k]], m.corners[f[k]]};
            records.push_back(makePatch(into, pairs));
        } else {
            const Vector vertices[3] = {m.corners[f[0]], m.corners[f[1]], m.corners[f[2]]};
            records.push_back(makeTriangle(into, vertices));
        }
    }
    made.build();
    return records;
}

struct ClosedMeshCase {
    const char* name;
    Kind kind;
    MeshData mesh;
    double radius;
};

void PrintTo(const ClosedMeshCase& c, std::ostream* os) { *os << c.name; }

class ClosedMeshTest : public ::testing::TestWithParam<ClosedMeshCase>, protected MadeScene {};

TEST_P(ClosedMeshTest, RaysAtCornersAndEdgesMeetAFaceThatSharesThem) {
    const ClosedMeshCase& c = GetParam();
    const MeshData& m = c.mesh;
    const std::vector<const Object*> records = makeScene(*this, m, c.kind);

    // Which faces share each corner and each edge.
    std::vector<std::set<const Object*>> atCorner(m.corners.size());
    std::map<std::pair<int, int>, std::set<const Object*>> atEdge;
    for (std::size_t f = 0; f < m.faces.size(); ++f) {
        const std::vector<int>& face = m.faces[f];
        for (std::size_t k = 0; k < face.size(); ++k) {
            const int a = face[k];
            const int b = face[(k + 1) % face.size()];
            atCorner[a].insert(records[f]);
            atEdge[{std::min(a, b), std::max(a, b)}].insert(records[f]);
        }
    }
    for (const auto& [edge, faces] : atEdge) ASSERT_EQ(faces.size(), 2u) << "the mesh is not closed";

    // Origins inside, near the centre; targets every corner and five points along every edge.
    const double r = c.radius;
    const Vector origins[] = {{0.0, 0.0, 0.0}, {0.1 * r, -0.06 * r, 0.08 * r}, {-0.14 * r, 0.12 * r, -0.04 * r}};
    const double along[] = {0.5, 0.25, 0.75, 0.125, 0.6180339887498949};
    PriorityQueue queue(4096);
    int rays = 0, failures = 0;
    std::string first;
    auto shoot = [&](const Vector& origin, const Vector& target, const std::set<const Object*>& allowed,
                     const char* what) {
        Ray ray{origin, sub(target, origin)};
        VecNorm(&ray.direction);
        Hit hit;
        ++rays;
        const int met = intersect(scene->objects, ray, kFar, hit, nullptr, queue);
        if (met && allowed.count(hit.object)) return;
        if (failures++ == 0) {
            char text[200];
            std::snprintf(text, sizeof text, "%s at (%.17g, %.17g, %.17g) from (%g, %g, %g): %s", what, target.x,
                          target.y, target.z, origin.x, origin.y, origin.z, met ? "met another face" : "met nothing");
            first = text;
        }
    };
    for (const Vector& origin : origins) {
        for (std::size_t k = 0; k < m.corners.size(); ++k) shoot(origin, m.corners[k], atCorner[k], "corner");
        for (const auto& [edge, faces] : atEdge) {
            const Vector& a = m.corners[edge.first];
            const Vector& b = m.corners[edge.second];
            for (double s : along) shoot(origin, add(a, scale(sub(b, a), s)), faces, "edge");
        }
    }
    EXPECT_EQ(failures, 0) << failures << " of " << rays << " rays into the " << kindName(c.kind)
                           << " mesh went astray; the first: " << first;
}

INSTANTIATE_TEST_SUITE_P(
    Spheres, ClosedMeshTest,
    ::testing::Values(
        ClosedMeshCase{"triangles", Kind::Triangle, perturbedTriangleSphere(4, 3.0, 0.15, 7), 3.0},
        ClosedMeshCase{"triangles_far_out", Kind::Triangle, perturbedTriangleSphere(4, 250.0, 0.15, 11), 250.0},
        ClosedMeshCase{"patches", Kind::Patch, perturbedTriangleSphere(4, 3.0, 0.15, 13), 3.0},
        ClosedMeshCase{"polygons", Kind::Polygon, perturbedPolygonSphere(36, 56, 3.0, 17), 3.0}),
    [](const ::testing::TestParamInfo<ClosedMeshCase>& info) { return std::string(info.param.name); });

// The search and the second look: a hit only the second look found counts when the faces'
// own tests leave the ray to something farther or to nothing, except that a neighbour's
// 0.001 band that already covers the ray keeps it.
class SecondLookSearch : public ::testing::Test, protected MadeScene {
protected:
    Triangle* triangleOf(Vector a, Vector b, Vector c) {
        const Vector vertices[3] = {a, b, c};
        return makeTriangle(*into, vertices);
    }
    const Object* nearest(const Ray& ray) {
        Hit hit;
        return intersect(scene->objects, ray, kFar, hit, nullptr, queue) ? hit.object : nullptr;
    }
    PriorityQueue queue{256};
};

// A ray through the strip along a shared edge that the crossing count takes from one face
// (A, its hypotenuse crossed on the right) while the other face's band does not reach it:
// the second look's hit on A, not the floor far below, is what the ray meets.
TEST_F(SecondLookSearch, AGapBetweenTwoFacesIsClosed) {
    const Triangle* a = triangleOf({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
    // B folds steeply down from the shared edge: seen along x, it lies left of that edge.
    const Triangle* b = triangleOf({2, 0, 0}, {0, 2, 0}, {2, 2, -6});
    const Triangle* floor = triangleOf({-50, -50, -20}, {50, -50, -20}, {0, 50, -20});
    build();
    EXPECT_EQ(nearest(unitRay({0.999, 1, 5}, {0, 0, -1})), a);
    EXPECT_EQ(nearest(unitRay({0.9995, 1, 5}, {0, 0, -1})), a) << "the strip along the shared edge";
    EXPECT_EQ(nearest(unitRay({1.0005, 1, 5}, {0, 0, -1})), b);
    EXPECT_EQ(nearest(unitRay({1.1, 1, 5}, {0, 0, -1})), b);
    EXPECT_EQ(nearest(unitRay({3, 1, 5}, {0, 0, -1})), floor);
}

// The same strip when the neighbour's band covers it (B nearly in A's plane, seen along z
// too, the edge on its left): B's band hit stays, although A's second look meets the ray a
// little nearer.
TEST_F(SecondLookSearch, ANeighboursBandKeepsTheRay) {
    const Triangle* a = triangleOf({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
    const Triangle* b = triangleOf({2, 0, 0}, {2, 2, 0.5}, {0, 2, 0});
    build();
    ASSERT_EQ(a->sharedEdge[1], 1);
    const Ray ray = unitRay({0.9995, 1, 5}, {0, 0, -1});
    Hit onA, onB;
    ASSERT_EQ(objectIntersect(*a, ray, onA), 2);
    ASSERT_EQ(objectIntersect(*b, ray, onB), 1);
    ASSERT_LT(onA.t, onB.t);
    EXPECT_EQ(nearest(ray), b);
}

// Faces seen through the strip, behind it: one touching A at a corner but met inside
// itself, one touching nothing. Either is a surface seen through a gap: A is what the ray
// meets. With the edge not shared, the strip is the crossing count's and the ray goes on.
TEST_F(SecondLookSearch, SurfacesBehindTheStripAreHidden) {
    for (bool touching : {true, false}) {
        SCOPED_TRACE(touching);
        fresh();
        Triangle* a = triangleOf({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
        const Triangle* behind = touching ? triangleOf({0, 0, 0}, {4, 0, -1}, {0, 4, -1})
                                          : triangleOf({-1, -1, -1}, {4, 0, -1}, {0, 4, -1});
        build();
        const Ray ray = unitRay({0.9995, 1, 5}, {0, 0, -1});
        EXPECT_EQ(nearest(ray), behind) << "a lone edge: the band is the crossing count's";
        a->sharedEdge[1] = 1;
        EXPECT_EQ(nearest(ray), a) << "a shared edge: the strip is closed";
    }
}

} // namespace
