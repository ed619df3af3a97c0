// The pair set-up shared by the force threads of a step: runs of one kind, the plans compiled
// into site terms with squared cut-offs, the cell grid, and each run's spatial order (Z-order, or
// cells then Z-order), ordered by several threads at once.
#include <sched.h>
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
typedef PairSetup::SiteTerm SiteTerm;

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
// done. A thread takes a run only while it computes and finishes it before it waits. The waits
// are short, so they watch instead of sleeping.
void PairSetup::Share() {
    const int runs = int(m_spans.size());
    for (;;) {
        const int run = m_next.fetch_add(1, std::memory_order_relaxed);
        if (run >= runs) break;
        OrderRun(run);
        m_done.fetch_add(1, std::memory_order_release);
    }
    // A thread ordering a run may have lost its processor (more threads than processors, or the
    // window drawing): after a while the watcher lets it have the processor back.
    for (int looks = 0; m_done.load(std::memory_order_acquire) < runs; ++looks) {
        if (looks < 4096)
            Relax();
        else
            sched_yield();
    }
}

int PairSetup::Relayout() {
    PlaceGrid();
    return int(m_spans.size());
}

void PairSetup::Build(const std::vector<H::smart_ptr<Element> >& elements) {
    const int runs = Layout(elements);
    for (int r = 0; r < runs; ++r) OrderRun(r);
}
