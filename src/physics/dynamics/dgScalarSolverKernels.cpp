// Row loops of the scalar variant, unrolled by four. Every reduction runs in
// row order, so the unrolling changes no result.
#include <cfloat>
#include <cmath>

#include "dgConstraintSolver.h"
#include "dgSolverKernels.h"

namespace {

// Calls f for rows 0 to rowCount-1 in ascending order. Example: 6 rows run 0 to 3 in the unrolled
// block and 4 and 5 in the tail.
template <class F>
inline void forRows(int32_t rowCount, F&& f) {
    int32_t i = 0;
    for (; i + 4 <= rowCount; i += 4) {
        f(i);
        f(i + 1);
        f(i + 2);
        f(i + 3);
    }
    for (; i < rowCount; i++) {
        f(i);
    }
}

}  // namespace

void dgScalarSolverKernels::setupRows(dgConstraintSolver* s, int32_t rowCount) {
    forRows(rowCount, [s](int32_t i) {
        const dgSolverBodyPair pair = s->m_bodyPairs[i];
        const dgBody* const body0 = s->m_bodies[pair.body0];
        const dgBody* const body1 = s->m_bodies[pair.body1];
        const dgSolverJacobian& jacobian = s->m_jacobians[i];
        dgSolverJacobian& weighted = s->m_weightedJacobians[i];
        // Each side's weighted row is the inverse mass times the Jacobian: the scalar inverse mass
        // in w for the linear part and the inverse inertia for the angular part.
        weighted.linear0 = jacobian.linear0.scale(body0->m_invMass.w);
        weighted.angular0 = s->m_invInertia[pair.body0].rotateVector(jacobian.angular0);
        weighted.linear1 = jacobian.linear1.scale(body1->m_invMass.w);
        weighted.angular1 = s->m_invInertia[pair.body1].rotateVector(jacobian.angular1);

        // diagonal is J M^-1 J^T for this row, and external is J M^-1 applied to both bodies'
        // force and torque. Both go to dgSolverFinishRow.
        const float diagonal =
            jacobian.linear0.dot(weighted.linear0) + jacobian.angular0.dot(weighted.angular0) +
            jacobian.linear1.dot(weighted.linear1) + jacobian.angular1.dot(weighted.angular1);
        const float external = weighted.linear0.dot(body0->m_force) + weighted.angular0.dot(body0->m_torque) +
                               weighted.linear1.dot(body1->m_force) + weighted.angular1.dot(body1->m_torque);
        dgSolverFinishRow(s, i, diagonal, external);
    });
}

float dgScalarSolverKernels::multiply(dgConstraintSolver* s, int32_t rowCount, const float* x, float* y) {
    dgVector* const acc = s->m_accumulators;
    const dgVector zero(0.0f, 0.0f, 0.0f, 0.0f);
    // Each body owns two slots: 2b for linear and 2b+1 for angular.
    for (int32_t slot = 0; slot < 2 * s->m_bodyCount; slot++) {
        acc[slot] = zero;
    }
    // Over a run of rows of one body pair (a joint's rows follow each other)
    // the four sums are kept in locals, added to in the same order as through
    // the accumulators.
    const dgSolverBodyPair* const pairs = s->m_bodyPairs;
    for (int32_t i = 0; i < rowCount;) {
        const dgSolverBodyPair pair = pairs[i];
        // If both sides share one slot pair, four locals would hold copies of the same two slots,
        // and storing them back would keep only the second side's sums.
        if (pair.body0 == pair.body1) {
            // Both sides on one slot: each side adds to what the other left.
            const dgSolverJacobian& jacobian = s->m_jacobians[i];
            const float f = x[i];
            acc[2 * pair.body0] += jacobian.linear0.scale(f);
            acc[2 * pair.body0 + 1] += jacobian.angular0.scale(f);
            acc[2 * pair.body1] += jacobian.linear1.scale(f);
            acc[2 * pair.body1 + 1] += jacobian.angular1.scale(f);
            i++;
            continue;
        }
        // The locals start from the slots' current values, so sums from earlier runs of the same
        // bodies are kept.
        dgVector l0(acc[2 * pair.body0]);
        dgVector a0(acc[2 * pair.body0 + 1]);
        dgVector l1(acc[2 * pair.body1]);
        dgVector a1(acc[2 * pair.body1 + 1]);
        do {
            const dgSolverJacobian& jacobian = s->m_jacobians[i];
            const float f = x[i];
            l0 += jacobian.linear0.scale(f);
            a0 += jacobian.angular0.scale(f);
            l1 += jacobian.linear1.scale(f);
            a1 += jacobian.angular1.scale(f);
            i++;
        } while ((i < rowCount) && (pairs[i].body0 == pair.body0) && (pairs[i].body1 == pair.body1));
        acc[2 * pair.body0] = l0;
        acc[2 * pair.body0 + 1] = a0;
        acc[2 * pair.body1] = l1;
        acc[2 * pair.body1 + 1] = a1;
    }
    float dot = 0.0f;
    forRows(rowCount, [s, acc, x, y, &dot](int32_t i) {
        const dgSolverBodyPair pair = s->m_bodyPairs[i];
        const dgSolverJacobian& weighted = s->m_weightedJacobians[i];
        // y = J M^-1 J^T x plus the row's regulariser times x. The returned dot is x . y.
        y[i] = weighted.linear0.dot(acc[2 * pair.body0]) + weighted.angular0.dot(acc[2 * pair.body0 + 1]) +
               weighted.linear1.dot(acc[2 * pair.body1]) + weighted.angular1.dot(acc[2 * pair.body1 + 1]) +
               s->m_regulariser[i] * x[i];
        dot += x[i] * y[i];
    });
    return dot;
}

