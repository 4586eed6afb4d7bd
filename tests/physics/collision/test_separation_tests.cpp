// The tests that call a pair apart before any search, against the full
// convex-convex search over thousands of random pairs near touching: a
// convex pair and a convex over soup faces make the same contacts, bit for
// bit, with the tests as without them; and the test that calls a convex
// through a face, against the search's finding them overlapping.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "GridSoup.h"
#include "ShapeTestUtils.h"
#include "dgCollisionBox.h"
#include "dgCollisionCapsule.h"
#include "dgCollisionChamferCylinder.h"
#include "dgCollisionConvexHull.h"
#include "dgCollisionCylinder.h"
#include "dgCollisionPolygonalSoup.h"
#include "dgCollisionSphere.h"
#include "dgConvexContacts.h"
#include "dgMinkowskiSolver.h"
#include "dgSeparationTests.h"

namespace {

using namespace shapetest;

typedef dgRefHolder<dgConvexCollision> Shape;
typedef dgCollisionPolygonalSoup::dgCollisionConvexPolygon Face;

// A random shape of every kind the tests bound, and a cylinder, which they
// never call apart; sizes 0.2 to 2. A kind from 0 to 4 picks the kind.
Shape randomShape(std::mt19937& rng, uint32_t kind = 5) {
    std::uniform_real_distribution<float> size(0.2f, 2.0f);
    const dgMatrix& identity = dgGetIdentityMatrix();
    switch ((kind < 5) ? kind : rng() % 5) {
        case 0:
            return Shape::adopt(new dgCollisionBox(0, size(rng), size(rng), size(rng), identity));
        case 1:
            return Shape::adopt(new dgCollisionSphere(0, 0.5f * size(rng), identity));
        case 2:
            return Shape::adopt(new dgCollisionCapsule(0, 0.5f * size(rng), 2.0f * size(rng), identity));
        case 3: {
            std::vector<float> cloud;
            for (int32_t i = 0; i < 3 * 12; i++) {
                cloud.push_back(0.5f * size(rng) * ((rng() % 2) ? 1.0f : -1.0f));
            }
            return Shape::adopt(new dgCollisionConvexHull(0, 12, 12, cloud.data(), identity));
        }
        default:
            return Shape::adopt(new dgCollisionCylinder(0, 0.5f * size(rng), size(rng), identity));
    }
}

class SeparationTests : public ::testing::TestWithParam<float> {
protected:
    void SetUp() override { dgInitSearchDirections(); }
};

// Where along a line from `from` B starts to touch A by the full search
// (bisection from `from` to 8 m away), for placing pairs near touching.
float touchingDistance(dgBody& a, dgBody& b, const dgVector& line, const dgVector& from) {
    float inside = 0.0f;
    float outside = 8.0f;
    for (int32_t i = 0; i < 24; i++) {
        const float middle = 0.5f * (inside + outside);
        b.m_matrix.position = from + line.scale(middle);
        b.m_matrix.position.w = 1.0f;
        dgBodyUpdateCollisionMatrix(&b, 0.0f);
        dgContactPoint records[dgConvexContactsMax];
        dgMinkowskiSolver solver(&a, &b);
        (solver.calcContacts(records, 0, dgConvexContactsMax) > 0 ? inside : outside) = middle;
    }
    return inside;
}

// The pair's contacts with the tests as without them, bit for bit; counts
// the pair when the tests call it apart and when the search finds contacts.
void expectTheFullSearchsContacts(dgBody& a, dgBody& b, int32_t& apart, int32_t& touching) {
    dgContactPoint tested[dgConvexContactsMax];
    dgContactPoint searched[dgConvexContactsMax];
    const int32_t count = dgConvexConvexContacts(&a, &b, tested, dgConvexContactsMax);
    dgMinkowskiSolver solver(&a, &b);
    const int32_t expected = solver.calcContacts(searched, 0, dgConvexContactsMax);
    expectSameRecords(count, tested, expected, searched);
    const dgConvexCollision& shapeA = *static_cast<const dgConvexCollision*>(a.m_collision);
    const dgConvexCollision& shapeB = *static_cast<const dgConvexCollision*>(b.m_collision);
    apart += dgConvexPairApart(shapeA, a.m_collisionMatrix, shapeB, b.m_collisionMatrix) ? 1 : 0;
    touching += (expected > 0) ? 1 : 0;
}

// 1,500 pairs that makePair(i, rng, a, b) shapes and places, each making the
// full search's contacts; the pairs called apart and found touching.
struct PairCounts {
    int32_t apart = 0;
    int32_t touching = 0;
};
template <class MakePair>
PairCounts comparePairs(uint32_t seed, MakePair&& makePair) {
    std::mt19937 rng(seed);
    PairCounts counts;
    for (int32_t i = 0; i < 1500; i++) {
        Shape a;
        Shape b;
        dgBody bodyA;
        dgBody bodyB;
        makePair(i, rng, a, b, bodyA, bodyB);
        expectTheFullSearchsContacts(bodyA, bodyB, counts.apart, counts.touching);
    }
    return counts;
}

// Two shapes at random turns, B along a random line from A at a distance
// from 5 mm inside touching to 10 mm beyond it, or anywhere from the centres
// to 3 m apart; the scene sits around (0, offset, 0). A quarter are sphere
// pairs: only round shapes touch right where the line's bounds meet.
TEST_P(SeparationTests, ConvexPairsMakeTheFullSearchsContacts) {
    const PairCounts counts = comparePairs(
        2601, [&](int32_t i, std::mt19937& rng, Shape& a, Shape& b, dgBody& bodyA, dgBody& bodyB) {
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            a = randomShape(rng, (i % 4 == 1) ? 1 : 5);
            b = randomShape(rng, (i % 4 == 1) ? 1 : 5);
            dgMatrix poseA = randomPose(rng, 5.0f);
            poseA.position.y += GetParam();
            bodyA = bodyOf(a.get(), poseA);
            bodyB = bodyOf(b.get(), randomPose(rng, 1.0f));
            const dgVector line = randomPose(rng, 0.0f).front;
            const float distance =
                (i % 2) ? touchingDistance(bodyA, bodyB, line, poseA.position) + 0.015f * unit(rng) - 0.005f
                        : 3.0f * unit(rng);
            bodyB.m_matrix.position = poseA.position + line.scale(distance);
            dgBodyUpdateCollisionMatrix(&bodyB, 0.0f);
        });
    // Both answers are common: the comparison is not vacuous.
    EXPECT_GT(counts.apart, 150);
    EXPECT_GT(counts.touching, 300);
}

// Long shapes side by side: A a capsule, a box or a hull, B any kind turned
// a little from A, placed along A's long axis anywhere from centre to centre
// up to past A's end and, across it, from 5 mm inside touching to 10 mm
// beyond, or to 0.2 m beyond. The line through the centres runs along the
// shapes there, so most pairs apart are only found so across their axes: the
// same records as the full search, bit for bit, and many pairs called apart
// (at the origin 650 of 1,500, where the line alone finds 277).
TEST_P(SeparationTests, LongShapesSideBySideMakeTheFullSearchsContacts) {
    const PairCounts counts = comparePairs(
        2604, [&](int32_t i, std::mt19937& rng, Shape& a, Shape& b, dgBody& bodyA, dgBody& bodyB) {
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            std::uniform_real_distribution<float> size(0.2f, 2.0f);
            const dgMatrix& identity = dgGetIdentityMatrix();
            a = (i % 3 == 0)
                    ? Shape::adopt(new dgCollisionCapsule(0, 0.25f * size(rng), 3.0f + size(rng), identity))
                : (i % 3 == 1)
                    ? Shape::adopt(new dgCollisionBox(0, 3.0f + size(rng), size(rng), size(rng), identity))
                    : randomShape(rng, 3);
            b = randomShape(rng);
            dgMatrix poseA = randomPose(rng, 5.0f);
            poseA.position.y += GetParam();
            bodyA = bodyOf(a.get(), poseA);
            bodyB = bodyOf(b.get(), turned(0.2f * (unit(rng) - 0.5f), 0.2f * (unit(rng) - 0.5f),
                                           0.2f * (unit(rng) - 0.5f), dgVector(0.0f, 0.0f, 0.0f, 1.0f))
                                        .multiply(poseA));
            const dgVector from(poseA.position + poseA.front.scale(3.0f * (2.0f * unit(rng) - 1.0f)));
            const dgVector across((i % 2) ? poseA.up : poseA.right);
            const float distance = touchingDistance(bodyA, bodyB, across, from) +
                                   ((i % 4 < 2) ? 0.015f : 0.2f) * unit(rng) - 0.005f;
            bodyB.m_matrix.position = from + across.scale(distance);
            bodyB.m_matrix.position.w = 1.0f;
            dgBodyUpdateCollisionMatrix(&bodyB, 0.0f);
        });
    // Far from the origin the margin grows with the coordinates (about
    // 0.2 m at 12 km), and far fewer pairs can be called apart.
    EXPECT_GT(counts.apart, (GetParam() == 0.0f) ? 500 : 150);
    EXPECT_GT(counts.touching, 150);
}

// A convex at random turns over a fan of four random faces around a point,
// walked face after face with one solver as the soup contacts do, against a
// fresh full search for each face. Every other convex is lifted to within
// 5 mm below or 10 mm above where it starts to touch the first face,
// otherwise anywhere from half inside to well above the fan.
TEST_P(SeparationTests, ConvexOverFacesMakesTheFullSearchsContacts) {
    std::mt19937 rng(2602);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> spread(-3.0f, 3.0f);
    dgRefHolder<Face> face = dgRefHolder<Face>::adopt(new Face());
    const dgVector centre(0.0f, GetParam(), 0.0f, 1.0f);
    dgBody soup = placedBody(dgGetIdentityMatrix());
    int32_t apart = 0;
    int32_t touching = 0;
    for (int32_t i = 0; i < 600; i++) {
        Shape convex = randomShape(rng);
        std::vector<float> vertices;
        for (int32_t v = 0; v < 4 * 3; v++) {
            vertices.insert(vertices.end(), {centre.x + spread(rng), centre.y + 0.3f * spread(rng),
                                             centre.z + spread(rng)});
        }
        dgBody body = bodyOf(convex.get(), randomPose(rng, 0.0f));
        auto place = [&](float lift) {
            body.m_matrix.position = centre + dgVector(0.0f, lift, 0.0f, 0.0f);
            dgBodyUpdateCollisionMatrix(&body, 0.0f);
        };
        auto touches = [&](int32_t f, dgContactPoint* records) {
            const int32_t indices[3] = {3 * f, 3 * f + 1, 3 * f + 2};
            face->setFace(vertices.data(), 3, indices, 3);
            dgMinkowskiSolver fresh(&body, &soup, face.get(), body.m_collisionMatrix);
            return face->quickTest(*convex, fresh.m_matrix) ? fresh.calcContacts(records, f, dgConvexContactsMax)
                                                            : -1;
        };
        float lift = 2.0f * unit(rng) - 0.5f;
        if (i % 2) {
            float inside = -1.0f;
            float outside = 3.0f;
            for (int32_t k = 0; k < 24; k++) {
                dgContactPoint records[dgConvexContactsMax];
                place(0.5f * (inside + outside));
                (touches(0, records) > 0 ? inside : outside) = 0.5f * (inside + outside);
            }
            lift = inside + 0.015f * unit(rng) - 0.005f;
        }
        place(lift);
        dgMinkowskiSolver walked(&body, &soup, face.get(), body.m_collisionMatrix);
        for (int32_t f = 0; f < 4; f++) {
            dgContactPoint searched[dgConvexContactsMax];
            const int32_t expected = touches(f, searched);
            if (expected < 0) {
                continue;
            }
            const int32_t indices[3] = {3 * f, 3 * f + 1, 3 * f + 2};
            face->setFace(vertices.data(), 3, indices, 3);
            face->quickTest(*convex, walked.m_matrix);
            dgContactPoint tested[dgConvexContactsMax];
            int32_t count = 0;
            if (dgConvexAboveFace(*convex, body.m_collisionMatrix, face->getStoredVertices(),
                                  face->getStoredCount(), face->getFaceNormal())) {
                apart++;
            } else {
                count = walked.calcContacts(tested, f, dgConvexContactsMax);
            }
            expectSameRecords(count, tested, expected, searched);
            touching += (expected > 0) ? 1 : 0;
        }
    }
    EXPECT_GT(apart, 200);
    EXPECT_GT(touching, 200);
}

// A hull's bound is the highest of its vertices along the direction, each
// height the dot product x + y + z and a NaN height left out (as std::fmax
// leaves it), for hulls of 4 to 64 vertices along random directions and
// ones holding a NaN, an infinity or a zero; a hull of more vertices is not
// bounded. The bound is taken four vertices at a time.
TEST(SeparationBounds, HullBoundIsItsHighestVertex) {
    std::mt19937 rng(2606);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float specials[4] = {std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), -0.0f};
    int32_t counts[65] = {};
    for (int32_t i = 0; i < 400; i++) {
        const int32_t points = 4 + int32_t(rng() % 120);
        std::vector<float> cloud;
        for (int32_t k = 0; k < 3 * points; k++) {
            cloud.push_back(3.0f * unit(rng));
        }
        Shape hull =
            Shape::adopt(new dgCollisionConvexHull(0, points, 12, cloud.data(), dgGetIdentityMatrix()));
        const int32_t count = hull->getVertexCount();
        const dgVector* const vertices = hull->getVertices();
        for (int32_t q = 0; q < 20; q++) {
            dgVector direction(unit(rng), unit(rng), unit(rng), 0.0f);
            if (q % 5 == 4) {
                direction[int32_t(rng() % 3)] = specials[rng() % 4];
            }
            float bound = 0.0f;
            const bool bounded = dgConvexSupportBound(*hull, direction, bound);
            ASSERT_EQ(bounded, count <= 64) << i;
            if (!bounded) {
                continue;
            }
            counts[count]++;
            float highest = -FLT_MAX;
            for (int32_t v = 0; v < count; v++) {
                highest = std::fmax(highest, direction.x * vertices[v].x + direction.y * vertices[v].y +
                                                 direction.z * vertices[v].z);
            }
            EXPECT_EQ(bound, highest) << i << " " << q;
        }
    }
    // Every length of a short last group is met.
    for (int32_t last = 0; last < 4; last++) {
        int32_t met = 0;
        for (int32_t count = 4; count <= 64; count++) {
            met += ((count % 4) == last) ? counts[count] : 0;
        }
        EXPECT_GT(met, 100) << last;
    }
}

