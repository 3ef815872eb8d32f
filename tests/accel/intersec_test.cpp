// The nearest-hit search over the bounding slabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "accel/bound.h"
#include "accel/intersec.h"
#include "objects/polygon.h"
#include "objects/sphere.h"
#include "queue_reports.h"
#include "scene/arena.h"
#include "scene/scene.h"

using namespace korvel;
using korvel::testing_support::expectOutOfSpace;

namespace {

// A fresh scene for every test, where its primitives go, and the search's queue.
struct SearchTest : ::testing::Test {
    Scene scene;
    ElementStore into{scene.records};
    PriorityQueue queue{128};

    // Hands the primitives made so far to the scene and builds the hierarchy over them.
    void build() {
        takeElements(scene, into);
        buildBoundingSlabs(scene);
    }

    // A hit record filled with values no search produces, to see whether it was written.
    static Hit untouchedHit() {
        Hit hit;
        hit.t = -123.0;
        hit.enter = 7;
        return hit;
    }

    // Wraps two to four elements, in this order, into one node.
    Object* group(std::initializer_list<Object*> items) {
        Object* head = nullptr;
        Object** link = &head;
        for (Object* item : items) {
            *link = item;
            link = &item->next;
        }
        *link = nullptr;
        SlabBuild slabs(scene.records);
        EXPECT_EQ(sortAndSplit(slabs, &head, static_cast<int>(items.size())), 0);
        EXPECT_EQ(head->type, TYPE_BOUND);
        return head;
    }
};

const Ray alongX{{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};

TEST_F(SearchTest, EmptySceneHasNoHitAndLeavesTheQueueAlone) {
    build();
    queue.count = 5;
    Hit hit = untouchedHit();
    EXPECT_EQ(intersect(scene.objects, alongX, 1e10, hit, nullptr, queue), 0);
    EXPECT_EQ(hit.t, -123.0);
    EXPECT_EQ(queue.count, 5);
}

TEST_F(SearchTest, LonePrimitiveHonoursLimitAndLeftOutObject) {
    Sphere* sphere = makeSphere(into, 5.0, 0.0, 0.0, 1.0); // hit at t = 4 along x
    build();
    struct Case {
        const char* name;
        Ray ray;
        double limit;
        const Object* leaveOut;
        int found;
    };
    const Case cases[] = {
        {"within the limit", alongX, 1e10, nullptr, 1},
        {"just within the limit", alongX, 4.000001, nullptr, 1},
        {"at the limit", alongX, 4.0, nullptr, 0},
        {"beyond the limit", alongX, 3.0, nullptr, 0},
        {"left out", alongX, 1e10, sphere, 0},
        {"missed", {{0.0, 5.0, 0.0}, {1.0, 0.0, 0.0}}, 1e10, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queue.count = 3; // no queue is used for a lone primitive
        Hit hit = untouchedHit();
        EXPECT_EQ(intersect(scene.objects, c.ray, c.limit, hit, c.leaveOut, queue), c.found);
        EXPECT_EQ(queue.count, 3);
        if (c.found) {
            EXPECT_EQ(hit.t, 4.0);
            EXPECT_EQ(hit.enter, 1);
            EXPECT_EQ(hit.object, sphere);
        } else {
            EXPECT_EQ(hit.t, -123.0);
            EXPECT_EQ(hit.enter, 7);
        }
    }
}

TEST_F(SearchTest, SlabTestQueuesWhatTheRayCrossesWithinTheLimit) {
    struct Case {
        const char* name;
        Vector bmin, bmax;
        Vector origin, direction;
        double limit;
        bool queued;
        double key;
    };
    const Vector o{0.0, 0.0, 0.0};
    const Case cases[] = {
        {"ahead", {4, -1, -1}, {6, 1, 1}, o, {1, 0, 0}, 1e10, true, 4.0},
        {"behind", {-6, -1, -1}, {-4, 1, 1}, o, {1, 0, 0}, 1e10, false, 0.0},
        {"around the origin", {-1, -1, -1}, {1, 1, 1}, o, {1, 0, 0}, 1e10, true, -1.0},
        {"ends just before 0.001", {-2, -1, -1}, {0.0005, 1, 1}, o, {1, 0, 0}, 1e10, false, 0.0},
        {"ends at 0.001", {-2, -1, -1}, {0.001, 1, 1}, o, {1, 0, 0}, 1e10, true, -2.0},
        {"beside, parallel to x", {4, 5, 5}, {6, 7, 7}, o, {1, 0, 0}, 1e10, false, 0.0},
        {"parallel to x, on a y plane", {4, 0, -1}, {6, 7, 1}, o, {1, 0, 0}, 1e10, true, 4.0},
        {"beside, slightly off x", {4, 5, 5}, {6, 7, 7}, o, {1, 1e-300, 0}, 1e10, false, 0.0},
        {"beyond the limit", {4, -1, -1}, {6, 1, 1}, o, {1, 0, 0}, 3.0, false, 0.0},
        {"entered at the limit", {4, -1, -1}, {6, 1, 1}, o, {1, 0, 0}, 4.0, true, 4.0},
        {"negative direction", {-6, -1, -1}, {-4, 1, 1}, o, {-1, 0, 0}, 1e10, true, 4.0},
        {"no direction at all", {4, 5, 5}, {6, 7, 7}, o, {0, 0, 0}, 1e10, false, 0.0},
        {"no direction, origin inside", {-1, -1, -1}, {1, 1, 1}, o, {0, 0, 0}, 1e10, true, -1e10},
        {"diagonal", {3, 4, -1}, {5, 6, 1}, o, {0.6, 0.8, 0}, 1e10, true, std::max(3.0 / 0.6, 4.0 / 0.8)},
        {"diagonal, passing by", {3, 8, -1}, {5, 9, 1}, o, {0.6, 0.8, 0}, 1e10, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The slab test reads nothing but the element's box: a polygon whose vertex box is
        // the case's box stands for it.
        Vector* corners = scene.records.makeArray<Vector>(4);
        corners[0] = corners[2] = c.bmin;
        corners[1] = corners[3] = c.bmax;
        Object* element = makePolygon(into, corners, 4);
        queue.count = 0;
        checkAndEnqueue(element, c.limit, c.origin.x, c.origin.y, c.origin.z, c.direction.x, c.direction.y,
                        c.direction.z, queue);
        ASSERT_EQ(queue.count, c.queued ? 1 : 0);
        if (c.queued) {
            EXPECT_EQ(queue.slots[1].key, c.key);
        }
    }
}

TEST_F(SearchTest, OriginInsideTheRootBox) {
    makeSphere(into, -5.0, 0.0, 0.0, 1.0);
    Sphere* ahead = makeSphere(into, 5.0, 0.0, 0.0, 1.0);
    build();
    checkAndEnqueue(scene.objects, 1e10, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, queue);
    ASSERT_EQ(queue.count, 1);
    EXPECT_EQ(queue.slots[1].key, -6.0);

    Hit hit = untouchedHit();
    ASSERT_EQ(intersect(scene.objects, alongX, 1e10, hit, nullptr, queue), 1);
    EXPECT_EQ(hit.object, ahead);
    EXPECT_EQ(hit.t, 4.0);
}

TEST_F(SearchTest, ExactTieKeepsTheFirstPrimitiveFound) {
    Sphere* first = makeSphere(into, 5.0, 0.0, 0.0, 1.0);
    Sphere* second = makeSphere(into, 5.0, 0.0, 0.0, 1.0);
    build();
    // Equal boxes keep their child order in the queue, so the list head is tested first.
    ASSERT_EQ(static_cast<const BoundNode*>(scene.objects)->children.first, second);
    Hit hit = untouchedHit();
    ASSERT_EQ(intersect(scene.objects, alongX, 1e10, hit, nullptr, queue), 1);
    EXPECT_EQ(hit.object, second);

    // Leaving the winner out hands the hit to its twin.
    ASSERT_EQ(intersect(scene.objects, alongX, 1e10, hit, second, queue), 1);
    EXPECT_EQ(hit.object, first);
}

TEST_F(SearchTest, EntryKeyedAtTheBestDistanceIsStillExamined) {
    // Along x: A is hit at 4; the ray passes through the boxes of C, D and E (entry distances
    // 4, 7 and 8, under a node N entered at 4) but beside the spheres themselves.
    Object* a = makeSphere(into, 5.0, 0.0, 0.0, 1.0);
    Object* c = makeSphere(into, 5.0, 0.9, 0.9, 1.0);
    Object* d = makeSphere(into, 8.0, 0.9, 0.9, 1.0);
    Object* e = makeSphere(into, 9.0, 0.9, 0.9, 1.0);
    scene.objects = group({a, group({c, d, e})});

    Hit hit = untouchedHit();
    ASSERT_EQ(intersect(scene.objects, alongX, 1e10, hit, nullptr, queue), 1);
    EXPECT_EQ(hit.object, a);
    EXPECT_EQ(hit.t, 4.0);
    // N (key 4 = best) was opened and C examined; D (key 7) ended the search, so E is
    // the one entry left behind. Had the search stopped at N, nothing would be left.
    EXPECT_EQ(queue.count, 1);
    EXPECT_EQ(queue.slots[1].object, e);
}

TEST_F(SearchTest, LimitBoundsTheHitsOfAWholeTree) {
    for (int i = 0; i < 6; ++i) makeSphere(into, 5.0 + 3.0 * i, 0.0, 0.0, 1.0);
    build();
    const Ray ray{{0.0, 0.0, 0.0}, {0.6, 0.0, 0.8}};
    const Ray straight{{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
    Hit hit = untouchedHit();
    EXPECT_EQ(intersect(scene.objects, ray, 1e10, hit, nullptr, queue), 0);
    EXPECT_EQ(intersect(scene.objects, straight, 4.0, hit, nullptr, queue), 0);
    EXPECT_EQ(hit.t, -123.0);
    EXPECT_EQ(intersect(scene.objects, straight, 4.5, hit, nullptr, queue), 1);
    EXPECT_EQ(hit.t, 4.0);
}

TEST_F(SearchTest, LeftOutObjectIsNeverTestedWhereverItSits) {
    // A row of spheres along x; each ray starts just in front of sphere k.
    const int count = 13;
    std::vector<Sphere*> row;
    for (int i = 0; i < count; ++i) row.push_back(makeSphere(into, 5.0 + 3.0 * i, 0.0, 0.0, 1.0));
    build();
    for (int k = 0; k < count; ++k) {
        SCOPED_TRACE(k);
        const Ray ray{{3.5 + 3.0 * k, 0.0, 0.0}, {1.0, 0.0, 0.0}};
        Hit hit = untouchedHit();
        ASSERT_EQ(intersect(scene.objects, ray, 1e10, hit, nullptr, queue), 1);
        EXPECT_EQ(hit.object, row[k]);
        EXPECT_EQ(hit.t, 0.5);

        hit = untouchedHit();
        const int found = intersect(scene.objects, ray, 1e10, hit, row[k], queue);
        if (k + 1 < count) {
            ASSERT_EQ(found, 1);
            EXPECT_EQ(hit.object, row[k + 1]);
            EXPECT_EQ(hit.t, 3.5);
        } else {
            EXPECT_EQ(found, 0);
            EXPECT_EQ(hit.t, -123.0);
        }
    }
}

TEST_F(SearchTest, InnerNodeAsTheRootIsSearchedFromItsDerivedBox) {
    // Only a node made for a whole list keeps its own box; a search from any other node
    // derives the box from the children and finds the same hits within that subtree.
    for (int i = 0; i < 13; ++i) makeSphere(into, 5.0 + 3.0 * i, 0.0, 0.0, 1.0);
    build();
    const BoundNode* root = static_cast<const BoundNode*>(scene.objects);
    const BoundNode* inner = nullptr;
    for (int i = 0; i < root->children.count && !inner; ++i)
        if (root->childArray()[i]->type == TYPE_BOUND) inner = static_cast<const BoundNode*>(root->childArray()[i]);
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->children.ownBox, 0);
    Vector bmin, bmax;
    nodeBounds(inner, bmin, bmax);
    scene.objects = const_cast<BoundNode*>(inner);
    Hit hit = untouchedHit();
    ASSERT_EQ(intersect(scene.objects, alongX, 1e10, hit, nullptr, queue), 1);
    EXPECT_EQ(hit.t, bmin.x); // the nearest sphere of the subtree starts its box
    EXPECT_EQ(intersect(scene.objects, Ray{{0.0, 5.0, 0.0}, {1.0, 0.0, 0.0}}, 1e10, hit, nullptr, queue), 0);
}

TEST_F(SearchTest, EverySearchStartsWithAnEmptyQueue) {
    PriorityQueue small(100);
    for (int i = 0; i < 20; ++i) makeSphere(into, 5.0 + 3.0 * i, 0.0, 0.0, 1.0);
    build();
    small.count = 99; // left over from an earlier search that ran out of space
    Hit hit;
    ASSERT_EQ(intersect(scene.objects, alongX, 1e10, hit, nullptr, small), 1);
    EXPECT_EQ(hit.t, 4.0);
}

// Spheres nested around the origin, the ray starting inside all of them: every box holds
// the origin and is queued with a negative key, so nothing stops the search early.
struct NestedScene {
    std::vector<Sphere*> spheres;
    Sphere* innermost = nullptr;
};

NestedScene nestedSpheres(SearchTest& test, int count, bool scrambled) {
    NestedScene nested;
    for (int i = 0; i < count; ++i) {
        const int rank = scrambled ? (i * 37) % count : 0; // 37 is prime to count
        Sphere* sphere = makeSphere(test.into, 0.0, 0.0, 0.0, 1.0 + 0.01 * rank);
        nested.spheres.push_back(sphere);
        if (!nested.innermost || sphere->radius < nested.innermost->radius) nested.innermost = sphere;
    }
    test.build();
    return nested;
}

const Ray outward{{0.0, 0.0, 0.0}, {0.48, 0.6, 0.64}};

TEST_F(SearchTest, OverlappingBoxesOverflowASmallQueue) {
    const NestedScene nested = nestedSpheres(*this, 400, true);
    PriorityQueue small(100);
    Hit hit = untouchedHit();
    expectOutOfSpace([&] { intersect(scene.objects, outward, 1e10, hit, nullptr, small); },
                     "more than 99 entries should have been pending");

    PriorityQueue large(1000);
    ASSERT_EQ(intersect(scene.objects, outward, 1e10, hit, nullptr, large), 1);
    EXPECT_EQ(hit.object, nested.innermost);
    EXPECT_EQ(hit.enter, 0);
    EXPECT_NEAR(hit.t, 1.0, 1e-12);
}

TEST_F(SearchTest, IdenticalNestedBoxesFitASmallQueue) {
    // Equal keys never pass each other, so the queue drains in the order things came in.
    const NestedScene nested = nestedSpheres(*this, 400, false);
    PriorityQueue small(100);
    Hit hit;
    ASSERT_EQ(intersect(scene.objects, outward, 1e10, hit, nullptr, small), 1);
    EXPECT_EQ(hit.t, nested.innermost->radius * 1.0);
}

} // namespace
