#include "Model/pair_kernels.h"
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include "Model/pair_simd.h"
#if defined(__BMI2__) || defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include "Model/units.h"
#include "Model/world.h"

typedef H::Hvec3D<float> V3;

int ForceSlots(const Element& e, std::vector<V3>& body) {
    body.clear();
    const Molecule* m = dynamic_cast<const Molecule*>(&e);
    if (!m) return 0;
    for (int k = 0; k < m->get_num_lj_site(); ++k) body.push_back(m->get_lj_site(k));
    if (const C_Molecule* c = dynamic_cast<const C_Molecule*>(&e))
        for (int k = 0; k < c->get_num_cf_site(); ++k) body.push_back(c->get_cf_site(k));
    return int(body.size());
}

void PairPlan::Clear() {
    family = PairFamily::None;
    mol1 = mol2 = bmh = false;
    bmh_k = BMHConstants{0, 0, 0, 0};
    lj.clear();
    cf.clear();
}

namespace {

LJTerm MakeLJ(int slot1, int slot2, float epsilon, float sigma) {
    LJTerm t;
    t.slot1 = slot1;
    t.slot2 = slot2;
    t.epsilon = epsilon;
    t.sigma = sigma;
    t.m24e = -24.0f * epsilon;
    t.sig2 = sigma * sigma;
    t.cut = c_lj_cutoff_sigmas * sigma;
    return t;
}

CoulombTerm MakeCoulomb(int slot1, int slot2, float q1, float q2) {
    CoulombTerm t;
    t.slot1 = slot1;
    t.slot2 = slot2;
    t.q1 = q1;
    t.q2 = q2;
    t.k = (-c_CB) * q1 * q2;
    return t;
}

} // namespace

// The mixing below is the Interactor's, operand for operand, so both paths use the same floats.
void PairPlanner::Ions(C_Atom& a, C_Atom& b, const BMHConstants& k) {
    m_plan->family = PairFamily::I;
    m_plan->bmh = true;
    m_plan->bmh_k = k;
    m_plan->cf.push_back(MakeCoulomb(0, 0, a.get_charge(0), b.get_charge(0)));
}

void PairPlanner::Atoms(Atom& a, Atom& b) {
    m_plan->family = PairFamily::L;
    const LJ la = a.get_lj_instance(0);
    const LJ lb = b.get_lj_instance(0);
    m_plan->lj.push_back(MakeLJ(0, 0, std::sqrt(la.epsilon * lb.epsilon), (la.sigma + lb.sigma) * 0.5f));
}

void PairPlanner::ChargedAtoms(C_Atom& a, C_Atom& b) {
    Atoms(a, b);
    m_plan->family = PairFamily::Q;
    m_plan->cf.push_back(MakeCoulomb(0, 0, a.get_charge(0), b.get_charge(0)));
}

void PairPlanner::AtomMolecule(Atom& a, Molecule& b) {
    m_plan->family = PairFamily::AM;
    m_plan->mol2 = true;
    const LJ la = a.get_lj_instance(0);
    for (int k = 0; k < b.get_num_lj_site(); ++k) {
        const LJ lk = b.get_lj_instance(k);
        m_plan->lj.push_back(MakeLJ(0, k, std::sqrt(lk.epsilon * la.epsilon), (la.sigma + lk.sigma) * 0.5f));
    }
}

void PairPlanner::AtomMoleculeQ(C_Atom& a, C_Molecule& b) {
    AtomMolecule(a, b);
    m_plan->family = PairFamily::AMq;
    const int nlj = b.get_num_lj_site();
    for (int k = 0; k < b.get_num_cf_site(); ++k)
        m_plan->cf.push_back(MakeCoulomb(0, nlj + k, a.get_charge(0), b.get_charge(k)));
}

void PairPlanner::MoleculeAtom(Molecule& a, Atom& b) {
    m_plan->family = PairFamily::MA;
    m_plan->mol1 = true;
    const LJ lb = b.get_lj_instance(0);
    for (int k = 0; k < a.get_num_lj_site(); ++k) {
        const LJ lk = a.get_lj_instance(k);
        m_plan->lj.push_back(MakeLJ(k, 0, std::sqrt(lb.epsilon * lk.epsilon), (lk.sigma + lb.sigma) * 0.5f));
    }
}

void PairPlanner::MoleculeAtomQ(C_Molecule& a, C_Atom& b) {
    MoleculeAtom(a, b);
    m_plan->family = PairFamily::MAq;
    const int nlj = a.get_num_lj_site();
    for (int k = 0; k < a.get_num_cf_site(); ++k)
        m_plan->cf.push_back(MakeCoulomb(nlj + k, 0, a.get_charge(k), b.get_charge(0)));
}

void PairPlanner::Molecules(Molecule& a, Molecule& b) {
    m_plan->family = PairFamily::MM;
    m_plan->mol1 = m_plan->mol2 = true;
    for (int q = 0; q < b.get_num_lj_site(); ++q)
        for (int p = 0; p < a.get_num_lj_site(); ++p) {
            const LJ lp = a.get_lj_instance(p);
            const LJ lq = b.get_lj_instance(q);
            m_plan->lj.push_back(MakeLJ(p, q, std::sqrt(lq.epsilon * lp.epsilon), (lp.sigma + lq.sigma) * 0.5f));
        }
}

void PairPlanner::MoleculesQ(C_Molecule& a, C_Molecule& b) {
    Molecules(a, b);
    m_plan->family = PairFamily::MMq;
    const int nlj1 = a.get_num_lj_site();
    const int nlj2 = b.get_num_lj_site();
    for (int q = 0; q < b.get_num_cf_site(); ++q)
        for (int p = 0; p < a.get_num_cf_site(); ++p)
            m_plan->cf.push_back(MakeCoulomb(nlj1 + p, nlj2 + q, a.get_charge(p), b.get_charge(q)));
}

void MakePlan(Element& a, Element& b, PairPlan& plan) {
    plan.Clear();
    PlanDispatcher::Go(a, b, PairPlanner(&plan));
}

float SquaredCutoff(float c) {
    if (!(c > 0.0f)) return 0.0f;              // nothing is closer than a non-positive cut-off
    if (std::isinf(c)) return c;
    float S = float(double(c) * double(c));
    if (std::isinf(S)) S = std::numeric_limits<float>::max();
    while (S > 0.0f && std::sqrt(std::nextafter(S, 0.0f)) >= c) S = std::nextafter(S, 0.0f);
    while (std::sqrt(S) < c) S = std::nextafter(S, std::numeric_limits<float>::infinity());
    return S;
}

