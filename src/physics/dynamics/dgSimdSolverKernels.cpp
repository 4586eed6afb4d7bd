// Row loops of the SIMD variant. The per-row vectors (force, residual,
// direction, product) go four rows at a time with a scalar tail; a row's
// Jacobian parts are one packed register each. Per element the arithmetic is
// the scalar variant's, in the same order, lane 3 masked where the scalar one
// ignores w; only the sums over rows add four lanes first and then the lanes.
#include <emmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dgAssert.h"
#include "dgConstraintSolver.h"
#include "dgSolverKernels.h"

namespace {

struct Masks {
    __m128 xyz;
    __m128 w;
    __m128 abs;
};

__m128 maskFromBits(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    const uint32_t bits[4] = {x, y, z, w};
    alignas(16) float lanes[4];
    std::memcpy(lanes, bits, sizeof(lanes));
    return _mm_load_ps(lanes);
}

const Masks& masks() {
    static const Masks m = {maskFromBits(~0u, ~0u, ~0u, 0u), maskFromBits(0u, 0u, 0u, ~0u),
                            maskFromBits(0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu)};
    return m;
}

inline __m128 load(const dgVector& v) {
    return _mm_load_ps(&v.x);
}
inline void store(dgVector& v, __m128 a) {
    _mm_store_ps(&v.x, a);
}

inline float lane0(__m128 a) {
    return _mm_cvtss_f32(a);
}

// Adds the lanes in order x, y, z, w, as a scalar sum would.
inline float sumInOrder(__m128 a) {
    const __m128 y = _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 w = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 3));
    return lane0(_mm_add_ss(_mm_add_ss(_mm_add_ss(a, y), z), w));
}

// The largest lane.
inline float maxLanes(__m128 a) {
    const __m128 b = _mm_max_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)));
    return lane0(_mm_max_ps(b, _mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 0, 3, 2))));
}

// (a0 . b0) + (a1 . b1) + (a2 . b2) + (a3 . b3) over x, y, z: each dot summed
// x + y + z, the four dots summed in order, as the scalar variant does.
inline float fourDots(__m128 a0, __m128 b0, __m128 a1, __m128 b1, __m128 a2, __m128 b2, __m128 a3,
                      __m128 b3) {
    __m128 p0 = _mm_mul_ps(a0, b0);
    __m128 p1 = _mm_mul_ps(a1, b1);
    __m128 p2 = _mm_mul_ps(a2, b2);
    __m128 p3 = _mm_mul_ps(a3, b3);
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    // Lane k now holds dot k: x + y + z (w products left out).
    return sumInOrder(_mm_add_ps(_mm_add_ps(p0, p1), p2));
}

// The inverse inertia applied to v (x, y, z of v; lane 3 set to 1).
inline __m128 rotate(const dgMatrix& m, __m128 v, const Masks& mask) {
    const __m128 x = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, load(m.front)), _mm_mul_ps(y, load(m.up))),
                                _mm_mul_ps(z, load(m.right)));
    return _mm_or_ps(_mm_and_ps(r, mask.xyz), _mm_and_ps(_mm_set1_ps(1.0f), mask.w));
}

// v + s a in x, y, z; v's w kept.
inline __m128 addScaled(__m128 v, __m128 a, __m128 s, const Masks& mask) {
    return _mm_or_ps(_mm_and_ps(_mm_add_ps(v, _mm_mul_ps(a, s)), mask.xyz), _mm_and_ps(v, mask.w));
}

// Byte offset of a slot's accumulators (two vectors a slot). Slots are never
// negative.
inline uint32_t slotOffset(int32_t slot) {
    return uint32_t(slot) * uint32_t(2 * sizeof(dgVector));
}

// The slot whose accumulators lie at a byte offset.
inline uint32_t slotOf(uint32_t offset) {
    return offset / uint32_t(2 * sizeof(dgVector));
}

}  // namespace

