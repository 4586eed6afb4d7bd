/*
 * Holds a polygon soup as a flat vertex array, an index array of faces and an array of tree nodes,
 * where each node bounds its two sides along one of a fixed set of directions (left side below
 * m_leftMax, right side above m_rightMin). A leaf reference gives a position and a corner count in
 * the index array; the two entries before the position's previous one (position - 3 and position -
 * 2) are vertex indices of the face's box corners. deserialize reads the raw arrays, then
 * checkTree proves they form a tree and records its depth, which both walks use to reserve their
 * stacks. getFacesInAABB and getFacesOnRay walk from node 0 and hand faces to a callback until it
 * returns false.
 */
#include "dgDoublePlaneBSPPolygonSoup.h"

#include <cmath>
#include <cstring>

#include "dgAssert.h"
#include "dgMathUtils.h"
#include "dgMemory.h"
#include "dgWorkStack.h"

DG_IMPLEMENT_CLASS(dgDoublePlaneBSPPolygonSoup, dgPolygonSoupDatabase, "dgDoublePlaneBSPPolygonSoup");

namespace {

const float s = 0.707106f;
const float h = 0.5f;
const float t = 0.866025f;

// Stack entries a walk keeps on the caller's stack; deeper trees reserve a
// block once, sized from their depth.
constexpr int32_t kLocalStack = 64;

// Bytes of one vertex in the arrays and in the callbacks.
constexpr int32_t kVertexBytes = 3 * int32_t(sizeof(float));

// Reads exactly byteCount bytes (none for 0).
// Pieces never reach 4 GiB: the counts are bounded by dgBspMaxVertices and
// dgBspMaxIndexEntries.
bool dgReadPiece(dgDeserializeCallback read, void* userData, void* buffer, size_t byteCount) {
    // Only a debug build checks the bound; a release build truncates the count to 32 bits.
    DG_ASSERT(byteCount <= UINT32_MAX);
    // A short read fails the piece. A zero-byte piece succeeds without calling read, matching
    // dgWritePiece, which writes nothing for it.
    return (byteCount == 0) || (read(userData, buffer, uint32_t(byteCount)) == byteCount);
}

// Skipping empty pieces keeps the stream identical to what deserialize reads back, where a
// zero-byte piece consumes nothing.
void dgWritePiece(dgSerializeCallback write, void* userData, const void* buffer, size_t byteCount) {
    DG_ASSERT(byteCount <= UINT32_MAX);
    if (byteCount != 0) {
        write(userData, buffer, uint32_t(byteCount));
    }
}

}  // namespace

// Every row has unit length up to float rounding; a node's m_direction indexes this table, and
// checkTree rejects any index outside it.
const float dgBspDirections[dgBspDirectionCount][3] = {
    {1, 0, 0},  {0, 1, 0},  {0, 0, 1},  {s, s, 0},  {s, 0, s},  {0, s, s},  {s, -s, 0}, {s, 0, -s},
    {0, s, -s}, {s, -s, 0}, {s, 0, -s}, {0, s, -s}, {h, t, 0},  {t, h, 0},  {h, 0, t},  {t, 0, h},
    {0, h, t},  {0, t, h},  {h, -t, 0}, {t, -h, 0}, {h, 0, -t}, {t, 0, -h}, {0, -h, t}, {0, -t, h},
};

dgDoublePlaneBSPPolygonSoup::dgDoublePlaneBSPPolygonSoup()
    : m_indexCount(0),
      m_indexArray(nullptr),
      m_nodeArray(nullptr),
      m_nodeCount(0),
      m_treeDepth(0),
      m_boxMin(0.0f, 0.0f, 0.0f, 0.0f),
      m_boxMax(0.0f, 0.0f, 0.0f, 0.0f) {}

dgDoublePlaneBSPPolygonSoup::~dgDoublePlaneBSPPolygonSoup() {
    clear();
}

