/*
 * Relates two convex shapes through their Minkowski difference A - B, worked out in the frame of
 * body0's shape. Each support point fills one slot twice: m_diff holds A - B and m_sum holds A +
 * B, so half their sum gives A's point and half their difference gives B's. calcSeparatingFace
 * builds a tetrahedron from the 14 search directions and walks it toward a given point to find a
 * separating face or containment. calcPenetrationFace then grows that tetrahedron (slots 0 to 3,
 * edge records 0 to 11) into a half-edge polytope with plane and edge pools and a heap of faces,
 * looking for the face nearest the origin. dgClosestPoints reuses slots 4 to 7 for a simplex
 * descent to the nearest points of two separated bodies.
 */
#include "dgMinkowskiSolver.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "dgAssert.h"
#include "dgCollisionBox.h"
#include "dgDynamicsServices.h"
#include "dgHeap.h"
#include "dgMath.h"

// Fourteen unit search directions with w zero, filled by dgInitSearchDirections: the eight
// diagonals (±1, ±1, ±1) first, then the six axis directions.
dgVector dgSearchDirections[14];

// Each raw row is scaled by one over its own length, so the diagonals get components of 1/sqrt(3)
// and the axis rows stay unit.
void dgInitSearchDirections() {
    static const float kRaw[14][3] = {{1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {-1, 1, 1}, {1, 1, -1},
                                      {-1, 1, -1}, {-1, -1, 1}, {1, 1, 1},   {0, -1, 0}, {0, 1, 0},
                                      {1, 0, 0},   {-1, 0, 0},  {0, 0, 1},   {0, 0, -1}};
    for (int32_t i = 0; i < 14; i++) {
        const dgVector d(kRaw[i][0], kRaw[i][1], kRaw[i][2], 0.0f);
        dgSearchDirections[i] = d.scale(1.0f / std::sqrt(d % d));
    }
}

namespace {

// The table holds its values from the program's start, so that no shape
// keeps its supports along an empty one (dgConvexCollision::searchSupports).
struct dgSearchDirectionsAtStart {
    // Runs during static initialisation of this translation unit, before any solver in it is
    // built.
    dgSearchDirectionsAtStart() { dgInitSearchDirections(); }
} const kSearchDirectionsAtStart;

// Normals this short belong to slivers: never normalised, never queued.
constexpr float kMinNormal2 = 1e-24f;
// Caps on the tetrahedron walk in refine and on the descent loop in dgClosestPoints; when the walk
// runs out it falls back to a last single-face test.
constexpr int32_t kSeparatingIterations = 128;
constexpr int32_t kClosestIterations = 256;
// The expansion's own stop marks, well inside the pools.
constexpr int32_t kStopVertices = 123;
// Stop marks for edges, planes and heap entries; calcPenetrationFace compares the counts against
// them after each new vertex and then answers with its fallback face.
constexpr int32_t kStopEdges = 502;
constexpr int32_t kStopPlanes = 112;
constexpr int32_t kStopHeap = 232;
// Faces popped before this many vertices exist are not trusted as the best.
constexpr int32_t kBestAfterVertices = 24;
// A popped face counts as the answer once the new support lies less than 1/2048 (about 0.00049)
// beyond its plane.
constexpr float kPenetrationTolerance = 1.0f / 2048.0f;

// Faces of the starting tetrahedron: (a, b, c | opposite). Face k uses plane
// slot k and starts at half-edge k.
constexpr int32_t kFaceTable[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {0, 2, 3, 1}, {2, 1, 3, 0}};
// Shuffles that put corner j of face k into lane k (from a row of the four
// vertices' coordinates).
constexpr int32_t kCornerShuffle[3] = {
    _MM_SHUFFLE(kFaceTable[3][0], kFaceTable[2][0], kFaceTable[1][0], kFaceTable[0][0]),
    _MM_SHUFFLE(kFaceTable[3][1], kFaceTable[2][1], kFaceTable[1][1], kFaceTable[0][1]),
    _MM_SHUFFLE(kFaceTable[3][2], kFaceTable[2][2], kFaceTable[1][2], kFaceTable[0][2]),
};

// The starting tetrahedron's half-edges: records 0-3 start faces 0-3, then
// each face's other two in face order. Its topology never changes, so the
// twin of each record (the record running the other way along its edge) is
// worked out once, here, rather than searched for on every query.
struct dgTetrahedronLayout {
    // Face each record belongs to, 0 to 3.
    int16_t face[12];
    // Vertex the record starts from; the record ends at its next's start vertex.
    uint16_t vertex[12];
    int32_t next[12];
    int32_t prev[12];
    // Index of the opposite record on the same edge, or -1 until the search below finds it.
    int32_t twin[12];
};

// Face k owns records k, 4 + 2k and 5 + 2k, linked in a ring in its kFaceTable corner order. For
// example, face 1 owns records 1, 6 and 7, starting at vertices 1, 0 and 3.
constexpr dgTetrahedronLayout makeTetrahedronLayout() {
    dgTetrahedronLayout layout{};
    for (int32_t k = 0; k < 4; k++) {
        const int32_t ring[3] = {k, 4 + 2 * k, 5 + 2 * k};
        for (int32_t j = 0; j < 3; j++) {
            layout.face[ring[j]] = int16_t(k);
            layout.vertex[ring[j]] = uint16_t(kFaceTable[k][j]);
            layout.next[ring[j]] = ring[(j + 1) % 3];
            layout.prev[ring[j]] = ring[(j + 2) % 3];
        }
    }
    // Twin search: i1 is the twin of i0 when i1 starts where i0 ends and ends where i0 starts. The
    // twelve-by-twelve scan happens at compile time.
    for (int32_t i0 = 0; i0 < 12; i0++) {
        layout.twin[i0] = -1;
        for (int32_t i1 = 0; i1 < 12; i1++) {
            if ((layout.vertex[i1] == layout.vertex[layout.next[i0]]) &&
                (layout.vertex[layout.next[i1]] == layout.vertex[i0])) {
                layout.twin[i0] = i1;
                break;
            }
        }
    }
    return layout;
}

constexpr dgTetrahedronLayout kTetrahedron = makeTetrahedronLayout();
// Checks that every record found a twin and that the relation is mutual. Both the tetrahedron
// records and the expansion's horizon walk depend on that.
constexpr bool everyTwinFound(const dgTetrahedronLayout& layout) {
    for (int32_t i = 0; i < 12; i++) {
        if ((layout.twin[i] < 0) || (layout.twin[layout.twin[i]] != i)) {
            return false;
        }
    }
    return true;
}
static_assert(everyTwinFound(kTetrahedron), "every half-edge of the tetrahedron has a twin pointing back");

// Face k's half-edge k runs from corner 0 of its row of kFaceTable, its next
// from corner 1 and its previous from corner 2, and the twin's previous
// starts at the vertex behind the face.
constexpr bool everyFaceMatchesItsRow(const dgTetrahedronLayout& layout) {
    for (int32_t k = 0; k < 4; k++) {
        if ((layout.vertex[k] != kFaceTable[k][0]) || (layout.vertex[layout.next[k]] != kFaceTable[k][1]) ||
            (layout.vertex[layout.prev[k]] != kFaceTable[k][2]) ||
            (layout.vertex[layout.prev[layout.twin[k]]] != kFaceTable[k][3])) {
            return false;
        }
    }
    return true;
}
static_assert(everyFaceMatchesItsRow(kTetrahedron), "the search reads a face's corners from kFaceTable");

// Tests only x, y and z; w is ignored.
bool isFinite(const dgVector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// ((p1 - p0) x (p2 - p0)) . (p3 - p0).
float tetraVolume(const dgVector* p) {
    // Six times the signed volume of the tetrahedron p[0..3]. The aligned loads need each vector
    // on a 16-byte boundary. orientTetrahedron uses the sign to keep this value at or below zero.
    const __m128 p0 = _mm_load_ps(&p[0].x);
    return dgPackedDot(dgPackedCross(_mm_sub_ps(_mm_load_ps(&p[1].x), p0), _mm_sub_ps(_mm_load_ps(&p[2].x), p0)),
                     _mm_sub_ps(_mm_load_ps(&p[3].x), p0));
}

// Nearest point of triangle abc to the origin by its regions. `kept` lists
// the vertices (0 a, 1 b, 2 c) that carry the point, in the order the
// reduced simplex keeps them, with their weights.
struct dgTriangleRegion {
    // Nearest point of the triangle to the origin.
    dgVector point;
    // Indices into (a, b, c) of the vertices kept, count of them used.
    int32_t kept[3];
    // Barycentric weights matching kept; they sum to one, so the nearest point equals their
    // weighted sum of the kept vertices.
    float weights[3];
    // 1 for a vertex region, 2 for an edge, 3 for the interior.
    int32_t count;
};

// Clamps the origin's projection onto pq to [0, 1]. The 1e-24 keeps a zero-length segment from
// dividing by zero, giving t = 0 and the point p. Example: p = (1,0,0), q = (-1,0,0) gives pq =
// (-2,0,0), t = 2/4 = 0.5, the origin, with weights 0.5 and 0.5.
void segmentRegion(const dgVector& p, const dgVector& q, int32_t ip, int32_t iq, dgTriangleRegion& out) {
    const dgVector pq(q - p);
    const float t = dgClamp(-(p % pq) / ((pq % pq) + 1e-24f), 0.0f, 1.0f);
    out.point = p + pq.scale(t);
    out.count = 2;
    out.kept[0] = ip;
    out.kept[1] = iq;
    out.weights[0] = 1.0f - t;
    out.weights[1] = t;
}

// Tests the Voronoi regions of the triangle in turn (a, b, edge ab, c, edge ac, edge bc,
// interior), with the origin as the query point. The d values are dot products of the edges with
// the vector from a vertex to the origin, and va, vb, vc are the barycentric numerators.
dgTriangleRegion closestOnTriangle(const dgVector& a, const dgVector& b, const dgVector& c) {
    dgTriangleRegion r;
    const dgVector ab(b - a);
    const dgVector ac(c - a);
    const float d1 = -(ab % a);
    const float d2 = -(ac % a);
    // Region of a: the origin lies behind a along both edges. Example: a = (1,0,0), b = (2,0,0), c
    // = (1,1,0) gives d1 = -1 and d2 = 0, so the answer is a with weight 1.
    if ((d1 <= 0.0f) && (d2 <= 0.0f)) {
        r.point = a;
        r.count = 1;
        r.kept[0] = 0;
        r.weights[0] = 1.0f;
        return r;
    }
    const float d3 = -(ab % b);
    const float d4 = -(ac % b);
    if ((d3 >= 0.0f) && (d4 <= d3)) {
        r.point = b;
        r.count = 1;
        r.kept[0] = 1;
        r.weights[0] = 1.0f;
        return r;
    }
    const float vc = d1 * d4 - d3 * d2;
    // Edge ab region: t = d1 / (d1 - d3) is the origin's projection parameter along ab, and both
    // d1 >= 0 and d3 <= 0 keep it in [0, 1].
    if ((vc <= 0.0f) && (d1 >= 0.0f) && (d3 <= 0.0f)) {
        const float t = d1 / (d1 - d3);
        r.point = a + ab.scale(t);
        r.count = 2;
        r.kept[0] = 0;
        r.kept[1] = 1;
        r.weights[0] = 1.0f - t;
        r.weights[1] = t;
        return r;
    }
    const float d5 = -(ab % c);
    const float d6 = -(ac % c);
    if ((d6 >= 0.0f) && (d5 <= d6)) {
        r.point = c;
        r.count = 1;
        r.kept[0] = 2;
        r.weights[0] = 1.0f;
        return r;
    }
    const float vb = d5 * d2 - d1 * d6;
    if ((vb <= 0.0f) && (d2 >= 0.0f) && (d6 <= 0.0f)) {
        const float t = d2 / (d2 - d6);
        r.point = a + ac.scale(t);
        r.count = 2;
        r.kept[0] = 0;
        r.kept[1] = 2;
        r.weights[0] = 1.0f - t;
        r.weights[1] = t;
        return r;
    }
    const float va = d3 * d6 - d5 * d4;
    // Edge bc region. The kept order puts c first, then b, so the weights come as t for c and 1 -
    // t for b.
    if ((va <= 0.0f) && ((d4 - d3) >= 0.0f) && ((d5 - d6) >= 0.0f)) {
        const float t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        r.point = b + (c - b).scale(t);
        r.count = 2;
        r.kept[0] = 2;
        r.kept[1] = 1;
        r.weights[0] = t;
        r.weights[1] = 1.0f - t;
        return r;
    }
    const float sum = va + vb + vc;
    // A zero, negative or non-finite total means the triangle is too thin for the barycentric
    // split. Comparing the three edges' nearest points then still gives a point of the triangle.
    if (!(sum > 0.0f) || !std::isfinite(sum)) {
        // A sliver the region tests could not place: its nearest edge.
        dgTriangleRegion edge;
        segmentRegion(a, b, 0, 1, r);
        segmentRegion(a, c, 0, 2, edge);
        if ((edge.point % edge.point) < (r.point % r.point)) {
            r = edge;
        }
        segmentRegion(c, b, 2, 1, edge);
        if ((edge.point % edge.point) < (r.point % r.point)) {
            r = edge;
        }
        return r;
    }
    // Interior: v and w weigh b and c, and a gets the rest, so the three weights sum to one.
    const float inv = 1.0f / sum;
    const float v = vb * inv;
    const float w = vc * inv;
    r.point = a + ab.scale(v) + ac.scale(w);
    r.count = 3;
    r.kept[0] = 0;
    r.kept[1] = 1;
    r.kept[2] = 2;
    r.weights[0] = 1.0f - v - w;
    r.weights[1] = v;
    r.weights[2] = w;
    return r;
}

}  // namespace

// Weights of the simplex points in slots 4 .. vertexCount - 1.
struct dgMinkowskiSolver::dgSimplexWeights {
    // w[j] weighs slot 4 + j; only the first m_vertexCount - 4 entries are meaningful.
    float w[4];
};

// Scratch of one penetration search, in the search's frame.
struct dgMinkowskiSolver::dgExpansion {
    // Heap of face records keyed by plane w.
    typedef dgMaxHeap<dgMinkowskiEdge*, float> Heap;
    // Backing store for the heap built in calcPenetrationFace, one entry per queued face.
    Heap::Entry heapStorage[kHeapCapacity];
    // Records of deleted faces still waiting for their twin's face to be checked.
    dgMinkowskiEdge* stack[kMaxEdges];
    // One record per deleted face, so the face can be restored or its plane released.
    dgMinkowskiEdge* deletedFaces[kMaxPlanes];
    // Plane slot each deleted face had, in the same order as deletedFaces.
    int16_t deletedPlanes[kMaxPlanes];
    // One record per inner edge pair, both of whose faces are deleted.
    dgMinkowskiEdge* collected[kMaxEdges];
    // Records on the deleted side whose twin's face stays; they bound the visible region.
    dgMinkowskiEdge* horizon[kMaxEdges];
    // Horizon records in loop order, later replaced where needed by fresh copies.
    dgMinkowskiEdge* loop[kMaxEdges];
    // Per-vertex mark for the disc test: 0 unseen, 1 on a deleted face, 2 also met as a horizon
    // start.
    uint8_t marks[kMaxVertices];
    int32_t deletedCount;
    int32_t collectedCount;
    int32_t horizonCount;
};

// m_matrix takes points from body1's shape frame into body0's shape frame. Every support point is
// therefore expressed in body0's shape frame.
dgMinkowskiSolver::dgMinkowskiSolver(dgBody* body0, dgBody* body1)
    : m_edgeCount(0),
      m_vertexCount(0),
      m_planeCount(0),
      m_body1(body1),
      m_body0(body0),
      m_collision1(static_cast<dgConvexCollision*>(body1->m_collision)),
      m_collision0(static_cast<dgConvexCollision*>(body0->m_collision)),
      m_freePlanes(nullptr),
      m_freeEdges(nullptr),
      m_freePlaneCount(0),
      m_freeEdgeCount(0) {
    DG_ASSERT(dgRefCast<dgConvexCollision>(body0->m_collision));
    DG_ASSERT(dgRefCast<dgConvexCollision>(body1->m_collision));
    // Product of body1's collision matrix with the inverse of body0's, so a point of B goes
    // through world space into A's frame.
    m_matrix = body1->m_collisionMatrix.multiply(body0->m_collisionMatrix.inverse());
    // turnColumns must run after every change to m_matrix, because placeSupportVertex reads both
    // the matrix and its transposed columns.
    turnColumns();
    readKinds();
}

// Pairs body0's shape with a given collision1. The inverse of placement then serves as the map
// from collision1's frame into body0's shape frame.
dgMinkowskiSolver::dgMinkowskiSolver(dgBody* body0, dgBody* body1, dgConvexCollision* collision1,
                                     const dgMatrix& placement)
    : m_matrix(placement.inverse()),
      m_edgeCount(0),
      m_vertexCount(0),
      m_planeCount(0),
      m_body1(body1),
      m_body0(body0),
      m_collision1(collision1),
      m_collision0(static_cast<dgConvexCollision*>(body0->m_collision)),
      m_freePlanes(nullptr),
      m_freeEdges(nullptr),
      m_freePlaneCount(0),
      m_freeEdgeCount(0) {
    DG_ASSERT(dgRefCast<dgConvexCollision>(body0->m_collision));
    turnColumns();
    readKinds();
}

// Caches typed pointers for the box and soup-face shapes, so that placeSupportVertex can call
// their support functions directly and skip the general supportVertex.
void dgMinkowskiSolver::readKinds() {
    // Only a dgCollisionBox is made with the box's type.
    m_boxA = (m_collision0->getShapeType() == dgShapeBox) ? static_cast<const dgCollisionBox*>(m_collision0)
                                                          : nullptr;
    // B gets the same box test, so either shape may take the box path.
    m_boxB = (m_collision1->getShapeType() == dgShapeBox) ? static_cast<const dgCollisionBox*>(m_collision1)
                                                          : nullptr;
    DG_ASSERT(!m_boxA || dgRefCast<dgCollisionBox>(m_collision0));
    DG_ASSERT(!m_boxB || dgRefCast<dgCollisionBox>(m_collision1));
    // Only the soup's face object is made with the soup face's type.
    typedef dgCollisionPolygonalSoup::dgCollisionConvexPolygon dgSoupFace;
    // Only B is checked for a soup face, and placeSupportVertex prefers this path to the box path.
    m_faceB = (m_collision1->getShapeType() == dgShapeSoupFace) ? static_cast<const dgSoupFace*>(m_collision1)
                                                                : nullptr;
    DG_ASSERT(!m_faceB || dgRefCast<dgSoupFace>(m_collision1));
}

// Transposes the matrix so that column i holds the i-th component of front, up, right and
// position. One multiply-add per component of a direction then yields its dots with the three
// rotation rows.
void dgMinkowskiSolver::turnColumns() {
    __m128 c0 = _mm_load_ps(&m_matrix.front.x);
    __m128 c1 = _mm_load_ps(&m_matrix.up.x);
    __m128 c2 = _mm_load_ps(&m_matrix.right.x);
    __m128 c3 = _mm_load_ps(&m_matrix.position.x);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    _mm_store_ps(&m_turnedColumns[0].x, c0);
    _mm_store_ps(&m_turnedColumns[1].x, c1);
    _mm_store_ps(&m_turnedColumns[2].x, c2);
}

// Rejects a placement before any support is taken. Each rotation row must be finite with squared
// length at most 16, and the translation must be finite and inside dgMinkowskiMaxReach on every
// axis.
bool dgMinkowskiSolver::placementUsable() const {
    for (int32_t i = 0; i < 3; i++) {
        const dgVector& row = m_matrix[i];
        // A rotation row; anything far from unit size is no placement.
        if (!isFinite(row) || ((row % row) > 16.0f)) {
            return false;
        }
    }
    const dgVector& p = m_matrix.position;
    return isFinite(p) && (std::fabs(p.x) < dgMinkowskiMaxReach) && (std::fabs(p.y) < dgMinkowskiMaxReach) &&
           (std::fabs(p.z) < dgMinkowskiMaxReach);
}

// Support of A along direction in its own frame, by the box shortcut when A is a box, then
// completed by B's opposite support.
void dgMinkowskiSolver::calcSupportVertex(const dgVector& direction, int32_t index) {
    placeSupportVertex(m_boxA ? m_boxA->boxSupport(direction) : m_collision0->supportVertex(direction),
                       direction, index);
}

// Stores in slot index the support of A - B along direction, together with A + B. The slot must
// lie in [0, kMaxVertices).
void dgMinkowskiSolver::placeSupportVertex(const dgVector& pA, const dgVector& direction, int32_t index) {
    DG_ASSERT((index >= 0) && (index < kMaxVertices));
    // The solver's innermost step, on packed registers: each lane takes the
    // scalar matrix operations' products and sums in their order (the
    // inverse rotation's dots as x + y + z, the transform's terms front, up,
    // right, position), so the result is theirs to the bit. Lane w is set as
    // they set it: dirB's from direction, diff's and sum's from pA.
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    // The mask keeps lanes x, y and z and clears w, so w can be copied separately from the source
    // the scalar code uses.
    const __m128 dir = _mm_load_ps(&direction.x);
    // Flips every sign bit: B is queried along -direction.
    const __m128 d = _mm_xor_ps(dir, _mm_set1_ps(-0.0f));
    const __m128 c0 = _mm_load_ps(&m_turnedColumns[0].x);
    const __m128 c1 = _mm_load_ps(&m_turnedColumns[1].x);
    const __m128 c2 = _mm_load_ps(&m_turnedColumns[2].x);
    // Lane j is -direction dotted with rotation row j (front, up, right), i.e. -direction turned
    // into B's frame by the inverse rotation.
    const __m128 dots = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(d, d, _MM_SHUFFLE(0, 0, 0, 0)), c0),
                                              _mm_mul_ps(_mm_shuffle_ps(d, d, _MM_SHUFFLE(1, 1, 1, 1)), c1)),
                                   _mm_mul_ps(_mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 2, 2, 2)), c2));
    dgVector dirB;
    // dirB takes x, y and z from the rotated dots and w from direction.
    _mm_store_ps(&dirB.x, _mm_or_ps(_mm_and_ps(dots, xyz), _mm_andnot_ps(xyz, dir)));
    // Picks B's support function: soup face first, then box, else the general virtual one.
    const dgVector q(m_faceB  ? m_faceB->faceSupport(dirB)
                     : m_boxB ? m_boxB->boxSupport(dirB)
                              : m_collision1->supportVertex(dirB));
    const __m128 qv = _mm_load_ps(&q.x);
    // B's support point moved into A's frame: its components scale front, up and right, and then
    // position is added.
    const __m128 pB = _mm_add_ps(
        _mm_add_ps(
            _mm_add_ps(
                _mm_mul_ps(_mm_shuffle_ps(qv, qv, _MM_SHUFFLE(0, 0, 0, 0)), _mm_load_ps(&m_matrix.front.x)),
                _mm_mul_ps(_mm_shuffle_ps(qv, qv, _MM_SHUFFLE(1, 1, 1, 1)), _mm_load_ps(&m_matrix.up.x))),
            _mm_mul_ps(_mm_shuffle_ps(qv, qv, _MM_SHUFFLE(2, 2, 2, 2)), _mm_load_ps(&m_matrix.right.x))),
        _mm_load_ps(&m_matrix.position.x));
    const __m128 a = _mm_load_ps(&pA.x);
    // pA's w lane alone, carried into both stored results.
    const __m128 aw = _mm_andnot_ps(xyz, a);
    _mm_store_ps(&m_diff[index].x, _mm_or_ps(_mm_and_ps(_mm_sub_ps(a, pB), xyz), aw));
    _mm_store_ps(&m_sum[index].x, _mm_or_ps(_mm_and_ps(_mm_add_ps(a, pB), xyz), aw));
}

