/*
 * Tests a polygon soup stored as a binary tree of two-plane nodes over face leaves, built from
 * face lists, saved and loaded through byte callbacks. Test input comes from SoupInput, filled by
 * heightMap, randomSoup or by hand, and goes to dgBuildBspPolygonSoup. walkTree and
 * orderedBoxQuery then rebuild from the node and index arrays what the tree holds and what a box
 * query must report, and checkBoxQueries and checkRay compare the soup's answers with a test of
 * every face. The tests read each leaf as a pointer to its first vertex index, with the stored
 * box's min and max corner vertex indices and the attribute at offsets -3, -2 and -1. Saved
 * streams are written or damaged by hand to check that a refused load or build leaves the soup
 * empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "CountingHooks.h"
#include "TestSupport.h"
#include "dgBuildBspPolygonSoup.h"
#include "dgDoublePlaneBSPPolygonSoup.h"
#include "dgIntersections.h"

namespace {

typedef dgDoublePlaneBSPPolygonSoup Soup;
typedef dgRefHolder<Soup> SoupHolder;

SoupHolder makeSoup() {
    return SoupHolder::adopt(new Soup());
}
dgVector pt(float x, float y, float z) {
    return dgVector(x, y, z, 1.0f);
}

// Faces as a soup builder hands them over: per face its entry count, then
// attribute and vertex indices; x, y, z per vertex.
struct SoupInput {
    // faces holds one entry per face: its vertex count plus one for the attribute that leads its
    // run in indices.
    std::vector<int32_t> faces, indices;
    std::vector<float> xyz;

    // Returns the new vertex's index: the third call returns 2.
    int32_t vertex(float x, float y, float z) {
        xyz.insert(xyz.end(), {x, y, z});
        return int32_t(xyz.size() / 3) - 1;
    }
    void face(int32_t attribute, const std::vector<int32_t>& v) {
        faces.push_back(int32_t(v.size()) + 1);
        indices.push_back(attribute);
        indices.insert(indices.end(), v.begin(), v.end());
    }
    int32_t getFaceCount() const { return int32_t(faces.size()); }
    int32_t getIndexCount() const { return int32_t(indices.size()); }
    int32_t getVertexCount() const { return int32_t(xyz.size() / 3); }
    const int32_t* getFaceData() const { return faces.data(); }
    const int32_t* getIndexData() const { return indices.data(); }
    const float* getVertexData() const { return xyz.data(); }
};

// n x n unit cells, walkable side up: two triangles each, or a flat quad.
SoupInput heightMap(std::mt19937& rng, int n, bool quads) {
    SoupInput in;
    // Vertex (i, j) gets index i * (n + 1) + j. Heights come from {0, 0.5, 1, 1.5}, and quads stay
    // at height 0 so that each one is planar.
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j) {
            in.vertex(float(i), quads ? 0.0f : 0.5f * float(rng() % 4), float(j));
        }
    }
    // Around corner a, b is the next vertex along z, d the next along x, and c the diagonal one.
    // The last vertex of each row is skipped because its b would wrap into the next row: for n =
    // 2, a = 2 and a = 5 are skipped.
    for (int32_t a = 0; a < n * (n + 1); ++a) {
        const int32_t b = a + 1, c = b + n + 1, d = a + n + 1;
        if (a % (n + 1) == n) {
            continue;
        }
        // Each quad takes attribute a. Each cell's two triangles take 2a and 2a + 1 and share the
        // diagonal a–c.
        if (quads) {
            in.face(a, {a, b, c, d});
        } else {
            in.face(2 * a, {a, b, c});
            in.face(2 * a + 1, {a, c, d});
        }
    }
    return in;
}

// Scattered triangles and planar quads of many sizes, facing anywhere.
SoupInput randomSoup(std::mt19937& rng, int count) {
    SoupInput in;
    std::uniform_real_distribution<float> at(-20.0f, 20.0f), size(0.05f, 6.0f);
    for (int f = 0; f < count; ++f) {
        // u is a random direction scaled by a random size; o has w = 0 so that corner sums stay
        // offsets.
        const dgVector o(at(rng), at(rng), at(rng), 0.0f), u(testsupport::randomUnit(rng) * size(rng));
        // The cross product makes w perpendicular to u, so the four corners form a planar
        // rectangle.
        const dgVector w(testsupport::randomUnit(rng).cross(u) * size(rng));
        const dgVector corners[4] = {o, o + u, o + u + w, o + w};
        std::vector<int32_t> v;
        // Even f gives a triangle, odd f a quad.
        for (int k = 0; k < 3 + f % 2; ++k) {
            v.push_back(in.vertex(corners[k].x, corners[k].y, corners[k].z));
        }
        in.face(f, v);
    }
    return in;
}

struct Faces {
    std::vector<const int32_t*> faces;
    std::vector<int32_t> counts;
    // At -1 no face count ever equals stopAfter, so the walk never stops early.
    int32_t stopAfter = -1;
};
int32_t collect(void* context, const float*, int32_t stride, const int32_t* indices, int32_t count) {
    Faces& r = *static_cast<Faces*>(context);
    // Vertices are three floats, so the stride is 12 bytes.
    EXPECT_EQ(stride, 12);
    r.faces.push_back(indices);
    r.counts.push_back(count);
    // Answering 0 asks the walk to stop after this face.
    return (int32_t(r.faces.size()) == r.stopAfter) ? 0 : 1;
}

float project(const Soup& soup, int32_t d, int32_t vertex) {
    const float* v = soup.getVertexArray() + 3 * vertex;
    return dgBspProject(d, v[0], v[1], v[2]);
}

// Appends the subtree's leaves, checking that along each node's direction
// the left faces lie at or below its left maximum and the right ones at or
// above its right minimum. Returns the subtree's depth.
int walkTree(const Soup& soup, uint32_t ref, Faces& out) {
    // A leaf has depth 0, and its position indexes the face's first vertex in the index array.
    if (dgBspIsLeaf(ref)) {
        out.faces.push_back(soup.getIndexArray() + dgBspLeafPosition(ref));
        out.counts.push_back(dgBspLeafCount(ref));
        return 0;
    }
    const dgBspNode& node = soup.getNodeArray()[dgBspNodeIndex(ref)];
    // Leaves first..mid belong to the left subtree and mid..end to the right one.
    const size_t first = out.faces.size();
    const int left = walkTree(soup, node.m_left, out);
    const size_t mid = out.faces.size();
    const int right = walkTree(soup, node.m_right, out);
    // Every face of the subtree is checked, not only the direct children, so each plane must bound
    // its whole group.
    for (size_t f = first; f < out.faces.size(); ++f) {
        for (int32_t k = 0; k < out.counts[f]; ++k) {
            const float p = project(soup, node.m_direction, out.faces[f][k]);
            EXPECT_TRUE((f < mid) ? (p <= node.m_leftMax) : (p >= node.m_rightMin));
        }
    }
    return 1 + std::max(left, right);
}

// The faces a box query reports, in the order the header gives: a node the
// box reaches (its extent along the node's direction below the left group's
// maximum, above the right group's minimum) reports its leaves, left then
// right, whose stored boxes the query's touches, then walks its right child
// node, then its left.
void orderedBoxQuery(const Soup& soup, uint32_t ref, const dgVector& lo, const dgVector& hi, Faces& out) {
    // ref must name a node, never a leaf: the root is node 0, and leaves are handled by their
    // parent.
    const dgBspNode& node = soup.getNodeArray()[dgBspNodeIndex(ref)];
    const float* dir = dgBspDirections[node.m_direction];
    // Per axis, the sign of the direction's component picks which box bound lowers or raises the
    // projection, giving low and high as the box's extent along the node's direction.
    const float low = dgBspProject(node.m_direction, (dir[0] > 0.0f) ? lo.x : hi.x, (dir[1] > 0.0f) ? lo.y : hi.y,
                                   (dir[2] > 0.0f) ? lo.z : hi.z);
    const float high = dgBspProject(node.m_direction, (dir[0] > 0.0f) ? hi.x : lo.x,
                                    (dir[1] > 0.0f) ? hi.y : lo.y, (dir[2] > 0.0f) ? hi.z : lo.z);
    // The comparisons are strict. A box whose low equals leftMax does not reach the left group.
    const bool reached[2] = {low < node.m_leftMax, high > node.m_rightMin};
    const uint32_t children[2] = {node.m_left, node.m_right};
    for (int side = 0; side < 2; ++side) {
        if (reached[side] && dgBspIsLeaf(children[side])) {
            const int32_t* face = soup.getIndexArray() + dgBspLeafPosition(children[side]);
            // face[-3] and face[-2] are the vertex indices of the stored box's min and max
            // corners.
            const float* faceMin = soup.getVertexArray() + 3 * face[-3];
            const float* faceMax = soup.getVertexArray() + 3 * face[-2];
            bool touches = true;
            for (int k = 0; k < 3; ++k) {
                // The overlap is inclusive on all three axes.
                touches = touches && (faceMax[k] >= lo[k]) && (faceMin[k] <= hi[k]);
            }
            if (touches) {
                out.faces.push_back(face);
                out.counts.push_back(dgBspLeafCount(children[side]));
            }
        }
    }
    // Child nodes are walked right first, then left, after both leaves have been reported.
    for (int side = 1; side >= 0; --side) {
        if (reached[side] && !dgBspIsLeaf(children[side])) {
            orderedBoxQuery(soup, children[side], lo, hi, out);
        }
    }
}

// Box queries against every face: each reported once, only with a stored
// box touching the query, and surely when all 24 of the face's slabs overlap
// the query's by a margin; in the order the header gives.
void checkBoxQueries(const Soup& soup, const Faces& all, std::mt19937& rng, float reach, float extent) {
    std::uniform_real_distribution<float> at(-reach, reach), size(0.01f, extent);
    for (int q = 0; q < 300; ++q) {
        const dgVector lo(at(rng), at(rng), at(rng), 0.0f);
        const dgVector hi(lo + dgVector(size(rng), size(rng), size(rng), 0.0f));
        Faces r;
        soup.getFacesInAABB(lo, hi, collect, &r);
        Faces ordered;
        orderedBoxQuery(soup, dgBspMakeNode(0), lo, hi, ordered);
        // The soup's report must match the ordered walk face for face, not just as a set.
        ASSERT_TRUE(r.faces == ordered.faces) << "query " << q;
        std::sort(r.faces.begin(), r.faces.end());
        // After sorting, equal neighbours would mean a face was reported twice.
        ASSERT_TRUE(std::adjacent_find(r.faces.begin(), r.faces.end()) == r.faces.end());
        for (size_t f = 0; f < all.faces.size(); ++f) {
            const int32_t* face = all.faces[f];
            bool touches = true, inside = true;
            for (int32_t d = 0; d < dgBspDirectionCount; ++d) {
                // The sentinels are replaced by the first projection.
                float fmin = 1e30f, fmax = -1e30f, qmin = 1e30f, qmax = -1e30f;
                for (int32_t k = 0; k < all.counts[f]; ++k) {
                    fmin = std::min(fmin, project(soup, d, face[k]));
                    fmax = std::max(fmax, project(soup, d, face[k]));
                }
                // All eight corners are projected, so qmin and qmax need no sign rule for the
                // direction.
                for (int c = 0; c < 8; ++c) {
                    const float p =
                        dgBspProject(d, (c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z);
                    qmin = std::min(qmin, p);
                    qmax = std::max(qmax, p);
                }
                // inside holds only when the face and the query overlap by more than 1e-3 in every
                // direction. Such a face must be reported.
                inside = inside && (fmin < qmax - 1e-3f) && (fmax > qmin + 1e-3f);
                // Only directions 0 to 2 are compared against the face's stored box corners.
                touches = touches && ((d > 2) || ((project(soup, d, face[-2]) >= qmin) &&
                                                  (project(soup, d, face[-3]) <= qmax)));
            }
            const bool reported = std::binary_search(r.faces.begin(), r.faces.end(), face);
            // A reported face must touch the query, and an unreported face must not be clearly
            // inside it.
            ASSERT_TRUE(reported ? touches : !inside) << "query " << q << " face " << f;
        }
    }
}

// The tree's nearest hit against the face test over every face.
void checkRay(const Soup& soup, const Faces& all, const dgVector& p0, const dgVector& p1) {
    // brute collects the closest hit over the segment from p0 to p1, one face at a time.
    dgRayHitRecord brute(p0, p1);
    for (size_t f = 0; f < all.faces.size(); ++f) {
        dgRayHitClosestCallback(&brute, soup.getVertexArray(), 12, all.faces[f], all.counts[f]);
    }
    const float t = soup.rayHit(p0, p1);
    // A miss reads 1.1, so t < 1.1 means a hit. Both sides must agree on hit or miss before their
    // values are compared.
    ASSERT_EQ(t < 1.1f, brute.t < 1.1f) << p0.x << " " << p0.z << " to " << p1.x << " " << p1.z;
    EXPECT_NEAR(t, brute.t, 1e-5f);
    EXPECT_EQ(soup.rayHitAny(p0, p1), brute.t < 1.1f);
}

std::vector<uint8_t> save(const Soup& soup) {
    std::vector<uint8_t> bytes;
    soup.serialize(
        [](void* out, const void* data, uint32_t count) {
            const uint8_t* b = static_cast<const uint8_t*>(data);
            static_cast<std::vector<uint8_t>*>(out)->insert(static_cast<std::vector<uint8_t>*>(out)->end(), b,
                                                            b + count);
        },
        &bytes);
    return bytes;
}

struct Stream {
    const std::vector<uint8_t>& bytes;
    size_t at;
};
bool load(Soup& soup, const std::vector<uint8_t>& bytes) {
    Stream stream{bytes, 0};
    return soup.deserialize(
        [](void* context, void* buffer, uint32_t count) -> uint32_t {
            Stream& s = *static_cast<Stream*>(context);
            // A read never passes the end of bytes. Near the end it returns fewer bytes than
            // asked, which is how a truncated stream reaches deserialize.
            const size_t n = std::min(size_t(count), s.bytes.size() - s.at);
            if (n > 0) {
                memcpy(buffer, s.bytes.data() + s.at, n);
            }
            s.at += n;
            return n;
        },
        &stream);
}

void expectEmpty(const Soup& soup) {
    // An empty soup has null arrays, zero counts, and no face for even a huge box.
    EXPECT_TRUE(!soup.getNodeArray() && !soup.getIndexArray() && !soup.getVertexArray());
    EXPECT_EQ(soup.getNodeCount() + soup.getIndexCount() + soup.getVertexCount(), 0);
    Faces r;
    soup.getFacesInAABB(pt(-1e9f, -1e9f, -1e9f), pt(1e9f, 1e9f, 1e9f), collect, &r);
    EXPECT_TRUE(r.faces.empty());
}

// ---- built soups against brute force -----------------------------------

struct SoupCase {
    const char* name;
    int kind;  // 0 random soup, 1 height map, 2 flat quad map
    int size;
};

// Lets gtest print a case by its name.
void PrintTo(const SoupCase& c, std::ostream* os) {
    *os << c.name;
}

class BuiltSoup : public ::testing::TestWithParam<SoupCase> {};

TEST_P(BuiltSoup, TreeQueriesAndSavedFormMatchBruteForce) {
    const SoupCase& c = GetParam();
    // The seed depends on the case size, so each case draws the same input on every run.
    std::mt19937 rng(1234 + c.size);
    const SoupInput in = (c.kind == 0) ? randomSoup(rng, c.size) : heightMap(rng, c.size, c.kind == 2);
    SoupHolder soup(makeSoup());
    ASSERT_TRUE(dgBuildBspPolygonSoup(soup.get(), in));

    // Every face in one leaf, in the builder's order with its attribute, the
    // stored box holding it (corners welded within about 1e-4).
    Faces all;
    // The walked depth must equal the depth the soup reports.
    EXPECT_EQ(walkTree(*soup, dgBspMakeNode(0), all), soup->getTreeDepth());
    // Every walk appends one entry per leaf, so one leaf per input face means no face was split or
    // dropped.
    ASSERT_EQ(all.faces.size(), in.faces.size());
    std::vector<std::pair<const int32_t*, int32_t>> leaves;
    for (size_t f = 0; f < all.faces.size(); ++f) {
        leaves.emplace_back(all.faces[f], all.counts[f]);
    }
    // Sorting by pointer puts the leaves in index-array order, which the loop below expects to be
    // the builder's order.
    std::sort(leaves.begin(), leaves.end());
    // The stored vertex array begins with the input vertices, bit for bit.
    EXPECT_EQ(0, memcmp(soup->getVertexArray(), in.xyz.data(), in.xyz.size() * sizeof(float)));
    // Each face takes its vertex count plus three words: min corner, max corner and attribute,
    // then its vertices. The first face's vertices start at word 3, and after a triangle (faces
    // entry 4) the next face's vertices start at word 9.
    for (size_t f = 0, at = 0, position = 3; f < in.faces.size(); at += size_t(in.faces[f]), ++f) {
        all.faces[f] = leaves[f].first;
        all.counts[f] = leaves[f].second;
        ASSERT_EQ(all.faces[f], soup->getIndexArray() + position);
        ASSERT_EQ(all.counts[f], in.faces[f] - 1);
        position += size_t(in.faces[f]) + 2;
        // The attribute and vertex indices must match the input word for word.
        ASSERT_EQ(0, memcmp(all.faces[f] - 1, &in.indices[at], size_t(in.faces[f]) * sizeof(int32_t)));
        for (int32_t k = 0; k < all.counts[f]; ++k) {
            for (int32_t axis = 0; axis < 3; ++axis) {
                // Along each axis, every vertex lies within the stored box, allowing for welding.
                EXPECT_GE(project(*soup, axis, all.faces[f][k]),
                          project(*soup, axis, all.faces[f][-3]) - 2e-4f);
                EXPECT_LE(project(*soup, axis, all.faces[f][k]),
                          project(*soup, axis, all.faces[f][-2]) + 2e-4f);
            }
        }
    }

    // Random faces reach about 20 plus their size. Maps span 0 to size.
    const float reach = (c.kind == 0) ? 22.0f : float(c.size);
    checkBoxQueries(*soup, all, rng, reach, (c.kind == 0) ? 8.0f : 3.0f);
    std::uniform_real_distribution<float> at(-reach, reach), unit(0.0f, 1.0f);
    for (int q = 0; q < 400; ++q) {
        if (c.kind == 0) {
            checkRay(*soup, all, pt(at(rng), at(rng), at(rng)), pt(at(rng), at(rng), at(rng)));
            continue;
        }
        // Vertical rays through vertices, along grid lines and diagonals,
        // then slanted, all inside the map.
        const float i = float(1 + rng() % (c.size - 1)), j = float(1 + rng() % (c.size - 1));
        // f stays within 0.01..0.99, keeping the points off cell corners.
        const float f = unit(rng) * 0.98f + 0.01f;
        // The five points are the vertex, a point on line x = i, one on line z = j, one on the
        // split diagonal of cell (i-1, j-1), and one on that cell's other diagonal.
        const float xz[5][2] = {{i, j}, {i, j - f}, {i - f, j}, {i - f, j - f}, {i - 1 + f, j - f}};
        const float* p = xz[q % 5];
        // The segment runs from y = 10 to -10, across every height the map can have (at most 1.5).
        checkRay(*soup, all, pt(p[0], 10, p[1]), pt(p[0], -10, p[1]));
        // The slanted segment shifts by at most 1 in +x and -z, so it stays inside the map.
        checkRay(*soup, all, pt(p[0], 4, p[1]), pt(p[0] + unit(rng), -3, p[1] - unit(rng)));
    }

    // Saved (counts, box, 12-byte vertices, indices, 20-byte nodes), loaded
    // and saved again: the same bytes and answers. Rebuilding replaces the
    // soup by equal bytes.
    const std::vector<uint8_t> bytes = save(*soup);
    // 44 header bytes hold three counts and two four-float box corners. After them come 12 bytes
    // per vertex, 4 per index and 20 per node.
    ASSERT_EQ(bytes.size(), 44 + 12 * size_t(soup->getVertexCount()) + 4 * size_t(soup->getIndexCount()) +
                                20 * size_t(soup->getNodeCount()));
    SoupHolder loaded(makeSoup());
    ASSERT_TRUE(load(*loaded, bytes));
    EXPECT_EQ(save(*loaded), bytes);
    EXPECT_EQ(loaded->getTreeDepth(), soup->getTreeDepth());
    for (int q = 0; q < 50; ++q) {
        const dgVector p0(pt(at(rng), 10, at(rng))), p1(pt(at(rng), -10, at(rng)));
        // The loaded tree must give bit-equal answers, not merely close ones.
        EXPECT_EQ(loaded->rayHit(p0, p1), soup->rayHit(p0, p1));
    }
    // Building over a loaded soup replaces its contents, and the same input gives the same bytes.
    ASSERT_TRUE(dgBuildBspPolygonSoup(loaded.get(), in));
    EXPECT_EQ(save(*loaded), bytes);
}

INSTANTIATE_TEST_SUITE_P(Soups, BuiltSoup,
                         ::testing::Values(SoupCase{"two_faces", 0, 2}, SoupCase{"random_60", 0, 60},
                                           SoupCase{"random_700", 0, 700}, SoupCase{"heights_4", 1, 4},
                                           SoupCase{"heights_16", 1, 16}, SoupCase{"flat_quads_20", 2, 20}),
                         [](const ::testing::TestParamInfo<SoupCase>& info) { return info.param.name; });

// ---- edges, seams, large faces --------------------------------------------

TEST(SoupSeams, SegmentsAlongAnyEdgeOfATriangleHit) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> at(-5.0f, 5.0f), f(0.0f, 1.0f);
    for (int i = 0; i < 3000; ++i) {
        const float v[9] = {at(rng), 0, at(rng), at(rng), 0, at(rng), at(rng), 0, at(rng)};
        const dgVector a(pt(v[0], 0, v[2])), b(pt(v[3], 0, v[5])), c(pt(v[6], 0, v[8]));
        const dgVector ab(b - a), bc(c - b), ca(a - c), n(ab.cross(bc));
        // Slivers aside: there rounding outweighs the tolerance.
        if (std::fabs(n.y) < 0.2f * ((ab % ab) + (bc % bc) + (ca % ca))) {
            continue;
        }
        // The winding is swapped when ab × bc points down, so every triangle faces the downward
        // segment the same way. This matters because faces are one-sided.
        const int32_t order[2][3] = {{0, 1, 2}, {0, 2, 1}};
        const dgVector ends[4] = {a, b, c, a};
        // q lies on edge a–b, b–c or c–a in turn, at a random fraction along it.
        const dgVector q(ends[i % 3] + (ends[i % 3 + 1] - ends[i % 3]) * f(rng));
        float t;
        dgVector normal;
        ASSERT_TRUE(dgRayFaceTest(pt(q.x, 1, q.z), pt(q.x, -1, q.z), v, 12, order[n.y < 0.0f], 3, t, normal));
    }
}

TEST(SoupSeams, VerticalRayOnTheSplitBetweenTwoFacesHits) {
    // A quad and a triangle split at x = 1 along direction 0.
    SoupInput in;
    // Vertices come in pairs at z = 0 and z = 1: indices 0 and 1 at x = 0, 2 and 3 at x = 1, 4 and
    // 5 at x = 2.
    for (const float x : {0.0f, 1.0f, 2.0f}) {
        in.vertex(x, 0, 0);
        in.vertex(x, 0, 1);
    }
    in.face(5, {0, 1, 3, 2});
    in.face(6, {2, 3, 5});
    SoupHolder soup(makeSoup());
    ASSERT_TRUE(dgBuildBspPolygonSoup(soup.get(), in));
    const dgBspNode& root = soup->getNodeArray()[0];
    ASSERT_TRUE(root.m_direction == 0 && root.m_leftMax == 1.0f && root.m_rightMin == 1.0f);
    // The segment runs from y = 1 to -1, so crossing the y = 0 plane reads t = 0.5.
    EXPECT_FLOAT_EQ(soup->rayHit(pt(1, 1, 0.25f), pt(1, -1, 0.25f)), 0.5f);
    EXPECT_FLOAT_EQ(soup->rayHit(pt(0.999f, 1, 0.1f), pt(0.999f, -1, 0.1f)), 0.5f);
    // A miss reads 1.1; faces are one-sided.
    EXPECT_FLOAT_EQ(soup->rayHit(pt(1.5f, 1, 0.1f), pt(1.5f, -1, 0.1f)), 1.1f);
    // The upward segment crosses the back of the faces.
    EXPECT_FALSE(soup->rayHitAny(pt(1, -1, 0.5f), pt(1, 1, 0.5f)));
}

class LargeFace : public ::testing::TestWithParam<int> {};

TEST_P(LargeFace, IsCutIntoLeavesThatCoverIt) {
    const int n = GetParam();
    SoupInput in;
    std::vector<int32_t> ring;
    for (int k = 0; k < n; ++k) {
        // The angles run negative, giving the winding that the downward rays below hit.
        const double a = -2.0 * testsupport::kPi * k / n;
        ring.push_back(in.vertex(float(10 * std::cos(a)), 0.0f, float(10 * std::sin(a))));
    }
    in.face(77, ring);
    // A far-off second face is added, since a single face builds nothing.
    in.face(78, {in.vertex(30, 0, 0), in.vertex(30, 0, 1), in.vertex(31, 0, 0)});
    SoupHolder soup(makeSoup());
    ASSERT_TRUE(dgBuildBspPolygonSoup(soup.get(), in));
    // Fan pieces with the attribute, each within a leaf, of the same area.
    Faces r;
    soup->getFacesInAABB(pt(-11, -1, -11), pt(11, 1, 11), collect, &r);
    // A fan of n - 2 triangles is cut into pieces of at most 125 triangles: n = 128 gives 126
    // triangles and 2 pieces, and n = 3000 gives 24.
    EXPECT_EQ(int(r.faces.size()), (n - 2 + 124) / 125);
    double area = 0.0;
    for (size_t i = 0; i < r.faces.size(); ++i) {
        const int32_t* face = r.faces[i];
        EXPECT_EQ(face[-1], 77);
        ASSERT_TRUE(r.counts[i] >= 3 && r.counts[i] <= dgBspMaxLeafVertices);
        for (int32_t k = 2; k < r.counts[i]; ++k) {
            const float *a = soup->getVertexArray() + 3 * face[0],
                        *b = soup->getVertexArray() + 3 * face[k - 1],
                        *c = soup->getVertexArray() + 3 * face[k];
            // The signed area in the x–z plane is positive for this winding, so the fan pieces add
            // up to the polygon's area.
            area += 0.5 * ((double(b[2]) - a[2]) * (double(c[0]) - a[0]) -
                           (double(b[0]) - a[0]) * (double(c[2]) - a[2]));
        }
    }
    // The area of a regular n-gon of radius 10 is 0.5 · n · 100 · sin(2π/n).
    EXPECT_NEAR(area, 0.5 * n * 100.0 * std::sin(2.0 * testsupport::kPi / n), 1e-2);
    // Rays across the cuts hit as the face test over the pieces says; all
    // of them while the fan's triangles are not slivers.
    std::mt19937 rng(n);
    // Points within ±6.9 are at most about 9.76 from the centre, inside the n-gon's inner radius
    // of nearly 10.
    std::uniform_real_distribution<float> at(-6.9f, 6.9f);
    for (int q = 0; q < 500; ++q) {
        const float x = at(rng), z = at(rng);
        checkRay(*soup, r, pt(x, 1, z), pt(x, -1, z));
        // Up to n = 300 every ray must hit at t = 0.5. At 3000 the fan's triangles are slivers,
        // and only agreement with the face test is required.
        ASSERT_TRUE(n > 300 || soup->rayHit(pt(x, 1, z), pt(x, -1, z)) == 0.5f);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeFace, ::testing::Values(65, 127, 128, 300, 3000));

// ---- deep trees, saved forms ----------------------------------------------

// A saved soup written by hand: triangle f at x = f, and a tree of 2m nodes
// of depth m + 1: a chain whose other children are small inner nodes, so a
// walk keeps one pending node per level. The chain runs right for the box
// walk (left taken first), left for the segment walk. Planes let all pass.
std::vector<uint8_t> chainStream(int32_t m, bool chainOnRight) {
    std::vector<float> xyz;
    std::vector<int32_t> indices;
    // The stream holds 2m + 1 faces, numbered 0 to 2m.
    for (int32_t f = 0; f <= 2 * m; ++f) {
        const float x = float(f);
        const int32_t v = int32_t(xyz.size() / 3);
        // The first two vertices are the box corners, spanning x to x + 0.5 and z 0 to 1. The last
        // three form the triangle.
        xyz.insert(xyz.end(), {x, 0, 0, x + 0.5f, 0, 1, x, 0, 0, x, 0, 1, x + 0.5f, 0, 0});
        // Each face takes six words, so face f's vertices start at word 6f + 3 and its attribute
        // is 100 + f.
        indices.insert(indices.end(), {v, v + 1, 100 + f, v + 2, v + 3, v + 4});
    }
    std::vector<dgBspNode> nodes(size_t(2 * m));
    for (int32_t k = 0; k < m; ++k) {
        // Chain node k leads to chain node k + 1, and the last one to a leaf of face 2m at word
        // 12m + 3.
        const uint32_t next = (k + 1 < m) ? dgBspMakeNode(k + 1) : dgBspMakeLeaf(12 * m + 3, 3);
        const uint32_t small = dgBspMakeNode(m + k);
        nodes[size_t(k)] =
            dgBspNode{-1e30f, 1e30f, 0, chainOnRight ? small : next, chainOnRight ? next : small};
        nodes[size_t(m + k)] =
            dgBspNode{-1e30f, 1e30f, 0, dgBspMakeLeaf(12 * k + 3, 3), dgBspMakeLeaf(12 * k + 9, 3)};
    }
    const int32_t counts[3] = {int32_t(xyz.size() / 3), int32_t(indices.size()), int32_t(nodes.size())};
    const float box[8] = {0, 0, 0, 0, float(2 * m + 1), 0, 1, 0};
    // The 44 header bytes are three counts and eight box floats.
    std::vector<uint8_t> bytes(44);
    memcpy(bytes.data(), counts, 12);
    memcpy(bytes.data() + 12, box, 32);
    const uint8_t* parts[3] = {reinterpret_cast<const uint8_t*>(xyz.data()),
                               reinterpret_cast<const uint8_t*>(indices.data()),
                               reinterpret_cast<const uint8_t*>(nodes.data())};
    // Node bytes rely on dgBspNode being laid out as the saved 20-byte node.
    const size_t sizes[3] = {xyz.size() * 4, indices.size() * 4, nodes.size() * sizeof(dgBspNode)};
    for (int p = 0; p < 3; ++p) {
        bytes.insert(bytes.end(), parts[p], parts[p] + sizes[p]);
    }
    return bytes;
}

TEST(SoupWalks, DeepTreesAreWalkedToTheEndAndBadQueriesReportNothing) {
    for (const bool chainOnRight : {true, false}) {
        SoupHolder soup(makeSoup());
        ASSERT_TRUE(load(*soup, chainStream(300, chainOnRight)));
        // The chain's 300 nodes plus one small node give depth 301.
        EXPECT_EQ(soup->getTreeDepth(), 301);
        Faces box, ray, first;
        // Both the box and the segment span every face from x = 0 to 600.
        soup->getFacesInAABB(pt(-1, -1, -1), pt(700, 1, 2), collect, &box);
        soup->getFacesOnRay(pt(-1, 1, 0.1f), pt(700, -1, 0.1f), collect, &ray);
        for (Faces* r : {&box, &ray}) {
            std::sort(r->faces.begin(), r->faces.end());
            // All 2 · 300 + 1 = 601 faces must be found at least once.
            EXPECT_EQ(std::unique(r->faces.begin(), r->faces.end()) - r->faces.begin(), 601);
        }
        // Face 599, at the chain's far end, covers x = 599.1 at z = 0.1.
        EXPECT_FLOAT_EQ(soup->rayHit(pt(599.1f, 1, 0.1f), pt(599.1f, -1, 0.1f)), 0.5f);
        // A callback answering 0 ends the walk at once.
        first.stopAfter = 1;
        soup->getFacesInAABB(pt(-1, -1, -1), pt(700, 1, 2), collect, &first);
        EXPECT_EQ(first.faces.size(), 1u);
    }
    // NaN or inverted boxes, NaN or infinite segments.
    SoupHolder soup(makeSoup());
    ASSERT_TRUE(load(*soup, chainStream(3, true)));
    const float nan = std::nanf(""), inf = INFINITY;
    // The first two boxes hold a NaN. The last two are inverted, on x and on y.
    const dgVector boxes[4][2] = {{pt(nan, 0, 0), pt(9, 1, 1)},
                                  {pt(0, 0, 0), pt(9, nan, 1)},
                                  {pt(5, 0, 0), pt(1, 1, 1)},
                                  {pt(0, 1, 0), pt(9, -1, 1)}};
    // The first segment starts at NaN, and the second ends at -infinity.
    const dgVector rays[2][2] = {{pt(nan, 1, 0.1f), pt(0.1f, -1, 0.1f)},
                                 {pt(0.1f, 1, 0.1f), pt(0.1f, -inf, 0.1f)}};
    Faces r;
    for (const auto& b : boxes) {
        soup->getFacesInAABB(b[0], b[1], collect, &r);
    }
    for (const auto& q : rays) {
        soup->getFacesOnRay(q[0], q[1], collect, &r);
    }
    // The same Faces collects all six queries, so any single report fails the check.
    EXPECT_TRUE(r.faces.empty());
}

struct Damage {
    const char* name;
    size_t word;  // 32-bit word of chainStream(2): 25 vertices, 30 indices, 4 nodes
    int64_t value;
};
// Word offsets of the parts: counts 0, indices 86, nodes 116 (five words
// each: right min, left max, direction, left, right).
const size_t kIndexWord = 11 + 75, kNodeWord = kIndexWord + 30;

class DamagedStream : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedStream, LeavesTheSoupEmpty) {
    std::vector<uint8_t> bytes = chainStream(2, true);
    const int32_t value = int32_t(GetParam().value);
    memcpy(&bytes[4 * GetParam().word], &value, 4);
    SoupHolder soup(makeSoup());
    // The soup first holds a valid stream, so the refused load must also clear it.
    ASSERT_TRUE(load(*soup, chainStream(2, false)));
    EXPECT_FALSE(load(*soup, bytes));
    expectEmpty(*soup);
}

// In chainStream(2, true), word kNodeWord + 3 is node 0's left child (small node 2), and kNodeWord
// + 8 is node 1's left child (small node 3). Words kIndexWord + 0 to + 5 are face 0's min corner,
// max corner, attribute and three vertices. Five faces fit in a tree of four nodes, so six nodes
// or none are refused.
INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedStream,
    ::testing::Values(Damage{"negative_vertices", 0, -1}, Damage{"negative_indices", 1, -5},
                      Damage{"negative_nodes", 2, -1}, Damage{"huge_vertices", 0, (1 << 24) + 1},
                      Damage{"huge_indices", 1, 0x7fffffff}, Damage{"nodes_beyond_faces", 2, 6},
                      Damage{"no_nodes_but_faces", 2, 0}, Damage{"direction_out_of_range", kNodeWord + 2, 24},
                      Damage{"node_past_array", kNodeWord + 3, 8},
                      Damage{"node_reached_twice", kNodeWord + 3, 0},
                      Damage{"node_never_reached", kNodeWord + 3, int64_t(dgBspMakeLeaf(3, 3))},
                      Damage{"leaf_past_indices", kNodeWord + 8, int64_t(dgBspMakeLeaf(29, 3))},
                      Damage{"leaf_of_two_vertices", kNodeWord + 8, int64_t(dgBspMakeLeaf(3, 2))},
                      Damage{"leaf_before_its_box", kNodeWord + 8, int64_t(dgBspMakeLeaf(1, 3))},
                      Damage{"vertex_past_vertices", kIndexWord + 4, 25},
                      Damage{"negative_vertex", kIndexWord + 3, -1},
                      Damage{"box_corner_past_vertices", kIndexWord + 1, 1000}),
    [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

TEST(SoupSavedForm, TruncatedAndBitFlippedStreamsLoadSafely) {
    std::mt19937 rng(99);
    SoupHolder soup(makeSoup());
    ASSERT_TRUE(dgBuildBspPolygonSoup(soup.get(), heightMap(rng, 3, false)));
    const std::vector<uint8_t> bytes = save(*soup);
    // Every shorter prefix, from zero bytes on, must fail, and each failure empties the soup.
    for (size_t n = 0; n < bytes.size(); ++n) {
        ASSERT_FALSE(load(*soup, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)))) << n;
        expectEmpty(*soup);
    }
    int loaded = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> flipped(bytes);
        // Each try flips one random bit of one random byte.
        flipped[rng() % flipped.size()] ^= uint8_t(1u << (rng() % 8));
        if (!load(*soup, flipped)) {
            expectEmpty(*soup);
            continue;
        }
        ++loaded;
        Faces r;
        soup->getFacesInAABB(pt(-1e6f, -1e6f, -1e6f), pt(1e6f, 1e6f, 1e6f), collect, &r);
        soup->getFacesOnRay(pt(1.5f, 9, 1.5f), pt(1.3f, -9, 1.6f), collect, &r);
        for (size_t f = 0; f < r.faces.size(); ++f) {
            for (int32_t k = -3; k < r.counts[f]; ++k) {
                // Every word of a reported face except the attribute at -1 must be a valid vertex
                // index.
                ASSERT_TRUE(k == -1 || (r.faces[f][k] >= 0 && r.faces[f][k] < soup->getVertexCount()));
            }
        }
    }
    // Most flips must still load.
    EXPECT_GT(loaded, 1000);
    // The empty soup saves as counts and box, and loads with no arrays.
    const std::vector<uint8_t> nothing = save(*makeSoup());
    EXPECT_EQ(nothing.size(), 44u);
    EXPECT_TRUE(load(*soup, nothing));
    expectEmpty(*soup);
}

// ---- refused builds, memory -------------------------------------------------

TEST(SoupBuild, RefusesDamagedInputAndLeavesOutUnusableFaces) {
    std::mt19937 rng(5);
    // A 2 × 2 map gives 8 triangles, 32 indices and 9 vertices.
    const SoupInput good = heightMap(rng, 2, false);
    const int32_t *fa = good.faces.data(), *ia = good.indices.data();
    const float* va = good.xyz.data();
    const int32_t fc = good.getFaceCount(), ic = good.getIndexCount(), vc = good.getVertexCount();
    // zeroEntry gives its second face no entries. pastEnd makes the last face run past the index
    // array.
    const int32_t zeroEntry[8] = {4, 0, 4, 4, 4, 4, 4, 4}, pastEnd[8] = {4, 4, 4, 4, 4, 4, 4, 5};
    std::vector<int32_t> huge(size_t(1) << 24, 0);
    // The two faces together take 1 << 24 indices.
    const int32_t hugeFaces[2] = {(1 << 24) - 4, 4};
    struct Refusal {
        int32_t faces, indices, vertices;
        const int32_t *faceArray, *indexArray;
        const float* vertexArray;
    } refusals[] = {{-1, ic, vc, fa, ia, va},
                    {fc, -1, vc, fa, ia, va},
                    {fc, ic, -1, fa, ia, va},
                    {fc, ic, vc, nullptr, ia, va},
                    {fc, ic, vc, fa, nullptr, va},
                    {fc, ic, vc, fa, ia, nullptr},
                    {fc, ic, vc, zeroEntry, ia, va},
                    {fc, ic, vc, pastEnd, ia, va},
                    // Beyond what a leaf addresses: refused, not wrapped.
                    {2, 1 << 24, vc, hugeFaces, huge.data(), va}};
    SoupHolder soup(makeSoup());
    for (const Refusal& r : refusals) {
        // Each refusal follows a good build, so the test sees that a refused build empties the
        // soup.
        ASSERT_TRUE(dgBuildBspPolygonSoup(soup.get(), good));
        EXPECT_FALSE(dgBuildBspPolygonSoup(soup.get(), r.faces, r.faceArray, r.indices, r.indexArray,
                                           r.vertices, r.vertexArray));
        expectEmpty(*soup);
    }
    // Faces with an index out of range, a non-finite vertex or two vertices
    // are left out; one face alone builds nothing.
    SoupInput bad(good), single;
    // indices[2] is face 0's second vertex, set one past the last vertex.
    bad.indices[2] = vc;
    bad.face(1, {0, 1});
    bad.face(2, {0, 1, bad.vertex(std::nanf(""), 0, 0)});
    ASSERT_TRUE(dgBuildBspPolygonSoup(soup.get(), bad));
    // Seven usable faces remain, and a tree of 7 leaves has 6 nodes.
    EXPECT_EQ(soup->getNodeCount(), fc - 2);
    single.face(3, {single.vertex(0, 0, 0), single.vertex(0, 0, 1), single.vertex(1, 0, 0)});
    EXPECT_FALSE(dgBuildBspPolygonSoup(soup.get(), single));
    expectEmpty(*soup);
}

TEST(SoupBuild, CountingHooksBalanceOverBuildsRebuildsLoadsAndReleases) {
    std::mt19937 rng(3);
    const SoupInput a = heightMap(rng, 12, false), b = randomSoup(rng, 200);
    // This build's soup is released at once, before the hooks are made.
    dgBuildBspPolygonSoup(makeSoup().get(), a);
    MemoryBalance hooks;
    {
        SoupHolder soup(makeSoup()), copy(makeSoup());
        ASSERT_TRUE(dgBuildBspPolygonSoup(soup.get(), a));
        ASSERT_TRUE(dgBuildBspPolygonSoup(soup.get(), b));
        ASSERT_TRUE(load(*copy, save(*soup)));
        ASSERT_TRUE(load(*copy, chainStream(40, true)));
        // Ten bytes are shorter than the 44-byte header.
        EXPECT_FALSE(load(*copy, std::vector<uint8_t>(10, 0)));
        EXPECT_TRUE(copy->isClass(dgPolygonSoupDatabase::kClassId) && copy->isClass(dgRef::kClassId));
    }
    // An allocation failing anywhere in a build leaves a whole soup or none.
    for (int64_t k = 0; k < 40; ++k) {
        SoupHolder soup(makeSoup());
        // Allocation number k fails. Hooks are reset right after the build, so the checks below
        // allocate normally.
        hooks.failAfter(k);
        const bool built = dgBuildBspPolygonSoup(soup.get(), a);
        hooks.failAfter(-1);
        if (!built) {
            expectEmpty(*soup);
            continue;
        }
        Faces all;
        EXPECT_EQ(walkTree(*soup, dgBspMakeNode(0), all), soup->getTreeDepth());
        EXPECT_EQ(all.faces.size(), a.faces.size());
    }
}

}  // namespace