// Leaves the soup empty with a zero box; deserialize calls it first, so a failed load never keeps
// a previous soup's arrays.
void dgDoublePlaneBSPPolygonSoup::clear() {
    dgFree(m_indexArray);
    dgFree(m_nodeArray);
    m_indexArray = nullptr;
    m_nodeArray = nullptr;
    m_indexCount = 0;
    m_nodeCount = 0;
    m_treeDepth = 0;
    m_boxMin = dgVector(0.0f, 0.0f, 0.0f, 0.0f);
    m_boxMax = dgVector(0.0f, 0.0f, 0.0f, 0.0f);
    m_vertexStride = 0;
    clearVertices();
}

void dgDoublePlaneBSPPolygonSoup::getAABB(dgVector& boxMin, dgVector& boxMax) const {
    boxMin = m_boxMin;
    boxMax = m_boxMax;
}

// Stream layout is three counts (vertex, index, node), box min, box max, then the three arrays as
// raw bytes, in the order deserialize reads them back.
void dgDoublePlaneBSPPolygonSoup::serialize(dgSerializeCallback write, void* userData) const {
    const int32_t counts[3] = {m_vertexCount, m_indexCount, m_nodeCount};
    for (const int32_t& count : counts) {
        write(userData, &count, sizeof(count));
    }
    write(userData, &m_boxMin, sizeof(m_boxMin));
    write(userData, &m_boxMax, sizeof(m_boxMax));
    dgWritePiece(write, userData, m_vertexArray, size_t(m_vertexCount) * kVertexBytes);
    dgWritePiece(write, userData, m_indexArray, size_t(m_indexCount) * sizeof(int32_t));
    dgWritePiece(write, userData, m_nodeArray, size_t(m_nodeCount) * sizeof(dgBspNode));
}

// On any failure the soup is left cleared and false is returned.
bool dgDoublePlaneBSPPolygonSoup::deserialize(dgDeserializeCallback read, void* userData) {
    clear();
    int32_t counts[3];
    dgVector box[2];
    for (int32_t& count : counts) {
        if (!dgReadPiece(read, userData, &count, sizeof(count))) {
            return false;
        }
    }
    if (!dgReadPiece(read, userData, &box[0], sizeof(dgVector)) ||
        !dgReadPiece(read, userData, &box[1], sizeof(dgVector))) {
        return false;
    }
    const int32_t vertexCount = counts[0];
    const int32_t indexCount = counts[1];
    const int32_t nodeCount = counts[2];
    // Every face takes at least 6 entries and the tree has one node fewer
    // than faces; these bounds keep a damaged count from costing its claim.
    if ((vertexCount < 0) || (vertexCount > dgBspMaxVertices) || (indexCount < 0) ||
        (indexCount > dgBspMaxIndexEntries) || (nodeCount < 0) || (nodeCount > indexCount / 6)) {
        return false;
    }
    // A soup without a tree holds nothing at all.
    if ((nodeCount == 0) && ((vertexCount != 0) || (indexCount != 0))) {
        return false;
    }
    m_boxMin = box[0];
    m_boxMax = box[1];
    // An empty soup is valid and keeps the stored box.
    if (nodeCount == 0) {
        return true;
    }

    const size_t vertexBytes = size_t(vertexCount) * kVertexBytes;
    const size_t indexBytes = size_t(indexCount) * sizeof(int32_t);
    const size_t nodeBytes = size_t(nodeCount) * sizeof(dgBspNode);
    // Counts are set before the reads so that clear() frees whatever was allocated if a read or
    // the tree check fails.
    m_vertexArray = static_cast<float*>(dgMalloc(vertexBytes));
    m_vertexCount = vertexCount;
    m_indexArray = static_cast<int32_t*>(dgMalloc(indexBytes));
    m_indexCount = indexCount;
    m_nodeArray = static_cast<dgBspNode*>(dgMalloc(nodeBytes));
    m_nodeCount = nodeCount;
    // A failed allocation shows as a null pointer and stops the chain before any read.
    const bool loaded = m_vertexArray && m_indexArray && m_nodeArray &&
                        dgReadPiece(read, userData, m_vertexArray, vertexBytes) &&
                        dgReadPiece(read, userData, m_indexArray, indexBytes) &&
                        dgReadPiece(read, userData, m_nodeArray, nodeBytes) && checkTree();
    if (!loaded) {
        clear();
        return false;
    }
    // The stride is only set once the arrays have passed checkTree.
    m_vertexStride = kVertexBytes;
    return true;
}

