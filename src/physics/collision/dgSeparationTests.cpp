#include "dgSeparationTests.h"

#include <emmintrin.h>

#include <cfloat>
#include <cmath>

#include "dgAssert.h"
#include "dgCollisionBox.h"
#include "dgCollisionCapsule.h"
#include "dgCollisionConvexHull.h"
#include "dgCollisionSphere.h"
#include "dgIntersections.h"

namespace {

constexpr float kAbsoluteMargin = 1.0e-3f;
// The solver's placement of one shape in the other's frame is worked out
// from world matrices: its rounding grows with the coordinates, a few
// epsilons of them; this is many times that.
constexpr float kRelativeMargin = 64.0f * FLT_EPSILON;

// std::fmax, inline: the larger of two numbers, the number where the other
// is NaN. The library's call was a percent of a terrain scene's time, the
// face tests asking for it a dozen times a face.
inline float largerNumber(float a, float b) {
    return ((a > b) || std::isnan(b)) ? a : b;
}

float largestCoordinate(const dgVector& v) {
    return largerNumber(std::fabs(v.x), largerNumber(std::fabs(v.y), std::fabs(v.z)));
}

float length(const dgVector& v) {
    return std::sqrt(v % v);
}

}  // namespace

float dgSeparationMargin(float reach) {
    return kAbsoluteMargin + kRelativeMargin * reach;
}

namespace {

// The four vertices from i on turned into rows: lane k of x, y and z holds
// vertex i + k's coordinates. Past the last vertex a lane repeats vertex 0,
// which changes no largest value taken over the lanes.
inline void groupRows(const dgVector* vertices, int32_t count, int32_t i, __m128& x, __m128& y, __m128& z) {
    const __m128 first = _mm_load_ps(&vertices[0].x);
    x = _mm_load_ps(&vertices[i].x);
    y = (i + 1 < count) ? _mm_load_ps(&vertices[i + 1].x) : first;
    z = (i + 2 < count) ? _mm_load_ps(&vertices[i + 2].x) : first;
    __m128 w = (i + 3 < count) ? _mm_load_ps(&vertices[i + 3].x) : first;
    _MM_TRANSPOSE4_PS(x, y, z, w);
}

// The shape's kind and sizes into bound; false for a shape the bound does
// not cover. Each kind is made by its one class alone (a sphere's type also
// by the world's point shape, a sphere to a class test as well), so the
// type tells the class.
inline bool readBound(dgBoundedShape& bound, const dgConvexCollision& shape) {
    bound.kind = shape.getShapeType();
    switch (bound.kind) {
        case dgShapeBox:
            DG_ASSERT(dgRefCast<dgCollisionBox>(&shape));
            bound.sizes = static_cast<const dgCollisionBox&>(shape).getHalfExtents();
            return true;
        case dgShapeSphere:
            // Grid points lie on the sphere (to rounding).
            DG_ASSERT(dgRefCast<dgCollisionSphere>(&shape));
            bound.sizes.y = static_cast<const dgCollisionSphere&>(shape).getRadius();
            return true;
        case dgShapeCapsule:
            // A grid point of the end sphere moved along x by the half length.
            DG_ASSERT(dgRefCast<dgCollisionCapsule>(&shape));
            bound.sizes.x = static_cast<const dgCollisionCapsule&>(shape).getHalfLength();
            bound.sizes.y = static_cast<const dgCollisionCapsule&>(shape).getRadius();
            return true;
        case dgShapeConvexHull: {
            // The support walk stops at one of these vertices; the highest
            // of all bounds it wherever the walk stops.
            DG_ASSERT(dgRefCast<dgCollisionConvexHull>(&shape));
            const int32_t count = shape.getVertexCount();
            const dgVector* const vertices = shape.getVertices();
            bound.count = count;
            bound.vertices = vertices;
            if (!vertices || (count < 1) || (count > dgBoundedShape::kMaxVertices)) {
                return false;
            }
            for (int32_t i = 0; i < count; i += 4) {
                __m128 x;
                __m128 y;
                __m128 z;
                groupRows(vertices, count, i, x, y, z);
                _mm_store_ps(&bound.rows[3 * (i / 4)].x, x);
                _mm_store_ps(&bound.rows[3 * (i / 4) + 1].x, y);
                _mm_store_ps(&bound.rows[3 * (i / 4) + 2].x, z);
            }
            return true;
        }
        default:
            return false;
    }
}

// The bound along a direction in the shape's frame. A hull's is the
// largest dot product (x + y + z, as one at a time) over its vertices, four
// at a time; the running largest keeps its own where a new value is NaN, as
// largerNumber does, and the largest of a set is the same whatever order
// it is taken in (a zero's sign aside, which no test here can see).
inline float boundAlong(const dgBoundedShape& bound, const dgVector& direction) {
    const dgVector& sizes = bound.sizes;
    switch (bound.kind) {
        case dgShapeBox:
            return std::fabs(direction.x) * sizes.x + std::fabs(direction.y) * sizes.y +
                   std::fabs(direction.z) * sizes.z;
        case dgShapeSphere:
            return sizes.y * length(direction);
        case dgShapeCapsule:
            return std::fabs(direction.x) * sizes.x + sizes.y * length(direction);
        default: {
            const __m128 d = _mm_loadu_ps(&direction.x);
            const __m128 dx = _mm_shuffle_ps(d, d, _MM_SHUFFLE(0, 0, 0, 0));
            const __m128 dy = _mm_shuffle_ps(d, d, _MM_SHUFFLE(1, 1, 1, 1));
            const __m128 dz = _mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 2, 2, 2));
            __m128 highest = _mm_set1_ps(-FLT_MAX);
            const dgVector* row = bound.rows;
            for (int32_t i = 0; i < bound.count; i += 4, row += 3) {
                const __m128 heights = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, _mm_load_ps(&row[0].x)),
                                                             _mm_mul_ps(dy, _mm_load_ps(&row[1].x))),
                                                  _mm_mul_ps(dz, _mm_load_ps(&row[2].x)));
                highest = _mm_max_ps(heights, highest);
            }
            highest = _mm_max_ps(highest, _mm_shuffle_ps(highest, highest, _MM_SHUFFLE(1, 0, 3, 2)));
            highest = _mm_max_ps(highest, _mm_shuffle_ps(highest, highest, _MM_SHUFFLE(2, 3, 0, 1)));
            return _mm_cvtss_f32(highest);
        }
    }
}

}  // namespace

