/*
 * Puts a caller's polygon mesh behind callbacks. The soup shape holds user data, collide, ray-cast
 * and destroy callbacks, and one reusable face object through which contact code examines a single
 * polygon at a time. A gather fills a dgPolygonSoupCollideDesc with a query box and runs the
 * collide callback. dgCollideDescAddFace stores a reported face in the descriptor's fixed arrays,
 * and dgCollideDescWalkFace transforms a face and hands it to the descriptor's polygon callback.
 * The face object is pointed at a face with setFace and copied into local storage with its normal
 * by loadFace; support, ray, plane-cut, quick-rejection and contact-filter queries then read that
 * copy.
 */
#include "dgCollisionPolygonalSoup.h"

#include <cmath>
#include <cstddef>

#include "dgAssert.h"
#include "dgIntersections.h"
#include "dgMemory.h"

DG_IMPLEMENT_CLASS(dgCollisionPolygonalSoup, dgCollision, "dgCollisionPolygonalSoup");
DG_IMPLEMENT_CLASS(dgCollisionPolygonalSoup::dgCollisionConvexPolygon, dgConvexCollision,
                   "dgCollisionPolygonalSoup::dgCollisionConvexPolygon");

namespace {

typedef dgCollisionPolygonalSoup::dgCollisionConvexPolygon dgFace;

// A face normal closer than this to the cutting plane's counts as parallel.
constexpr float kParallelCosine = 0.9999f;
// Contour points closer than this (squared) are one.
constexpr float kContourWeldDist2 = 1.0e-8f;
// Smallest magnitude of an edge's rise across the cutting plane.
constexpr float kMinCrossingDenominator = 1.0e-8f;
// Cosines of filterContacts: below the first a contact is off the face's
// normal (flagged), below the second it points away from the face (dropped).
constexpr float kFaceNormalCosine = 0.999f;
constexpr float kAwayFromFaceCosine = 0.1f;
// Faces a polygon walk places on the stack; larger user faces take a
// scratch block.
constexpr int32_t kWalkLocalVertices = 128;

// The storage's own index list, for the shared face routines.
struct dgIdentityIndices {
    int32_t m_index[dgFace::kMaxVertices];
    constexpr dgIdentityIndices() : m_index{} {
        for (int32_t i = 0; i < dgFace::kMaxVertices; i++) {
            m_index[i] = i;
        }
    }
};
// Holds the list 0, 1, 2, ..., so the routines that take vertices plus indices can read
// m_localPoly in stored order.
constexpr dgIdentityIndices kStorageIndices;

// Stride is counted in floats, so with a stride of 4, index 3 starts at float 12.
inline const float* sourceVertex(const float* vertices, int32_t strideInFloats, int32_t index) {
    // Index and stride are 32-bit, their product may not be.
    return vertices + ptrdiff_t(index) * ptrdiff_t(strideInFloats);
}

// Only x, y and z are tested; w is ignored.
inline bool isFinite3(const dgVector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Where edge prev -> next crosses the plane of normal m on which prev has
// value sPrev; the denominator is kept off zero with its sign, so an edge
// lying along the plane answers a point near prev rather than a division by
// zero. Takes prev's w.
inline dgVector crossingPoint(const dgVector& prev, const dgVector& next, const dgVector& m, float sPrev) {
    const dgVector edge(next - prev);
    float den = m % edge;
    if (std::fabs(den) < kMinCrossingDenominator) {
        den = dgSign(den) * kMinCrossingDenominator;
    }
    // For example, prev at s = 2 and next at s = -2 with a unit m give den = -4, and prev - edge *
    // (2 / -4) = prev + edge / 2, the midpoint of the edge.
    return prev - edge.scale(sPrev / den);
}

// Appends p unless it repeats the point appended before it.
inline void appendContourPoint(dgVector* points, int32_t& count, const dgVector& p) {
    // Only the point appended last is compared, so a repeat further back, such as the first point
    // reached again at the end of a contour, is kept and must be welded by the caller.
    if (count > 0) {
        const dgVector delta(p - points[count - 1]);
        if ((delta % delta) < kContourWeldDist2) {
            return;
        }
    }
    points[count++] = p;
}

}  // namespace

// ---- records ----

void dgCollideDescReset(dgPolygonSoupCollideDesc& desc) {
    // Empties the counts and points the face arrays at the descriptor's own fixed-size storage, so
    // a callback reads and writes those inline arrays. The query box and the walk fields are left
    // as they are.
    desc.m_faceCount = 0;
    desc.m_indexCount = 0;
    desc.m_vertexArray = nullptr;
    desc.m_vertexStrideInBytes = 0;
    desc.m_faceAttributes = desc.m_attributeStorage;
    desc.m_faceIndexCounts = desc.m_indexCountStorage;
    desc.m_faceIndices = desc.m_indexStorage;
}

int32_t dgCollideDescAddFace(dgPolygonSoupCollideDesc& desc, const float* vertices, int32_t strideInBytes,
                             const int32_t* indices, int32_t indexCount, int32_t attribute) {
    constexpr int32_t kMaxFaces = dgPolygonSoupCollideDesc::kMaxFaces;
    constexpr int32_t kMaxIndices = dgPolygonSoupCollideDesc::kMaxIndices;
    int32_t& m_faceCount = desc.m_faceCount;
    int32_t& m_indexCount = desc.m_indexCount;
    // A null pointer or an empty face stores nothing but still answers 1, the same as a stored
    // face; only a full descriptor answers 0.
    if (!vertices || !indices || (indexCount <= 0)) {
        return 1;
    }
    DG_ASSERT((m_faceCount >= 0) && (m_faceCount <= kMaxFaces));
    DG_ASSERT((m_indexCount >= 0) && (m_indexCount < kMaxIndices));
    // The sum is taken in 64 bits so a huge indexCount cannot wrap. The >= keeps one index slot
    // free, matching the assertion that m_indexCount stays below kMaxIndices. For example, with
    // kMaxIndices 10 and 6 indices stored, a 4-index face is refused.
    if ((m_faceCount >= kMaxFaces) || ((int64_t(m_indexCount) + int64_t(indexCount)) >= kMaxIndices)) {
        return 0;
    }
    // Only the first face's vertex array and stride are recorded; those of later faces are
    // ignored, so every stored index is read against the first face's array.
    if (m_faceCount == 0) {
        desc.m_vertexArray = vertices;
        desc.m_vertexStrideInBytes = strideInBytes;
    }
    desc.m_attributeStorage[m_faceCount] = attribute;
    desc.m_indexCountStorage[m_faceCount] = indexCount;
    for (int32_t i = 0; i < indexCount; i++) {
        desc.m_indexStorage[m_indexCount + i] = indices[i];
    }
    m_faceCount++;
    m_indexCount += indexCount;
    return 1;
}

int32_t dgCollideDescWalkFace(dgPolygonSoupCollideDesc& desc, const float* vertices, int32_t strideInBytes,
                              const int32_t* indices, int32_t indexCount, int32_t attribute) {
    // A walk needs both a polygon callback and a body. Without them it answers 0, its only 0
    // answer; every other path answers 1.
    if (!desc.m_polygonCallback || !desc.m_soupBody) {
        return 0;
    }
    // Faces of fewer than three vertices, or whose stride cannot hold x, y and z, are skipped with
    // 1.
    if (!vertices || !indices || (indexCount < 3) || (strideInBytes < int32_t(3 * sizeof(float)))) {
        return 1;
    }
    float local[3 * kWalkLocalVertices];
    // Up to kWalkLocalVertices vertices fit in the stack array. A larger face takes a scratch
    // block of 3 * indexCount floats; for example, 200 vertices take 600 floats. Otherwise a
    // zero-size block is requested.
    dgScratchArray<float> large(indexCount > kWalkLocalVertices ? 3 * indexCount : 0);
    float* const placed = (indexCount > kWalkLocalVertices) ? large.getData() : local;
    // A null block skips this face with 1 rather than ending the walk.
    if (!placed) {
        return 1;
    }
    // Each vertex is placed with dgPolygonWalkMatrix for the soup body before the callback sees
    // it; w is set to 1 so the translation applies.
    const dgMatrix& matrix = dgPolygonWalkMatrix(desc.m_soupBody);
    // Integer division, so a byte stride that is not a multiple of four floats' size rounds down.
    const int32_t strideInFloats = strideInBytes / int32_t(sizeof(float));
    for (int32_t i = 0; i < indexCount; i++) {
        const float* v = sourceVertex(vertices, strideInFloats, indices[i]);
        const dgVector p(matrix.transformVector(dgVector(v[0], v[1], v[2], 1.0f)));
        placed[3 * i + 0] = p.x;
        placed[3 * i + 1] = p.y;
        placed[3 * i + 2] = p.z;
    }
    desc.m_polygonCallback(desc.m_soupBody, indexCount, placed, attribute);
    // Here the count is of faces delivered; nothing is stored, so a walk has no kMaxFaces limit.
    desc.m_faceCount++;
    return 1;
}

// ---- helpers ----

dgVector dgTriangleClosestPoint(const dgVector& p, const dgVector& a, const dgVector& b, const dgVector& c) {
    dgVector q(dgClosestPointOnTriangle(p, a, b, c));
    q.w = a.w;
    return q;
}

int32_t dgPolygonPlaneCrossings(const float* vertices, const int32_t* indices, int32_t indexCount,
                                int32_t strideInFloats, const dgPlane& plane, dgVector* points) {
    // Fewer than two indices form no edge, so nothing is written. Otherwise points must hold up to
    // indexCount entries, one per edge at most.
    if (!vertices || !indices || !points || (indexCount < 2)) {
        return 0;
    }
    const dgVector m(plane.x, plane.y, plane.z, 0.0f);
    // Starting prev at the last vertex closes the polygon, so the loop also visits the edge from
    // last to first.
    const float* v = sourceVertex(vertices, strideInFloats, indices[indexCount - 1]);
    dgVector prev(v[0], v[1], v[2], 1.0f);
    float sPrev = plane.evaluate(prev);
    int32_t count = 0;
    for (int32_t i = 0; i < indexCount; i++) {
        v = sourceVertex(vertices, strideInFloats, indices[i]);
        const dgVector next(v[0], v[1], v[2], 1.0f);
        const float sNext = plane.evaluate(next);
        // A vertex exactly on the plane (s = 0) passes the first test both as prev and as next.
        // For example, a triangle with s = 1, 0, -1 gives a crossing on each of its three edges.
        if (((sPrev >= 0.0f) && (sNext <= 0.0f)) || ((sPrev < 0.0f) && (sNext >= 0.0f))) {
            points[count++] = crossingPoint(prev, next, m, sPrev);
        }
        prev = next;
        sPrev = sNext;
    }
    return count;
}

// ---- the soup shape ----

dgCollisionPolygonalSoup::dgCollisionPolygonalSoup(void* userData, dgPolygonSoupCollideCallback collide,
                                                   dgPolygonSoupRayCastCallback rayCast,
                                                   dgPolygonSoupDestroyCallback destroy)
    : dgCollision(0u, dgGetIdentityMatrix(), dgShapePolygonSoup),
      m_userData(userData),
      m_collideCallback(collide),
      m_destroyCallback(destroy),
      m_rayCastCallback(rayCast),
      m_face(new dgCollisionConvexPolygon()) {
    // collide is the only callback required. rayCast and destroy may be null, and rayCast and the
    // destructor check for that.
    DG_ASSERT(collide);
    const dgVector origin(0.0f, 0.0f, 0.0f, 1.0f);
    // calcAABB and forEachPolygon both read this box, so it stays a point at the origin until
    // setCollisionBBox is called with the mesh's extent.
    setCollisionBBox(origin, origin);
}

// The face object is released before the destroy callback runs, so the user data is handed back
// last.
dgCollisionPolygonalSoup::~dgCollisionPolygonalSoup() {
    if (m_face) {
        m_face->release();
        m_face = nullptr;
    }
    if (m_destroyCallback) {
        m_destroyCallback(m_userData);
    }
}

// Corners may come in any order, since each axis is sorted. The centre and half size that calcAABB
// reads are derived here. For example, corners (2,0,0) and (0,4,0) give centre (1,2,0) and half
// size (1,2,0).
void dgCollisionPolygonalSoup::setCollisionBBox(const dgVector& p0, const dgVector& p1) {
    m_boxMin = dgVector(dgMin(p0.x, p1.x), dgMin(p0.y, p1.y), dgMin(p0.z, p1.z), 1.0f);
    m_boxMax = dgVector(dgMax(p0.x, p1.x), dgMax(p0.y, p1.y), dgMax(p0.z, p1.z), 1.0f);
    m_halfSize = (m_boxMax - m_boxMin).scale(0.5f);
    m_halfSize.w = 1.0f;
    m_centre = (m_boxMax + m_boxMin).scale(0.5f);
    m_centre.w = 1.0f;
}

// The id is the low 32 bits of the user-data pointer. setUserId ignores its argument, so the id
// cannot be changed.
uint32_t dgCollisionPolygonalSoup::getUserId() const {
    return uint32_t(uintptr_t(m_userData));
}

void dgCollisionPolygonalSoup::setUserId(uint32_t) {}

// The centre is transformed, and each world axis j gets |m0j| hx + |m1j| hy + |m2j| hz, which
// bounds the rotated box. For example, half size (1,2,0) turned 90 degrees about z gives extents
// (2,1,0).
void dgCollisionPolygonalSoup::calcAABB(const dgMatrix& matrix, dgVector& boxMin, dgVector& boxMax) const {
    const dgVector centre(matrix.transformVector(m_centre));
    const dgVector& h = m_halfSize;
    float extent[3];
    for (int32_t j = 0; j < 3; j++) {
        extent[j] =
            std::fabs(matrix[0][j]) * h.x + std::fabs(matrix[1][j]) * h.y + std::fabs(matrix[2][j]) * h.z;
    }
    boxMin = dgVector(centre.x - extent[0], centre.y - extent[1], centre.z - extent[2], 1.0f);
    boxMax = dgVector(centre.x + extent[0], centre.y + extent[1], centre.z + extent[2], 1.0f);
}

int32_t dgCollisionPolygonalSoup::forEachPolygon(const dgBody* body,
                                                 dgCollisionPolygonCallback callback) const {
    DG_ASSERT(body);
    if (!body || !callback) {
        return 0;
    }
    // Queries the soup's whole box in its own space. Setting m_soupBody and m_polygonCallback puts
    // the descriptor in the mode dgCollideDescWalkFace needs, and no second body takes part.
    dgPolygonSoupCollideDesc desc;
    dgSetDescVector(desc.m_boxMin, m_boxMin);
    dgSetDescVector(desc.m_boxMax, m_boxMax);
    desc.m_otherBody = nullptr;
    desc.m_soupBody = body;
    desc.m_polygonCallback = callback;
    return gatherFaces(desc);
}

int32_t dgCollisionPolygonalSoup::gatherFaces(dgPolygonSoupCollideDesc& desc) const {
    // Resetting first zeroes the counts whatever the descriptor held before. The box and walk
    // fields are left as the caller set them.
    dgCollideDescReset(desc);
    // The callback always sees this shape's user data, overwriting any value the caller put there.
    desc.m_userData = m_userData;
    const dgVector lo(dgDescVector(desc.m_boxMin));
    const dgVector hi(dgDescVector(desc.m_boxMax));
    // Written to fail on NaN as well as on an inverted box.
    if (!((lo.x <= hi.x) && (lo.y <= hi.y) && (lo.z <= hi.z))) {
        return 0;
    }
    if (!m_collideCallback) {
        return 0;
    }
    m_collideCallback(&desc);
    // A polygon walk only counts the faces it hands out, all of them; a
    // gathering stores at most kMaxFaces.
    DG_ASSERT((desc.m_faceCount >= 0) &&
              (desc.m_polygonCallback || desc.m_faceCount <= dgPolygonSoupCollideDesc::kMaxFaces));
    DG_ASSERT((desc.m_indexCount >= 0) && (desc.m_indexCount < dgPolygonSoupCollideDesc::kMaxIndices));
    // The count of faces stored or walked; 0 also stands for an inverted or NaN box.
    return desc.m_faceCount;
}

float dgCollisionPolygonalSoup::rayCast(const dgVector& p0, const dgVector& p1, dgContactPoint& contact,
                                        dgCollisionRayPrefilter prefilter, const dgBody* body,
                                        void* userData) const {
    // The prefilter can refuse the whole soup before the user callback runs.
    if (prefilter && !prefilter(body, this, userData)) {
        return kRayMiss;
    }
    if (!m_rayCastCallback || !isFinite3(p0) || !isFinite3(p1)) {
        return kRayMiss;
    }
    dgPolygonSoupRayDesc desc;
    dgSetDescVector(desc.m_p0, p0);
    dgSetDescVector(desc.m_p1, p1);
    // The normal is zeroed so that a callback which reports t without writing a normal yields zero
    // length, which the length check turns into a miss.
    dgSetDescVector(desc.m_normal, dgVector(0.0f, 0.0f, 0.0f, 0.0f));
    desc.m_attribute = 0;
    desc.m_userData = m_userData;
    const float t = m_rayCastCallback(&desc);
    // Every shape answers hits in [0, 1] and kRayMiss for the rest, so a
    // callback's own miss value (and t exactly 1, a hit) reach the caller in
    // that one form, with the normal and attribute of this hit.
    if (!((t >= 0.0f) && (t <= 1.0f))) {
        return kRayMiss;
    }
    const dgVector n(dgDescVector(desc.m_normal));
    const float mag2 = n % n;
    // Zero, NaN and infinite lengths are misses, so the normalisation never divides by zero.
    if (!((mag2 > 0.0f) && std::isfinite(mag2))) {
        return kRayMiss;
    }
    const float scale = 1.0f / std::sqrt(mag2);
    contact.normal = dgVector(n.x * scale, n.y * scale, n.z * scale, 0.0f);
    // The face attribute written by the callback becomes the contact's user id.
    contact.userId = dgContactUserId(uint32_t(desc.m_attribute));
    return t;
}

// A soup is a surface, so its volume, inertia and submerged volume are all zero.
float dgCollisionPolygonalSoup::getVolume() const {
    return 0.0f;
}

void dgCollisionPolygonalSoup::calcInertia(dgVector& inertia, dgVector& origin) const {
    inertia.x = 0.0f;
    inertia.y = 0.0f;
    inertia.z = 0.0f;
    origin.x = 0.0f;
    origin.y = 0.0f;
    origin.z = 0.0f;
}

dgVector dgCollisionPolygonalSoup::calcSubmergedVolume(const dgMatrix&, dgCollisionFluidPlaneCallback,
                                                       void*) const {
    return dgVector(0.0f, 0.0f, 0.0f, 0.0f);
}

uint32_t dgCollisionPolygonalSoup::calcSignature() const {
    return 0u;
}

// ---- the face object ----

dgCollisionPolygonalSoup::dgCollisionConvexPolygon::dgCollisionConvexPolygon()
    : dgConvexCollision(kFaceSignature, dgGetIdentityMatrix(), dgShapeSoupFace),
      m_normal(0.0f, 0.0f, 0.0f, 0.0f),
      m_count(0),
      m_stride(0),
      m_index(nullptr),
      m_vertex(nullptr),
      m_storedCount(0),
      m_rowsMade(false) {
    // The support follows whichever face is loaded.
    m_fixedSupport = false;
    // m_storedCount 0 marks the storage empty; calcAABB, supportVertex and calcPlaneIntersection
    // check it first.
    for (int32_t i = 0; i < kMaxVertices; i++) {
        m_localPoly[i] = dgVector(0.0f, 0.0f, 0.0f, 0.0f);
    }
}

dgCollisionPolygonalSoup::dgCollisionConvexPolygon::~dgCollisionConvexPolygon() {}

void dgCollisionPolygonalSoup::dgCollisionConvexPolygon::setCollisionBBox(const dgVector&, const dgVector&) {}

void dgCollisionPolygonalSoup::dgCollisionConvexPolygon::calcAABB(const dgMatrix& matrix, dgVector& boxMin,
                                                                  dgVector& boxMax) const {
    if (m_storedCount == 0) {
        const dgVector& origin = matrix.position;
        boxMin = dgVector(origin.x, origin.y, origin.z, 1.0f);
        boxMax = boxMin;
        return;
    }
    supportBox(matrix, boxMin, boxMax);
    boxMin.w = 1.0f;
    boxMax.w = 1.0f;
}

float dgCollisionPolygonalSoup::dgCollisionConvexPolygon::rayCast(const dgVector& p0, const dgVector& p1,
                                                                  dgContactPoint& contact,
                                                                  dgCollisionRayPrefilter prefilter,
                                                                  const dgBody* body, void* userData) const {
    if (prefilter && !prefilter(body, this, userData)) {
        return kRayMiss;
    }
    float t = kRayMiss;
    dgVector n(0.0f, 0.0f, 0.0f, 0.0f);
    // Tests the loaded copy through the identity index list with a stride of one dgVector. The
    // user id reported is m_userId, not a per-face value from the mesh.
    if (!dgRayFaceTest(p0, p1, &m_localPoly[0].x, int32_t(sizeof(dgVector)), kStorageIndices.m_index,
                       m_storedCount, t, n)) {
        return kRayMiss;
    }
    const float mag2 = n % n;
    if (!((mag2 > 0.0f) && std::isfinite(mag2))) {
        return kRayMiss;
    }
    const float scale = 1.0f / std::sqrt(mag2);
    contact.normal = dgVector(n.x * scale, n.y * scale, n.z * scale, 0.0f);
    contact.userId = dgContactUserId(m_userId);
    return t;
}

float dgCollisionPolygonalSoup::dgCollisionConvexPolygon::getVolume() const {
    return 0.0f;
}

void dgCollisionPolygonalSoup::dgCollisionConvexPolygon::calcInertia(dgVector& inertia,
                                                                     dgVector& origin) const {
    inertia.x = 0.0f;
    inertia.y = 0.0f;
    inertia.z = 0.0f;
    origin.x = 0.0f;
    origin.y = 0.0f;
    origin.z = 0.0f;
}

uint32_t dgCollisionPolygonalSoup::dgCollisionConvexPolygon::calcSignature() const {
    return kFaceSignature;
}

dgVector dgCollisionPolygonalSoup::dgCollisionConvexPolygon::supportVertex(const dgVector& direction) const {
    if (m_storedCount == 0) {
        return dgVector(0.0f, 0.0f, 0.0f, 0.0f);
    }
    // Faces of up to four vertices go to faceSupport. Larger ones are scanned, and the strict >
    // keeps the lowest index on ties; for example, x values 0, 2, 2, 1, 0 along (1,0,0) pick index
    // 1.
    if (m_storedCount <= 4) {
        return faceSupport(direction);
    }
    int32_t best = 0;
    float bestDist = m_localPoly[0] % direction;
    for (int32_t i = 1; i < m_storedCount; i++) {
        const float dist = m_localPoly[i] % direction;
        if (dist > bestDist) {
            bestDist = dist;
            best = i;
        }
    }
    return m_localPoly[best];
}

int32_t dgCollisionPolygonalSoup::dgCollisionConvexPolygon::calcPlaneIntersection(const dgVector& normal,
                                                                                  const dgVector& point,
                                                                                  dgVector* points) const {
    const int32_t n = m_storedCount;
    if (n == 0) {
        return 0;
    }
    const dgVector m(normal.x, normal.y, normal.z, 0.0f);
    // A cutting plane within about 0.8 degrees of the face's plane, facing either way, counts as
    // the face itself, and every stored vertex is returned.
    if (std::fabs(m_normal % m) > kParallelCosine) {
        for (int32_t i = 0; i < n; i++) {
            points[i] = m_localPoly[i];
        }
        return n;
    }

    // Each vertex gives at most its projection and one crossing.
    dgVector contour[2 * kMaxVertices];
    int32_t count = 0;
    // d puts the plane through point, so s = m . x + d is the signed height along m.
    const float d = -(m % point);
    dgVector prev(m_localPoly[n - 1]);
    float sPrev = (m % prev) + d;
    for (int32_t i = 0; i < n; i++) {
        const dgVector& next = m_localPoly[i];
        const float sNext = (m % next) + d;
        // Along each edge prev -> next, a vertex above the plane is projected onto it, and an edge
        // crossing the plane adds its crossing point. For example, a square with s = 1, 1, -1, -1
        // gives one crossing, two projections and a second crossing.
        if (sPrev <= 0.0f) {
            if (sNext > 0.0f) {
                appendContourPoint(contour, count, crossingPoint(prev, next, m, sPrev));
            }
        } else if (sPrev > 0.0f) {
            appendContourPoint(contour, count, prev - m.scale(sPrev));
            if (sNext <= 0.0f) {
                appendContourPoint(contour, count, crossingPoint(prev, next, m, sPrev));
            }
        }
        prev = next;
        sPrev = sNext;
    }
    // The contour is closed, so its last point can repeat the first. appendContourPoint compares
    // only neighbours, so that pair is welded here.
    if (count > 1) {
        const dgVector delta(contour[count - 1] - contour[0]);
        if ((delta % delta) < kContourWeldDist2) {
            count--;
        }
    }
    // A face of nearly kMaxVertices vertices cut near one corner can pass the
    // caller's capacity by a point or two.
    if (count > dgPlaneIntersectionMaxPoints) {
        count = reducePolygon(count, m, contour, dgPlaneIntersectionMaxPoints);
    }
    for (int32_t i = 0; i < count; i++) {
        points[i] = contour[i];
    }
    return count;
}

void dgCollisionPolygonalSoup::dgCollisionConvexPolygon::setFace(const float* vertices,
                                                                 int32_t strideInFloats,
                                                                 const int32_t* indices,
                                                                 int32_t vertexCount) {
    // Only pointers and the count are recorded; nothing is read until loadFace, so the arrays must
    // stay valid until then.
    m_vertex = vertices;
    m_stride = strideInFloats;
    m_index = indices;
    m_count = vertexCount;
}

bool dgCollisionPolygonalSoup::dgCollisionConvexPolygon::loadFace() {
    // Cleared first, so every refusal, including one partway through the copy, leaves an empty
    // face with a zero normal.
    m_storedCount = 0;
    m_normal = dgVector(0.0f, 0.0f, 0.0f, 0.0f);
    // Faces of user meshes may be larger than the storage: they are skipped,
    // not cut short.
    if (!m_vertex || !m_index || (m_count < 3) || (m_count > kMaxVertices) || (m_stride < 3)) {
        return false;
    }
    for (int32_t i = 0; i < m_count; i++) {
        DG_ASSERT(m_index[i] >= 0);
        if (m_index[i] < 0) {
            return false;
        }
        const float* v = sourceVertex(m_vertex, m_stride, m_index[i]);
        m_localPoly[i] = dgVector(v[0], v[1], v[2], 1.0f);
    }
    m_rowsMade = false;
    // The normal comes from the first two edges, so the first three vertices set its winding. The
    // 1e-24 keeps a face with collinear start at a zero normal instead of dividing by zero. For
    // example, edges (1,0,0) then (0,1,0) give (0,0,1).
    const dgVector n((m_localPoly[1] - m_localPoly[0]).cross(m_localPoly[2] - m_localPoly[1]));
    const float scale = 1.0f / std::sqrt((n % n) + 1.0e-24f);
    m_normal = dgVector(n.x * scale, n.y * scale, n.z * scale, 0.0f);
    m_storedCount = m_count;
    return true;
}

dgVector dgCollisionPolygonalSoup::dgCollisionConvexPolygon::convexSupport(const dgConvexCollision& convex,
                                                                           const dgMatrix& matrix,
                                                                           const dgVector& direction) {
    // matrix takes face space to the convex's space. The direction is rotated there with w 0, the
    // convex's support is found there, and the inverse transform brings it back.
    dgVector local(matrix.rotateVector(direction));
    local.w = 0.0f;
    return matrix.inverseTransformVector(convex.supportVertex(local));
}

bool dgCollisionPolygonalSoup::dgCollisionConvexPolygon::closestPointToPoint(const dgVector& p, float radius,
                                                                             dgVector& out) {
    // A face out of reach writes nothing: the normal stays that of the last
    // face the contact code accepted.
    const dgVector kept(m_normal);
    // Only an out-of-reach result restores the saved normal; a face that loadFace refuses returns
    // with m_normal zeroed.
    if (!loadFace()) {
        return false;
    }
    if (!dgClosestPointOnPolygon(p, &m_localPoly[0].x, int32_t(sizeof(dgVector)), kStorageIndices.m_index,
                                 m_storedCount, radius, out)) {
        m_normal = kept;
        return false;
    }
    return true;
}

int32_t dgCollisionPolygonalSoup::dgCollisionConvexPolygon::quickTest(const dgConvexCollision& convex,
                                                                      const dgMatrix& matrix) {
    // Loads the face given to setFace first; a face that will not load counts as no contact.
    return loadFace() ? quickTestLoaded(convex, matrix) : 0;
}

int32_t dgCollisionPolygonalSoup::dgCollisionConvexPolygon::quickTestLoaded(const dgConvexCollision& convex,
                                                                            const dgMatrix& matrix) const {
    const dgVector support(convexSupport(convex, matrix, m_normal));
    // The convex's farthest point along the face normal, measured from the face plane. For
    // example, reach -0.3 means the convex lies wholly behind the face, and the face is skipped.
    const float reach = m_normal % (support - m_localPoly[0]);
    // Also refuses a face or a placement that is not a number.
    return (reach >= 0.0f) ? 1 : 0;
}

int32_t dgCollisionPolygonalSoup::dgCollisionConvexPolygon::quickTestSlab(const dgConvexCollision& convex,
                                                                          const dgMatrix& matrix,
                                                                          const dgVector& sweep) {
    if (!loadFace()) {
        return 0;
    }
    const dgVector n(m_normal);
    // m_normal is stored negated and stays so after this call; it also serves as the direction for
    // the convex's lowest point.
    m_normal = n.scale(-1.0f);
    // highest and lowest are the convex's extreme signed heights over the face plane, measured
    // along the original normal.
    const float highest = n % (convexSupport(convex, matrix, n) - m_localPoly[0]);
    float lowest = n % (convexSupport(convex, matrix, m_normal) - m_localPoly[0]);
    // Towards the front the sweep lowers the convex's nearest value; the
    // other way it adds nothing.
    const float approach = n % sweep;
    if (approach < 0.0f) {
        lowest += approach;
    }
    // Accepts when the height range, widened by kSlabHalfWidth each way, straddles the plane. For
    // example, with half width 0.1, highest 0.5 and lowest 0.2 give 0.6 * 0.1 > 0 and are
    // rejected; lowest -0.05 gives 0.6 * -0.15 < 0 and is accepted.
    return (((highest + kSlabHalfWidth) * (lowest - kSlabHalfWidth)) < 0.0f) ? 1 : 0;
}

int32_t dgCollisionPolygonalSoup::dgCollisionConvexPolygon::filterContacts(int32_t count,
                                                                           dgContactPoint* contacts,
                                                                           const dgMatrix& matrix,
                                                                           uint8_t* flags) const {
    // c is the dot product of this rotated face normal with each contact normal.
    const dgVector normal(matrix.rotateVector(m_normal));
    int32_t i = 0;
    while (i < count) {
        const float c = normal % contacts[i].normal;
        // Each contact is flagged 1 below cosine 0.999 and 0 otherwise. One below 0.1, or NaN, is
        // dropped by moving the last contact into its slot, so order is not kept. The moved
        // contact is then tested at the same i, keeping flags aligned with the returned count. For
        // example, c = 0.5 is flagged and kept, and c = -0.2 is dropped.
        flags[i] = (c >= kFaceNormalCosine) ? 0 : 1;
        if (!(c >= kAwayFromFaceCosine)) {
            contacts[i] = contacts[count - 1];
            count--;
            continue;
        }
        i++;
    }
    return count;
}
