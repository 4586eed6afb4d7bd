/*
 * Tests the collision base, starting with shape signatures: the shape type and the quantised sizes
 * go into a fixed 32-word record with the raw bytes of the offset matrix, and that record is
 * hashed. The tests also cover the exact identity test on offset matrices and the flag bit it
 * sets, class identities as hashes of class names along the hierarchy, and the base's defaults.
 * The rest check the fixed shape type numbers, shape storage going back to a block cache on the
 * last release, and the widening and member order of contact points. Two local shapes are the
 * concrete subclasses: a box whose calcSignature recomputes through dgShapeSignature, and a
 * non-convex shape that keeps the base's behaviour.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "CountingHooks.h"
#include "dgCollision.h"
#include "dgContactPoint.h"
#include "dgConvexCollision.h"
#include "dgHash.h"

namespace {

// The smallest concrete shape: a box of half extents h, recognised by its own
// class identity, with the signature of the primitives' scheme.
class TestBoxShape : public dgConvexCollision {
    // The tests below expect this class's identity to equal the hash of its name text, and isClass
    // to accept it and every ancestor up to dgRef.
    DG_DECLARE_CLASS(TestBoxShape, dgConvexCollision)

public:
    // The given signature is stored as is, so it need not match calcSignature; one test passes
    // 12345 to show this.
    TestBoxShape(uint32_t signature, float hx, float hy, float hz, const dgMatrix& offset)
        : dgConvexCollision(signature, offset, dgShapeBox), m_half{hx, hy, hz} {}
    void setCollisionBBox(const dgVector&, const dgVector&) override {}
    uint32_t calcSignature() const override {
        // Hashes the stored half extents and offset matrix, so the result equals boxSignature
        // called with the same arguments.
        return dgShapeSignature(dgShapeBox, m_half, 3, m_offsetMatrix);
    }

private:
    // Kept in the order passed in; the record hashes them in that order, so boxes of 1,2,3 and
    // 2,1,3 get different signatures.
    float m_half[3];
};

// A non-convex shape, to see the base's defaults.
class TestPlainShape : public dgCollision {
    DG_DECLARE_CLASS(TestPlainShape, dgCollision)

public:
    // Fixed signature 77 and the polygon soup type; the tests expect it to be neither convex, null
    // nor compound.
    explicit TestPlainShape(const dgMatrix& offset) : dgCollision(77u, offset, dgShapePolygonSoup) {}
    void setCollisionBBox(const dgVector&, const dgVector&) override {}
    // A point box at the matrix position, enough for a shape that never collides in these tests.
    void calcAABB(const dgMatrix& matrix, dgVector& lo, dgVector& hi) const override {
        lo = hi = matrix.position;
    }
    int32_t forEachPolygon(const dgBody*, dgCollisionPolygonCallback) const override { return 0; }
    float rayCast(const dgVector&, const dgVector&, dgContactPoint&, dgCollisionRayPrefilter, const dgBody*,
                  void*) const override {
        return kRayMiss;
    }
    float getVolume() const override { return 0.0f; }
    void calcInertia(dgVector&, dgVector&) const override {}
    dgVector calcSubmergedVolume(const dgMatrix&, dgCollisionFluidPlaneCallback, void*) const override {
        return dgVector(0, 0, 0, 0);
    }
    // Returns the stored value, so it always agrees with getSignature.
    uint32_t calcSignature() const override { return getSignature(); }
};

// Follows TestBoxShape::calcSignature step for step, so tests can work out expected signatures
// without building a shape.
uint32_t boxSignature(float hx, float hy, float hz, const dgMatrix& offset) {
    const float half[3] = {hx, hy, hz};
    return dgShapeSignature(dgShapeBox, half, 3, offset);
}

// memcpy reads the bits as a float without breaking aliasing rules; used to build a NaN input.
float floatFromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

}  // namespace

TEST(CollisionSignature, QuantiseTruncatesTowardZero) {
    // The scale is 1024 per unit: 1.0004 * 1024 = 1024.41 and truncates to 1024, while 1.001 *
    // 1024 = 1025.02 gives 1025.
    EXPECT_EQ(dgQuantize(1.0f), 1024);
    EXPECT_EQ(dgQuantize(1.0004f), 1024);
    EXPECT_EQ(dgQuantize(1.001f), 1025);
    // -0.0009 * 1024 = -0.92, which truncates toward zero to 0, not down to -1.
    EXPECT_EQ(dgQuantize(-0.0009f), 0);
    EXPECT_EQ(dgQuantize(-1.001f), -1025);
    // Only the low word of the 64-bit integer is kept.
    EXPECT_EQ(dgQuantize(4194304.0f), 0);  // 2^22 * 2^10 = 2^32
    // 4194305 * 1024 = 2^32 + 1024, and keeping the low word leaves 1024.
    EXPECT_EQ(dgQuantize(4194305.0f), 1024);
    // Values no integer holds still give a stable word.
    EXPECT_EQ(dgQuantize(floatFromBits(0x7FC00000u)), 0);
    // Only checks that the result is the same on every call, not which word it is.
    EXPECT_EQ(dgQuantize(1e30f), dgQuantize(1e30f));
}

TEST(CollisionSignature, RecordLayoutAndHash) {
    dgMatrix offset(dgRotationMatrixX(0.3f));
    offset.position = dgVector(1, 2, 3, 1);
    // Record layout: word 0 is the shape type, words 1 to 3 the quantised half extents, words 4 to
    // 19 the 64 matrix bytes, and the rest zero.
    uint32_t record[32];
    std::memset(record, 0, sizeof(record));
    record[0] = 0;
    record[1] = 1024;
    record[2] = 2048;
    // -3.0 quantises to -3072, stored as its two's complement word.
    record[3] = uint32_t(-3072);
    std::memcpy(&record[4], &offset, 64);
    // The signature is dgHashBytes over all 128 bytes with seed 0, zero tail included.
    EXPECT_EQ(boxSignature(1.0f, 2.0f, -3.0f, offset), dgHashBytes(record, 128, 0));
    EXPECT_EQ(dgSignatureHash(record, 128), dgHashBytes(record, 128, 0));
    EXPECT_EQ(sizeof(record), size_t(dgSignatureRecordWords) * sizeof(uint32_t));
}

TEST(CollisionSignature, EqualForEqualQuantisedSizesOnly) {
    const dgMatrix& id = dgGetIdentityMatrix();
    // 1.0004 and 1.0 quantise alike, so their signatures match.
    EXPECT_EQ(boxSignature(1.0f, 2.0f, 3.0f, id), boxSignature(1.0004f, 2.0f, 3.0f, id));
    EXPECT_NE(boxSignature(1.0f, 2.0f, 3.0f, id), boxSignature(1.001f, 2.0f, 3.0f, id));
    EXPECT_NE(boxSignature(1.0f, 2.0f, 3.0f, id), boxSignature(2.0f, 1.0f, 3.0f, id));
    // Same dimensions, another type.
    const float half[3] = {1.0f, 2.0f, 3.0f};
    EXPECT_NE(dgShapeSignature(dgShapeBox, half, 3, id), dgShapeSignature(dgShapeEllipse, half, 3, id));
    // The offset matrix counts bit for bit: -0.0 differs from 0.0 here.
    dgMatrix negZero(id);
    negZero.front.y = -0.0f;
    // The matrix bytes are hashed raw, so -0.0 and 0.0 give different signatures.
    EXPECT_NE(boxSignature(1, 2, 3, id), boxSignature(1, 2, 3, negZero));
    dgMatrix moved(id);
    moved.position.x = 1.0f;
    EXPECT_NE(boxSignature(1, 2, 3, id), boxSignature(1, 2, 3, moved));

    // A shape stores the signature it is given and recomputes the same.
    const uint32_t sig = boxSignature(1.0f, 2.0f, 3.0f, moved);
    // adopt takes over the reference that new gives without adding another.
    dgRefHolder<TestBoxShape> shape = dgRefHolder<TestBoxShape>::adopt(new TestBoxShape(sig, 1, 2, 3, moved));
    EXPECT_EQ(shape->getSignature(), sig);
    EXPECT_EQ(shape->calcSignature(), sig);
    dgRefHolder<TestBoxShape> other =
        dgRefHolder<TestBoxShape>::adopt(new TestBoxShape(12345u, 1, 2, 3, moved));
    EXPECT_EQ(other->getSignature(), 12345u);
}

TEST(CollisionOffset, IdentityTestIsExact) {
    const dgMatrix& id = dgGetIdentityMatrix();
    // Here the entries are compared by value with no tolerance, unlike the byte-wise signature.
    EXPECT_TRUE(dgCollision::isIdentityOffset(id));

    dgMatrix nearOne(id);
    // The float just below 1 already fails, which shows there is no tolerance.
    nearOne.up.y = 0.99999994f;
    EXPECT_FALSE(dgCollision::isIdentityOffset(nearOne));

    dgMatrix negZero(id);
    negZero.right.x = -0.0f;
    negZero.position.z = -0.0f;
    // -0.0 equals 0.0 by value, so this still counts as identity.
    EXPECT_TRUE(dgCollision::isIdentityOffset(negZero));

    dgMatrix wPosition(id);
    // The w components are checked too, the position's included.
    wPosition.position.w = 2.0f;
    EXPECT_FALSE(dgCollision::isIdentityOffset(wPosition));

    dgMatrix frontW(id);
    frontW.front.w = 1e-30f;
    EXPECT_FALSE(dgCollision::isIdentityOffset(frontW));
}

TEST(CollisionOffset, FlagBitZeroFollowsTheMatrix) {
    dgMatrix moved(dgGetIdentityMatrix());
    moved.position = dgVector(0, 1, 0, 1);
    dgRefHolder<TestBoxShape> offsetShape =
        dgRefHolder<TestBoxShape>::adopt(new TestBoxShape(1, 1, 1, 1, moved));
    // A matrix that is not the identity sets exactly the offset bit.
    EXPECT_EQ(offsetShape->getFlags(), uint32_t(dgShapeFlagOffset));
    EXPECT_TRUE(offsetShape->hasOffset());
    // The stored matrix matches the given one byte for byte.
    EXPECT_EQ(std::memcmp(&offsetShape->getOffsetMatrix(), &moved, sizeof(dgMatrix)), 0);

    dgMatrix negZero(dgGetIdentityMatrix());
    negZero.up.z = -0.0f;
    dgRefHolder<TestBoxShape> plain = dgRefHolder<TestBoxShape>::adopt(new TestBoxShape(1, 1, 1, 1, negZero));
    // The -0.0 matrix is the identity by value, so no offset bit is set.
    EXPECT_EQ(plain->getFlags(), 0u);
    EXPECT_FALSE(plain->hasOffset());
    // The matrix is kept as given, -0.0 included.
    EXPECT_TRUE(std::signbit(plain->getOffsetMatrix().up.z));

    // Bits the vehicle sets later are independent of bit 0.
    plain->setFlagBits(dgShapeFlagVehicle);
    // Setting and clearing the vehicle bit leaves bit 0 as it was.
    EXPECT_EQ(plain->getFlags(), uint32_t(dgShapeFlagVehicle));
    plain->clearFlagBits(dgShapeFlagVehicle);
    EXPECT_EQ(plain->getFlags(), 0u);
}

TEST(CollisionClass, IdentitiesAlongTheHierarchy) {
    // A class identity is the hash of its name text.
    EXPECT_EQ(dgCollision::kClassId, dgHashConstText("dgCollision"));
    EXPECT_EQ(dgConvexCollision::kClassId, dgHashConstText("dgConvexCollision"));
    EXPECT_NE(dgCollision::kClassId, dgConvexCollision::kClassId);

    dgRefHolder<TestBoxShape> box =
        dgRefHolder<TestBoxShape>::adopt(new TestBoxShape(0, 1, 1, 1, dgGetIdentityMatrix()));
    EXPECT_EQ(box->getClassId(), dgHashConstText("TestBoxShape"));
    EXPECT_TRUE(box->isClass(TestBoxShape::kClassId));
    EXPECT_TRUE(box->isClass(dgConvexCollision::kClassId));
    EXPECT_TRUE(box->isClass(dgCollision::kClassId));
    EXPECT_TRUE(box->isClass(dgRef::kClassId));
    // A name hashes fine, but it matches nothing this object is derived from.
    EXPECT_FALSE(box->isClass(dgHashConstText("dgCollisionSphere")));
    EXPECT_FALSE(box->isClass(TestPlainShape::kClassId));
    EXPECT_EQ(box->getShapeType(), uint32_t(dgShapeBox));

    dgRefHolder<TestPlainShape> plain =
        dgRefHolder<TestPlainShape>::adopt(new TestPlainShape(dgGetIdentityMatrix()));
    EXPECT_TRUE(plain->isClass(dgCollision::kClassId));
    EXPECT_TRUE(plain->isClass(dgRef::kClassId));
    EXPECT_FALSE(plain->isClass(dgConvexCollision::kClassId));
    EXPECT_TRUE(box->isConvexShape() && !box->isNullShape() && !box->isCompoundShape());
    EXPECT_FALSE(plain->isConvexShape() || plain->isNullShape() || plain->isCompoundShape());
    dgCollision* asShape = plain.get();
    // dgRefCast gives nullptr when the class test fails and the same pointer when it passes.
    EXPECT_EQ(dgRefCast<dgConvexCollision>(asShape), nullptr);
    EXPECT_EQ(dgRefCast<dgConvexCollision>(static_cast<dgCollision*>(box.get())), box.get());
}

TEST(CollisionBase, DefaultsOfTheBase) {
    dgRefHolder<TestPlainShape> plain =
        dgRefHolder<TestPlainShape>::adopt(new TestPlainShape(dgGetIdentityMatrix()));
    EXPECT_EQ(plain->getRefWord(), 257u);
    EXPECT_EQ(plain->getNameId(), 0u);
    EXPECT_EQ(plain->getSignature(), 77u);
    EXPECT_EQ(plain->getShapeType(), uint32_t(dgShapePolygonSoup));
    plain->setUserId(55);
    // The base ignores setUserId, so the id stays 0.
    EXPECT_EQ(plain->getUserId(), 0u);
    dgMatrix m(dgRotationMatrixZ(0.5f));
    plain->setModifierMatrix(m);
    const dgMatrix mm(plain->getModifierMatrix());
    // The base ignores the modifier matrix given and reports the identity.
    EXPECT_EQ(std::memcmp(&mm, &dgGetIdentityMatrix(), sizeof(dgMatrix)), 0);
    // The base cannot clone and returns nullptr.
    EXPECT_EQ(plain->clone(), nullptr);
}

TEST(CollisionBase, ShapeTypeIds) {
    // Word 0 of the signature record stores these numbers, so renumbering a type changes every
    // signature of that type.
    EXPECT_EQ(dgShapeBox, 0u);
    EXPECT_EQ(dgShapeCone, 1u);
    EXPECT_EQ(dgShapeSphere, 2u);
    EXPECT_EQ(dgShapeEllipse, 3u);
    EXPECT_EQ(dgShapeCapsule, 4u);
    EXPECT_EQ(dgShapeCylinder, 5u);
    EXPECT_EQ(dgShapeCompound, 6u);
    EXPECT_EQ(dgShapeConvexHull, 7u);
    EXPECT_EQ(dgShapeConvexModifier, 8u);
    EXPECT_EQ(dgShapeChamferCylinder, 9u);
    EXPECT_EQ(dgShapePolygonSoup, 10u);
    EXPECT_EQ(dgShapeNull, 11u);
    EXPECT_EQ(dgShapeSoupFace, 12u);
}

TEST(CollisionBase, ShapesComeFromTheBlockCacheAndGoBack) {
    { delete new TestPlainShape(dgGetIdentityMatrix()); }
    MemoryBalance balance;
    TestPlainShape* shape = new TestPlainShape(dgGetIdentityMatrix());
    ASSERT_NE(shape, nullptr);
    // The new shape took the cached block, leaving none.
    EXPECT_EQ(dgMemoryCacheBlockCount(sizeof(TestPlainShape)), 0);
    shape->addRef();
    // release returns the count left; at zero the shape is destroyed.
    EXPECT_EQ(shape->release(), 1);
    EXPECT_EQ(shape->release(), 0);
    // The storage went back to the cache, not to the hooks.
    EXPECT_EQ(dgMemoryCacheBlockCount(sizeof(TestPlainShape)), 1);
}

TEST(ContactPoint, UserIdIsZeroExtended) {
    // The 32-bit id is widened without sign extension, so 0xFFFFFFFF stays the positive
    // 4294967295.
    EXPECT_EQ(dgContactUserId(0u), 0);
    EXPECT_EQ(dgContactUserId(7u), 7);
    EXPECT_EQ(dgContactUserId(0x80000001u), int64_t(0x80000001ll));
    EXPECT_EQ(dgContactUserId(0xFFFFFFFFu), int64_t(0xFFFFFFFFll));
    EXPECT_GT(dgContactUserId(0xFFFFFFFFu), 0);
}

TEST(ContactPoint, MembersInRecordOrder) {
    // offsetof checks only the order of the members, not their padding or sizes.
    EXPECT_LT(offsetof(dgContactPoint, point), offsetof(dgContactPoint, normal));
    EXPECT_LT(offsetof(dgContactPoint, normal), offsetof(dgContactPoint, localPoint0));
    EXPECT_LT(offsetof(dgContactPoint, localPoint0), offsetof(dgContactPoint, localPoint1));
    EXPECT_LT(offsetof(dgContactPoint, localPoint1), offsetof(dgContactPoint, body0));
    EXPECT_LT(offsetof(dgContactPoint, body0), offsetof(dgContactPoint, body1));
    EXPECT_LT(offsetof(dgContactPoint, body1), offsetof(dgContactPoint, collision0));
    EXPECT_LT(offsetof(dgContactPoint, collision0), offsetof(dgContactPoint, collision1));
    EXPECT_LT(offsetof(dgContactPoint, collision1), offsetof(dgContactPoint, userId));
    EXPECT_LT(offsetof(dgContactPoint, userId), offsetof(dgContactPoint, penetration));
    // Eight bytes hold every widened 32-bit id.
    EXPECT_EQ(sizeof(dgContactPoint::userId), 8u);
}
