// The row builders every joint class calls from its submitRows, and the point
// kinematics they share with the contact rows.
//
// Sign convention of every row: the Jacobian of a row along direction d is
// (d, r0 x d) for body0 and (-d, d x r1) for body1, so J . velocities is the
// rate at which the point on body0 gains on the point on body1 along d, that
// is minus the rate of the error e = (point on body1 - point on body0) . d.
// A positive right-hand side therefore accelerates body0 along +d and body1
// along -d, closing a positive error: spring terms enter the right-hand side
// with a plus sign.
//
// What a positional row asks for: the step moves each body by h times the
// velocity it ends with, so a row that wants its error e (rate v) gone by a
// share s of it at the end of the step asks for the relative acceleration
//     (v + s e / h) / h,
// which takes the whole rate out and closes s e over the step. The turn of
// the points' paths over the step (the centripetal term) is left to the next
// step's error, measured on the pose it produced. Asked for ahead, the whole
// term moves a point twice the h^2 c / 2 the position step gives it (a
// swinging pivot sits centimetres inside its arc, where the tension works
// on the body), and even half of it, taken with the speeds the step starts
// with, feeds energy into a fast swing; left to the error it costs a swing
// a little energy and a few millimetres. The share is a half: a whole one
// snaps a large error shut with a speed the next step must take out again.
//
// One compliance for the rows that hold a point: the solver softens each
// row by r d, its own response d = J M^-1 J^T, so a row that holds still
// gives way by about r d h^2 / s times its force. For rows at a point on a
// long lever of a light body the response across the lever is that of the
// body's turn, thousands of times its response along it: with each row
// softened by its own, the point gives way across far more than along, and
// a force that is not along a row stretches the joint out of its line. Such
// a stretch e and the force f behind it are no longer parallel, and the
// turn of the bodies carries the rows' directions through them: e x f is a
// torque no row applies, and over a swing it works. Laying the rows along
// the lever of the body that swings (dgBilateralJoint::leverFrame) keeps the
// tension of one body on one lever on one row, but not the force of a body
// that carries another rigidly (a 22 kg body on a slider under a 2 kg one
// on a hinge gained 8 % of its energy in its first swing, the work of the
// hinge's row along the light body's lever). dgJointShareCompliance gives the
// rows of a point the least of their responses as the response they are
// softened by: the point gives way alike in every direction, a stretch lies
// along the force that makes it, and the joint is a spring that keeps what
// it stores.
//
// Bodies that joints pull hard on at a lever: the rows build the torque of
// their forces from the levers at the step's start, and a force f at lever
// r gives the body a turning stiffness of about f |r| (I - n n^T), n = r/|r|
// (an angular row's torque t about an axis u the body carries one of about
// t (I - u u^T)). Where h^2 times it exceeds 4 times the body's inertia the
// step's turn overshoots and the next one turns back further: a light link
// between heavy ones flips each step until its chain tears, and the rows
// closing the torn joints then pour energy into it (twenty 1 kg links
// released level with a 100 kg last link tore thousands of metres apart,
// 1e11 J gained). Each row gathers on its movable bodies, from its force of
// the last solve, h^2 / 1.4^2 times that stiffness, in world axes
// (dgBody::m_jointTurn); an angular row also notes the axis it holds. The
// island gives a body, where that load on the turns no angular row holds
// exceeds its inertia, the load as its inertia for the step
// (dgBodyTakeJointTurnInertia): a turn the joints leave free then stays
// within 1.4 radians a step. A turn an angular row holds is solved with
// that row, and a body on one joint to what cannot move turns with its
// translation, both with the rows: neither flips, and such a body carries
// nothing.
//
// The load is a matrix, not one number per body axis: taken per axis, the
// load across a lever spread onto the lever's own axis and held back the
// turn about its arm that a universal joint drives where its pins line up
// (a body thrown round on a 5.5 m arm gained 8 %). A body that takes
// inertia on enters the step with the angular momentum it has, its spin
// slowed to suit the larger inertia, and every row of the island asks for
// the velocity at the step's end it would have asked for: the step then
// starts from no more energy than the body has, and ends with no more than
// it leaves it, however the inertia changes from step to step. Kept at the
// spin it had, a body whose inertia rose with its load gained energy: a
// 3 kg hinged body swinging one of 476 kg gained 75 % in a second. Such a
// body turns more slowly than it would free and gives up the turn it takes
// no part in, and a light link carrying hundreds of times its mass still
// stretches, but the flip is gone.
//
// Every builder refuses a row index outside [0, min(kMaxRows, max rows of
// the joint)): the solver resets only the first max-rows bound records, and
// the block holds no more than kMaxRows. A refused row is a broken caller
// (asserted); in release nothing is written and the builder returns false.
#pragma once

