// Records, lists and vector normalisation.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/data.h"
#include "scene/vector.h"

using namespace korvel;

namespace {

// Each test in this fixture runs between two calls to resetSceneState(), one before it and one
// after it.
struct ListTest : ::testing::Test {
    void SetUp() override { resetSceneState(); }
    void TearDown() override { resetSceneState(); }
};

TEST_F(ListTest, AddToListPushesAtTheHead) {
    Object* head = nullptr;
    Object* a = newRecord<Object>();
    Object* b = newRecord<Object>();
    Object* c = newRecord<Object>();
    // The first record added to an empty list gets a null next; each later addition becomes the
    // new head, so after a, b, c the list reads c, b, a.
    addToList(&head, a);
    EXPECT_EQ(a->next, nullptr);
    addToList(&head, b);
    addToList(&head, c);
    ASSERT_EQ(head, c);
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->next, nullptr);
}

TEST_F(ListTest, FreeListCountsAndEmpties) {
    Object* head = nullptr;
    // freeList returns how many records it took off the list: 0 for an empty list, 3 after three
    // additions, and it leaves the head null.
    EXPECT_EQ(freeList(&head), 0);
    for (int i = 0; i < 3; ++i) addToList(&head, newRecord<Object>());
    EXPECT_EQ(freeList(&head), 3);
    EXPECT_EQ(head, nullptr);
}

TEST(VecNorm, ScalesToUnitLength) {
    Vector v{3.0, 0.0, 4.0};
    VecNorm(&v);
    // For 3, 0, 4 the length is 5, so the components are 3/5 = 0.6 and 4/5 = 0.8, compared exactly
    // rather than within a tolerance.
    EXPECT_EQ(v.x, 0.6);
    EXPECT_EQ(v.y, 0.0);
    EXPECT_EQ(v.z, 0.8);
}

TEST(VecNorm, ZeroVectorBecomesNotANumber) {
    Vector v{0.0, 0.0, 0.0};
    // The length of a zero vector is 0, and 0/0 yields NaN, so the test expects NaN in every
    // component.
    VecNorm(&v);
    EXPECT_TRUE(std::isnan(v.x));
    EXPECT_TRUE(std::isnan(v.y));
    EXPECT_TRUE(std::isnan(v.z));
}

TEST(Format, BuildsPrintfText) { EXPECT_EQ(format("%d '%s'", 1000, "modify"), "1000 'modify'"); }

} // namespace
