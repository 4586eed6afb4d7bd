/*
 * Implements the sphere shape. One set of unit tables (the octahedron subdivided once and welded)
 * is built for all live spheres. Each sphere scales those vertices by its radius into its own
 * array and lends them, with the shared edges, to the convex base. The ray cast, bounds, support
 * and plane cut are computed from the radius; the polygon walk subdivides the octahedron afresh on
 * every call.
 */
#include "dgCollisionSphere.h"

#include <cmath>

#include "dgWeld.h"

DG_IMPLEMENT_CLASS(dgCollisionSphere, dgConvexCollision, "dgCollisionSphere");

// Acquired by each constructor and released by each destructor, so the tables live while any
// sphere does.
dgShapeTables<dgSphereTables> dgCollisionSphere::s_sharedTables;

namespace {

// Projects the sum of two sphere points back to unit length, giving the midpoint of the arc
// between them.
dgVector normalised(const dgVector& v) {
    return v.scale(1.0f / std::sqrt(v % v));
}

}  // namespace

void dgCollisionSphere::octahedronFace(int32_t face, dgVector& a, dgVector& b, dgVector& c) {
    static const float kCorners[8][3][3] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},    {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},  {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
        {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},   {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
    };
    a = dgVector::dgVector3(kCorners[face][0]);
    b = dgVector::dgVector3(kCorners[face][1]);
    c = dgVector::dgVector3(kCorners[face][2]);
}

// Eight faces, each split once into four, give 32 triangles and 96 corners. Welding merges shared
// corners into the 6 octahedron vertices plus 12 edge midpoints, 18 in all.
bool dgSphereTables::build() {
    constexpr int32_t kCorners = 3 * 8 * 4;
    dgVector corners[kCorners];
    int32_t count = 0;
    for (int32_t face = 0; face < 8; face++) {
        dgVector a, b, c;
        dgCollisionSphere::octahedronFace(face, a, b, c);
        dgCollisionSphere::subdivideTriangle(1, a, b, c, count, corners);
    }
    int32_t indices[kCorners];
    const int32_t unique = dgWeldVertices(corners, int32_t(sizeof(dgVector)), 12, 0, count, indices, 0.001f);
    // Any other count means the weld merged too much or too little, so the build fails rather than
    // store a wrong polyhedron.
    if (unique != kVertexCount) {
        return false;
    }
    // Copies the first kVertexCount entries of corners as the unit vertices.
    for (int32_t i = 0; i < kVertexCount; i++) {
        m_unitVertices[i] = corners[i];
    }
    int32_t faceIndexCounts[kCorners / 3];
    for (int32_t& faceCount : faceIndexCounts) {
        faceCount = 3;
    }
    // Each of the 32 triangles contributes 3 half-edges, so a closed mesh yields exactly 32 * 3 =
    // 96; any other number fails the build.
    return dgBuildShapeEdgeTable(kCorners / 3, faceIndexCounts, indices, m_edges, kEdgeCount) == kEdgeCount;
}

int32_t dgCollisionSphere::dgSphereLiveCount() {
    return s_sharedTables.getLiveCount();
}

const dgVector* dgCollisionSphere::dgSphereUnitVertices() {
    const dgSphereTables* tables = s_sharedTables.getTables();
    return tables ? tables->m_unitVertices : nullptr;
}

const dgConvexEdge* dgCollisionSphere::dgSphereEdgeTable() {
    const dgSphereTables* tables = s_sharedTables.getTables();
    return tables ? tables->m_edges : nullptr;
}

dgCollisionSphere::dgCollisionSphere(uint32_t signature, float radius, const dgMatrix& offsetMatrix)
    : dgConvexCollision(signature, offsetMatrix, dgShapeSphere),
      m_radius(radius),
      m_spare(0.0f),
      m_angleStep(radius) {
    // Null when the tables are unavailable; the sphere then lends no polyhedron, but mass and box
    // are still set up.
    dgSphereTables* tables = s_sharedTables.acquire();
    if (tables) {
        for (int32_t i = 0; i < kVertexCount; i++) {
            const dgVector& unit = tables->m_unitVertices[i];
            // Radius 2 turns (0, 0, 1, 1) into (0, 0, 2, 1): w keeps the unit value.
            m_sphereVertices[i] = dgVector(unit.x * radius, unit.y * radius, unit.z * radius, unit.w);
        }
        lendPolyhedron(m_sphereVertices, kVertexCount, tables->m_edges, kEdgeCount);
    }
    initMassAndBox();
}

dgCollisionSphere::~dgCollisionSphere() {
    // The polyhedron is handed back first, because its edges belong to the shared tables that the
    // release may free.
    returnPolyhedron();
    s_sharedTables.release();
}

void dgCollisionSphere::setCollisionBBox(const dgVector&, const dgVector&) {}

void dgCollisionSphere::calcAABB(const dgMatrix& matrix, dgVector& boxMin, dgVector& boxMax) const {
    const dgVector& origin = matrix.position;
    boxMin = dgVector(origin.x - m_radius, origin.y - m_radius, origin.z - m_radius, 1.0f);
    boxMax = dgVector(origin.x + m_radius, origin.y + m_radius, origin.z + m_radius, 1.0f);
}