namespace {

using simd::F;
using simd::M;
using simd::DF;
typedef PairSetup::SiteTerm SiteTerm;

// One side of a site term: positions and force accumulators of one site of every particle of a
// run, indexed from the run's first particle. For atoms these are World's centres and the
// caller's force sink themselves.
struct SiteArrays {
    const float* x;
    const float* y;
    const float* z;
    float* gx;
    float* gy;
    float* gz;
    // Positions in double precision (only when the set-up holds them: energy steps).
    const double* dx;
    const double* dy;
    const double* dz;
};

// The energy's side of a site term in lanes, and the lanes' running sum. The energy is formed in
// double precision from the double-precision site positions (see PairSetup::Sites): 1/r from the
// force's single-precision estimate and one Newton step in double, which leaves it within about
// 1e-13 of the exact value; the laws as energy.h writes them.
//
// Between two atoms the Coulomb and Lennard-Jones energies (the Coulomb one, a law without a
// cut-off, is the bulk of an energy step's work) take the force's own 1/r and (sigma/r)^6
// instead: the atoms' positions are exact floats, and the errors of a float distance (one
// rounding per difference, a few float ulp in 1/r, signs at random) leave a sum of many pair
// energies within about 1e-7 of its exact value (1.5e-7 in the perfect rock-salt crystal, where
// the same distances repeat), where the neutral molecules' small sums of large terms need the
// double-precision sites (pair_kernels.h). BMH between ions likewise takes the force's
// single-precision exponential (within a few float ulp): the pairs within its cut-off are few, and
// its terms do not cancel as the molecules' do.
struct EnergyLanes {
    simd::DF lj4e, sig2, coul, A, irho, C, D;
    simd::DF sum;
    bool atoms;
    simd::F fA, fC, fD;  // BMH constants of atom pairs in single precision (they are floats)
    explicit EnergyLanes(const SiteTerm& t)
        : lj4e(simd::dset1(t.e_lj4e)), sig2(simd::dset1(t.e_sig2)), coul(simd::dset1(t.e_coul)), A(simd::dset1(t.e_A)),
          irho(simd::dset1(t.e_irho)), C(simd::dset1(t.e_C)), D(simd::dset1(t.e_D)), sum(simd::dset1(0.0)),
          atoms(t.e_atoms), fA(simd::set1(float(t.e_A))), fC(simd::set1(float(t.e_C))), fD(simd::set1(float(t.e_D))) {}
};

// Where a row's energy comes from and goes: the row sites' positions in double precision (x[0],
// y[0], z[0], and x[1] .. for the second row of a pair of rows) and the thread's sum.
struct EnergyRow {
    const double* x;
    const double* y;
    const double* z;
    double* sum;
};

// What the force-only variant keeps instead of the energy's lanes: nothing.
struct NoEnergyLanes {
    explicit NoEnergyLanes(const SiteTerm&) {}
};
template <bool E>
struct EnergyOf {
    typedef NoEnergyLanes Lanes;
};
template <>
struct EnergyOf<true> {
    typedef EnergyLanes Lanes;
};

// Stands for the double-precision squared distances where no energy is formed.
struct NoDistances {
    simd::DF operator()() const { return simd::dset1(0.0); }
};

// A site term's constants in lanes, formed once per row.
struct Lawset {
    F lj_s2, sig2, m24e, bmh_s2, rho, c6, d8, k;
    float bmh_a;
    explicit Lawset(const SiteTerm& t)
        : lj_s2(simd::set1(t.lj_s2)), sig2(simd::set1(t.sig2)), m24e(simd::set1(t.m24e)), bmh_s2(simd::set1(t.bmh_s2)),
          rho(simd::set1(t.rho)), c6(simd::set1(t.c6)), d8(simd::set1(t.d8)), k(simd::set1(t.k)), bmh_a(t.bmh_a) {}
};

// 1/sqrt(s): the processor's estimate and one Newton step, u (3 - s u^2) / 2.
inline F RefinedRsqrt(F s) {
    using namespace simd;
    const F e = rsqrt(s);
    return e * (set1(1.5f) - (set1(0.5f) * s) * (e * e));
}

// The scalar force factor f of every lane (F1 = d f), 0 where no law acts. Returns false, leaving
// f unset, when no lane has anything to add. L, C, B: the term has Lennard-Jones, Coulomb, BMH.
// E: also adds the energy of the lanes where a law acts to en->sum, sd() giving their squared
// distances in double precision; the same lanes as the force, so the same pairs and cut-offs.
template <bool L, bool C, bool B, bool E = false, class SD = NoDistances>
inline bool Factor(const Lawset& t, F s, M live, F& f, const SD& sd = SD(), EnergyLanes* en = nullptr) {
    using namespace simd;
    const M pos = live & (s > zero());  // coincident sites: no force
    M lj = M(), bm = M();
    bool go = false;
    if (L) {
        lj = pos & (s < t.lj_s2);
        go = go || any(lj);
    }
    if (B) {
        bm = pos & (s < t.bmh_s2);
        go = go || any(bm);
    }
    if (C) go = go || any(pos);
    if (!go) return false;
    bool have = false;  // f holds a law's contribution
    F wl = zero();      // Lennard-Jones: (sigma / r)^6, for the energy of atoms
    // 1/r: the processor's estimate refined by one Newton step where a law with a cut-off needs
    // it. The estimate alone is off by up to 1.5 * 2^-12, which the
    // repulsion multiplies by 14, so near the bottom of the well, where repulsion and attraction
    // nearly cancel, forces were off by 1e-3; refined, it is within a few float ulp, and Coulomb
    // takes the same value instead of a square root and a division of its own.
    const F u = (L || B) ? RefinedRsqrt(s) : set1(1.0f) / sqrt(s);
    if (L || B) {
        const F u2 = u * u;
        if (L && any(lj)) {
            // -24 eps w (2w - 1) u^2, w = (sigma^2 u^2)^3; 2w - 1 is exact in one rounding.
            const F c = t.sig2 * u2;
            const F w = c * (c * c);
            const F t2 = fms(w, set1(2.0f), set1(1.0f));
            f = sel(lj, t.m24e * ((w * t2) * u2));
            if constexpr (E) wl = w;
            have = true;
        }
        if (B && any(bm)) {
            const F p = ((((t.c6 + t.d8 * u2) * u2) * u2) * u2) * u2;
            const F fb = sel(bm, BMHTail(t.bmh_a, t.rho * u, u, p));
            f = have ? f + fb : fb;
            have = true;
        }
    }
    if (C) {
        const F fc = sel(pos, u * ((t.k * u) * u));
        f = have ? f + fc : fc;
        have = true;
    }
    if constexpr (E) {
        DF e = dset1(0.0);
        if (en->atoms) {
            if (C) e = dsel(pos, en->coul * widen(u));
            if (L && any(lj)) e = e + dsel(lj, en->lj4e * widen(wl * wl - wl));
            if (B && any(bm)) {
                // A exp(-r / rho) - C / r^6 - D / r^8, the exponential as the force forms it.
                const F u2 = u * u;
                const F u6 = u2 * (u2 * u2);
                const F ex = BMHTail(1.0f, t.rho * u, set1(1.0f), zero());
                e = e + dsel(bm, widen((en->fA * ex - en->fC * u6) - en->fD * (u6 * u2)));
            }
            en->sum = en->sum + e;
            return have;
        }
        const DF s2 = sd();
        const DF u0 = widen(u);
        const DF ud = u0 * (dset1(1.5) - (dset1(0.5) * s2) * (u0 * u0));
        const DF ud2 = ud * ud;
        if (L && any(lj)) {
            const DF c = en->sig2 * ud2;
            const DF w = c * (c * c);
            e = e + dsel(lj, en->lj4e * (w * w - w));
        }
        if (B && any(bm)) {
            const DF u6 = ud2 * (ud2 * ud2);
            const DF ex = dexp(dset1(0.0) - (s2 * ud) * en->irho);
            e = e + dsel(bm, (en->A * ex - en->C * u6) - en->D * (u6 * ud2));
        }
        if (C) e = e + dsel(pos, en->coul * ud);
        en->sum = en->sum + e;
    }
    return have;
}

// One block of W lanes: sites j .. j+W-1 (only the live lanes when Tail) against the site at
// (X, Y, Z); adds the force on that site to (sx, sy, sz), its negation to the sites' own
// accumulators. The same rounded F goes to both sides.
template <bool L, bool C, bool B, bool E, bool Tail>
inline void Lanes(const Lawset& t, const float* __restrict x, const float* __restrict y, const float* __restrict z,
                  float* __restrict gx, float* __restrict gy, float* __restrict gz, int j, M live, F X, F Y, F Z,
                  F& sx, F& sy, F& sz, const SiteArrays& b, const DF* P, EnergyLanes* en) {
    using namespace simd;
    const F dx = (Tail ? load(x + j, live) : load(x + j)) - X;
    const F dy = (Tail ? load(y + j, live) : load(y + j)) - Y;
    const F dz = (Tail ? load(z + j, live) : load(z + j)) - Z;
    const F s = dx * dx + dy * dy + dz * dz;
    F f;
    bool act;
    if constexpr (E) {
        auto sd = [&]() {
            const DF ex = (Tail ? dload(b.dx + j, live) : dload(b.dx + j)) - P[0];
            const DF ey = (Tail ? dload(b.dy + j, live) : dload(b.dy + j)) - P[1];
            const DF ez = (Tail ? dload(b.dz + j, live) : dload(b.dz + j)) - P[2];
            return ex * ex + ey * ey + ez * ez;
        };
        act = Factor<L, C, B, true>(t, s, live, f, sd, en);
    } else {
        act = Factor<L, C, B>(t, s, live, f);
    }
    if (!act) return;
    const F Fx = dx * f, Fy = dy * f, Fz = dz * f;
    sx = sx + Fx;
    sy = sy + Fy;
    sz = sz + Fz;
    if (Tail) {
        store(gx + j, load(gx + j, live) - Fx, live);
        store(gy + j, load(gy + j, live) - Fy, live);
        store(gz + j, load(gz + j, live) - Fz, live);
    } else {
        store(gx + j, load(gx + j) - Fx);
        store(gy + j, load(gy + j) - Fy);
        store(gz + j, load(gz + j) - Fz);
    }
}

// The site (xi, yi, zi) against sites j0 .. j1-1 of side b; the force on it is added to *gi.
template <bool L, bool C, bool B, bool E>
void Row(const SiteTerm& term, const SiteArrays& b, float xi, float yi, float zi, int j0, int j1, float* gix,
         float* giy, float* giz, const EnergyRow* er) {
    using namespace simd;
    const Lawset t(term);
    typename EnergyOf<E>::Lanes lanes(term);
    EnergyLanes* en = nullptr;
    DF P[3];
    if constexpr (E) {
        en = &lanes;
        P[0] = dset1(er->x[0]);
        P[1] = dset1(er->y[0]);
        P[2] = dset1(er->z[0]);
    }
    const float* __restrict x = b.x;
    const float* __restrict y = b.y;
    const float* __restrict z = b.z;
    float* __restrict gx = b.gx;
    float* __restrict gy = b.gy;
    float* __restrict gz = b.gz;
    const F X = set1(xi), Y = set1(yi), Z = set1(zi);
    F sx = zero(), sy = zero(), sz = zero();
    int j = j0;
    for (; j + W <= j1; j += W) Lanes<L, C, B, E, false>(t, x, y, z, gx, gy, gz, j, all(), X, Y, Z, sx, sy, sz, b, P, en);
    if (j < j1) Lanes<L, C, B, E, true>(t, x, y, z, gx, gy, gz, j, first(j1 - j), X, Y, Z, sx, sy, sz, b, P, en);
    *gix += hsum(sx);
    *giy += hsum(sy);
    *giz += hsum(sz);
    if constexpr (E) *er->sum += dhsum(en->sum);
}

// Two sites a and b (consecutive rows) against the same sites j0 .. j1-1, b's pairs from j0b on
// (j0b = j0 or j0 + 1): each block of lanes is loaded once and its accumulators updated once for
// both rows, and the two rows' independent arithmetic overlaps.
template <bool L, bool C, bool B, bool E>
void Row2(const SiteTerm& term, const SiteArrays& b, const float* xa, const float* ya, const float* za, int j0, int j0b,
          int j1, float* gax, float* gay, float* gaz, const EnergyRow* er) {
    using namespace simd;
    const Lawset t(term);
    typename EnergyOf<E>::Lanes lanes(term);
    EnergyLanes* en = nullptr;
    DF P[6];
    if constexpr (E) {
        en = &lanes;
        for (int r = 0; r < 2; ++r) {
            P[3 * r] = dset1(er->x[r]);
            P[3 * r + 1] = dset1(er->y[r]);
            P[3 * r + 2] = dset1(er->z[r]);
        }
    }
    const float* __restrict x = b.x;
    const float* __restrict y = b.y;
    const float* __restrict z = b.z;
    float* __restrict gx = b.gx;
    float* __restrict gy = b.gy;
    float* __restrict gz = b.gz;
    const F X0 = set1(xa[0]), Y0 = set1(ya[0]), Z0 = set1(za[0]);
    const F X1 = set1(xa[1]), Y1 = set1(ya[1]), Z1 = set1(za[1]);
    F sx0 = zero(), sy0 = zero(), sz0 = zero(), sx1 = zero(), sy1 = zero(), sz1 = zero();
    for (int j = j0; j < j1; j += W) {
        const bool tail = j + W > j1;
        const M live = tail ? first(j1 - j) : all();
        // Row b starts one site later in the first block when the rows share a run.
        M live1 = live;
        if (j < j0b) live1 = live & (simd::iota(j) >= set1(float(j0b)));
        const F xj = tail ? load(x + j, live) : load(x + j);
        const F yj = tail ? load(y + j, live) : load(y + j);
        const F zj = tail ? load(z + j, live) : load(z + j);
        const F dx0 = xj - X0, dy0 = yj - Y0, dz0 = zj - Z0;
        const F dx1 = xj - X1, dy1 = yj - Y1, dz1 = zj - Z1;
        const F s0 = dx0 * dx0 + dy0 * dy0 + dz0 * dz0;
        const F s1 = dx1 * dx1 + dy1 * dy1 + dz1 * dz1;
        F f0, f1;
        bool a0, a1;
        if constexpr (E) {
            // Both rows' lanes at once, loaded once; each Factor asks for its own.
            DF bx, by, bz;
            bool loaded = false;
            auto sd = [&](const DF* p) __attribute__((always_inline)) {
                if (!loaded) {
                    bx = tail ? dload(b.dx + j, live) : dload(b.dx + j);
                    by = tail ? dload(b.dy + j, live) : dload(b.dy + j);
                    bz = tail ? dload(b.dz + j, live) : dload(b.dz + j);
                    loaded = true;
                }
                const DF ex = bx - p[0], ey = by - p[1], ez = bz - p[2];
                return ex * ex + ey * ey + ez * ez;
            };
            a0 = Factor<L, C, B, true>(t, s0, live, f0, [&]() __attribute__((always_inline)) { return sd(P); }, en);
            a1 = Factor<L, C, B, true>(t, s1, live1, f1, [&]() __attribute__((always_inline)) { return sd(P + 3); }, en);
        } else {
            a0 = Factor<L, C, B>(t, s0, live, f0);
            a1 = Factor<L, C, B>(t, s1, live1, f1);
        }
        if (!a0 && !a1) continue;
        if (!a0) f0 = zero();
        if (!a1) f1 = zero();
        const F Fx0 = dx0 * f0, Fy0 = dy0 * f0, Fz0 = dz0 * f0;
        const F Fx1 = dx1 * f1, Fy1 = dy1 * f1, Fz1 = dz1 * f1;
        sx0 = sx0 + Fx0;
        sy0 = sy0 + Fy0;
        sz0 = sz0 + Fz0;
        sx1 = sx1 + Fx1;
        sy1 = sy1 + Fy1;
        sz1 = sz1 + Fz1;
        if (tail) {
            store(gx + j, load(gx + j, live) - (Fx0 + Fx1), live);
            store(gy + j, load(gy + j, live) - (Fy0 + Fy1), live);
            store(gz + j, load(gz + j, live) - (Fz0 + Fz1), live);
        } else {
            store(gx + j, load(gx + j) - (Fx0 + Fx1));
            store(gy + j, load(gy + j) - (Fy0 + Fy1));
            store(gz + j, load(gz + j) - (Fz0 + Fz1));
        }
    }
    gax[0] += hsum(sx0);
    gay[0] += hsum(sy0);
    gaz[0] += hsum(sz0);
    gax[1] += hsum(sx1);
    gay[1] += hsum(sy1);
    gaz[1] += hsum(sz1);
    if constexpr (E) *er->sum += dhsum(en->sum);
}

typedef void (*Row2Fn)(const SiteTerm&, const SiteArrays&, const float*, const float*, const float*, int, int, int,
                       float*, float*, float*, const EnergyRow*);

template <bool E>
Row2Fn PickRow2(const SiteTerm& t) {
    const int code = (t.lj ? 1 : 0) | (t.coul ? 2 : 0) | (t.bmh ? 4 : 0);
    switch (code) {
        case 1: return &Row2<true, false, false, E>;
        case 2: return &Row2<false, true, false, E>;
        case 3: return &Row2<true, true, false, E>;
        case 4: return &Row2<false, false, true, E>;
        case 5: return &Row2<true, false, true, E>;
        case 6: return &Row2<false, true, true, E>;
        case 7: return &Row2<true, true, true, E>;
        default: return nullptr;
    }
}

typedef void (*RowFn)(const SiteTerm&, const SiteArrays&, float, float, float, int, int, float*, float*, float*,
                      const EnergyRow*);

template <bool E>
RowFn PickRow(const SiteTerm& t) {
    const int code = (t.lj ? 1 : 0) | (t.coul ? 2 : 0) | (t.bmh ? 4 : 0);
    switch (code) {
        case 1: return &Row<true, false, false, E>;
        case 2: return &Row<false, true, false, E>;
        case 3: return &Row<true, true, false, E>;
        case 4: return &Row<false, false, true, E>;
        case 5: return &Row<true, false, true, E>;
        case 6: return &Row<false, true, true, E>;
        case 7: return &Row<true, true, true, E>;
        default: return nullptr;
    }
}

#if defined(CORVANE_SIMD_AVX512)
// Cut-off-only terms (Lennard-Jones, and BMH when no Coulomb comes with it) in the AVX-512 build
// run over clusters of 4 consecutive sites of the spatial order: one vector holds the 4 x 4 site
// pairs of an i-cluster and a j-cluster (lane 4 ii + jj), and a cluster pair is only evaluated
// when the gap between the two clusters' bounding boxes is inside the cut-off. Four neighbouring
// sites span much less room than the 16 of a row block, so far fewer lanes are evaluated in
// vain. The per-pair test that decides is the same as everywhere (s < threshold); the box test
// only skips cluster pairs whose every pair fails it (its threshold is raised by 2^-19, more than
// the rounding of the box gap and of the pair distances).

// Bounding boxes of the clusters of one site array, and the clusters' force accumulators as they
// come out of the lanes (16 per cluster: lane 4 ii + jj holds what the pairs with i-site ii gave
// to site jj; summed over ii once at the end).
struct Boxes {
    const float* x0;
    const float* x1;
    const float* y0;
    const float* y1;
    const float* z0;
    const float* z1;
    float* gx;
    float* gy;
    float* gz;
};

const float c_box_margin = 1.0f + 1.0f / 524288.0f;

inline __m512 Spread4(const float* p) {  // lanes 4 ii + jj take p[ii]
    const __m512i idx = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    return _mm512_permutexvar_ps(idx, _mm512_castps128_ps512(_mm_loadu_ps(p)));
}
inline __m512 Repeat4(const float* p) { return _mm512_broadcast_f32x4(_mm_loadu_ps(p)); }  // lanes take p[jj]
// Sums of the 4 lanes of each group (lane 4 ii + jj summed over jj), in the low 4 lanes.
inline __m128 GroupSums(__m512 a) {
    a = _mm512_add_ps(a, _mm512_permute_ps(a, 0xB1));  // swap neighbours
    a = _mm512_add_ps(a, _mm512_permute_ps(a, 0x4E));  // swap pairs
    return _mm512_castps512_ps128(_mm512_permutexvar_ps(_mm512_setr_epi32(0, 4, 8, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), a));
}
// Sums over the 4 groups (lane 4 ii + jj summed over ii), in the low 4 lanes.
inline __m128 LaneSums(__m512 a) {
    a = _mm512_add_ps(a, _mm512_shuffle_f32x4(a, a, 0x4E));
    a = _mm512_add_ps(a, _mm512_shuffle_f32x4(a, a, 0xB1));
    return _mm512_castps512_ps128(a);
}
inline __mmask16 ColumnMask(int nj) {  // lanes with jj < nj
    const unsigned q = (1u << nj) - 1u;
    return __mmask16(q | (q << 4) | (q << 8) | (q << 12));
}
const __mmask16 c_upper = 0x08CE;  // lanes with jj > ii: (0, 1..3), (1, 2..3), (2, 3)

// i-cluster ca of side A (na valid sites) against j-clusters cb0 .. ncb-1 of side B (lenb sites);
// cb0 == ca with `same` pairs the diagonal cluster only above its diagonal.
// Double-precision lanes 4 ii + jj of a cluster pair: p[ii] (Spread) and p[jj] (Repeat).
inline DF Spread4d(const double* p) {
    const __m512d v = _mm512_castpd256_pd512(_mm256_loadu_pd(p));
    return DF{_mm512_permutexvar_pd(_mm512_setr_epi64(0, 0, 0, 0, 1, 1, 1, 1), v),
              _mm512_permutexvar_pd(_mm512_setr_epi64(2, 2, 2, 2, 3, 3, 3, 3), v)};
}
inline DF Repeat4d(const double* p) {
    const __m512d v = _mm512_broadcast_f64x4(_mm256_loadu_pd(p));
    return DF{v, v};
}

// With cell lists, only the j-clusters of ranges[0 .. nranges) (from cb0 on) are visited;
// without (ranges null), cb0 .. ncb-1.
template <bool L, bool B, bool E>
void ClusterRow(const SiteTerm& term, const SiteArrays& A, const Boxes& AB, int ca, int na, const SiteArrays& Bs,
                const Boxes& BB, int cb0, int ncb, int lenb, bool same, double* energy, const int (*ranges)[2],
                int nranges) {
    const Lawset t(term);
    typename EnergyOf<E>::Lanes lanes(term);
    EnergyLanes* en = nullptr;
    DF P[3];
    if constexpr (E) {
        en = &lanes;
        P[0] = Spread4d(A.dx + 4 * ca);
        P[1] = Spread4d(A.dy + 4 * ca);
        P[2] = Spread4d(A.dz + 4 * ca);
    }
    const __m512 Xi = Spread4(A.x + 4 * ca), Yi = Spread4(A.y + 4 * ca), Zi = Spread4(A.z + 4 * ca);
    const __mmask16 rows = __mmask16(na >= 4 ? 0xFFFF : (1u << (4 * na)) - 1u);
    const float limit = std::max(L ? term.lj_s2 : 0.0f, B ? term.bmh_s2 : 0.0f) * c_box_margin;
    const __m512 lx0 = _mm512_set1_ps(AB.x0[ca]), lx1 = _mm512_set1_ps(AB.x1[ca]);
    const __m512 ly0 = _mm512_set1_ps(AB.y0[ca]), ly1 = _mm512_set1_ps(AB.y1[ca]);
    const __m512 lz0 = _mm512_set1_ps(AB.z0[ca]), lz1 = _mm512_set1_ps(AB.z1[ca]);
    const __m512 zero = _mm512_setzero_ps(), lim = _mm512_set1_ps(limit);
    __m512 ax = zero, ay = zero, az = zero;
    const int nr = ranges ? nranges : 1;
    for (int r = 0; r < nr; ++r) {
    const int rb = ranges ? std::max(cb0, ranges[r][0]) : cb0;
    const int re = ranges ? ranges[r][1] : ncb;
    for (int c0 = rb; c0 < re; c0 += 16) {
        // Gap between the boxes, 16 j-clusters at a time.
        const __mmask16 live = __mmask16(re - c0 >= 16 ? 0xFFFF : (1u << (re - c0)) - 1u);
        auto gap = [&](const float* lo, const float* hi, __m512 mlo, __m512 mhi) {
            const __m512 a = _mm512_sub_ps(_mm512_maskz_loadu_ps(live, lo + c0), mhi);
            const __m512 b = _mm512_sub_ps(mlo, _mm512_maskz_loadu_ps(live, hi + c0));
            return _mm512_max_ps(_mm512_max_ps(a, b), zero);
        };
        const __m512 gx = gap(BB.x0, BB.x1, lx0, lx1), gy = gap(BB.y0, BB.y1, ly0, ly1), gz = gap(BB.z0, BB.z1, lz0, lz1);
        const __m512 d2 = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(gx, gx), _mm512_mul_ps(gy, gy)), _mm512_mul_ps(gz, gz));
        unsigned near = _mm512_mask_cmp_ps_mask(live, d2, lim, _CMP_LT_OQ);
        while (near) {
            const int cb = c0 + __builtin_ctz(near);
            near &= near - 1;
            const int nj = std::min(4, lenb - 4 * cb);
            __mmask16 pairs = rows & ColumnMask(nj);
            if (same && cb == ca) pairs &= c_upper;
            const __m512 dx = _mm512_sub_ps(Repeat4(Bs.x + 4 * cb), Xi);
            const __m512 dy = _mm512_sub_ps(Repeat4(Bs.y + 4 * cb), Yi);
            const __m512 dz = _mm512_sub_ps(Repeat4(Bs.z + 4 * cb), Zi);
            const __m512 s = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(dx, dx), _mm512_mul_ps(dy, dy)), _mm512_mul_ps(dz, dz));
            F f;
            bool act;
            if constexpr (E) {
                auto sd = [&]() {
                    const DF ex = Repeat4d(Bs.dx + 4 * cb) - P[0];
                    const DF ey = Repeat4d(Bs.dy + 4 * cb) - P[1];
                    const DF ez = Repeat4d(Bs.dz + 4 * cb) - P[2];
                    return ex * ex + ey * ey + ez * ez;
                };
                act = Factor<L, false, B, true>(t, F{s}, M{pairs}, f, sd, en);
            } else {
                act = Factor<L, false, B>(t, F{s}, M{pairs}, f);
            }
            if (!act) continue;
            // Lanes outside the pairs may hold anything (sites past a run's end): zeroed here.
            const __m512 Fx = _mm512_maskz_mul_ps(pairs, dx, f.v), Fy = _mm512_maskz_mul_ps(pairs, dy, f.v),
                         Fz = _mm512_maskz_mul_ps(pairs, dz, f.v);
            ax = _mm512_add_ps(ax, Fx);
            ay = _mm512_add_ps(ay, Fy);
            az = _mm512_add_ps(az, Fz);
            float* gx = BB.gx + 16 * cb;
            float* gy = BB.gy + 16 * cb;
            float* gz = BB.gz + 16 * cb;
            _mm512_storeu_ps(gx, _mm512_sub_ps(_mm512_loadu_ps(gx), Fx));
            _mm512_storeu_ps(gy, _mm512_sub_ps(_mm512_loadu_ps(gy), Fy));
            _mm512_storeu_ps(gz, _mm512_sub_ps(_mm512_loadu_ps(gz), Fz));
        }
    }
    }
    const __mmask8 own = __mmask8((1u << std::min(na, 4)) - 1u);
    _mm_mask_storeu_ps(A.gx + 4 * ca, own, _mm_add_ps(_mm_maskz_loadu_ps(own, A.gx + 4 * ca), GroupSums(ax)));
    _mm_mask_storeu_ps(A.gy + 4 * ca, own, _mm_add_ps(_mm_maskz_loadu_ps(own, A.gy + 4 * ca), GroupSums(ay)));
    _mm_mask_storeu_ps(A.gz + 4 * ca, own, _mm_add_ps(_mm_maskz_loadu_ps(own, A.gz + 4 * ca), GroupSums(az)));
    if constexpr (E) *energy += dhsum(en->sum);
}

