// The row kernels of the blocked loop: a site term's laws over lanes of sites (Factor), one row or
// two rows against a range of sites, and the AVX-512 build's clusters of 4 against 4. Private to
// pair_blocks.cpp, which must see them whole: they are inlined into its loop, and a row kernel is
// picked per site term through a function pointer to one of their instances.
#pragma once
#include <algorithm>
#include <vector>
#include "Model/pair_kernels.h"
#include "Model/pair_simd.h"

namespace pair_rows {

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

// Energy, on request: a variant of every kernel (template parameter E; the plain kernels are the
// same code as without it) also sums the energy of the lanes whose forces it forms, so exactly
// the pairs and cut-off decisions of the forces, as energy.h defines it. Between two atoms it
// takes the force's single-precision 1/r and laws, summed in double (their positions are exact
// floats; see EnergyLanes below). Wherever a molecule takes part it is formed in double precision
// from site positions rotated and placed in double. The energy of neutral molecules is a small
// sum of large terms of both signs: in the water-343 lattice, single-precision site positions
// (off by up to half a float step of the coordinate) put the total off by 1.6e-4 relative, and
// even offsets rotated in single precision added to exact centre differences by 1.7e-6.
//
// The energy's side of a site term in lanes, and the lanes' running sum. The energy is formed in
// double precision from the double-precision site positions (see BlockForces::Sites): 1/r from the
// force's single-precision estimate and one Newton step in double, which leaves it within about
// 1e-13 of the exact value; the laws as energy.h writes them.
//
// Between two atoms the Coulomb and Lennard-Jones energies (the Coulomb one, a law without a
// cut-off, is the bulk of an energy step's work) take the force's own 1/r and (sigma/r)^6
// instead: the atoms' positions are exact floats, and the errors of a float distance (one
// rounding per difference, a few float ulp in 1/r, signs at random) leave a sum of many pair
// energies within about 1e-7 of its exact value (1.5e-7 in the perfect rock-salt crystal, where
// the same distances repeat), where the neutral molecules' small sums of large terms need the
// double-precision sites (above). BMH between ions likewise takes the force's single-precision
// exponential (within a few float ulp): the pairs within its cut-off are few, and its terms do not
// cancel as the molecules' do.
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
static inline F RefinedRsqrt(F s) {
    using namespace simd;
    const F e = rsqrt(s);
    return e * (set1(1.5f) - (set1(0.5f) * s) * (e * e));
}

// Arithmetic against the per-pair path:
// - distances and cut-off tests are the same float operations, so both paths take the same pairs
//   (the cut-off "c > sqrt(s)" is tested as "s < S" with S the least float whose square root
//   rounds to c or more: exactly the same decision without the root);
// - Coulomb is the same law, operation for operation (exact square root and division);
// - Lennard-Jones and BMH take the approximate reciprocal square root where the laws take it
//   (the AVX-512 build's vrsqrt14ps is the more accurate 2^-14 estimate); Lennard-Jones forms its
//   last product in single instead of double precision (a few float roundings), BMH evaluates
//   its exponential as described in pair_simd.h;
// - a site pair's laws are summed before the force vector is formed, and contributions are
//   summed in another order.
// All of it lies within the error the laws already carry from the approximate 1/r. A site pair at
// zero distance contributes nothing, as in the laws.
//
// The scalar force factor f of every lane (F1 = d f), 0 where no law acts. Returns false, leaving
// f unset, when no lane has anything to add. L, C, B: the term has Lennard-Jones, Coulomb, BMH.
// E: also adds the energy of the lanes where a law acts to en->sum, sd() giving their squared
// distances in double precision; the same lanes as the force, so the same pairs and cut-offs.
template <bool L, bool C, bool B, bool E = false, class SD = NoDistances>
static inline bool Factor(const Lawset& t, F s, M live, F& f, const SD& sd = SD(), EnergyLanes* en = nullptr) {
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
static inline void Lanes(const Lawset& t, const float* __restrict x, const float* __restrict y, const float* __restrict z,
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
static void Row(const SiteTerm& term, const SiteArrays& b, float xi, float yi, float zi, int j0, int j1, float* gix,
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
static void Row2(const SiteTerm& term, const SiteArrays& b, const float* xa, const float* ya, const float* za, int j0, int j0b,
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
static Row2Fn PickRow2(const SiteTerm& t) {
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
static RowFn PickRow(const SiteTerm& t) {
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

static inline __m512 Spread4(const float* p) {  // lanes 4 ii + jj take p[ii]
    const __m512i idx = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    return _mm512_permutexvar_ps(idx, _mm512_castps128_ps512(_mm_loadu_ps(p)));
}
static inline __m512 Repeat4(const float* p) { return _mm512_broadcast_f32x4(_mm_loadu_ps(p)); }  // lanes take p[jj]
// Sums of the 4 lanes of each group (lane 4 ii + jj summed over jj), in the low 4 lanes.
static inline __m128 GroupSums(__m512 a) {
    a = _mm512_add_ps(a, _mm512_permute_ps(a, 0xB1));  // swap neighbours
    a = _mm512_add_ps(a, _mm512_permute_ps(a, 0x4E));  // swap pairs
    return _mm512_castps512_ps128(_mm512_permutexvar_ps(_mm512_setr_epi32(0, 4, 8, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), a));
}
// Sums over the 4 groups (lane 4 ii + jj summed over ii), in the low 4 lanes.
static inline __m128 LaneSums(__m512 a) {
    a = _mm512_add_ps(a, _mm512_shuffle_f32x4(a, a, 0x4E));
    a = _mm512_add_ps(a, _mm512_shuffle_f32x4(a, a, 0xB1));
    return _mm512_castps512_ps128(a);
}
static inline __mmask16 ColumnMask(int nj) {  // lanes with jj < nj
    const unsigned q = (1u << nj) - 1u;
    return __mmask16(q | (q << 4) | (q << 8) | (q << 12));
}
const __mmask16 c_upper = 0x08CE;  // lanes with jj > ii: (0, 1..3), (1, 2..3), (2, 3)

// i-cluster ca of side A (na valid sites) against j-clusters cb0 .. ncb-1 of side B (lenb sites);
// cb0 == ca with `same` pairs the diagonal cluster only above its diagonal.
// Double-precision lanes 4 ii + jj of a cluster pair: p[ii] (Spread) and p[jj] (Repeat).
static inline DF Spread4d(const double* p) {
    const __m512d v = _mm512_castpd256_pd512(_mm256_loadu_pd(p));
    return DF{_mm512_permutexvar_pd(_mm512_setr_epi64(0, 0, 0, 0, 1, 1, 1, 1), v),
              _mm512_permutexvar_pd(_mm512_setr_epi64(2, 2, 2, 2, 3, 3, 3, 3), v)};
}
static inline DF Repeat4d(const double* p) {
    const __m512d v = _mm512_broadcast_f64x4(_mm256_loadu_pd(p));
    return DF{v, v};
}

// With cell lists, only the j-clusters of ranges[0 .. nranges) (from cb0 on) are visited;
// without (ranges null), cb0 .. ncb-1.
template <bool L, bool B, bool E>
static void ClusterRow(const SiteTerm& term, const SiteArrays& A, const Boxes& AB, int ca, int na, const SiteArrays& Bs,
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
static ClusterFn PickCluster(const SiteTerm& t) {
    if (t.coul) return nullptr;
    if (t.lj && t.bmh) return &ClusterRow<true, true, E>;
    if (t.lj) return &ClusterRow<true, false, E>;
    if (t.bmh) return &ClusterRow<false, true, E>;
    return nullptr;
}
#endif

} // namespace pair_rows
