/*
 * Builds contact joints and the solver rows of their points. dgNewContact places a joint in a slot
 * of the world's contact pages and enters it in the world's list of contact joints, and release
 * takes it out of that list again. submitRows walks the first m_pointCount points through
 * dgContactPointRows, which gives each point a normal row at its own index and puts friction rows
 * after all the normal rows. The rows are built with dgContactPointKinematics and
 * dgContactSetJacobian on packed SSE registers.
 */
#include "dgContact.h"

#include <cmath>

#include "dgAssert.h"
#include "dgBody.h"
#include "dgJointRows.h"
#include "dgPrefetch.h"
#include "dgWorld.h"

dgContact::dgContact()
    : m_points(), m_worldEntry(nullptr), m_refreshStamp(0), m_pointCount(0), m_materialCopy(), m_materialPoints(0) {}

dgContact::~dgContact() {
    m_points.removeAll();
}

void dgContact::setDestructorCallback(dgConstraintDestructorCallback) {}

void dgContact::release() {
    m_points.removeAll();
    m_pointCount = 0;
    m_materialPoints = 0;
    // The entry is nulled after removal, so a second release, or a joint never entered in the
    // list, skips the removal.
    if (m_worldEntry) {
        // The world is reached through body0, so body0 must be set whenever the joint has a list
        // entry.
        dgWorld* world = m_body0->m_world;
        world->m_contactList.remove(m_worldEntry);
        m_worldEntry = nullptr;
    }
}

dgContact* dgNewContact(dgWorld* world) {
    void* storage = world->m_contactPages.take();
    if (!storage) {
        return nullptr;
    }
    // Placement new into page storage: the joint makes no allocation of its own.
    dgContact* contact = ::new (storage) dgContact();
    contact->m_worldEntry = world->m_contactList.append(contact);
    contact->reset();
    contact->m_maxRows = 3;
    contact->m_refreshStamp = 0;
    contact->m_collisionState = 1;
    contact->m_typeId = dgJointTypeContact;
    contact->m_pointCount = 0;
    contact->m_materialPoints = 0;
    return contact;
}

int32_t dgContact::submitRows(dgJointRowBlock& block) {
    return dgContactSubmitRows(this, block);
}

namespace {

int32_t rowLimit(const dgContact* contact) {
    // The joint's own limit, capped by the block's capacity.
    return dgMin(int32_t(contact->m_maxRows), dgJointRowBlock::kMaxRows);
}

// A friction row of point along one of its directions, tied to normal row
// normalRow.
void frictionRow(dgContact* contact, dgJointRowBlock& block, int32_t row, int32_t normalRow,
                 const dgPointKinematics& kinematics, const dgVector& direction, bool userAcceleration,
                 float staticFriction, float kineticFriction, float* forceSlot) {
    dgContactSetJacobian(contact, row, block, direction, kinematics);
    // The slip is body1's point velocity minus body0's along the direction.
    const float slip = kinematics.m_veloc1.sub(kinematics.m_veloc0).dot(direction);
    // With the user's tangent acceleration flag set, the right-hand side is the value already held
    // in the force slot. Otherwise it is the slip times the inverse timestep.
    block.rightHandSides[row] = userAcceleration ? *forceSlot : slip * block.invTimestep;
    block.regularisers[row] = 1.0f;
    // The static coefficient holds up to a slip of 0.3 either way: a slip of 0.2 takes static
    // friction, a slip of -0.5 takes kinetic.
    const float coefficient = (std::fabs(slip) <= dgContactStaticFrictionSpeed) ? staticFriction : kineticFriction;
    dgJointRowBound& bound = block.bounds[row];
    // The bounds are symmetric, ±coefficient, and normalIndex names the normal row this friction
    // row belongs to.
    bound.lower = -coefficient;
    bound.upper = coefficient;
    bound.normalIndex = normalRow;
    bound.forceSlot = forceSlot;
}

}  // namespace

// Lane by lane the operations of the joints' point kinematics, on packed
// registers: every contact point asks for them every step.
void dgContactPointKinematics(const dgContact* contact, const dgVector& point, dgPointKinematics& out) {
    const dgBody* const body0 = contact->m_body0;
    const dgBody* const body1 = contact->m_body1;
    const __m128 p = dgPackedXyz(_mm_loadu_ps(&point.x));
    // The same world point is stored for both bodies.
    _mm_storeu_ps(&out.m_point0.x, p);
    _mm_storeu_ps(&out.m_point1.x, p);
    const __m128 r0 = dgPackedXyz(_mm_sub_ps(p, _mm_loadu_ps(&body0->m_globalCentreOfMass.x)));
    _mm_storeu_ps(&out.m_r0.x, r0);
    // The point velocity is v + omega × r0.
    _mm_storeu_ps(&out.m_veloc0.x, _mm_add_ps(dgPackedXyz(_mm_loadu_ps(&body0->m_veloc.x)),
                                              dgPackedCross(dgPackedXyz(_mm_loadu_ps(&body0->m_omega.x)), r0)));
    // Without body1, r1 and veloc1 are zero, so the relative velocity is body0's negated.
    if (body1) {
        const __m128 r1 = dgPackedXyz(_mm_sub_ps(p, _mm_loadu_ps(&body1->m_globalCentreOfMass.x)));
        _mm_storeu_ps(&out.m_r1.x, r1);
        _mm_storeu_ps(&out.m_veloc1.x, _mm_add_ps(dgPackedXyz(_mm_loadu_ps(&body1->m_veloc.x)),
                                                  dgPackedCross(dgPackedXyz(_mm_loadu_ps(&body1->m_omega.x)), r1)));
    } else {
        _mm_storeu_ps(&out.m_r1.x, _mm_setzero_ps());
        _mm_storeu_ps(&out.m_veloc1.x, _mm_setzero_ps());
    }
    out.m_stiffness = 1.0f;
}