typedef void (*ClusterFn)(const SiteTerm&, const SiteArrays&, const Boxes&, int, int, const SiteArrays&, const Boxes&,
                          int, int, int, bool, double*, const int (*)[2], int);

template <bool E>
ClusterFn PickCluster(const SiteTerm& t) {
    if (t.coul) return nullptr;
    if (t.lj && t.bmh) return &ClusterRow<true, true, E>;
    if (t.lj) return &ClusterRow<true, false, E>;
    if (t.bmh) return &ClusterRow<false, true, E>;
    return nullptr;
}
#endif

// Adds a law of the plan to the term of its site pair, opening a new term when that pair has
// none yet or already carries this law.
SiteTerm& TermFor(std::vector<SiteTerm>& terms, int slot1, int slot2, bool SiteTerm::*law) {
    for (SiteTerm& t : terms)
        if (t.slot1 == slot1 && t.slot2 == slot2 && !(t.*law)) return t;
    SiteTerm t = {};
    t.slot1 = slot1;
    t.slot2 = slot2;
    terms.push_back(t);
    return terms.back();
}

} // namespace

void DistanceCounter::SetBins(const std::vector<float>& bins) {
    if (bins == m_bins && !m_bins.empty()) return;
    m_bins = bins;
    m_even = false;
    const int nb = int(bins.size());
    if (nb < 2 || !(bins.back() > bins.front())) return;
    m_inv = float(nb - 1) / (bins.back() - bins.front());
    // The vector estimate g(v) = (v - first) * m_inv is monotone in v. When every position b has
    // |g(position b) - b| < c_margin, a distance whose g lies at least c_margin from a whole
    // number m is in bin m + 1, and one whose g lies near the whole number e is in bin e or e + 1
    // (see CountRows); otherwise each distance is looked up one by one.
    m_even = std::isfinite(m_inv);
    for (int b = 0; b < nb && m_even; ++b) {
        if (b > 0 && !(bins[b] > bins[b - 1])) m_even = false;
        const float g = (bins[b] - bins[0]) * m_inv;
        if (!(std::fabs(double(g) - b) < c_margin)) m_even = false;
    }
}