void dgSimdSolverKernels::setupRows(dgConstraintSolver* s, int32_t rowCount) {
    const Masks& mask = masks();
    for (int32_t i = 0; i < rowCount; i++) {
        const dgSolverBodyPair pair = s->m_bodyPairs[i];
        const uint32_t first = slotOffset(pair.body0);
        const uint32_t second = slotOffset(pair.body1);
        s->m_rowSlots[i] = dgSolverRowSlots{first, second};
        const dgBody* const body0 = s->m_bodies[pair.body0];
        const dgBody* const body1 = s->m_bodies[pair.body1];
        const dgSolverJacobian& jacobian = s->m_jacobians[i];
        dgSolverJacobian& weighted = s->m_weightedJacobians[i];
        const __m128 jl0 = load(jacobian.linear0);
        const __m128 ja0 = load(jacobian.angular0);
        const __m128 jl1 = load(jacobian.linear1);
        const __m128 ja1 = load(jacobian.angular1);
        // Linear parts keep J's w, as the scalar scale does.
        const __m128 wl0 = _mm_or_ps(_mm_and_ps(_mm_mul_ps(jl0, _mm_set1_ps(body0->m_invMass.w)), mask.xyz),
                                     _mm_and_ps(jl0, mask.w));
        const __m128 wa0 = rotate(s->m_invInertia[pair.body0], ja0, mask);
        const __m128 wl1 = _mm_or_ps(_mm_and_ps(_mm_mul_ps(jl1, _mm_set1_ps(body1->m_invMass.w)), mask.xyz),
                                     _mm_and_ps(jl1, mask.w));
        const __m128 wa1 = rotate(s->m_invInertia[pair.body1], ja1, mask);
        store(weighted.linear0, wl0);
        store(weighted.angular0, wa0);
        store(weighted.linear1, wl1);
        store(weighted.angular1, wa1);

        const float diagonal = fourDots(jl0, wl0, ja0, wa0, jl1, wl1, ja1, wa1);
        const float external = fourDots(wl0, load(body0->m_force), wa0, load(body0->m_torque), wl1,
                                        load(body1->m_force), wa1, load(body1->m_torque));
        dgSolverFinishRow(s, i, diagonal, external);
    }
}

namespace {

// A slot's two accumulators (linear, angular) at a byte offset from the
// first slot's: the product and the sweeps find them through the offsets
// set-up works out, with no arithmetic on the slot a row names.
inline dgVector* slotAt(dgVector* acc, uint32_t offset) {
    return reinterpret_cast<dgVector*>(reinterpret_cast<char*>(acc) + offset);
}

// One accumulator read with its offset as an index (half 0 the linear one, 1
// the angular one), where it is read once: no address is formed for it.
inline __m128 loadSlot(const dgVector* acc, uint32_t offset, size_t half) {
    return _mm_load_ps(
        reinterpret_cast<const float*>(reinterpret_cast<const char*>(acc + half) + size_t(offset)));
}

// Two neighbouring offsets of a row's slots in one load (the product is
// bound by its loads, not its arithmetic).
inline void offsetPair(const uint32_t* pair, uint32_t& low, uint32_t& high) {
    uint64_t both;
    std::memcpy(&both, pair, sizeof(both));
    low = uint32_t(both);
    high = uint32_t(both >> 32);
}

// The products of one Jacobian part of four rows with its accumulators (the
// slots of the part's body in the four rows, its linear or angular half),
// turned so that lane r holds row r's dot: x + y + z.
template <dgVector dgSolverJacobian::*Part, size_t Half>
inline __m128 partDots(const dgSolverJacobian* w, const uint32_t* offsets, const dgVector* acc) {
    __m128 p0 = _mm_mul_ps(load(w[0].*Part), loadSlot(acc, offsets[0], Half));
    __m128 p1 = _mm_mul_ps(load(w[1].*Part), loadSlot(acc, offsets[1], Half));
    __m128 p2 = _mm_mul_ps(load(w[2].*Part), loadSlot(acc, offsets[2], Half));
    __m128 p3 = _mm_mul_ps(load(w[3].*Part), loadSlot(acc, offsets[3], Half));
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    return _mm_add_ps(_mm_add_ps(p0, p1), p2);
}

// v + s a in every lane. The accumulators' w lanes are never read (the
// products sum x, y and z only), so they need not be kept.
inline __m128 accumulate(__m128 v, __m128 a, __m128 s) {
    return _mm_add_ps(v, _mm_mul_ps(a, s));
}

}  // namespace

