/*
 * Computes the forces between one pair of particles for the Interactor families, each using the
 * force laws of potentials.h. SetPositions must run first: every family reads the centres and
 * World indices it stores. Molecule families rotate each site offset by the orientation World::m_q
 * of the molecule index World::m_ml, add it to the centre, and send both the force and its torque
 * through AddPair and AddTorque. The charged (Q) families first call their uncharged family, then
 * add Coulomb terms over the charge sites. Results go into the ForceSink arrays when one is given,
 * otherwise into World.
 */
#include "Model/interactor.h"
#include <cmath>
#include "Model/potentials.h"
#include "Model/world.h"

// Fields in the order of BMHConstants (A, rho, C, D); rho is the same for all three ion pairs.
const BMHConstants c_bmh_na_na = {16385.207f, 0.317f, 40.491947f, 19.243698f};
const BMHConstants c_bmh_na_cl = {48540.227f, 0.317f, 270.2136f, 335.56198f};
const BMHConstants c_bmh_cl_cl = {134809.72f, 0.317f, 2800.76f, 5625.5747f};

typedef H::Hvec3D<float> V3;

Interactor::Interactor() : m_pos1(), m_pos2(), m_index1(0), m_index2(0), m_sink(nullptr) {}

Interactor::Interactor(const ForceSink* sink) : m_pos1(), m_pos2(), m_index1(0), m_index2(0), m_sink(sink) {}

// The returned distance is not kept; every family recomputes the distance it needs from m_pos1 and
// m_pos2.
float Interactor::SetPositions(int i, int j) {
    m_index1 = i;
    m_index2 = j;
    m_pos1.x = World::m_x[i];
    m_pos1.y = World::m_y[i];
    m_pos1.z = World::m_z[i];
    m_pos2.x = World::m_x[j];
    m_pos2.y = World::m_y[j];
    m_pos2.z = World::m_z[j];
    return (m_pos2 - m_pos1).length();
}

// Adding F to the first particle and -F to the second keeps the pair's total force zero. Without a
// sink, a fresh World object is made on each call and given both forces through AddAccel.
void Interactor::AddPair(const V3& F) {
    if (m_sink) {
        m_sink->fx[m_index1] += F.x;
        m_sink->fy[m_index1] += F.y;
        m_sink->fz[m_index1] += F.z;
        m_sink->fx[m_index2] += -F.x;
        m_sink->fy[m_index2] += -F.y;
        m_sink->fz[m_index2] += -F.z;
    } else {
        World w;
        w.AddAccel(m_index1, F);
        w.AddAccel(m_index2, -F);
    }
}

// m is a molecule index (from World::m_ml), not a particle index, so torques land in per-molecule
// slots.
void Interactor::AddTorque(int m, const V3& t) {
    if (m_sink) {
        m_sink->tx[m] += t.x;
        m_sink->ty[m] += t.y;
        m_sink->tz[m] += t.z;
    } else {
        World w;
        w.AddTorque(m, t);
    }
}

// BMH acts only below c_bmh_cutoff, but Coulomb is added at every distance; each ion uses its
// charge 0.
void Interactor::Ions(C_Atom& a, C_Atom& b, const BMHConstants& k) {
    const float r = (m_pos2 - m_pos1).length();
    if (r < c_bmh_cutoff) AddPair(BMH::calc_force(k.A, k.rho, k.C, k.D, m_pos1, m_pos2));
    AddPair(Coulomb::calc_force(a.get_charge(0), b.get_charge(0), m_pos1, m_pos2));
}

// Mixed parameters: eps is the geometric mean and sigma the arithmetic mean. For example, sigmas 3
// and 4 give 3.5, so the force acts only below 10.5; a pair exactly at 10.5 gets none, because the
// test is strict.
void Interactor::Atoms(Atom& a, Atom& b) {
    const LJ la = a.get_lj_instance(0);
    const LJ lb = b.get_lj_instance(0);
    const float eps = std::sqrt(la.epsilon * lb.epsilon);
    const float sigma = (la.sigma + lb.sigma) * 0.5f;
    if (c_lj_cutoff_sigmas * sigma > (m_pos2 - m_pos1).length())
        AddPair(LJ::calc_force(eps, sigma, m_pos1, m_pos2));
}

void Interactor::ChargedAtoms(C_Atom& a, C_Atom& b) {
    Atoms(a, b);
    AddPair(Coulomb::calc_force(a.get_charge(0), b.get_charge(0), m_pos1, m_pos2));
}

