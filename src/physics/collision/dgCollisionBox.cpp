#include "dgCollisionBox.h"

#include <emmintrin.h>

#include <cmath>

#include "dgAssert.h"

DG_IMPLEMENT_CLASS(dgCollisionBox, dgConvexCollision, "dgCollisionBox");

dgShapeTables<dgBoxTables> dgCollisionBox::s_sharedTables;

namespace {

// Squared distance under which two contour points are one.
constexpr float kContourMergeDist2 = 1.0e-8f;

}  // namespace

bool dgBoxTables::build() {
    static const int32_t kFaces[6 * 4] = {
        0, 4, 5, 1,  // +y
        0, 1, 3, 2,  // +z
        1, 5, 7, 3,  // -x
        5, 4, 6, 7,  // -z
        4, 0, 2, 6,  // +x
        6, 2, 3, 7,  // -y
    };
    static const int32_t kFaceIndexCounts[6] = {4, 4, 4, 4, 4, 4};
    if (dgBuildShapeEdgeTable(6, kFaceIndexCounts, kFaces, m_edges, kEdgeCount) != kEdgeCount) {
        return false;
    }
    for (int32_t split = 0; split < kSplitCount; split++) {
        if (!buildWalk(split)) {
            return false;
        }
    }
    return true;
}

bool dgBoxTables::buildWalk(int32_t split) {
    dgBoxContourWalk& walk = m_walks[split];
    walk.count = 0;
    auto above = [split](uint32_t corner) { return ((split >> corner) & 1) != 0; };
    // Every split of the corners splits an edge with an end among corners
    // 0-3, i.e. one of the first twelve entries; the full scan only guards the
    // table.
    const dgConvexEdge* start = nullptr;
    for (int32_t i = 0; (i < kEdgeCount) && !start; i++) {
        const dgConvexEdge* edge = &m_edges[i];
        if (above(edge->m_vertex) != above(edge->m_twin->m_vertex)) {
            start = above(edge->m_vertex) ? edge : edge->m_twin;
        }
    }
    if (!start) {
        return true;
    }
    // From an edge that runs from above to below, round the face beyond it to
    // the next such edge, which belongs to the next face round the contour.
    const dgConvexEdge* edge = start;
    for (int32_t step = 0; step < kEdgeCount; step++) {
        if (walk.count == dgBoxContourWalk::kMaxSteps) {
            return false;
        }
        walk.origin[walk.count] = uint8_t(edge->m_vertex);
        walk.target[walk.count] = uint8_t(edge->m_twin->m_vertex);
        walk.count++;
        const dgConvexEdge* next = edge->m_next;
        while ((next != edge) && !above(next->m_twin->m_vertex)) {
            next = next->m_next;
        }
        if (next == edge) {
            break;
        }
        edge = next->m_twin;
        if (edge == start) {
            break;
        }
    }
    return true;
}

int32_t dgCollisionBox::dgBoxLiveCount() {
    return s_sharedTables.getLiveCount();
}

const dgConvexEdge* dgCollisionBox::dgBoxEdgeTable() {
    const dgBoxTables* tables = s_sharedTables.getTables();
    return tables ? tables->m_edges : nullptr;
}

dgCollisionBox::dgCollisionBox(uint32_t signature, float dx, float dy, float dz, const dgMatrix& offsetMatrix)
    : dgConvexCollision(signature, offsetMatrix, dgShapeBox),
      m_halfExtents(std::fabs(dx) * 0.5f, std::fabs(dy) * 0.5f, std::fabs(dz) * 0.5f, 1.0f) {
    for (int32_t i = 0; i < kVertexCount; i++) {
        m_corners[i] = dgVector((i & 1) ? -m_halfExtents.x : m_halfExtents.x,
                                (i & 2) ? -m_halfExtents.y : m_halfExtents.y,
                                (i & 4) ? -m_halfExtents.z : m_halfExtents.z, 1.0f);
    }
    m_walks = nullptr;
    dgBoxTables* tables = s_sharedTables.acquire();
    if (tables) {
        lendPolyhedron(m_corners, kVertexCount, tables->m_edges, kEdgeCount);
        m_walks = tables->m_walks;
    }
    initMassAndBox();
}

dgCollisionBox::~dgCollisionBox() {
    returnPolyhedron();
    m_walks = nullptr;
    s_sharedTables.release();
}

