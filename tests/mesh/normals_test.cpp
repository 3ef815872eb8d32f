// Angle-weighted vertex normals, checked by hand; corners joined by exact position.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh/normals.h"

using namespace korvel;

namespace {

constexpr double kPi = 3.141592653589793;

void expectNear(const Vector& got, const Vector& want) {
    EXPECT_NEAR(got.x, want.x, 1e-15);
    EXPECT_NEAR(got.y, want.y, 1e-15);
    EXPECT_NEAR(got.z, want.z, 1e-15);
}

// Two faces that share the edge from O = (0 0 0) to B = (0 1 0):
//   floor: O, A = (1 0 0), B   - normal (A - O) x (B - O) = (0 0 1); angles 90 at O, 45 at A and B
//   wall:  O, B, C = (0 1 1)   - normal (B - O) x (C - O) = (1 0 0); angles 45 at O, 90 at B, 45 at C
// Angle weights give O: pi/4 (1 0 0) + pi/2 (0 0 1) and B: pi/2 (1 0 0) + pi/4 (0 0 1); equal
// weights or area weights (both faces have area 1/2) would give both the same direction.
TEST(AngleWeightedNormals, EachFaceCountsByItsAngleAtTheVertex) {
    AngleWeightedNormals normals;
    const Vector floor[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const Vector wall[3] = {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}};
    normals.addFace(floor);
    normals.addFace(wall);
    EXPECT_EQ(normals.vertexCount(), 4u);
    const Vector atO{kPi / 4, 0, kPi / 2};
    const Vector atB{kPi / 2, 0, kPi / 4};
    expectNear(normals.cornerNormal(0), atO);
    expectNear(normals.cornerNormal(1), {0, 0, kPi / 4}); // A: the floor only
    expectNear(normals.cornerNormal(2), atB);
    expectNear(normals.cornerNormal(3), atO);
    expectNear(normals.cornerNormal(4), atB);
    expectNear(normals.cornerNormal(5), {kPi / 4, 0, 0}); // C: the wall only
}

TEST(AngleWeightedNormals, CornersAtTheSamePositionAreOneVertex) {
    // The same two faces with -0 written for some zeros, and a degenerate face through O
    // and B: it joins their vertices but adds no direction.
    AngleWeightedNormals normals(1);
    const Vector floor[3] = {{0, -0.0, 0}, {1, 0, 0}, {0, 1, -0.0}};
    const Vector wall[3] = {{-0.0, 0, 0}, {0, 1, 0}, {0, 1, 1}};
    const Vector flat[3] = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}};
    normals.addFace(floor);
    normals.addFace(wall);
    normals.addFace(flat);
    EXPECT_EQ(normals.vertexCount(), 5u);
    expectNear(normals.cornerNormal(0), {kPi / 4, 0, kPi / 2});
    expectNear(normals.cornerNormal(7), {kPi / 2, 0, kPi / 4});
    expectNear(normals.cornerNormal(8), {0, 0, 0});
}

TEST(AngleWeightedNormals, ManyVerticesSurviveTheTableGrowing) {
    // A strip of 3000 triangles between two rows of 1501 vertices, b(k) = (k/64 0 0) and
    // t(k) = (k/64 1/64 0): faces (b(k) b(k+1) t(k)) and (b(k+1) t(k+1) t(k)), all facing +z.
    AngleWeightedNormals normals(1);
    for (int k = 0; k < 1500; ++k) {
        const Vector b0{k / 64.0, 0, 0}, b1{(k + 1) / 64.0, 0, 0}, t0{k / 64.0, 1 / 64.0, 0}, t1{(k + 1) / 64.0, 1 / 64.0, 0};
        const Vector lower[3] = {b0, b1, t0};
        const Vector upper[3] = {b1, t1, t0};
        normals.addFace(lower);
        normals.addFace(upper);
    }
    EXPECT_EQ(normals.vertexCount(), 3002u);
    // An inner bottom vertex: 90 degrees in its lower face, 45 in each of the two faces before.
    expectNear(normals.cornerNormal(6 * 700 + 1), {0, 0, kPi});
    // The first top vertex: 45 degrees in the first lower face, 45 in the first upper one.
    expectNear(normals.cornerNormal(2), {0, 0, kPi / 2});
}

} // namespace
