// Patch: orientation, barycentric matrix, weights, edges, interpolated normal, degenerate rules.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/patch.h"
#include "objects/primitive.h"
#include "objects/ray_table.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

using PatchTest = PrimitiveTest;

// Pairs each vertex with its normal in the order given and hands the three pairs to makePatch,
// which may reorient them in this local array.
Patch* patchOf(ElementStore& into, Vector v0, Vector n0, Vector v1, Vector n1, Vector v2, Vector n2) {
    PatchPair pairs[3] = {{v0, n0}, {v1, n1}, {v2, n2}};
    return makePatch(into, pairs);
}

// Vertices (0, 0, 0), (2, 0, 0), (0, 2, 0) with normals (0, 0, 1), (1, 0, 1), (0, 1, 1).
Patch* referencePatch(ElementStore& into) {
    return patchOf(into, {0, 0, 0}, {0, 0, 1}, {2, 0, 0}, {1, 0, 1}, {0, 2, 0}, {0, 1, 1});
}

// The components of a normalised (1, 0, 1) or (0, 1, 1).
const double kHalfRoot2 = std::sqrt(0.5);

TEST_F(PatchTest, ReferenceRecord) {
    // The stored normals are the given ones made unit. baryMatrix is diag(0.5, 0.5, 1), the
    // transposed inverse of diag(2, 2, 1), whose first two entries are the lengths of the legs
    // V0V1 and V0V2.
    Patch* patch = referencePatch(into);
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->type, TYPE_PATCH);
    EXPECT_FALSE(patch->degenerate);
    expectVector(patch->vertices[1], {2, 0, 0}, 0);
    expectVector(patch->normals[0], {0, 0, 1}, 0);
    expectVector(patch->normals[1], {kHalfRoot2, 0, kHalfRoot2}, 1e-15);
    expectVector(patch->normals[2], {0, kHalfRoot2, kHalfRoot2}, 1e-15);
    const double rows[9] = {0.5, 0, 0, 0, 0.5, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(patch->baryMatrix[i], rows[i]) << "element " << i;
    EXPECT_EQ(into.primitives.newest, patch);
    EXPECT_EQ(into.primitives.count, 1);

    Vector bmin{}, bmax{};
    // The box is the vertices' box widened by 0.001 on every side, the flat z span included,
    // compared exactly.
    objectBounds(*patch, bmin, bmax);
    expectVector(bmin, {-0.001, -0.001, -0.001}, 0);
    expectVector(bmax, {2.001, 2.001, 0.001}, 0);
}

TEST_F(PatchTest, CheckPatchOrientsToTheFaceSide) {
    // The face normal here is +z. A vertex normal with a negative dot product against it is
    // negated as a whole, (0, 1, −1) becoming (0, −1, 1), while a positive one, (1, 0, 1), is kept
    // as given, not yet normalised.
    PatchPair pairs[3] = {{{0, 0, 0}, {0, 0, -1}}, {{2, 0, 0}, {1, 0, 1}}, {{0, 2, 0}, {0, 1, -1}}};
    checkPatch(pairs);
    expectVector(pairs[0].normal, {0, 0, 1}, 0);
    expectVector(pairs[1].normal, {1, 0, 1}, 0);
    expectVector(pairs[2].normal, {0, -1, 1}, 0);

    // Perpendicular to the face (dot product 0): reversed too.
    PatchPair flat[3] = {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {0, 0, 1}}, {{0, 2, 0}, {0, 0, 1}}};
    // (1, 0, 0) has dot product 0 with +z and is still flipped to (−1, 0, 0), so only a strictly
    // positive dot product keeps a normal as it is.
    checkPatch(flat);
    expectVector(flat[0].normal, {-1, 0, 0}, 0);

    // makePatch orients the caller's array before it normalises its own copies.
    PatchPair given[3] = {{{0, 0, 0}, {0, 0, -2}}, {{2, 0, 0}, {0, 0, 1}}, {{0, 2, 0}, {0, 0, 1}}};
    // (0, 0, −2) is flipped in the caller's array to (0, 0, 2), while the record keeps the unit
    // copy (0, 0, 1).
    const Patch* patch = makePatch(into, given);
    expectVector(given[0].normal, {0, 0, 2}, 0);
    expectVector(patch->normals[0], {0, 0, 1}, 0);
}

