// The bounding slab hierarchy built over the primitive list.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "accel/bound.h"
#include "objects/primitive.h"
#include "objects/sphere.h"
#include "scene/error.h"
#include "scene/scene.h"
#include "scene/settings.h"
#include "scene/made_scene.h"

using namespace korvel;

namespace {

using testing_support::MadeScene;

// A fresh scene for every test; a test that needs several makes one MadeScene for each.
struct BoundTest : ::testing::Test, MadeScene {};

// Follows next from first until null, keeping list order; a null first gives an empty vector.
std::vector<Object*> listOf(Object* first) {
    std::vector<Object*> items;
    for (Object* o = first; o; o = o->next) items.push_back(o);
    return items;
}

const BoundNode* asNode(const Object* element) {
    // EXPECT_NE only records the failure and goes on, so the explicit null check below is still
    // needed before the cast.
    EXPECT_NE(element, nullptr);
    if (!element || element->type != TYPE_BOUND) {
        ADD_FAILURE() << "not a bounding node";
        return nullptr;
    }
    return static_cast<const BoundNode*>(element);
}

// Child chain of a node, checked against its count and the children and boxes the node
// keeps for the search.
std::vector<Object*> childrenOf(const Object* element) {
    const BoundNode* node = asNode(element);
    // asNode has already reported the failure; an empty result makes the caller's comparisons fail
    // instead of dereferencing null.
    if (!node) return {};
    std::vector<Object*> chain = listOf(node->children.first);
    // The chain through next and the node's stored count must agree.
    EXPECT_EQ(static_cast<int>(chain.size()), node->children.count);
    // Stops at the shorter of the two, so a mismatch reported above never indexes past the node's
    // arrays.
    for (std::size_t i = 0; i < chain.size() && static_cast<int>(i) < node->children.count; ++i) {
        Vector bmin, bmax, kmin, kmax;
        // EXPECT_EQ on doubles is exact: the box the node keeps for child i must equal, bit for
        // bit, the box computed from the child itself.
        elementBounds(chain[i], bmin, bmax);
        node->childBounds(static_cast<int>(i), kmin, kmax);
        EXPECT_EQ(node->childArray()[i], chain[i]);
        // Bit i of nodeChildren is set exactly when child i is itself a node; children {sphere,
        // node} must give the bits 0b10.
        EXPECT_EQ((node->children.nodeChildren >> i) & 1u, chain[i]->type == TYPE_BOUND ? 1u : 0u);
        EXPECT_EQ(kmin.x, bmin.x);
        EXPECT_EQ(kmin.y, bmin.y);
        EXPECT_EQ(kmin.z, bmin.z);
        EXPECT_EQ(kmax.x, bmax.x);
        EXPECT_EQ(kmax.y, bmax.y);
        EXPECT_EQ(kmax.z, bmax.z);
    }
    return chain;
}

// Walks the tree below `element`: every node holds 2 to kBunching children and the
// smallest box around them; primitives are collected in visiting order.
void checkTree(const Object* element, std::vector<const Object*>& primitives) {
    if (element->type != TYPE_BOUND) {
        // Primitives are collected depth-first, children in chain order.
        primitives.push_back(element);
        return;
    }
    const BoundNode* node = static_cast<const BoundNode*>(element);
    std::vector<Object*> chain = childrenOf(node);
    EXPECT_GE(chain.size(), 2u);
    EXPECT_LE(static_cast<int>(chain.size()), kBunching);
    // Sentinels of plus and minus 1e10, so the first child's box replaces them whenever the boxes
    // lie within that range.
    Vector lo{1e10, 1e10, 1e10}, hi{-1e10, -1e10, -1e10};
    for (const Object* child : chain) {
        Vector bmin, bmax;
        elementBounds(child, bmin, bmax);
        lo = {std::min(lo.x, bmin.x), std::min(lo.y, bmin.y), std::min(lo.z, bmin.z)};
        hi = {std::max(hi.x, bmax.x), std::max(hi.y, bmax.y), std::max(hi.z, bmax.z)};
        // The recursion checks every subtree, so one call on the root covers the whole hierarchy.
        checkTree(child, primitives);
    }
    Vector bmin, bmax;
    // The node's own box must be the exact union of its children's boxes: neither looser nor
    // tighter.
    nodeBounds(node, bmin, bmax);
    EXPECT_EQ(bmin.x, lo.x);
    EXPECT_EQ(bmin.y, lo.y);
    EXPECT_EQ(bmin.z, lo.z);
    EXPECT_EQ(bmax.x, hi.x);
    EXPECT_EQ(bmax.y, hi.y);
    EXPECT_EQ(bmax.z, hi.z);
}

// Counts the nodes below `element` by their number of children.
void countWidths(const Object* element, std::vector<int>& nodesOfWidth) {
    if (element->type != TYPE_BOUND) return;
    const BoundNode* node = static_cast<const BoundNode*>(element);
    const int n = node->children.count;
    // A width outside the table is reported rather than used as an index, and that subtree is not
    // walked.
    if (n < 0 || n >= static_cast<int>(nodesOfWidth.size())) {
        ADD_FAILURE() << "a node of " << n << " children";
        return;
    }
    ++nodesOfWidth[static_cast<std::size_t>(n)];
    // Descends through childArray, not the next chain that childrenOf compares it with.
    for (int i = 0; i < n; ++i) countWidths(node->childArray()[i], nodesOfWidth);
}

TEST_F(BoundTest, NoNodeIsWiderThanTheSearchTests) {
    // Small scenes of every size, identical boxes and splits that send one element off at
    // a time: every node has two to kMaxChildren children, and each width occurs.
    std::vector<int> nodesOfWidth(kMaxChildren + 8, 0);
    for (int count = 2; count <= 40; ++count) {
        MadeScene made;
        // Sphere i sits at (i % 7, (i * 3) % 5, i): sphere 8 is at (1, 4, 8), so z always spreads
        // while x and y repeat and coincide.
        for (int i = 0; i < count; ++i) makeSphere(made.into, i % 7, (i * 3) % 5, i, 0.5);
        buildBoundingSlabs(made.place());
        countWidths(made.scene.objects, nodesOfWidth);
    }
    {
        MadeScene made;
        // Fifty coinciding spheres: every box is identical, so no axis has any spread.
        for (int i = 0; i < 50; ++i) makeSphere(made.into, 1.0, 1.0, 1.0, 2.0);
        buildBoundingSlabs(made.place());
        countWidths(made.scene.objects, nodesOfWidth);
    }
    {
        MadeScene made;
        // Centres 1, 2, 4, ... along x: each lies farther out than all earlier ones together.
        for (int i = 0; i < 200; ++i) makeSphere(made.into, std::ldexp(1.0, i), 0.0, 0.0, 0.5);
        buildBoundingSlabs(made.place());
        countWidths(made.scene.objects, nodesOfWidth);
    }

    // No node, in any of the scenes, has zero or one child.
    EXPECT_EQ(nodesOfWidth[0] + nodesOfWidth[1], 0);
    // Each width from 2 through kMaxChildren must occur at least once over all the scenes built
    // above.
    for (int n = 2; n <= kMaxChildren; ++n) EXPECT_GT(nodesOfWidth[static_cast<std::size_t>(n)], 0) << n;
    for (std::size_t n = kMaxChildren + 1; n < nodesOfWidth.size(); ++n) EXPECT_EQ(nodesOfWidth[n], 0) << n;
}

TEST_F(BoundTest, EmptySceneStaysEmpty) {
    buildBoundingSlabs(place());
    // With no primitives the build leaves a null root and a count of zero.
    EXPECT_EQ(scene.objects, nullptr);
    EXPECT_EQ(scene.primitives, 0);
}

TEST_F(BoundTest, LonePrimitiveIsNotWrapped) {
    Sphere* sphere = makeSphere(into, 1.0, 2.0, 3.0, 1.0);
    buildBoundingSlabs(place());
    // A single primitive becomes the root itself: no node is made and the count stays at one.
    EXPECT_EQ(scene.objects, sphere);
    EXPECT_EQ(sphere->next, nullptr);
    EXPECT_EQ(scene.primitives, 1);
}

TEST_F(BoundTest, TwoToFourPrimitivesShareOneRootInListOrder) {
    for (int n = 2; n <= 4; ++n) {
        SCOPED_TRACE(n);
        MadeScene made;
        // Sphere i at (3i, -i, 0.5i) with radius 1 + i; for n = 3, x centres 0, 3, 6 with radii 1,
        // 2, 3.
        for (int i = 0; i < n; ++i) makeSphere(made.into, 3.0 * i, -i, 0.5 * i, 1.0 + i);
        Scene& small = made.place();
        const std::vector<Object*> before = listOf(small.objects);
        buildBoundingSlabs(small);
        ASSERT_EQ(small.objects->type, TYPE_BOUND);
        EXPECT_EQ(small.objects->next, nullptr);
        // The root's children come out in the list order taken before the build.
        EXPECT_EQ(childrenOf(small.objects), before);
        // For n = 4: four spheres plus the root give 5.
        EXPECT_EQ(small.primitives, n + 1); // the node is counted with the primitives
        Vector bmin, bmax;
        nodeBounds(asNode(small.objects), bmin, bmax);
        // Sphere 0 gives -1; every other left edge 3i - (1 + i) = 2i - 1 is at least 1. For n = 4,
        // bmax.x = 9 + 4 = 13 and bmin.y = -3 - 4 = -7, while every top edge -i + (1 + i) is 1.
        EXPECT_EQ(bmin.x, -1.0);
        EXPECT_EQ(bmax.x, 3.0 * (n - 1) + n);
        EXPECT_EQ(bmin.y, -(n - 1) - static_cast<double>(n));
        EXPECT_EQ(bmax.y, 1.0);
    }
}

TEST_F(BoundTest, FarPrimitiveStaysUnwrappedBesideTheCluster) {
    // Four spheres around one centre, one far out along x.
    Sphere* far = makeSphere(into, 100.0, 0.0, 0.0, 1.0);
    std::vector<Object*> cluster;
    for (int i = 1; i <= 4; ++i) cluster.push_back(makeSphere(into, 0.0, 0.0, 0.0, i));
    // List order: radius 4, 3, 2, 1, then the far one.
    place();

    SlabBuild build(scene.records);
    // One pass over five elements returns 1 and leaves a level of two: the x centres 100, 0, 0, 0,
    // 0 doubled are 200, 0, 0, 0, 0, whose mean 40 is the median, sending the far sphere one way
    // and the cluster the other.
    ASSERT_EQ(sortAndSplit(build, &scene.objects, 5), 1);
    EXPECT_EQ(build.last.axis, 0);
    EXPECT_EQ(build.last.median, 40.0);
    const std::vector<Object*> level = listOf(scene.objects);
    ASSERT_EQ(level.size(), 2u);
    EXPECT_EQ(level[0], far);
    EXPECT_EQ(childrenOf(level[1]), cluster); // the reverse of the list order

    // A pass over the remaining two returns 0 and wraps them under one root, far sphere first.
    ASSERT_EQ(sortAndSplit(build, &scene.objects, 2), 0);
    EXPECT_EQ(childrenOf(scene.objects), (std::vector<Object*>{far, level[1]}));
}

TEST_F(BoundTest, FullBuildOfTheFarPrimitiveCase) {
    Sphere* far = makeSphere(into, 100.0, 0.0, 0.0, 1.0);
    for (int i = 1; i <= 4; ++i) makeSphere(into, 0.0, 0.0, 0.0, i);
    const SlabBuild build = buildBoundingSlabs(place());
    // total is 1 for a build that ends in a single root.
    EXPECT_EQ(build.total, 1);
    const std::vector<Object*> top = childrenOf(scene.objects);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0], far);
    EXPECT_EQ(top[1]->type, TYPE_BOUND);
    EXPECT_EQ(scene.objects->next, nullptr);
    // Five spheres plus two nodes: the root and the one around the cluster.
    EXPECT_EQ(scene.primitives, 7);
}