// The faces of a gathering judged with the convex read once, four vertices
// at a time, against dgConvexAboveFace's own definition taken one number at
// a time: the convex's bound along the reversed normal turned into its
// frame, the largest height and coordinate over the vertices (a NaN left
// out, as std::fmax leaves it), compared with the margin. Faces of 1 to 9
// vertices lie from just inside to just beyond the margin above the convex
// at the origin and 12 km down, and every tenth face or placement holds a
// NaN or an infinity somewhere. The answers agree for every face, and both
// are common.
TEST_P(SeparationTests, ConvexOverFacesAnswersAsEachFaceAlone) {
    std::mt19937 rng(2605);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float specials[4] = {std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), -0.0f};
    int32_t above = 0;
    int32_t notAbove = 0;
    for (int32_t i = 0; i < 4000; i++) {
        // Every kind the bound covers, a hull past its vertex limit and a
        // cylinder, which it does not.
        Shape convex = (i % 7 == 6) ? randomShape(rng, 4) : randomShape(rng, uint32_t(i % 4));
        if (i % 50 == 49) {
            std::vector<float> cloud;
            for (int32_t k = 0; k < 3 * 100; k++) {
                cloud.push_back(unit(rng) - 0.5f);
            }
            convex = Shape::adopt(new dgCollisionConvexHull(0, 100, 12, cloud.data(), dgGetIdentityMatrix()));
        }
        dgMatrix placement = randomPose(rng, 5.0f);
        placement.position.y += GetParam();
        if (i % 40 == 39) {
            placement.position[int32_t(rng() % 3)] = specials[rng() % 4];
        }
        const dgMatrix normalTurn = randomPose(rng, 0.0f);
        dgVector normal(normalTurn.up);
        normal.w = 0.0f;
        dgVector down(placement.inverseRotateVector(normal.scale(-1.0f)));
        down.w = 0.0f;
        float deepest = 0.0f;
        const bool bounded = dgConvexSupportBound(*convex, down, deepest);
        // A plane through the convex's lowest point along the normal, lowered
        // to about the margin below it.
        const float margin = dgSeparationMargin(std::fabs(placement.position.y) + 10.0f);
        const float gap = margin * (0.9f + 0.2f * unit(rng));
        const dgVector base(placement.position - normal.scale((bounded ? deepest : 0.0f) + gap));
        dgConvexOverFaces over;
        ASSERT_EQ(over.set(*convex, placement), bounded) << i;
        for (int32_t f = 0; f < 6; f++) {
            const int32_t count = 1 + int32_t(rng() % 9);
            dgVector vertices[12];
            for (int32_t v = 0; v < count; v++) {
                vertices[v] = base + normalTurn.front.scale(4.0f * unit(rng) - 2.0f) +
                              normalTurn.right.scale(4.0f * unit(rng) - 2.0f) -
                              normal.scale((v == 0) ? 0.0f : margin * unit(rng));
                vertices[v].w = 1.0f;
            }
            if (f == 5) {
                vertices[rng() % uint32_t(count)][int32_t(rng() % 3)] = specials[rng() % 4];
            }
            bool expected = false;
            if (bounded) {
                float highest = -FLT_MAX;
                float reach =
                    std::fmax(std::fabs(placement.position.x),
                              std::fmax(std::fabs(placement.position.y), std::fabs(placement.position.z))) +
                    std::fabs(deepest);
                for (int32_t v = 0; v < count; v++) {
                    highest = std::fmax(highest, normal.x * vertices[v].x + normal.y * vertices[v].y +
                                                     normal.z * vertices[v].z);
                    reach = std::fmax(
                        reach, std::fmax(std::fabs(vertices[v].x),
                                         std::fmax(std::fabs(vertices[v].y), std::fabs(vertices[v].z))));
                }
                expected = ((normal % placement.position) - deepest - highest) > dgSeparationMargin(reach);
            }
            EXPECT_EQ(over.above(vertices, count, normal), expected) << i << " " << f;
            EXPECT_EQ(dgConvexAboveFace(*convex, placement, vertices, count, normal), expected)
                << i << " " << f;
            (expected ? above : notAbove)++;
        }
    }
    EXPECT_GT(above, 4000);
    EXPECT_GT(notAbove, 4000);
}