// The linear row's Jacobian, as the joints' builder writes it, on packed
// registers: a contact point takes three rows every step.
void dgContactSetJacobian(const dgContact* contact, int32_t row, dgJointRowBlock& block, const dgVector& direction,
                          const dgPointKinematics& kinematics) {
    float* const jacobian = block.jacobians[row];
    const __m128 d = dgPackedXyz(_mm_loadu_ps(&direction.x));
    _mm_storeu_ps(jacobian + 0, d);
    // The angular part for body0 is r0 × d.
    _mm_storeu_ps(jacobian + 4, dgPackedXyz(dgPackedCross(_mm_loadu_ps(&kinematics.m_r0.x), d)));
    if (contact->m_body1) {
        // Body1's linear part is -d and its angular part is d × r1, the negation of body0's form.
        _mm_storeu_ps(jacobian + 8, dgPackedXyz(_mm_mul_ps(d, _mm_set1_ps(-1.0f))));
        _mm_storeu_ps(jacobian + 12, dgPackedXyz(dgPackedCross(d, _mm_loadu_ps(&kinematics.m_r1.x))));
    } else {
        // Body1's half is zeroed so nothing from a previous row stays in it.
        _mm_storeu_ps(jacobian + 8, _mm_setzero_ps());
        _mm_storeu_ps(jacobian + 12, _mm_setzero_ps());
    }
}

int32_t dgContactPointRows(dgContact* contact, dgJointRowBlock& block, dgMaterialPair& point, int32_t normalRow,
                           int32_t next) {
    // A normal row that is refused drops the point and its friction rows, and next is returned
    // unchanged.
    if (!dgJointRowAccepted(contact, normalRow)) {
        return next;
    }
    dgPointKinematics kinematics;
    dgContactPointKinematics(contact, point.point, kinematics);
    const dgVector relativeVeloc(kinematics.m_veloc1.sub(kinematics.m_veloc0));

    dgContactSetJacobian(contact, normalRow, block, point.normal, kinematics);
    // Normals run from body1 to body0, so a closing pair gives a positive approach.
    const float approach = relativeVeloc.dot(point.normal);
    // The row cancels the approach and asks for a separating speed: the
    // penetration push, or the rebound when that is faster. Adding the two
    // would feed the push into every bounce and a perfectly elastic body
    // would climb higher each time.
    float separation =
        dgMin(point.penetration, dgContactMaxPenetration) * point.m_softness * dgContactPenetrationGain;
    if (approach > dgContactElasticSpeed) {
        // Example: approach 2 with elasticity 0.5 asks for 1.0, which beats the 0.5 push, so
        // separation is 1.0.
        separation = dgMax(separation, approach * point.m_elasticity);
    }
    // Continuing the example: (2 + 1) × 60 = 180 at a 1/60 s step.
    float accel = (approach + separation) * block.invTimestep;
    if (point.m_flags & dgMaterialFlagNormalAccel) {
        accel += point.m_normalAcceleration;
    }
    block.rightHandSides[normalRow] = accel;
    block.regularisers[normalRow] = 1.0f;
    dgJointRowBound& bound = block.bounds[normalRow];
    // The row is one-sided: it can only push the bodies apart.
    bound.lower = 0.0f;
    bound.upper = dgJointRowMaxBound;
    bound.normalIndex = dgRowOneSided;
    bound.forceSlot = &point.m_normalAcceleration;

    // A friction row is written only when its flag is set and row next is accepted. next advances
    // only on a write.
    if ((point.m_flags & dgMaterialFlagFriction0) && dgJointRowAccepted(contact, next)) {
        frictionRow(contact, block, next, normalRow, kinematics, point.m_tangentDir0,
                    (point.m_flags & dgMaterialFlagTangentAccel0) != 0, point.m_staticFriction0,
                    point.m_kineticFriction0, &point.m_tangentAcceleration0);
        ++next;
    }
    if ((point.m_flags & dgMaterialFlagFriction1) && dgJointRowAccepted(contact, next)) {
        frictionRow(contact, block, next, normalRow, kinematics, point.m_tangentDir1,
                    (point.m_flags & dgMaterialFlagTangentAccel1) != 0, point.m_staticFriction1,
                    point.m_kineticFriction1, &point.m_tangentAcceleration1);
        ++next;
    }
    return next;
}

int32_t dgContactSubmitRows(dgContact* contact, dgJointRowBlock& block) {
    const int32_t count = contact->m_pointCount;
    DG_ASSERT(count <= contact->m_points.getCount());
    // Friction rows start after all normal rows. With two points, the normals take rows 0 and 1
    // and the friction rows start at 2.
    int32_t next = count;
    dgContactPointList::Node* node = contact->m_points.getFirst();
    // The walk stops at count or at the end of the list, whichever comes first.
    for (int32_t i = 0; (i < count) && node; ++i) {
        dgContactPointList::Node* const following = node->getNext();
        // The next point is asked for while this one's rows are made.
        if (i + 1 < count) {
            dgPrefetchObject(following);
        }
        next = dgContactPointRows(contact, block, node->getValue(), i, next);
        node = following;
    }
    // The count returned never exceeds the joint's max rows or kMaxRows.
    return dgMin(next, rowLimit(contact));
}