void dgCollisionBox::setCollisionBBox(const dgVector&, const dgVector&) {}

void dgCollisionBox::calcAABB(const dgMatrix& matrix, dgVector& boxMin, dgVector& boxMax) const {
    const dgVector& h = m_halfExtents;
    dgVector extent(0.0f, 0.0f, 0.0f, 0.0f);
    for (int32_t j = 0; j < 3; j++) {
        extent[j] =
            std::fabs(matrix[0][j]) * h.x + std::fabs(matrix[1][j]) * h.y + std::fabs(matrix[2][j]) * h.z;
    }
    const dgVector& origin = matrix.position;
    boxMin = dgVector(origin.x - extent.x, origin.y - extent.y, origin.z - extent.z, 1.0f);
    boxMax = dgVector(origin.x + extent.x, origin.y + extent.y, origin.z + extent.z, 1.0f);
}

float dgCollisionBox::rayCast(const dgVector& p0, const dgVector& p1, dgContactPoint& contact,
                              dgCollisionRayPrefilter prefilter, const dgBody* body, void* userData) const {
    if (prefilter && !prefilter(body, this, userData)) {
        return kRayMiss;
    }
    return castClipped(p0, p1,
                       [&](const dgVector& q0, const dgVector& q1) { return castSegment(q0, q1, contact); });
}

float dgCollisionBox::castSegment(const dgVector& p0, const dgVector& p1, dgContactPoint& contact) const {
    // q0..q1 is the part of the segment not yet cut away; each plane moves
    // q0 forward to where the segment enters its slab or q1 back to where it
    // leaves. Parameters are taken on the caller's p0 and p1, so clipping
    // error does not accumulate into t.
    static const int32_t kAxisOrder[3] = {0, 2, 1};
    dgVector q0(p0);
    dgVector q1(p1);
    float bestT = 0.0f;
    bool hit = false;
    for (int32_t k = 0; k < 3; k++) {
        const int32_t i = kAxisOrder[k];
        const float h = m_halfExtents[i];
        for (int32_t side = 0; side < 2; side++) {
            const float sign = side ? -1.0f : 1.0f;
            const float plane = sign * h;
            // Distances beyond the plane, outward positive.
            const float a = sign * q0[i];
            const float b = sign * q1[i];
            if (a >= h) {
                // Both ends beyond, or the rest of the segment lies in the
                // plane (grazing): no hit. An end exactly on the plane while
                // the start is beyond it is an entry at that end.
                if ((b > h) || (b == h && a == h)) {
                    return kRayMiss;
                }
                // a != b here, hence p1[i] != p0[i]: clipping never changes
                // a coordinate along which the whole segment is constant.
                float t = (plane - p0[i]) / (p1[i] - p0[i]);
                if (t > 1.0f) {
                    t = 1.0f;
                }
                if (t > bestT) {
                    bestT = t;
                    contact.normal = dgVector(0.0f, 0.0f, 0.0f, 1.0f);
                    contact.normal[i] = sign;
                    contact.userId = dgContactUserId(m_userId);
                    hit = true;
                }
                const float f = (plane - q0[i]) / (q1[i] - q0[i]);
                q0 = q0 + (q1 - q0).scale(f);
                q0[i] = plane;
            } else if (b > h) {
                const float f = (plane - q0[i]) / (q1[i] - q0[i]);
                q1 = q0 + (q1 - q0).scale(f);
                q1[i] = plane;
            }
        }
    }
    return hit ? bestT : kRayMiss;
}

uint32_t dgCollisionBox::calcSignature() const {
    const float dimensions[3] = {m_halfExtents.x, m_halfExtents.y, m_halfExtents.z};
    return dgShapeSignature(dgShapeBox, dimensions, 3, m_offsetMatrix);
}

dgVector dgCollisionBox::supportVertex(const dgVector& direction) const {
    return boxSupport(direction);
}

int32_t dgCollisionBox::calcPlaneIntersection(const dgVector& normal, const dgVector& point,
                                              dgVector* points) const {
    const dgPlane plane(normal, -(normal % point));
    return calcPlaneContour(plane, points);
}