int DistanceCounter::BinOf(float v) const {
    const int nb = int(m_bins.size());
    if (nb == 0 || !(v < m_bins[nb - 1])) return -1;  // past the end, or NaN
    if (!(v >= m_bins[0])) return 0;
    int b = 1;
    if (nb >= 2 && m_bins[nb - 1] > m_bins[0]) {
        // A guess from the mean spacing, then corrected against the positions themselves.
        const float guess = (v - m_bins[0]) * (float(nb - 1) / (m_bins[nb - 1] - m_bins[0]));
        b = guess < float(nb - 1) ? int(guess) + 1 : nb - 1;
    }
    while (b > 1 && m_bins[b - 1] > v) --b;
    while (b < nb - 1 && !(m_bins[b] > v)) ++b;
    return b;
}

void DistanceCounter::CountRows(int lo, int hi, int n, int* counts) {
    using namespace simd;
    const int nb = int(m_bins.size());
    if (nb == 0) return;
    if (lo < 0) lo = 0;
    if (hi > n - 2) hi = n - 2;
    if (m_idx.size() < size_t(c_piece + W)) {
        m_idx.resize(size_t(c_piece + W));
        m_r.resize(W);
    }
    // Interleaved tallies, so that runs of equal bins (neighbours at nearly equal distances) do not
    // wait on each other's stores.
    const size_t stride = size_t(nb + 1);
    m_tally.assign(c_tallies * stride, 0);
    const float* __restrict x = World::m_x.data_;
    const float* __restrict y = World::m_y.data_;
    const float* __restrict z = World::m_z.data_;
    const float* bins = m_bins.data();
    int* idx = m_idx.data();
    const F first_pos = set1(bins[0]), last_pos = set1(bins[nb - 1]), inv = set1(m_inv);
    const F lo_margin = set1(c_margin), hi_margin = set1(1.0f - c_margin);
    const simd::I none = iset1(nb), zero_bin = iset1(0), one = iset1(1);
    // Lane l of a block counts into tally l mod c_tallies: the vector adds the tally's offset to
    // the bin, so that the counting loop is one increment per pair. A row is counted a piece at
    // a time, so that its bins and the tallies stay in the first-level cache together.
    alignas(64) int lane_off[W];
    for (int l = 0; l < W; ++l) lane_off[l] = (l % c_tallies) * int(stride);
    const simd::I offs = simd::iload(lane_off);
    for (int i = lo; i <= hi; ++i) {
        const F X = set1(x[i]), Y = set1(y[i]), Z = set1(z[i]);
        for (int j0 = i + 1; j0 < n; j0 += c_piece) {
            const int j1 = std::min(n, j0 + c_piece);
            for (int j = j0; j < j1; j += W) {
                const M live = first(j1 - j);
                const F dx = load(x + j, live) - X, dy = load(y + j, live) - Y, dz = load(z + j, live) - Z;
                const F s = dx * dx + dy * dy + dz * dz;
                const F r = sqrt(s);
                const M below = live & (r < first_pos);
                const M inside = live & (r >= first_pos) & (r < last_pos);
                if (!m_even) {
                    store(m_r.data(), r);
                    const unsigned in = bits(inside | below);
                    for (int l = 0; l < W; ++l) {
                        const int b = (in >> l) & 1u ? BinOf(m_r[l]) : -1;
                        idx[j - j0 + l] = (b < 0 ? nb : b) + lane_off[l];
                    }
                    continue;
                }
                // g = (r - first) * inv estimates the bin edge below r. Far from a whole number
                // (by c_margin) the bin is floor(g) + 1; near one, e = round(g) is the only edge
                // that can lie between, and one comparison with position e decides.
                const F g = sel(inside, (r - first_pos) * inv);
                const F m = simd::floor(g);
                const F frac = g - m;
                simd::I bin = iadd(to_int(m), one);
                if (any(inside & ((frac < lo_margin) | (frac > hi_margin)))) {
                    const simd::I e = to_int(simd::round(g));
                    bin = isel(r < gather(bins, e), e, iadd(e, one));
                }
                istore(idx + (j - j0), iadd(isel(below, zero_bin, isel(inside, bin, none)), offs));
            }
            const int len = j1 - j0;
            int* t = m_tally.data();
            int k = 0;
            for (; k + 8 <= len; k += 8) {
                ++t[idx[k]];
                ++t[idx[k + 1]];
                ++t[idx[k + 2]];
                ++t[idx[k + 3]];
                ++t[idx[k + 4]];
                ++t[idx[k + 5]];
                ++t[idx[k + 6]];
                ++t[idx[k + 7]];
            }
            for (; k < len; ++k) ++t[idx[k]];
        }
    }
    for (int u = 0; u < c_tallies; ++u)
        for (int b = 0; b <= nb; ++b) counts[b] += m_tally[size_t(u) * stride + size_t(b)];
}