// Swaps a whole slot, difference and sum together, so the pair recovered for A and B stays
// consistent.
void dgMinkowskiSolver::swapVertices(int32_t i, int32_t j) {
    const dgVector d(m_diff[i]);
    const dgVector s(m_sum[i]);
    m_diff[i] = m_diff[j];
    m_sum[i] = m_sum[j];
    m_diff[j] = d;
    m_sum[j] = s;
}

// Keeps the signed volume at or below zero. Each kFaceTable row is an even permutation of (0, 1,
// 2, 3), so every face's normal (b - a) x (c - a) then points away from its opposite vertex. A
// flat tetrahedron of volume zero is left as it is.
void dgMinkowskiSolver::orientTetrahedron() {
    if (tetraVolume(m_diff) > 0.0f) {
        swapVertices(1, 2);
    }
}

// Fills slots 0 to 3 with a tetrahedron of the difference and lays out records 0 to 11 from
// kTetrahedron. The thresholds compare squared edge length, squared cross product (four times the
// squared area) and the triple product (six times the volume).
void dgMinkowskiSolver::buildTetrahedron() {
    const float kMinEdge2 = 1.0f / 128.0f;
    const float kMinArea2 = 1.0f / 512.0f;
    const float kMinVolume = 1.0f / 512.0f;
    const dgVector* const dirs = dgSearchDirections;
    // A's support along the search directions is the same for every pair.
    const dgVector* const keptA = m_collision0->searchSupports();
    // Takes slot index's support along search direction k, reusing A's stored support for that
    // direction when the shape keeps one.
    auto support = [&](int32_t k, int32_t index) {
        if (keptA) {
            placeSupportVertex(keptA[k], dirs[k], index);
        } else {
            calcSupportVertex(dirs[k], index);
        }
    };

    // Slot 0 always comes from direction 0. Each later slot takes the first unused direction that
    // clears its threshold, and i carries over between the loops, so no direction serves two slots
    // in this pass.
    support(0, 0);
    bool done = false;
    int32_t i = 1;
    for (; i < 14; i++) {
        support(i, 1);
        const dgVector e1(m_diff[1] - m_diff[0]);
        if ((e1 % e1) > kMinEdge2) {
            i++;
            done = true;
            break;
        }
    }
    if (done) {
        done = false;
        for (; i < 14; i++) {
            support(i, 2);
            const dgVector c((m_diff[1] - m_diff[0]).cross(m_diff[2] - m_diff[0]));
            if ((c % c) > kMinArea2) {
                i++;
                done = true;
                break;
            }
        }
    }
    if (done) {
        done = false;
        for (; i < 14; i++) {
            support(i, 3);
            if (std::fabs(tetraVolume(m_diff)) > kMinVolume) {
                done = true;
                break;
            }
        }
    }
    // Any failed step sends all three slots through an exhaustive pass. Each slot is tried against
    // directions 1 to 13 and gets the one with the largest value, given the slots already chosen.
    if (!done) {
        // Thin or degenerate difference: the widest choice of each vertex in
        // turn over the whole table.
        int32_t best = 1;
        float bestValue = -1.0f;
        for (int32_t k = 1; k < 14; k++) {
            support(k, 1);
            const dgVector e1(m_diff[1] - m_diff[0]);
            const float value = e1 % e1;
            if (value > bestValue) {
                bestValue = value;
                best = k;
            }
        }
        // The winning direction is taken again, since the scan left slot 1 holding the last
        // direction tried.
        support(best, 1);
        best = 1;
        bestValue = -1.0f;
        for (int32_t k = 1; k < 14; k++) {
            support(k, 2);
            const dgVector c((m_diff[1] - m_diff[0]).cross(m_diff[2] - m_diff[0]));
            const float value = c % c;
            if (value > bestValue) {
                bestValue = value;
                best = k;
            }
        }
        support(best, 2);
        best = 1;
        bestValue = -1.0f;
        for (int32_t k = 1; k < 14; k++) {
            support(k, 3);
            const float value = std::fabs(tetraVolume(m_diff));
            if (value > bestValue) {
                bestValue = value;
                best = k;
            }
        }
        support(best, 3);
    }

    // Four vertices now exist; refine and calcPenetrationFace both require this.
    m_vertexCount = 4;
    orientTetrahedron();

    // Unrolled, the table's entries fold into constant offsets.
#pragma GCC unroll 12
    for (int32_t i = 0; i < 12; i++) {
        // Only links, faces and start vertices are set. Planes come later from addFacePlane, so
        // m_planeCount restarts at zero.
        dgMinkowskiEdge& e = m_edges[i];
        e.m_face = kTetrahedron.face[i];
        e.m_vertex = kTetrahedron.vertex[i];
        e.m_inHeap = 0;
        e.m_next = &m_edges[kTetrahedron.next[i]];
        e.m_prev = &m_edges[kTetrahedron.prev[i]];
        e.m_twin = &m_edges[kTetrahedron.twin[i]];
    }
    m_edgeCount = 12;
    m_planeCount = 0;
}