// Walks the tree from node 0 with an explicit stack and checks that each node is reached once (no
// sharing, no cycles), that each direction indexes dgBspDirections, and that each leaf's index
// range and vertex indices lie inside the arrays. It stores the deepest level reached in
// m_treeDepth and succeeds only when every stored node was reached.
bool dgDoublePlaneBSPPolygonSoup::checkTree() {
    struct Visit {
        uint32_t reference;
        int32_t depth;
    };
    if ((m_nodeCount <= 0) || !m_nodeArray) {
        return false;
    }
    dgScratchArray<uint8_t> reached(m_nodeCount);
    if (!reached.getData()) {
        return false;
    }
    memset(reached.getData(), 0, size_t(m_nodeCount));
    Visit local[kLocalStack];
    dgWorkStack<Visit> stack(local, kLocalStack);
    // The root counts as depth 1, so a single-node tree records m_treeDepth 1.
    stack.push(Visit{dgBspMakeNode(0), 1});
    int32_t nodesReached = 0;
    int32_t depth = 0;
    while (stack.getCount()) {
        const Visit visit = stack.pop();
        const int32_t index = dgBspNodeIndex(visit.reference);
        // An index seen twice means two references share a node or the links loop back.
        if ((index >= m_nodeCount) || reached[index]) {
            return false;
        }
        reached[index] = 1;
        ++nodesReached;
        depth = (visit.depth > depth) ? visit.depth : depth;
        const dgBspNode& node = m_nodeArray[index];
        if ((node.m_direction < 0) || (node.m_direction >= dgBspDirectionCount)) {
            return false;
        }
        const uint32_t children[2] = {node.m_left, node.m_right};
        for (const uint32_t child : children) {
            if (!dgBspIsLeaf(child)) {
                // A push the stack cannot take rejects the tree rather than leaving part of it
                // unchecked.
                if (!stack.push(Visit{child, visit.depth + 1})) {
                    return false;
                }
                continue;
            }
            const int32_t position = dgBspLeafPosition(child);
            const int32_t count = dgBspLeafCount(child);
            // position >= 3 keeps the box-corner entries at face[-3] and face[-2] inside the
            // array; the 64-bit sum keeps a huge position plus count from wrapping.
            if ((count < 3) || (position < 3) || (int64_t(position) + count > m_indexCount)) {
                return false;
            }
            const int32_t* face = m_indexArray + position;
            // The entry at face[-1] is exempt from the vertex range check; the two box corners and
            // every one of the count corners must be valid vertices.
            for (int32_t i = -3; i < count; ++i) {
                if ((i != -1) && ((face[i] < 0) || (face[i] >= m_vertexCount))) {
                    return false;
                }
            }
        }
    }
    m_treeDepth = depth;
    // A node never reached from the root fails the check even when every reached node is valid.
    return nodesReached == m_nodeCount;
}

void dgDoublePlaneBSPPolygonSoup::getFacesInAABB(const dgVector& boxMin, const dgVector& boxMax,
                                                 dgPolygonSoupFaceCallback callback, void* userData) const {
    dgBspBoxQuery(*this, boxMin, boxMax, callback, userData);
}

