// A slow, plain, double-precision reference of the force laws and pair families, written from the
// definitions and sharing no code with the engine beyond the element classes, plus an error
// budget: for every force and torque, how far the single-precision code may lie from the exact
// value. Also small helpers to lay out particles in World.
#pragma once
#include <cmath>
#include <random>
#include <vector>
#include "H/Hquat.h"
#include "H/Hvec3D.h"
#include "H/smart_ptr.h"
#include "Model/atoms.h"
#include "Model/world.h"

namespace ref {

typedef H::Hvec3D<double> D3;
typedef H::Hvec3D<float> V3;
typedef H::Hquat<float> Q;

const double c_CB = 557.0067;

// Error model of the single-precision code.
// The approximate reciprocal square root has relative error up to 1.5 * 2^-12 (the instruction's
// documented bound); the laws that use it without refinement (LJ, BMH) inherit it, amplified by
// the power of 1/r in each term:
//   LJ  f = -24 eps u^2 (2 w^2 - w), w ~ u^6: the repulsive part 2 w^2 u^2 ~ u^14 gets 14 e, the
//       attractive part w u^2 ~ u^8 gets 8 e;
//   BMH exp(-r/rho) / r: the exponent carries (r/rho) e, the 1/r factor e; C/r^8: 8 e; D/r^10: 10 e.
// On top of that every term carries single-precision rounding of the geometry (site positions are
// floats near 10-30 A, so about 1e-6 A absolute, i.e. below 1e-5 of any force term at r >= 1 A
// after its 1/r^13 amplification) and of sums of up to a few hundred terms (100 * 6e-8): c_round.
const double c_e = 1.5 / 4096.0;
const double c_round = 2e-5;

enum Family { None, I, L, Q_, AM, AMq, MA, MAq, MM, MMq };

// Class of an element as the dispatch sees it: the first of Na, Cl, C_Atom, Atom, C_Molecule,
// Molecule that it is; -1 for a class outside the list.
inline int ClassIndex(const Element* e) {
    if (dynamic_cast<const Na*>(e)) return 0;
    if (dynamic_cast<const Cl*>(e)) return 1;
    if (dynamic_cast<const C_Atom*>(e)) return 2;
    if (dynamic_cast<const Atom*>(e)) return 3;
    if (dynamic_cast<const C_Molecule*>(e)) return 4;
    if (dynamic_cast<const Molecule*>(e)) return 5;
    return -1;
}

// The combination table: family reached for (class of the first, class of the second).
const Family c_table[6][6] = {
    //        Na   Cl   C_Atom Atom C_Molecule Molecule
    /*Na*/ {I, I, Q_, L, AMq, AM},
    /*Cl*/ {I, I, Q_, L, AMq, AM},
    /*CA*/ {L, L, Q_, L, AMq, AM},
    /*At*/ {L, L, L, L, AM, AM},
    /*CM*/ {MAq, MAq, MAq, MA, MMq, MM},
    /*Mo*/ {MA, MA, MA, MA, MM, MM},
};

inline Family FamilyOf(const Element* a, const Element* b) {
    const int ca = ClassIndex(a), cb = ClassIndex(b);
    if (ca < 0 || cb < 0) return None;
    return c_table[ca][cb];
}

inline D3 Widen(const V3& v) { return D3(v.x, v.y, v.z); }

// Positions that coincide in single precision lie up to a rounding (~1e-6 A) apart once widened
// and rotated in double; closer than this counts as coincident, which contributes nothing.
const double c_coincident = 1e-4;

// A force term: exact force on the first position, its energy and its error budget.
struct Term {
    D3 F;
    double energy = 0;
    double budget = 0;
};

// F1 = -U'(r) (r1 - r2)/r ... written as dU/dr * d / r with d = r2 - r1.
inline Term LJTerm(double eps, double sigma, const D3& r1, const D3& r2) {
    const D3 d = r2 - r1;
    const double r = d.length();
    Term t;
    if (r < c_coincident) return t;
    const double w = std::pow(sigma / r, 6);
    const double dUdr = -24 * eps * (2 * w * w - w) / r;
    t.F = d * (dUdr / r);
    t.energy = 4 * eps * (w * w - w);
    const double rep = 48 * eps * w * w / r, att = 24 * eps * w / r;
    t.budget = rep * (14 * c_e + c_round) + att * (8 * c_e + c_round);
    return t;
}

inline Term CoulombTerm(double q1, double q2, const D3& r1, const D3& r2) {
    const D3 d = r2 - r1;
    const double r = d.length();
    Term t;
    if (r < c_coincident) return t;
    const double dUdr = -c_CB * q1 * q2 / (r * r);
    t.F = d * (dUdr / r);
    t.energy = c_CB * q1 * q2 / r;
    t.budget = std::fabs(dUdr) * c_round;
    return t;
}

inline Term BMHTerm(double A, double rho, double C, double D, const D3& r1, const D3& r2) {
    const D3 d = r2 - r1;
    const double r = d.length();
    Term t;
    if (r < c_coincident) return t;
    const double ex = A * std::exp(-r / rho);
    const double dUdr = -ex / rho + 6 * C / std::pow(r, 7) + 8 * D / std::pow(r, 9);
    t.F = d * (dUdr / r);
    t.energy = ex - C / std::pow(r, 6) - D / std::pow(r, 8);
    t.budget = ex / rho * ((r / rho + 1) * c_e + c_round) + 6 * C / std::pow(r, 7) * (8 * c_e + c_round) +
               8 * D / std::pow(r, 9) * (10 * c_e + c_round);
    return t;
}

// Forces, torques, energy of a configuration, with per-particle and per-molecule budgets.
struct Result {
    std::vector<D3> F, T;
    std::vector<double> Fb, Tb;
    double energy = 0;
    double energy_abs = 0;  // sum of the magnitudes of the energy terms
    void Resize(int n, int M) {
        F.assign(n, D3());
        Fb.assign(n, 0);
        T.assign(M, D3());
        Tb.assign(M, 0);
        energy = 0;
        energy_abs = 0;
    }
};

inline D3 Centre(int i) { return D3(World::m_x[i], World::m_y[i], World::m_z[i]); }
inline H::Hquat<double> Orientation(int i) {
    const Q& q = World::m_q[World::m_ml[i]];
    return H::Hquat<double>(q.w, q.x, q.y, q.z);
}

// A force site of one side of a pair: position, offset from the centre, owning molecule (-1 for
// an atom), LJ parameters, charge.
struct Site {
    D3 p, s;
    int m;
    double eps, sigma, q;
};

inline std::vector<Site> LJSites(Element* e, int i) {
    std::vector<Site> v;
    if (Molecule* m = dynamic_cast<Molecule*>(e)) {
        for (int k = 0; k < m->get_num_lj_site(); ++k) {
            const D3 s = Orientation(i).rotate(Widen(m->get_lj_site(k)));
            v.push_back(Site{Centre(i) + s, s, World::m_ml[i], m->get_lj_instance(k).epsilon, m->get_lj_instance(k).sigma, 0});
        }
    } else if (Atom* a = dynamic_cast<Atom*>(e)) {
        v.push_back(Site{Centre(i), D3(), -1, a->get_lj_instance(0).epsilon, a->get_lj_instance(0).sigma, 0});
    }
    return v;
}

inline std::vector<Site> ChargeSites(Element* e, int i) {
    std::vector<Site> v;
    if (C_Molecule* m = dynamic_cast<C_Molecule*>(e)) {
        for (int k = 0; k < m->get_num_cf_site(); ++k) {
            const D3 s = Orientation(i).rotate(Widen(m->get_cf_site(k)));
            v.push_back(Site{Centre(i) + s, s, World::m_ml[i], 0, 0, m->get_charge(k)});
        }
    } else if (C_Atom* a = dynamic_cast<C_Atom*>(e)) {
        v.push_back(Site{Centre(i), D3(), -1, 0, 0, a->get_charge(0)});
    }
    return v;
}

// Adds a site-pair term: F on site 1 / particle i, -F on site 2 / particle j, torques s x F.
inline void Apply(const Term& t, const Site& s1, const Site& s2, int i, int j, Result& out) {
    out.F[i] = out.F[i] + t.F;
    out.F[j] = out.F[j] - t.F;
    out.Fb[i] += t.budget;
    out.Fb[j] += t.budget;
    out.energy += t.energy;
    out.energy_abs += std::fabs(t.energy);
    if (s1.m >= 0) {
        out.T[s1.m] = out.T[s1.m] + (s1.s ^ t.F);
        out.Tb[s1.m] += s1.s.length() * t.budget;
    }
    if (s2.m >= 0) {
        out.T[s2.m] = out.T[s2.m] + (s2.s ^ (-t.F));
        out.Tb[s2.m] += s2.s.length() * t.budget;
    }
}

// A site pair whose distance lies within rounding of its cut-off may go either way in single
// precision: its whole force is added to the budget.
inline void ApplyCut(const Term& t, double cut, const Site& s1, const Site& s2, int i, int j, Result& out) {
    const double r = (s2.p - s1.p).length();
    const bool near = std::fabs(r - cut) < 1e-5 * cut;
    if (r < cut) Apply(t, s1, s2, i, j, out);
    if (near) {
        Term slack;
        slack.budget = t.F.length();
        Apply(slack, s1, s2, i, j, out);
    }
}

// The pair (i, j) of World, element a first.
inline void Pair(Element* a, Element* b, int i, int j, Result& out) {
    const Family f = FamilyOf(a, b);
    if (f == None) return;
    if (f == I) {
        const bool na1 = dynamic_cast<Na*>(a) != nullptr, na2 = dynamic_cast<Na*>(b) != nullptr;
        double A = 48540.227, rho = 0.317, C = 270.2136, D = 335.56198;  // Na-Cl
        if (na1 && na2) A = 16385.207, C = 40.491947, D = 19.243698;
        if (!na1 && !na2) A = 134809.72, C = 2800.76, D = 5625.5747;
        const Site s1 = ChargeSites(a, i)[0], s2 = ChargeSites(b, j)[0];
        ApplyCut(BMHTerm(A, rho, C, D, s1.p, s2.p), 10.0, s1, s2, i, j, out);
        Apply(CoulombTerm(s1.q, s2.q, s1.p, s2.p), s1, s2, i, j, out);
        return;
    }
    // Lennard-Jones between every LJ site of a and every LJ site of b (an atom is one site).
    for (const Site& s2 : LJSites(b, j))
        for (const Site& s1 : LJSites(a, i)) {
            const double eps = std::sqrt(s1.eps * s2.eps), sigma = (s1.sigma + s2.sigma) * 0.5;
            ApplyCut(LJTerm(eps, sigma, s1.p, s2.p), 3 * sigma, s1, s2, i, j, out);
        }
    if (f == Q_ || f == AMq || f == MAq || f == MMq)
        for (const Site& s2 : ChargeSites(b, j))
            for (const Site& s1 : ChargeSites(a, i)) Apply(CoulombTerm(s1.q, s2.q, s1.p, s2.p), s1, s2, i, j, out);
}

inline Result All(const std::vector<H::smart_ptr<Element> >& elements) {
    Result r;
    r.Resize(int(elements.size()), World::m_tx.size());
    for (size_t i = 0; i < elements.size(); ++i)
        for (size_t j = i + 1; j < elements.size(); ++j) Pair(elements[i].get(), elements[j].get(), int(i), int(j), r);
    return r;
}

// Particle layout helpers.
struct Particle {
    H::smart_ptr<Element> e;
    V3 pos;
    Q q = Q(1, 0, 0, 0);
};

// Lays the particles out in World (SetSize, positions, molecule indices in particle order,
// orientations) and returns their elements in particle order.
inline std::vector<H::smart_ptr<Element> > Place(const std::vector<Particle>& ps) {
    int M = 0;
    for (const Particle& p : ps) M += p.e->is_molecule() ? 1 : 0;
    World w;
    World::m_ml.clear();
    World::m_q.clear();
    w.SetSize(unsigned(ps.size()), unsigned(M));
    std::vector<H::smart_ptr<Element> > elements;
    int m = 0;
    for (size_t i = 0; i < ps.size(); ++i) {
        w.SetLocation(int(i), ps[i].pos);
        if (ps[i].e->is_molecule()) {
            World::m_ml[i] = m;
            World::m_q[m] = ps[i].q.normalized();
            ++m;
        } else {
            World::m_ml[i] = -1;
        }
        elements.push_back(ps[i].e);
    }
    return elements;
}

inline Q RandomRotation(std::mt19937& g) {
    std::normal_distribution<float> n(0, 1);
    return Q(n(g), n(g), n(g), n(g)).normalized();
}

// n particles of the given kinds (cycled through, in runs of `run` particles of one kind) at
// random positions in a cube of side `box`, no two centres closer than `min_dist`.
inline std::vector<Particle> RandomParticles(std::mt19937& g, const std::vector<H::smart_ptr<Element> >& kinds, int n,
                                             int run, float box, float min_dist) {
    std::uniform_real_distribution<float> u(0, box);
    std::vector<Particle> ps;
    while (int(ps.size()) < n) {
        const V3 p(u(g), u(g), u(g));
        bool ok = true;
        for (const Particle& o : ps)
            if ((o.pos - p).length() < min_dist) ok = false;
        if (!ok) continue;
        Particle x;
        x.e = kinds[(ps.size() / size_t(run)) % kinds.size()];
        x.pos = p;
        x.q = RandomRotation(g);
        ps.push_back(x);
    }
    return ps;
}

inline void EnsureTable() {
    if (Element::GetNumElementAvailable() == 0) Element::GenElementList();
}

// Elements the physics tests lay out: the table's own kinds, plus a charged atom and a neutral
// two-site molecule of different LJ sites that the table does not have, to reach the plain C_Atom
// and Molecule rows too.
struct Kinds {
    H::smart_ptr<Element> he, ar, kr, na, cl, water, catom, mol;
    Kinds() {
        EnsureTable();
        he = Element::GetElementInstance(c_element_helium);
        ar = Element::GetElementInstance(c_element_argon);
        kr = Element::GetElementInstance(c_element_krypton);
        na = Element::GetElementInstance(c_element_sodium);
        cl = Element::GetElementInstance(c_element_chlorine);
        water = Element::GetElementInstance(c_element_water);
        catom = H::smart_ptr<Element>(
            new C_Atom("X+", AtomicSymbol::Neon, Coulomb{0.5f}, LJ{0.3f, 3.0f}, 1e-15f));
        const V3 site[2] = {V3(0, 0, 0.6f), V3(0.2f, 0, -0.7f)};
        const AtomicSymbol::Property prop[2] = {AtomicSymbol::Oxygen, AtomicSymbol::Neon};
        const LJ lj[2] = {LJ{0.26f, 3.16f}, LJ{0.12f, 2.74f}};
        mol = H::smart_ptr<Element>(new Molecule("M2", 2, site, prop, 2, site, lj, 2, 3, 4, 5e-15f));
    }
};

// The one set of Kinds of a test program, made on first use.
inline Kinds& TheKinds() {
    static Kinds k;
    return k;
}

} // namespace ref
