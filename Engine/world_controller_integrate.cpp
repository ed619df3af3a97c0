// Time integration and the build of the particle state from the roster.
#include "Engine/world_controller.h"
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include "Model/units.h"

std::atomic<int> WorldController::_iter(0);
std::atomic<int> WorldController::_iter_done(0);

// Rebuilds every particle from the roster, group by group in roster order: positions and
// velocities from the group's distributions, and for molecules angular momenta, random
// orientations and reciprocal moments. The time step is the smallest one any element present
// prefers. Runs on the GUI thread between runs only.
void WorldController::UpdateAtoms() {
    // Validate before touching anything: the roster is public.
    long long total = 0, charged = 0;
    for (const ParticleGroup& g : m_groups) {
        if (g.count < 1) throw "The number of particles must be 1 or more.";
        total += g.count;
        if (IsCharged(g.element_id)) charged += g.count;
    }
    if (const char* m = CountLimit(total, charged)) throw m;

    m_elements.clear();
    m_halt = 0;  // fresh particles: whatever stopped the last run is gone
    ResetDisplacements(m_observables);
    // Fresh particles (Revert, a new roster): nothing reaches into them, and the work from
    // outside counts from here.
    m_reach.ReleaseAll();
    m_reach.work = 0;
    for (const ParticleGroup& g : m_groups) {
        H::smart_ptr<Element> e = Element::GetElementInstance(g.element_id);
        for (int i = 0; i < g.count; ++i) m_elements.push_back(e);
    }
    const int n = int(m_elements.size());
    const int M = GetNumMolecules();
    m_dt = TimeStepOf(m_groups);
    SetSize(unsigned(n), unsigned(M));
    m_wx.resize(n, 0.0f);
    m_wy.resize(n, 0.0f);
    m_wz.resize(n, 0.0f);

    int p = 0;  // first particle of the current group
    int j = 0;  // next molecule index
    for (const ParticleGroup& g : m_groups) {
        const int r = g.count;
        const Element& e = *m_elements[p];
        H::V::Hvector x(r, 0.0f), y(r, 0.0f), z(r, 0.0f), vx(r, 0.0f), vy(r, 0.0f), vz(r, 0.0f);
        // The whole particle's mass: for water the molecule's 18.01528, not its oxygen's.
        const float mass = e.get_particle_mass();
        Generate(g.velocity, mass, r, vx, vy, vz);
        Generate(g.location, r, x, y, z);
        for (int i = 0; i < r; ++i) {
            m_x[p + i] = x[i];
            m_y[p + i] = y[i];
            m_z[p + i] = z[i];
            m_vx[p + i] = vx[i];
            m_vy[p + i] = vy[i];
            m_vz[p + i] = vz[i];
            m_fx[p + i] = m_fy[p + i] = m_fz[p + i] = 0;
            m_ml[p + i] = -1;
            m_mass[p + i] = mass;
        }
        if (e.is_molecule()) {
            float Ix = 0, Iy = 0, Iz = 0;
            e.get_inertia(Ix, Iy, Iz);
            H::V::Hvector wx(r, 0.0f), wy(r, 0.0f), wz(r, 0.0f);
            Generate(g.velocity, Ix, Iy, Iz, r, wx, wy, wz);
            for (int i = 0; i < r; ++i, ++j) {
                m_ml[p + i] = j;
                // The body-frame angular velocity times the moment is taken as the space-frame
                // angular momentum as it is, without rotating it into the random orientation.
                m_jx[j] = wx[i] * Ix;
                m_jy[j] = wy[i] * Iy;
                m_jz[j] = wz[i] * Iz;
                m_tx[j] = m_ty[j] = m_tz[j] = 0;
                // A normalised point of the cube [-1, 1]^4, drawn from the position generator.
                const float a = float(2.0 * rand() / 2147483647.0 - 1);
                const float b = float(2.0 * rand() / 2147483647.0 - 1);
                const float c = float(2.0 * rand() / 2147483647.0 - 1);
                const float d = float(2.0 * rand() / 2147483647.0 - 1);
                const float s = std::sqrt(((a * a + b * b) + c * c) + d * d);
                m_q[j] = H::Hquat<float>(a / s, b / s, c / s, d / s);
                m_Ix[j] = 1 / Ix;
                m_Iy[j] = 1 / Iy;
                m_Iz[j] = 1 / Iz;
            }
        }
        p += r;
    }
}

// Molecule share of thread k: contiguous, disjoint ranges covering 0 .. M-1 (empty when N > M).
void WorldController::GetDomainOfMolecules(int k, int& lo, int& hi) const {
    const int M = GetNumMolecules();
    if (M == 0) {
        lo = hi = 0;
        return;
    }
    lo = k * M / m_num_threads;
    hi = M * (k + 1) / m_num_threads - 1;
}

