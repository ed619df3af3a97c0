#include "Model/pair_kernels.h"
#include <cassert>
#include <cmath>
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

namespace {

// One side of a block: a run of particles of one kind and, for molecules, the space-frame
// offsets of their slots (slot s of particle begin + jj at o*[s * len + jj]).
struct Side {
    int begin;
    int len;
    int mol0;
    const float* ox;
    const float* oy;
    const float* oz;
};

// All pairs (i, j) with i in [i0, i1) of side A and j in side B, j > i when both sides are the
// same run. The j loops are written so that the compiler vectorises them: branch-free selects,
// the force on i summed in registers, the j side written element by element.
template <bool Mol1, bool Mol2>
void Block(const PairPlan& plan, const Side& A, const Side& B, int i0, int i1, bool same, const ForceSink& out) {
    const float* __restrict x = World::m_x.data_;
    const float* __restrict y = World::m_y.data_;
    const float* __restrict z = World::m_z.data_;
    float* __restrict fx = out.fx;
    float* __restrict fy = out.fy;
    float* __restrict fz = out.fz;
    float* __restrict tx = out.tx;
    float* __restrict ty = out.ty;
    float* __restrict tz = out.tz;
    const int bb = B.begin;
    const int j1 = B.begin + B.len;
    const int mb = B.mol0;

    for (int i = i0; i < i1; ++i) {
        const int jb = same ? i + 1 : bb;
        if (jb >= j1) continue;
        const int ia = i - A.begin;
        const float xi = x[i], yi = y[i], zi = z[i];
        float fix = 0, fiy = 0, fiz = 0;  // force on i
        float tix = 0, tiy = 0, tiz = 0;  // torque on i's molecule

        for (const LJTerm& t : plan.lj) {
            float ax = 0, ay = 0, az = 0;
            if (Mol1) {
                ax = A.ox[t.slot1 * A.len + ia];
                ay = A.oy[t.slot1 * A.len + ia];
                az = A.oz[t.slot1 * A.len + ia];
            }
            const float px = Mol1 ? xi + ax : xi;
            const float py = Mol1 ? yi + ay : yi;
            const float pz = Mol1 ? zi + az : zi;
            const float* __restrict bx = Mol2 ? B.ox + t.slot2 * B.len : nullptr;
            const float* __restrict by = Mol2 ? B.oy + t.slot2 * B.len : nullptr;
            const float* __restrict bz = Mol2 ? B.oz + t.slot2 * B.len : nullptr;
            const float m24e = t.m24e, sig2 = t.sig2, cut = t.cut;
            float sx = 0, sy = 0, sz = 0;
#pragma omp simd reduction(+ : sx, sy, sz)
            for (int j = jb; j < j1; ++j) {
                const int jj = j - bb;
                const float dx = (Mol2 ? x[j] + bx[jj] : x[j]) - px;
                const float dy = (Mol2 ? y[j] + by[jj] : y[j]) - py;
                const float dz = (Mol2 ? z[j] + bz[jj] : z[j]) - pz;
                const float s = dx * dx + dy * dy + dz * dz;
                const float r = std::sqrt(s);
                const float u2 = 1.0f / s;
                const float c = sig2 * u2;
                const float w = c * (c * c);
                const float f0 = m24e * (w * (w + w - 1.0f) * u2);
                const float f = ((cut > r) & (s > 0.0f)) ? f0 : 0.0f;
                const float Fx = dx * f, Fy = dy * f, Fz = dz * f;
                sx += Fx;
                sy += Fy;
                sz += Fz;
                fx[j] -= Fx;
                fy[j] -= Fy;
                fz[j] -= Fz;
                if (Mol2) {  // the site carries -F: torque F x s
                    tx[mb + jj] += Fy * bz[jj] - Fz * by[jj];
                    ty[mb + jj] += Fz * bx[jj] - Fx * bz[jj];
                    tz[mb + jj] += Fx * by[jj] - Fy * bx[jj];
                }
            }
            fix += sx;
            fiy += sy;
            fiz += sz;
            if (Mol1) {  // s x F
                tix += ay * sz - az * sy;
                tiy += az * sx - ax * sz;
                tiz += ax * sy - ay * sx;
            }
        }

        for (const CoulombTerm& t : plan.cf) {
            float ax = 0, ay = 0, az = 0;
            if (Mol1) {
                ax = A.ox[t.slot1 * A.len + ia];
                ay = A.oy[t.slot1 * A.len + ia];
                az = A.oz[t.slot1 * A.len + ia];
            }
            const float px = Mol1 ? xi + ax : xi;
            const float py = Mol1 ? yi + ay : yi;
            const float pz = Mol1 ? zi + az : zi;
            const float* __restrict bx = Mol2 ? B.ox + t.slot2 * B.len : nullptr;
            const float* __restrict by = Mol2 ? B.oy + t.slot2 * B.len : nullptr;
            const float* __restrict bz = Mol2 ? B.oz + t.slot2 * B.len : nullptr;
            const float k = t.k;
            float sx = 0, sy = 0, sz = 0;
#pragma omp simd reduction(+ : sx, sy, sz)
            for (int j = jb; j < j1; ++j) {
                const int jj = j - bb;
                const float dx = (Mol2 ? x[j] + bx[jj] : x[j]) - px;
                const float dy = (Mol2 ? y[j] + by[jj] : y[j]) - py;
                const float dz = (Mol2 ? z[j] + bz[jj] : z[j]) - pz;
                const float s = dx * dx + dy * dy + dz * dz;
                const float u = 1.0f / std::sqrt(s);
                const float f0 = u * ((k * u) * u);
                const float f = s > 0.0f ? f0 : 0.0f;
                const float Fx = dx * f, Fy = dy * f, Fz = dz * f;
                sx += Fx;
                sy += Fy;
                sz += Fz;
                fx[j] -= Fx;
                fy[j] -= Fy;
                fz[j] -= Fz;
                if (Mol2) {
                    tx[mb + jj] += Fy * bz[jj] - Fz * by[jj];
                    ty[mb + jj] += Fz * bx[jj] - Fx * bz[jj];
                    tz[mb + jj] += Fx * by[jj] - Fy * bx[jj];
                }
            }
            fix += sx;
            fiy += sy;
            fiz += sz;
            if (Mol1) {
                tix += ay * sz - az * sy;
                tiy += az * sx - ax * sz;
                tiz += ax * sy - ay * sx;
            }
        }

        if (plan.bmh) {
            // Ion pairs only (no sites). The law of BMH::calc_force with the exact 1/r; the
            // exponential is taken in double, as there. Kept scalar: exp does not vectorise here.
            const BMHConstants& K = plan.bmh_k;
            const double a = double(-K.A / K.rho);
            const float c6 = 6.0f * K.C, d8 = 8.0f * K.D;
            for (int j = jb; j < j1; ++j) {
                const float dx = x[j] - xi, dy = y[j] - yi, dz = z[j] - zi;
                const float s = dx * dx + dy * dy + dz * dz;
                const float r = std::sqrt(s);
                if (!(r < c_bmh_cutoff) || !(s > 0.0f)) continue;
                const float u = 1.0f / r;
                const float u2 = u * u;
                const double e = std::exp(-1.0 / double(K.rho * u));
                const float p = (c6 + d8 * u2) * u2 * u2 * u2 * u2;
                const float f = float(a * e * double(u) + double(p));
                const float Fx = dx * f, Fy = dy * f, Fz = dz * f;
                fix += Fx;
                fiy += Fy;
                fiz += Fz;
                fx[j] -= Fx;
                fy[j] -= Fy;
                fz[j] -= Fz;
            }
        }

        fx[i] += fix;
        fy[i] += fiy;
        fz[i] += fiz;
        if (Mol1) {
            tx[A.mol0 + ia] += tix;
            ty[A.mol0 + ia] += tiy;
            tz[A.mol0 + ia] += tiz;
        }
    }
}

} // namespace