namespace {

// Spreads the low 10 bits of v to every third bit.
inline unsigned Spread3(unsigned v) {
#if defined(__BMI2__)
    return _pdep_u32(v, 0x09249249u);
#else
    v &= 0x3FFu;
    v = (v | (v << 16)) & 0x030000FFu;
    v = (v | (v << 8)) & 0x0300F00Fu;
    v = (v | (v << 4)) & 0x030C30C3u;
    v = (v | (v << 2)) & 0x09249249u;
    return v;
#endif
}

// Cell of a coordinate on a fixed grid (cells of c_cell angstrom, 1024 per axis around 0).
inline unsigned Cell(float x) {
    const float c = std::floor(x * (1.0f / PairSetup::c_cell)) + 512.0f;
    return c > 0.0f ? (c < 1023.0f ? unsigned(c) : 1023u) : 0u;
}

// Cell (above) of x[0 .. n), whole vectors of lanes at a time and the rest one by one, into
// out[0 .. n): the same cells without a branch per coordinate.
void Cells(const float* x, int n, int* out) {
    using namespace simd;
    const F inv = set1(1.0f / PairSetup::c_cell), mid = set1(512.0f), top = set1(1023.0f);
    const simd::I none = iset1(0), last = iset1(1023);
    int i = 0;
    for (; i + W <= n; i += W) {
        const F c = simd::floor(load(x + i) * inv) + mid;
        istore(out + i, isel(c > zero(), isel(c < top, to_int(c), last), none));
    }
    for (; i < n; ++i) out[i] = int(Cell(x[i]));
}

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

} // namespace

// Particles of a run in Z-order of their cells, ties by index: a total order, so every build
// arrives at the same permutation whatever order it starts from. Starts from the previous build's
// order of the same run, usually sorted already or nearly so.
namespace {

// The particles order[0 .. len) sorted by their keys (ties by index) into v, each entry key and
// index in one word: one comparison per step and no lookups. Insertion sort while it stays cheap
// (the order of the last step is nearly right); a full sort when it is far off.
void SortByKey(const unsigned* key, const int* order, int len, uint64_t* v) {
    for (int k = 0; k < len; ++k) v[k] = (uint64_t(key[order[k]]) << 32) | uint32_t(order[k]);
    long long moves = 0;
    const long long budget = 8LL * len + 64;
    for (int k = 1; k < len && moves <= budget; ++k) {
        const uint64_t w = v[k];
        int m = k;
        while (m > 0 && w < v[m - 1]) {
            v[m] = v[m - 1];
            --m;
            ++moves;
        }
        v[m] = w;
    }
    if (moves > budget) std::sort(v, v + len);
}

} // namespace

void PairSetup::Order(const Span& s, bool reuse) {
    if (m_grid.on) {
        OrderByCells(s, reuse);
        return;
    }
    int* order = m_order.data() + s.begin;
    const int len = s.end - s.begin;
    if (!reuse)
        for (int k = 0; k < len; ++k) order[k] = s.begin + k;
    int* cx = m_cells.data() + s.begin;
    int* cy = cx + m_n;
    int* cz = cy + m_n;
    Cells(World::m_x.data_ + s.begin, len, cx);
    Cells(World::m_y.data_ + s.begin, len, cy);
    Cells(World::m_z.data_ + s.begin, len, cz);
    for (int k = 0; k < len; ++k)
        m_key[s.begin + k] = Spread3(unsigned(cx[k])) | (Spread3(unsigned(cy[k])) << 1) | (Spread3(unsigned(cz[k])) << 2);
    uint64_t* v = m_sort.data() + s.begin;
    SortByKey(m_key.data(), order, len, v);
    for (int k = 0; k < len; ++k) order[k] = int(uint32_t(v[k]));
}

namespace {

// Sub-cell of a coordinate on the cell grid (4 per cell edge, counted from the corner), clamped
// to the grid; NaN takes 0. Whole vectors of lanes at a time and the rest one by one, the same
// arithmetic either way.
void SubCells(const float* x, int n, float corner, float inv4, int top, int* out) {
    using namespace simd;
    const F c0 = set1(corner), s = set1(inv4), hi = set1(float(top));
    const simd::I none = iset1(0), last = iset1(top);
    int i = 0;
    for (; i + W <= n; i += W) {
        const F c = simd::floor((load(x + i) - c0) * s);
        istore(out + i, isel(c > zero(), isel(c < hi, to_int(c), last), none));
    }
    for (; i < n; ++i) {
        const float c = std::floor((x[i] - corner) * inv4);
        out[i] = c > 0.0f ? (c < float(top) ? int(c) : top) : 0;
    }
}

} // namespace

// Particles of a run in the order of their cells, inside a cell in the Z-order of its 4 x 4 x 4
// sub-cells, ties by index; then the cell of every place and the run's first place of every
// cell. The key is a total order, so every build arrives at the same permutation.
void PairSetup::OrderByCells(const Span& s, bool reuse) {
    int* order = m_order.data() + s.begin;
    const int len = s.end - s.begin;
    if (!reuse)
        for (int k = 0; k < len; ++k) order[k] = s.begin + k;
    const Grid& g = m_grid;
    int* cx = m_cells.data() + s.begin;
    int* cy = cx + m_n;
    int* cz = cy + m_n;
    SubCells(World::m_x.data_ + s.begin, len, g.x0, g.inv4, 4 * g.nx - 1, cx);
    SubCells(World::m_y.data_ + s.begin, len, g.y0, g.inv4, 4 * g.ny - 1, cy);
    SubCells(World::m_z.data_ + s.begin, len, g.z0, g.inv4, 4 * g.nz - 1, cz);
    for (int k = 0; k < len; ++k) {
        const unsigned cell = unsigned(cx[k] >> 2) + unsigned(g.nx) * (unsigned(cy[k] >> 2) + unsigned(g.ny) * unsigned(cz[k] >> 2));
        const unsigned sub = Spread3(unsigned(cx[k] & 3)) | (Spread3(unsigned(cy[k] & 3)) << 1) | (Spread3(unsigned(cz[k] & 3)) << 2);
        m_key[s.begin + k] = (cell << 6) | sub;
    }
    uint64_t* v = m_sort.data() + s.begin;
    SortByKey(m_key.data(), order, len, v);
    int* pc = m_place_cell.data() + s.begin;
    int* px = m_place_cx.data() + s.begin;
    int* py = m_place_cy.data() + s.begin;
    int* pz = m_place_cz.data() + s.begin;
    for (int k = 0; k < len; ++k) {
        const int i = int(uint32_t(v[k]));
        order[k] = i;
        pc[k] = int(uint32_t(v[k] >> 32) >> 6);
        px[k] = cx[i - s.begin] >> 2;
        py[k] = cy[i - s.begin] >> 2;
        pz[k] = cz[i - s.begin] >> 2;
    }
    int* start = m_cell_start.data() + s.cell_off;
    const int cells = g.Cells();
    int k = 0;
    for (int c = 0; c <= cells; ++c) {
        while (k < len && pc[k] < c) ++k;
        start[c] = k;
    }
}

// The cells of the places span a box of cells (usually one cell, or two neighbours); with one
// cell more on every side it holds every cell a partner can be in. Its rows of cells along x are
// contiguous in the order, so they come out as ascending place ranges, one per row of cells
// (z outer, y inner), without sorting; ranges that meet are joined.
int BlockForces::Near(const PairSetup& setup, const PairSetup::Span& sa, int p0, int p1, const PairSetup::Span& sb,
                      int (*out)[2]) {
    const PairSetup::Grid& g = setup.m_grid;
    const int* px = setup.m_place_cx.data() + sa.begin;
    const int* py = setup.m_place_cy.data() + sa.begin;
    const int* pz = setup.m_place_cz.data() + sa.begin;
    const int* start = setup.m_cell_start.data() + sb.cell_off;
    int x0 = g.nx, x1 = -1, y0 = g.ny, y1 = -1, z0 = g.nz, z1 = -1;
    for (int p = p0; p < p1; ++p) {
        const int ix = px[p], iy = py[p], iz = pz[p];
        x0 = std::min(x0, ix);
        x1 = std::max(x1, ix);
        y0 = std::min(y0, iy);
        y1 = std::max(y1, iy);
        z0 = std::min(z0, iz);
        z1 = std::max(z1, iz);
    }
    if (x1 < 0) return 0;
    x0 = std::max(x0 - 1, 0);
    x1 = std::min(x1 + 1, g.nx - 1);
    int n = 0;
    for (int z = std::max(z0 - 1, 0); z <= std::min(z1 + 1, g.nz - 1); ++z)
        for (int y = std::max(y0 - 1, 0); y <= std::min(y1 + 1, g.ny - 1); ++y) {
            const int row = g.nx * (y + g.ny * z);
            const int q0 = start[row + x0], q1 = start[row + x1 + 1];
            if (q0 >= q1) continue;
            if (n > 0 && q0 <= out[n - 1][1]) {
                out[n - 1][1] = q1;
            } else {
                out[n][0] = q0;
                out[n][1] = q1;
                ++n;
            }
        }
    return n;
}

