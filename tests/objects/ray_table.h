// ray_table.h - tables of rays against one primitive, shared by the primitive tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scene/records.h"
#include "scene/scene.h"
#include "scene/vector.h"

namespace korvel::testing {

// One ray and what it should find. The direction is normalised before use.
struct RayCase {
    const char* name;
    Vector origin;
    Vector direction;
    bool hit;
    double t = 0.0;  /**< expected distance on a hit */
    int enter = 0;   /**< expected `enter` on a hit */
    int result = 1;  /**< expected result on a hit: 2 when only a flat face's second look takes the ray */
};

inline Ray unitRay(const Vector& origin, const Vector& direction) {
    Ray ray{origin, direction};
    VecNorm(&ray.direction);
    return ray;
}

// A hit record filled with values no intersection produces, to see what a call wrote.
inline Hit sentinelHit() {
    static const Object marker{};
    Hit hit;
    hit.t = -42.0;
    hit.enter = 7;
    hit.object = &marker;
    hit.hitNormal = {9.0, 9.0, 9.0};
    return hit;
}

using IntersectFn = std::function<int(const Ray&, Hit&)>;

// Runs every case through `intersect`. A hit must carry t (within `tolerance`), `enter` and
// `object`; a miss must leave t and object alone and leave `enter` at `enterOnMiss` (0 for the
// kinds that clear it first, 7 = untouched for the others).
inline void checkRays(const IntersectFn& intersect, const Object* object, const std::vector<RayCase>& cases,
                      double tolerance, int enterOnMiss) {
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        Hit hit = sentinelHit();
        const Object* before = hit.object;
        const int result = intersect(unitRay(c.origin, c.direction), hit);
        if (c.hit) {
            ASSERT_EQ(result, c.result);
            EXPECT_NEAR(hit.t, c.t, tolerance);
            EXPECT_EQ(hit.enter, c.enter);
            EXPECT_EQ(hit.object, object);
        } else {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(hit.t, -42.0);
            EXPECT_EQ(hit.object, before);
            EXPECT_EQ(hit.enter, enterOnMiss);
        }
    }
}

// Standard output of `print`.
template <class F>
std::string capturePrint(F print) {
    ::testing::internal::CaptureStdout();
    print();
    return ::testing::internal::GetCapturedStdout();
}

inline void expectVector(const Vector& actual, const Vector& expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A fresh scene for every test, and where its primitives go.
struct PrimitiveTest : ::testing::Test {
    Scene scene;
    ElementStore into{scene.records};
};

} // namespace korvel::testing