void dgDoublePlaneBSPPolygonSoup::getFacesOnRay(const dgVector& p0, const dgVector& p1,
                                                dgPolygonSoupFaceCallback callback, void* userData) const {
    dgBspRayQuery(*this, p0, p1, callback, userData);
}

// Reports faces whose stored box overlaps the query box; a face is reported once for each leaf
// that references it.
void dgBspBoxQuery(const dgDoublePlaneBSPPolygonSoup& soup, const dgVector& boxMin, const dgVector& boxMax,
                   dgPolygonSoupFaceCallback callback, void* userData) {
    // Also turns away NaN corners.
    if (!soup.m_nodeArray || !((boxMin.x <= boxMax.x) && (boxMin.y <= boxMax.y) && (boxMin.z <= boxMax.z))) {
        return;
    }
    // The box's extent along a direction is projected when a node first
    // asks for it: a small query meets few of the directions.
    float low[dgBspDirectionCount];
    float high[dgBspDirectionCount];
    uint32_t projected = 0;
    static_assert(dgBspDirectionCount <= 32, "one bit a direction");
    auto project = [&](int32_t d) {
        const float* dir = dgBspDirections[d];
        // For each axis the low value takes boxMin where the direction's component is positive and
        // boxMax otherwise, and the high value the opposite, so the pair brackets the box along
        // that direction.
        low[d] = dgBspProject(d, (dir[0] > 0.0f) ? boxMin.x : boxMax.x, (dir[1] > 0.0f) ? boxMin.y : boxMax.y,
                              (dir[2] > 0.0f) ? boxMin.z : boxMax.z);
        high[d] = dgBspProject(d, (dir[0] > 0.0f) ? boxMax.x : boxMin.x,
                               (dir[1] > 0.0f) ? boxMax.y : boxMin.y, (dir[2] > 0.0f) ? boxMax.z : boxMin.z);
        // The bit records that low[d] and high[d] are filled, so each direction is projected at
        // most once per query.
        projected |= 1u << d;
    };

    const float* const vertices = soup.m_vertexArray;
    const int32_t* const indices = soup.m_indexArray;
    const dgBspNode* const nodes = soup.m_nodeArray;
    uint32_t local[kLocalStack];
    dgWorkStack<uint32_t> stack(local, kLocalStack);
    // A walk holds at most one pending sibling per level; reserving up front
    // keeps pushes from failing half way.
    if (!stack.reserve(int64_t(soup.m_treeDepth) + 2)) {
        return;
    }
    // Depth first, a node's left side before its right: a leaf's face whose
    // box meets the query's goes to the callback as the walk meets it, a
    // child node is walked next when it is the last met (the one a stack
    // would give back first) and otherwise waits on the stack.
    uint32_t next = dgBspMakeNode(0);
    while (true) {
        const dgBspNode& node = nodes[dgBspNodeIndex(next)];
        const int32_t d = node.m_direction;
        DG_ASSERT((d >= 0) && (d < dgBspDirectionCount));
        if (!(projected & (1u << d))) {
            project(d);
        }
        // Both sides are judged before either is walked.
        const bool left = low[d] < node.m_leftMax;
        const bool right = high[d] > node.m_rightMin;
        uint32_t nodeMet = 0;
        for (int32_t side = 0; side < 2; side++) {
            if (!(side ? right : left)) {
                continue;
            }
            const uint32_t child = side ? node.m_right : node.m_left;
            if (!dgBspIsLeaf(child)) {
                // Example: when both children are nodes, the left is pushed here and the right
                // becomes nodeMet, so the right subtree is walked first and the left is popped
                // later.
                if (nodeMet) {
                    const bool pushed = stack.push(nodeMet);
                    DG_ASSERT(pushed);
                    if (!pushed) {
                        return;
                    }
                }
                nodeMet = child;
                continue;
            }
            const int32_t* face = indices + dgBspLeafPosition(child);
            const float* faceMin = vertices + 3 * face[-3];
            const float* faceMax = vertices + 3 * face[-2];
            // A face box that only touches the query box still passes; only a gap on some axis
            // rejects it.
            if (((faceMax[0] - boxMin.x) < 0.0f) || ((boxMax.x - faceMin[0]) < 0.0f) ||
                ((faceMax[1] - boxMin.y) < 0.0f) || ((boxMax.y - faceMin[1]) < 0.0f) ||
                ((faceMax[2] - boxMin.z) < 0.0f) || ((boxMax.z - faceMin[2]) < 0.0f)) {
                continue;
            }
            // A false return from the callback ends the whole walk, including nodes still waiting
            // on the stack.
            if (!callback(userData, vertices, kVertexBytes, face, dgBspLeafCount(child))) {
                return;
            }
        }
        if (nodeMet) {
            next = nodeMet;
        } else if (stack.getCount()) {
            next = stack.pop();
        } else {
            return;
        }
    }
}