#include <cstdint>

#include "dgJointRowBlock.h"
#include "dgMatrix.h"
#include "dgVector.h"

class dgConstraint;

// Share of its error a positional or angular row closes over one step.
constexpr float dgJointErrorShare = 0.5f;
// The open bound the solver resets the bound records to.
constexpr float dgJointRowMaxBound = 1.0e15f;

// A world point on each body of a joint (the same point for a contact) and
// how it moves. All vectors world space, w = 0.
struct dgPointKinematics {
    dgVector m_point0;
    dgVector m_point1;
    // Lever arms from each body's global centre of mass to its point; r1 is
    // zero without body1.
    dgVector m_r0;
    dgVector m_r1;
    // Velocity of each point as part of its body: v + w x r.
    dgVector m_veloc0;
    dgVector m_veloc1;
    // The regulariser a linear row built from this record takes.
    float m_stiffness;
};

// True when row may be written for joint; asserts otherwise.
bool dgJointRowAccepted(const dgConstraint* joint, int32_t row);

// Kinematics of point0 on body0 and point1 on body1 (the static world when
// body1 is null: zero lever and velocity).
void dgJointPointKinematics(const dgConstraint* joint, const dgVector& point0, const dgVector& point1,
                            float stiffness, dgPointKinematics& out);
// The same point on both bodies.
void dgJointPointKinematics(const dgConstraint* joint, const dgVector& point, float stiffness,
                            dgPointKinematics& out);

// Writes row's Jacobian along d: (d, r0 x d) for body0, (-d, d x r1) for body1
// (zero without body1); fourth components 0. No check of the row index.
void dgJointSetLinearJacobian(const dgConstraint* joint, int32_t row, dgJointRowBlock& block,
                              const dgVector& direction, const dgPointKinematics& kinematics);

// Two six-float Jacobians (linear x, y, z then angular x, y, z) for body0 and
// body1; right-hand side 0, regulariser 1, the given force slot.
bool dgJointAddGeneralRow(const dgConstraint* joint, int32_t row, dgJointRowBlock& block,
                          const float* jacobian0, const float* jacobian1, float* forceSlot);

// A positional row along the unit direction d: with e and v the error and
// its rate along d, h the timestep and s = dgJointErrorShare, the
// right-hand side is (v + s e / h) / h. Regulariser: the record's stiffness
// value. With a force slot, adds the turning load of the force there to the
// row's movable bodies.
bool dgJointAddLinearRow(const dgConstraint* joint, int32_t row, dgJointRowBlock& block,
                         const dgVector& direction, const dgPointKinematics& kinematics, float* forceSlot);

// An angular row about the unit pin: angular parts pin for body0 and -pin for
// body1 (0 without body1). angleError is the angle of body1's frame past
// body0's about the pin; with w = (omega1 - omega0) . pin the right-hand side
// is (w + s angleError / h) / h as for the positional row. Regulariser: the
// stiffness value. Notes on its movable bodies the turn it holds, and with a
// force slot adds the turning load of the torque there.
bool dgJointAddAngularRow(const dgConstraint* joint, int32_t row, dgJointRowBlock& block, const dgVector& pin,
                          float stiffness, float angleError, float* forceSlot);

// Two angular rows, row and row + 1, about the joint frame g0's rows 1 and 2
// that keep g1's pin (row 0) along g0's: the error about each axis is
// (g0 pin x g1 pin) . axis, the angle g1's pin has turned past g0's about
// it. Force slots forceSlots[0] and forceSlots[1].
bool dgJointAddPinRows(const dgConstraint* joint, int32_t row, dgJointRowBlock& block, const dgMatrix& g0,
                       const dgMatrix& g1, float stiffness, float* forceSlots);

// Gives rows [first, first + count), written already, one compliance: each
// row's regulariser factor is scaled by the least response J M^-1 J^T among
// them over its own, so that the solver's term r d (d the row's response) is
// the same for all of them. For the rows that hold one point of the two
// bodies together (see the top). The responses are taken with the bodies'
// own inertia; one that takes turning inertia on for the step answers
// less across a lever, which leaves those rows no softer.
void dgJointShareCompliance(const dgConstraint* joint, int32_t first, int32_t count, dgJointRowBlock& block);

// The acceleration a spring-damper row (already holding its Jacobian) asks
// for: with u = -(J . velocities), the rate of the row's error, h the
// timestep and k = h spring + damper,
//     (k u + spring error) / (k h + 1),
// the implicit-Euler spring. error is in the sense of the linear row's e
// (body1 past body0 along the row). Spring and damper are taken as given.
float dgJointSpringDamperAcceleration(const dgConstraint* joint, int32_t row, const dgJointRowBlock& block,
                                      float error, float spring, float damper);