float dgSimdSolverKernels::multiply(dgConstraintSolver* s, int32_t rowCount, const float* x, float* y) {
    dgVector* const acc = s->m_accumulators;
    const int32_t slots = s->m_bodyCount;
    const __m128 zero = _mm_setzero_ps();
    for (int32_t slot = 0; slot < 2 * slots; slot++) {
        store(acc[slot], zero);
    }
    // Row by row, each adding to its slots' accumulators in memory, so every
    // slot sums its rows in row order. The static slot weighs nothing: its
    // weighted parts are zero, so what its accumulators gather is only ever
    // multiplied by zero. A row whose second body is static (and whose first
    // is not) leaves that side out: the static slot gathers only what the
    // rows with a static first body put there, as when such rows were left
    // out. On a pile on the ground that is half the rows, and the branch,
    // taken and not taken in runs, costs less than the two sums it saves.
    // (The solve reorders rows whenever one leaves the free set, so a
    // joint's rows seldom follow each other: summing runs of one body pair
    // in registers saved little and cost a branch a run.)
    const dgSolverRowSlots* const rowSlots = s->m_rowSlots;
    const dgSolverJacobian* const jacobians = s->m_jacobians;
    auto add = [acc, rowSlots, jacobians](int32_t i, __m128 f) {
        uint32_t first;
        uint32_t second;
        offsetPair(&rowSlots[i].first, first, second);
        const dgSolverJacobian& jacobian = jacobians[i];
        dgVector* const s0 = slotAt(acc, first);
        store(s0[0], accumulate(load(s0[0]), load(jacobian.linear0), f));
        store(s0[1], accumulate(load(s0[1]), load(jacobian.angular0), f));
        // A row has a movable body: a static second body means a movable first.
        if (second == 0) {
            return;
        }
        dgVector* const s1 = slotAt(acc, second);
        store(s1[0], accumulate(load(s1[0]), load(jacobian.linear1), f));
        store(s1[1], accumulate(load(s1[1]), load(jacobian.angular1), f));
    };
    // Four rows' x in one load.
    int32_t i = 0;
    for (; i + 4 <= rowCount; i += 4) {
        const __m128 x4 = _mm_loadu_ps(x + i);
        add(i, _mm_shuffle_ps(x4, x4, _MM_SHUFFLE(0, 0, 0, 0)));
        add(i + 1, _mm_shuffle_ps(x4, x4, _MM_SHUFFLE(1, 1, 1, 1)));
        add(i + 2, _mm_shuffle_ps(x4, x4, _MM_SHUFFLE(2, 2, 2, 2)));
        add(i + 3, _mm_shuffle_ps(x4, x4, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    for (; i < rowCount; i++) {
        add(i, _mm_set1_ps(x[i]));
    }
    // Four rows at a time, one row a lane: each part's products of the four
    // rows transposed so that a lane sums x + y + z of its row, the parts
    // then added in order, as fourDots does for one row.
    // Written out row by row and part by part: as loops over parts and rows
    // the compiler kept the products on the stack and branched on the part.
    const dgSolverJacobian* const weighted = s->m_weightedJacobians;
    __m128 dot4 = _mm_setzero_ps();
    for (i = 0; i + 4 <= rowCount; i += 4) {
        const dgSolverJacobian* const w = weighted + i;
        uint32_t firsts[4];
        uint32_t seconds[4];
        for (int32_t r = 0; r < 4; r++) {
            offsetPair(&rowSlots[i + r].first, firsts[r], seconds[r]);
        }
        const __m128 linear0 = partDots<&dgSolverJacobian::linear0, 0>(w, firsts, acc);
        const __m128 angular0 = partDots<&dgSolverJacobian::angular0, 1>(w, firsts, acc);
        __m128 sum = _mm_add_ps(linear0, angular0);
        if (seconds[0] | seconds[1] | seconds[2] | seconds[3]) {
            const __m128 linear1 = partDots<&dgSolverJacobian::linear1, 0>(w, seconds, acc);
            const __m128 angular1 = partDots<&dgSolverJacobian::angular1, 1>(w, seconds, acc);
            sum = _mm_add_ps(_mm_add_ps(sum, linear1), angular1);
        }
        const __m128 x4 = _mm_loadu_ps(x + i);
        const __m128 out = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(s->m_regulariser + i), x4));
        _mm_storeu_ps(y + i, out);
        dot4 = _mm_add_ps(dot4, _mm_mul_ps(x4, out));
    }
    float dot = sumInOrder(dot4);
    for (; i < rowCount; i++) {
        const dgSolverRowSlots& slot = rowSlots[i];
        const dgSolverJacobian& w = weighted[i];
        const dgVector* const s0 = slotAt(acc, slot.first);
        const dgVector* const s1 = slotAt(acc, slot.second);
        y[i] = fourDots(load(w.linear0), load(s0[0]), load(w.angular0), load(s0[1]), load(w.linear1), load(s1[0]),
                        load(w.angular1), load(s1[1])) +
               s->m_regulariser[i] * x[i];
        dot += x[i] * y[i];
    }
    return dot;
}

float dgSimdSolverKernels::residual(dgConstraintSolver* s, int32_t rowCount) {
    const __m128 absMask = masks().abs;
    const float* const b = s->m_rightHandSide;
    const float* const q = s->m_product;
    float* const res = s->m_residual;
    __m128 largest4 = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 4 <= rowCount; i += 4) {
        const __m128 r = _mm_sub_ps(_mm_loadu_ps(b + i), _mm_loadu_ps(q + i));
        _mm_storeu_ps(res + i, r);
        largest4 = _mm_max_ps(_mm_and_ps(r, absMask), largest4);
    }
    float largest = maxLanes(largest4);
    for (; i < rowCount; i++) {
        const float r = b[i] - q[i];
        res[i] = r;
        const float a = std::fabs(r);
        largest = (a > largest) ? a : largest;
    }
    return largest;
}

