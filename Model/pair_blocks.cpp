// The blocked loop of one force thread (BlockForces): its own copy of the site positions and
// cluster boxes, the blocks of its rows through the row kernels (pair_rows.h), and the fold-back of
// the site forces into centre forces and torques.
#include "Model/pair_kernels.h"
#include <algorithm>
#include <cassert>
#include <cstdint>
#include "Model/pair_rows.h"
#include "Model/world.h"

using namespace pair_rows;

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
    // pair_rows.h).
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
void BlockForces::FoldBack(const PairSetup& setup, const ForceSink& sink, bool replace) {
    auto put = [replace](float& dst, float v) {
        if (replace)
            dst = v;
        else
            dst += v;
    };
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
                put(sink.fx[i], m_gx[at]);
                put(sink.fy[i], m_gy[at]);
                put(sink.fz[i], m_gz[at]);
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
            put(sink.fx[i], Fx);
            put(sink.fy[i], Fy);
            put(sink.fz[i], Fz);
            put(sink.tx[m], Tx);
            put(sink.ty[m], Ty);
            put(sink.tz[m], Tz);
        }
    }
}

void BlockForces::Run(const PairSetup& setup, int part, int parts, const ForceSink& sink, double* potential,
                      bool replace) {
    if (setup.m_n < 2 || parts < 1 || part < 0 || part >= parts) return;
    Place(setup, potential != nullptr);
    const double e = Blocks(setup, part, parts, potential != nullptr);
    FoldBack(setup, sink, replace);
    if (potential) *potential += e;
}

void BlockForces::Run(const std::vector<H::smart_ptr<Element> >& elements, int part, int parts, const ForceSink& sink,
                      double* potential, bool replace) {
    if (elements.size() < 2 || parts < 1 || part < 0 || part >= parts) return;
    m_own.Build(elements);
    Run(m_own, part, parts, sink, potential, replace);
}