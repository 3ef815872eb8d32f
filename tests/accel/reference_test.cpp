// The build and the search against a plain reference written from the algorithm as first
// stated: the list split with recursion, the one-box slab test axis by axis (an axis the
// ray does not move along compares the origin with the planes), and the heap with
// pairwise swaps. Same scenes, same rays: the same tree, the same hits, the same
// queue left behind, and the same overflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "accel/bound.h"
#include "accel/intersec.h"
#include "accel/slab.h"
#include "objects/plane.h"
#include "objects/primitive.h"
#include "objects/sphere.h"
#include "objects/triangle.h"
#include "scene/error.h"
#include "scene/scene.h"
#include "scene/settings.h"
#include "scene/vector.h"
#include "scene/made_scene.h"

using namespace korvel;

namespace {

// ---- Reference build: its own records, linked and split as lists. ----

struct Ref {
    Ref* next = nullptr;
    Vector bmin{}, bmax{};
    const Object* primitive = nullptr; // null for a node
    int count = 0;
    Ref* first = nullptr;
};

struct RefBuild {
    std::vector<std::unique_ptr<Ref>> records;
    int total = 0;
    int axis = 0;
    double median = 0.0;
    int nodes = 0;

    static double component(const Vector& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

    void findAxis(Ref* first, int count) {
        double lowest[3] = {1e10, 1e10, 1e10}, highest[3] = {-1e10, -1e10, -1e10}, sum[3] = {0, 0, 0};
        Ref* e = first;
        for (int i = 0; i < count; ++i, e = e->next) {
            for (int k = 0; k < 3; ++k) {
                const double c = component(e->bmin, k) + component(e->bmax, k);
                if (c < lowest[k]) lowest[k] = c;
                if (c > highest[k]) highest[k] = c;
                sum[k] += c;
            }
        }
        double best = -1e10;
        for (int k = 0; k < 3; ++k) {
            if (highest[k] - lowest[k] > best) {
                best = highest[k] - lowest[k];
                axis = k;
            }
        }
        median = sum[axis] / count;
    }

    int sortAndSplit(Ref** head, int count) {
        if (count <= 0) return 0;
        if (count > kBunching) {
            findAxis(*head, count);
            Ref *low = nullptr, *lowLast = nullptr, *high = nullptr, *highLast = nullptr;
            int lowCount = 0, highCount = 0;
            Ref* e = *head;
            for (int i = 0; i < count; ++i) {
                Ref* following = e->next;
                if (median > component(e->bmin, axis) + component(e->bmax, axis)) {
                    if (!low) lowLast = e;
                    e->next = low, low = e, ++lowCount;
                } else {
                    if (!high) highLast = e;
                    e->next = high, high = e, ++highCount;
                }
                e = following;
            }
            Ref* rest = e;
            if (lowCount == 0) {
                for (int i = 0; i < count / 2; ++i) {
                    Ref* moved = high;
                    high = moved->next;
                    if (!low) lowLast = moved;
                    moved->next = low, low = moved, ++lowCount, --highCount;
                }
            } else if (highCount == 0) {
                for (int i = 0; i < count / 2; ++i) {
                    Ref* moved = low;
                    low = moved->next;
                    if (!high) highLast = moved;
                    moved->next = high, high = moved, ++highCount, --lowCount;
                }
            }
            *head = high;
            highLast->next = low;
            lowLast->next = rest;
            sortAndSplit(&highLast->next, lowCount);
            sortAndSplit(head, highCount);
            return 1;
        }
        if (count < 2) return 0;
        records.push_back(std::make_unique<Ref>());
        Ref* node = records.back().get();
        ++nodes;
        node->count = count;
        node->first = *head;
        total = total - count + 1;
        Ref* last = *head;
        for (int i = 1; i < count; ++i) last = last->next;
        *head = node;
        node->next = last->next;
        last->next = nullptr;
        node->bmin = {1e10, 1e10, 1e10};
        node->bmax = {-1e10, -1e10, -1e10};
        for (Ref* c = node->first; c; c = c->next) {
            if (c->bmin.x < node->bmin.x) node->bmin.x = c->bmin.x;
            if (c->bmin.y < node->bmin.y) node->bmin.y = c->bmin.y;
            if (c->bmin.z < node->bmin.z) node->bmin.z = c->bmin.z;
            if (c->bmax.x > node->bmax.x) node->bmax.x = c->bmax.x;
            if (c->bmax.y > node->bmax.y) node->bmax.y = c->bmax.y;
            if (c->bmax.z > node->bmax.z) node->bmax.z = c->bmax.z;
        }
        return 0;
    }

    // Builds over the scene's primitive list (read before the real build re-threads it).
    Ref* build(const std::vector<Object*>& primitives) {
        Ref* list = nullptr;
        Ref** link = &list;
        for (Object* p : primitives) {
            records.push_back(std::make_unique<Ref>());
            Ref* r = records.back().get();
            r->primitive = p;
            objectBounds(p, r->bmin, r->bmax);
            *link = r;
            link = &r->next;
        }
        total = static_cast<int>(primitives.size());
        while (sortAndSplit(&list, total)) {
        }
        return list;
    }
};

// Walks both trees together; maps every reference node to the real one.
void expectSameTree(const Ref* ref, const Object* real, std::map<const Ref*, const Object*>& nodes) {
    ASSERT_NE(real, nullptr);
    if (ref->primitive) {
        EXPECT_EQ(real, ref->primitive);
        return;
    }
    ASSERT_EQ(real->type, TYPE_BOUND);
    nodes[ref] = real;
    const BoundNode* node = static_cast<const BoundNode*>(real);
    ASSERT_EQ(node->children.count, ref->count);
    const Object* child = node->children.first;
    int i = 0;
    for (const Ref* c = ref->first; c; c = c->next, child = child->next, ++i) {
        ASSERT_EQ(node->childArray()[i], child);
        expectSameTree(c, child, nodes);
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_EQ(child, nullptr);
}

// ---- Reference search. ----

struct RefQueue {
    std::vector<std::pair<double, const Ref*>> slot;
    int count = 0;
    bool overflowed = false;

    explicit RefQueue(int capacity) : slot(static_cast<std::size_t>(capacity)) {}

    void insert(double key, const Ref* element) {
        if (++count >= static_cast<int>(slot.size())) {
            overflowed = true;
            return;
        }
        int i = count;
        slot[i] = {key, element};
        while (i > 1 && slot[i].first < slot[i / 2].first) {
            std::swap(slot[i], slot[i / 2]);
            i /= 2;
        }
    }

    std::pair<double, const Ref*> remove() {
        const auto top = slot[1];
        slot[1] = slot[count];
        --count;
        if (count < 2) return top;
        int i = 1;
        while (2 * i <= count) {
            int child = 2 * i;
            if (child != count && slot[child].first >= slot[child + 1].first) ++child;
            if (slot[i].first <= slot[child].first) break;
            std::swap(slot[i], slot[child]);
            i = child;
        }
        return top;
    }
};

void refEnqueue(const Ref* e, double limit, const Ray& ray, RefQueue& queue) {
    double tnear = -1e10, tfar = limit;
    const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double lo[3] = {e->bmin.x, e->bmin.y, e->bmin.z};
    const double hi[3] = {e->bmax.x, e->bmax.y, e->bmax.z};
    for (int i = 0; i < 3; ++i) {
        if (d[i] == 0.0) {
            if (o[i] < lo[i] || o[i] > hi[i]) return; // runs beside the box
            continue;
        }
        const double t1 = (lo[i] - o[i]) / d[i], t2 = (hi[i] - o[i]) / d[i];
        if (t1 < t2) {
            if (t2 < tfar) tfar = t2;
            if (t1 > tnear) tnear = t1;
        } else {
            if (t1 < tfar) tfar = t1;
            if (t2 > tnear) tnear = t2;
        }
        // The exit widened by 1 + 2^-50: a box met exactly on its boundary is crossed.
        const double wide = tfar * (1.0 + 0x1p-50);
        if (tnear > wide || wide < 0.001) return;
    }
    queue.insert(tnear, e);
}

int refIntersect(const Ref* root, const Ray& ray, double limit, Hit& hit, const Object* leaveOut, RefQueue& queue) {
    double best = limit;
    const Object* found = nullptr;
    queue.count = 0;
    queue.overflowed = false;
    refEnqueue(root, limit, ray, queue);
    while (queue.count != 0 && !queue.overflowed) {
        const auto [key, e] = queue.remove();
        if (key > best) break;
        if (!e->primitive) {
            for (const Ref* c = e->first; c && !queue.overflowed; c = c->next)
                if (c->primitive != leaveOut || !c->primitive) refEnqueue(c, limit, ray, queue);
        } else {
            Hit local;
            if (objectIntersect(e->primitive, ray, local) && local.t < best) {
                best = local.t;
                hit = local;
                found = e->primitive;
            }
        }
    }
    return found ? 1 : 0;
}

std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

using testing_support::MadeScene;

// The elements of the list from `first` on.
std::vector<Object*> listOf(Object* first) {
    std::vector<Object*> list;
    for (Object* o = first; o; o = o->next) list.push_back(o);
    return list;
}

// Builds both trees over the primitives made so far and checks they are the same.
const Ref* buildBoth(MadeScene& made, RefBuild& ref, std::map<const Ref*, const Object*>& nodes, int threads = 1) {
    Scene& scene = made.place();
    const int primitivesBefore = scene.primitives;
    const Ref* root = ref.build(listOf(scene.objects));
    const SlabBuild build = buildBoundingSlabs(scene, threads);
    expectSameTree(root, scene.objects, nodes);
    EXPECT_EQ(scene.objects->next, nullptr);
    EXPECT_EQ(scene.primitives, primitivesBefore + ref.nodes);
    EXPECT_EQ(build.total, ref.total);
    EXPECT_EQ(build.last.axis, ref.axis);
    EXPECT_EQ(bitsOf(build.last.median), bitsOf(ref.median));
    return root;
}

// A fresh scene for every test; a test that needs several makes one MadeScene for each.
struct ReferenceTest : ::testing::Test, MadeScene {
    void TearDown() override { useSlabKernel(bestSlabKernel()); }
};

// Spheres with many shared centres and equal boxes, flat triangles, and a floor plane whose
// box is the whole search range.
void makeMixedScene(ElementStore& into, std::mt19937_64& rng, int count) {
    std::uniform_real_distribution<double> coordinate(-8.0, 8.0);
    makePlane(into, 0.0, 1.0, 0.0, -9.0);
    for (int i = 0; i < count; ++i) {
        const double x = std::round(coordinate(rng)), y = std::round(coordinate(rng)), z = coordinate(rng);
        switch (rng() % 4) {
        case 0: makeSphere(into, x, y, std::round(z), 1.0); break;    // often identical boxes
        case 1: makeSphere(into, x, y, z, 0.2 + (rng() % 5) * 0.3); break;
        default: {
            const Vector v[3] = {{x, y, z}, {x + 1.0, y, z}, {x, y + (rng() % 3), z + 0.5}};
            makeTriangle(into, v);
        }
        }
    }
}

TEST_F(ReferenceTest, SameTreeOnMixedScenes) {
    std::mt19937_64 rng(3);
    for (int count : {5, 17, 64, 700, 3000}) {
        SCOPED_TRACE(count);
        MadeScene made;
        makeMixedScene(made.into, rng, count);
        RefBuild ref;
        std::map<const Ref*, const Object*> nodes;
        buildBoth(made, ref, nodes);
    }
}

TEST_F(ReferenceTest, SameTreeWhenEveryLevelSplitsOneOff) {
    // Centres at x = 2^i: every split sends the farthest one off alone, so the split goes
    // hundreds of levels deep.
    for (int i = 0; i < 600; ++i) makeSphere(into, std::ldexp(1.0, i), 0.0, 0.0, 0.5);
    RefBuild ref;
    std::map<const Ref*, const Object*> nodes;
    buildBoth(*this, ref, nodes);
}

TEST_F(ReferenceTest, SameTreeOnSeveralThreads) {
    // Large enough for the passes to hand groups to the threads. The second scene has
    // boxes reaching past the largest double, whose centres are infinite: such a pass stays
    // on one thread, since a split may then depend on the split before it.
    for (int threads : {2, 3}) {
        for (bool infinite : {false, true}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads" << (infinite ? ", infinite centres" : ""));
            MadeScene made;
            std::mt19937_64 rng(11);
            makeMixedScene(made.into, rng, 30000);
            if (infinite) {
                for (int i = 0; i < 5; ++i) makeSphere(made.into, 1e308, -1e308 * i, 0.0, 1.5e308);
            }
            RefBuild ref;
            std::map<const Ref*, const Object*> nodes;
            buildBoth(made, ref, nodes, threads);
        }
    }
}

TEST_F(ReferenceTest, OnePassOnSeveralThreadsAsOnOne) {
    // One pass: the same top-level list, the same nodes below it, and as last split the one
    // the single thread makes last.
    for (int threads : {2, 4}) {
        SCOPED_TRACE(threads);
        MadeScene made;
        std::mt19937_64 rng(5);
        makeMixedScene(made.into, rng, 50000);
        Scene& big = made.place();
        RefBuild ref;
        Ref* refList = nullptr;
        Ref** link = &refList;
        for (Object* p : listOf(big.objects)) {
            ref.records.push_back(std::make_unique<Ref>());
            Ref* r = ref.records.back().get();
            r->primitive = p;
            objectBounds(p, r->bmin, r->bmax);
            *link = r;
            link = &r->next;
        }
        const int count = big.primitives;
        ASSERT_EQ(ref.sortAndSplit(&refList, count), 1);
        SlabBuild build(big.records);
        ASSERT_EQ(sortAndSplit(build, &big.objects, count, threads), 1);
        std::map<const Ref*, const Object*> nodes;
        const Object* real = big.objects;
        for (const Ref* r = refList; r; r = r->next, real = real->next) {
            expectSameTree(r, real, nodes);
            ASSERT_FALSE(HasFatalFailure());
        }
        EXPECT_EQ(real, nullptr);
        EXPECT_EQ(build.nodes, ref.nodes);
        EXPECT_EQ(build.last.axis, ref.axis);
        EXPECT_EQ(bitsOf(build.last.median), bitsOf(ref.median));
    }
}

TEST_F(ReferenceTest, SameHitsAndQueuesInEveryForm) {
    std::mt19937_64 rng(9);
    makeMixedScene(into, rng, 900);
    const std::vector<Object*> prims = listOf(place().objects);
    RefBuild ref;
    std::map<const Ref*, const Object*> nodes;
    const Ref* root = buildBoth(*this, ref, nodes);
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(prims.size(), 1u);

    std::uniform_real_distribution<double> coordinate(-12.0, 12.0);
    std::vector<Ray> rays;
    for (int i = 0; i < 1500; ++i) {
        Vector d{coordinate(rng), coordinate(rng), coordinate(rng)};
        if (i % 5 == 0) d.y = 0.0;               // no movement along y
        if (i % 7 == 0) d = {0.0, 0.0, i % 2 ? 1.0 : -1.0}; // along z only
        const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        rays.push_back(Ray{{coordinate(rng), coordinate(rng), coordinate(rng)}, {d.x / length, d.y / length, d.z / length}});
    }

    for (SlabKernel kernel : {SlabKernel::Scalar, SlabKernel::Avx2, SlabKernel::Avx512}) {
        if (!slabKernelAvailable(kernel)) continue;
        SCOPED_TRACE(static_cast<int>(kernel));
        useSlabKernel(kernel);
        for (int capacity : {128, 12}) {
            SCOPED_TRACE(capacity);
            PriorityQueue queue(capacity);
            RefQueue refQueue(capacity);
            int overflows = 0;
            for (std::size_t i = 0; i < rays.size(); ++i) {
                const Ray& ray = rays[i];
                const double limit = i % 3 == 0 ? 6.0 : 1e10;
                const Object* leaveOut = i % 4 == 0 ? prims[i % prims.size()] : nullptr;
                Hit hit, refHit;
                hit.t = refHit.t = -1.0;
                const int refFound = refIntersect(root, ray, limit, refHit, leaveOut, refQueue);
                bool overflowed = false;
                int found = 0;
                try {
                    found = intersect(scene.objects, ray, limit, hit, leaveOut, queue);
                } catch (const FatalError& error) {
                    overflowed = true;
                    EXPECT_EQ(error.status, 1);
                }
                ASSERT_EQ(overflowed, refQueue.overflowed) << "ray " << i;
                if (overflowed) {
                    ++overflows;
                    continue;
                }
                ASSERT_EQ(found, refFound) << "ray " << i;
                EXPECT_EQ(hit.object, refHit.object) << "ray " << i;
                EXPECT_EQ(bitsOf(hit.t), bitsOf(refHit.t)) << "ray " << i;
                EXPECT_EQ(hit.enter, refHit.enter) << "ray " << i;
                // The entries left behind, slot by slot.
                ASSERT_EQ(queue.count, refQueue.count) << "ray " << i;
                for (int s = 1; s <= queue.count; ++s) {
                    const auto& [key, element] = refQueue.slot[static_cast<std::size_t>(s)];
                    EXPECT_EQ(bitsOf(queue.slots[static_cast<std::size_t>(s)].key), bitsOf(key));
                    const Object* expected = element->primitive ? element->primitive : nodes[element];
                    EXPECT_EQ(queue.slots[static_cast<std::size_t>(s)].object, expected);
                }
                if (HasFailure()) return;
            }
            if (capacity == 12) {
                EXPECT_GT(overflows, 0); // the small queue is really put to the test
            }
        }
    }
}

// The benchmark kit's terrain: a height field of (n - 1)^2 squares of two flat triangles
// over [-6, 6] x [-6, 6].
double terrainHeight(double x, double z) {
    return 0.9 * std::sin(0.9 * x) * std::cos(0.8 * z) + 0.45 * std::sin(1.7 * x + 1.1 * z) +
           0.2 * std::cos(3.1 * x - 2.3 * z);
}

// Coordinates are kept to five decimals, as the kit writes them.
void makeTerrain(ElementStore& into, int n) {
    const double step = 12.0 / (n - 1);
    auto fiveDecimals = [](double v) { return std::round(v * 1e5) / 1e5; };
    auto vertex = [&](int ix, int iz) {
        const double x = -6.0 + ix * step, z = -6.0 + iz * step;
        return Vector{fiveDecimals(x), fiveDecimals(terrainHeight(x, z)), fiveDecimals(z)};
    };
    for (int iz = 0; iz + 1 < n; ++iz) {
        for (int ix = 0; ix + 1 < n; ++ix) {
            const Vector a = vertex(ix, iz), b = vertex(ix + 1, iz), c = vertex(ix, iz + 1), d = vertex(ix + 1, iz + 1);
            const Vector first[3] = {a, c, b}, second[3] = {b, c, d};
            makeTriangle(into, first);
            makeTriangle(into, second);
        }
    }
}

TEST_F(ReferenceTest, CentreColumnOfAnOddWidthTerrainPictureFitsTheDefaultQueue) {
    // A picture of odd width (641 x 481) has a middle column on the camera's centre line;
    // with the camera in the plane x = 0 looking along it, the rays of that column move
    // along y and z only: their x component is exactly 0. Each passes beside most of the
    // terrain's boxes along x, and must not queue them: a whole row of squares (448
    // triangles here) would overflow the default queue of 128 entries.
    makeTerrain(into, 225);
    // The rays stay in the plane x = 0: only the triangles near it can be hit, and the
    // nearest hit is checked against all of those, one by one.
    std::vector<Object*> nearPlane;
    for (Object* p : listOf(place().objects)) {
        Vector bmin, bmax;
        objectBounds(p, bmin, bmax);
        if (bmin.x < 0.5 && bmax.x > -0.5) nearPlane.push_back(p);
    }
    buildBoundingSlabs(scene);
    // The kit's camera: at (0, 7.5, -11.5) looking at (0, -0.3, 0.3), up along y, 45 degrees
    // across, a picture 641 x 481: the frame and the middle column's rays as the camera
    // makes them.
    const Vector eye{0.0, 7.5, -11.5};
    Vector view = sub(Vector{0.0, -0.3, 0.3}, eye);
    VecNorm(&view);
    Vector left = cross(Vector{0.0, 1.0, 0.0}, view);
    VecNorm(&left);
    left = scale(left, -1.0);
    Vector up = cross(left, view);
    VecNorm(&up);
    const double halfHeight = std::tan(45.0 * 0.5 * 3.141592653589793 / 180.0 / (4.0 / 3.0));
    std::vector<Ray> rays;
    std::vector<double> nearest;
    for (int line = 0; line < 481; ++line) {
        const double a = -halfHeight * ((line + 0.5 + line + 0.5) / 481 - 1);
        Vector d{a * up.x + view.x, a * up.y + view.y, a * up.z + view.z};
        VecNorm(&d);
        ASSERT_EQ(d.x, 0.0);
        const Ray ray{eye, d};
        double t = 1e10;
        for (const Object* p : nearPlane) {
            Hit local;
            if (objectIntersect(p, ray, local) && local.t < t) t = local.t;
        }
        rays.push_back(ray);
        nearest.push_back(t);
    }
    EXPECT_GT(std::count_if(nearest.begin(), nearest.end(), [](double t) { return t < 1e10; }), 40)
        << "most of the column looks at the terrain";

    for (SlabKernel kernel : {SlabKernel::Scalar, SlabKernel::Avx2, SlabKernel::Avx512}) {
        if (!slabKernelAvailable(kernel)) continue;
        SCOPED_TRACE(static_cast<int>(kernel));
        useSlabKernel(kernel);
        PriorityQueue queue(128);
        for (std::size_t i = 0; i < rays.size(); ++i) {
            SCOPED_TRACE(i);
            Hit hit;
            int found = 0;
            ASSERT_NO_THROW(found = intersect(scene.objects, rays[i], 1e10, hit, nullptr, queue));
            ASSERT_EQ(found, nearest[i] < 1e10 ? 1 : 0);
            if (found) {
                EXPECT_EQ(bitsOf(hit.t), bitsOf(nearest[i]));
            }
        }
    }
}

} // namespace
