// Rows of the universal joint, with G0 and G1 the joint frames of body0 and
// body1 in world space, pin0 = G0's row 0, pin1 = G1's row 1, P0 and P1 the
// pivots: rows 0-2 hold the pivots together along pin0 and across it along
// the lever of the body that swings and their cross product
// (dgBilateralJoint::leverFrame), with one compliance; row 3 is an angular
// row about C = pin0 x pin1 (normalised) that keeps pin1 perpendicular to
// pin0, its error the angle -pin0 . pin1 of body1 past body0 about C. The
// user rows turn body0 about each pin against body1.
//
// Pivot rows along pin0, pin1 and C stand still while a body swings about
// pin0 (pin0 turns with the body, pin1 with the world): its lever sweeps
// through them, and each row, softened by its own response, mixes the way
// the body gives along its lever with the way it turns across it, as the
// hinge's rows did (a body thrown round from 140 degrees on a 12.7 m arm
// gained 40 % of m g L, one released at rest at 170 degrees on an 8.9 m arm
// 70 %). A
// row holding a point 16 units out along pin1 on its twin across pin0 is a
// pivot row along pin0 with a 16-unit lever: it shares the pin0 row's load
// and turns the joint with the torque that share brings along.
#include "dgUniversalJoint.h"

#include <cmath>

#include "dgAssert.h"
#include "dgBody.h"
#include "dgJointRows.h"
#include "dgJointUserRows.h"
#include "dgWorld.h"

namespace {

// Squared length of pin0 x pin1 at or below which pin1 lies along pin0 (the
// joint torn apart): the angular row then turns about G0's row 2.
constexpr float kParallelPins2 = 1.0e-12f;

dgVector pin1Of(const dgMatrix& local1, const dgBody* body1) {
    return body1 ? body1->m_matrix.rotateVector(local1.up) : local1.up;
}

}  // namespace

dgUniversalJoint::dgUniversalJoint() {
    reset();
    m_maxRows = 6;
    m_typeId = dgJointTypeUniversal;
    m_angle0 = 0.0f;
    m_angle1 = 0.0f;
    m_userCallback = nullptr;
}

dgUniversalJoint::~dgUniversalJoint() = default;

void dgUniversalJoint::release() {
    DG_ASSERT(m_body0);
    // Read first: the callback may destroy the body.
    dgWorld* world = m_body0->m_world;
    dgBilateralJoint::release();
    world->m_universalPool.give(this);
}

int32_t dgUniversalJoint::submitRows(dgJointRowBlock& block) {
    dgMatrix g0;
    dgMatrix g1;
    calculateGlobalMatrices(g0, g1);
    const dgVector& pin0 = g0.front;
    const dgVector& pin1 = g1.up;
    const dgVector c(pin0.cross(pin1));
    const float c2 = c.dot(c);
    const dgVector across = (c2 > kParallelPins2) ? c.scale(1.0f / std::sqrt(c2)) : g0.right;
    const dgMatrix frame(leverFrame(g0, g0.front));
    dgPointKinematics pivots;
    dgJointPointKinematics(this, g0.position, g1.position, m_stiffness, pivots);
    dgJointAddLinearRow(this, 0, block, frame.front, pivots, &m_rowForces[0]);
    dgJointAddLinearRow(this, 1, block, frame.up, pivots, &m_rowForces[1]);
    dgJointAddLinearRow(this, 2, block, frame.right, pivots, &m_rowForces[2]);
    dgJointShareCompliance(this, 0, 3, block);
    dgJointAddAngularRow(this, 3, block, across, m_stiffness, -pin0.dot(pin1), &m_rowForces[3]);

    const dgVector& e = g0.up;
    const dgVector& f = g1.front;
    m_angle0 = std::atan2(pin0.dot(pin1.cross(e)), e.dot(pin1));
    m_angle1 = std::atan2(pin1.dot(pin0.cross(f)), f.dot(pin0));
    if (!m_userCallback) {
        return 4;
    }
    dgJointUserDescriptor desc[2] = {dgJointOpenDescriptor(block.timestep),
                                     dgJointOpenDescriptor(block.timestep)};
    const uint32_t wanted = m_userCallback(this, desc);
    int32_t rows = 4;
    if ((wanted & 1u) &&
        dgJointAddUserAngularRow(this, rows, block, pin0, m_stiffness, desc[0], &m_rowForces[rows])) {
        rows++;
    }
    if ((wanted & 2u) &&
        dgJointAddUserAngularRow(this, rows, block, pin1, m_stiffness, desc[1], &m_rowForces[rows])) {
        rows++;
    }
    return rows;
}

void dgUniversalJoint::setUserCallback(dgJointUserCallback callback) {
    m_userCallback = callback;
}

float dgUniversalJoint::getJointAngle0() const {
    return m_angle0;
}

float dgUniversalJoint::getJointAngle1() const {
    return m_angle1;
}

float dgUniversalJoint::getJointOmega0() const {
    return getPinOmega();
}

float dgUniversalJoint::getJointOmega1() const {
    const dgVector pin1(pin1Of(m_localMatrix1, m_body1));
    float omega = pin1.dot(m_body0->m_omega);
    if (m_body1) {
        omega -= pin1.dot(m_body1->m_omega);
    }
    return omega;
}

float dgUniversalJoint::calculateStopAlpha0(float angle, const dgJointUserDescriptor& desc) const {
    return dgJointStopAcceleration(m_angle0, angle, getJointOmega0(), desc.m_timestep);
}

float dgUniversalJoint::calculateStopAlpha1(float angle, const dgJointUserDescriptor& desc) const {
    return dgJointStopAcceleration(-m_angle1, -angle, getJointOmega1(), desc.m_timestep);
}

dgVector dgUniversalJoint::getJointForce() const {
    dgMatrix g0;
    dgMatrix g1;
    calculateGlobalMatrices(g0, g1);
    const dgMatrix frame(leverFrame(g0, g0.front));
    const float* f = m_rowForces;
    return frame.front.scale(f[0]) + frame.up.scale(f[1]) + frame.right.scale(f[2]);
}

dgUniversalJoint* dgWorldCreateUniversal(dgWorld* world, const dgVector& pivot, const dgVector& pin0,
                                         const dgVector& pin1, dgBody* body0, dgBody* body1) {
    return dgWorldCreatePooledJoint(world, world->m_universalPool, body0, body1, [&](dgUniversalJoint& joint) {
        joint.setPivotAndTwoPins(pivot, pin0, pin1);
        return true;
    });
}