bool dgConvexSupportBound(const dgConvexCollision& shape, const dgVector& direction, float& bound) {
    dgBoundedShape bounded;
    if (!readBound(bounded, shape)) {
        return false;
    }
    bound = boundAlong(bounded, direction);
    return true;
}

namespace {

// A shape placed by a world matrix, with the matrix transposed so that a
// world direction turns into the shape's frame with three products.
struct dgPlacedBound {
    dgBoundedShape shape;
    __m128 turned[3];

    bool set(const dgConvexCollision& convex, const dgMatrix& matrix) {
        __m128 c0 = _mm_loadu_ps(&matrix.front.x);
        __m128 c1 = _mm_loadu_ps(&matrix.up.x);
        __m128 c2 = _mm_loadu_ps(&matrix.right.x);
        __m128 c3 = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        turned[0] = c0;
        turned[1] = c1;
        turned[2] = c2;
        return readBound(shape, convex);
    }
    // The bound along a world direction.
    float along(const dgVector& direction) const {
        const __m128 d = _mm_loadu_ps(&direction.x);
        dgVector local;
        _mm_storeu_ps(
            &local.x,
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(d, d, _MM_SHUFFLE(0, 0, 0, 0)), turned[0]),
                                  _mm_mul_ps(_mm_shuffle_ps(d, d, _MM_SHUFFLE(1, 1, 1, 1)), turned[1])),
                       _mm_mul_ps(_mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 2, 2, 2)), turned[2])));
        return boundAlong(shape, local);
    }
};

// Whether the shapes are apart by more than the margin along a unit axis
// (world) on which B's centre lies `distance` beyond A's: along it A reaches
// distance(A) + highA at most and B starts at distance(B) - highB at least.
// `reach` holds the centres' largest coordinates.
bool apartAlong(const dgPlacedBound& a, const dgPlacedBound& b, float reach, const dgVector& axis,
                float distance) {
    const float highA = a.along(axis);
    const float highB = b.along(axis.scale(-1.0f));
    const float gap = distance - highA - highB;
    // False for a NaN anywhere.
    return gap > dgSeparationMargin(reach + std::fabs(highA) + std::fabs(highB));
}

}  // namespace

