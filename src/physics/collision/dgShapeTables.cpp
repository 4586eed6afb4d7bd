#include "dgShapeTables.h"

#include <emmintrin.h>

#include <cfloat>
#include <cmath>

#include "dgEdgeMesh.h"
#include "dgMemory.h"

dgAngleStep::dgAngleStep(float radius) : m_table(nullptr), m_tableHalf(0) {
    m_step = dgCalcAngleStep(radius);
    m_invStep = 1.0f / m_step;
    m_cos = std::cos(m_step);
    m_sin = std::sin(m_step);
    // atan2 and asin stay within [-pi, pi]; two cells spare cover the
    // rounding of the angle times the inverse step.
    const int32_t half = int32_t(std::ceil(3.14159265f * m_invStep)) + 2;
    m_table = static_cast<float*>(dgMalloc(size_t(2 * (2 * half + 1)) * sizeof(float)));
    if (!m_table) {
        return;
    }
    m_tableHalf = half;
    for (int32_t k = -half; k <= half; k++) {
        // The expression the snapped angle is made by: a whole float times
        // the step.
        const float angle = float(k) * m_step;
        m_table[2 * (k + half)] = std::sin(angle);
        m_table[2 * (k + half) + 1] = std::cos(angle);
    }
}

dgAngleStep::~dgAngleStep() {
    dgFree(m_table);
}

namespace {

// The support functions ask for a direction's cell tens of times a contact
// search, and the library's atan2 and asin were most of what that cost. The
// cell is the floor of the float angle times the inverse step, and that floor
// can be had from any estimate of the angle that lies clear of a whole number
// of steps by more than the estimate's error (1e-5 radians and the float
// rounding of its dozen operations), the library's (an ulp or two) and the
// rounding of the product. An estimate nearer than that to a whole number,
// or one that cannot be made, leaves the cell to the library as before: about
// one direction in 800 at the coarsest grid, one in 120 at the finest.
constexpr float kEstimateError = 2.5e-5f;
constexpr float kProductError = 1.0e-4f;

// atan2(y, x) within 1e-5 for finite y and x not both zero: the odd
// polynomial of atan over [0, 1] (error 1e-5), turned into the octant of
// (x, y), signs of zeros as the library takes them.
float atan2Estimate(float y, float x) {
    const float ay = std::fabs(y);
    const float ax = std::fabs(x);
    const bool steep = ay > ax;
    const float t = (steep ? ax : ay) / (steep ? ay : ax);
    const float u = t * t;
    float angle =
        t * (0.9998660f + u * (-0.3302995f + u * (0.1801410f + u * (-0.0851330f + u * 0.0208351f))));
    if (steep) {
        angle = 1.57079633f - angle;
    }
    if (std::signbit(x)) {
        angle = 3.14159265f - angle;
    }
    return std::signbit(y) ? -angle : angle;
}

// atan2Estimate on packed registers, the same operations in the same order
// per lane, so lane by lane its result to the bit.
inline __m128 select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline __m128 signOf(__m128 v) {
    return _mm_and_ps(v, _mm_set1_ps(-0.0f));
}

__m128 packedAtan2Estimate(__m128 y, __m128 x) {
    const __m128 ay = _mm_andnot_ps(_mm_set1_ps(-0.0f), y);
    const __m128 ax = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
    const __m128 steep = _mm_cmpgt_ps(ay, ax);
    const __m128 t = _mm_div_ps(select(steep, ax, ay), select(steep, ay, ax));
    const __m128 u = _mm_mul_ps(t, t);
    __m128 p = _mm_mul_ps(u, _mm_set1_ps(0.0208351f));
    p = _mm_mul_ps(u, _mm_add_ps(_mm_set1_ps(-0.0851330f), p));
    p = _mm_mul_ps(u, _mm_add_ps(_mm_set1_ps(0.1801410f), p));
    p = _mm_mul_ps(u, _mm_add_ps(_mm_set1_ps(-0.3302995f), p));
    __m128 angle = _mm_mul_ps(t, _mm_add_ps(_mm_set1_ps(0.9998660f), p));
    angle = select(steep, _mm_sub_ps(_mm_set1_ps(1.57079633f), angle), angle);
    const __m128 negativeX = _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(x), 31));
    angle = select(negativeX, _mm_sub_ps(_mm_set1_ps(3.14159265f), angle), angle);
    return _mm_xor_ps(angle, signOf(y));
}