// One step of integration thread k, on its particle range and its molecule range.
//
// Translation: semi-implicit Euler, v += a dt then x += v dt (the drift uses the new velocity),
// as whole-range array expressions on views of this thread's range.
//
// Rotation: the midpoint rule for dq/dt = q (0, w) / 2 with w the body-frame angular velocity.
// The angular momentum gets its whole torque kick in two halves; between them w is taken from
// the momentum after the first half, which carries q to the half-step orientation qh; the full
// step then uses w of the updated momentum seen from qh.
//
// Renormalisation: every 101st step with molecules (when _iter has reached 100) each orientation
// is normalised right after its update. All N shares must agree on that decision, and the count
// must advance exactly once per step whatever N. Each share therefore reads _iter into its
// decision before it reports itself done in _iter_done; the share that completes the count (the
// last of the N to finish; whichever thread does it) is, by then, the only one still using the count, and advances or
// restarts it. The next step's readers see the new value through the gate (the run thread waits
// for every share to be done before it opens the next phase).
void WorldController::Advance(int k) {
    const float dt = m_dt;
    int lo = 0, hi = -1;
    GetDomain(k, lo, hi);
    {
        H::V::Hvector vx(m_vx, lo, hi), vy(m_vy, lo, hi), vz(m_vz, lo, hi);
        H::V::Hvector x(m_x, lo, hi), y(m_y, lo, hi), z(m_z, lo, hi);
        vx = vx + m_fx * dt;
        vy = vy + m_fy * dt;
        vz = vz + m_fz * dt;
        x = x + vx * dt;
        y = y + vy * dt;
        z = z + vz * dt;
    }

    if (GetNumMolecules() == 0) return;

    const bool renormalise = _iter.load(std::memory_order_relaxed) == 100;

    int mlo = 0, mhi = -1;
    GetDomainOfMolecules(k, mlo, mhi);
    if (mlo <= mhi) {
        H::V::Hvector jx(m_jx, mlo, mhi), jy(m_jy, mlo, mhi), jz(m_jz, mlo, mhi);
        jx = jx + (m_tx * 0.5f) * dt;
        jy = jy + (m_ty * 0.5f) * dt;
        jz = jz + (m_tz * 0.5f) * dt;
        for (int A = mlo; A <= mhi; ++A) {
            const H::Hvec3D<float> L = m_q[A].irotate(H::Hvec3D<float>(m_jx[A], m_jy[A], m_jz[A]));
            m_wx[A] = L.x * m_Ix[A];
            m_wy[A] = L.y * m_Iy[A];
            m_wz[A] = L.z * m_Iz[A];
        }
        jx = jx + (m_tx * 0.5f) * dt;
        jy = jy + (m_ty * 0.5f) * dt;
        jz = jz + (m_tz * 0.5f) * dt;

        const float quarter = dt * 0.25f;
        const float half = dt * 0.5f;
        for (int A = mlo; A <= mhi; ++A) {
            const H::Hquat<float> W(0, m_wx[A], m_wy[A], m_wz[A]);
            const H::Hquat<float> qh = m_q[A] + (m_q[A] * W) * quarter;
            const H::Hvec3D<float> L = qh.irotate(H::Hvec3D<float>(m_jx[A], m_jy[A], m_jz[A]));
            m_wx[A] = L.x * m_Ix[A];
            m_wy[A] = L.y * m_Iy[A];
            m_wz[A] = L.z * m_Iz[A];
            const H::Hquat<float> Wh(0, m_wx[A], m_wy[A], m_wz[A]);
            m_q[A] = m_q[A] + (qh * Wh) * half;
            if (renormalise) m_q[A] = m_q[A].normalized();
        }
    }

    // Report this share done; the last of the N shares advances the step count.
    if (_iter_done.fetch_add(1, std::memory_order_acq_rel) + 1 == m_num_threads) {
        _iter_done.store(0, std::memory_order_relaxed);
        // A renormalisation step restarts the count at 0, and every step adds one.
        _iter.store(renormalise ? 1 : _iter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}

void WorldController::AdvanceShare(int k) {
    int lo = 0, hi = -1;
    GetDomain(k, lo, hi);
    int mlo = 0, mhi = -1;
    if (GetNumMolecules() > 0) GetDomainOfMolecules(k, mlo, mhi);
    if (m_share_forces && lo <= hi) {
        ReduceForces(lo, hi, mlo, mhi);
        H::V::Hvector fx(m_fx, lo, hi), fy(m_fy, lo, hi), fz(m_fz, lo, hi);
        fx = fx / m_mass;
        fy = fy / m_mass;
        fz = fz / m_mass;
    }
    Advance(k);
    if (m_share_walls) {
        ShareFindings& found = m_share_findings[size_t(k)];
        found.guard = GuardSumsOf(*this, lo, hi, mlo, mhi);
        ReflectShare(lo, hi, found.taken);
    }
}
