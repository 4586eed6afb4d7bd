#include "dgJointRows.h"

#include <cfloat>
#include <cmath>

#include "dgAssert.h"
#include "dgBody.h"
#include "dgConstraint.h"

namespace {

const dgVector kZero(0.0f, 0.0f, 0.0f, 0.0f);

// The most a body may turn in one step, in radians, in the turning its
// joints' loads drive: well below 2, where a step's turn overshoots for
// good (at 1.8 a light body carrying 600 times its mass on a universal joint
// still bounced 1.5 % of its pendulum's energy above its start).
constexpr float kMaxTurnPerStep = 1.4f;
constexpr float kTurnLoadShare = 1.0f / (kMaxTurnPerStep * kMaxTurnPerStep);

dgVector direction3(const dgVector& v) {
    return dgVector(v.x, v.y, v.z, 0.0f);
}

void writePart(float* out, const dgVector& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = 0.0f;
}

void writeJacobian(dgJointRowBlock& block, int32_t row, const dgVector& linear0, const dgVector& angular0,
                   const dgVector& linear1, const dgVector& angular1) {
    float* jacobian = block.jacobians[row];
    writePart(jacobian + 0, linear0);
    writePart(jacobian + 4, angular0);
    writePart(jacobian + 8, linear1);
    writePart(jacobian + 12, angular1);
}

// (k rate + spring error) / (k h + 1) with k = h spring + damper.
float implicitSpring(float h, float error, float rate, float spring, float damper) {
    const float k = h * spring + damper;
    return (k * rate + spring * error) / (k * h + 1.0f);
}

// (rate + s error / h) / h: the acceleration that takes the rate out and
// closes the share s of the error over the step.
float closingAcceleration(float h, float error, float rate) {
    return (rate + dgJointErrorShare * error / h) / h;
}

// Adds scale (I - u u^T) for the unit u to s, and to held, when given,
// u u^T.
void addAcross(dgSymmetric3& s, const dgVector& u, float scale, dgSymmetric3* held) {
    const dgVector diagonal(u.x * u.x, u.y * u.y, u.z * u.z, 0.0f);
    const dgVector off(u.y * u.z, u.x * u.z, u.x * u.y, 0.0f);
    s.diagonal += (dgVector(1.0f, 1.0f, 1.0f, 0.0f) - diagonal).scale(scale);
    s.off -= off.scale(scale);
    if (held) {
        held->diagonal += diagonal;
        held->off += off;
    }
}

// Counts the joint among those that load the body (its rows come one after
// another) and notes whether it ties the body to another movable one.
void countJoint(const dgConstraint* joint, dgBody* body) {
    dgJointTurnLoad& turn = body->m_jointTurn;
    if (turn.last == joint) {
        return;
    }
    turn.last = joint;
    ++turn.joints;
    const dgBody* other = (joint->m_body0 == body) ? joint->m_body1 : joint->m_body0;
    turn.tied = turn.tied || (other && (other->m_invMass.w > 0.0f));
}

// A force f on the body at lever r turns with the body: a turn by a small
// angle t about an axis a swings its torque by up to
// f (|r|^2 - (r . a)^2) / |r| t, the turning stiffness f |r| (I - n n^T)
// with n = r / |r|. h^2 / kMaxTurnPerStep^2 times it joins the body's load.
void addLeverLoad(const dgConstraint* joint, dgBody* body, const dgVector& r, float force, float h) {
    if (!(body->m_invMass.w > 0.0f)) {
        return;
    }
    countJoint(joint, body);
    const float lever2 = r.dot(r);
    if (!(lever2 > 0.0f)) {
        return;
    }
    const float lever = std::sqrt(lever2);
    addAcross(body->m_jointTurn.load, r.scale(1.0f / lever), kTurnLoadShare * h * h * std::fabs(force) * lever,
              nullptr);
}

// A torque t about an axis the body carries turns with it: a turn by a
// small angle about the axis a swings it by up to t (1 - (axis . a)^2) times
// the angle. The row holds the turn about its own axis: that is noted, so
// that the load counts only on what the angular rows leave free.
void addAxisLoad(const dgConstraint* joint, dgBody* body, const dgVector& axis, float torque, float h) {
    if (!(body->m_invMass.w > 0.0f)) {
        return;
    }
    countJoint(joint, body);
    addAcross(body->m_jointTurn.load, axis, kTurnLoadShare * h * h * std::fabs(torque), &body->m_jointTurn.held);
}

float dotPart(const float* part, const dgVector& v) {
    return part[0] * v.x + part[1] * v.y + part[2] * v.z;
}

// J M^-1 J^T of one body's half of a row: its inverse mass times the linear
// part squared and its principal inverse inertia times the angular part
// turned into the body's axes; 0 for a body that does not move.
float halfResponse(const dgBody* body, const float* linear, const float* angular) {
    if (!body || !(body->m_invMass.w > 0.0f)) {
        return 0.0f;
    }
    const dgVector a(body->m_matrix.inverseRotateVector(dgVector(angular[0], angular[1], angular[2], 0.0f)));
    const dgVector& inverse = body->m_invMass;
    const float linear2 = linear[0] * linear[0] + linear[1] * linear[1] + linear[2] * linear[2];
    return inverse.w * linear2 + inverse.x * a.x * a.x + inverse.y * a.y * a.y + inverse.z * a.z * a.z;
}

}  // namespace