// Returns 1 when a face of the walked tetrahedron separates point from the difference, 2 when
// point lies behind every usable face, and 0 on an unusable placement, a non-finite support or a
// non-finite point. With the origin as point, 2 means the shapes overlap.
int32_t dgMinkowskiSolver::calcSeparatingFace(dgMinkowskiEdge*& face, const dgVector& point) {
    // Cleared first so that a failure leaves no tetrahedron for refineSeparatingFace or
    // calcPenetrationFace to reuse.
    m_vertexCount = 0;
    if (!placementUsable()) {
        return 0;
    }
    buildTetrahedron();
    for (int32_t i = 0; i < 4; i++) {
        if (!isFinite(m_diff[i])) {
            return 0;
        }
    }
    // The placement has just passed its test.
    return isFinite(point) ? refine(face, point) : 0;
}

// Continues the walk from the tetrahedron an earlier call left, with a new point; it needs that
// earlier call to have built four vertices.
int32_t dgMinkowskiSolver::refineSeparatingFace(dgMinkowskiEdge*& face, const dgVector& point) {
    if ((m_vertexCount < 4) || !placementUsable() || !isFinite(point)) {
        return 0;
    }
    return refine(face, point);
}

// Each step takes the face with the greatest positive height of point over its plane. It fetches
// the support along that face's normal into slot 4 and either accepts the face or moves the
// tetrahedron past it toward point.
int32_t dgMinkowskiSolver::refine(dgMinkowskiEdge*& face, const dgVector& point) {
    dgMinkowskiEdge* chosen = &m_edges[0];
    const __m128 px = _mm_set1_ps(point.x);
    const __m128 py = _mm_set1_ps(point.y);
    const __m128 pz = _mm_set1_ps(point.z);
    for (int32_t iteration = 0; iteration < kSeparatingIterations; iteration++) {
        // The four faces side by side, face k in lane k: its unit normal
        // (b - a) x (c - a) and the point's height over it, each lane by the
        // operations dgPackedCross and dgPackedDot make on one face, so to the
        // bit what the faces give one at a time.
        __m128 x = _mm_load_ps(&m_diff[0].x);
        __m128 y = _mm_load_ps(&m_diff[1].x);
        __m128 z = _mm_load_ps(&m_diff[2].x);
        __m128 w = _mm_load_ps(&m_diff[3].x);
        // After the transpose, x holds the four vertices' x coordinates in lanes 0 to 3, and the
        // same for y, z and w.
        _MM_TRANSPOSE4_PS(x, y, z, w);
        // kCornerShuffle[0] puts into lane k the coordinate of face k's first corner: vertices 0,
        // 1, 0, 2 for faces 0 to 3.
        const __m128 ax = _mm_shuffle_ps(x, x, kCornerShuffle[0]);
        const __m128 ay = _mm_shuffle_ps(y, y, kCornerShuffle[0]);
        const __m128 az = _mm_shuffle_ps(z, z, kCornerShuffle[0]);
        const __m128 ux = _mm_sub_ps(_mm_shuffle_ps(x, x, kCornerShuffle[1]), ax);
        const __m128 uy = _mm_sub_ps(_mm_shuffle_ps(y, y, kCornerShuffle[1]), ay);
        const __m128 uz = _mm_sub_ps(_mm_shuffle_ps(z, z, kCornerShuffle[1]), az);
        const __m128 vx = _mm_sub_ps(_mm_shuffle_ps(x, x, kCornerShuffle[2]), ax);
        const __m128 vy = _mm_sub_ps(_mm_shuffle_ps(y, y, kCornerShuffle[2]), ay);
        const __m128 vz = _mm_sub_ps(_mm_shuffle_ps(z, z, kCornerShuffle[2]), az);
        const __m128 nx = _mm_sub_ps(_mm_mul_ps(uy, vz), _mm_mul_ps(uz, vy));
        const __m128 ny = _mm_sub_ps(_mm_mul_ps(uz, vx), _mm_mul_ps(ux, vz));
        const __m128 nz = _mm_sub_ps(_mm_mul_ps(ux, vy), _mm_mul_ps(uy, vx));
        const __m128 n2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz));
        // Bit k is set when face k's normal is long enough. Lanes that fail may hold infinities or
        // NaN after the division and are never read.
        const int32_t usable = _mm_movemask_ps(_mm_cmpgt_ps(n2, _mm_set1_ps(kMinNormal2)));
        const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(n2));
        const __m128 mx = _mm_mul_ps(nx, inverse);
        const __m128 my = _mm_mul_ps(ny, inverse);
        const __m128 mz = _mm_mul_ps(nz, inverse);
        dgVector unitX;
        dgVector unitY;
        dgVector unitZ;
        dgVector distances;
        _mm_store_ps(&unitX.x, mx);
        _mm_store_ps(&unitY.x, my);
        _mm_store_ps(&unitZ.x, mz);
        _mm_store_ps(&distances.x, _mm_add_ps(_mm_add_ps(_mm_mul_ps(mx, _mm_sub_ps(px, ax)),
                                                         _mm_mul_ps(my, _mm_sub_ps(py, ay))),
                                              _mm_mul_ps(mz, _mm_sub_ps(pz, az))));
        // The best distance starts at zero, so only faces with point strictly outside compete.
        int32_t best = -1;
        float bestDistance = 0.0f;
        for (int32_t k = 0; k < 4; k++) {
            if (((usable >> k) & 1) && (distances[k] > bestDistance)) {
                bestDistance = distances[k];
                best = k;
            }
        }
        // point is on or inside every usable face.
        if (best < 0) {
            return 2;
        }
        chosen = &m_edges[best];
        const dgVector bestNormal(unitX[best], unitY[best], unitZ[best], 0.0f);
        calcSupportVertex(bestNormal, 4);
        const dgVector& a = m_diff[kFaceTable[best][0]];
        // How far the support reaches past the chosen face. A gap below the tolerance means the
        // face lies on the difference's boundary, so its plane separates.
        const float gap = bestNormal % (m_diff[4] - a);
        // The tolerance loosens from 1e-6 to 1e-4 after 17 steps, so a slowly creeping walk still
        // ends with a face.
        const float tolerance = (iteration < 17) ? 1e-6f : 1e-4f;
        if (gap < tolerance) {
            face = chosen;
            return 1;
        }
        // A gap under 0.001 whose support repeats an existing vertex (squared distance below 1e-6)
        // makes no progress, so the face is accepted too.
        if (gap < 0.001f) {
            for (int32_t j = 0; j < 4; j++) {
                const dgVector d(m_diff[4] - m_diff[j]);
                if ((d % d) < 1e-6f) {
                    face = chosen;
                    return 1;
                }
            }
        }
        // The support point replaces the vertex behind the face; the face's
        // other two swap so that the faces keep facing out. The search never
        // changes the tetrahedron's half-edges, so the face's corners are
        // its row of the table.
        const int32_t opposite = kFaceTable[best][3];
        // Slot 4 was only scratch; its contents now take over the vertex behind the face.
        m_diff[opposite] = m_diff[4];
        m_sum[opposite] = m_sum[4];
        swapVertices(kFaceTable[best][1], kFaceTable[best][2]);
        orientTetrahedron();
    }

    // Reached only after all iterations: the last chosen face is rebuilt from its records and must
    // pass one more support test with the 0.001 bound; otherwise the answer is 0.
    const dgVector& p = m_diff[chosen->m_vertex];
    const dgVector cross((m_diff[chosen->m_next->m_vertex] - p).cross(m_diff[chosen->m_prev->m_vertex] - p));
    const float n2 = cross % cross;
    if (!(n2 > kMinNormal2)) {
        return 0;
    }
    dgVector n(cross.scale(-1.0f / std::sqrt(n2)));
    n.w = 0.0f;
    calcSupportVertex(n, 4);
    if ((n % (m_diff[4] - p)) < 0.001f) {
        face = chosen;
        return 1;
    }
    return 0;
}