int BlockForces::Owner(int chunk, int parts) {
    const int cycle = chunk / parts, place = chunk % parts;
    return cycle % 2 == 0 ? place : parts - 1 - place;
}

int PairSetup::Layout(const std::vector<H::smart_ptr<Element> >& elements) {
    const int n = int(elements.size());
    m_n = n;
    m_prev_spans.swap(m_spans);
    m_spans.clear();
    m_total = m_nbox = 0;
    if (n < 2) return 0;
    assert(World::m_x.size() >= n && World::m_ml.size() >= size_t(n));

    // Kinds and runs of equal kind over all particles: a run is sorted as a whole, so every
    // thread must see whole runs, whichever rows it has.
    size_t nkinds = 0;
    m_body.clear();
    Element* prev = nullptr;
    int kind = -1;
    for (int i = 0; i < n; ++i) {
        Element* e = elements[i].get();
        if (e != prev) {
            prev = e;
            kind = -1;
            for (size_t k = 0; k < nkinds; ++k)
                if (m_kinds[k].e == e) kind = int(k);
        }
        if (kind < 0) {
            if (nkinds == m_kinds.size()) m_kinds.emplace_back();
            Kind& K = m_kinds[nkinds];
            K.e = e;
            K.slot_of.clear();
            K.body_off = int(m_body.size());
            const int nslots = ForceSlots(*e, m_slot_scratch);
            // Force slots at the same body offset share one position slot.
            K.slots = 0;
            for (int f = 0; f < nslots; ++f) {
                const V3& v = m_slot_scratch[f];
                int found = -1;
                for (int p = 0; p < K.slots && found < 0; ++p) {
                    const float* b = &m_body[K.body_off + 3 * p];
                    if (b[0] == v.x && b[1] == v.y && b[2] == v.z) found = p;
                }
                if (found < 0) {
                    found = K.slots++;
                    m_body.push_back(v.x);
                    m_body.push_back(v.y);
                    m_body.push_back(v.z);
                }
                K.slot_of.push_back(found);
            }
            kind = int(nkinds++);
        }
        const bool mol = m_kinds[kind].slots > 0;
        if (mol) assert(World::m_ml[i] >= 0 && size_t(World::m_ml[i]) < World::m_q.size());
        Span* last = m_spans.empty() ? nullptr : &m_spans.back();
        if (last && last->kind == kind && (!mol || World::m_ml[i] == last->mol0 + (i - last->begin))) {
            last->end = i + 1;
        } else {
            m_spans.push_back(Span{i, i + 1, kind, mol ? World::m_ml[i] : -1, 0, false, 0, 0});
        }
    }
    m_nkinds = nkinds;

    // One dispatch per pair of kinds, compiled into site terms.
    const size_t K = nkinds;
    if (m_plans.size() < K * K) m_plans.resize(K * K);
    if (m_terms.size() < K * K) m_terms.resize(K * K);
    const float bmh_s2 = SquaredCutoff(c_bmh_cutoff);
    for (size_t a = 0; a < K; ++a)
        for (size_t b = 0; b < K; ++b) {
            PairPlan& plan = m_plans[a * K + b];
            std::vector<SiteTerm>& terms = m_terms[a * K + b];
            MakePlan(*m_kinds[a].e, *m_kinds[b].e, plan);
            terms.clear();
            if (plan.family == PairFamily::None) continue;
            const Kind& ka = m_kinds[a];
            const Kind& kb = m_kinds[b];
            auto slot1 = [&](int s) { return plan.mol1 ? ka.slot_of[s] : 0; };
            auto slot2 = [&](int s) { return plan.mol2 ? kb.slot_of[s] : 0; };
            for (const LJTerm& l : plan.lj) {
                SiteTerm& t = TermFor(terms, slot1(l.slot1), slot2(l.slot2), &SiteTerm::lj);
                t.lj = true;
                t.m24e = l.m24e;
                t.sig2 = l.sig2;
                t.lj_s2 = SquaredCutoff(l.cut);
                t.e_lj4e = 4.0 * double(l.epsilon);
                t.e_sig2 = double(l.sigma) * double(l.sigma);
            }
            for (const CoulombTerm& c : plan.cf) {
                SiteTerm& t = TermFor(terms, slot1(c.slot1), slot2(c.slot2), &SiteTerm::coul);
                t.coul = true;
                t.k = c.k;
                t.e_coul = double(c_CB) * double(c.q1) * double(c.q2);
            }
            if (plan.bmh) {
                SiteTerm& t = TermFor(terms, 0, 0, &SiteTerm::bmh);
                const BMHConstants& k = plan.bmh_k;
                t.bmh = true;
                t.bmh_a = -k.A / k.rho;
                t.rho = k.rho;
                t.c6 = 6.0f * k.C;
                t.d8 = 8.0f * k.D;
                t.bmh_s2 = bmh_s2;
                t.e_A = k.A;
                t.e_irho = 1.0 / double(k.rho);
                t.e_C = k.C;
                t.e_D = k.D;
            }
            for (SiteTerm& t : terms) t.e_atoms = ka.slots == 0 && kb.slots == 0;
        }

    // The cells' edge: the farthest a term with a cut-off and no Coulomb part reaches between
    // two centres (its cut-off plus each side's largest site offset), widened so that the
    // rounding of the cell arithmetic can never put such a pair two cells apart.
    m_reach = 0;
    if (s_cell_lists != CellLists::Never) {
        std::vector<float> off(K, 0.0f);
        for (size_t k = 0; k < K; ++k)
            for (int slot = 0; slot < m_kinds[k].slots; ++slot) {
                const float* b = &m_body[size_t(m_kinds[k].body_off + 3 * slot)];
                off[k] = std::max(off[k], std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]));
            }
        for (size_t a = 0; a < K; ++a)
            for (size_t b = 0; b < K; ++b)
                for (const SiteTerm& t : m_terms[a * K + b]) {
                    if (t.coul) continue;
                    const float s2 = std::max(t.lj ? t.lj_s2 : 0.0f, t.bmh ? t.bmh_s2 : 0.0f);
                    m_reach = std::max(m_reach, std::sqrt(s2) + off[a] + off[b]);
                }
        if (m_reach > 0) m_reach = m_reach * 1.001f + 0.01f;
    }

    // Where each run's sites and cluster boxes go, and room for them. Padded so that a cluster
    // of 4 may read past the last site (those lanes are masked).
    for (Span& s : m_spans) {
        const size_t slots = size_t(std::max(1, m_kinds[s.kind].slots)), len = size_t(s.end - s.begin);
        s.off = int(m_total);
        m_total += slots * len;
        s.coff = int(m_nbox);
        m_nbox += slots * ((len + 3) / 4);
        for (const Span& p : m_prev_spans)
            if (p.begin == s.begin && p.end == s.end && p.sorted) s.sorted = true;
    }
    if (m_order.size() < size_t(n)) m_order.resize(size_t(n));
    if (m_key.size() < size_t(n)) m_key.resize(size_t(n));
    if (m_sort.size() < size_t(n)) m_sort.resize(size_t(n));
    if (m_cells.size() < 3 * size_t(n)) m_cells.resize(3 * size_t(n));
    for (std::vector<int>* v : {&m_place_cell, &m_place_cx, &m_place_cy, &m_place_cz})
        if (v->size() < size_t(n)) v->resize(size_t(n));
    PlaceGrid();
    return int(m_spans.size());
}

// The grid over this step's centres: cells of edge m_reach (wider when there would be too many
// cells for the particles, so a sparse system does not pay for empty cells), corners on
// multiples of the edge, so that the cells, and with them the runs' order, stay where they are
// from step to step while the particles stay inside them.
void PairSetup::PlaceGrid() {
    m_grid.on = false;
    if (s_cell_lists == CellLists::Never || !(m_reach > 0) || m_n < 2) return;
    if (s_cell_lists == CellLists::Auto && m_n < s_cells_from) return;
    float lo[3], hi[3];
    const float* c[3] = {World::m_x.data_, World::m_y.data_, World::m_z.data_};
    for (int d = 0; d < 3; ++d) {
        float a = std::numeric_limits<float>::infinity(), b = -a;
        const float* x = c[d];
        for (int i = 0; i < m_n; ++i) {
            // A coordinate that is not finite (a run that has blown up) puts the step on all
            // pairs.
            if (!std::isfinite(x[i])) return;
            a = std::min(a, x[i]);
            b = std::max(b, x[i]);
        }
        lo[d] = a;
        hi[d] = b;
    }
    // Every run has a table of all cells: at most 8 entries per particle or 65536 in all.
    const double most = std::max(65536.0, 8.0 * m_n) / double(std::max<size_t>(1, m_spans.size())) - 1.0;
    double edge = m_reach;
    long long n[3];
    double corner[3];
    for (;;) {
        for (int d = 0; d < 3; ++d) {
            corner[d] = std::floor(double(lo[d]) / edge) * edge;
            n[d] = (long long)std::floor((double(hi[d]) - corner[d]) / edge) + 1;
        }
        if (double(n[0]) * double(n[1]) * double(n[2]) <= most) break;
        edge *= 1.25;
    }
    if (s_cell_lists == CellLists::Auto && n[0] * n[1] * n[2] <= 4 * 27) return;
    m_grid.edge = float(edge);
    m_grid.x0 = float(corner[0]);
    m_grid.y0 = float(corner[1]);
    m_grid.z0 = float(corner[2]);
    m_grid.inv4 = 4.0f / m_grid.edge;
    m_grid.nx = int(n[0]);
    m_grid.ny = int(n[1]);
    m_grid.nz = int(n[2]);
    m_grid.on = true;
    size_t at = 0;
    for (Span& s : m_spans) {
        s.cell_off = int(at);
        at += size_t(m_grid.Cells()) + 1;
    }
    if (m_cell_start.size() < at) m_cell_start.resize(at);
}