TEST_F(BoundTest, FiveSpreadPrimitivesSplitAtTheMeanOfDoubledCentres) {
    std::vector<Object*> s(5);
    // Made from x = 4 down to 0, so the list, which puts each new sphere at its front, runs x = 0
    // to 4.
    for (int x = 4; x >= 0; --x) s[x] = makeSphere(into, x, 0.0, 0.0, 0.5);
    ASSERT_EQ(listOf(place().objects), s); // centres 0, 1, 2, 3, 4 in list order

    // Doubled centres 0, 2, 4, 6, 8 have mean 4, which is exactly sphere 2's doubled centre.
    const SlabBuild build = buildBoundingSlabs(scene);
    EXPECT_EQ(build.last.axis, 0);
    const std::vector<Object*> top = childrenOf(scene.objects);
    ASSERT_EQ(top.size(), 2u);
    // The centre 2 equals the mean: it goes with the high group, which comes first.
    EXPECT_EQ(childrenOf(top[0]), (std::vector<Object*>{s[4], s[3], s[2]}));
    EXPECT_EQ(childrenOf(top[1]), (std::vector<Object*>{s[1], s[0]}));
}

TEST_F(BoundTest, IdenticalBoxesGiveABalancedTree) {
    struct Case {
        int count;
        std::vector<int> nodeSizes; // children of the root's children
    };
    // Equal boxes give no spread, so groups split by count: 10 splits into two fives, each five
    // into three and two.
    const Case cases[] = {{16, {4, 4, 4, 4}}, {10, {3, 2, 3, 2}}, {8, {4, 4}}, {5, {3, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        MadeScene made;
        for (int i = 0; i < c.count; ++i) makeSphere(made.into, 1.0, 1.0, 1.0, 2.0);
        buildBoundingSlabs(made.place());
        std::vector<int> sizes;
        for (Object* child : childrenOf(made.scene.objects)) sizes.push_back(asNode(child)->children.count);
        EXPECT_EQ(sizes, c.nodeSizes);
    }
}

TEST_F(BoundTest, HalfMoveTakesTheFrontOfTheFullGroup) {
    // Ten identical boxes: all land in the high group (reversed), and its first five move
    // one by one to the low group, reversing them again.
    for (int i = 0; i < 10; ++i) makeSphere(into, 0.0, 0.0, 0.0, 1.0);
    // s is in list order, s[0] at the front.
    const std::vector<Object*> s = listOf(place().objects);
    SlabBuild build(scene.records);
    // Ten elements return 1 and leave four nodes at the next level, two from each half of five.
    ASSERT_EQ(sortAndSplit(build, &scene.objects, 10), 1);
    const std::vector<Object*> level = listOf(scene.objects);
    ASSERT_EQ(level.size(), 4u);
    // First split: high {s4, s3, s2, s1, s0}, then low {s5, s6, s7, s8, s9}. Each splits
    // again the same way: pushing reverses a group, the move reverses the moved part.
    EXPECT_EQ(childrenOf(level[0]), (std::vector<Object*>{s[2], s[3], s[4]}));
    EXPECT_EQ(childrenOf(level[1]), (std::vector<Object*>{s[1], s[0]}));
    EXPECT_EQ(childrenOf(level[2]), (std::vector<Object*>{s[7], s[6], s[5]}));
    EXPECT_EQ(childrenOf(level[3]), (std::vector<Object*>{s[8], s[9]}));
}

TEST_F(BoundTest, AxisOfWidestSpreadLowerAxisOnTies) {
    struct Case {
        const char* name;
        Vector a, b;
        int axis;
        double median;
    };
    // The median is the mean of the doubled centres on the chosen axis: in "y widest", y centres 4
    // and -4 double to 8 and -8, mean 0; the radii leave min + max unchanged.
    const Case cases[] = {
        {"x and y equal", {0, 0, 0}, {2, 2, 0}, 0, 2.0},
        {"y and z equal", {0, 0, 0}, {0, 3, 3}, 1, 3.0},
        {"all equal", {1, 1, 1}, {1, 1, 1}, 0, 2.0},
        {"z widest", {0, 0, 0}, {1, 1, 5}, 2, 5.0},
        {"y widest", {0, 4, 0}, {1, -4, 2}, 1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MadeScene made;
        makeSphere(made.into, c.a.x, c.a.y, c.a.z, 1.0);
        makeSphere(made.into, c.b.x, c.b.y, c.b.z, 0.25);
        // Only the first two elements of the list are looked at.
        const SplitChoice choice = findAxis(made.place().objects, 2);
        EXPECT_EQ(choice.axis, c.axis);
        EXPECT_EQ(choice.median, c.median);
    }
}

TEST_F(BoundTest, ListShorterThanTheCountEndsTheRun) {
    struct Case {
        int length;
        int count;
        const char* report;
    };
    // In each case the reported count is count - length - 1: five asked of three elements reports
    // 5 - 3 - 1 = 1.
    const Case cases[] = {
        {3, 5, "NULL top in FindAxis, count = 1\n"},
        {3, 4, "NULL top in FindAxis, count = 0\n"},
        {0, 2, "NULL top in FindAxis, count = 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        MadeScene made;
        for (int i = 0; i < c.length; ++i) makeSphere(made.into, i, 0.0, 0.0, 1.0);
        // A short list must throw FatalError with status 1 and a report bound for stderr;
        // returning normally is itself a failure.
        try {
            findAxis(made.place().objects, c.count);
            ADD_FAILURE() << "findAxis ran past the end of the list";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.status, 1);
            EXPECT_TRUE(error.toStderr);
            EXPECT_EQ(error.report, c.report);
        }
    }
}

TEST_F(BoundTest, GroupShorterThanItsCountIsNotWrapped) {
    // A node of three asked for over a list of two: the same report as a short split.
    makeSphere(into, 0.0, 0.0, 0.0, 1.0);
    makeSphere(into, 5.0, 0.0, 0.0, 1.0);
    place();
    SlabBuild build(scene.records);
    try {
        // Three asked of two elements reports 3 - 2 - 1 = 0, the same pattern as findAxis.
        sortAndSplit(build, &scene.objects, 3);
        FAIL() << "the node would have run past the end of the list";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.status, 1);
        EXPECT_TRUE(error.toStderr);
        EXPECT_EQ(error.report, "NULL top in FindAxis, count = 0\n");
    }
}

TEST_F(BoundTest, SmallCountsLeaveTheListAlone) {
    Sphere* a = makeSphere(into, 0.0, 0.0, 0.0, 1.0);
    Sphere* b = makeSphere(into, 5.0, 0.0, 0.0, 1.0);
    place();
    SlabBuild build(scene.records);
    // Counts 0 and 1 return 0 without touching the list, which stays b then a, newest first.
    EXPECT_EQ(sortAndSplit(build, &scene.objects, 0), 0);
    EXPECT_EQ(sortAndSplit(build, &scene.objects, 1), 0);
    EXPECT_EQ(listOf(scene.objects), (std::vector<Object*>{b, a}));
}

TEST_F(BoundTest, LargeRandomSceneKeepsEveryPrimitiveOnce) {
    // Fixed seed 7: the same 3000 spheres, centres within plus or minus 50 and radii 0.1 to 3, on
    // every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> position(-50.0, 50.0);
    std::uniform_real_distribution<double> radius(0.1, 3.0);
    const int count = 3000;
    for (int i = 0; i < count; ++i) makeSphere(into, position(rng), position(rng), position(rng), radius(rng));
    const std::vector<Object*> before = listOf(place().objects);

    const SlabBuild build = buildBoundingSlabs(scene);
    EXPECT_EQ(scene.objects->next, nullptr);
    EXPECT_EQ(build.total, 1);
    std::vector<const Object*> reached;
    checkTree(scene.objects, reached);
    // Equal sizes together with equal sets mean each primitive appears in the tree exactly once:
    // none lost and none duplicated.
    ASSERT_EQ(reached.size(), before.size());
    EXPECT_EQ(std::set<const Object*>(reached.begin(), reached.end()),
              std::set<const Object*>(before.begin(), before.end()));
}

} // namespace