bool dgJointRowAccepted(const dgConstraint* joint, int32_t row) {
    const bool accepted = (row >= 0) && (row < dgJointRowBlock::kMaxRows) && (row < int32_t(joint->m_maxRows));
    DG_ASSERT(accepted);
    return accepted;
}

void dgJointPointKinematics(const dgConstraint* joint, const dgVector& point0, const dgVector& point1,
                            float stiffness, dgPointKinematics& out) {
    const dgBody* body0 = joint->m_body0;
    const dgBody* body1 = joint->m_body1;
    out.m_point0 = direction3(point0);
    out.m_point1 = direction3(point1);
    out.m_r0 = direction3(point0.sub(body0->m_globalCentreOfMass));
    const dgVector omega0(direction3(body0->m_omega));
    out.m_veloc0 = direction3(body0->m_veloc).add(omega0.cross(out.m_r0));
    if (body1) {
        out.m_r1 = direction3(point1.sub(body1->m_globalCentreOfMass));
        const dgVector omega1(direction3(body1->m_omega));
        out.m_veloc1 = direction3(body1->m_veloc).add(omega1.cross(out.m_r1));
    } else {
        out.m_r1 = kZero;
        out.m_veloc1 = kZero;
    }
    out.m_stiffness = stiffness;
}

void dgJointPointKinematics(const dgConstraint* joint, const dgVector& point, float stiffness,
                            dgPointKinematics& out) {
    dgJointPointKinematics(joint, point, point, stiffness, out);
}

void dgJointSetLinearJacobian(const dgConstraint* joint, int32_t row, dgJointRowBlock& block,
                              const dgVector& direction, const dgPointKinematics& kinematics) {
    const dgVector d(direction3(direction));
    if (joint->m_body1) {
        writeJacobian(block, row, d, kinematics.m_r0.cross(d), d.scale(-1.0f), d.cross(kinematics.m_r1));
    } else {
        writeJacobian(block, row, d, kinematics.m_r0.cross(d), kZero, kZero);
    }
}

bool dgJointAddGeneralRow(const dgConstraint* joint, int32_t row, dgJointRowBlock& block,
                          const float* jacobian0, const float* jacobian1, float* forceSlot) {
    if (!dgJointRowAccepted(joint, row)) {
        return false;
    }
    writeJacobian(block, row, dgVector(jacobian0[0], jacobian0[1], jacobian0[2], 0.0f),
                  dgVector(jacobian0[3], jacobian0[4], jacobian0[5], 0.0f),
                  dgVector(jacobian1[0], jacobian1[1], jacobian1[2], 0.0f),
                  dgVector(jacobian1[3], jacobian1[4], jacobian1[5], 0.0f));
    block.rightHandSides[row] = 0.0f;
    block.regularisers[row] = 1.0f;
    block.bounds[row].forceSlot = forceSlot;
    return true;
}