// The site carries -F, whose torque about the molecule's centre is s x (-F) = F x s.
void Interactor::AtomMolecule(Atom& a, Molecule& b) {
    const LJ la = a.get_lj_instance(0);
    // The site position p takes the place of the second centre in the force law, but AddPair still
    // credits -F to the molecule's centre index.
    const int m = World::m_ml[m_index2];
    for (int k = 0; k < b.get_num_lj_site(); ++k) {
        V3 s = World::m_q[m].rotate(b.get_lj_site(k));
        V3 p = m_pos2 + s;
        const LJ lk = b.get_lj_instance(k);
        const float sigma = (la.sigma + lk.sigma) * 0.5f;
        if (c_lj_cutoff_sigmas * sigma > (p - m_pos1).length()) {
            const float eps = std::sqrt(lk.epsilon * la.epsilon);
            const V3 F = LJ::calc_force(eps, sigma, m_pos1, p);
            AddPair(F);
            AddTorque(m, F ^ s);
        }
    }
}

void Interactor::AtomMoleculeQ(C_Atom& a, C_Molecule& b) {
    AtomMolecule(a, b);
    const int m = World::m_ml[m_index2];
    // Charge k belongs to charge site k, so both lists share one index.
    for (int k = 0; k < b.get_num_cf_site(); ++k) {
        V3 s = World::m_q[m].rotate(b.get_cf_site(k));
        V3 p = m_pos2 + s;
        const V3 F = Coulomb::calc_force(a.get_charge(0), b.get_charge(k), m_pos1, p);
        AddPair(F);
        AddTorque(m, F ^ s);
    }
}

void Interactor::MoleculeAtom(Molecule& a, Atom& b) {
    const LJ lb = b.get_lj_instance(0);
    const int m = World::m_ml[m_index1];
    for (int k = 0; k < a.get_num_lj_site(); ++k) {
        V3 s = World::m_q[m].rotate(a.get_lj_site(k));
        V3 p = m_pos1 + s;
        const LJ lk = a.get_lj_instance(k);
        const float sigma = (lk.sigma + lb.sigma) * 0.5f;
        if (c_lj_cutoff_sigmas * sigma > (m_pos2 - p).length()) {
            const float eps = std::sqrt(lb.epsilon * lk.epsilon);
            const V3 F = LJ::calc_force(eps, sigma, p, m_pos2);
            AddPair(F);
            // Here the molecule is first and its site carries +F, so the torque is s x F, the
            // reverse of AtomMolecule.
            AddTorque(m, s ^ F);
        }
    }
}

void Interactor::MoleculeAtomQ(C_Molecule& a, C_Atom& b) {
    MoleculeAtom(a, b);
    const int m = World::m_ml[m_index1];
    for (int k = 0; k < a.get_num_cf_site(); ++k) {
        V3 s = World::m_q[m].rotate(a.get_cf_site(k));
        V3 p = m_pos1 + s;
        const V3 F = Coulomb::calc_force(a.get_charge(k), b.get_charge(0), p, m_pos2);
        AddPair(F);
        AddTorque(m, s ^ F);
    }
}

void Interactor::Molecules(Molecule& a, Molecule& b) {
    const int m1 = World::m_ml[m_index1];
    const int m2 = World::m_ml[m_index2];
    // Every LJ site of a is paired with every LJ site of b; 3 sites each gives 9 cut-off tests.
    // The second molecule's site carries -F, so its torque is s2 x (-F) = F x s2.
    for (int q = 0; q < b.get_num_lj_site(); ++q) {
        for (int p = 0; p < a.get_num_lj_site(); ++p) {
            const LJ lp = a.get_lj_instance(p);
            const LJ lq = b.get_lj_instance(q);
            const float sigma = (lp.sigma + lq.sigma) * 0.5f;
            V3 s1 = World::m_q[m1].rotate(a.get_lj_site(p));
            V3 s2 = World::m_q[m2].rotate(b.get_lj_site(q));
            V3 P1 = m_pos1 + s1;
            V3 P2 = m_pos2 + s2;
            if (c_lj_cutoff_sigmas * sigma > (P2 - P1).length()) {
                const float eps = std::sqrt(lq.epsilon * lp.epsilon);
                const V3 F = LJ::calc_force(eps, sigma, P1, P2);
                AddTorque(m1, s1 ^ F);
                AddTorque(m2, F ^ s2);
                AddPair(F);
            }
        }
    }
}

void Interactor::MoleculesQ(C_Molecule& a, C_Molecule& b) {
    Molecules(a, b);
    const int m1 = World::m_ml[m_index1];
    const int m2 = World::m_ml[m_index2];
    // Unlike the LJ site pairs, every charge-site pair is added, with no cut-off.
    for (int q = 0; q < b.get_num_cf_site(); ++q) {
        for (int p = 0; p < a.get_num_cf_site(); ++p) {
            V3 s1 = World::m_q[m1].rotate(a.get_cf_site(p));
            V3 s2 = World::m_q[m2].rotate(b.get_cf_site(q));
            V3 P1 = m_pos1 + s1;
            V3 P2 = m_pos2 + s2;
            const V3 F = Coulomb::calc_force(a.get_charge(p), b.get_charge(q), P1, P2);
            AddTorque(m1, s1 ^ F);
            AddTorque(m2, F ^ s2);
            AddPair(F);
        }
    }
}
