// The search of --fast-search against the walk over the bounding slabs: on random scenes of
// every primitive kind, the same hit (object, distance, side, normal) and the same shadow
// answer, ray by ray.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "accel/bound.h"
#include "accel/fast_search.h"
#include "accel/intersec.h"
#include "objects/cone.h"
#include "objects/patch.h"
#include "objects/plane.h"
#include "objects/polygon.h"
#include "objects/ring.h"
#include "objects/sphere.h"
#include "objects/triangle.h"
#include "queue_reports.h"
#include "scene/arena.h"
#include "scene/scene.h"
#include "scene/vector.h"

using namespace korvel;
using korvel::testing_support::expectOutOfSpace;

namespace {

// What a random scene holds.
enum Kinds : unsigned {
    kSpheres = 1u << 0,
    kPlanes = 1u << 1,
    kRings = 1u << 2,   // rings and discs
    kCones = 1u << 3,   // cones and cylinders
    kTriangles = 1u << 4,
    kPolygons = 1u << 5,
    kPatches = 1u << 6,
    kMesh = 1u << 7,    // a grid of flat triangles sharing their edges
    kAll = 0xFFu,
};

struct SceneCase {
    const char* name;
    unsigned kinds;
    int count;         // primitives of each kind asked for (a mesh: cells per side)
    double size;       // the scene's extent; positions and sizes scale with it
    double offset;     // where its centre lies on every axis
    int copies;        // each primitive made this many times, exactly alike
    bool grid;         // positions and sizes on a coarse grid: touching and coinciding boxes
    bool axisRays;     // most rays run along one or two axes
    bool expectWalked; // the case is built to meet ties: some rays must be searched again
};

std::ostream& operator<<(std::ostream& out, const SceneCase& c) { return out << c.name; }

class FastSearchTest : public ::testing::TestWithParam<SceneCase> {
protected:
    Scene scene;
    ElementStore into{scene.records};
    std::deque<std::vector<Vector>> corners; // polygon vertex arrays live as long as the scene
    std::mt19937_64 random{12345};

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); }
    // A coordinate of the scene: on a grid of eighths of the size when the case asks for one.
    double coordinate(const SceneCase& c) {
        double u = uniform(-0.5, 0.5);
        if (c.grid) u = std::round(u * 8.0) / 8.0;
        return c.offset + u * c.size;
    }
    Vector point(const SceneCase& c) { return {coordinate(c), coordinate(c), coordinate(c)}; }
    double length(const SceneCase& c, double lo, double hi) {
        double u = uniform(lo, hi);
        if (c.grid) u = std::max(1.0 / 16.0, std::round(u * 16.0) / 16.0);
        return u * c.size;
    }
    Vector unit() {
        Vector v;
        do v = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        while (dot(v, v) < 1e-6 || dot(v, v) > 1.0);
        VecNorm(&v);
        return v;
    }

    void makeOne(const SceneCase& c, unsigned kind) {
        const Vector p = point(c);
        switch (kind) {
        case kSpheres: makeSphere(into, p.x, p.y, p.z, length(c, 0.01, 0.12)); break;
        case kPlanes: {
            // Planes along the axes meet the axis-parallel rays edge-on and face-on.
            Vector n = unit();
            if (c.axisRays || c.grid) n = Vector{0.0, 0.0, 0.0}, (&n.x)[random() % 3] = 1.0;
            makePlane(into, n.x, n.y, n.z, -dot(n, p));
            break;
        }
        case kRings: {
            const Vector n = c.grid ? Vector{0.0, 1.0, 0.0} : unit();
            const double outer = length(c, 0.02, 0.12);
            makeRing(into, p.x, p.y, p.z, n.x, n.y, n.z, random() % 2 ? 0.0 : outer / 3.0, outer);
            break;
        }
        case kCones: {
            Vector cap = add(p, scale(c.grid ? Vector{0.0, 0.0, 1.0} : unit(), length(c, 0.05, 0.2)));
            const double r = length(c, 0.01, 0.08);
            makeCone(into, p.x, p.y, p.z, r, cap.x, cap.y, cap.z, random() % 2 ? r : r / 2.0);
            break;
        }
        case kTriangles: {
            const Vector v[3] = {p, add(p, scale(unit(), length(c, 0.03, 0.15))),
                                 add(p, scale(unit(), length(c, 0.03, 0.15)))};
            makeTriangle(into, v);
            break;
        }
        case kPolygons: {
            // A flat quadrilateral: a square in a random (or axis) plane.
            Vector a = c.grid ? Vector{1.0, 0.0, 0.0} : unit();
            Vector b = cross(a, c.grid ? Vector{0.0, 1.0, 0.0} : unit());
            VecNorm(&b);
            const double s = length(c, 0.03, 0.15);
            corners.push_back({p, add(p, scale(a, s)), add(add(p, scale(a, s)), scale(b, s)), add(p, scale(b, s))});
            makePolygon(into, corners.back().data(), 4);
            break;
        }
        case kPatches: {
            PatchPair pairs[3];
            pairs[0].vertex = p;
            pairs[1].vertex = add(p, scale(unit(), length(c, 0.03, 0.15)));
            pairs[2].vertex = add(p, scale(unit(), length(c, 0.03, 0.15)));
            for (PatchPair& pair : pairs) pair.normal = unit();
            checkPatch(pairs);
            makePatch(into, pairs);
            break;
        }
        default: break;
        }
    }

    // A height field of flat triangles over the scene's square: neighbours share edges.
    void makeMesh(const SceneCase& c) {
        const int n = c.count;
        auto at = [&](int i, int j) {
            const double x = c.offset + (static_cast<double>(i) / n - 0.5) * c.size;
            const double z = c.offset + (static_cast<double>(j) / n - 0.5) * c.size;
            const double y = c.offset + 0.1 * c.size * std::sin(3.0 * i / n) * std::cos(2.0 * j / n);
            return Vector{x, y, z};
        };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const Vector a[3] = {at(i, j), at(i + 1, j), at(i + 1, j + 1)};
                const Vector b[3] = {at(i, j), at(i + 1, j + 1), at(i, j + 1)};
                makeTriangle(into, a);
                makeTriangle(into, b);
            }
    }

    void makeScene(const SceneCase& c) {
        for (unsigned kind = 1; kind < kMesh; kind <<= 1) {
            if (!(c.kinds & kind)) continue;
            // A few planes are enough: they are in the way of every ray.
            const int count = kind == kPlanes ? 3 : c.count;
            for (int i = 0; i < count; ++i) {
                const std::mt19937_64 saved = random;
                for (int k = 0; k < c.copies; ++k) {
                    random = saved; // the same draws: a copy exactly alike
                    makeOne(c, kind);
                }
            }
        }
        if (c.kinds & kMesh) makeMesh(c);
        takeElements(scene, into);
        buildBoundingSlabs(scene);
    }

    // A ray from inside the scene, from outside it, or from far away; along axes when asked.
    Ray makeRay(const SceneCase& c) {
        Ray ray;
        const int where = static_cast<int>(random() % 8);
        ray.origin = where < 5 ? point(c) : add(point(c), scale(unit(), c.size * (where == 7 ? 1e3 : 2.0)));
        if (c.axisRays && random() % 4 != 0) {
            ray.direction = {0.0, 0.0, 0.0};
            const int axis = static_cast<int>(random() % 3);
            (&ray.direction.x)[axis] = random() % 2 ? 1.0 : -1.0;
            if (random() % 3 == 0) { // along a diagonal of two axes
                (&ray.direction.x)[(axis + 1) % 3] = random() % 2 ? 1.0 : -1.0;
                VecNorm(&ray.direction);
            }
        } else if (where == 7 || random() % 3 == 0) {
            // Aimed at a point of the scene, so that far rays meet something.
            ray.direction = sub(point(c), ray.origin);
            if (dot(ray.direction, ray.direction) == 0.0) ray.direction = unit();
            VecNorm(&ray.direction);
        } else {
            ray.direction = unit();
        }
        return ray;
    }

    // Primitives of the built scene, to leave one out now and then.
    std::vector<const Object*> primitives() const {
        std::vector<const Object*> out;
        std::vector<const Object*> pending{scene.objects};
        while (!pending.empty()) {
            const Object* e = pending.back();
            pending.pop_back();
            if (!e) continue;
            if (e->type != TYPE_BOUND) {
                out.push_back(e);
                continue;
            }
            const BoundNode* node = static_cast<const BoundNode*>(e);
            for (int i = 0; i < node->children.count; ++i) pending.push_back(node->childArray()[i]);
        }
        return out;
    }
};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_P(FastSearchTest, SameHitAndShadowAsTheWalk) {
    const SceneCase& c = GetParam();
    makeScene(c);
    const FastSearch fast(scene.objects, 2, 0);
    // Four boxes at a time, as on a processor without AVX2: the same answers.
    const FastSearch narrow(scene.objects, 1, 0, SIZE_MAX, 0, false);
    const std::vector<const Object*> prims = primitives();
    PriorityQueue queue(1 << 20);
    SearchStats stats;
    const FastSearch::Entry* hint = nullptr; /**< the last blocker, carried from ray to ray */
    int hits = 0, blocked = 0;
    const int rays = 4000;
    for (int n = 0; n < rays; ++n) {
        const Ray ray = makeRay(c);
        const Object* leaveOut = random() % 4 == 0 ? prims[random() % prims.size()] : nullptr;
        SCOPED_TRACE("ray " + std::to_string(n));

        Hit walked, found;
        const int w = intersect(scene.objects, ray, kFar, walked, leaveOut, queue);
        const int f = fast.nearest(ray, kFar, found, leaveOut, &stats);
        ASSERT_EQ(f, w);
        Hit narrowFound;
        ASSERT_EQ(narrow.nearest(ray, kFar, narrowFound, leaveOut, nullptr), w);
        if (w) {
            ++hits;
            ASSERT_EQ(found.object, walked.object);
            ASSERT_EQ(narrowFound.object, walked.object);
            ASSERT_TRUE(sameBits(found.t, walked.t)) << found.t << " " << walked.t;
            ASSERT_TRUE(sameBits(narrowFound.t, walked.t));
            ASSERT_EQ(found.enter, walked.enter);
            // Only a patch's hit carries a normal; other kinds leave the record's as it was.
            if (walked.object->type == TYPE_PATCH) {
                ASSERT_TRUE(sameBits(found.hitNormal.x, walked.hitNormal.x) &&
                            sameBits(found.hitNormal.y, walked.hitNormal.y) &&
                            sameBits(found.hitNormal.z, walked.hitNormal.z));
            }
        }

        // A shadow ray to a light somewhere along the ray: before, at and beyond the hit.
        const double limit = w && random() % 3 == 0 ? walked.t : uniform(0.0, 2.0) * c.size;
        Hit unused;
        const int shadowWalked = intersect(scene.objects, ray, limit, unused, leaveOut, queue);
        ASSERT_EQ(fast.blocked(ray, limit, leaveOut, &stats), shadowWalked) << "limit " << limit;
        ASSERT_EQ(narrow.blocked(ray, limit, leaveOut, nullptr), shadowWalked) << "limit " << limit;
        // With the last blocker of earlier rays tried first: the same answer; and a blocked
        // ray's own blocker settles it again.
        ASSERT_EQ(fast.blocked(ray, limit, leaveOut, &stats, &hint), shadowWalked) << "limit " << limit;
        const FastSearch::Entry* own = nullptr;
        ASSERT_EQ(fast.blocked(ray, limit, leaveOut, &stats, &own), shadowWalked);
        if (own) {
            const std::uint64_t hinted = stats.hinted;
            ASSERT_EQ(fast.blocked(ray, limit, leaveOut, &stats, &own), 1);
            ASSERT_EQ(stats.hinted, hinted + 1);
        }
        blocked += shadowWalked;
    }
    // The rays must meet things, and miss them, for the comparison to mean anything.
    EXPECT_GT(hits, rays / 20);
    EXPECT_LT(hits, rays);
    EXPECT_GT(blocked, 0);
    if (c.expectWalked) {
        EXPECT_GT(stats.fallbacks, 0u) << "no tie met: the fall-back went untested";
    }
}

