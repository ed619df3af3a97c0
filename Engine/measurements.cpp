#include "Engine/measurements.h"
#include "H/Hquat.h"
#include "Model/world.h"

double TranslationalKineticEnergy() {
    double s = 0;
    for (int i = 0; i < World::m_num; ++i) {
        const double vx = World::m_vx[i], vy = World::m_vy[i], vz = World::m_vz[i];
        s += double(World::m_mass[i]) * (vx * vx + vy * vy + vz * vz);
    }
    return 0.5 * s;
}

double RotationalKineticEnergy() {
    double s = 0;
    for (int k = 0; k < World::m_mum; ++k) {
        const H::Hquat<float>& q = World::m_q[k];
        const H::Hquat<double> qd(q.w, q.x, q.y, q.z);
        // The orientation is kept near unit length; the body-frame momentum is taken through the
        // normalised one, so that a drift in its length does not show up as energy.
        const H::Hvec3D<double> L = qd.normalized().irotate(H::Hvec3D<double>(World::m_jx[k], World::m_jy[k], World::m_jz[k]));
        // m_Ix .. m_Iz hold the reciprocal principal moments.
        s += L.x * L.x * World::m_Ix[k] + L.y * L.y * World::m_Iy[k] + L.z * L.z * World::m_Iz[k];
    }
    return 0.5 * s;
}
