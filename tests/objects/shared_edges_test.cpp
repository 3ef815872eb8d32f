// Shared-edge marks on a grid of triangles big enough to be cut into several parts: every
// inner edge is shared, every edge on the border is not, whatever the number of threads.
#include <gtest/gtest.h>

#include <vector>

#include "objects/shared_edges.h"
#include "objects/triangle.h"
#include "scene/arena.h"
#include "scene/scene.h"

using namespace korvel;

namespace {

// A square of n x n cells in the plane z = 0, two triangles a cell, each listed with the
// edges (corner k to corner k+1) that lie on the square's border.
struct Grid {
    std::vector<Triangle*> triangles;
    std::vector<std::vector<bool>> onBorder;
};

Grid makeGrid(ElementStore& into, int n) {
    Grid grid;
    auto corner = [](int i, int j) { return Vector{i * 0.25, j * 0.25, 0.0}; };
    auto border = [n](int i0, int j0, int i1, int j1) {
        return (i0 == i1 && (i0 == 0 || i0 == n)) || (j0 == j1 && (j0 == 0 || j0 == n));
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const int lower[3][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}};
            const int upper[3][2] = {{i, j}, {i + 1, j + 1}, {i, j + 1}};
            for (const auto* c : {lower, upper}) {
                const Vector v[3] = {corner(c[0][0], c[0][1]), corner(c[1][0], c[1][1]), corner(c[2][0], c[2][1])};
                grid.triangles.push_back(makeTriangle(into, v));
                std::vector<bool> edges;
                for (int k = 0; k < 3; ++k) {
                    const int m = (k + 1) % 3;
                    edges.push_back(border(c[k][0], c[k][1], c[m][0], c[m][1]));
                }
                grid.onBorder.push_back(edges);
            }
        }
    }
    return grid;
}

class SharedEdgesOnThreads : public ::testing::TestWithParam<int> {};

TEST_P(SharedEdgesOnThreads, InnerEdgesSharedBorderEdgesNot) {
    Arena arena;
    ElementStore store(arena);
    const Grid grid = makeGrid(store, 120); // 28 800 faces: two parts and a bit
    markSharedEdges(store.primitives.newest, GetParam());
    int wrong = 0;
    for (std::size_t t = 0; t < grid.triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            const bool shared = grid.triangles[t]->sharedEdge[k] != 0;
            wrong += shared == grid.onBorder[t][k] ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, SharedEdgesOnThreads, ::testing::Values(1, 2, 3));

} // namespace