// std::floor lane by lane: below 2^23 in size the truncation, one less where
// it rounded up, with the sign of the input (so -0 stays -0); larger values,
// infinities and NaN are their own floor.
__m128 packedFloor(__m128 v) {
    const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
    const __m128 down = _mm_sub_ps(truncated, _mm_and_ps(_mm_cmpgt_ps(truncated, v), _mm_set1_ps(1.0f)));
    const __m128 small = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), v), _mm_set1_ps(8388608.0f));
    return select(small, _mm_or_ps(down, signOf(v)), v);
}

}  // namespace

bool dgAngleStep::clearCell(float angle, float& cell) const {
    const float t = angle * m_invStep;
    const float whole = std::floor(t);
    const float margin = kEstimateError * m_invStep + kProductError;
    // Written so that NaN is never clear.
    if (!((t - whole > margin) && (whole + 1.0f - t > margin))) {
        return false;
    }
    cell = whole;
    return true;
}

float dgAngleStep::azimuthCell(float y, float z) const {
    const float ay = std::fabs(y);
    const float az = std::fabs(z);
    // Both finite (NaN fails the test) and not both zero.
    const bool estimable = (ay <= FLT_MAX) && (az <= FLT_MAX) && ((ay > 0.0f) || (az > 0.0f));
    float cell;
    if (estimable && clearCell(atan2Estimate(y, z), cell)) {
        return cell;
    }
    return snappedCell(std::atan2(y, z));
}

float dgAngleStep::elevationCell(float sinElevation) const {
    // asin(s) = atan2(s, sqrt(1 - s^2)); (1 - s)(1 + s) keeps the cosine's
    // digits near the poles, where 1 - s s would lose them.
    const float s = sinElevation;
    float cell;
    if ((std::fabs(s) < 1.0f) && clearCell(atan2Estimate(s, std::sqrt((1.0f - s) * (1.0f + s))), cell)) {
        return cell;
    }
    return snappedCell(std::asin(sinElevation));
}

void dgAngleStep::gridCell(const dgVector& direction, float sinElevation, dgVector* corners) const {
    __m128 x;
    __m128 y;
    __m128 z;
    gridCellRows(direction, sinElevation, x, y, z);
    __m128 w = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(x, y, z, w);
    _mm_storeu_ps(&corners[0].x, x);
    _mm_storeu_ps(&corners[1].x, y);
    _mm_storeu_ps(&corners[2].x, z);
    _mm_storeu_ps(&corners[3].x, w);
}

__m128 dgAngleStep::lowerCorner(const dgVector& direction, float sinElevation, bool azimuthClear,
                                bool elevationClear, float azimuthEstimate, float elevationEstimate) const {
    const float azimuth = azimuthClear ? azimuthEstimate : snappedCell(std::atan2(direction.y, direction.z));
    const float elevation = elevationClear ? elevationEstimate : snappedCell(std::asin(sinElevation));
    float sinA0;
    float cosA0;
    float sinB0;
    float cosB0;
    cellSinCos(azimuth, sinA0, cosA0);
    cellSinCos(elevation, sinB0, cosB0);
    return _mm_setr_ps(sinA0, cosA0, sinB0, cosB0);
}