float dgSimdSolverKernels::precondition(dgConstraintSolver* s, int32_t rowCount, float& largest) {
    const __m128 absMask = masks().abs;
    const float* const res = s->m_residual;
    const float* const invDiagonal = s->m_invDiagonal;
    float* const p = s->m_direction;
    __m128 rho4 = _mm_setzero_ps();
    __m128 largest4 = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 4 <= rowCount; i += 4) {
        const __m128 r = _mm_loadu_ps(res + i);
        const __m128 z = _mm_mul_ps(r, _mm_loadu_ps(invDiagonal + i));
        _mm_storeu_ps(p + i, z);
        rho4 = _mm_add_ps(rho4, _mm_mul_ps(r, z));
        largest4 = _mm_max_ps(_mm_and_ps(r, absMask), largest4);
    }
    float rho = sumInOrder(rho4);
    largest = maxLanes(largest4);
    for (; i < rowCount; i++) {
        const float r = res[i];
        const float z = r * invDiagonal[i];
        p[i] = z;
        rho += r * z;
        const float a = std::fabs(r);
        largest = (a > largest) ? a : largest;
    }
    return rho;
}

float dgSimdSolverKernels::step(dgConstraintSolver* s, int32_t rowCount, float alpha, float& rhoNext) {
    const __m128 absMask = masks().abs;
    const __m128 alpha4 = _mm_set1_ps(alpha);
    float* const f = s->m_force;
    float* const res = s->m_residual;
    const float* const p = s->m_direction;
    const float* const q = s->m_product;
    const float* const invDiagonal = s->m_invDiagonal;
    __m128 largest4 = _mm_setzero_ps();
    __m128 rho4 = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 4 <= rowCount; i += 4) {
        _mm_storeu_ps(f + i, _mm_add_ps(_mm_loadu_ps(f + i), _mm_mul_ps(alpha4, _mm_loadu_ps(p + i))));
        const __m128 r = _mm_sub_ps(_mm_loadu_ps(res + i), _mm_mul_ps(alpha4, _mm_loadu_ps(q + i)));
        _mm_storeu_ps(res + i, r);
        largest4 = _mm_max_ps(_mm_and_ps(r, absMask), largest4);
        rho4 = _mm_add_ps(rho4, _mm_mul_ps(r, _mm_mul_ps(r, _mm_loadu_ps(invDiagonal + i))));
    }
    float largest = maxLanes(largest4);
    float rho = sumInOrder(rho4);
    for (; i < rowCount; i++) {
        f[i] += alpha * p[i];
        const float r = res[i] - alpha * q[i];
        res[i] = r;
        const float a = std::fabs(r);
        largest = (a > largest) ? a : largest;
        rho += r * (r * invDiagonal[i]);
    }
    rhoNext = rho;
    return largest;
}