TEST_F(PatchTest, InvertMatrixGivesTheTransposedInverse) {
    const double scaled[9] = {2, 0, 0, 0, 4, 0, 0, 0, 0.5};
    double out[9];
    // A diagonal matrix inverts to its reciprocals, and transposing it changes nothing.
    invertMatrix(scaled, out);
    const double expectedScaled[9] = {0.5, 0, 0, 0, 0.25, 0, 0, 0, 2};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], expectedScaled[i]) << "element " << i;

    // Shear: the inverse is [[1, -2, 0], [0, 1, 0], [0, 0, 1]]; its transpose comes out.
    const double shear[9] = {1, 2, 0, 0, 1, 0, 0, 0, 1};
    invertMatrix(shear, out);
    const double expectedShear[9] = {1, 0, 0, -2, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], expectedShear[i]) << "element " << i;

    // General matrix: row r of the result has dot product 1 with row r and 0 with the others.
    const double m[9] = {3, -1, 2, 0.5, 4, 1, -2, 1, 5};
    // out holds the transposed inverse, so row r of out is column r of the inverse; its dot
    // product with row s of m is entry (s, r) of m times its inverse, which is the identity.
    invertMatrix(m, out);
    for (int r = 0; r < 3; ++r) {
        for (int s = 0; s < 3; ++s) {
            const double d = out[3 * r] * m[3 * s] + out[3 * r + 1] * m[3 * s + 1] + out[3 * r + 2] * m[3 * s + 2];
            EXPECT_NEAR(d, r == s ? 1.0 : 0.0, 1e-15) << "rows " << r << ", " << s;
        }
    }
}

TEST_F(PatchTest, RaysAgainstTheReferencePatch) {
    const Patch* patch = referencePatch(into);
    // V0 at the origin, legs of length 2 along x and y, in the plane z = 0. Edges and corners
    // count as hits. The grazing ray would reach the plane inside the face, at x ≈ 0.61, but its
    // direction's dot product with the normal, 0.0009, falls below 0.001. The two short
    // straight-down rays show that plane hits nearer than 0.001 are refused and 0.001 itself is
    // accepted.
    const std::vector<RayCase> cases = {
        {"interior from above", {0.5, 0.5, 5}, {0, 0, -1}, true, 5.0, 1},
        {"interior from below", {0.5, 0.5, -5}, {0, 0, 1}, true, 5.0, 1},
        {"on the hypotenuse: beta + gamma = 1", {1, 1, 5}, {0, 0, -1}, true, 5.0, 1},
        {"on the vertex V0", {0, 0, 5}, {0, 0, -1}, true, 5.0, 1},
        {"on the edge V0 V1", {0.5, 0, 5}, {0, 0, -1}, true, 5.0, 1},
        {"beyond the hypotenuse", {1.5, 1.5, 5}, {0, 0, -1}, false},
        {"beta < 0", {-0.5, 0.5, 5}, {0, 0, -1}, false},
        {"gamma < 0", {0.5, -0.5, 5}, {0, 0, -1}, false},
        {"grazing: |denom| below 0.001", {0.5, 0.5, 0.0001}, {1, 0, -0.0009}, false},
        {"plane 0.0005 away", {0.5, 0.5, 0.0005}, {0, 0, -1}, false},
        {"plane 0.001 away", {0.5, 0.5, 0.001}, {0, 0, -1}, true, 0.001, 1},
        {"plane behind", {0.5, 0.5, 5}, {0, 0, 1}, false},
    };
    checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*patch, r, h); }, patch, cases, 0, 0);
}

TEST_F(PatchTest, HitCarriesTheInterpolatedNormal) {
    const Patch* patch = referencePatch(into);
    Hit hit;
    // At (0.5, 0.5) the weights are 1 − 0.25 − 0.25 = 0.5 for V0 and 0.25 each for V1 and V2, so
    // the blend is 0.5·(0, 0, 1) + 0.25·(h, 0, h) + 0.25·(0, h, h) with h = kHalfRoot2, left
    // unnormalised in hit.hitNormal.
    ASSERT_EQ(objectIntersect(*patch, unitRay({0.5, 0.5, 5}, {0, 0, -1}), hit), 1);
    // Weights 0.5, 0.25, 0.25.
    expectVector(hit.hitNormal, {0.176777, 0.176777, 0.853553}, 1e-6);
    expectVector(hit.hitNormal, {0.25 * kHalfRoot2, 0.25 * kHalfRoot2, 0.5 + 0.5 * kHalfRoot2}, 1e-15);

    // A miss leaves the whole hit record alone, the latest normal included.
    const Hit kept = hit;
    ASSERT_EQ(objectIntersect(*patch, unitRay({1.5, 1.5, 5}, {0, 0, -1}), hit), 0);
    EXPECT_EQ(hit.t, kept.t);
    EXPECT_EQ(hit.object, kept.object);
    expectVector(hit.hitNormal, kept.hitNormal, 0);

    // patchNormal writes into n and returns it, normalising hit.hitNormal in place: the blend's
    // length is about 0.8894, and 0.176777 / 0.8894 ≈ 0.198757. A second call starts from that
    // unit vector and so gives the same result.
    Vector n{};
    EXPECT_EQ(patchNormal(&n, hit), &n);
    expectVector(n, {0.198757, 0.198757, 0.959683}, 1e-6);
    expectVector(hit.hitNormal, n, 0); // normalised in place
    Vector again{};
    patchNormal(&again, hit);
    expectVector(again, n, 0);

    // The record itself is not written by the intersection.
    expectVector(patch->normals[0], {0, 0, 1}, 0);
}

