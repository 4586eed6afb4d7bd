#include "dgSeparationTests.h"

#include <xmmintrin.h>

#include <cfloat>
#include <cmath>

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
// Hulls above this many vertices cost more to bound than a search saves.
constexpr int32_t kMaxBoundedVertices = 64;

// std::fmax, inline: the larger of two numbers, the number where the other
// is NaN. The library's call was a percent of a terrain scene's time, the
// face tests asking for it a dozen times a face.
inline float largerNumber(float a, float b) {
    if (std::isnan(b)) {
        return a;
    }
    if (std::isnan(a)) {
        return b;
    }
    return (a > b) ? a : b;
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

bool dgConvexSupportBound(const dgConvexCollision& shape, const dgVector& direction, float& bound) {
    switch (shape.getShapeType()) {
        case dgShapeBox: {
            const dgCollisionBox* box = dgRefCast<dgCollisionBox>(&shape);
            if (!box) {
                return false;
            }
            const dgVector& h = box->getHalfExtents();
            bound = std::fabs(direction.x) * h.x + std::fabs(direction.y) * h.y + std::fabs(direction.z) * h.z;
            return true;
        }
        case dgShapeSphere: {
            // Grid points lie on the sphere (to rounding).
            const dgCollisionSphere* sphere = dgRefCast<dgCollisionSphere>(&shape);
            if (!sphere) {
                return false;
            }
            bound = sphere->getRadius() * length(direction);
            return true;
        }
        case dgShapeCapsule: {
            // A grid point of the end sphere moved along x by the half length.
            const dgCollisionCapsule* capsule = dgRefCast<dgCollisionCapsule>(&shape);
            if (!capsule) {
                return false;
            }
            bound = std::fabs(direction.x) * capsule->getHalfLength() + capsule->getRadius() * length(direction);
            return true;
        }
        case dgShapeConvexHull: {
            // The support walk stops at one of these vertices; the highest
            // of all bounds it wherever the walk stops.
            const int32_t count = shape.getVertexCount();
            const dgVector* vertices = shape.getVertices();
            if (!dgRefCast<dgCollisionConvexHull>(&shape) || !vertices || (count < 1) ||
                (count > kMaxBoundedVertices)) {
                return false;
            }
            float highest = -FLT_MAX;
            for (int32_t i = 0; i < count; i++) {
                highest = largerNumber(highest, direction.x * vertices[i].x + direction.y * vertices[i].y +
                                                    direction.z * vertices[i].z);
            }
            bound = highest;
            return true;
        }
        default:
            return false;
    }
}

bool dgConvexPairApart(const dgConvexCollision& a, const dgMatrix& matrixA, const dgConvexCollision& b,
                       const dgMatrix& matrixB) {
    dgVector axis(matrixB.position - matrixA.position);
    axis.w = 0.0f;
    const float distance = length(axis);
    if (!(distance > 0.0f)) {
        return false;
    }
    axis = axis.scale(1.0f / distance);
    float highA;
    float highB;
    dgVector towardsB(matrixA.inverseRotateVector(axis));
    dgVector towardsA(matrixB.inverseRotateVector(axis.scale(-1.0f)));
    if (!dgConvexSupportBound(a, towardsB, highA) || !dgConvexSupportBound(b, towardsA, highB)) {
        return false;
    }
    // Along the axis A reaches distance(A) + highA at most and B starts at
    // distance(B) - highB at least; the centres are `distance` apart.
    const float gap = distance - highA - highB;
    const float reach = largestCoordinate(matrixA.position) + largestCoordinate(matrixB.position) +
                        std::fabs(highA) + std::fabs(highB);
    // False for a NaN anywhere.
    return gap > dgSeparationMargin(reach);
}

bool dgConvexAboveFace(const dgConvexCollision& convex, const dgMatrix& placement, const dgVector* vertices,
                       int32_t count, const dgVector& normal) {
    if (!vertices || (count < 1)) {
        return false;
    }
    dgVector down(placement.inverseRotateVector(normal.scale(-1.0f)));
    down.w = 0.0f;
    float deepest;
    if (!dgConvexSupportBound(convex, down, deepest)) {
        return false;
    }
    // The convex reaches no lower along the normal than this; the face no
    // higher than its highest vertex.
    const float lowest = (normal % placement.position) - deepest;
    float highest = -FLT_MAX;
    float reach = largestCoordinate(placement.position) + std::fabs(deepest);
    for (int32_t i = 0; i < count; i++) {
        highest = largerNumber(
            highest, normal.x * vertices[i].x + normal.y * vertices[i].y + normal.z * vertices[i].z);
        reach = largerNumber(reach, largestCoordinate(vertices[i]));
    }
    return (lowest - highest) > dgSeparationMargin(reach);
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