inline void dgAngleStep::cellRows(const dgVector& direction, float sinElevation, __m128& x, __m128& y,
                                  __m128& z) const {
    // azimuthCell and elevationCell side by side: lane 0 the azimuth, lane 1
    // the elevation, each estimate tested for its cell as clearCell does and
    // left to the library where it cannot be made or is not clear.
    const float s = sinElevation;
    const float ay = std::fabs(direction.y);
    const float az = std::fabs(direction.z);
    const bool azimuthEstimable = (ay <= FLT_MAX) && (az <= FLT_MAX) && ((ay > 0.0f) || (az > 0.0f));
    const bool elevationEstimable = std::fabs(s) < 1.0f;
    // An unused lane divides 1 by 1; an elevation lane that cannot be
    // estimated takes the square root of 1.
    const float across = elevationEstimable ? (1.0f - s) * (1.0f + s) : 1.0f;
    const __m128 numerators = _mm_setr_ps(direction.y, s, 1.0f, 1.0f);
    const __m128 denominators = _mm_setr_ps(direction.z, 0.0f, 1.0f, 1.0f);
    const __m128 roots = _mm_sqrt_ps(_mm_setr_ps(1.0f, across, 1.0f, 1.0f));
    const __m128 lane1 = _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, 0));
    const __m128 angles = packedAtan2Estimate(numerators, select(lane1, roots, denominators));
    const __m128 invStep = _mm_set1_ps(m_invStep);
    const __m128 t = _mm_mul_ps(angles, invStep);
    const __m128 whole = packedFloor(t);
    const __m128 margin = _mm_set1_ps(kEstimateError * m_invStep + kProductError);
    const __m128 clear =
        _mm_and_ps(_mm_cmpgt_ps(_mm_sub_ps(t, whole), margin),
                   _mm_cmpgt_ps(_mm_sub_ps(_mm_add_ps(whole, _mm_set1_ps(1.0f)), t), margin));
    const int32_t clearLanes = _mm_movemask_ps(clear);
    float cells[4];
    _mm_storeu_ps(cells, whole);
    const bool azimuthClear = azimuthEstimable && (clearLanes & 1);
    const bool elevationClear = elevationEstimable && (clearLanes & 2);
    // (sinA0, cosA0, sinB0, cosB0): with both estimates clear and the table
    // there, straight from the table. An estimate's angle lies within
    // 3.14159265 of zero (atan's polynomial turned into its octant), the
    // table's reach, so its cell needs no range test.
    __m128 first;
    if (azimuthClear && elevationClear && m_table) {
        const float* const a = m_table + 2 * (int32_t(cells[0]) + m_tableHalf);
        const float* const b = m_table + 2 * (int32_t(cells[1]) + m_tableHalf);
        first = _mm_castsi128_ps(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))));
    } else {
        first = lowerCorner(direction, s, azimuthClear, elevationClear, cells[0], cells[1]);
    }
    // One step up on both angles by the addition formulas: (sinA1, cosA1,
    // sinB1, cosB1) = (sinA0, cosA0, sinB0, cosB0) cos + (cosA0, -sinA0,
    // cosB0, -sinB0) sin, the negations as sign flips.
    const __m128 turned =
        _mm_xor_ps(_mm_shuffle_ps(first, first, _MM_SHUFFLE(2, 3, 0, 1)),
                   _mm_castsi128_ps(_mm_setr_epi32(0, int32_t(0x80000000), 0, int32_t(0x80000000))));
    const __m128 second =
        _mm_add_ps(_mm_mul_ps(first, _mm_set1_ps(m_cos)), _mm_mul_ps(turned, _mm_set1_ps(m_sin)));
    // Corner i in lane i: elevations B0, B1, B0, B1 and azimuths A0, A0, A1, A1.
    const __m128 sinB = _mm_shuffle_ps(_mm_unpackhi_ps(first, second), _mm_unpackhi_ps(first, second),
                                       _MM_SHUFFLE(1, 0, 1, 0));
    const __m128 cosB = _mm_shuffle_ps(_mm_unpackhi_ps(first, second), _mm_unpackhi_ps(first, second),
                                       _MM_SHUFFLE(3, 2, 3, 2));
    const __m128 sinA = _mm_shuffle_ps(first, second, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 cosA = _mm_shuffle_ps(first, second, _MM_SHUFFLE(1, 1, 1, 1));
    x = sinB;
    y = _mm_mul_ps(cosB, sinA);
    z = _mm_mul_ps(cosB, cosA);
}

void dgAngleStep::gridCellRows(const dgVector& direction, float sinElevation, __m128& x, __m128& y,
                               __m128& z) const {
    cellRows(direction, sinElevation, x, y, z);
}