int32_t dgCollisionBox::calcPlaneContour(const dgPlane& plane, dgVector* points) const {
    if (!m_walks) {
        return 0;
    }

    // The plane's value at the corners, four at a time: lane i of low holds
    // corner i, of high corner i + 4, each the sum plane.evaluate forms, in
    // its order.
    const __m128 hx = _mm_set1_ps(m_halfExtents.x);
    const __m128 hy = _mm_set1_ps(m_halfExtents.y);
    const __m128 hz = _mm_set1_ps(m_halfExtents.z);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 cornerX = _mm_xor_ps(hx, _mm_set_ps(-0.0f, 0.0f, -0.0f, 0.0f));
    const __m128 cornerY = _mm_xor_ps(hy, _mm_set_ps(-0.0f, -0.0f, 0.0f, 0.0f));
    const __m128 xy =
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(plane.x), cornerX), _mm_mul_ps(_mm_set1_ps(plane.y), cornerY));
    const __m128 pz = _mm_set1_ps(plane.z);
    const __m128 pw = _mm_set1_ps(plane.w);
    const __m128 low = _mm_add_ps(_mm_add_ps(xy, _mm_mul_ps(pz, hz)), pw);
    const __m128 high = _mm_add_ps(_mm_add_ps(xy, _mm_mul_ps(pz, _mm_xor_ps(hz, sign))), pw);
    alignas(16) float s[kVertexCount];
    _mm_store_ps(s, low);
    _mm_store_ps(s + 4, high);

    // A corner exactly on the plane is given to one side, as if the plane had
    // moved a hair: the walk then follows a contour in general position and
    // its crossing points on that corner's edges are the corner itself. While
    // some corner lies strictly below, the corners on the plane go above;
    // otherwise below, so a plane that only touches the box still yields the
    // touching face, edge or corner.
    const __m128 zero = _mm_setzero_ps();
    const bool anyBelow =
        (_mm_movemask_ps(_mm_cmplt_ps(low, zero)) | _mm_movemask_ps(_mm_cmplt_ps(high, zero))) != 0;
    const int32_t split =
        anyBelow
            ? (_mm_movemask_ps(_mm_cmpge_ps(low, zero)) | (_mm_movemask_ps(_mm_cmpge_ps(high, zero)) << 4))
            : (_mm_movemask_ps(_mm_cmpgt_ps(low, zero)) | (_mm_movemask_ps(_mm_cmpgt_ps(high, zero)) << 4));
    const dgBoxContourWalk& walk = m_walks[split];

    // Each point o + (t - o) f and its squared distance from the last one
    // kept, (dx dx + dy dy) + dz dz, lane by lane as dgVector forms them.
    int32_t count = 0;
    for (int32_t step = 0; step < walk.count; step++) {
        // The edge runs from above to below, so the fraction lies in [0, 1]
        // and the denominator is strictly positive.
        const int32_t origin = walk.origin[step];
        const int32_t target = walk.target[step];
        const float f = s[origin] / (s[origin] - s[target]);
        const __m128 o = _mm_load_ps(&m_corners[origin].x);
        const __m128 xyz =
            _mm_add_ps(o, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(&m_corners[target].x), o), _mm_set1_ps(f)));
        // x, y, z of the crossing and the origin's w.
        const __m128 zw = _mm_shuffle_ps(xyz, o, _MM_SHUFFLE(3, 3, 2, 2));
        const __m128 p = _mm_shuffle_ps(xyz, zw, _MM_SHUFFLE(2, 0, 1, 0));
        bool keep = (count < kMaxContourPoints);
        if (keep && count > 0) {
            const __m128 delta = _mm_sub_ps(p, _mm_loadu_ps(&points[count - 1].x));
            const __m128 square = _mm_mul_ps(delta, delta);
            const __m128 sum =
                _mm_add_ss(_mm_add_ss(square, _mm_shuffle_ps(square, square, _MM_SHUFFLE(1, 1, 1, 1))),
                           _mm_shuffle_ps(square, square, _MM_SHUFFLE(2, 2, 2, 2)));
            keep = _mm_cvtss_f32(sum) >= kContourMergeDist2;
        }
        if (keep) {
            _mm_storeu_ps(&points[count++].x, p);
        }
    }

    if (count >= 2) {
        const dgVector delta(points[count - 1] - points[0]);
        if ((delta % delta) < kContourMergeDist2) {
            count--;
        }
    }
    return count;
}
