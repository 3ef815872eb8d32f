// Placement: exact quarter turns, the order scale - x - y - z - translate, the default that
// changes no bit, and normals that stay perpendicular to the placed surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "mesh/placement.h"
#include "scene/vector.h"

using namespace korvel;

namespace {

// Compares bytes, so -0.0 and 0.0 count as different, which == would not catch.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSameBits(const Vector& got, const Vector& want) {
    EXPECT_TRUE(sameBits(got.x, want.x) && sameBits(got.y, want.y) && sameBits(got.z, want.z))
        << "got <" << got.x << " " << got.y << " " << got.z << "> want <" << want.x << " " << want.y << " "
        << want.z << ">";
}

// Whole quarter turns must give exactly 0 and ±1, unlike the library's sine of a radian value;
// other angles must equal the library's sin and cos of degrees times pi/180, with 1e6 degrees
// first reduced to 280.
TEST(SinCosDegrees, QuarterTurnsAreExactOthersFollowTheLibrary) {
    const struct {
        double degrees, sine, cosine;
    } cases[] = {
        {0, 0, 1},    {90, 1, 0},   {180, 0, -1}, {270, -1, 0}, {360, 0, 1},  {-90, -1, 0},
        {-180, 0, -1}, {-270, 1, 0}, {450, 1, 0},  {-720, 0, 1}, {1e6, std::sin(280 * 3.141592653589793 / 180),
                                                                  std::cos(280 * 3.141592653589793 / 180)},
        {30, std::sin(30 * 3.141592653589793 / 180), std::cos(30 * 3.141592653589793 / 180)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        // Nine is preset so the test can see that both outputs were written.
        double s = 9, co = 9;
        sinCosDegrees(c.degrees, s, co);
        EXPECT_EQ(s, c.sine);
        EXPECT_EQ(co, c.cosine);
    }
}

// For example, in "x before y", (0, 1, 0) turned about x becomes (0, 0, 1) and then about y
// becomes (1, 0, 0); taking y first would give (0, 0, 1).
TEST(Placer, ScalesThenTurnsAboutXThenYThenZThenTranslates) {
    // Each case's answer differs if any two steps are taken in another order.
    const struct {
        const char* what;
        Placement placement;
        Vector in, out;
    } cases[] = {
        {"one scale for all axes", {{2, 2, 2}, {0, 0, 0}, {0, 0, 0}}, {1, -2, 3}, {2, -4, 6}},
        {"scale per axis", {{2, 3, 0.5}, {0, 0, 0}, {0, 0, 0}}, {1, 1, 1}, {2, 3, 0.5}},
        {"about x: y goes to z", {{1, 1, 1}, {90, 0, 0}, {0, 0, 0}}, {0, 1, 0}, {0, 0, 1}},
        {"about y: z goes to x", {{1, 1, 1}, {0, 90, 0}, {0, 0, 0}}, {0, 0, 1}, {1, 0, 0}},
        {"about z: x goes to y", {{1, 1, 1}, {0, 0, 90}, {0, 0, 0}}, {1, 0, 0}, {0, 1, 0}},
        {"x before y", {{1, 1, 1}, {90, 90, 0}, {0, 0, 0}}, {0, 1, 0}, {1, 0, 0}},
        {"x before z", {{1, 1, 1}, {90, 0, 90}, {0, 0, 0}}, {1, 0, 0}, {0, 1, 0}},
        {"y before z", {{1, 1, 1}, {0, 90, 90}, {0, 0, 0}}, {0, 0, 1}, {0, 1, 0}},
        {"scale before turning", {{2, 1, 1}, {0, 0, 90}, {0, 0, 0}}, {1, 0, 0}, {0, 2, 0}},
        {"turning before translating", {{1, 1, 1}, {0, 0, 90}, {1, 2, 3}}, {1, 0, 0}, {1, 3, 3}},
        {"all of them", {{2, 1, 1}, {180, 0, 90}, {1, 2, 3}}, {1, 1, 0}, {2, 4, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Equal bits are demanded, which exact quarter turns make possible.
        expectSameBits(Placer(c.placement).point(c.in), c.out);
    }
}

TEST(Placer, DefaultPlacementChangesNoBit) {
    const Placer placer{Placement{}};
    EXPECT_TRUE(placer.identity());
    // -0.0, a subnormal and 1e300 would be changed by arithmetic such as -0.0 + 0.0, so an
    // identity placer must leave these values untouched.
    const Vector points[] = {{-0.0, 0.0, -0.0}, {0.1, -1e-310, 1e300}, {3, 4, 12}};
    for (const Vector& p : points) {
        expectSameBits(placer.point(p), p);
        // A normal of length 13 comes back unchanged, which shows the identity also skips
        // normalisation.
        expectSameBits(placer.normal(p), p); // not even normalised
    }
    // Whole turns and zero translation are no change either.
    EXPECT_TRUE(Placer(Placement{{1, 1, 1}, {360, -720, 0}, {0, 0, 0}}).identity());
    EXPECT_FALSE(Placer(Placement{{1, 1, 1}, {0, 0, 0}, {0, 0, -0.5}}).identity());
}

// The expected value repeats the placer's steps in order: scale, then turning about x (y, z),
// about y (z, x) and about z (x, y), then translation; only the same sequence matches bit for bit.
TEST(Placer, AnyAngleFollowsTheWrittenArithmetic) {
    const Placement placement{{0.5, 2, 3}, {30, -45, 100}, {0.25, -1, 7}};
    const Vector in{1.5, -2.25, 0.75};
    double s[3], c[3];
    sinCosDegrees(30, s[0], c[0]);
    sinCosDegrees(-45, s[1], c[1]);
    sinCosDegrees(100, s[2], c[2]);
    double x = in.x * 0.5, y = in.y * 2, z = in.z * 3;
    // t holds the new coordinate so that the second line still uses the old one.
    double t = c[0] * y - s[0] * z;
    z = s[0] * y + c[0] * z;
    y = t;
    t = c[1] * z - s[1] * x;
    x = s[1] * z + c[1] * x;
    z = t;
    t = c[2] * x - s[2] * y;
    y = s[2] * x + c[2] * y;
    x = t;
    expectSameBits(Placer(placement).point(in), {x + 0.25, y - 1, z + 7});
}

// Non-uniform scales are included, where simply transforming the normal like a point would tilt it
// off the surface.
TEST(Placer, NormalsStayPerpendicularToThePlacedSurface) {
    const Placement placements[] = {
        {{2, 1, 1}, {0, 0, 0}, {0, 0, 0}},
        {{0.5, 3, 7}, {0, 0, 0}, {5, 5, 5}},
        {{1, 1, 1}, {37, -12, 200}, {0, 0, 0}},
        {{0.25, 4, 1.5}, {10, 20, 30}, {-1, 2, -3}},
    };
    // A normal and two directions in its plane.
    const struct {
        Vector normal, u, v;
    } planes[] = {
        {{1, 1, 0}, {1, -1, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{1, 2, 3}, {2, -1, 0}, {3, 0, -1}},
    };
    for (const Placement& placement : placements) {
        const Placer placer(placement);
        const Vector origin = placer.point({0, 0, 0});
        for (const auto& plane : planes) {
            const Vector n = placer.normal(plane.normal);
            // Placed normals come back with unit length.
            EXPECT_NEAR(length(n), 1.0, 1e-15);
            for (const Vector& along : {plane.u, plane.v}) {
                // Measuring from the placed origin cancels the translation, leaving only the
                // placed direction.
                const Vector d = sub(placer.point(along), origin);
                // Dividing by length(d) tests the angle only, whatever the scale has stretched d
                // to.
                EXPECT_NEAR(dot(n, d) / length(d), 0.0, 1e-14);
            }
            // Same side as the unplaced normal, seen through the placement.
            const Vector tip = sub(placer.point(plane.normal), origin);
            // A positive dot product means the normal was not flipped to the other side.
            EXPECT_GT(dot(n, tip), 0.0);
        }
    }
}

TEST(Placer, NormalThatCannotBeNormalisedBecomesZero) {
    const Placer placer(Placement{{2, 2, 2}, {0, 0, 0}, {0, 0, 0}});
    // A zero normal comes back as zero instead of the result of dividing by a zero length.
    expectSameBits(placer.normal({0, 0, 0}), {0, 0, 0});
}

} // namespace
