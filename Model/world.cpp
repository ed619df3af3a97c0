/*
 * Holds the single, process-wide particle state as static arrays and provides the operations on
 * it: sizing, per-particle position and velocity access, force and torque accumulation, and the
 * two temperatures. SetSize must run before any accessor, since each accessor indexes the arrays
 * directly by particle index i or molecule slot k. Every World object reads and writes the same
 * arrays.
 */
#include "Model/world.h"
#include <cassert>

int World::m_num = 0;
H::V::Hvector World::m_mass;
H::V::Hvector World::m_vx, World::m_vy, World::m_vz;
H::V::Hvector World::m_fx, World::m_fy, World::m_fz;
H::V::Hvector World::m_x, World::m_y, World::m_z;
int World::m_mum = 0;
std::vector<int> World::m_ml;
std::vector<H::Hquat<float> > World::m_q;
H::V::Hvector World::m_jx, World::m_jy, World::m_jz;
H::V::Hvector World::m_tx, World::m_ty, World::m_tz;
H::V::Hvector World::m_Ix, World::m_Iy, World::m_Iz;

// resize keeps the entries already there and zeroes only new ones, so growing preserves the state
// and shrinking drops the tail.
void World::SetSize(unsigned n, unsigned m) {
    m_num = int(n);
    m_mum = int(m);
    m_vx.resize(n, 0);
    m_vy.resize(n, 0);
    m_vz.resize(n, 0);
    m_x.resize(n, 0);
    m_y.resize(n, 0);
    m_z.resize(n, 0);
    m_fx.resize(n, 0);
    m_fy.resize(n, 0);
    m_fz.resize(n, 0);
    m_mass.resize(n, 0);
    m_ml.resize(n, 0);
    m_jx.resize(m, 0);
    m_jy.resize(m, 0);
    m_jz.resize(m, 0);
    m_tx.resize(m, 0);
    m_ty.resize(m, 0);
    m_tz.resize(m, 0);
    m_q.resize(m);
    m_Ix.resize(m, 0);
    m_Iy.resize(m, 0);
    m_Iz.resize(m, 0);
}

void World::SetLocation(int i, const H::Hvec3D<float>& p) {
    m_x[i] = p.x;
    m_y[i] = p.y;
    m_z[i] = p.z;
}

void World::GetLocation(int i, H::Hvec3D<float>& p) const {
    p.x = m_x[i];
    p.y = m_y[i];
    p.z = m_z[i];
}

void World::SetVelocity(int i, float vx, float vy, float vz) {
    m_vx[i] = vx;
    m_vy[i] = vy;
    m_vz[i] = vz;
}

void World::GetVelocity(int i, float& vx, float& vy, float& vz) const {
    vx = m_vx[i];
    vy = m_vy[i];
    vz = m_vz[i];
}

void World::AddAccel(int i, const H::Hvec3D<float>& f) {
    assert(i < m_fx.size());
    m_fx[i] += f.x;
    m_fy[i] += f.y;
    m_fz[i] += f.z;
}

void World::AddTorque(int i, const H::Hvec3D<float>& t) {
    assert(i < m_tx.size());
    m_tx[i] += t.x;
    m_ty[i] += t.y;
    m_tz[i] += t.z;
}

float World::GetTemperature() const {
    // m (vx^2 + vy^2 + vz^2) per particle, summed in particle order in single precision; no
    // scratch array (it is called up to three times a step).
    float s = 0;
    for (int i = 0; i < m_num; ++i) {
        const float e = m_mass[i] * ((m_vx[i] * m_vx[i] + m_vy[i] * m_vy[i]) + m_vz[i] * m_vz[i]);
        s += e;
    }
    // Equipartition with k_B = 1: each particle has three translational degrees of freedom, so T =
    // sum(m v²) / (3N). Example: one particle of mass 2 moving at (1, 0, 0) gives s = 2 and T =
    // 2/3.
    return float(double(s) / (m_num * 3.0));
}

float World::GetRotTemperature() const {
    // With no molecules there is nothing to average, so 0 is returned instead of dividing by zero.
    if (m_mum == 0) return 0;
    float s = 0;
    for (int k = 0; k < m_mum; ++k) {
        const H::Hvec3D<float> L = m_q[k].irotate(H::Hvec3D<float>(m_jx[k], m_jy[k], m_jz[k]));
        // L² times the reciprocal moment is L²/I, twice the rotational energy about that axis,
        // matching the m v² terms of GetTemperature.
        s = s + L.x * L.x * m_Ix[k];
        s = s + L.y * L.y * m_Iy[k];
        s = s + L.z * L.z * m_Iz[k];
    }
    return float(double(s) / (m_mum * 3.0));
}
