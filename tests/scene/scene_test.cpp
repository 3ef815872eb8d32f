// scene_test.cpp - lists, the record arena, vector helpers and report formatting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "scene/arena.h"
#include "scene/error.h"
#include "scene/records.h"
#include "scene/scene.h"
#include "scene/vector.h"

using namespace korvel;

namespace {

// A fresh scene for every test: its arena holds the records.
struct ListTest : ::testing::Test {
    Scene scene;
};

TEST_F(ListTest, AddToListPushesAtTheHead) {
    Object* head = nullptr;
    Object* a = scene.records.make<Object>();
    Object* b = scene.records.make<Object>();
    Object* c = scene.records.make<Object>();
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
    EXPECT_EQ(freeList(&head), 0);
    for (int i = 0; i < 3; ++i) addToList(&head, scene.records.make<Object>());
    EXPECT_EQ(freeList(&head), 3);
    EXPECT_EQ(head, nullptr);
}

// Records of many sizes, from a few bytes to more than the largest chunk, crossing every
// chunk boundary while the chunks grow: each is aligned, writable and disjoint from the
// others, and each new scene's arena starts over.
TEST_F(ListTest, RecordStorageAcrossChunks) {
    const std::size_t sizes[] = {8, 120, 4000, 300 << 10, 3 << 20, 9 << 20, 40};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Scene fresh;
        std::vector<std::pair<unsigned char*, std::size_t>> blocks;
        for (int i = 0; i < 60; ++i) {
            const std::size_t size = sizes[i % 7];
            const std::size_t align = i % 2 ? 64 : 8;
            auto* block = static_cast<unsigned char*>(fresh.records.allocate(size, align));
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % align, 0u);
            std::memset(block, i, size);
            blocks.emplace_back(block, size);
        }
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const auto [block, size] = blocks[i];
            EXPECT_EQ(block[0], static_cast<unsigned char>(i)) << i;
            EXPECT_EQ(block[size - 1], static_cast<unsigned char>(i)) << i;
        }
    }
}

TEST(VecNorm, ScalesToUnitLength) {
    Vector v{3.0, 0.0, 4.0};
    VecNorm(&v);
    EXPECT_EQ(v.x, 0.6);
    EXPECT_EQ(v.y, 0.0);
    EXPECT_EQ(v.z, 0.8);
}

TEST(VecNorm, ZeroVectorBecomesNotANumber) {
    Vector v{0.0, 0.0, 0.0};
    VecNorm(&v);
    EXPECT_TRUE(std::isnan(v.x));
    EXPECT_TRUE(std::isnan(v.y));
    EXPECT_TRUE(std::isnan(v.z));
}

TEST(Format, BuildsPrintfText) { EXPECT_EQ(format("%d '%s'", 1000, "modify"), "1000 'modify'"); }

} // namespace