// Reuses a released plane before taking a new slot; nullptr when both run out. The free list's
// link pointer is stored in the first bytes of the released plane itself.
dgPlane* dgMinkowskiSolver::takePlane() {
    if (m_freePlanes) {
        dgPlane* plane = m_freePlanes;
        std::memcpy(&m_freePlanes, static_cast<void*>(plane), sizeof(m_freePlanes));
        m_freePlaneCount--;
        return plane;
    }
    if (m_planeCount < kMaxPlanes) {
        return &m_planes[m_planeCount++];
    }
    return nullptr;
}

// Threads the plane at index onto the free list by writing the current head into its bytes.
void dgMinkowskiSolver::releasePlane(int32_t index) {
    DG_ASSERT((index >= 0) && (index < m_planeCount));
    dgPlane* plane = &m_planes[index];
    std::memcpy(static_cast<void*>(plane), &m_freePlanes, sizeof(m_freePlanes));
    m_freePlanes = plane;
    m_freePlaneCount++;
}

// Reuses a released record, linked through m_next, before taking a new one; nullptr when kMaxEdges
// records are in use and none is free.
dgMinkowskiEdge* dgMinkowskiSolver::takeEdge() {
    if (m_freeEdges) {
        dgMinkowskiEdge* edge = m_freeEdges;
        m_freeEdges = edge->m_next;
        m_freeEdgeCount--;
        return edge;
    }
    if (m_edgeCount < kMaxEdges) {
        return &m_edges[m_edgeCount++];
    }
    return nullptr;
}