float dgSimdSolverKernels::stepAndRestart(dgConstraintSolver* s, int32_t rowCount, float alpha, float& largest) {
    const __m128 absMask = masks().abs;
    const __m128 alpha4 = _mm_set1_ps(alpha);
    float* const f = s->m_force;
    float* const res = s->m_residual;
    float* const p = s->m_direction;
    const float* const q = s->m_product;
    const float* const invDiagonal = s->m_invDiagonal;
    __m128 largest4 = _mm_setzero_ps();
    __m128 rho4 = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 4 <= rowCount; i += 4) {
        _mm_storeu_ps(f + i, _mm_add_ps(_mm_loadu_ps(f + i), _mm_mul_ps(alpha4, _mm_loadu_ps(p + i))));
        const __m128 r = _mm_sub_ps(_mm_loadu_ps(res + i), _mm_mul_ps(alpha4, _mm_loadu_ps(q + i)));
        _mm_storeu_ps(res + i, r);
        const __m128 z = _mm_mul_ps(r, _mm_loadu_ps(invDiagonal + i));
        _mm_storeu_ps(p + i, z);
        rho4 = _mm_add_ps(rho4, _mm_mul_ps(r, z));
        largest4 = _mm_max_ps(_mm_and_ps(r, absMask), largest4);
    }
    float rho = sumInOrder(rho4);
    largest = maxLanes(largest4);
    for (; i < rowCount; i++) {
        f[i] += alpha * p[i];
        const float r = res[i] - alpha * q[i];
        res[i] = r;
        const float z = r * invDiagonal[i];
        p[i] = z;
        rho += r * z;
        const float a = std::fabs(r);
        largest = (a > largest) ? a : largest;
    }
    return rho;
}

namespace {

// A row's (lower, upper) in lanes 0 and 1.
inline __m128 boundPair(const dgJointRowBound& bound) {
    static_assert(offsetof(dgJointRowBound, upper) == offsetof(dgJointRowBound, lower) + sizeof(float),
                  "the bounds are two floats side by side");
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&bound.lower)));
}

}  // namespace

int32_t dgSimdSolverKernels::ratioTest(const dgConstraintSolver* s, int32_t rowCount, float tinyStep,
                                       float& alpha, float& limitValue) {
    const float* const p = s->m_direction;
    const float* const f = s->m_force;
    const dgJointRowBound* const bounds = s->m_bounds;
    const __m128 tiny = _mm_set1_ps(1.0e-16f);
    const __m128 negativeTiny = _mm_set1_ps(-1.0e-16f);
    __m128 alpha4 = _mm_set1_ps(alpha);
    int32_t limiting = -1;
    int32_t i = 0;
    // Four rows at once ask only whether any of them reaches a bound at the
    // current alpha; the few groups that do go row by row, as the scalar
    // test does, so the limiting row and alpha are its own.
    for (; i + 4 <= rowCount; i += 4) {
        const __m128 p4 = _mm_loadu_ps(p + i);
        const __m128 reached = _mm_add_ps(_mm_loadu_ps(f + i), _mm_mul_ps(alpha4, p4));
        // Each row's lower and upper bound in one load: (l0 l1 u0 u1) and
        // (l2 l3 u2 u3), then their halves.
        const __m128 bounds01 = _mm_unpacklo_ps(boundPair(bounds[i]), boundPair(bounds[i + 1]));
        const __m128 bounds23 = _mm_unpacklo_ps(boundPair(bounds[i + 2]), boundPair(bounds[i + 3]));
        const __m128 lower = _mm_movelh_ps(bounds01, bounds23);
        const __m128 upper = _mm_movehl_ps(bounds23, bounds01);
        const __m128 atLower = _mm_and_ps(_mm_cmplt_ps(p4, negativeTiny), _mm_cmple_ps(reached, lower));
        const __m128 atUpper = _mm_and_ps(_mm_cmpgt_ps(p4, tiny), _mm_cmpge_ps(reached, upper));
        if (!_mm_movemask_ps(_mm_or_ps(atLower, atUpper))) {
            continue;
        }
        for (int32_t r = i; r < i + 4; r++) {
            if (dgSolverRatioRow(s, r, alpha, limitValue)) {
                limiting = r;
                if (alpha < tinyStep) {
                    return limiting;
                }
            }
        }
        alpha4 = _mm_set1_ps(alpha);
    }
    for (; i < rowCount; i++) {
        if (dgSolverRatioRow(s, i, alpha, limitValue)) {
            limiting = i;
            if (alpha < tinyStep) {
                return limiting;
            }
        }
    }
    return limiting;
}

