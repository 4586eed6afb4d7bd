// What the flat interface refuses or holds within range because float rows
// could not carry it, and the count of islands whose solve came out
// non-finite. Each case here once froze a world, threw a car or aborted the
// assertion build. Tire input, refused or made rigid, is test_vehicle.cpp's
// table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "JointRig.h"
#include "VehicleRig.h"
#include "dgFlatInput.h"
#include "dgMatrix.h"
#include "dgPhysics.h"

namespace {

using vehiclerig::allFinite;
using vehiclerig::carIsFinite;

// ---- an immovable chassis ----

class ImmovableChassis : public ::testing::TestWithParam<float> {};

TEST_P(ImmovableChassis, StandsWhereItIs) {
    vehiclerig::Car car(vehiclerig::Ground::Flat, 1.2f);
    car.step(10);
    const float mass = GetParam();
    dgBodySetMassMatrix(car.chassis, mass, mass, mass, mass);
    float before[16], after[16];
    dgBodyGetMatrix(car.chassis, before);
    car.step(60);
    dgBodyGetMatrix(car.chassis, after);
    EXPECT_TRUE(std::equal(before, before + 16, after));
    EXPECT_TRUE(carIsFinite(car));
    EXPECT_EQ(dgWorldGetNonFiniteIslandCount(car.world), 0);
    // Movable again, it drives as before.
    dgBodySetMassMatrix(car.chassis, vehiclerig::kChassisMass, 600.0f, 1700.0f, 1500.0f);
    car.step(120);
    EXPECT_LT(std::fabs(car.velocity(1)), 0.05f);
    EXPECT_TRUE(carIsFinite(car));
}

INSTANTIATE_TEST_SUITE_P(Masses, ImmovableChassis, ::testing::Values(1.0e-4f, 0.0f, 1.0e20f, 3.0e38f));

// ---- magnitudes ----

class PivotScale : public ::testing::TestWithParam<jointrig::Kind> {};

TEST_P(PivotScale, PivotsNonFiniteOrBeyondTheWorldsScaleMakeNoJoint) {
    jointrig::Rig rig;
    dgBody* child = rig.box(dgGetIdentityMatrix(), 1.0f, testsupport::D3{1, 1, 1}, 9.8);
    const testsupport::D3 pin{0, 0, 1};
    const testsupport::D3 across{1, 0, 0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Far on each axis in turn.
    for (const testsupport::D3& far :
         {testsupport::D3{0, 3e38, 0}, testsupport::D3{0, -2e6, 0}, testsupport::D3{0, 1.5e6, 0},
          testsupport::D3{0, nan, 0}, testsupport::D3{inf, 0, 0}, testsupport::D3{-1.5e6, 0, 0},
          testsupport::D3{0, 0, 1.5e6}, testsupport::D3{0, 0, -3e38}}) {
        EXPECT_EQ(jointrig::createJoint(GetParam(), rig.world, far, pin, across, child), nullptr);
    }
    EXPECT_NE(jointrig::createJoint(GetParam(), rig.world, testsupport::D3{0, 9e5, 0}, pin, across, child),
              nullptr);
    // The frames are measured from the bodies' origins: one that far out is
    // beyond the scale too, child or parent.
    dgMatrix far = dgGetIdentityMatrix();
    far.position = dgVector(0.0f, 2.0e6f, 0.0f, 1.0f);
    dgWorldSetSize(rig.world, std::array<float, 3>{-1e7f, -1e7f, -1e7f}.data(),
                   std::array<float, 3>{1e7f, 1e7f, 1e7f}.data());
    dgBody* outer = rig.box(far, 1.0f, testsupport::D3{1, 1, 1}, 9.8);
    EXPECT_EQ(jointrig::createJoint(GetParam(), rig.world, testsupport::D3{0, 0, 0}, pin, across, outer), nullptr);
    EXPECT_EQ(jointrig::createJoint(GetParam(), rig.world, testsupport::D3{0, 0, 0}, pin, across, child, outer),
              nullptr);
}

// The rule holds at every step: a child moved out there after its joint was
// made takes the joint out of the solve. The child falls freely, the joint's
// force reads 0 and every solve that leaves it out is counted; brought back
// within the scale, the joint holds it again.
TEST_P(PivotScale, AJointWhoseBodyIsMovedBeyondTheScaleAppliesNothingAndIsCounted) {
    void (*const forceOf[])(const dgConstraint*, float*) = {dgBallGetJointForce, dgHingeGetJointForce,
                                                             dgSliderGetJointForce, dgCorkscrewGetJointForce,
                                                             dgUniversalGetJointForce};
    jointrig::Rig rig;
    dgWorldSetSize(rig.world, std::array<float, 3>{-1e8f, -1e8f, -1e8f}.data(),
                   std::array<float, 3>{1e8f, 1e8f, 1e8f}.data());
    dgMatrix pose = dgGetIdentityMatrix();
    pose.position = dgVector(0.5f, -1.0f, 0.0f, 1.0f);
    dgBody* child = rig.box(pose, 1.0f, testsupport::D3{1, 1, 1}, 9.8);
    dgConstraint* joint = jointrig::createJoint(GetParam(), rig.world, testsupport::D3{0, 0, 0},
                                                testsupport::D3{0, 0, 1}, testsupport::D3{1, 0, 0}, child);
    ASSERT_NE(joint, nullptr);
    const testsupport::D3 onPivot = jointrig::localOf(child, testsupport::D3{0, 0, 0});
    rig.step(10);
    float force[3];
    forceOf[int(GetParam())](joint, force);
    EXPECT_GT(std::fabs(force[0]) + std::fabs(force[1]) + std::fabs(force[2]), 1.0f);
    for (float x : {1.0e7f, -2.0e6f}) {
        pose.position = dgVector(x, -1.0f, 0.0f, 1.0f);
        dgBodySetMatrix(child, &pose.front.x);
        const float still[3] = {0.0f, 0.0f, 0.0f};
        dgBodySetVelocity(child, still);
        dgBodySetOmega(child, still);
        const int32_t counted = dgWorldGetNonFiniteIslandCount(rig.world);
        rig.step(30);
        EXPECT_EQ(dgWorldGetNonFiniteIslandCount(rig.world), counted + 30) << x;
        const testsupport::D3 v = jointrig::velocityOf(child);
        EXPECT_NEAR(v.y, -9.8 * 30 * jointrig::kStep, 1.0e-3) << x;
        EXPECT_EQ(v.x, 0.0) << x;
        forceOf[int(GetParam())](joint, force);
        EXPECT_EQ(force[0], 0.0f) << x;
        EXPECT_EQ(force[1], 0.0f) << x;
        EXPECT_EQ(force[2], 0.0f) << x;
    }
    pose.position = dgVector(0.5f, -1.0f, 0.0f, 1.0f);
    dgBodySetMatrix(child, &pose.front.x);
    const int32_t counted = dgWorldGetNonFiniteIslandCount(rig.world);
    rig.step(60);
    EXPECT_EQ(dgWorldGetNonFiniteIslandCount(rig.world), counted);
    // The child's point at the pivot is back on it (the sliding joints: on
    // the pin through it).
    testsupport::D3 off = jointrig::carried(child, onPivot);
    if ((GetParam() == jointrig::Kind::Slider) || (GetParam() == jointrig::Kind::Corkscrew)) {
        off.z = 0.0;
    }
    EXPECT_LT(testsupport::length(off), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PivotScale, ::testing::ValuesIn(jointrig::kKinds), jointrig::kindName);

// Accelerations a callback asks for, far beyond what float rows carry: each
// is held within +-dgFlatMaxAcceleration, so over one step the body moves
// no faster than that acceleration gives, and nothing turns non-finite.
struct Absurd {
    const char* name;
    // Builds the rig around the body the acceleration drives; the callbacks
    // read the acceleration through their user data.
    dgBody* (*build)(jointrig::Rig& rig, Absurd& absurd);
    float acceleration;
    // The least speed (m/s or rad/s) the step must give: a row driven hard
    // is driven, not dropped. A friction row's force is bounded by the
    // normal's, so a tangent acceleration moves the box slowly.
    float atLeast;
    int32_t calls;
    dgConstraint* joint;
};

void PrintTo(const Absurd& absurd, std::ostream* out) {
    *out << absurd.name << " " << absurd.acceleration;
}

Absurd& absurdOf(void* userData) {
    return *static_cast<Absurd*>(userData);
}

uint32_t absurdDrive(dgConstraint* joint, dgJointUserDescriptor* desc) {
    Absurd& absurd = absurdOf(dgJointGetUserData(joint));
    ++absurd.calls;
    desc->m_accel = absurd.acceleration;
    return 1;
}

void absurdUserRow(dgConstraint* joint) {
    Absurd& absurd = absurdOf(dgJointGetUserData(joint));
    ++absurd.calls;
    const float pin[3] = {0, 0, 1};
    dgUserJointAddAngularRow(joint, 0.0f, pin);
    dgUserJointSetRowAcceleration(joint, absurd.acceleration);
}

int32_t absurdNormal(dgMaterialPair* material, dgContact*) {
    Absurd& absurd = absurdOf(dgMaterialGetPairUserData(material));
    ++absurd.calls;
    dgMaterialSetContactNormalAcceleration(material, absurd.acceleration);
    return 1;
}

int32_t absurdTangent(dgMaterialPair* material, dgContact*) {
    Absurd& absurd = absurdOf(dgMaterialGetPairUserData(material));
    ++absurd.calls;
    dgMaterialSetContactTangentAcceleration(material, absurd.acceleration, 0);
    dgMaterialSetContactTangentAcceleration(material, absurd.acceleration, 1);
    return 1;
}

// A bar hinged at one end about z.
dgBody* hingeBar(jointrig::Rig& rig, Absurd& absurd) {
    dgBody* child = rig.box(dgGetIdentityMatrix(), 1.0f, testsupport::D3{1, 0.2, 0.2}, 9.8);
    const float pivot[3] = {-0.5f, 0, 0};
    const float pin[3] = {0, 0, 1};
    absurd.joint = dgCreateHingeJoint(rig.world, pivot, pin, child, nullptr);
    dgJointSetUserData(absurd.joint, &absurd);
    dgHingeSetUserCallback(absurd.joint, absurdDrive);
    return child;
}

dgBody* userRowBar(jointrig::Rig& rig, Absurd& absurd) {
    dgBody* child = rig.box(dgGetIdentityMatrix(), 1.0f, testsupport::D3{1, 0.2, 0.2}, 9.8);
    absurd.joint = dgCreateUserJoint(rig.world, 1, absurdUserRow, child, nullptr);
    dgJointSetUserData(absurd.joint, &absurd);
    return child;
}

// A unit box resting on an immovable floor, its contact callback given.
dgBody* restingBox(jointrig::Rig& rig, Absurd& absurd, dgMaterialProcessCallback process) {
    dgMatrix pose = dgGetIdentityMatrix();
    pose.position = dgVector(0.0f, -0.5f, 0.0f, 1.0f);
    rig.box(pose, 0.0f, testsupport::D3{20, 1, 20}, 0.0);
    pose.position = dgVector(0.0f, 0.49f, 0.0f, 1.0f);
    const uint32_t group = dgMaterialGetDefaultGroupId(rig.world);
    dgMaterialSetCollisionCallback(rig.world, group, group, &absurd, nullptr, process, nullptr);
    return rig.box(pose, 1.0f, testsupport::D3{1, 1, 1}, 9.8);
}

dgBody* pushedOff(jointrig::Rig& rig, Absurd& absurd) {
    return restingBox(rig, absurd, absurdNormal);
}

dgBody* pushedAlong(jointrig::Rig& rig, Absurd& absurd) {
    return restingBox(rig, absurd, absurdTangent);
}

class AbsurdAcceleration : public ::testing::TestWithParam<Absurd> {};

TEST_P(AbsurdAcceleration, IsHeldWithinRangeAndTheIslandMoves) {
    Absurd absurd = GetParam();
    jointrig::Rig rig;
    dgBody* body = absurd.build(rig, absurd);
    rig.step(1);
    ASSERT_GT(absurd.calls, 0);
    float velocity[3], omega[3], m[16];
    dgBodyGetVelocity(body, velocity);
    dgBodyGetOmega(body, omega);
    dgBodyGetMatrix(body, m);
    ASSERT_TRUE(allFinite(velocity, 3) && allFinite(omega, 3) && allFinite(m, 16));
    const double speed =
        std::max(testsupport::length(jointrig::d3(velocity)), testsupport::length(jointrig::d3(omega)));
    EXPECT_GT(speed, absurd.atLeast);
    EXPECT_LT(speed, 1.01 * dgFlatMaxAcceleration * jointrig::kStep);
    // A joint's readings (each getter gives 0 for the other kind).
    float force[3];
    dgHingeGetJointForce(absurd.joint, force);
    EXPECT_TRUE(allFinite(force, 3));
    EXPECT_TRUE(std::isfinite(dgUserJointGetRowForce(absurd.joint, 0)));
    EXPECT_EQ(dgWorldGetNonFiniteIslandCount(rig.world), 0);
}

const Absurd kAbsurd[] = {
    {"HingeCallback", hingeBar, 1.0e20f, 1.0f, 0, nullptr},
    {"UserRow", userRowBar, -1.0e20f, 1.0f, 0, nullptr},
    // Taken as it was, 1e15 threw the box at 1.7e13 m/s; 1e20 turned the
    // island non-finite and left the box where it lay.
    {"ContactNormal", pushedOff, 1.0e15f, 1.0f, 0, nullptr},
    {"ContactNormalOverflowing", pushedOff, 1.0e20f, 1.0f, 0, nullptr},
    {"ContactTangent", pushedAlong, -1.0e20f, 0.01f, 0, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Callbacks, AbsurdAcceleration, ::testing::ValuesIn(kAbsurd),
                         [](const ::testing::TestParamInfo<Absurd>& info) {
                             return std::string(info.param.name);
                         });

// ---- the report ----

TEST(NonFiniteIsland, IsCountedAndItsJointForcesReadZero) {
    jointrig::Rig rig;
    dgBody* child = rig.box(dgGetIdentityMatrix(), 1.0f, testsupport::D3{1, 1, 1}, 9.8);
    dgMatrix apart = dgGetIdentityMatrix();
    apart.position = dgVector(10.0f, 0.0f, 0.0f, 1.0f);
    dgBody* free = rig.box(apart, 1.0f, testsupport::D3{1, 1, 1}, 9.8);
    const float pivot[3] = {0, 2, 0};
    dgConstraint* joint = dgCreateBallJoint(rig.world, pivot, child, nullptr);
    rig.step(1);
    EXPECT_EQ(dgWorldGetNonFiniteIslandCount(rig.world), 0);
    // Finite, but its square is not: the row's residual overflows.
    jointrig::pushOf(child).force = testsupport::D3{3e38, 3e38, 0};
    rig.step(1);
    EXPECT_EQ(dgWorldGetNonFiniteIslandCount(rig.world), 1);
    float force[3];
    dgBallGetJointForce(joint, force);
    EXPECT_TRUE(allFinite(force, 3));
    // The island apart goes on falling.
    EXPECT_LT(jointrig::velocityOf(free).y, -0.3);
    jointrig::pushOf(child).force = testsupport::D3{0, -9.8, 0};
    rig.step(3);
    EXPECT_EQ(dgWorldGetNonFiniteIslandCount(rig.world), 1);
}

}  // namespace