// A record the heap still names must never be released. The negative face marks the record as
// outside the mesh.
void dgMinkowskiSolver::releaseEdge(dgMinkowskiEdge* edge) {
    DG_ASSERT(!edge->m_inHeap);
    edge->m_face = dgMinkowskiEdge::kCollected;
    edge->m_next = m_freeEdges;
    m_freeEdges = edge;
    m_freeEdgeCount++;
}

// Gives the face starting at edge a plane slot and writes that slot into all three of its records.
// Returns -1 only when no slot is left. A normal with squared length above kMinNormal2 is
// normalised, and w = -n · p0 makes evaluate(origin) the origin's signed height over the face.
int32_t dgMinkowskiSolver::addFacePlane(dgMinkowskiEdge* edge, bool& valid) {
    valid = false;
    dgPlane* plane = takePlane();
    if (!plane) {
        return -1;
    }
    const __m128 p0 = _mm_load_ps(&m_diff[edge->m_vertex].x);
    const __m128 n = dgPackedCross(_mm_sub_ps(_mm_load_ps(&m_diff[edge->m_next->m_vertex].x), p0),
                                 _mm_sub_ps(_mm_load_ps(&m_diff[edge->m_prev->m_vertex].x), p0));
    const float n2 = dgPackedDot(n, n);
    if (n2 > kMinNormal2) {
        const __m128 unit = _mm_mul_ps(n, _mm_set1_ps(1.0f / std::sqrt(n2)));
        _mm_store_ps(&plane->x, unit);
        plane->w = -dgPackedDot(unit, p0);
        valid = true;
    } else {
        // Kept in the mesh with its plane through the origin side, never
        // queued: it sees no vertex strongly enough to be deleted for it.
        _mm_store_ps(&plane->x, n);
        plane->w = 0.0f;
    }
    // The slot index is the plane's offset in m_planes and fits int16_t because it is below
    // kMaxPlanes.
    const int16_t index = int16_t(plane - m_planes);
    edge->m_face = index;
    edge->m_next->m_face = index;
    edge->m_prev->m_face = index;
    return index;
}