void dgSimdSolverKernels::direction(dgConstraintSolver* s, int32_t rowCount, float beta) {
    const __m128 beta4 = _mm_set1_ps(beta);
    const float* const res = s->m_residual;
    const float* const invDiagonal = s->m_invDiagonal;
    float* const p = s->m_direction;
    int32_t i = 0;
    for (; i + 4 <= rowCount; i += 4) {
        const __m128 z = _mm_mul_ps(_mm_loadu_ps(res + i), _mm_loadu_ps(invDiagonal + i));
        _mm_storeu_ps(p + i, _mm_add_ps(z, _mm_mul_ps(beta4, _mm_loadu_ps(p + i))));
    }
    for (; i < rowCount; i++) {
        p[i] = res[i] * invDiagonal[i] + beta * p[i];
    }
}

namespace {

// Rows ahead (in one quarter of the sweep order) whose Jacobians the
// projected sweeps ask for.
constexpr int32_t kPrefetchRows = 4;

// Where the sweeps keep a row's scalars: in the w components of its
// Jacobians, which the sweeps and the forces applied after them never use.
// The Jacobian's are floats (the product adds them to the accumulators' w
// lanes, which nothing reads); the weighted Jacobian's include integers,
// whose bits may be denormal floats, and are masked off before it is
// multiplied.
template <class T>
inline void putW(dgVector& v, T value) {
    static_assert(sizeof(T) == sizeof(float), "a w component holds four bytes");
    std::memcpy(&v.w, &value, sizeof(value));
}

template <class T>
inline T getW(const dgVector& v) {
    T value;
    std::memcpy(&value, &v.w, sizeof(value));
    return value;
}

}  // namespace