// A run's sites in its spatial order (close particles side by side in the lanes, so that whole
// lane blocks fall outside a cut-off together): the position of every site, for molecules the
// centre plus the offset rotated once per molecule (the products Hquat::rotate forms).
void BlockForces::Sites(const PairSetup& setup, const PairSetup::Span& s) {
    const PairSetup::Kind& k = setup.m_kinds[s.kind];
    const int len = s.end - s.begin;
    const int* order = setup.m_order.data() + s.begin;
    if (k.slots == 0) {
        for (int jj = 0; jj < len; ++jj) {
            const int i = order[jj];
            m_px[size_t(s.off) + jj] = World::m_x[i];
            m_py[size_t(s.off) + jj] = World::m_y[i];
            m_pz[size_t(s.off) + jj] = World::m_z[i];
        }
        if (m_energy)
            for (int jj = 0; jj < len; ++jj) {
                const int i = order[jj];
                m_dx[size_t(s.off) + jj] = World::m_x[i];
                m_dy[size_t(s.off) + jj] = World::m_y[i];
                m_dz[size_t(s.off) + jj] = World::m_z[i];
            }
        return;
    }
    // Offsets in index order first: the orientations were just written by the integration
    // threads, often on other processors, and a sequential pass lets the processor fetch them
    // ahead; the spatial order below then reads only this thread's own copy.
    if (m_rot.size() < size_t(3 * k.slots * len)) m_rot.resize(size_t(3 * k.slots * len));
    const float* body = &setup.m_body[size_t(k.body_off)];
    for (int u = 0; u < len; ++u) {
        float R[3][3];
        World::m_q[s.mol0 + u].matrix(R);
        for (int slot = 0; slot < k.slots; ++slot) {
            const float* b = body + 3 * slot;
            float* o = &m_rot[size_t(3 * (u * k.slots + slot))];
            o[0] = R[0][0] * b[0] + R[0][1] * b[1] + R[0][2] * b[2];
            o[1] = R[1][0] * b[0] + R[1][1] * b[1] + R[1][2] * b[2];
            o[2] = R[2][0] * b[0] + R[2][1] * b[1] + R[2][2] * b[2];
        }
    }
    for (int jj = 0; jj < len; ++jj) {
        const int i = order[jj];
        for (int slot = 0; slot < k.slots; ++slot) {
            const float* o = &m_rot[size_t(3 * ((i - s.begin) * k.slots + slot))];
            const size_t at = size_t(s.off) + size_t(slot) * size_t(len) + size_t(jj);
            m_ox[at] = o[0];
            m_oy[at] = o[1];
            m_oz[at] = o[2];
            m_px[at] = World::m_x[i] + o[0];
            m_py[at] = World::m_y[i] + o[1];
            m_pz[at] = World::m_z[i] + o[2];
        }
    }
    if (!m_energy) return;
    // The energy takes positions rotated and placed in double precision, as the double-precision
    // energy forms them (single-precision ones spoil the small sums of neutral molecules, see
    // pair_kernels.h).
    for (int jj = 0; jj < len; ++jj) {
        const int i = order[jj];
        const H::Hquat<float>& qf = World::m_q[s.mol0 + (i - s.begin)];
        const H::Hquat<double> q(qf.w, qf.x, qf.y, qf.z);
        double R[3][3];
        q.matrix(R);
        const double cx = World::m_x[i], cy = World::m_y[i], cz = World::m_z[i];
        for (int slot = 0; slot < k.slots; ++slot) {
            const float* b = body + 3 * slot;
            const double bx = b[0], by = b[1], bz = b[2];
            const size_t at = size_t(s.off) + size_t(slot) * size_t(len) + size_t(jj);
            m_dx[at] = cx + (R[0][0] * bx + R[0][1] * by + R[0][2] * bz);
            m_dy[at] = cy + (R[1][0] * bx + R[1][1] * by + R[1][2] * bz);
            m_dz[at] = cz + (R[2][0] * bx + R[2][1] * by + R[2][2] * bz);
        }
    }
}

// Bounding boxes of the clusters of 4 consecutive sites of a run, per slot (AVX-512 build).
void BlockForces::ClusterBoxes(const PairSetup& setup, const PairSetup::Span& s) {
#if defined(CORVANE_SIMD_AVX512)
    const int len = s.end - s.begin, ncl = (len + 3) / 4;
    for (int slot = 0; slot < std::max(1, setup.m_kinds[s.kind].slots); ++slot) {
        const size_t at = size_t(s.off) + size_t(slot) * size_t(len);
        for (int c = 0; c < ncl; ++c) {
            const size_t b = size_t(s.coff) + size_t(slot) * size_t(ncl) + size_t(c);
            float x0 = m_px[at + 4 * c], x1 = x0, y0 = m_py[at + 4 * c], y1 = y0, z0 = m_pz[at + 4 * c], z1 = z0;
            for (int k = 4 * c + 1; k < std::min(len, 4 * c + 4); ++k) {
                x0 = std::min(x0, m_px[at + k]);
                x1 = std::max(x1, m_px[at + k]);
                y0 = std::min(y0, m_py[at + k]);
                y1 = std::max(y1, m_py[at + k]);
                z0 = std::min(z0, m_pz[at + k]);
                z1 = std::max(z1, m_pz[at + k]);
            }
            m_bx0[b] = x0;
            m_bx1[b] = x1;
            m_by0[b] = y0;
            m_by1[b] = y1;
            m_bz0[b] = z0;
            m_bz1[b] = z1;
        }
    }
#else
    (void)setup;
    (void)s;
#endif
}

void PairSetup::OrderRun(int run) {
    Span& s = m_spans[size_t(run)];
    Order(s, s.sorted);
    s.sorted = true;
}

PairSetup::CellLists PairSetup::s_cell_lists = PairSetup::CellLists::Auto;
int PairSetup::s_cells_from = 2000;

void PairSetup::BeginShare() {
    m_next.store(0, std::memory_order_relaxed);
    m_done.store(0, std::memory_order_relaxed);
}

// Every thread takes the next run to order until none is left, then watches the count of runs
// done. A thread takes a run only while it computes and finishes it before it waits, so no thread
// ever waits for one that is not running, also when threads take turns on a processor
// (cpu_turns.h). The waits are short, so they watch instead of sleeping.
void PairSetup::Share() {
    const int runs = int(m_spans.size());
    for (;;) {
        const int run = m_next.fetch_add(1, std::memory_order_relaxed);
        if (run >= runs) break;
        OrderRun(run);
        m_done.fetch_add(1, std::memory_order_release);
    }
    while (m_done.load(std::memory_order_acquire) < runs) Relax();
}

int PairSetup::Relayout() {
    PlaceGrid();
    return int(m_spans.size());
}

void PairSetup::Build(const std::vector<H::smart_ptr<Element> >& elements) {
    const int runs = Layout(elements);
    for (int r = 0; r < runs; ++r) OrderRun(r);
}

void BlockForces::Place(const PairSetup& setup, bool energy) {
    m_energy = energy;
    const size_t total = setup.m_total + 16;  // a cluster of 4 may read past the last site
    for (std::vector<float>* v : {&m_ox, &m_oy, &m_oz, &m_px, &m_py, &m_pz})
        if (v->size() < total) v->resize(total);
    if (energy)
        for (std::vector<double>* v : {&m_dx, &m_dy, &m_dz})
            if (v->size() < total) v->resize(total);
#if defined(CORVANE_SIMD_AVX512)
    for (std::vector<float>* v : {&m_bx0, &m_bx1, &m_by0, &m_by1, &m_bz0, &m_bz1})
        if (v->size() < setup.m_nbox + 16) v->resize(setup.m_nbox + 16);
#endif
    for (const PairSetup::Span& s : setup.m_spans) {
        Sites(setup, s);
        ClusterBoxes(setup, s);
    }
}

void BlockForces::Size(const PairSetup& setup) {
    // New accumulators are made zero; the ones in use are zero already (see FoldBack).
    for (std::vector<float>* v : {&m_gx, &m_gy, &m_gz})
        if (v->size() < setup.m_total + 16) v->resize(setup.m_total + 16, 0.0f);
#if defined(CORVANE_SIMD_AVX512)
    for (std::vector<float>* v : {&m_cgx, &m_cgy, &m_cgz})
        if (v->size() < 16 * setup.m_nbox) v->resize(16 * setup.m_nbox, 0.0f);
#endif
}

double BlockForces::Blocks(const PairSetup& setup, int part, int parts, bool energy) {
    return energy ? BlocksOf<true>(setup, part, parts) : BlocksOf<false>(setup, part, parts);
}