TEST_F(PatchTest, NormalThroughTheKindDispatch) {
    // Vertices on the three unit axes, each with its own axis as normal; the plane x + y + z = 1
    // lies 1/√3 ≈ 0.57735 from the origin along the diagonal. This overload takes the record by
    // pointer and objectNormal takes the hit, so both go through the kind dispatch.
    const Patch* patch = patchOf(into, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1});
    Hit hit;
    ASSERT_EQ(objectIntersect(patch, unitRay({0, 0, 0}, {1, 1, 1}), hit), 1);
    EXPECT_NEAR(hit.t, 0.57735, 1e-5);
    EXPECT_EQ(hit.enter, 1);
    Vector n{};
    // Equal weights blend the three axis normals into (1, 1, 1)/√3.
    objectNormal(&n, hit, 1.0 / 3, 1.0 / 3, 1.0 / 3);
    expectVector(n, {0.57735, 0.57735, 0.57735}, 1e-5);
}

TEST_F(PatchTest, ZeroVertexNormalTakesTheFaceNormal) {
    // V0's zero normal is replaced by the face normal, +z for this vertex order.
    const Patch* up = patchOf(into, {0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {1, 0, 1}, {0, 2, 0}, {0, 1, 1});
    expectVector(up->normals[0], {0, 0, 1}, 0);
    // Vertices in the other order: the face, and so the substitute, points the other way.
    const Patch* down = patchOf(into, {0, 0, 0}, {0, 0, 0}, {0, 2, 0}, {0, 1, 1}, {2, 0, 0}, {1, 0, 1});
    // Here the face normal is −z: the substitute is (0, 0, −1), and V1's (0, 1, 1) has a negative
    // dot product with it, so it is flipped as well.
    expectVector(down->normals[0], {0, 0, -1}, 0);
    expectVector(down->normals[1], {0, -kHalfRoot2, -kHalfRoot2}, 1e-15);

    // At V0 the interpolated normal is the substitute itself.
    Hit hit;
    // Straight down onto V0 the weights are 1, 0 and 0.
    ASSERT_EQ(objectIntersect(*up, unitRay({0, 0, 5}, {0, 0, -1}), hit), 1);
    Vector n{};
    patchNormal(&n, hit);
    expectVector(n, {0, 0, 1}, 0);
}

TEST_F(PatchTest, DegeneratePatchesAreKeptButNeverHit) {
    struct Case {
        const char* name;
        Vector a, b, c;
    };
    // Collinear and coincident vertices span no area.
    const Case cases[] = {
        {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}},
        {"coincident", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
    };
    const std::vector<RayCase> rays = {
        {"along -z through the middle", {1, 1, 5}, {0, 0, -1}, false},
        {"along -x through the middle", {5, 1, 1}, {-1, 0, 0}, false},
        {"across the line", {-1, 3, 1}, {1, -1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = into.primitives.count;
        // The record is still made and linked into the store with its degenerate flag set, and
        // every ray misses it. Its box is the vertices' box widened by 0.001, with a as the low
        // corner and c as the high one in both cases.
        Patch* patch = patchOf(into, c.a, {0, 0, 1}, c.b, {0, 0, 1}, c.c, {0, 0, 1});
        ASSERT_NE(patch, nullptr);
        EXPECT_TRUE(patch->degenerate);
        EXPECT_EQ(into.primitives.newest, patch);
        EXPECT_EQ(into.primitives.count, before + 1);
        checkRays([&](const Ray& r, Hit& h) { return objectIntersect(*patch, r, h); }, patch, rays, 0, 0);
        Vector bmin{}, bmax{};
        objectBounds(*patch, bmin, bmax);
        expectVector(bmin, {c.a.x - 0.001, c.a.y - 0.001, c.a.z - 0.001}, 0);
        expectVector(bmax, {c.c.x + 0.001, c.c.y + 0.001, c.c.z + 0.001}, 0);
    }
}

TEST_F(PatchTest, PrintText) {
    const Patch* patch = referencePatch(into);
    // Only the kind name is printed, none of the vertices or normals.
    EXPECT_EQ(capturePrint([&] { objectPrint(*patch); }), "patch\n");
}

} // namespace