// One expansion step around the vertex newVertex, seen from face. All checks
// come before the first change: when the visible region is not a disc or
// the pools or the heap cannot take the new cone, the polytope is left as it
// was and false comes back.
bool dgMinkowskiSolver::expand(dgMinkowskiEdge* face, int32_t newVertex, dgExpansion& work, int32_t heapRoom) {
    // Depth-first flood from face: a neighbouring face is deleted when apex is strictly above its
    // plane, so faces the apex merely touches stay.
    const dgVector& apex = m_diff[newVertex];
    work.deletedCount = 0;
    work.collectedCount = 0;
    work.horizonCount = 0;
    int32_t stackCount = 0;
    bool ok = true;

    // Marks all three records of a face deleted and stacks them for the twin test. The stored
    // plane slot lets a failed step put the face back.
    auto deleteFace = [&](dgMinkowskiEdge* e) {
        if (work.deletedCount >= kMaxPlanes) {
            ok = false;
            return;
        }
        DG_ASSERT((e->m_next->m_next->m_next == e) && (e->m_face >= 0));
        work.deletedFaces[work.deletedCount] = e;
        work.deletedPlanes[work.deletedCount] = e->m_face;
        work.deletedCount++;
        dgMinkowskiEdge* x = e;
        for (int32_t j = 0; j < 3; j++) {
            x->m_face = dgMinkowskiEdge::kDeleted;
            work.stack[stackCount++] = x;
            x = x->m_next;
        }
    };

    deleteFace(face);
    while (ok && (stackCount > 0)) {
        // Records already paired as inner edges carry kCollected and are skipped.
        dgMinkowskiEdge* x = work.stack[--stackCount];
        if (x->m_face != dgMinkowskiEdge::kDeleted) {
            continue;
        }
        dgMinkowskiEdge* t = x->m_twin;
        // Both sides deleted: an inner edge, recorded once through x.
        if (t->m_face == dgMinkowskiEdge::kDeleted) {
            x->m_face = dgMinkowskiEdge::kCollected;
            t->m_face = dgMinkowskiEdge::kCollected;
            work.collected[work.collectedCount++] = x;
        } else if (t->m_face >= 0) {
            if (m_planes[t->m_face].evaluate(apex) > 0.0f) {
                deleteFace(t);
            } else {
                work.horizon[work.horizonCount++] = x;
            }
        }
    }

    const int32_t horizonCount = work.horizonCount;
    if (ok) {
        // The visible faces must form a disc: Euler characteristic 1 and a
        // boundary that passes each of its vertices once.
        std::memset(work.marks, 0, sizeof(work.marks));
        int32_t vertexCount = 0;
        for (int32_t i = 0; i < work.deletedCount; i++) {
            const dgMinkowskiEdge* x = work.deletedFaces[i];
            for (int32_t j = 0; j < 3; j++) {
                if (!work.marks[x->m_vertex]) {
                    work.marks[x->m_vertex] = 1;
                    vertexCount++;
                }
                x = x->m_next;
            }
        }
        int32_t boundaryVertices = 0;
        for (int32_t i = 0; i < horizonCount; i++) {
            const int32_t v = work.horizon[i]->m_vertex;
            if (work.marks[v] == 1) {
                work.marks[v] = 2;
                boundaryVertices++;
            }
        }
        // V - E + F over the deleted faces, with E counting inner and horizon edges once each. One
        // triangle gives 3 - 3 + 1 = 1. Two triangles sharing an edge give 4 - (1 + 4) + 2 = 1.
        const int32_t euler = vertexCount - (work.collectedCount + horizonCount) + work.deletedCount;
        ok = (euler == 1) && (boundaryVertices == horizonCount) && (horizonCount >= 3);
    }
    if (ok) {
        // Horizon records the heap names need one fresh copy each.
        int32_t copies = 0;
        for (int32_t i = 0; i < horizonCount; i++) {
            copies += work.horizon[i]->m_inHeap;
        }
        int32_t released = 0;
        for (int32_t i = 0; i < work.collectedCount; i++) {
            // Each inner pair frees its records that the heap does not name: 2, 1 or 0.
            released += 2 - work.collected[i]->m_inHeap - work.collected[i]->m_twin->m_inHeap;
        }
        // Counts what the cone needs against what will be free after the commit: one plane per
        // horizon edge, two new records per horizon edge plus the copies, and one heap entry per
        // new face.
        const int32_t planesFree = (kMaxPlanes - m_planeCount) + m_freePlaneCount + work.deletedCount;
        const int32_t edgesFree = (kMaxEdges - m_edgeCount) + m_freeEdgeCount + released;
        ok = (planesFree >= horizonCount) && (edgesFree >= 2 * horizonCount + copies) &&
             (heapRoom >= horizonCount);
    }
    if (!ok) {
        // Undo: every record of each deleted face gets its old plane slot back. Collected and
        // horizon marks disappear with it.
        for (int32_t i = 0; i < work.deletedCount; i++) {
            dgMinkowskiEdge* x = work.deletedFaces[i];
            for (int32_t j = 0; j < 3; j++) {
                x->m_face = work.deletedPlanes[i];
                x = x->m_next;
            }
        }
        return false;
    }

    // Commit: nothing below can run out.
    for (int32_t i = 0; i < work.deletedCount; i++) {
        releasePlane(work.deletedPlanes[i]);
    }
    // Unlink each inner pair, merging the loops of its two faces. A record a
    // heap entry still names is left out of the free list for good (its
    // negative face makes the entry a no-op), so no entry ever points at a
    // reused record.
    for (int32_t i = 0; i < work.collectedCount; i++) {
        // Removing edge pair x/t splices x's loop a→x→b and t's loop c→t→d into a→d and c→b. When
        // x and t follow each other directly, only one splice applies.
        dgMinkowskiEdge* x = work.collected[i];
        dgMinkowskiEdge* t = x->m_twin;
        dgMinkowskiEdge* a = x->m_prev;
        dgMinkowskiEdge* b = x->m_next;
        dgMinkowskiEdge* c = t->m_prev;
        dgMinkowskiEdge* d = t->m_next;
        if (b == t) {
            a->m_next = d;
            d->m_prev = a;
        } else if (d == x) {
            c->m_next = b;
            b->m_prev = c;
        } else {
            a->m_next = d;
            d->m_prev = a;
            c->m_next = b;
            b->m_prev = c;
        }
        if (!x->m_inHeap) {
            releaseEdge(x);
        }
        if (!t->m_inHeap) {
            releaseEdge(t);
        }
    }

    // The horizon loop, in order; records the heap still names are replaced
    // in the mesh by fresh copies (the heap's entry then finds a deleted
    // face).
    dgMinkowskiEdge* h = work.horizon[0];
    for (int32_t i = 0; i < horizonCount; i++) {
        DG_ASSERT((h->m_face == dgMinkowskiEdge::kDeleted) && (h->m_twin->m_face >= 0));
        work.loop[i] = h;
        h = h->m_next;
    }
    DG_ASSERT(h == work.horizon[0]);
    for (int32_t i = 0; i < horizonCount; i++) {
        dgMinkowskiEdge* old = work.loop[i];
        if (!old->m_inHeap) {
            continue;
        }
        // The resource check guaranteed this record. The copy takes over old's links and twin, so
        // old keeps its deleted face and its heap entry is skipped when popped.
        dgMinkowskiEdge* copy = takeEdge();
        DG_ASSERT(copy);
        *copy = *old;
        copy->m_inHeap = 0;
        copy->m_prev->m_next = copy;
        copy->m_next->m_prev = copy;
        copy->m_twin->m_twin = copy;
        work.loop[i] = copy;
    }

    // The cone: face i is (horizon start, horizon end, apex).
    dgMinkowskiEdge* toApex[kMaxEdges];
    dgMinkowskiEdge* fromApex[kMaxEdges];
    for (int32_t i = 0; i < horizonCount; i++) {
        toApex[i] = takeEdge();
        fromApex[i] = takeEdge();
        DG_ASSERT(toApex[i] && fromApex[i]);
    }
    for (int32_t i = 0; i < horizonCount; i++) {
        dgMinkowskiEdge* e = work.loop[i];
        dgMinkowskiEdge* up = toApex[i];
        dgMinkowskiEdge* down = fromApex[i];
        const int32_t next = (i + 1 < horizonCount) ? i + 1 : 0;
        up->m_vertex = work.loop[next]->m_vertex;
        up->m_inHeap = 0;
        down->m_vertex = uint16_t(newVertex);
        down->m_inHeap = 0;
        e->m_next = up;
        up->m_prev = e;
        up->m_next = down;
        down->m_prev = up;
        down->m_next = e;
        e->m_prev = down;
        // Neighbouring cone faces share the edge from v_(i+1) to apex, so toApex[i] pairs with
        // fromApex[i + 1], wrapping at the end.
        up->m_twin = fromApex[next];
        fromApex[next]->m_twin = up;
    }
    // The new faces' records carry no plane yet. The caller must give them one with addFacePlane
    // before the next expansion.
    return true;
}