void dgCollisionSphere::subdivideTriangle(int32_t level, const dgVector& p0, const dgVector& p1,
                                          const dgVector& p2, int32_t& count, dgVector* out) {
    if (level <= 0) {
        out[count] = p0;
        out[count + 1] = p1;
        out[count + 2] = p2;
        count += 3;
        return;
    }
    const dgVector m01(normalised(p0 + p1));
    const dgVector m12(normalised(p1 + p2));
    const dgVector m20(normalised(p2 + p0));
    subdivideTriangle(level - 1, p0, m01, m20, count, out);
    subdivideTriangle(level - 1, p1, m12, m01, count, out);
    subdivideTriangle(level - 1, p2, m20, m12, count, out);
    subdivideTriangle(level - 1, m01, m12, m20, count, out);
}

int32_t dgCollisionSphere::forEachPolygon(const dgBody* body, dgCollisionPolygonCallback callback) const {
    return forEachPolygonPlaced(m_offsetMatrix, body, callback);
}

int32_t dgCollisionSphere::forEachPolygonPlaced(const dgMatrix& offsetMatrix, const dgBody* body,
                                                dgCollisionPolygonCallback callback) const {
    // At level 3 each octahedron face gives 4^3 = 64 triangles, 512 in all, so 1536 corners.
    constexpr int32_t kCorners = 3 * kWalkTriangles;
    dgVector corners[kCorners];
    int32_t count = 0;
    for (int32_t face = 0; face < 8; face++) {
        dgVector a, b, c;
        octahedronFace(face, a, b, c);
        subdivideTriangle(kWalkLevel, a, b, c, count, corners);
    }
    for (int32_t i = 0; i < count; i++) {
        corners[i] = corners[i].scale(m_radius);
    }
    const dgMatrix combined(offsetMatrix.multiply(dgPolygonWalkMatrix(body)));
    // Packed as 3 floats per corner, so transformPoints writes with a 12-byte stride.
    float placed[3 * kCorners];
    combined.transformPoints(placed, 3 * int32_t(sizeof(float)), &corners[0].x, int32_t(sizeof(dgVector)),
                             count);
    // Triangle k starts at corner 3k, which is float 9k of placed, i.e. &placed[3 * i] with i =
    // 3k.
    for (int32_t i = 0; i < count; i += 3) {
        callback(body, 3, &placed[3 * i], 0);
    }
    return count;
}

float dgCollisionSphere::rayCast(const dgVector& p0, const dgVector& p1, dgContactPoint& contact,
                                 dgCollisionRayPrefilter prefilter, const dgBody* body,
                                 void* userData) const {
    // A rejected shape misses before any geometry is tried.
    if (prefilter && !prefilter(body, this, userData)) {
        return kRayMiss;
    }
    return castClipped(p0, p1,
                       [&](const dgVector& q0, const dgVector& q1) { return castSegment(q0, q1, contact); });
}

float dgCollisionSphere::castSegment(const dgVector& p0, const dgVector& p1, dgContactPoint& contact) const {
    // Solves |p0 + t d|^2 = r^2 as a t^2 + b t + c = 0. For p0 = (-2, 0, 0), p1 = (2, 0, 0), r =
    // 1: a = 16, b = -16, c = 3, disc = 64, t0 = 0.25, t1 = 0.75.
    const dgVector d(p1 - p0);
    const float a = d % d;
    const float b = 2.0f * (p0 % d);
    const float c = (p0 % p0) - m_radius * m_radius;
    const float disc = b * b - 4.0f * a * c;
    // A zero-length segment (a = 0) has disc = 0 and misses here.
    if (!(disc > 0.0f) || !(a > 0.0f)) {
        return kRayMiss;
    }
    const float root = std::sqrt(disc);
    const float t0 = (-b - root) / (2.0f * a);
    const float t1 = (root - b) / (2.0f * a);
    // With a > 0, t0 is the smaller root. A start inside the sphere makes c < 0, so t0 < 0 and the
    // cast misses.
    const float t = (t0 < t1) ? t0 : t1;
    // Above 1 is a miss by the ray contract, and the normal is written for
    // every hit, t = 1 included. NaN falls through to the miss.
    if (!(t >= 0.0f && t <= 1.0f)) {
        return kRayMiss;
    }
    // The hit point relative to the centre points outward; in the example it is (-1, 0, 0), which
    // is already unit length.
    dgVector n(p0 + d.scale(t));
    float length2 = n % n;
    if (!(length2 > 0.0f)) {
        // A hit at the centre: only a degenerate radius gets here.
        n = d.scale(-1.0f);
        length2 = a;
    }
    contact.normal = n.scale(1.0f / std::sqrt(length2));
    contact.normal.w = p0.w;
    contact.userId = dgContactUserId(m_userId);
    return t;
}

uint32_t dgCollisionSphere::calcSignature() const {
    return dgShapeSignature(dgShapeSphere, &m_radius, 1, m_offsetMatrix);
}

dgVector dgCollisionSphere::supportVertex(const dgVector& direction) const {
    return m_angleStep.gridSupport(direction, m_radius);
}

int32_t dgCollisionSphere::calcPlaneIntersection(const dgVector& normal, const dgVector& point,
                                                 dgVector* points) const {
    // The centre is the origin, so with normal (0, 1, 0) and point (3, 2, 5) the result is (0, 2,
    // 0).
    points[0] = normal.scale(normal % point);
    return 1;
}
