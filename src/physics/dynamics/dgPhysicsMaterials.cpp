// The public interface's material and contact-callback functions: the
// material groups and the records of their pairs, and what the contact
// callbacks read and write through the material handle they are given.
// Removing every group is refused while an update or a walk holds the world.
#include <cmath>
#include <cstdint>

#include "dgApiWorld.h"
#include "dgBody.h"
#include "dgCollision.h"
#include "dgContact.h"
#include "dgFlatInput.h"
#include "dgMaterialPair.h"
#include "dgMathUtils.h"
#include "dgPhysics.h"
#include "dgWorld.h"

namespace {

constexpr float kMinCoefficient = 0.01f;
constexpr float kMaxCoefficient = 2.0f;
// A pair's default softness may reach 1.0, but a contact callback can only raise a single
// contact's softness to 0.7.
constexpr float kMaxPairSoftness = 1.0f;
constexpr float kMaxContactSoftness = 0.7f;
// Squared length of normal x direction at or below which a tangent
// direction is ignored.
constexpr float kMinTangentCross2 = 1.0e-6f;

// Writes only x, y and z, so the caller's buffer needs room for three floats and w is dropped.
void store3(float* out, const dgVector& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// lower..upper; NaN is refused by the callers before.
float clamp(float value, float lower, float upper) {
    // Example: clamp(3, 0.01, 2) gives 2 and clamp(-1, 0.01, 2) gives 0.01. A negative value is
    // raised to the floor, not made positive.
    return (value < lower) ? lower : ((value > upper) ? upper : value);
}

bool validDirection(int32_t direction) {
    // 0 selects the first tangent direction and 1 the second. Any other value makes the callers
    // below return 0 or leave the record unchanged.
    return (direction == 0) || (direction == 1);
}

// Velocity of body at point: its velocity plus omega x (point - origin).
dgVector pointVelocity(const dgBody* body, const dgVector& point) {
    // The arm's w is zeroed so the cross product and the sum stay three-dimensional.
    const dgVector arm(point.x - body->m_matrix.position.x, point.y - body->m_matrix.position.y,
                       point.z - body->m_matrix.position.z, 0.0f);
    // Example: velocity (1,0,0), omega (0,0,2) and arm (1,0,0) give omega x arm = (0,2,0), so the
    // point moves at (1,2,0).
    return body->m_veloc + body->m_omega.cross(arm);
}

// body1's velocity at the contact point minus body0's; null when the
// material is not a contact's point.
bool relativeVelocity(const dgMaterialPair* material, const dgContact* contact, dgVector& velocity) {
    // On false, velocity is left untouched and the speed getters return 0. The contact itself is
    // only checked for null and is never read.
    if (!material || !contact || !material->body0 || !material->body1) {
        return false;
    }
    // The order is body1 minus body0, so a positive normal speed means body1 moves along the
    // normal relative to body0.
    velocity =
        pointVelocity(material->body1, material->point) - pointVelocity(material->body0, material->point);
    return true;
}

// The pair record of (id0, id1); null for a null world or a group never
// created (dgWorldGetMaterialPair refuses ids past the group count).
dgMaterialPair* pairOf(dgWorld* world, uint32_t id0, uint32_t id1) {
    // A null world gives a null record, which turns every default setter below into a no-op.
    return world ? dgWorldGetMaterialPair(world, id0, id1) : nullptr;
}

}  // namespace

// ---- materials ----

uint32_t dgMaterialGetDefaultGroupId(const dgWorld* world) {
    return world ? world->m_defaultMaterialGroup : 0u;
}

uint32_t dgMaterialCreateGroupId(dgWorld* world) {
    // Records live in tree nodes, which an insertion never moves: a callback
    // holding one may create groups.
    return world ? dgWorldCreateMaterialGroup(world) : 0u;
}

void dgMaterialDestroyAllGroups(dgWorld* world) {
    // The call is refused silently while the world is updating, and every group is kept.
    if (!world || dgWorldIsUpdating(world)) {
        return;
    }
    dgMaterialTableReset(world);
}

void dgMaterialSetDefaultCollidable(dgWorld* world, uint32_t id0, uint32_t id1, int32_t state) {
    if (dgMaterialPair* pair = pairOf(world, id0, id1)) {
        // Any nonzero state counts as true.
        if (state) {
            pair->m_flags |= dgMaterialFlagCollidable;
        } else {
            // The flag is cast before ~, so the mask is built at the 32-bit width of m_flags.
            pair->m_flags &= ~uint32_t(dgMaterialFlagCollidable);
        }
    }
}

void dgMaterialSetDefaultFriction(dgWorld* world, uint32_t id0, uint32_t id1, float staticFriction,
                                  float kineticFriction) {
    dgMaterialPair* pair = pairOf(world, id0, id1);
    // If either coefficient is NaN or infinite, the whole call is refused and both coefficients
    // and flags stay as they were.
    if (!pair || !std::isfinite(staticFriction) || !std::isfinite(kineticFriction)) {
        return;
    }
    // The sign is dropped, so -0.5 is treated as 0.5.
    staticFriction = std::fabs(staticFriction);
    kineticFriction = std::fabs(kineticFriction);
    // This clears friction in both directions and returns early, so the stored coefficients keep
    // their old values.
    if (staticFriction < kMinCoefficient) {
        pair->m_flags &= ~uint32_t(dgMaterialFlagFriction0 | dgMaterialFlagFriction1);
        return;
    }
    staticFriction = (staticFriction > kMaxCoefficient) ? kMaxCoefficient : staticFriction;
    kineticFriction = clamp(kineticFriction, kMinCoefficient, kMaxCoefficient);
    // Keeps static at or above kinetic. Example: static 0.3 and kinetic 0.5 store 0.5 for both.
    // Static 3 and kinetic 0.001 store 2 and 0.01.
    staticFriction = (staticFriction < kineticFriction) ? kineticFriction : staticFriction;
    // Both directions get the same pair. The friction flags are not touched here.
    pair->m_staticFriction0 = staticFriction;
    pair->m_staticFriction1 = staticFriction;
    pair->m_kineticFriction0 = kineticFriction;
    pair->m_kineticFriction1 = kineticFriction;
}

void dgMaterialSetDefaultElasticity(dgWorld* world, uint32_t id0, uint32_t id1, float elasticity) {
    dgMaterialPair* pair = pairOf(world, id0, id1);
    if (pair && std::isfinite(elasticity)) {
        // Unlike friction, the sign is kept, so -1 is stored as the floor 0.01.
        pair->m_elasticity = clamp(elasticity, kMinCoefficient, kMaxCoefficient);
    }
}

void dgMaterialSetDefaultSoftness(dgWorld* world, uint32_t id0, uint32_t id1, float softness) {
    dgMaterialPair* pair = pairOf(world, id0, id1);
    if (pair && std::isfinite(softness)) {
        // This is the pair default with a cap of 1.0. dgMaterialSetContactSoftness caps the same
        // field at 0.7.
        pair->m_softness = clamp(softness, kMinCoefficient, kMaxPairSoftness);
    }
}

void dgMaterialSetCollisionCallback(dgWorld* world, uint32_t id0, uint32_t id1, void* userData,
                                    dgMaterialBeginCallback begin, dgMaterialProcessCallback process,
                                    dgMaterialEndCallback end) {
    // Null callbacks are stored as given. All four fields are replaced together.
    if (dgMaterialPair* pair = pairOf(world, id0, id1)) {
        pair->m_userData = userData;
        pair->m_begin = begin;
        pair->m_process = process;
        pair->m_end = end;
    }
}

void dgMaterialSetCompoundCallback(dgWorld* world, uint32_t id0, uint32_t id1,
                                   dgMaterialCompoundCallback callback) {
    if (dgMaterialPair* pair = pairOf(world, id0, id1)) {
        pair->m_compound = callback;
    }
}

void* dgMaterialGetUserData(dgWorld* world, uint32_t id0, uint32_t id1) {
    const dgMaterialPair* pair = pairOf(world, id0, id1);
    return pair ? pair->m_userData : nullptr;
}

// ---- inside the contact callbacks ----

void* dgMaterialGetPairUserData(const dgMaterialPair* material) {
    return material ? material->m_userData : nullptr;
}

void dgMaterialDisableContact(dgMaterialPair* material) {
    if (material) {
        // Clears the same bit that dgMaterialSetDefaultCollidable sets, on the record handed to
        // the callback.
        material->m_flags &= ~uint32_t(dgMaterialFlagCollidable);
    }
}

uint32_t dgMaterialGetContactAttribute(const dgMaterialPair* material) {
    // The attribute is the low word; the high word is always 0.
    return material ? uint32_t(uint64_t(material->userId)) : 0u;
}

float dgMaterialGetContactTimeStep(const dgMaterialPair* material) {
    // The time step is read through body0's world, and 0 is returned when that chain is
    // incomplete.
    if (!material || !material->body0 || !material->body0->m_world) {
        return 0.0f;
    }
    return material->body0->m_world->m_timeStep;
}

void dgMaterialGetContactPositionAndNormal(const dgMaterialPair* material, float* position, float* normal) {
    if (!material) {
        return;
    }
    // Each output is optional: a null pointer skips that vector only.
    if (position) {
        store3(position, material->point);
    }
    if (normal) {
        store3(normal, material->normal);
    }
}

void dgMaterialGetContactTangentDirections(const dgMaterialPair* material, float* dir0, float* dir1) {
    if (!material) {
        return;
    }
    if (dir0) {
        store3(dir0, material->m_tangentDir0);
    }
    if (dir1) {
        store3(dir1, material->m_tangentDir1);
    }
}

uint32_t dgMaterialGetBodyCollisionId(const dgMaterialPair* material, const dgBody* body) {
    if (!material || !body || !body->m_world) {
        return 0u;
    }
    const dgCollision* shape = nullptr;
    // The body is matched by pointer against body0, then body1. A body that is neither gets 0.
    if (body == material->body0) {
        shape = material->collision0;
    } else if (body == material->body1) {
        shape = material->collision1;
    }
    // A shape outside the world's convex class also gives 0, which looks the same as a convex
    // shape whose id is 0.
    if (!shape || !shape->isClass(body->m_world->m_convexClassId)) {
        return 0u;
    }
    return shape->getUserId();
}

float dgMaterialGetContactNormalSpeed(const dgMaterialPair* material, const dgContact* contact) {
    dgVector velocity;
    if (!relativeVelocity(material, contact, velocity)) {
        return 0.0f;
    }
    // This is the projection of body1's velocity relative to body0 onto the contact normal.
    return velocity.dot(material->normal);
}

float dgMaterialGetContactTangentSpeed(const dgMaterialPair* material, const dgContact* contact,
                                       int32_t direction) {
    dgVector velocity;
    if (!validDirection(direction) || !relativeVelocity(material, contact, velocity)) {
        return 0.0f;
    }
    const dgVector& d = direction ? material->m_tangentDir1 : material->m_tangentDir0;
    // Negated, so the sign is the opposite of projecting the relative velocity onto the tangent.
    return -velocity.dot(d);
}

void dgMaterialGetContactForce(const dgMaterialPair* material, float* force) {
    if (!material || !force) {
        return;
    }
    const float n = material->m_normalAcceleration;
    const float t0 = material->m_tangentAcceleration0;
    const float t1 = material->m_tangentAcceleration1;
    const dgVector& normal = material->normal;
    const dgVector& dir0 = material->m_tangentDir0;
    const dgVector& dir1 = material->m_tangentDir1;
    // Force is n * normal + t0 * dir0 + t1 * dir1, built from the stored accelerations. Example: n
    // 2 along (0,1,0) and t0 1 along (1,0,0) give (1,2,0).
    force[0] = normal.x * n + dir0.x * t0 + dir1.x * t1;
    force[1] = normal.y * n + dir0.y * t0 + dir1.y * t1;
    force[2] = normal.z * n + dir0.z * t0 + dir1.z * t1;
}

void dgMaterialSetContactSoftness(dgMaterialPair* material, float softness) {
    if (material && std::isfinite(softness)) {
        // A contact's softness is capped at 0.7, below the pair default's 1.0.
        material->m_softness = clamp(softness, kMinCoefficient, kMaxContactSoftness);
    }
}

void dgMaterialSetContactElasticity(dgMaterialPair* material, float elasticity) {
    if (material && std::isfinite(elasticity)) {
        material->m_elasticity = clamp(elasticity, kMinCoefficient, kMaxCoefficient);
    }
}

void dgMaterialSetContactFrictionState(dgMaterialPair* material, int32_t enable, int32_t direction) {
    if (!material || !validDirection(direction)) {
        return;
    }
    // Direction 1 toggles the second tangent's friction bit and 0 toggles the first. The
    // coefficients are unchanged.
    const uint32_t bit = direction ? dgMaterialFlagFriction1 : dgMaterialFlagFriction0;
    if (enable) {
        material->m_flags |= bit;
    } else {
        material->m_flags &= ~bit;
    }
}

void dgMaterialSetContactStaticFriction(dgMaterialPair* material, float coefficient, int32_t direction) {
    if (!material || !validDirection(direction) || !std::isfinite(coefficient)) {
        return;
    }
    // Bounded by the direction's kinetic coefficient as it stands: the
    // order of the two setters matters.
    float& kinetic = direction ? material->m_kineticFriction1 : material->m_kineticFriction0;
    float& value = direction ? material->m_staticFriction1 : material->m_staticFriction0;
    // Example: kinetic 0.4 and a request of 0.2 store 0.4. A request of 5 stores 2. The sign is
    // not dropped.
    coefficient = (coefficient < kinetic) ? kinetic : coefficient;
    value = (coefficient > kMaxCoefficient) ? kMaxCoefficient : coefficient;
}

void dgMaterialSetContactKineticFriction(dgMaterialPair* material, float coefficient, int32_t direction) {
    if (!material || !validDirection(direction) || !std::isfinite(coefficient)) {
        return;
    }
    const float staticValue = direction ? material->m_staticFriction1 : material->m_staticFriction0;
    float& value = direction ? material->m_kineticFriction1 : material->m_kineticFriction0;
    // The value is floored at 0.01, then capped by the current static value. Example: static 0.3
    // and a request of 0.5 store 0.3.
    coefficient = (coefficient < kMinCoefficient) ? kMinCoefficient : coefficient;
    value = (coefficient > staticValue) ? staticValue : coefficient;
}

void dgMaterialSetContactNormalAcceleration(dgMaterialPair* material, float acceleration) {
    if (material && std::isfinite(acceleration)) {
        material->m_normalAcceleration = dgFlatClampAcceleration(acceleration);
        // The flag marks the normal acceleration as set by the callback.
        material->m_flags |= dgMaterialFlagNormalAccel;
    }
}

void dgMaterialSetContactTangentAcceleration(dgMaterialPair* material, float acceleration,
                                             int32_t direction) {
    if (!material || !validDirection(direction) || !std::isfinite(acceleration)) {
        return;
    }
    acceleration = dgFlatClampAcceleration(acceleration);
    if (direction) {
        material->m_tangentAcceleration1 = acceleration;
        material->m_flags |= dgMaterialFlagTangentAccel1;
    } else {
        material->m_tangentAcceleration0 = acceleration;
        material->m_flags |= dgMaterialFlagTangentAccel0;
    }
}

void dgMaterialSetContactTangentDirection(dgMaterialPair* material, const float* direction) {
    if (!material || !direction || !dgIsFiniteArray(direction, 3)) {
        return;
    }
    const dgVector& n = material->normal;
    const dgVector d(direction[0], direction[1], direction[2], 0.0f);
    // n x d is perpendicular to both vectors. A d near the normal's line, or near zero, makes it
    // too short and the call is refused.
    dgVector dir1 = n.cross(d);
    dir1.w = 0.0f;
    const float length2 = dir1.dot(dir1);
    if (!(length2 > kMinTangentCross2)) {
        return;
    }
    // With a unit normal, dir0 = dir1 x n equals d's part in the tangent plane, normalised.
    // Example: n (0,1,0) and d (2,0,0) give dir1 (0,0,-1) and dir0 (1,0,0).
    dir1 = dir1 * (1.0f / std::sqrt(length2));
    dgVector dir0 = dir1.cross(n);
    dir0.w = 0.0f;
    material->m_tangentDir1 = dir1;
    material->m_tangentDir0 = dir0;
}
