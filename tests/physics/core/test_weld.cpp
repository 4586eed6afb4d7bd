#include "CountingHooks.h"
#include "dgCpu.h"
#include "dgWeld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <unordered_map>
#include <vector>

#include <fpu_control.h>

namespace {

struct Point {
    float x, y, z;
};

// Widened tolerance the weld compares with (tolerance + 0.0001).
double widened(float tolerance) {
    return double(tolerance) + 0.0001;
}

bool within(const Point& a, const Point& b, double t) {
    return (std::fabs(double(a.x) - double(b.x)) < t) && (std::fabs(double(a.y) - double(b.y)) < t) &&
           (std::fabs(double(a.z) - double(b.z)) < t);
}

bool samePoint(const Point& a, const Point& b) {
    return (a.x == b.x) && (a.y == b.y) && (a.z == b.z);
}

int32_t weld(std::vector<Point>& points, std::vector<int32_t>& indices, float tolerance) {
    indices.assign(points.size(), -7);
    return dgWeldVertices(points.data(), sizeof(Point), 12, 0, int32_t(points.size()), indices.data(),
                          tolerance);
}

// Checks what holds for every weld: each input maps to a unique vertex within
// the tolerance, each unique vertex is one of the inputs mapped to it.
void expectConsistent(const std::vector<Point>& input, const std::vector<Point>& output,
                      const std::vector<int32_t>& indices, int32_t unique, float tolerance) {
    ASSERT_GT(unique, 0);
    std::vector<bool> represented(size_t(unique), false);
    for (size_t i = 0; i < input.size(); i++) {
        ASSERT_GE(indices[i], 0);
        ASSERT_LT(indices[i], unique);
        EXPECT_TRUE(within(input[i], output[size_t(indices[i])], widened(tolerance))) << i;
        if (samePoint(input[i], output[size_t(indices[i])])) {
            represented[size_t(indices[i])] = true;
        }
    }
    for (int32_t u = 0; u < unique; u++) {
        EXPECT_TRUE(represented[size_t(u)]) << u;
    }
}

// Pairs of unique vertices within the tolerance of each other, found through
// cells of the widened tolerance's size (a pair within it lies in the same or
// neighbouring cells).
int32_t pairsWithinTolerance(const std::vector<Point>& points, int32_t unique, float tolerance) {
    const double t = widened(tolerance);
    auto cellOf = [&](double v) { return int64_t(std::floor(v / t)); };
    auto key = [](int64_t x, int64_t y, int64_t z) {
        return (x * 73856093) ^ (y * 19349663) ^ (z * 83492791);
    };
    std::unordered_map<int64_t, std::vector<int32_t>> cells;
    for (int32_t u = 0; u < unique; u++) {
        const Point& p = points[size_t(u)];
        cells[key(cellOf(p.x), cellOf(p.y), cellOf(p.z))].push_back(u);
    }
    int32_t pairs = 0;
    for (int32_t u = 0; u < unique; u++) {
        const Point& p = points[size_t(u)];
        for (int64_t dx = -1; dx <= 1; dx++) {
            for (int64_t dy = -1; dy <= 1; dy++) {
                for (int64_t dz = -1; dz <= 1; dz++) {
                    const auto found = cells.find(key(cellOf(p.x) + dx, cellOf(p.y) + dy, cellOf(p.z) + dz));
                    if (found == cells.end()) {
                        continue;
                    }
                    for (const int32_t other : found->second) {
                        pairs += ((other > u) && within(p, points[size_t(other)], t)) ? 1 : 0;
                    }
                }
            }
        }
    }
    return pairs;
}

TEST(Weld, MergesCloseVerticesAndCompacts) {
    std::vector<Point> points = {{0.0f, 0.0f, 0.0f}, {0.0005f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}};
    std::vector<int32_t> indices;
    ASSERT_EQ(weld(points, indices, 0.001f), 2);
    EXPECT_EQ(indices, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_TRUE(samePoint(points[0], {0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(samePoint(points[1], {5.0f, 0.0f, 0.0f}));
}

TEST(Weld, MergesWithinWidenedToleranceOnly) {
    struct Case {
        float gap;
        int32_t unique;
    };
    const Case cases[] = {{0.0010f, 1}, {0.0012f, 2}};
    for (const Case& c : cases) {
        std::vector<Point> points = {{1.0f, 2.0f, 3.0f}, {1.0f + c.gap, 2.0f, 3.0f}};
        std::vector<int32_t> indices;
        EXPECT_EQ(weld(points, indices, 0.001f), c.unique) << c.gap;
    }
}

TEST(Weld, UniqueVerticesFollowTheWidestAxis) {
    // Spread along z; x and y wander so that no other axis gives the same order.
    std::vector<Point> points;
    for (int k = 0; k < 40; k++) {
        points.push_back(
            {0.1f * std::sin(float(k) * 2.3f), 0.1f * std::cos(float(k) * 1.7f), float((k * 17) % 40)});
    }
    std::vector<int32_t> indices;
    ASSERT_EQ(weld(points, indices, 0.001f), 40);
    for (int k = 1; k < 40; k++) {
        EXPECT_LT(points[size_t(k - 1)].z, points[size_t(k)].z) << k;
    }
}

TEST(Weld, InvalidByteCountsChangeNothing) {
    struct Case {
        int32_t stride, toleranceBytes, exactBytes;
    };
    const Case cases[] = {{8, 8, 0}, {16, 16, 4}, {16, 8, 0}, {16, 4, 4}, {16, -4, 16}};
    float data[16];
    for (int k = 0; k < 16; k++) {
        data[k] = 0.0f;  // all equal: any weld would merge them
    }
    for (const Case& c : cases) {
        int32_t indices[4] = {77, 77, 77, 77};
        EXPECT_EQ(dgWeldVertices(data, c.stride, c.toleranceBytes, c.exactBytes, 4, indices, 0.001f), 0);
        for (int32_t index : indices) {
            EXPECT_EQ(index, 77);
        }
    }
}

struct TaggedPoint {
    float x, y, z;
    int32_t tag;
    float payload;
};

TEST(Weld, ExtraWordsComeFromTheRepresentative) {
    // One group along x: the representative is the first in sorted order.
    std::vector<TaggedPoint> points = {
        {0.0004f, 0.0f, 0.0f, 1, 10.0f},
        {0.0001f, 0.0f, 0.0f, 2, 20.0f},
        {0.0007f, 0.0f, 0.0f, 3, 30.0f},
        {9.0f, 0.0f, 0.0f, 4, 40.0f},
    };
    int32_t indices[4];
    ASSERT_EQ(dgWeldVertices(points.data(), sizeof(TaggedPoint), 12, 0, 4, indices, 0.001f), 2);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 0);
    EXPECT_EQ(indices[2], 0);
    EXPECT_EQ(indices[3], 1);
    EXPECT_EQ(points[0].x, 0.0001f);
    EXPECT_EQ(points[0].tag, 2);
    EXPECT_EQ(points[0].payload, 20.0f);
    EXPECT_EQ(points[1].tag, 4);
    EXPECT_EQ(points[1].payload, 40.0f);
}

TEST(Weld, ExactWordsMustMatchBitwise) {
    std::vector<TaggedPoint> points = {
        {1.0f, 1.0f, 1.0f, 5, 0.0f},
        {1.0f, 1.0f, 1.0f, 6, 0.0f},
        {1.0f, 1.0f, 1.0001f, 5, 1.0f},
    };
    int32_t indices[3];
    ASSERT_EQ(dgWeldVertices(points.data(), sizeof(TaggedPoint), 12, 4, 3, indices, 0.001f), 2);
    EXPECT_EQ(indices[0], indices[2]);
    EXPECT_NE(indices[0], indices[1]);

    // Without tolerance words every compared word is exact.
    std::vector<Point> exact = {
        {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {std::nextafter(1.0f, 2.0f), 1.0f, 1.0f}};
    int32_t exactIndices[3];
    ASSERT_EQ(dgWeldVertices(exact.data(), sizeof(Point), 0, 12, 3, exactIndices, 0.001f), 2);
    EXPECT_EQ(exactIndices[0], exactIndices[1]);
    EXPECT_NE(exactIndices[0], exactIndices[2]);
}

TEST(Weld, ClusteredCloudMatchesKnownGroups) {
    // Cluster members lie within 0.0008 of each other, clusters at least 0.05
    // apart: the grouping is known independently of the weld's order.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> noise(-0.0004f, 0.0004f);
    std::uniform_int_distribution<int> cell(0, 30);
    std::uniform_int_distribution<int> members(1, 6);
    std::vector<Point> input;
    std::vector<int> cluster;
    std::vector<int> used(31 * 31 * 31, 0);
    int clusters = 0;
    for (int c = 0; c < 2000; c++) {
        const int ix = cell(rng), iy = cell(rng), iz = cell(rng);
        if (used[size_t((ix * 31 + iy) * 31 + iz)]++) {
            continue;
        }
        const int count = members(rng);
        for (int m = 0; m < count; m++) {
            input.push_back({float(ix) * 0.05f + noise(rng), float(iy) * 0.05f + noise(rng),
                             float(iz) * 0.05f + noise(rng)});
            cluster.push_back(clusters);
        }
        clusters++;
    }
    // Interleave the clusters.
    std::vector<size_t> order(input.size());
    for (size_t i = 0; i < order.size(); i++) {
        order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<Point> shuffled;
    std::vector<int> shuffledCluster;
    for (size_t i : order) {
        shuffled.push_back(input[i]);
        shuffledCluster.push_back(cluster[i]);
    }

    std::vector<Point> points = shuffled;
    std::vector<int32_t> indices;
    const int32_t unique = weld(points, indices, 0.001f);
    ASSERT_EQ(unique, clusters);
    expectConsistent(shuffled, points, indices, unique, 0.001f);
    std::vector<int32_t> indexOfCluster(size_t(clusters), -1);
    for (size_t i = 0; i < shuffled.size(); i++) {
        int32_t& expected = indexOfCluster[size_t(shuffledCluster[i])];
        if (expected < 0) {
            expected = indices[i];
        }
        EXPECT_EQ(indices[i], expected) << i;
    }
}

// Dense clouds, one welded whole and one split (the pairs a split once left
// apart are counted in the second): no unique vertex lies within the
// tolerance of another, and whole the survivors come out in ascending order
// of the widest axis (x here).
TEST(Weld, DenseRandomCloudLeavesNoTwoSurvivorsWithinTolerance) {
    for (const int32_t count : {3000, 2 * dgWeldSplitThreshold + 1000}) {
        std::mt19937 rng(99);
        const float scale = std::cbrt(float(count) / 3000.0f);
        std::uniform_real_distribution<float> coordinate(0.0f, 0.05f * scale);
        std::vector<Point> input{size_t(count), Point{}};
        for (Point& p : input) {
            p = {coordinate(rng), coordinate(rng) * 0.5f, coordinate(rng) * 0.8f};
        }
        std::vector<Point> points = input;
        std::vector<int32_t> indices;
        const int32_t unique = weld(points, indices, 0.003f);
        ASSERT_GT(unique, 1);
        ASSERT_LT(unique, count);
        expectConsistent(input, points, indices, unique, 0.003f);
        EXPECT_EQ(pairsWithinTolerance(points, unique, 0.003f), 0) << count;
        if (count <= dgWeldSplitThreshold) {
            for (int32_t a = 1; a < unique; a++) {
                EXPECT_LE(points[size_t(a - 1)].x, points[size_t(a)].x);
            }
        }
    }
}

// Symmetric pairs at +-k along x (mean 0) plus one pair 0.0006 apart straddling
// the mean, where the first cut falls.
std::vector<Point> straddlingCloud(int32_t count) {
    std::vector<Point> points;
    points.push_back({-0.0003f, 0.0f, 0.0f});
    points.push_back({0.0003f, 0.0f, 0.0f});
    for (int32_t k = 1; int32_t(points.size()) + 2 <= count; k++) {
        points.push_back({float(k), 0.0f, 0.0f});
        points.push_back({-float(k), 0.0f, 0.0f});
    }
    if (int32_t(points.size()) < count) {
        points.push_back({0.0f, 0.0f, 1000.0f});
    }
    return points;
}

TEST(Weld, PairsStraddlingTheSplitMergeAsWhenWeldedWhole) {
    for (const int32_t count : {dgWeldSplitThreshold, dgWeldSplitThreshold + 1, 3 * dgWeldSplitThreshold}) {
        std::vector<Point> points = straddlingCloud(count);
        ASSERT_EQ(points.size(), size_t(count));
        std::vector<int32_t> indices;
        EXPECT_EQ(weld(points, indices, 0.001f), count - 1) << count;
        EXPECT_EQ(indices[0], indices[1]) << count;
    }
}

// Level grids of n x n cells as a mesh builder hands them over (two
// triangles a cell, each corner once for every face on it) at random places,
// cells of sizes whose sums are exact (so a cut at the mean falls on a line
// of corners, as it does through the game's floor), every second grid's
// copies moved by up to 0.0003 on each axis: whatever the splits cut
// through, exactly the (n + 1)^2 corners come out.
TEST(Weld, LevelGridsWeldToExactlyTheirCorners) {
    std::mt19937 rng(4049);
    std::uniform_int_distribution<int32_t> side(100, 299);
    std::uniform_int_distribution<int32_t> place(-1000, 1000);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float cells[] = {0.5f, 1.0f, 2.5f, 20.0f};
    // The corners (i, j) of a cell's two faces, split along its diagonal.
    static const int32_t kFaces[2][6] = {{1, 0, 0, 0, 1, 1}, {1, 1, 0, 0, 0, 1}};
    std::vector<int32_t> sides = {300, 128, 129};
    for (int32_t k = 0; k < 9; k++) {
        sides.push_back(side(rng));
    }
    for (size_t k = 0; k < sides.size(); k++) {
        const int32_t n = sides[k];
        const float cell = cells[k % 4];
        const Point origin = {float(place(rng)), float(place(rng)) / 8.0f, float(place(rng))};
        const float jitter = (k % 2 == 0) ? 0.0003f : 0.0f;
        auto corner = [&](int32_t i, int32_t j) {
            return Point{origin.x + cell * float(i) + jitter * unit(rng), origin.y + jitter * unit(rng),
                         origin.z + cell * float(j) + jitter * unit(rng)};
        };
        std::vector<Point> points;
        for (int32_t i = 0; i < n; i++) {
            for (int32_t j = 0; j < n; j++) {
                for (const int32_t* face : kFaces) {
                    for (int32_t v = 0; v < 3; v++) {
                        points.push_back(corner(i + face[2 * v], j + face[2 * v + 1]));
                    }
                }
            }
        }
        const std::vector<Point> input = points;
        std::vector<int32_t> indices;
        const int32_t unique = weld(points, indices, 0.001f);
        EXPECT_EQ(unique, (n + 1) * (n + 1))
            << n << " cells of " << cell << " at " << origin.x << ", " << origin.z;
        for (size_t r = 0; r < input.size(); r++) {
            ASSERT_TRUE(within(input[r], points[size_t(indices[r])], widened(0.001f))) << n << " " << r;
        }
    }
}

// Every allocation of a split weld failed in turn: the weld gives 0 and
// leaves both arrays as they were, or welds as without the failure, and
// gives back every block either way.
TEST(Weld, EachFailedAllocationLeavesBothArraysUntouched) {
    const std::vector<Point> input = straddlingCloud(dgWeldSplitThreshold + 1);
    for (int64_t failing = 0;; failing++) {
        CountingHooks hooks;
        hooks.failOnce(failing);
        std::vector<Point> points = input;
        std::vector<int32_t> indices(input.size(), -7);
        const int32_t unique = dgWeldVertices(points.data(), sizeof(Point), 12, 0, int32_t(points.size()),
                                              indices.data(), 0.001f);
        hooks.expectBalanced();
        if (hooks.allocCalls() <= failing) {
            EXPECT_EQ(unique, dgWeldSplitThreshold);
            EXPECT_GE(failing, 2);
            break;
        }
        EXPECT_EQ(unique, 0) << failing;
        EXPECT_TRUE(std::equal(points.begin(), points.end(), input.begin(), samePoint)) << failing;
        EXPECT_EQ(std::count(indices.begin(), indices.end(), -7), int64_t(indices.size())) << failing;
    }
}

TEST(Weld, LargeCloudThroughSplitStaysConsistent) {
    // 40000 sites on a 0.01 grid, each repeated three times within 0.0002.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.0001f, 0.0001f);
    std::vector<Point> input;
    for (int s = 0; s < 40000; s++) {
        const float x = float(s % 50) * 0.01f, y = float((s / 50) % 40) * 0.01f, z = float(s / 2000) * 0.01f;
        for (int r = 0; r < 3; r++) {
            input.push_back({x + noise(rng), y + noise(rng), z + noise(rng)});
        }
    }
    std::shuffle(input.begin(), input.end(), rng);
    ASSERT_GT(input.size(), size_t(dgWeldSplitThreshold));
    std::vector<Point> points = input;
    std::vector<int32_t> indices;
    const int32_t unique = weld(points, indices, 0.001f);
    // Sites cut by a split plane too come out once.
    EXPECT_EQ(unique, 40000);
    std::vector<bool> used(size_t(unique), false);
    for (size_t i = 0; i < input.size(); i++) {
        ASSERT_GE(indices[i], 0);
        ASSERT_LT(indices[i], unique);
        ASSERT_TRUE(within(input[i], points[size_t(indices[i])], widened(0.001f))) << i;
        used[size_t(indices[i])] = true;
    }
    EXPECT_EQ(std::count(used.begin(), used.end(), true), unique);
}

TEST(Weld, IdenticalVerticesAboveThresholdTerminate) {
    const float values[] = {0.1f, 3.3f, -1.0e30f, 0.0f};
    for (float v : values) {
        std::vector<Point> points(size_t(dgWeldSplitThreshold) + 5, Point{v, v, v});
        std::vector<int32_t> indices;
        const int32_t unique = weld(points, indices, 0.001f);
        ASSERT_EQ(unique, 1);
        for (int32_t index : indices) {
            ASSERT_GE(index, 0);
            ASSERT_LT(index, unique);
        }
        EXPECT_TRUE(samePoint(points[0], Point{v, v, v}));
    }
}

TEST(Weld, NonFiniteCoordinatesNeitherHangNorMerge) {
    // A NaN makes every mean and spread NaN, so the split has no usable value.
    std::vector<Point> points;
    for (int32_t k = 0; k <= dgWeldSplitThreshold; k++) {
        points.push_back({float(k % 1000), float(k / 1000), 0.0f});
    }
    points[10].x = std::nanf("");
    points[20].x = std::nanf("");
    points[30].y = INFINITY;
    std::vector<int32_t> indices;
    const int32_t unique = weld(points, indices, 0.001f);
    ASSERT_GE(unique, 1000);
    ASSERT_LE(unique, dgWeldSplitThreshold + 1);
    for (int32_t index : indices) {
        ASSERT_GE(index, 0);
        ASSERT_LT(index, unique);
    }
    EXPECT_NE(indices[10], indices[20]);
}

TEST(Weld, RestoresCallerFloatingPointControl) {
    fpu_control_t before;
    _FPU_GETCW(before);
    fpu_control_t changed = (before & ~fpu_control_t(_FPU_EXTENDED)) | _FPU_SINGLE;
    _FPU_SETCW(changed);
    std::vector<Point> points = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    std::vector<int32_t> indices;
    weld(points, indices, 0.001f);
    fpu_control_t after;
    _FPU_GETCW(after);
    _FPU_SETCW(before);
    EXPECT_EQ(after, changed);
}

TEST(Cpu, ProbeReportsSse) {
#if defined(__x86_64__)
    EXPECT_EQ(dgProbeSimd(), 1);
#endif
    EXPECT_EQ(dgCpuHasSimd(), dgProbeSimd());
}

}  // namespace