bool dgConvexPairApart(const dgConvexCollision& a, const dgMatrix& matrixA, const dgConvexCollision& b,
                       const dgMatrix& matrixB) {
    dgPlacedBound placedA;
    dgPlacedBound placedB;
    if (!placedA.set(a, matrixA) || !placedB.set(b, matrixB)) {
        return false;
    }
    dgVector line(matrixB.position - matrixA.position);
    line.w = 0.0f;
    const float distance = length(line);
    if (!(distance > 0.0f)) {
        return false;
    }
    const float reach = largestCoordinate(matrixA.position) + largestCoordinate(matrixB.position);
    if (apartAlong(placedA, placedB, reach, line.scale(1.0f / distance), distance)) {
        return true;
    }
    // Long shapes side by side overlap along the line through their centres
    // while a gap opens across their own axes: each shape's axes, then the
    // line with its part along each axis taken out (from a capsule's
    // segment, or a box's edge, towards the other centre). Two boxes the
    // line leaves are nearly always touching: the axes would cost them more
    // than the searches they spare.
    if ((placedA.shape.kind == dgShapeBox) && (placedB.shape.kind == dgShapeBox)) {
        return false;
    }
    // A sphere has no axes of its own, a capsule one: its segment's.
    auto axisCount = [](const dgBoundedShape& shape) {
        return (shape.kind == dgShapeSphere) ? 0 : ((shape.kind == dgShapeCapsule) ? 1 : 3);
    };
    const dgMatrix* const frames[2] = {&matrixA, &matrixB};
    const int32_t counts[2] = {axisCount(placedA.shape), axisCount(placedB.shape)};
    for (int32_t across = 0; across < 2; across++) {
        for (int32_t f = 0; f < 2; f++) {
            const dgMatrix* const frame = frames[f];
            for (int32_t k = 0; k < counts[f]; k++) {
                dgVector axis((*frame)[k]);
                axis.w = 0.0f;
                if (across) {
                    axis = line - axis.scale(line % axis);
                    axis.w = 0.0f;
                    axis = axis.scale(1.0f / length(axis));
                }
                const float along = line % axis;
                if (std::isfinite(along) &&
                    apartAlong(placedA, placedB, reach, (along < 0.0f) ? axis.scale(-1.0f) : axis,
                               std::fabs(along))) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool dgConvexAboveFace(const dgConvexCollision& convex, const dgMatrix& placement, const dgVector* vertices,
                       int32_t count, const dgVector& normal) {
    dgConvexOverFaces over;
    return over.set(convex, placement) && over.above(vertices, count, normal);
}

bool dgConvexOverFaces::set(const dgConvexCollision& convex, const dgMatrix& placement) {
    __m128 c0 = _mm_load_ps(&placement.front.x);
    __m128 c1 = _mm_load_ps(&placement.up.x);
    __m128 c2 = _mm_load_ps(&placement.right.x);
    __m128 c3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    _mm_store_ps(&m_turned[0].x, c0);
    _mm_store_ps(&m_turned[1].x, c1);
    _mm_store_ps(&m_turned[2].x, c2);
    m_position = placement.position;
    m_positionReach = largestCoordinate(placement.position);
    m_bounded = readBound(m_shape, convex);
    return m_bounded;
}

bool dgConvexOverFaces::above(const dgVector* vertices, int32_t count, const dgVector& normal) const {
    if (!m_bounded || !vertices || (count < 1)) {
        return false;
    }
    // The normal reversed and turned into the convex's frame, each lane the
    // dot product x + y + z the placement's inverse rotation takes.
    const __m128 n = _mm_load_ps(&normal.x);
    const __m128 reversed = _mm_mul_ps(n, _mm_set1_ps(-1.0f));
    dgVector down;
    _mm_store_ps(&down.x,
                 _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(reversed, reversed, _MM_SHUFFLE(0, 0, 0, 0)),
                                                  _mm_load_ps(&m_turned[0].x)),
                                       _mm_mul_ps(_mm_shuffle_ps(reversed, reversed, _MM_SHUFFLE(1, 1, 1, 1)),
                                                  _mm_load_ps(&m_turned[1].x))),
                            _mm_mul_ps(_mm_shuffle_ps(reversed, reversed, _MM_SHUFFLE(2, 2, 2, 2)),
                                       _mm_load_ps(&m_turned[2].x))));
    down.w = 0.0f;
    const float deepest = boundAlong(m_shape, down);
    // The convex reaches no lower along the normal than this; the face no
    // higher than its highest vertex.
    const float lowest = (normal % m_position) - deepest;
    const float reach = m_positionReach + std::fabs(deepest);

    // Four vertices a group, turned into rows: their heights along the
    // normal (x + y + z, as the dot product) and their coordinates'
    // magnitudes. A short last group repeats the first vertex, which
    // changes neither largest value. Each running largest keeps its own
    // where a new value is NaN, as largerNumber does; the largest of a set
    // is the same whatever order it is taken in (a zero's sign aside, which
    // no comparison below can see).
    const __m128 nx = _mm_shuffle_ps(n, n, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 ny = _mm_shuffle_ps(n, n, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 nz = _mm_shuffle_ps(n, n, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 highest4 = _mm_set1_ps(-FLT_MAX);
    __m128 reach4 = _mm_setzero_ps();
    for (int32_t i = 0; i < count; i += 4) {
        __m128 x;
        __m128 y;
        __m128 z;
        groupRows(vertices, count, i, x, y, z);
        const __m128 heights =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, x), _mm_mul_ps(ny, y)), _mm_mul_ps(nz, z));
        highest4 = _mm_max_ps(heights, highest4);
        reach4 = _mm_max_ps(_mm_and_ps(x, magnitude), reach4);
        reach4 = _mm_max_ps(_mm_and_ps(y, magnitude), reach4);
        reach4 = _mm_max_ps(_mm_and_ps(z, magnitude), reach4);
    }
    highest4 = _mm_max_ps(highest4, _mm_shuffle_ps(highest4, highest4, _MM_SHUFFLE(1, 0, 3, 2)));
    highest4 = _mm_max_ps(highest4, _mm_shuffle_ps(highest4, highest4, _MM_SHUFFLE(2, 3, 0, 1)));
    reach4 = _mm_max_ps(reach4, _mm_shuffle_ps(reach4, reach4, _MM_SHUFFLE(1, 0, 3, 2)));
    reach4 = _mm_max_ps(reach4, _mm_shuffle_ps(reach4, reach4, _MM_SHUFFLE(2, 3, 0, 1)));
    const float highest = _mm_cvtss_f32(highest4);
    return (lowest - highest) > dgSeparationMargin(largerNumber(reach, _mm_cvtss_f32(reach4)));
}

bool dgConvexThroughFace(const dgConvexCollision& convex, const dgMatrix& placement, const dgVector* vertices,
                         int32_t count, const dgVector& normal, const dgVector& boxMin,
                         const dgVector& boxMax) {
    if (!vertices || (count < 3) || (count > 4)) {
        return false;
    }
    // Plain comparisons: a NaN anywhere fails one of the tests below.
    auto larger = [](float a, float b) { return (a > b) ? a : b; };
    auto largest = [&](const dgVector& v) {
        return larger(larger(std::fabs(v.x), std::fabs(v.y)), std::fabs(v.z));
    };
    float reach = larger(largest(boxMin), largest(boxMax));
    float lowestCorner = FLT_MAX;
    float highestCorner = -FLT_MAX;
    for (int32_t i = 0; i < count; i++) {
        const float height = normal % vertices[i];
        lowestCorner = (height < lowestCorner) ? height : lowestCorner;
        highestCorner = larger(highestCorner, height);
        reach = larger(reach, largest(vertices[i]));
    }
    const float margin = 2.0f * dgSeparationMargin(reach);
    // The edges first: on a terrain of faces no larger than the bodies on it
    // this is where the test ends. Most edges clear the box on an axis, which
    // the two ends' outcodes (a bit for each side of each axis they lie
    // beyond) share.
    const dgVector pad(margin, margin, margin, 0.0f);
    const dgVector lo(boxMin - pad);
    const dgVector hi(boxMax + pad);
    const __m128 lo4 = _mm_loadu_ps(&lo.x);
    const __m128 hi4 = _mm_loadu_ps(&hi.x);
    int32_t outcode[4];
    for (int32_t i = 0; i < count; i++) {
        const __m128 v = _mm_loadu_ps(&vertices[i].x);
        outcode[i] =
            (_mm_movemask_ps(_mm_cmplt_ps(v, lo4)) | (_mm_movemask_ps(_mm_cmpgt_ps(v, hi4)) << 4)) & 0x77;
    }
    for (int32_t i = 0; i < count; i++) {
        const int32_t j = (i + 1 < count) ? i + 1 : 0;
        dgVector p0(vertices[i]);
        dgVector p1(vertices[j]);
        if (!(outcode[i] & outcode[j]) && dgClipSegmentToBox(p0, p1, lo, hi)) {
            return false;
        }
    }

    auto support = [&](const dgVector& direction) {
        dgVector local(placement.inverseRotateVector(direction));
        local.w = 0.0f;
        dgVector p(convex.supportVertex(local));
        p.w = 1.0f;
        return placement.transformVector(p);
    };
    const dgVector low(support(normal.scale(-1.0f)));
    const dgVector high(support(normal));
    const float lowHeight = normal % low;
    const float highHeight = normal % high;
    if (!((lowestCorner - lowHeight) > margin) || !((highHeight - highestCorner) > margin)) {
        return false;
    }
    // Where the segment between the two crosses the plane of the first
    // corner: a point of the convex, inside every edge of the face.
    const float share = ((normal % vertices[0]) - lowHeight) / (highHeight - lowHeight);
    const dgVector crossing(low + (high - low).scale(share));
    for (int32_t i = 0; i < count; i++) {
        const dgVector& a = vertices[i];
        const dgVector& b = vertices[(i + 1 < count) ? i + 1 : 0];
        if (!((((b - a).cross(crossing - a)) % normal) > 0.0f)) {
            return false;
        }
    }
    return true;
}