// A convex at random turns pressed into one large random face (a triangle
// or a quad, 2 to 40 m across, tilted up to half a radian, at the origin or
// 12 km down), anywhere over it, from its bounds' edge to inside it, and its
// lowest point from nothing to 10 mm, or to 0.3 m, under the face's plane:
// wherever the test calls it through the face, a fresh search finds them
// overlapping by more than its own millimetre and cuts records from the
// face. Every third convex is a chamfer cylinder, as a tire is.
TEST_P(SeparationTests, ConvexThroughAFaceIsFoundOverlapping) {
    std::mt19937 rng(2603);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    dgRefHolder<Face> face = dgRefHolder<Face>::adopt(new Face());
    dgBody soup = placedBody(dgGetIdentityMatrix());
    int32_t through = 0;
    int32_t notThrough = 0;
    for (int32_t i = 0; i < 3000; i++) {
        Shape convex = (i % 3 == 0)
                           ? Shape::adopt(new dgCollisionChamferCylinder(
                                 0, 0.2f + unit(rng), 0.1f + 0.5f * unit(rng), dgGetIdentityMatrix()))
                           : randomShape(rng);
        const int32_t count = 3 + int32_t(rng() % 2);
        const float size = 2.0f + 38.0f * unit(rng);
        dgMatrix frame = turned(0.5f * (2.0f * unit(rng) - 1.0f), 6.2831853f * unit(rng),
                                0.5f * (2.0f * unit(rng) - 1.0f), dgVector(0.0f, GetParam(), 0.0f, 1.0f));
        // Corners turning counter-clockwise about the frame's up, each moved
        // by up to a tenth of the size.
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        std::vector<float> vertices;
        for (int32_t c = 0; c < count; c++) {
            const dgVector local(size * (0.5f * corners[c][0] + 0.1f * (unit(rng) - 0.5f)), 0.0f,
                                 size * (0.5f * corners[c][1] + 0.1f * (unit(rng) - 0.5f)), 1.0f);
            const dgVector v(frame.transformVector(local));
            vertices.insert(vertices.end(), {v.x, v.y, v.z});
        }
        const int32_t indices[4] = {0, 1, 2, 3};
        face->setFace(vertices.data(), 3, indices, count);
        const dgVector up(frame.up.x, frame.up.y, frame.up.z, 0.0f);
        dgMatrix pose = randomPose(rng, 0.0f);
        pose.position = frame.transformVector(
            dgVector(0.6f * size * (unit(rng) - 0.5f), 0.0f, 0.6f * size * (unit(rng) - 0.5f), 1.0f));
        const float depth = ((i % 2) ? 0.01f : 0.3f) * unit(rng);
        pose.position -= up.scale((up % (gridsoup::lowestPoint(*convex, pose, up) - frame.position)) + depth);
        dgBody body = bodyOf(convex.get(), pose);
        dgMinkowskiSolver solver(&body, &soup, face.get(), body.m_collisionMatrix);
        if (!face->quickTest(*convex, solver.m_matrix)) {
            continue;
        }
        dgVector lo;
        dgVector hi;
        convex->calcAABB(body.m_collisionMatrix, lo, hi);
        if (!dgConvexThroughFace(*convex, body.m_collisionMatrix, face->getStoredVertices(), count,
                                 face->getFaceNormal(), lo, hi)) {
            notThrough++;
            continue;
        }
        through++;
        dgMinkowskiContactFace found;
        ASSERT_TRUE(solver.calcContactFace(found)) << i;
        EXPECT_GT(-found.plane.w, 1.0e-3f) << i;
        dgContactPoint records[dgConvexContactsMax];
        EXPECT_GT(solver.calcFaceContacts(found, 0, records, dgConvexContactsMax), 0) << i;
    }
    EXPECT_GT(through, 250);
    EXPECT_GT(notThrough, 800);
}

// At the origin and 12 km down, as the game's sea floor lies.
INSTANTIATE_TEST_SUITE_P(Offsets, SeparationTests, ::testing::Values(0.0f, -12000.0f));

}  // namespace
