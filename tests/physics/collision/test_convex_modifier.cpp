/*
 * Exercises dgCollisionConvexModifier, a convex shape that answers queries for a wrapped convex
 * shape deformed by an affine matrix. The helpers build boxes and modifiers, make scalings and
 * random orientation-keeping affine maps, give a reference 3x3 determinant, and gather polygon
 * vertices by passing a sink through a body's m_userData to a forEachPolygon callback. The tests
 * check construction and reference counts, then bounds, volume, support points and ray casts under
 * identity and stretch. They also check invertAffine, the refusal of mirrored, flat or NaN
 * matrices, and that polygon walks leave the wrapped shape as it was. The rest compare nested
 * modifiers with one composed matrix, compare contacts after a matrix change, and check which
 * shapes the world factory accepts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ShapeTestUtils.h"
#include "dgBody.h"
#include "dgCollisionBox.h"
#include "dgCollisionConvexModifier.h"
#include "dgCollisionNull.h"
#include "dgCompoundCollision.h"
#include "dgConvexContacts.h"
#include "dgQuaternion.h"
#include "dgWorld.h"

namespace {

using namespace shapetest;

// Holders that adopt a new shape's single reference; reset or destruction gives it back, as the
// reference counts asserted below show.
typedef dgRefHolder<dgConvexCollision> ConvexHolder;
typedef dgRefHolder<dgCollisionConvexModifier> ModifierHolder;

// The signature gets absolute half extents, so makeBox(1, 2, 3) is signed with {0.5, 1, 1.5}; the
// offset goes both into the signature and into the box.
ConvexHolder makeBox(float dx, float dy, float dz, const dgMatrix& offset = dgGetIdentityMatrix()) {
    const float dims[3] = {std::fabs(dx) * 0.5f, std::fabs(dy) * 0.5f, std::fabs(dz) * 0.5f};
    return ConvexHolder::adopt(
        new dgCollisionBox(dgShapeSignature(dgShapeBox, dims, 3, offset), dx, dy, dz, offset));
}

// The modifier starts at the identity, so a matrix that setModifierMatrix refuses leaves it at the
// identity.
ModifierHolder makeModifier(dgConvexCollision* wrapped, const dgMatrix& m, dgWorld* world = nullptr) {
    ModifierHolder modifier = ModifierHolder::adopt(new dgCollisionConvexModifier(wrapped, world));
    modifier->setModifierMatrix(m);
    return modifier;
}

// Only the diagonal of the front, up and right rows is set and the position stays at the origin,
// so scaling(2, 1, 1) doubles x and has determinant 2.
dgMatrix scaling(float x, float y, float z) {
    dgMatrix m(dgGetIdentityMatrix());
    m.front.x = x;
    m.up.y = y;
    m.right.z = z;
    return m;
}

// Scale, then shear, then a turn and a shift: a general orientation-keeping
// affine map.
dgMatrix randomAffine(std::mt19937& rng) {
    // Every scale factor lies in [0.5, 2], and the shear only sets entries above the diagonal, so
    // its determinant is 1; the product therefore keeps a positive determinant, which the
    // mirroring test relies on.
    std::uniform_real_distribution<float> s(0.5f, 2.0f);
    std::uniform_real_distribution<float> h(-0.6f, 0.6f);
    dgMatrix shear(dgGetIdentityMatrix());
    shear.front.y = h(rng);
    shear.front.z = h(rng);
    shear.up.z = h(rng);
    return scaling(s(rng), s(rng), s(rng)).multiply(shear).multiply(randomPose(rng, 2.0f));
}

// Expands the upper-left 3x3 block along its first row in double precision, as a reference for the
// determinant invertAffine reports; for example, scaling(2, 1, 1) gives 2.
double det3(const dgMatrix& m) {
    const double a = m[0][0], b = m[0][1], c = m[0][2];
    const double d = m[1][0], e = m[1][1], f = m[1][2];
    const double g = m[2][0], h = m[2][1], i = m[2][2];
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Sink for collectFaces, reached through the body's m_userData because the callback has no other
// context.
struct FaceVertices {
    std::vector<dgVector> points;
};

// v holds count vertices as packed x, y, z triples; each is stored as a point with w = 1, and the
// last argument is ignored.
void collectFaces(const dgBody* body, int32_t count, const float* v, int32_t) {
    FaceVertices* out = static_cast<FaceVertices*>(body->m_userData);
    for (int32_t i = 0; i < count; i++) {
        out->points.push_back(dgVector(v[3 * i], v[3 * i + 1], v[3 * i + 2], 1.0f));
    }
}

// The throwaway body sits at the identity, so vertices come back in the shape's own frame, with
// every face appended in walk order; a box gives 6 faces of 4 vertices, 24 points.
std::vector<dgVector> walk(const dgCollision& shape) {
    FaceVertices faces;
    dgBody body;
    body.clear();
    body.m_matrix = dgGetIdentityMatrix();
    body.m_userData = &faces;
    body.m_collision = const_cast<dgCollision*>(&shape);
    shape.forEachPolygon(&body, collectFaces);
    // Whatever the shape puts into the body during the walk, the body must end up pointing at the
    // shape again.
    EXPECT_EQ(body.m_collision, &shape);
    return faces.points;
}

// Keeps the m_collision the callback last saw, so a test can tell which shape the body held during
// the walk.
const dgCollision* g_seenOwner = nullptr;
void recordOwner(const dgBody* body, int32_t, const float*, int32_t) {
    g_seenOwner = body->m_collision;
}

// World plane for the submerged volume, passed as the context.
int32_t givenPlane(uint32_t, void* context, const dgMatrix&, dgPlane& plane) {
    // The id and the matrix are ignored: every call yields the one plane passed in and reports it
    // as found.
    plane = *static_cast<const dgPlane*>(context);
    return 1;
}

}  // namespace

// The modifier copies the wrapped shape's user id, starts with volume scale 1, the identity matrix
// and no vertex array, and holds one reference to the box until it is released.
TEST(ConvexModifier, ConstructionHoldsTheWrappedShapeAndTheIdentity) {
    ConvexHolder box = makeBox(1.0f, 1.0f, 1.0f);
    box->setUserId(0xCAFEu);
    ModifierHolder modifier = ModifierHolder::adopt(new dgCollisionConvexModifier(box.get(), nullptr));
    EXPECT_EQ(modifier->getUserId(), 0xCAFEu);
    EXPECT_EQ(modifier->getVolumeScale(), 1.0f);
    const dgMatrix stored(modifier->getModifierMatrix());
    // memcmp compares bits, so the stored matrix must be the identity exactly, not only within
    // rounding.
    EXPECT_EQ(std::memcmp(&stored, &dgGetIdentityMatrix(), sizeof(dgMatrix)), 0);
    EXPECT_EQ(modifier->getVertices(), nullptr);
    EXPECT_EQ(box->getRefCount(), 2);
    modifier.reset();
    EXPECT_EQ(box->getRefCount(), 1);
}

// The box's offset of 5 along x is not used: at translation(1, 1, 1), x spans 1 ± 0.5 and z
// reaches 1 + 1.5 = 2.5. The support for (0.3, -0.4, 0.5) is the corner whose signs match, (0.5,
// -1, 1.5).
TEST(ConvexModifier, IdentityAnswersAsTheWrappedShapeWithoutItsOffset) {
    ConvexHolder box = makeBox(1.0f, 2.0f, 3.0f, translation(5.0f, 0.0f, 0.0f));
    ModifierHolder modifier = makeModifier(box.get(), dgGetIdentityMatrix());
    const dgMatrix matrix(translation(1.0f, 1.0f, 1.0f));
    dgVector boxMin, boxMax;
    modifier->calcAABB(matrix, boxMin, boxMax);
    EXPECT_FLOAT_EQ(boxMin.x, 0.5f);
    EXPECT_FLOAT_EQ(boxMax.x, 1.5f);
    EXPECT_FLOAT_EQ(boxMax.z, 2.5f);
    EXPECT_FLOAT_EQ(modifier->getVolume(), box->getVolume());
    const dgVector s(modifier->supportVertex(dgVector(0.3f, -0.4f, 0.5f, 0.0f)));
    EXPECT_FLOAT_EQ(s.x, 0.5f);
    EXPECT_FLOAT_EQ(s.y, -1.0f);
    EXPECT_FLOAT_EQ(s.z, 1.5f);
    dgContactPoint a, b;
    const dgVector p0(-3.0f, 0.2f, 0.1f, 1.0f), p1(3.0f, 0.2f, 0.1f, 1.0f);
    EXPECT_EQ(modifier->rayCast(p0, p1, a, nullptr, nullptr, nullptr),
              box->rayCast(p0, p1, b, nullptr, nullptr, nullptr));
}

// The volume scale is the determinant, 2, so the unit cube's volume becomes 2 and x spans [-1, 1].
// The ray from x = -3 to x = 3 meets the face x = -1 after 2 of its 6 units, t = 1/3, with a
// normal along -x.
TEST(ConvexModifier, StretchAlongXDoublesVolumeBoundsAndSupport) {
    ConvexHolder box = makeBox(1.0f, 1.0f, 1.0f);
    ModifierHolder modifier = makeModifier(box.get(), scaling(2.0f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(modifier->getVolumeScale(), 2.0f);
    EXPECT_NEAR(modifier->getVolume(), 2.0f, 1.0e-5f);
    dgVector boxMin, boxMax;
    modifier->calcAABB(dgGetIdentityMatrix(), boxMin, boxMax);
    EXPECT_FLOAT_EQ(boxMin.x, -1.0f);
    EXPECT_FLOAT_EQ(boxMax.x, 1.0f);
    EXPECT_FLOAT_EQ(boxMax.y, 0.5f);
    EXPECT_FLOAT_EQ(modifier->supportVertex(dgVector(1.0f, 0.0f, 0.0f, 0.0f)).x, 1.0f);
    // A stretched shape keeps the geometric ray parameter.
    dgContactPoint contact;
    const float t = modifier->rayCast(dgVector(-3.0f, 0.1f, 0.0f, 1.0f), dgVector(3.0f, 0.1f, 0.0f, 1.0f),
                                      contact, nullptr, nullptr, nullptr);
    EXPECT_NEAR(t, 2.0f / 6.0f, 1.0e-6f);
    EXPECT_NEAR(contact.normal.x, -1.0f, 1.0e-6f);
}

// For 200 random maps, the determinant must agree with det3 within a relative 1e-4, and m times
// its inverse must give all 16 identity entries, the w column and position row included.
TEST(ConvexModifier, InverseAndDeterminantMatchTheMatrix) {
    std::mt19937 rng(3);
    for (int32_t trial = 0; trial < 200; trial++) {
        const dgMatrix m(randomAffine(rng));
        dgMatrix inverse;
        float det = 0.0f;
        ASSERT_TRUE(dgCollisionConvexModifier::invertAffine(m, inverse, det));
        EXPECT_NEAR(det, det3(m), 1.0e-4 * std::fabs(det3(m)));
        const dgMatrix product(m.multiply(inverse));
        for (int32_t i = 0; i < 4; i++) {
            for (int32_t j = 0; j < 4; j++) {
                EXPECT_NEAR(product[i][j], (i == j) ? 1.0f : 0.0f, 5.0e-5f);
            }
        }
    }
    // No usable pivot in the first place: rows are combined, not swapped.
    dgMatrix turned(dgGetIdentityMatrix());
    // Rows (0, 2, 0), (-1, 0, 0), (0, 0, 1) give m[0][0] = 0; det3 is -2 * (-1 * 1 - 0) = 2, the
    // value expected below.
    turned.front = dgVector(0.0f, 2.0f, 0.0f, 0.0f);
    turned.up = dgVector(-1.0f, 0.0f, 0.0f, 0.0f);
    turned.position = dgVector(1.0f, 2.0f, 3.0f, 1.0f);
    dgMatrix inverse;
    float det = 0.0f;
    ASSERT_TRUE(dgCollisionConvexModifier::invertAffine(turned, inverse, det));
    EXPECT_FLOAT_EQ(det, 2.0f);
    const dgMatrix product(turned.multiply(inverse));
    for (int32_t i = 0; i < 4; i++) {
        for (int32_t j = 0; j < 4; j++) {
            EXPECT_NEAR(product[i][j], (i == j) ? 1.0f : 0.0f, 1.0e-6f);
        }
    }
}

// Negating one row of a random affine map makes its determinant negative, so each of the 200
// mirrored maps must leave the stored matrix unchanged, down to the bit, with volume scale 2.
TEST(ConvexModifier, SingularMirroringOrNonAffineMatricesAreHandled) {
    ConvexHolder box = makeBox(1.0f, 1.0f, 1.0f);
    ModifierHolder modifier = makeModifier(box.get(), scaling(2.0f, 1.0f, 1.0f));
    // Any map with one axis turned back (negative determinant) is refused:
    // the previous matrix, its determinant and a positive volume stay.
    std::mt19937 rng(9);
    for (int32_t trial = 0; trial < 200; trial++) {
        dgMatrix mirrored(randomAffine(rng));
        mirrored[trial % 3] = mirrored[trial % 3].scale(-1.0f);
        ASSERT_LT(det3(mirrored), 0.0);
        const dgMatrix before(modifier->getModifierMatrix());
        modifier->setModifierMatrix(mirrored);
        const dgMatrix after(modifier->getModifierMatrix());
        EXPECT_EQ(std::memcmp(&after, &before, sizeof(dgMatrix)), 0) << "trial " << trial;
        EXPECT_FLOAT_EQ(modifier->getVolumeScale(), 2.0f);
        EXPECT_NEAR(modifier->getVolume(), 2.0f, 1.0e-5f);
    }
    // A zero y scale gives determinant 0, so the matrix is refused and front.x keeps the 2 set
    // earlier.
    dgMatrix flat(scaling(1.0f, 0.0f, 1.0f));
    modifier->setModifierMatrix(flat);
    EXPECT_FLOAT_EQ(modifier->getModifierMatrix().front.x, 2.0f);
    EXPECT_FLOAT_EQ(modifier->getVolumeScale(), 2.0f);
    dgMatrix broken(dgGetIdentityMatrix());
    // A NaN entry is refused the same way.
    broken.up.y = std::nanf("");
    modifier->setModifierMatrix(broken);
    EXPECT_FLOAT_EQ(modifier->getVolumeScale(), 2.0f);

    // The w column is not part of an affine deformation.
    dgMatrix projective(scaling(3.0f, 1.0f, 1.0f));
    // These w entries are overwritten when the matrix is stored, and the remaining scale of 3 is
    // accepted as the new volume scale.
    projective.front.w = 0.5f;
    projective.position.w = 2.0f;
    modifier->setModifierMatrix(projective);
    const dgMatrix stored(modifier->getModifierMatrix());
    EXPECT_EQ(stored.front.w, 0.0f);
    EXPECT_EQ(stored.position.w, 1.0f);
    EXPECT_FLOAT_EQ(modifier->getVolumeScale(), 3.0f);

    // A zero direction reaches the wrapped shape as zero, not as NaN.
    const dgVector s(modifier->supportVertex(dgVector(0.0f, 0.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z));
}

// The modifier's scale of (2, 3, 4) and shift of 1 along x place the unit box's vertices at x = 1
// ± 1, y = ±1.5, z = ±2; the box's own offset of 9 plays no part. Afterwards the box must hold
// that offset again, bit for bit.
TEST(ConvexModifier, PolygonWalkPlacesByTheMatrixAndRestoresTheWrappedShape) {
    const dgMatrix offset(translation(9.0f, 0.0f, 0.0f));
    ConvexHolder box = makeBox(1.0f, 1.0f, 1.0f, offset);
    const dgMatrix m(scaling(2.0f, 3.0f, 4.0f).multiply(translation(1.0f, 0.0f, 0.0f)));
    ModifierHolder modifier = makeModifier(box.get(), m);
    const std::vector<dgVector> points(walk(*modifier));
    ASSERT_EQ(points.size(), 24u);
    for (const dgVector& p : points) {
        EXPECT_FLOAT_EQ(std::fabs(p.x - 1.0f), 1.0f);
        EXPECT_FLOAT_EQ(std::fabs(p.y), 1.5f);
        EXPECT_FLOAT_EQ(std::fabs(p.z), 2.0f);
    }
    EXPECT_EQ(std::memcmp(&box->getOffsetMatrix(), &offset, sizeof(dgMatrix)), 0);
    EXPECT_TRUE(box->hasOffset());

    ConvexHolder plain = makeBox(1.0f, 1.0f, 1.0f);
    ModifierHolder other = makeModifier(plain.get(), m);
    dgBody body;
    body.clear();
    body.m_matrix = dgGetIdentityMatrix();
    body.m_collision = other.get();
    // During the walk the callback sees the wrapped box in the body; afterwards the body holds the
    // modifier again and the plain box still has no offset.
    other->forEachPolygon(&body, recordOwner);
    EXPECT_EQ(g_seenOwner, plain.get());
    EXPECT_EQ(body.m_collision, other.get());
    EXPECT_FALSE(plain->hasOffset());
    EXPECT_EQ(std::memcmp(&plain->getOffsetMatrix(), &dgGetIdentityMatrix(), sizeof(dgMatrix)), 0);
}

// Rows multiply as row vectors, so inner.multiply(outer) applies inner first. The nested pair must
// match the single modifier in volume, inertia, walked vertices in the same order, bounds,
// submerged volume and ray casts.
TEST(ConvexModifier, NestedModifiersComposeInnerFirst) {
    std::mt19937 rng(71);
    ConvexHolder box = makeBox(1.0f, 2.0f, 3.0f);
    for (int32_t trial = 0; trial < 10; trial++) {
        const dgMatrix inner(randomAffine(rng));
        const dgMatrix outer(randomAffine(rng));
        ModifierHolder first = makeModifier(box.get(), inner);
        ModifierHolder nested = makeModifier(first.get(), outer);
        ModifierHolder single = makeModifier(box.get(), inner.multiply(outer));

        EXPECT_NEAR(nested->getVolume(), single->getVolume(), 1.0e-4f * single->getVolume());
        dgVector i0, o0, i1, o1;
        nested->calcInertia(i0, o0);
        single->calcInertia(i1, o1);
        for (int32_t j = 0; j < 3; j++) {
            EXPECT_NEAR(i0[j], i1[j], 1.0e-3f * (1.0f + std::fabs(i1[j])));
            EXPECT_NEAR(o0[j], o1[j], 1.0e-3f * (1.0f + std::fabs(o1[j])));
        }
        const std::vector<dgVector> a(walk(*nested)), b(walk(*single));
        ASSERT_EQ(a.size(), b.size());
        for (size_t k = 0; k < a.size(); k++) {
            for (int32_t j = 0; j < 3; j++) {
                EXPECT_NEAR(a[k][j], b[k][j], 1.0e-4f * (1.0f + std::fabs(b[k][j])));
            }
        }
        // The inner modifier is itself restored after lending its offset.
        EXPECT_FALSE(first->hasOffset());

        const dgMatrix matrix(randomPose(rng, 3.0f));
        dgVector min0, max0, min1, max1;
        nested->calcAABB(matrix, min0, max0);
        single->calcAABB(matrix, min1, max1);
        for (int32_t j = 0; j < 3; j++) {
            EXPECT_NEAR(min0[j], min1[j], 1.0e-4f * (1.0f + std::fabs(min1[j])));
            EXPECT_NEAR(max0[j], max1[j], 1.0e-4f * (1.0f + std::fabs(max1[j])));
        }
        // A level plane through the world position of the single modifier's translation, handed to
        // givenPlane as its context.
        dgPlane plane(0.0f, 1.0f, 0.0f, -matrix.transformVector(single->getModifierMatrix().position).y);
        const dgVector s0(nested->calcSubmergedVolume(matrix, givenPlane, &plane));
        const dgVector s1(single->calcSubmergedVolume(matrix, givenPlane, &plane));
        for (int32_t j = 0; j < 4; j++) {
            EXPECT_NEAR(s0[j], s1[j], 2.0e-3f * (1.0f + std::fabs(s1[j])));
        }
        const dgVector centre(single->getModifierMatrix().position);
        // Each ray runs from 10 units away to within 0.05 of that centre, and the single modifier
        // must be hit (t1 <= 1); the two hit normals must then agree.
        for (int32_t k = 0; k < 20; k++) {
            const dgVector p0(centre + randomUnit(rng).scale(10.0f));
            const dgVector p1(centre + randomUnit(rng).scale(0.05f));
            dgContactPoint c0, c1;
            const float t0 = nested->rayCast(p0, p1, c0, nullptr, nullptr, nullptr);
            const float t1 = single->rayCast(p0, p1, c1, nullptr, nullptr, nullptr);
            ASSERT_LE(t1, 1.0f);
            EXPECT_NEAR(t0, t1, 1.0e-4f);
            EXPECT_NEAR(c0.normal % c1.normal, 1.0f, 1.0e-3f);
        }
    }
}

// A modifier's contacts follow its matrix: once it changes they are those of
// a modifier made with the new matrix, record for record, however often the
// pair met under the old one (the contact search keeps nothing of a
// modifier's support, which the matrix moves).
TEST(ConvexModifier, ContactsFollowAChangedMatrix) {
    std::mt19937 rng(29);
    ConvexHolder box = makeBox(1.0f, 2.0f, 3.0f);
    ConvexHolder other = makeBox(2.0f, 1.0f, 1.5f);
    int32_t met = 0;
    // Each pair of modifiers is collided twice under the first matrix, then switched to the
    // second; its contacts must then equal those of a fresh modifier made with the second matrix
    // at the same pose.
    for (int32_t trial = 0; trial < 200; trial++) {
        const dgMatrix before(randomAffine(rng));
        const dgMatrix after(randomAffine(rng));
        ModifierHolder changed = makeModifier(box.get(), before);
        ModifierHolder fresh = makeModifier(box.get(), after);
        const dgMatrix pose(randomPose(rng, 1.0f));
        dgBody a(bodyOf(changed.get(), pose));
        dgBody b(bodyOf(other.get(), randomPose(rng, 1.0f)));
        dgBody c(bodyOf(fresh.get(), pose));
        dgContactPoint first[dgConvexContactsMax];
        dgContactPoint second[dgConvexContactsMax];
        dgContactPoint expected[dgConvexContactsMax];
        for (int32_t k = 0; k < 2; k++) {
            dgConvexConvexContacts(&a, &b, first, dgConvexContactsMax);
        }
        changed->setModifierMatrix(after);
        const int32_t count = dgConvexConvexContacts(&a, &b, second, dgConvexContactsMax);
        expectSameRecords(count, second, dgConvexConvexContacts(&c, &b, expected, dgConvexContactsMax),
                          expected);
        met += (count > 0) ? 1 : 0;
    }
    // At least 50 of the 200 trials must touch, so the comparison is not passed on empty sets
    // alone.
    EXPECT_GT(met, 50);
}

TEST(ConvexModifier, FactoryAcceptsOnlyConvexShapesOtherThanTheNullShape) {
    HookGuard guard;
    dgWorld* world = dgWorldCreate(nullptr, nullptr);
    ASSERT_NE(world, nullptr);
    ConvexHolder box = makeBox(1.0f, 1.0f, 1.0f);
    dgRefHolder<dgCollisionNull> null = dgRefHolder<dgCollisionNull>::adopt(new dgCollisionNull(0u));
    dgCollision* children[1] = {box.get()};
    dgRefHolder<dgCompoundCollision> compound =
        dgRefHolder<dgCompoundCollision>::adopt(new dgCompoundCollision(1, children, nullptr));
    // A null shape pointer, the null shape and a compound are all refused.
    EXPECT_EQ(dgWorldCreateConvexModifier(world, nullptr), nullptr);
    EXPECT_EQ(dgWorldCreateConvexModifier(world, null.get()), nullptr);
    EXPECT_EQ(dgWorldCreateConvexModifier(world, compound.get()), nullptr);

    dgCollision* modifier = dgWorldCreateConvexModifier(world, box.get());
    ASSERT_NE(modifier, nullptr);
    EXPECT_TRUE(modifier->isClass(dgCollisionConvexModifier::kClassId));
    EXPECT_EQ(static_cast<dgCollisionConvexModifier*>(modifier)->getWorld(), world);
    // Three references: the holder, the compound's child slot and the new modifier.
    EXPECT_EQ(box->getRefCount(), 3);
    // A modifier wraps another modifier.
    dgCollision* outer = dgWorldCreateConvexModifier(world, modifier);
    ASSERT_NE(outer, nullptr);
    // The outer modifier still holds the inner one, so the box keeps all three references until
    // the outer one is released.
    dgWorldReleaseCollision(world, modifier);
    EXPECT_EQ(box->getRefCount(), 3);
    dgWorldReleaseCollision(world, outer);
    EXPECT_EQ(box->getRefCount(), 2);
    compound.reset();
    EXPECT_EQ(box->getRefCount(), 1);
    dgWorldDestroy(world);
}