// Reports every face in each leaf whose bounds the segment from p0 to p1 reaches along the node's
// direction; unlike the box query there is no per-face box test.
void dgBspRayQuery(const dgDoublePlaneBSPPolygonSoup& soup, const dgVector& p0, const dgVector& p1,
                   dgPolygonSoupFaceCallback callback, void* userData) {
    if (!soup.m_nodeArray || !dgIsFinite3(p0) || !dgIsFinite3(p1)) {
        return;
    }
    float low[dgBspDirectionCount];
    float high[dgBspDirectionCount];
    // All directions are projected up front, and low/high bracket only the two endpoints, so the
    // query covers the segment, not an infinite ray.
    for (int32_t d = 0; d < dgBspDirectionCount; ++d) {
        const float a = dgBspProject(d, p0.x, p0.y, p0.z);
        const float b = dgBspProject(d, p1.x, p1.y, p1.z);
        low[d] = (a < b) ? a : b;
        high[d] = (a < b) ? b : a;
    }

    const float* const vertices = soup.m_vertexArray;
    const int32_t* const indices = soup.m_indexArray;
    const dgBspNode* const nodes = soup.m_nodeArray;
    uint32_t local[kLocalStack];
    dgWorkStack<uint32_t> stack(local, kLocalStack);
    if (!stack.reserve(int64_t(soup.m_treeDepth) + 2)) {
        return;
    }
    stack.push(dgBspMakeNode(0));
    while (stack.getCount()) {
        const dgBspNode& node = nodes[dgBspNodeIndex(stack.pop())];
        const int32_t d = node.m_direction;
        DG_ASSERT((d >= 0) && (d < dgBspDirectionCount));
        // A segment on the right group's plane (b = 0) still reaches it, so a
        // segment along a seam between two faces finds the right-hand one; on
        // the left group's plane (a = 0) it stays out of the left.
        const float a = low[d] - node.m_leftMax;
        // Example: endpoints projecting to 2 and 5 on a node with leftMax 2 and rightMin 5 give a
        // = 0 and b = 0, so only the right side is walked.
        const float b = node.m_rightMin - high[d];
        uint32_t visit[2];
        int32_t visitCount = 0;
        // The right side is listed first, so its leaf reaches the callback before the left's and
        // its node is pushed under the left's, which is popped first.
        if (b <= 0.0f) {
            visit[visitCount++] = node.m_right;
        }
        if (a < 0.0f) {
            visit[visitCount++] = node.m_left;
        }
        for (int32_t i = 0; i < visitCount; ++i) {
            const uint32_t child = visit[i];
            if (!dgBspIsLeaf(child)) {
                const bool pushed = stack.push(child);
                DG_ASSERT(pushed);
                if (!pushed) {
                    return;
                }
                continue;
            }
            // A false return from the callback stops the walk at once.
            if (!callback(userData, vertices, kVertexBytes, indices + dgBspLeafPosition(child),
                          dgBspLeafCount(child))) {
                return;
            }
        }
    }
}