dgVector dgAngleStep::gridSupport(const dgVector& direction, float radius) const {
    // Directions this close to +-x have no usable azimuth.
    constexpr float kPoleCosine = 0.9998f;
    const float r = radius;
    if (direction.x > kPoleCosine) {
        return dgVector(r, 0.0f, 0.0f, 0.0f);
    }
    if (direction.x < -kPoleCosine) {
        return dgVector(-r, 0.0f, 0.0f, 0.0f);
    }

    // The four corners of the direction's cell scaled by r, corner i in lane
    // i, and the first with the largest dot product with the direction (as
    // dgConvexHullSupportIndex takes it, x + y + z, over the scaled corners).
    __m128 x;
    __m128 y;
    __m128 z;
    cellRows(direction, direction.x, x, y, z);
    const __m128 scale = _mm_set1_ps(r);
    x = _mm_mul_ps(x, scale);
    y = _mm_mul_ps(y, scale);
    z = _mm_mul_ps(z, scale);
    const __m128 dots = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(direction.x)), _mm_mul_ps(y, _mm_set1_ps(direction.y))),
        _mm_mul_ps(z, _mm_set1_ps(direction.z)));
    float d[4];
    _mm_storeu_ps(d, dots);
    float best = -1.0e10f;
    int32_t index = 0;
    for (int32_t i = 0; i < 4; i++) {
        if (d[i] > best) {
            best = d[i];
            index = i;
        }
    }
    float cx[4];
    float cy[4];
    float cz[4];
    _mm_storeu_ps(cx, x);
    _mm_storeu_ps(cy, y);
    _mm_storeu_ps(cz, z);
    return dgVector(cx[index], cy[index], cz[index], 0.0f);
}

int32_t dgBuildRingEdgeTable(int32_t rings, int32_t ringPoints, bool reversed, dgConvexEdge* table,
                             int32_t capacity) {
    if (rings < 2 || ringPoints < 3) {
        return 0;
    }
    const int32_t faces = (rings - 1) * ringPoints + 2;
    dgScratchArray<int32_t> counts(faces);
    dgScratchArray<int32_t> indices(4 * (rings - 1) * ringPoints + 2 * ringPoints);
    if (!counts.getData() || !indices.getData()) {
        return 0;
    }
    const int32_t last = (rings - 1) * ringPoints;
    int32_t n = 0;
    int32_t f = 0;
    for (int32_t ring = 0; ring + 1 < rings; ring++) {
        for (int32_t k = 0; k < ringPoints; k++) {
            const int32_t c = ring * ringPoints + k;
            const int32_t p = ring * ringPoints + ((k == 0) ? ringPoints - 1 : k - 1);
            const int32_t quad[4] = {p, c, c + ringPoints, p + ringPoints};
            counts[f++] = 4;
            for (int32_t i = 0; i < 4; i++) {
                // Reversed, the quad starts at c: (c, p, p + ringPoints, c + ringPoints).
                indices[n++] = reversed ? quad[(5 - i) % 4] : quad[i];
            }
        }
    }
    counts[f++] = ringPoints;
    for (int32_t k = 0; k < ringPoints; k++) {
        indices[n++] = reversed ? k : ringPoints - 1 - k;
    }
    counts[f++] = ringPoints;
    for (int32_t k = 0; k < ringPoints; k++) {
        indices[n++] = reversed ? last + ringPoints - 1 - k : last + k;
    }
    return dgBuildShapeEdgeTable(faces, counts.getData(), indices.getData(), table, capacity);
}

int32_t dgBuildShapeEdgeTable(int32_t faceCount, const int32_t* faceIndexCount, const int32_t* indices,
                              dgConvexEdge* table, int32_t capacity) {
    dgEdgeMesh mesh;
    mesh.dgEdgeMeshBeginFace();
    const int32_t* face = indices;
    for (int32_t i = 0; i < faceCount; i++) {
        if (!mesh.dgEdgeMeshAddFace(faceIndexCount[i], face)) {
            return 0;
        }
        face += faceIndexCount[i];
    }
    mesh.dgEdgeMeshEndFace();

    // Closing the mesh turns open edges into border loops (face id -1); a
    // table with such loops would make the support walk and the face walk
    // treat a hole as a face.
    for (dgEdgeMesh::dgEdgeNode* node = mesh.getFirst(); node; node = node->getNext()) {
        if (node->getPayload().m_faceId < 0) {
            return 0;
        }
    }
    return dgConvexCollision::fillEdgeTable(mesh, table, capacity);
}