// Needs the tetrahedron a separating search left. Returns the face whose plane the difference does
// not pass by more than kPenetrationTolerance, or a fallback face when a limit or a failed step
// stops the growth, or nullptr when the heap empties. The returned face's plane is in
// m_planes[e->m_face].
dgMinkowskiEdge* dgMinkowskiSolver::calcPenetrationFace() {
    if (m_vertexCount < 4) {
        return nullptr;
    }
    // Keeps the twelve tetrahedron records and empties everything else. Slots 0 to 3 keep the
    // vertices refine left.
    m_edgeCount = 12;
    m_planeCount = 0;
    m_freePlanes = nullptr;
    m_freeEdges = nullptr;
    m_freePlaneCount = 0;
    m_freeEdgeCount = 0;

    dgExpansion work;
    dgExpansion::Heap heap(work.heapStorage, kHeapCapacity);
    // Gives a face its plane and queues it under w only when the normal is usable and the heap has
    // room; degenerate faces stay in the mesh unqueued.
    auto queueFace = [&](dgMinkowskiEdge* e) {
        bool valid;
        const int32_t slot = addFacePlane(e, valid);
        DG_ASSERT(slot >= 0);
        if (valid && (heap.getCount() < kHeapCapacity)) {
            e->m_inHeap = 1;
            heap.push(e, m_planes[slot].w);
        }
    };
    for (int32_t k = 0; k < 4; k++) {
        queueFace(&m_edges[k]);
    }

    // The face a limit answers with: the best face met after the 24th
    // vertex, else the popped face's own.
    bool haveBest = false;
    dgPlane bestPlane(0.0f, 0.0f, 0.0f, -1e10f);
    dgVector bestDiff[3];
    dgVector bestSum[3];
    // Writes the recorded best face's corners over the popped face's three vertex slots and puts
    // its plane in the popped face's slot. The returned record then carries that face even though
    // its neighbours may no longer match.
    auto fallback = [&](dgMinkowskiEdge* e, int16_t slot, const dgPlane& ownPlane) {
        dgMinkowskiEdge* ring[3] = {e, e->m_next, e->m_prev};
        if (haveBest) {
            for (int32_t j = 0; j < 3; j++) {
                m_diff[ring[j]->m_vertex] = bestDiff[j];
                m_sum[ring[j]->m_vertex] = bestSum[j];
            }
        }
        m_planes[slot] = haveBest ? bestPlane : ownPlane;
        e->m_face = slot;
        return e;
    };

    while (!heap.isEmpty()) {
        dgMinkowskiEdge* e = heap.getTopValue();
        heap.pop();
        e->m_inHeap = 0;
        // Entries for deleted or replaced faces carry a negative face and are dropped.
        if (e->m_face < 0) {
            continue;
        }
        const int16_t slot = e->m_face;
        const dgPlane plane(m_planes[slot]);
        if (m_vertexCount >= kMaxVertices) {
            DG_ASSERT(!"vertex pool passed its stop mark");
            return fallback(e, slot, plane);
        }
        // New vertices follow the four corners, so the first one overwrites refine's scratch slot
        // 4.
        const int32_t index = m_vertexCount;
        calcSupportVertex(dgVector(plane.x, plane.y, plane.z, 0.0f), index);
        // The support's height over the face's plane: how far the difference reaches beyond the
        // face.
        const float distance = plane.evaluate(m_diff[index]);
        m_vertexCount++;

        // Once more than kBestAfterVertices vertices exist, the face with the greatest negative w
        // is recorded, i.e. the origin lies behind it and closest to its plane.
        if ((m_vertexCount > kBestAfterVertices) && (plane.w > bestPlane.w) && (plane.w < 0.0f)) {
            haveBest = true;
            bestPlane = plane;
            const dgMinkowskiEdge* ring[3] = {e, e->m_next, e->m_prev};
            for (int32_t j = 0; j < 3; j++) {
                bestDiff[j] = m_diff[ring[j]->m_vertex];
                bestSum[j] = m_sum[ring[j]->m_vertex];
            }
        }
        if ((m_vertexCount > kStopVertices) || (m_edgeCount > kStopEdges) || (m_planeCount > kStopPlanes) ||
            (heap.getCount() > kStopHeap)) {
            return fallback(e, slot, plane);
        }
        // The support no longer passes the face by the tolerance, so this face is the answer.
        if (distance < kPenetrationTolerance) {
            return e;
        }
        if (!isFinite(m_diff[index]) ||
            !expand(e, index, work, kHeapCapacity - heap.getCount())) {
            return fallback(e, slot, plane);
        }
        for (int32_t i = 0; i < work.horizonCount; i++) {
            queueFace(work.loop[i]);
        }
    }
    return nullptr;
}

// Consistency test of the live mesh: every record with a face needs a valid plane slot, a mutual
// live twin that starts where it ends, and a three-record ring on one face. Faces whose plane is
// within 1e-3 of unit squared length must have every live vertex within tolerance below them. It
// is quadratic in the record count.
bool dgMinkowskiSolver::checkPolytope(float tolerance) const {
    for (int32_t i = 0; i < m_edgeCount; i++) {
        const dgMinkowskiEdge& e = m_edges[i];
        if (e.m_face < 0) {
            continue;
        }
        if ((e.m_face >= m_planeCount) || !e.m_twin || (e.m_twin->m_twin != &e) || (e.m_twin->m_face < 0)) {
            return false;
        }
        if ((e.m_twin->m_vertex != e.m_next->m_vertex) || (e.m_next->m_prev != &e) || (e.m_prev->m_next != &e)) {
            return false;
        }
        if ((e.m_next->m_next->m_next != &e) || (e.m_next->m_face != e.m_face) || (e.m_prev->m_face != e.m_face)) {
            return false;
        }
        const dgPlane& plane = m_planes[e.m_face];
        const float n2 = plane % plane;
        if (std::fabs(n2 - 1.0f) > 1e-3f) {
            continue;
        }
        for (int32_t j = 0; j < m_edgeCount; j++) {
            if ((m_edges[j].m_face >= 0) && (plane.evaluate(m_diff[m_edges[j].m_vertex]) > tolerance)) {
                return false;
            }
        }
    }
    return true;
}

// Copies a slot's difference and sum together.
void dgMinkowskiSolver::moveSlot(int32_t from, int32_t to) {
    m_diff[to] = m_diff[from];
    m_sum[to] = m_sum[from];
}