float dgScalarSolverKernels::residual(dgConstraintSolver* s, int32_t rowCount) {
    float largest = 0.0f;
    forRows(rowCount, [s, &largest](int32_t i) {
        // The residual is rhs minus m_product, and the largest magnitude is returned.
        const float r = s->m_rightHandSide[i] - s->m_product[i];
        s->m_residual[i] = r;
        largest = std::fmax(largest, std::fabs(r));
    });
    return largest;
}

float dgScalarSolverKernels::precondition(dgConstraintSolver* s, int32_t rowCount, float& largest) {
    float rho = 0.0f;
    largest = 0.0f;
    forRows(rowCount, [s, &rho, &largest](int32_t i) {
        const float r = s->m_residual[i];
        // The residual is scaled by the inverse diagonal. rho = r . z, and largest is the max |r|.
        const float z = r * s->m_invDiagonal[i];
        s->m_direction[i] = z;
        rho += r * z;
        largest = std::fmax(largest, std::fabs(r));
    });
    return rho;
}

float dgScalarSolverKernels::step(dgConstraintSolver* s, int32_t rowCount, float alpha, float& rhoNext) {
    float largest = 0.0f;
    float rho = 0.0f;
    forRows(rowCount, [s, alpha, &largest, &rho](int32_t i) {
        // Updates force and residual with step alpha and returns the max |r|. rhoNext is the new r
        // . (D^-1 r). The direction is not written here.
        s->m_force[i] += alpha * s->m_direction[i];
        const float r = s->m_residual[i] - alpha * s->m_product[i];
        s->m_residual[i] = r;
        largest = std::fmax(largest, std::fabs(r));
        rho += r * (r * s->m_invDiagonal[i]);
    });
    rhoNext = rho;
    return largest;
}

float dgScalarSolverKernels::stepAndRestart(dgConstraintSolver* s, int32_t rowCount, float alpha, float& largest) {
    float rho = 0.0f;
    largest = 0.0f;
    forRows(rowCount, [s, alpha, &rho, &largest](int32_t i) {
        // Like step, but the direction is also reset to D^-1 r, which drops the previous
        // direction.
        s->m_force[i] += alpha * s->m_direction[i];
        const float r = s->m_residual[i] - alpha * s->m_product[i];
        s->m_residual[i] = r;
        const float z = r * s->m_invDiagonal[i];
        s->m_direction[i] = z;
        rho += r * z;
        largest = std::fmax(largest, std::fabs(r));
    });
    return rho;
}