template <bool E>
double BlockForces::BlocksOf(const PairSetup& setup, int part, int parts) {
    assert(!E || m_energy);
    Size(setup);
    const std::vector<PairSetup::Span>& spans = setup.m_spans;
    const size_t K = setup.m_nkinds;
    double potential = 0;
#if defined(CORVANE_SIMD_AVX512)
    auto boxes = [&](const PairSetup::Span& s, int slot) {
        const size_t b = size_t(s.coff) + size_t(slot) * size_t((s.end - s.begin + 3) / 4);
        return Boxes{m_bx0.data() + b, m_bx1.data() + b, m_by0.data() + b,      m_by1.data() + b,     m_bz0.data() + b,
                     m_bz1.data() + b, m_cgx.data() + 16 * b, m_cgy.data() + 16 * b, m_cgz.data() + 16 * b};
    };
#endif
    auto sites = [&](const PairSetup::Span& s, int slot) {
        const size_t at = size_t(s.off) + size_t(slot) * size_t(s.end - s.begin);
        SiteArrays a{m_px.data() + at, m_py.data() + at, m_pz.data() + at, m_gx.data() + at,
                     m_gy.data() + at, m_gz.data() + at, nullptr,          nullptr,          nullptr};
        if (E) {
            a.dx = m_dx.data() + at;
            a.dy = m_dy.data() + at;
            a.dz = m_dz.data() + at;
        }
        return a;
    };

    const bool cells = setup.m_grid.on;
    if (cells) {
        const size_t need = 2 * (size_t(setup.m_grid.ny) * size_t(setup.m_grid.nz) + 1);
        if (m_ranges.size() < need) m_ranges.resize(need);
    }
    int(*ranges)[2] = reinterpret_cast<int(*)[2]>(m_ranges.data());
    // Our rows of run a against run b >= a, one site term at a time.
    for (size_t a = 0; a < spans.size(); ++a) {
        const PairSetup::Span& sa = spans[a];
        for (size_t b = a; b < spans.size(); ++b) {
            const PairSetup::Span& sb = spans[b];
            const bool same = a == b;
            const int len = sb.end - sb.begin;
            for (const SiteTerm& t : setup.m_terms[size_t(sa.kind) * K + size_t(sb.kind)]) {
                const SiteArrays A = sites(sa, t.slot1), B = sites(sb, t.slot2);
                // Terms with a cut-off and no Coulomb part take only the places near their rows.
                const bool near = cells && !t.coul;
#if defined(CORVANE_SIMD_AVX512)
                if (const ClusterFn cluster = PickCluster<E>(t)) {
                    const int lena = sa.end - sa.begin, nca = (lena + 3) / 4, ncb = (len + 3) / 4;
                    const Boxes AB = boxes(sa, t.slot1), BB = boxes(sb, t.slot2);
                    // Consecutive clusters mostly lie in one and the same cell: the ranges of
                    // that cell are kept (cell -1: none kept).
                    int nr = -1, cell = -1;
                    const int* pc = setup.m_place_cell.data() + sa.begin;
                    for (int ca = 0; ca < nca; ++ca) {
                        if (Owner((sa.begin + 4 * ca) / c_chunk, parts) != part) continue;
                        const int na = std::min(4, lena - 4 * ca);
                        const bool same_cell = near && pc[4 * ca] == pc[4 * ca + na - 1] && pc[4 * ca] == cell;
                        if (near && !same_cell) {
                            cell = pc[4 * ca] == pc[4 * ca + na - 1] ? pc[4 * ca] : -1;
                            // Place ranges to cluster ranges: neighbouring ranges may now share a
                            // cluster, so they are merged again.
                            const int np = Near(setup, sa, 4 * ca, 4 * ca + na, sb, ranges);
                            nr = 0;
                            for (int r = 0; r < np; ++r) {
                                const int c0 = ranges[r][0] / 4, c1 = (ranges[r][1] + 3) / 4;
                                if (nr > 0 && c0 <= ranges[nr - 1][1]) {
                                    ranges[nr - 1][1] = std::max(ranges[nr - 1][1], c1);
                                } else {
                                    ranges[nr][0] = c0;
                                    ranges[nr][1] = c1;
                                    ++nr;
                                }
                            }
                        }
                        cluster(t, A, AB, ca, na, B, BB, same ? ca : 0, ncb, len, same, &potential, near ? ranges : nullptr, nr);
                    }
                    continue;
                }
#endif
                const RowFn row = PickRow<E>(t);
                const Row2Fn row2 = PickRow2<E>(t);
                if (!row) continue;
                for (int c = sa.begin / c_chunk; c * c_chunk < sa.end; ++c) {
                    if (Owner(c, parts) != part) continue;
                    const int r0 = std::max(c * c_chunk, sa.begin) - sa.begin;
                    const int r1 = std::min((c + 1) * c_chunk, sa.end) - sa.begin;
                    if (near) {
                        // The chunk's rows against the places near any of them, range by range;
                        // in the same run only the places after each row.
                        const int nr = Near(setup, sa, r0, r1, sb, ranges);
                        int ia = r0;
                        for (; ia + 1 < r1; ia += 2) {
                            const EnergyRow er{A.dx + (E ? ia : 0), A.dy + (E ? ia : 0), A.dz + (E ? ia : 0), &potential};
                            for (int r = 0; r < nr; ++r) {
                                const int j0 = same ? std::max(ranges[r][0], ia + 1) : ranges[r][0];
                                const int j0b = same ? std::max(ranges[r][0], ia + 2) : ranges[r][0];
                                if (j0 >= ranges[r][1]) continue;
                                row2(t, B, A.x + ia, A.y + ia, A.z + ia, j0, j0b, ranges[r][1], A.gx + ia, A.gy + ia,
                                     A.gz + ia, E ? &er : nullptr);
                            }
                        }
                        if (ia < r1) {
                            const EnergyRow er{A.dx + (E ? ia : 0), A.dy + (E ? ia : 0), A.dz + (E ? ia : 0), &potential};
                            for (int r = 0; r < nr; ++r) {
                                const int j0 = same ? std::max(ranges[r][0], ia + 1) : ranges[r][0];
                                if (j0 >= ranges[r][1]) continue;
                                row(t, B, A.x[ia], A.y[ia], A.z[ia], j0, ranges[r][1], A.gx + ia, A.gy + ia, A.gz + ia,
                                    E ? &er : nullptr);
                            }
                        }
                        continue;
                    }
                    int ia = r0;
                    for (; ia + 1 < r1; ia += 2) {
                        const EnergyRow er{A.dx + (E ? ia : 0), A.dy + (E ? ia : 0), A.dz + (E ? ia : 0), &potential};
                        row2(t, B, A.x + ia, A.y + ia, A.z + ia, same ? ia + 1 : 0, same ? ia + 2 : 0, len, A.gx + ia,
                             A.gy + ia, A.gz + ia, E ? &er : nullptr);
                    }
                    if (ia < r1) {
                        const EnergyRow er{A.dx + (E ? ia : 0), A.dy + (E ? ia : 0), A.dz + (E ? ia : 0), &potential};
                        row(t, B, A.x[ia], A.y[ia], A.z[ia], same ? ia + 1 : 0, len, A.gx + ia, A.gy + ia, A.gz + ia,
                            E ? &er : nullptr);
                    }
                }
            }
        }
    }
    return potential;
}

// Site forces back to the particles; for molecules into the centre force and the torque s x F
// about the centre.
void BlockForces::FoldBack(const PairSetup& setup, const ForceSink& sink) {
#if defined(CORVANE_SIMD_AVX512)
    // Cluster accumulators into the sites first.
    for (const PairSetup::Span& s : setup.m_spans) {
        const int len = s.end - s.begin, ncl = (len + 3) / 4;
        for (int slot = 0; slot < std::max(1, setup.m_kinds[s.kind].slots); ++slot) {
            const size_t at = size_t(s.off) + size_t(slot) * size_t(len);
            const size_t b = size_t(s.coff) + size_t(slot) * size_t(ncl);
            for (int c = 0; c < ncl; ++c) {
                const __mmask8 cols = __mmask8((1u << std::min(4, len - 4 * c)) - 1u);
                float* g[3] = {m_gx.data() + at + 4 * c, m_gy.data() + at + 4 * c, m_gz.data() + at + 4 * c};
                float* cg[3] = {m_cgx.data() + 16 * (b + c), m_cgy.data() + 16 * (b + c), m_cgz.data() + 16 * (b + c)};
                for (int d = 0; d < 3; ++d) {
                    _mm_mask_storeu_ps(g[d], cols, _mm_add_ps(_mm_maskz_loadu_ps(cols, g[d]), LaneSums(_mm512_loadu_ps(cg[d]))));
                    _mm512_storeu_ps(cg[d], _mm512_setzero_ps());
                }
            }
        }
    }
#endif
    for (const PairSetup::Span& s : setup.m_spans) {
        const PairSetup::Kind& k = setup.m_kinds[s.kind];
        const int len = s.end - s.begin;
        const int* order = setup.m_order.data() + s.begin;
        if (k.slots == 0) {
            for (int jj = 0; jj < len; ++jj) {
                const int i = order[jj];
                const size_t at = size_t(s.off) + size_t(jj);
                sink.fx[i] += m_gx[at];
                sink.fy[i] += m_gy[at];
                sink.fz[i] += m_gz[at];
                m_gx[at] = m_gy[at] = m_gz[at] = 0.0f;
            }
            continue;
        }
        for (int jj = 0; jj < len; ++jj) {
            float Fx = 0, Fy = 0, Fz = 0, Tx = 0, Ty = 0, Tz = 0;
            for (int slot = 0; slot < k.slots; ++slot) {
                const size_t at = size_t(s.off) + size_t(slot) * size_t(len) + size_t(jj);
                const float gx = m_gx[at], gy = m_gy[at], gz = m_gz[at];
                m_gx[at] = m_gy[at] = m_gz[at] = 0.0f;
                const float ox = m_ox[at], oy = m_oy[at], oz = m_oz[at];
                Fx += gx;
                Fy += gy;
                Fz += gz;
                Tx += oy * gz - oz * gy;
                Ty += oz * gx - ox * gz;
                Tz += ox * gy - oy * gx;
            }
            const int i = order[jj], m = s.mol0 + (i - s.begin);
            sink.fx[i] += Fx;
            sink.fy[i] += Fy;
            sink.fz[i] += Fz;
            sink.tx[m] += Tx;
            sink.ty[m] += Ty;
            sink.tz[m] += Tz;
        }
    }
}

void BlockForces::Run(const PairSetup& setup, int part, int parts, const ForceSink& sink, double* potential) {
    if (setup.m_n < 2 || parts < 1 || part < 0 || part >= parts) return;
    Place(setup, potential != nullptr);
    const double e = Blocks(setup, part, parts, potential != nullptr);
    FoldBack(setup, sink);
    if (potential) *potential += e;
}

void BlockForces::Run(const std::vector<H::smart_ptr<Element> >& elements, int part, int parts, const ForceSink& sink,
                      double* potential) {
    if (elements.size() < 2 || parts < 1 || part < 0 || part >= parts) return;
    m_own.Build(elements);
    Run(m_own, part, parts, sink, potential);
}