// Slots 4 and 5 hold a segment of the difference. It is cut to its part nearest the origin, and
// m_vertexCount is set to 4 plus the points kept. Example: a = (1,1,0), b = (-1,1,0) gives t = 2/4
// = 0.5, v = (0,1,0), weights 0.5 and 0.5.
void dgMinkowskiSolver::reduceSegment(dgVector& v, dgSimplexWeights& weights) {
    const dgVector& a = m_diff[4];
    const dgVector ab(m_diff[5] - a);
    const float t = -(a % ab) / ((ab % ab) + 1e-24f);
    // The nearest point lies at or beyond b, so only b is kept and moved into slot 4.
    if (t >= 1.0f) {
        moveSlot(5, 4);
        v = m_diff[4];
        weights.w[0] = 1.0f;
        m_vertexCount = 5;
    } else if (t < 0.0f) {
        v = a;
        weights.w[0] = 1.0f;
        m_vertexCount = 5;
    } else {
        v = a + ab.scale(t);
        weights.w[0] = 1.0f - t;
        weights.w[1] = t;
        m_vertexCount = 6;
    }
}

// Slots 4 to 6 hold a triangle. The kept vertices move to the front in region order with their
// weights. Copying through buffers keeps a read from seeing a slot already overwritten.
void dgMinkowskiSolver::reduceTriangle(dgVector& v, dgSimplexWeights& weights) {
    const dgTriangleRegion r = closestOnTriangle(m_diff[4], m_diff[5], m_diff[6]);
    dgVector diff[3];
    dgVector sum[3];
    for (int32_t j = 0; j < r.count; j++) {
        diff[j] = m_diff[4 + r.kept[j]];
        sum[j] = m_sum[4 + r.kept[j]];
    }
    for (int32_t j = 0; j < r.count; j++) {
        m_diff[4 + j] = diff[j];
        m_sum[4 + j] = sum[j];
        weights.w[j] = r.weights[j];
    }
    v = r.point;
    m_vertexCount = 4 + r.count;
}

// Slots 4 to 7 hold a tetrahedron. It is oriented like orientTetrahedron, and the face whose
// nearest point is closest to the origin among the faces the origin lies outside of becomes the
// new triangle.
void dgMinkowskiSolver::reduceTetrahedron(dgVector& v, dgSimplexWeights& weights) {
    const dgVector* const q = &m_diff[4];
    if ((((q[1] - q[0]).cross(q[2] - q[0])) % (q[3] - q[0])) > 0.0f) {
        swapVertices(5, 6);
    }
    int32_t best = -1;
    float bestDist2 = 1e20f;
    for (int32_t k = 0; k < 4; k++) {
        const dgVector& a = q[kFaceTable[k][0]];
        const dgVector& b = q[kFaceTable[k][1]];
        const dgVector& c = q[kFaceTable[k][2]];
        // With outward normals, n · a >= 0 places the origin on or behind this face.
        if ((((b - a).cross(c - a)) % a) >= 0.0f) {
            // The origin is not on this face's outer side.
            continue;
        }
        const dgTriangleRegion r = closestOnTriangle(a, b, c);
        const float dist2 = r.point % r.point;
        if (dist2 < bestDist2) {
            bestDist2 = dist2;
            best = k;
        }
    }
    // The origin is outside no face, so it lies inside the tetrahedron and the bodies overlap. A
    // count of 8 is the signal dgClosestPoints stops on.
    if (best < 0) {
        m_vertexCount = 8;
        return;
    }
    dgVector diff[3];
    dgVector sum[3];
    for (int32_t j = 0; j < 3; j++) {
        // The best face's corners move to slots 4 to 6 in their kFaceTable order, and
        // reduceTriangle recomputes their region.
        diff[j] = m_diff[4 + kFaceTable[best][j]];
        sum[j] = m_sum[4 + kFaceTable[best][j]];
    }
    for (int32_t j = 0; j < 3; j++) {
        m_diff[4 + j] = diff[j];
        m_sum[4 + j] = sum[j];
    }
    reduceTriangle(v, weights);
}

// Nearest points of two separated bodies, written to point0 (on body0), point1 (on body1) and
// normal, all in world space. Returns 0 when no separating face is found, when the bodies overlap
// or when the descent degenerates.
int32_t dgClosestPoints(dgBody* body0, dgBody* body1, float* point0, float* point1, float* normal) {
    dgMinkowskiSolver solver(body0, body1);
    dgMinkowskiEdge* face = nullptr;
    const dgVector origin(0.0f, 0.0f, 0.0f, 1.0f);
    // The origin with w = 1 as the point: only a separating face (answer 1) gives a start.
    if (solver.calcSeparatingFace(face, origin) != 1) {
        return 0;
    }
    // The separating face's corners come from slots 0 to 3 and move into slots 4 to 6, which the
    // descent owns.
    const int32_t corners[3] = {face->m_vertex, face->m_next->m_vertex, face->m_prev->m_vertex};
    for (int32_t j = 0; j < 3; j++) {
        solver.moveSlot(corners[j], 4 + j);
    }
    dgMinkowskiSolver::dgSimplexWeights weights;
    dgVector v;
    solver.reduceTriangle(v, weights);

    dgVector dir(0.0f, 0.0f, 0.0f, 0.0f);
    for (int32_t iteration = 0; iteration < kClosestIterations; iteration++) {
        if (solver.m_vertexCount >= 8) {
            return 0;
        }
        const float length2 = v % v;
        if (!(length2 > 0.0f) || !std::isfinite(length2)) {
            // Touching (or nothing sensible left): no separation to report.
            return 0;
        }
        const dgVector previous(dir);
        // v is the simplex's point nearest the origin, so dir = -v / |v| points from A's candidate
        // toward B's.
        dir = v.scale(-1.0f / std::sqrt(length2));
        dir.w = 0.0f;
        float gap = 0.0f;
        // If dir turned less than about 1.8 degrees from the last step (dot of at least 0.9995),
        // the support is skipped. gap stays 0 and the loop ends.
        if ((dir % previous) < 0.9995f) {
            const int32_t slot = solver.m_vertexCount;
            solver.calcSupportVertex(dir, slot);
            gap = (solver.m_diff[slot] - v) % dir;
        }
        // Stops when the new support gains less than 0.0005 along dir, or when the gap is NaN.
        if (!(gap >= 0.0005f)) {
            break;
        }
        // The new support joins the simplex, and the new count picks the reduction: 6 a segment, 7
        // a triangle, 8 a tetrahedron.
        solver.m_vertexCount++;
        switch (solver.m_vertexCount) {
            case 6:
                solver.reduceSegment(v, weights);
                break;
            case 7:
                solver.reduceTriangle(v, weights);
                break;
            default:
                solver.reduceTetrahedron(v, weights);
                break;
        }
    }
    if (solver.m_vertexCount >= 8) {
        return 0;
    }

    dgVector s(0.0f, 0.0f, 0.0f, 0.0f);
    dgVector d(0.0f, 0.0f, 0.0f, 0.0f);
    // Weighted sums over the kept slots: s = A + B and d = A - B at the nearest point.
    for (int32_t j = 4; j < solver.m_vertexCount; j++) {
        s += solver.m_sum[j].scale(weights.w[j - 4]);
        d += solver.m_diff[j].scale(weights.w[j - 4]);
    }
    const dgMatrix& matrix = body0->m_collisionMatrix;
    // Half of s + d is A's point and half of s - d is B's. Both are in body0's shape frame and go
    // to world space through body0's collision matrix.
    const dgVector pA(matrix.transformVector((s + d).scale(0.5f)));
    const dgVector pB(matrix.transformVector((s - d).scale(0.5f)));
    // The normal is only rotated, not translated, because dir is a direction.
    const dgVector n(matrix.rotateVector(dir));
    for (int32_t j = 0; j < 3; j++) {
        point0[j] = pA[j];
        point1[j] = pB[j];
        normal[j] = n[j];
    }
    return 1;
}
