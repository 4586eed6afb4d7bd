// Cheap tests that prove two shapes apart before the convex-convex solver
// searches their Minkowski difference. Most searches the contact pass starts
// end "separated" (boxes that overlap while their shapes do not, terrain
// faces gathered around a body resting on one of them); one separating axis
// found with a few dot products answers those at a fraction of the cost.
//
// A test answers true only when the solver could not find an overlap: the
// shapes must be apart along the axis by more than dgSeparationMargin, which
// lies far beyond the rounding of both the test and the solver (an absolute
// millimetre plus a relative allowance for coordinates far from the origin).
// Every point bounded here is one the solver's support functions can give,
// so a pair the tests call apart makes the same (empty) contacts as a full
// search. Shapes the tests cannot bound (see dgConvexSupportBound) are never
// called apart.
#pragma once

#include <cstdint>

#include "dgConvexCollision.h"
#include "dgMatrix.h"
#include "dgVector.h"

// Gap an axis must show: 1 mm plus 64 float epsilons of `reach`, the largest
// coordinate magnitude the two computations work with.
float dgSeparationMargin(float reach);

// Upper bound, in the shape's own frame, of direction . p over every point
// its supportVertex can return: exact for the box and a convex hull of at
// most 64 vertices (their vertices), the true surface for the sphere and the
// capsule (whose grid points lie on it). False for every other kind.
bool dgConvexSupportBound(const dgConvexCollision& shape, const dgVector& direction, float& bound);

// True when shapes a and b, placed by their collision matrices (world), are
// apart by more than the margin along the line through their centres or,
// unless both are boxes, along one of their own axes (a box's and a hull's
// three, a capsule's segment) or across one (the line with its part along
// the axis taken out).
bool dgConvexPairApart(const dgConvexCollision& a, const dgMatrix& matrixA, const dgConvexCollision& b,
                       const dgMatrix& matrixB);

// True when the convex shape, placed in a soup's frame by placement, lies
// wholly on the front of a face (count vertices in the soup's frame, unit
// normal) by more than the margin.
bool dgConvexAboveFace(const dgConvexCollision& convex, const dgMatrix& placement, const dgVector* vertices,
                       int32_t count, const dgVector& normal);

// What dgConvexSupportBound reads of a shape, read once: its kind, its
// sizes (a box's half extents; a sphere's radius in y; a capsule's half
// length in x and radius in y) or a hull's vertices.
struct dgBoundedShape {
    // Hulls above this many vertices cost more to bound than a search saves.
    static constexpr int32_t kMaxVertices = 64;

    uint32_t kind = dgShapeNull;
    dgVector sizes = dgVector(0.0f, 0.0f, 0.0f, 0.0f);
    const dgVector* vertices = nullptr;
    int32_t count = 0;
    // A hull's vertices four to a group turned into rows, three a group:
    // lane i of row k holds coordinate k of the group's vertex i (a short
    // last group repeats vertex 0), for four dot products at once.
    dgVector rows[3 * (kMaxVertices / 4)];
};

// dgConvexAboveFace for one convex and placement over the many faces of a
// gathering: the shape, the placement's turn and its largest coordinate are
// read once, and each face's vertices are taken four at a time. Its answer
// is dgConvexAboveFace's for every face.
class dgConvexOverFaces {
public:
    // False (and every face not above) for a convex the bound does not cover.
    bool set(const dgConvexCollision& convex, const dgMatrix& placement);
    bool above(const dgVector* vertices, int32_t count, const dgVector& normal) const;

private:
    dgBoundedShape m_shape;
    // The placement transposed: row k holds coordinate k of front, up and
    // right (w 0), so a soup direction turns into the convex's frame with
    // three products.
    dgVector m_turned[3];
    dgVector m_position;
    // The position's largest coordinate magnitude.
    float m_positionReach = 0.0f;
    bool m_bounded = false;
};

// The other certain answer, for a flat face of 3 or 4 vertices (soup frame,
// turning counter-clockwise about the unit normal) and the convex's bounds
// in the soup's frame (boxMin, boxMax): true when the convex reaches through
// the face's plane by more than twice the margin on either side, crosses it
// inside the face, and no edge of the face comes within twice the margin of
// the bounds. The face then covers the convex's whole section and more:
// pushed out sideways it would have to travel past that section, so the
// solver finds the two overlapping by more than the margin. Every point
// taken here is one the convex's supportVertex gives.
bool dgConvexThroughFace(const dgConvexCollision& convex, const dgMatrix& placement, const dgVector* vertices,
                         int32_t count, const dgVector& normal, const dgVector& boxMin,
                         const dgVector& boxMax);