const SceneCase kCases[] = {
    // name              kinds        count size     offset copies grid  axis   walked
    {"Spheres", kSpheres, 300, 10.0, 0.0, 1, false, false, false},
    // Enough for the hierarchy to be built on two threads.
    {"ManySpheres", kSpheres, 9000, 10.0, 0.0, 1, false, false, false},
    {"Planes", kPlanes | kSpheres, 20, 10.0, 0.0, 1, false, false, false},
    {"RingsAndDiscs", kRings, 300, 10.0, 0.0, 1, false, false, false},
    {"ConesAndCylinders", kCones, 300, 10.0, 0.0, 1, false, false, false},
    {"Triangles", kTriangles, 300, 10.0, 0.0, 1, false, false, false},
    {"Polygons", kPolygons, 300, 10.0, 0.0, 1, false, false, false},
    {"Patches", kPatches, 300, 10.0, 0.0, 1, false, false, false},
    {"SharedEdgeMesh", kMesh, 24, 10.0, 0.0, 1, false, false, false},
    {"EveryKind", kAll, 60, 10.0, 0.0, 1, false, false, false},
    {"Duplicated", kAll & ~kMesh & ~kPlanes, 40, 10.0, 0.0, 3, false, false, true},
    {"TouchingOnAGrid", kAll, 60, 10.0, 0.0, 1, true, false, false},
    {"AxisParallelRays", kAll, 60, 10.0, 0.0, 1, true, true, false},
    {"DuplicatedAxisParallel", kSpheres | kPolygons | kTriangles, 40, 10.0, 0.0, 2, true, true, true},
    {"Tiny", kAll, 60, 1e-4, 0.0, 1, false, false, false},
    {"Huge", kAll, 60, 1e6, 0.0, 1, false, false, false},
    {"FarFromTheOrigin", kAll, 60, 1.0, 3e4, 1, false, false, false},
};

