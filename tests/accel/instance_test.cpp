// Instances and placed primitives against the same shapes written where they stand: the
// nearest hit and the normal of a fan of rays must agree, and where the language has no
// such shape (an ellipsoid), against hits worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "accel/bound.h"
#include "accel/instance_search.h"
#include "accel/intersec.h"
#include "objects/instance.h"
#include "objects/primitive.h"
#include "parser/parser.h"
#include "scene/scene.h"
#include "scene/surface.h"
#include "scene/vector.h"

namespace korvel {
namespace {

const char* const kHead = "camera { position <0 -10 0> look_at <0 0 0> }\n"
                          "settings { output_name \"pic\" output_type \"tga\" }\n"
                          "surface { }\n";

// A scene read from `body` and built.
std::unique_ptr<Scene> sceneOf(const std::string& body) {
    auto scene = std::make_unique<Scene>();
    ReadOptions options;
    options.console.out = nullptr;
    options.threads = 1;
    EXPECT_EQ(readSceneText(*scene, kHead + body, "scene.kvl", options), 0);
    buildBoundingSlabs(*scene);
    return scene;
}

struct Seen {
    bool met = false;
    double t = 0.0;
    Vector normal{0.0, 0.0, 0.0};
    const Hit* hit = nullptr;
};

// The nearest hit along the ray and the unit normal there, as the render asks for them.
Seen look(const Scene& scene, const Ray& ray, Hit& hit, const Object* leaveOut = nullptr) {
    PriorityQueue queue(128);
    leaveOutInInstances(leaveOut);
    Seen seen;
    if (!intersect(scene.objects, ray, kFar, hit, leaveOut, queue)) return seen;
    seen.met = true;
    seen.t = hit.t;
    const Vector p = pointAt(ray, hit.t);
    objectNormal(&seen.normal, hit, p.x, p.y, p.z);
    VecNorm(&seen.normal);
    seen.hit = &hit;
    return seen;
}

// A fan of rays from the camera's side through a square around the origin, on a grid
// whose spacing stays off the round numbers the shapes are written with.
std::vector<Ray> fan() {
    std::vector<Ray> rays;
    for (int i = -12; i <= 12; ++i)
        for (int j = -12; j <= 12; ++j) {
            const Vector origin{0.3, -15.0, 0.2};
            Vector target{i * 0.2613, 0.0, j * 0.2377};
            Vector d = sub(target, origin);
            VecNorm(&d);
            rays.push_back(Ray{origin, d});
        }
    return rays;
}

struct SameShape {
    const char* what;
    const char* placed;  // blocks with placement words, or objects and instances
    const char* written; // the same shape written where it stands
};

class PlacedEqualsWritten : public ::testing::TestWithParam<SameShape> {};

TEST_P(PlacedEqualsWritten, HitsAndNormalsAgree) {
    const SameShape& c = GetParam();
    const auto placed = sceneOf(c.placed);
    const auto written = sceneOf(c.written);
    int hits = 0;
    for (const Ray& ray : fan()) {
        Hit a, b;
        const Seen p = look(*placed, ray, a);
        const Seen w = look(*written, ray, b);
        ASSERT_EQ(p.met, w.met) << c.what << ": ray towards " << ray.direction.x << " " << ray.direction.z;
        if (!p.met) continue;
        ++hits;
        EXPECT_NEAR(p.t, w.t, 1e-9 * w.t) << c.what;
        EXPECT_NEAR(p.normal.x, w.normal.x, 1e-9) << c.what;
        EXPECT_NEAR(p.normal.y, w.normal.y, 1e-9) << c.what;
        EXPECT_NEAR(p.normal.z, w.normal.z, 1e-9) << c.what;
        EXPECT_EQ(p.hit->enter, w.hit->enter) << c.what;
    }
    EXPECT_GT(hits, 10) << c.what << ": the fan must meet the shape";
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, PlacedEqualsWritten,
    ::testing::Values(
        SameShape{"sphere translated", "sphere { center <0 0 0> radius 1 translate <0.5 1 -0.25> }",
                  "sphere { center <0.5 1 -0.25> radius 1 }"},
        SameShape{"sphere scaled uniformly", "sphere { center <0.25 0 0> radius 0.5 scale 3 }",
                  "sphere { center <0.75 0 0> radius 1.5 }"},
        SameShape{"sphere rotated about its centre's axis", "sphere { center <1 0 0> radius 1 rotate <0 0 90> }",
                  "sphere { center <0 1 0> radius 1 }"},
        SameShape{"plane rotated", "plane { normal <0 0 1> distance -1 rotate <90 0 0> }",
                  "plane { normal <0 -1 0> distance -1 }"},
        SameShape{"polygon rotated",
                  "polygon { 4 vertex <-1 0 -1> vertex <1 0 -1> vertex <1 0 1> vertex <-1 0 1> rotate <0 0 45> }",
                  "polygon { 4 vertex <-0.7071067811865476 -0.7071067811865475 -1> "
                  "vertex <0.7071067811865476 0.7071067811865475 -1> "
                  "vertex <0.7071067811865476 0.7071067811865475 1> "
                  "vertex <-0.7071067811865476 -0.7071067811865475 1> }"},
        SameShape{"disc scaled in its plane", "disc { center <0 0 0> normal <0 -1 0> radius 1 scale <2 1 2> }",
                  "disc { center <0 0 0> normal <0 -1 0> radius 2 }"},
        SameShape{"ring turned a quarter", "ring { center <0 0 0> normal <0 0 1> internal_radius 1 external_radius 2 "
                                           "rotate <90 0 0> }",
                  "ring { center <0 0 0> normal <0 -1 0> internal_radius 1 external_radius 2 }"},
        SameShape{"cone turned and moved", "cone { base <0 0 0> base_radius 1 cap <0 0 2> cap_radius 0.25 "
                                           "rotate <0 90 0> translate <-1 0 0.5> }",
                  "cone { base <-1 0 0.5> base_radius 1 cap <1 0 0.5> cap_radius 0.25 }"},
        SameShape{"cylinder stretched along its axis",
                  "cylinder { base <0 0 -1> cap <0 0 1> radius 1 scale <1 1 2> }",
                  "cylinder { base <0 0 -2> cap <0 0 2> radius 1 }"},
        SameShape{"triangle scaled unevenly", "triangle { vertex <-1 0 -1> vertex <1 0.5 -1> vertex <0 0 1> "
                                              "scale <2 1 1.5> }",
                  "triangle { vertex <-2 0 -1.5> vertex <2 0.5 -1.5> vertex <0 0 1.5> }"},
        SameShape{"patch translated",
                  "patch { vertex <-1 0 -1> normal <0 -1 0.3> vertex <1 0 -1> normal <0.3 -1 0> "
                  "vertex <0 0 1> normal <0 -1 0> translate <0.5 -1 0.25> }",
                  "patch { vertex <-0.5 -1 -0.75> normal <0 -1 0.3> vertex <1.5 -1 -0.75> normal <0.3 -1 0> "
                  "vertex <0.5 -1 1.25> normal <0 -1 0> }"},
        SameShape{"object of two kinds turned and moved",
                  "object pair { sphere { center <1 0 0> radius 0.5 } triangle { vertex <0 0 0> vertex <0 1 0> "
                  "vertex <0 0 1> } }\ninstance pair { rotate <0 0 90> translate <0 0 0.5> }",
                  "sphere { center <0 1 0.5> radius 0.5 }\ntriangle { vertex <0 0 0.5> vertex <-1 0 0.5> "
                  "vertex <0 0 1.5> }"},
        SameShape{"instances nested three deep, each moving",
                  "object ball { sphere { center <0 0 0> radius 1 } }\nobject two { instance ball { translate <1 0 0> } "
                  "instance ball { translate <-1 0 0> } }\nobject row { instance two { translate <0 0 1> } }\n"
                  "instance row { translate <0 2 0> }",
                  "sphere { center <1 2 1> radius 1 }\nsphere { center <-1 2 1> radius 1 }"},
        // The small ball's box starts behind the big one's, so the instance is tested first
        // and hit; the nearer ball then wins with nothing of the instance on its hit.
        SameShape{"a plain block in front, found after an instance was hit",
                  "object big { sphere { center <0 0 0> radius 3 } }\ninstance big { translate <0 0.5 0> }\n"
                  "sphere { center <2.3 -2 0.3> radius 0.4 }",
                  "sphere { center <0 0.5 0> radius 3 }\nsphere { center <2.3 -2 0.3> radius 0.4 }"},
        SameShape{"an object placed twice and a plain block beside it",
                  "object ball { sphere { center <0 0 0> radius 0.75 } }\ninstance ball { translate <-1.5 0 0> }\n"
                  "instance ball { translate <1.5 0 0> }\nsphere { center <0 0 1.5> radius 0.5 }",
                  "sphere { center <-1.5 0 0> radius 0.75 }\nsphere { center <1.5 0 0> radius 0.75 }\n"
                  "sphere { center <0 0 1.5> radius 0.5 }"}),
    [](const ::testing::TestParamInfo<SameShape>& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// An identity instance hands back exactly what its object's blocks give written in its place.
TEST(IdentityInstance, GivesTheWrittenDistancesAndNormalsBitForBit) {
    const char* blocks = "sphere { center <0.3 0.1 0> radius 1.1 }\n"
                         "cone { base <-2 1 -1> base_radius 0.7 cap <-1.5 1.2 1.3> cap_radius 0.1 }\n"
                         "patch { vertex <1 -1 -1> normal <0 -1 0.3> vertex <3 0 -1> normal <0.3 -1 0> "
                         "vertex <2 0 1> normal <0 -1 0> }\n";
    const auto placed = sceneOf(std::string("object o {\n") + blocks + "}\ninstance o { }\n"
                                "object p { instance o { } }\ninstance p { translate <0 0 0> }\n");
    const auto written = sceneOf(std::string(blocks) + blocks);
    for (const Ray& ray : fan()) {
        Hit a, b;
        const Seen p = look(*placed, ray, a);
        const Seen w = look(*written, ray, b);
        ASSERT_EQ(p.met, w.met);
        if (!p.met) continue;
        EXPECT_EQ(p.t, w.t);
        EXPECT_EQ(p.normal.x, w.normal.x);
        EXPECT_EQ(p.normal.y, w.normal.y);
        EXPECT_EQ(p.normal.z, w.normal.z);
    }
}

// x^2 / 9 + y^2 / 4 + z^2 = 1: a unit sphere scaled by <3 2 1> and moved, hit along the axes
// and just inside and outside its silhouette.
TEST(ScaledSphere, IsTheEllipsoidWorkedOutByHand) {
    const auto scene = sceneOf("sphere { center <0 0 0> radius 1 scale <3 2 1> translate <1 0 0> }");
    const struct {
        Ray ray;
        bool met;
        double t;
        Vector normal;
    } cases[] = {
        {{{-10, 0, 0}, {1, 0, 0}}, true, 8.0, {-1, 0, 0}},           // the end of the long axis, x = -2
        {{{1, -10, 0}, {0, 1, 0}}, true, 8.0, {0, -1, 0}},           // y = -2
        {{{1, 0, 10}, {0, 0, -1}}, true, 9.0, {0, 0, 1}},            // z = 1
        {{{2.5, -10, 0}, {0, 1, 0}}, true, 10.0 - 2.0 * std::sqrt(1.0 - 2.25 / 9.0),
         {1.5 / 9.0, -std::sqrt(1.0 - 2.25 / 9.0) / 2.0, 0.0}},     // x' = 1.5: y = -2 sqrt(3/4)
        {{{3.99, -10, 0}, {0, 1, 0}}, true, 10.0 - 2.0 * std::sqrt(1.0 - 2.99 * 2.99 / 9.0),
         {2.99 / 9.0, -std::sqrt(1.0 - 2.99 * 2.99 / 9.0) / 2.0, 0.0}}, // just inside the silhouette
        {{{4.01, -10, 0}, {0, 1, 0}}, false, 0.0, {0, 0, 0}},         // just outside it
        {{{1, -10, 1.01}, {0, 1, 0}}, false, 0.0, {0, 0, 0}},         // above the short axis
    };
    for (const auto& c : cases) {
        Hit hit;
        const Seen seen = look(*scene, c.ray, hit);
        ASSERT_EQ(seen.met, c.met) << c.ray.origin.x << " " << c.ray.origin.z;
        if (!c.met) continue;
        Vector n = c.normal;
        VecNorm(&n);
        EXPECT_NEAR(seen.t, c.t, 1e-9);
        EXPECT_NEAR(seen.normal.x, n.x, 1e-9);
        EXPECT_NEAR(seen.normal.y, n.y, 1e-9);
        EXPECT_NEAR(seen.normal.z, n.z, 1e-9);
        EXPECT_EQ(hit.enter, 1);
    }
}

// A shadow ray leaves out the primitive it starts on as one instance places it, and no other
// placement of the same primitive: the next ball of the row still stands in its way.
TEST(PlacedHitLeftOut, IsThatPlacementAlone) {
    const auto scene = sceneOf("object ball { sphere { center <0 0 0> radius 1 } }\n"
                               "instance ball { translate <-3 0 0> }\ninstance ball { translate <3 0 0> }\n");
    Hit first;
    const Seen seen = look(*scene, Ray{{-10, 0, 0}, {1, 0, 0}}, first);
    ASSERT_TRUE(seen.met);
    EXPECT_DOUBLE_EQ(seen.t, 6.0);
    const PlacedHit leaveOut(first);
    // From inside the first ball along +x: its own far side is left out, the second ball is not.
    Hit next;
    const Seen beyond = look(*scene, Ray{{-3.5, 0, 0}, {1, 0, 0}}, next, &leaveOut);
    ASSERT_TRUE(beyond.met);
    EXPECT_DOUBLE_EQ(beyond.t, 5.5);
    EXPECT_NE(next.via[0], first.via[0]);
    // Left out as a plain primitive, the shared record leaves nothing out.
    Hit plain;
    const Seen near = look(*scene, Ray{{-3.5, 0, 0}, {1, 0, 0}}, plain, first.object);
    ASSERT_TRUE(near.met);
    EXPECT_DOUBLE_EQ(near.t, 1.5);
}

// A surface block inside an instance is the surface of all it shows, through nested
// instances too; without one, each primitive keeps its own.
TEST(InstanceSurface, OverridesTheObjectsOwnFromTheOutermostInstance) {
    const auto scene = sceneOf("surface { color 1 0 0 }\nobject ball { sphere { center <0 0 0> radius 1 } }\n"
                               "object row { instance ball { surface { color 0 1 0 } } }\n"
                               "instance ball { translate <-3 0 0> }\n"
                               "instance row { translate <3 0 0> surface { color 0 0 1 } }\n"
                               "instance row { translate <0 0 3> }\n");
    const struct {
        Ray ray;
        Color color;
    } cases[] = {
        {{{-3, -10, 0}, {0, 1, 0}}, {1, 0, 0}}, // the object's own
        {{{3, -10, 0}, {0, 1, 0}}, {0, 0, 1}},  // the outer instance's over the inner one's
        {{{0, -10, 3}, {0, 1, 0}}, {0, 1, 0}},  // the inner instance's
    };
    for (const auto& c : cases) {
        Hit hit;
        ASSERT_TRUE(look(*scene, c.ray, hit).met);
        const Surface* s = placedSurface(hit);
        EXPECT_EQ(s->color.red, c.color.red);
        EXPECT_EQ(s->color.green, c.color.green);
        EXPECT_EQ(s->color.blue, c.color.blue);
    }
}

// The object is stored once however often it is placed: every instance points at one list.
TEST(ObjectStorage, IsSharedByEveryInstance) {
    std::string body = "object ball { sphere { center <0 0 0> radius 0.1 } sphere { center <0 0 0.2> radius 0.1 } }\n";
    for (int i = 0; i < 50; ++i) body += "instance ball { translate <" + std::to_string(i * 0.3 - 7) + " 0 0> }\n";
    const auto scene = sceneOf(body);
    const Shape* shared = nullptr;
    int instances = 0;
    std::vector<const Object*> stack{scene->objects};
    while (!stack.empty()) {
        const Object* e = stack.back();
        stack.pop_back();
        if (e->type == TYPE_BOUND) {
            const BoundNode* node = static_cast<const BoundNode*>(e);
            for (int i = 0; i < node->children.count; ++i) stack.push_back(node->childArray()[i]);
            continue;
        }
        ASSERT_EQ(e->type, TYPE_INSTANCE);
        const Shape* shape = static_cast<const Instance*>(e)->shape;
        if (!shared) shared = shape;
        EXPECT_EQ(shape, shared);
        ++instances;
    }
    EXPECT_EQ(instances, 50);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->count, 2);
    EXPECT_EQ(shared->placedPrimitives, 2);
}

} // namespace
} // namespace korvel