void dgSimdSolverKernels::projectedSweeps(dgConstraintSolver* s, int32_t rowCount, int32_t sweeps) {
    const __m128 xyz = masks().xyz;
    dgVector* const acc = s->m_accumulators;
    const __m128 zero = _mm_setzero_ps();
    for (int32_t slot = 0; slot < 2 * s->m_bodyCount; slot++) {
        store(acc[slot], zero);
    }
    // Each sweep would read a row from nine arrays, four places of each at
    // once (the sweep order's quarters), more streams than the processor
    // follows, and on a large island from beyond the caches: the row's
    // scalars go into its Jacobians' w components once, and a sweep reads
    // two cache lines a row and its force.
    dgSolverJacobian* const jacobians = s->m_jacobians;
    dgSolverJacobian* const weighted = s->m_weightedJacobians;
    float* const force = s->m_force;
    // The four accumulators of a row's two slots take f J.
    auto add = [acc, jacobians, weighted](int32_t i, float f) {
        const dgSolverJacobian& jacobian = jacobians[i];
        const __m128 f4 = _mm_set1_ps(f);
        dgVector* const s0 = slotAt(acc, getW<uint32_t>(weighted[i].linear1));
        store(s0[0], accumulate(load(s0[0]), load(jacobian.linear0), f4));
        store(s0[1], accumulate(load(s0[1]), load(jacobian.angular0), f4));
        dgVector* const s1 = slotAt(acc, getW<uint32_t>(weighted[i].angular1));
        store(s1[0], accumulate(load(s1[0]), load(jacobian.linear1), f4));
        store(s1[1], accumulate(load(s1[1]), load(jacobian.angular1), f4));
    };
    for (int32_t i = 0; i < rowCount; i++) {
        dgSolverJacobian& j = jacobians[i];
        dgSolverJacobian& w = weighted[i];
        const dgJointRowBound& bound = s->m_bounds[i];
        putW(j.linear0, s->m_rightHandSide[i]);
        putW(j.angular0, s->m_invDiagonal[i]);
        putW(j.linear1, bound.lower);
        putW(j.angular1, bound.upper);
        putW(w.linear0, s->m_regulariser[i]);
        putW(w.angular0, bound.normalIndex);
        putW(w.linear1, s->m_rowSlots[i].first);
        putW(w.angular1, s->m_rowSlots[i].second);
        add(i, force[i]);
    }
    const int32_t last = rowCount - 1;
    // Without branches on the data: whether a row moves, or is a friction
    // row, is a coin toss to a branch predictor. A row that keeps its force
    // adds zero.
    for (int32_t sweep = 0; sweep < sweeps; sweep++) {
        dgSolverSweepOrder(rowCount, [&](int32_t i) {
            const int32_t ahead = std::min(i + kPrefetchRows, last);
            _mm_prefetch(reinterpret_cast<const char*>(weighted + ahead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(jacobians + ahead), _MM_HINT_T0);
            const dgSolverJacobian& w = weighted[i];
            const dgSolverJacobian& jacobian = jacobians[i];
            const uint32_t first = getW<uint32_t>(w.linear1);
            const uint32_t second = getW<uint32_t>(w.angular1);
            dgVector* const s0 = slotAt(acc, first);
            dgVector* const s1 = slotAt(acc, second);
            const __m128 l0 = load(s0[0]);
            const __m128 a0 = load(s0[1]);
            const __m128 l1 = load(s1[0]);
            const __m128 a1 = load(s1[1]);
            const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_and_ps(load(w.linear0), xyz), l0),
                                                     _mm_mul_ps(_mm_and_ps(load(w.angular0), xyz), a0)),
                                          _mm_add_ps(_mm_mul_ps(_mm_and_ps(load(w.linear1), xyz), l1),
                                                     _mm_mul_ps(_mm_and_ps(load(w.angular1), xyz), a1)));
            const float f = force[i];
            const float y = sumInOrder(_mm_and_ps(sum, xyz)) + getW<float>(w.linear0) * f;
            const float scale = dgSolverSweepScale(force, getW<int32_t>(w.angular0));
            const float next =
                std::min(std::max(f + (getW<float>(jacobian.linear0) - y) * getW<float>(jacobian.angular0),
                                  getW<float>(jacobian.linear1) * scale),
                         getW<float>(jacobian.angular1) * scale);
            force[i] = next;
            if (first == second) {
                // Both sides on one slot: each adds to what the other left.
                add(i, next - f);
                return;
            }
            // The accumulators as read above: nothing has written them since.
            const __m128 delta = _mm_set1_ps(next - f);
            store(s0[0], accumulate(l0, load(jacobian.linear0), delta));
            store(s0[1], accumulate(a0, load(jacobian.angular0), delta));
            store(s1[0], accumulate(l1, load(jacobian.linear1), delta));
            store(s1[1], accumulate(a1, load(jacobian.angular1), delta));
        });
    }
}

void dgSimdSolverKernels::applyForces(dgConstraintSolver* s, int32_t rowCount) {
    const Masks& mask = masks();
    for (int32_t i = 0; i < rowCount; i++) {
        const dgSolverRowSlots slots = s->m_rowSlots[i];
        const dgSolverJacobian& jacobian = s->m_jacobians[i];
        const __m128 f = _mm_set1_ps(s->m_force[i]);
        dgBody* const body0 = s->m_bodies[slotOf(slots.first)];
        dgBody* const body1 = s->m_bodies[slotOf(slots.second)];
        store(body0->m_force, addScaled(load(body0->m_force), load(jacobian.linear0), f, mask));
        store(body0->m_torque, addScaled(load(body0->m_torque), load(jacobian.angular0), f, mask));
        store(body1->m_force, addScaled(load(body1->m_force), load(jacobian.linear1), f, mask));
        store(body1->m_torque, addScaled(load(body1->m_torque), load(jacobian.angular1), f, mask));
    }
}