bool dgJointAddLinearRow(const dgConstraint* joint, int32_t row, dgJointRowBlock& block,
                         const dgVector& direction, const dgPointKinematics& kinematics, float* forceSlot) {
    if (!dgJointRowAccepted(joint, row)) {
        return false;
    }
    dgJointSetLinearJacobian(joint, row, block, direction, kinematics);
    const float error = kinematics.m_point1.sub(kinematics.m_point0).dot(direction);
    const float rate = kinematics.m_veloc1.sub(kinematics.m_veloc0).dot(direction);
    block.rightHandSides[row] = closingAcceleration(block.timestep, error, rate);
    block.regularisers[row] = kinematics.m_stiffness;
    block.bounds[row].forceSlot = forceSlot;
    if (forceSlot) {
        addLeverLoad(joint, joint->m_body0, kinematics.m_r0, *forceSlot, block.timestep);
        if (joint->m_body1) {
            addLeverLoad(joint, joint->m_body1, kinematics.m_r1, *forceSlot, block.timestep);
        }
    }
    return true;
}

bool dgJointAddAngularRow(const dgConstraint* joint, int32_t row, dgJointRowBlock& block, const dgVector& pin,
                          float stiffness, float angleError, float* forceSlot) {
    if (!dgJointRowAccepted(joint, row)) {
        return false;
    }
    const dgVector axis(direction3(pin));
    float relativeOmega = -axis.dot(joint->m_body0->m_omega);
    if (joint->m_body1) {
        writeJacobian(block, row, kZero, axis, kZero, axis.scale(-1.0f));
        relativeOmega += axis.dot(joint->m_body1->m_omega);
    } else {
        writeJacobian(block, row, kZero, axis, kZero, kZero);
    }
    block.rightHandSides[row] = closingAcceleration(block.timestep, angleError, relativeOmega);
    block.regularisers[row] = stiffness;
    block.bounds[row].forceSlot = forceSlot;
    const float torque = forceSlot ? *forceSlot : 0.0f;
    addAxisLoad(joint, joint->m_body0, axis, torque, block.timestep);
    if (joint->m_body1) {
        addAxisLoad(joint, joint->m_body1, axis, torque, block.timestep);
    }
    return true;
}

bool dgJointAddPinRows(const dgConstraint* joint, int32_t row, dgJointRowBlock& block, const dgMatrix& g0,
                       const dgMatrix& g1, float stiffness, float* forceSlots) {
    const dgVector tilt(g0.front.cross(g1.front));
    return dgJointAddAngularRow(joint, row, block, g0.up, stiffness, tilt.dot(g0.up), &forceSlots[0]) &&
           dgJointAddAngularRow(joint, row + 1, block, g0.right, stiffness, tilt.dot(g0.right), &forceSlots[1]);
}

void dgJointShareCompliance(const dgConstraint* joint, int32_t first, int32_t count, dgJointRowBlock& block) {
    DG_ASSERT((first >= 0) && (count >= 0) && (first + count <= dgJointRowBlock::kMaxRows));
    float response[dgJointRowBlock::kMaxRows];
    float least = 0.0f;
    for (int32_t k = 0; k < count; ++k) {
        const float* jacobian = block.jacobians[first + k];
        response[k] = halfResponse(joint->m_body0, jacobian + 0, jacobian + 4) +
                      halfResponse(joint->m_body1, jacobian + 8, jacobian + 12);
        if ((k == 0) || (response[k] < least)) {
            least = response[k];
        }
    }
    for (int32_t k = 0; k < count; ++k) {
        if ((response[k] > 0.0f) && (least > 0.0f) && (least <= FLT_MAX)) {
            block.regularisers[first + k] *= least / response[k];
        }
    }
}

float dgJointSpringDamperAcceleration(const dgConstraint* joint, int32_t row, const dgJointRowBlock& block,
                                      float error, float spring, float damper) {
    DG_ASSERT((row >= 0) && (row < dgJointRowBlock::kMaxRows));
    const float* jacobian = block.jacobians[row];
    const dgBody* body0 = joint->m_body0;
    float approach = dotPart(jacobian + 0, body0->m_veloc) + dotPart(jacobian + 4, body0->m_omega);
    if (joint->m_body1) {
        approach += dotPart(jacobian + 8, joint->m_body1->m_veloc) + dotPart(jacobian + 12, joint->m_body1->m_omega);
    }
    return implicitSpring(block.timestep, error, -approach, spring, damper);
}