void CentreDistances(int i, int j0, int j1, float* __restrict r) {
    const float* __restrict x = World::m_x.data_;
    const float* __restrict y = World::m_y.data_;
    const float* __restrict z = World::m_z.data_;
    const float xi = x[i], yi = y[i], zi = z[i];
#pragma omp simd
    for (int j = j0; j < j1; ++j) {
        const float dx = x[j] - xi, dy = y[j] - yi, dz = z[j] - zi;
        r[j] = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
}

void BlockForces::Run(const std::vector<H::smart_ptr<Element> >& elements, int lo, int hi, const ForceSink& sink) {
    const int n = int(elements.size());
    if (hi > n - 1) hi = n - 1;
    if (lo < 0) lo = 0;
    if (lo > hi || lo >= n - 1) return;  // no row with a partner above it
    assert(World::m_x.size() >= n && World::m_ml.size() >= size_t(n));

    // Kinds and runs of equal kind over [lo, n): only these particles take part in our rows.
    m_kinds.clear();
    m_spans.clear();
    m_body.clear();
    for (int i = lo; i < n; ++i) {
        Element* e = elements[i].get();
        int kind = -1;
        for (size_t k = 0; k < m_kinds.size(); ++k)
            if (m_kinds[k].e == e) kind = int(k);
        if (kind < 0) {
            Kind K;
            K.e = e;
            K.slots = ForceSlots(*e, m_slot_scratch);
            K.body_off = int(m_body.size());
            for (const V3& v : m_slot_scratch) {
                m_body.push_back(v.x);
                m_body.push_back(v.y);
                m_body.push_back(v.z);
            }
            kind = int(m_kinds.size());
            m_kinds.push_back(K);
        }
        const bool mol = m_kinds[kind].slots > 0;
        if (mol) assert(World::m_ml[i] >= 0 && size_t(World::m_ml[i]) < World::m_q.size());
        Span* last = m_spans.empty() ? nullptr : &m_spans.back();
        if (last && last->kind == kind && (!mol || World::m_ml[i] == last->mol0 + (i - last->begin))) {
            last->end = i + 1;
        } else {
            m_spans.push_back(Span{i, i + 1, kind, mol ? World::m_ml[i] : -1, 0});
        }
    }

    // One dispatch per pair of kinds.
    const size_t K = m_kinds.size();
    if (m_plans.size() < K * K) m_plans.resize(K * K);
    for (size_t a = 0; a < K; ++a)
        for (size_t b = 0; b < K; ++b) MakePlan(*m_kinds[a].e, *m_kinds[b].e, m_plans[a * K + b]);

    // Site offsets in the space frame, once per molecule; the same rotation the per-pair path
    // applies to every site pair.
    size_t total = 0;
    for (Span& s : m_spans) {
        s.off = int(total);
        total += size_t(m_kinds[s.kind].slots) * size_t(s.end - s.begin);
    }
    m_ox.resize(total);
    m_oy.resize(total);
    m_oz.resize(total);
    for (const Span& s : m_spans) {
        const Kind& k = m_kinds[s.kind];
        if (k.slots == 0) continue;  // atoms: no offsets, no orientation
        const int len = s.end - s.begin;
        for (int jj = 0; jj < len; ++jj) {
            const H::Hquat<float>& q = World::m_q[s.mol0 + jj];
            for (int slot = 0; slot < k.slots; ++slot) {
                const float* b = &m_body[k.body_off + 3 * slot];
                const V3 o = q.rotate(V3(b[0], b[1], b[2]));
                m_ox[s.off + slot * len + jj] = o.x;
                m_oy[s.off + slot * len + jj] = o.y;
                m_oz[s.off + slot * len + jj] = o.z;
            }
        }
    }

    // Blocks: rows of span a (within [lo, hi]) against span b >= a.
    for (size_t a = 0; a < m_spans.size(); ++a) {
        const Span& sa = m_spans[a];
        if (sa.begin > hi) break;
        const int i1 = sa.end < hi + 1 ? sa.end : hi + 1;
        const Side A = {sa.begin, sa.end - sa.begin, sa.mol0, m_ox.data() + sa.off, m_oy.data() + sa.off,
                        m_oz.data() + sa.off};
        for (size_t b = a; b < m_spans.size(); ++b) {
            const Span& sb = m_spans[b];
            const PairPlan& plan = m_plans[size_t(sa.kind) * K + size_t(sb.kind)];
            if (plan.family == PairFamily::None || (plan.lj.empty() && plan.cf.empty() && !plan.bmh)) continue;
            const Side B = {sb.begin, sb.end - sb.begin, sb.mol0, m_ox.data() + sb.off, m_oy.data() + sb.off,
                            m_oz.data() + sb.off};
            const bool same = a == b;
            if (plan.mol1 && plan.mol2)
                Block<true, true>(plan, A, B, sa.begin, i1, same, sink);
            else if (plan.mol1)
                Block<true, false>(plan, A, B, sa.begin, i1, same, sink);
            else if (plan.mol2)
                Block<false, true>(plan, A, B, sa.begin, i1, same, sink);
            else
                Block<false, false>(plan, A, B, sa.begin, i1, same, sink);
        }
    }
}