INSTANTIATE_TEST_SUITE_P(RandomScenes, FastSearchTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

// Spheres nested around one centre: every ray from the middle crosses all their boxes, so the
// walk's queue of 100 runs out of space; the fast search has no queue and answers as a walk
// with room enough does.
TEST(FastSearchQueue, SceneThatOverflowsTheWalksQueueIsSearched) {
    Scene scene;
    ElementStore into{scene.records};
    for (int i = 0; i < 400; ++i) makeSphere(into, 0.0, 0.0, 0.0, 1.0 + 0.01 * ((i * 37) % 400));
    takeElements(scene, into);
    buildBoundingSlabs(scene);
    const Ray ray{{0.0, 0.0, 0.0}, {0.48, 0.6, 0.64}};
    PriorityQueue small(100);
    Hit hit;
    expectOutOfSpace([&] { intersect(scene.objects, ray, kFar, hit, nullptr, small); },
                     "400 nested boxes in a queue of 100");

    const FastSearch fast(scene.objects, 1, 0);
    Hit walked, found;
    PriorityQueue large(1000);
    ASSERT_EQ(intersect(scene.objects, ray, kFar, walked, nullptr, large), 1);
    ASSERT_EQ(fast.nearest(ray, kFar, found, nullptr, nullptr), 1);
    EXPECT_EQ(found.object, walked.object);
    EXPECT_EQ(found.t, walked.t);
    EXPECT_EQ(found.t, 1.0);
    EXPECT_EQ(fast.blocked(ray, 0.5, nullptr, nullptr), 0);
    EXPECT_EQ(fast.blocked(ray, 1.5, nullptr, nullptr), 1);

    // Fewer primitives than the second hierarchy is worth: the walk alone, with room enough.
    const FastSearch few(scene.objects, 1, 500);
    Hit viaWalk;
    ASSERT_EQ(few.nearest(ray, kFar, viaWalk, nullptr, nullptr), 1);
    EXPECT_EQ(viaWalk.object, walked.object);
    EXPECT_EQ(few.treePrimitives(), 0u);
    EXPECT_EQ(fast.treePrimitives(), 400u);

    // More primitives than the render's rays can repay (known from the element count, or
    // found by gathering them): the walk alone too.
    for (std::size_t elements : {std::size_t{0}, static_cast<std::size_t>(scene.primitives)}) {
        const FastSearch many(scene.objects, 1, 0, 100, elements);
        Hit viaMany;
        ASSERT_EQ(many.nearest(ray, kFar, viaMany, nullptr, nullptr), 1);
        EXPECT_EQ(viaMany.object, walked.object);
        EXPECT_EQ(many.treePrimitives(), 0u);
    }
}

// Rays the hierarchy cannot follow in float go to the walk, and get its answers: an origin
// far beyond the scene, a direction longer than 2, a direction not a number.
TEST(FastSearchWalked, RaysTheHierarchyCannotFollowAreWalked) {
    Scene scene;
    ElementStore into{scene.records};
    for (int i = 0; i < 64; ++i) makeSphere(into, 3.0 * (i % 4), 3.0 * (i / 4 % 4), 3.0 * (i / 16), 1.0);
    takeElements(scene, into);
    buildBoundingSlabs(scene);
    const FastSearch fast(scene.objects, 1, 0);
    ASSERT_EQ(fast.treePrimitives(), 64u);
    const double nan = std::nan("");
    struct Case {
        const char* name;
        Ray ray;
    };
    const Case cases[] = {
        {"origin beyond the reach", {{0.0, 0.0, -1e12}, {0.0, 0.0, 1.0}}},
        {"long direction", {{0.0, 0.0, -10.0}, {0.0, 0.0, 3.0}}},
        {"long diagonal direction", {{-10.0, -10.0, -10.0}, {1.5, 1.5, 1.5}}},
        {"direction not a number", {{0.0, 0.0, -10.0}, {nan, 0.0, 1.0}}},
    };
    PriorityQueue queue(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchStats stats;
        Hit walked, found;
        const int w = intersect(scene.objects, c.ray, kFar, walked, nullptr, queue);
        ASSERT_EQ(fast.nearest(c.ray, kFar, found, nullptr, &stats), w);
        if (w) {
            EXPECT_EQ(found.object, walked.object);
            EXPECT_TRUE(sameBits(found.t, walked.t));
        }
        Hit unused;
        const int shadow = intersect(scene.objects, c.ray, 1e13, unused, nullptr, queue);
        EXPECT_EQ(fast.blocked(c.ray, 1e13, nullptr, &stats), shadow);
        EXPECT_EQ(stats.fallbacks, 2u);
    }
}

// No primitive and one primitive: no tree, and the same answers as the walk's.
TEST(FastSearchSmall, EmptyAndSinglePrimitiveScenes) {
    const Ray ray{{0.0, 0.0, -5.0}, {0.0, 0.0, 1.0}};
    const FastSearch none(nullptr, 1, 0);
    Hit hit;
    EXPECT_EQ(none.nearest(ray, kFar, hit, nullptr, nullptr), 0);
    EXPECT_EQ(none.blocked(ray, kFar, nullptr, nullptr), 0);

    Scene scene;
    ElementStore into{scene.records};
    Sphere* sphere = makeSphere(into, 0.0, 0.0, 0.0, 1.0);
    takeElements(scene, into);
    buildBoundingSlabs(scene);
    const FastSearch one(scene.objects, 1, 0);
    ASSERT_EQ(one.nearest(ray, kFar, hit, nullptr, nullptr), 1);
    EXPECT_EQ(hit.object, sphere);
    EXPECT_EQ(hit.t, 4.0);
    EXPECT_EQ(one.nearest(ray, kFar, hit, sphere, nullptr), 0);
    EXPECT_EQ(one.blocked(ray, 4.0, nullptr, nullptr), 0); // a hit at the limit does not block
    EXPECT_EQ(one.blocked(ray, 4.5, nullptr, nullptr), 1);
}

} // namespace