int32_t dgScalarSolverKernels::ratioTest(const dgConstraintSolver* s, int32_t rowCount, float tinyStep,
                                         float& alpha, float& limitValue) {
    // Returns the last row that dgSolverRatioRow reports, or -1 when none does. The loop is not
    // unrolled because it can stop early.
    int32_t limiting = -1;
    for (int32_t i = 0; i < rowCount; i++) {
        if (dgSolverRatioRow(s, i, alpha, limitValue)) {
            limiting = i;
            // Scanning stops once alpha falls below tinyStep.
            if (alpha < tinyStep) {
                break;
            }
        }
    }
    return limiting;
}

void dgScalarSolverKernels::direction(dgConstraintSolver* s, int32_t rowCount, float beta) {
    forRows(rowCount, [s, beta](int32_t i) {
        // The new direction is D^-1 r plus beta times the old direction.
        s->m_direction[i] = s->m_residual[i] * s->m_invDiagonal[i] + beta * s->m_direction[i];
    });
}

void dgScalarSolverKernels::projectedSweeps(dgConstraintSolver* s, int32_t rowCount, int32_t sweeps) {
    dgVector* const acc = s->m_accumulators;
    const dgVector zero(0.0f, 0.0f, 0.0f, 0.0f);
    for (int32_t slot = 0; slot < 2 * s->m_bodyCount; slot++) {
        acc[slot] = zero;
    }
    const dgSolverBodyPair* const pairs = s->m_bodyPairs;
    const dgJointRowBound* const bounds = s->m_bounds;
    float* const force = s->m_force;
    // The four accumulators of a row's two slots take f J.
    auto add = [s, acc, pairs](int32_t i, float f) {
        const dgSolverBodyPair pair = pairs[i];
        const dgSolverJacobian& jacobian = s->m_jacobians[i];
        acc[2 * pair.body0] += jacobian.linear0.scale(f);
        acc[2 * pair.body0 + 1] += jacobian.angular0.scale(f);
        acc[2 * pair.body1] += jacobian.linear1.scale(f);
        acc[2 * pair.body1 + 1] += jacobian.angular1.scale(f);
    };
    // The accumulators are rebuilt from the current forces before any sweep.
    for (int32_t i = 0; i < rowCount; i++) {
        add(i, force[i]);
    }
    for (int32_t sweep = 0; sweep < sweeps; sweep++) {
        dgSolverSweepOrder(rowCount, [&](int32_t i) {
            const dgSolverBodyPair pair = pairs[i];
            const dgSolverJacobian& w = s->m_weightedJacobians[i];
            const float f = force[i];
            const float y = w.linear0.dot(acc[2 * pair.body0]) + w.angular0.dot(acc[2 * pair.body0 + 1]) +
                            w.linear1.dot(acc[2 * pair.body1]) + w.angular1.dot(acc[2 * pair.body1 + 1]) +
                            s->m_regulariser[i] * f;
            const dgJointRowBound& bound = bounds[i];
            const float scale = dgSolverSweepScale(force, bound.normalIndex);
            // The update is clamped to the row's bounds scaled through normalIndex. Example: f 1,
            // rhs - y 0.5 and invDiagonal 2 give 2. With upper * scale at 1.5 the force is 1.5.
            const float next =
                std::min(std::max(f + (s->m_rightHandSide[i] - y) * s->m_invDiagonal[i], bound.lower * scale),
                         bound.upper * scale);
            force[i] = next;
            // Only the change is added, so later rows in the same sweep see this row's new force.
            add(i, next - f);
        });
    }
}

void dgScalarSolverKernels::applyForces(dgConstraintSolver* s, int32_t rowCount) {
    forRows(rowCount, [s](int32_t i) {
        const dgSolverBodyPair pair = s->m_bodyPairs[i];
        const dgSolverJacobian& jacobian = s->m_jacobians[i];
        const float f = s->m_force[i];
        dgBody* const body0 = s->m_bodies[pair.body0];
        dgBody* const body1 = s->m_bodies[pair.body1];
        // Adds J^T f to both bodies' force and torque, row by row.
        body0->m_force += jacobian.linear0.scale(f);
        body0->m_torque += jacobian.angular0.scale(f);
        body1->m_force += jacobian.linear1.scale(f);
        body1->m_torque += jacobian.angular1.scale(f);
    });
}
