// g(r) of one pair of kinds: the pair's distances counted into the all-pairs histogram's bins and
// divided by what an ideal gas would give in the box the pair's particles occupy.
#include <algorithm>
#include <cmath>
#include "Engine/observables.h"
#include "Engine/world_controller.h"
#include "Model/pair_simd.h"

// For two points uniform in an a x b x c box, the density of their distance r is
// 4 pi r^2 gamma(r) / V^2, gamma(r) the volume the box shares with itself shifted by r, averaged
// over the shift's directions u: (a - r|ux|)(b - r|uy|)(c - r|uz|) while every factor is
// positive, i.e. for r up to the smallest side. Over the unit sphere <|ux|> = 1/2,
// <|ux uy|> = <sin^2 theta> <|cos phi sin phi|> = 2/3 * 1/pi and
// <|ux uy uz|> = <sin^2 theta |cos theta|> <|cos phi sin phi|> = 1/4 * 1/pi, hence the polynomial.
double BoxCovariogram(double a, double b, double c, double r) {
    const double pi = M_PI;
    return a * b * c - r * (a * b + b * c + c * a) / 2 + r * r * (a + b + c) * 2 / (3 * pi) - r * r * r / (4 * pi);
}

double BoxPairShell(double a, double b, double c, double r0, double r1) {
    const double pi = M_PI, V = a * b * c, S = a * b + b * c + c * a, P = a + b + c;
    // The integral of 4 pi r^2 gamma(r) from 0 to r.
    auto F = [&](double r) {
        const double r3 = r * r * r;
        return 4 * pi * V * r3 / 3 - pi * S * r3 * r / 2 + 8 * P * r3 * r * r / 15 - r3 * r3 / 6;
    };
    return (F(r1) - F(r0)) / (V * V);
}

namespace {

struct Points {
    std::vector<float> x, y, z;
    void clear() { x.clear(), y.clear(), z.clear(); }
};

// The run thread's scratch, kept from sample to sample.
thread_local Points t_a, t_b;
thread_local std::vector<int> t_idx;
thread_local std::vector<int> t_counts;
// How far from a bin edge (in bins) the vector estimate must lie to be taken as it is.
constexpr float c_margin = 1.0f / 1024.0f;
constexpr int c_tallies = 8;

// Bins per unit distance when every bin position b lies within c_margin of b bins from the first
// (the vector estimate is then exact away from the edges), else 0.
float EvenBins(const std::vector<float>& bins) {
    const int nb = int(bins.size());
    if (nb < 2 || !(bins.back() > bins.front())) return 0;
    const float inv = float(nb - 1) / (bins.back() - bins.front());
    for (int b = 0; b < nb; ++b) {
        const float g = (bins[size_t(b)] - bins[0]) * inv;
        if (!(std::fabs(double(g) - b) < c_margin)) return 0;
    }
    return inv;
}

// The points of one kind, where its distances are measured from: the centre of an atom or ion,
// the oxygen of a water molecule (the site its first neighbours' distance is known by). True when
// every particle is of this kind and none is a molecule.
bool Collect(const WorldController& c, int kind, Points& p) {
    p.clear();
    const int n = std::min(World::m_num, int(c.m_elements.size()));
    for (int i = 0; i < n; ++i) {
        const Element& e = *c.m_elements[size_t(i)];
        if (e.get_element_id() != kind) continue;
        H::Hvec3D<float> q(World::m_x[i], World::m_y[i], World::m_z[i]);
        if (e.is_molecule()) q = q + World::m_q[size_t(World::m_ml[size_t(i)])].normalized().rotate(e.get_site(0));
        p.x.push_back(q.x);
        p.y.push_back(q.y);
        p.z.push_back(q.z);
    }
    return int(p.x.size()) == n && n == World::m_num && (n == 0 || !c.m_elements[0]->is_molecule());
}

// Bins the distances from (X, Y, Z) to points [j0, j1) of p below r_max into counts, a vector of
// lanes at a time: lane l counts into tally l mod c_tallies (each one more entry than there are
// bins; the last takes the distances not counted), so that runs of equal bins (a lattice's
// neighbours) do not wait on each other's stores. When the bins are evenly spaced (inv > 0: bins
// per unit distance), a lane whose estimate (r - first) * inv lies clear of a whole number is in
// bin floor + 1; a lane near an edge, and every lane otherwise, is binned by the bins' own
// positions.
void Row(const Probability& bins, float inv, float X, float Y, float Z, const Points& p, int j0, int j1, float r_max,
         int* idx, float* r, int* counts) {
    using namespace simd;
    const int nb = int(bins.m_bins.size());
    const F x0 = set1(X), y0 = set1(Y), z0 = set1(Z), first_pos = set1(bins.m_bins[0]), reach = set1(r_max);
    const F inv_v = set1(inv), lo_margin = set1(c_margin), hi_margin = set1(1.0f - c_margin);
    const int stride = nb + 1;
    alignas(64) int lane_off[W];
    for (int l = 0; l < W; ++l) lane_off[l] = (l % c_tallies) * stride;
    const simd::I offs = iload(lane_off), none = iset1(nb), one = iset1(1);
    for (int j = j0; j < j1; j += W) {
        const M live = first(j1 - j);
        const F dx = load(p.x.data() + j, live) - x0, dy = load(p.y.data() + j, live) - y0,
                dz = load(p.z.data() + j, live) - z0;
        const F d = sqrt(dx * dx + dy * dy + dz * dz);
        const M inside = live & (d >= first_pos) & (d < reach);
        int* out = idx + (j - j0);
        if (!any(inside)) {
            istore(out, iadd(none, offs));
            continue;
        }
        if (inv > 0) {
            const F g = sel(inside, (d - first_pos) * inv_v);
            const F m = simd::floor(g);
            const F frac = g - m;
            istore(out, iadd(isel(inside, iadd(to_int(m), one), none), offs));
            const M near = inside & ((frac < lo_margin) | (frac > hi_margin));
            if (!any(near)) continue;
            store(r, d);
            const unsigned fix = bits(near);
            for (int l = 0; l < W; ++l)
                if ((fix >> l) & 1u) {
                    const int b = bins.BinOf(r[l]);
                    out[l] = (b < 0 ? nb : b) + lane_off[l];
                }
            continue;
        }
        store(r, d);
        const unsigned in = bits(inside);
        for (int l = 0; l < W; ++l) {
            const int b = (in >> l) & 1u ? bins.BinOf(r[l]) : -1;
            out[l] = (b < 0 ? nb : b) + lane_off[l];
        }
    }
    const int len = j1 - j0;
    int k = 0;
    for (; k + 4 <= len; k += 4) {
        ++counts[idx[k]];
        ++counts[idx[k + 1]];
        ++counts[idx[k + 2]];
        ++counts[idx[k + 3]];
    }
    for (; k < len; ++k) ++counts[idx[k]];
}

void Extent(const Points& p, double lo[3], double hi[3]) {
    const std::vector<float>* axes[3] = {&p.x, &p.y, &p.z};
    for (int a = 0; a < 3; ++a)
        for (float v : *axes[a]) {
            lo[a] = std::min(lo[a], double(v));
            hi[a] = std::max(hi[a], double(v));
        }
}

} // namespace

void SamplePairDistances(const WorldController& c, const Observables& o, Sample& s) {
    const int ka = o.pair_kind_a.load(std::memory_order_relaxed), kb = o.pair_kind_b.load(std::memory_order_relaxed);
    // Counted on the steps that count the all-pairs histogram; the series keeps the last one
    // otherwise.
    s.has_pair_distances = ka >= 0 && kb >= 0 && c.m_hist_this_step;
    if (!s.has_pair_distances) return;
    s.pair_bins.clear();
    s.pair_g.clear();
    const bool same = ka == kb;
    const bool covers_all = Collect(c, ka, t_a);
    if (!same) Collect(c, kb, t_b);
    const Points& b = same ? t_a : t_b;
    const double na = double(t_a.x.size()), nb = double(b.x.size());
    const double pairs = same ? na * (na - 1) / 2 : na * nb;
    if (!(pairs > 0)) return;

    // The region: the smallest box holding the pair's particles, each side widened by the
    // (n + 1) / (n - 1) that n points uniform along it fall short of it by on average, but no
    // wider than the walls.
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    Extent(t_a, lo, hi);
    if (!same) Extent(b, lo, hi);
    const double n = same ? na : na + nb;
    const double walls[3] = {c.m_box_x, c.m_box_y, c.m_box_z};
    double side[3];
    for (int a = 0; a < 3; ++a) side[a] = std::min((hi[a] - lo[a]) * (n + 1) / (n - 1), walls[a]);
    // Beyond the smallest side the ideal count is no longer the polynomial: the series stops there.
    const double reach = std::min({side[0], side[1], side[2]});

    const std::vector<float>& bins = c.m_distribution.m_bins;
    const int nbins = int(bins.size());
    int last = 0;  // the last bin whose far edge is within reach
    while (last + 1 < nbins && double(bins[size_t(last + 1)]) <= reach) ++last;
    if (last < 1) return;
    const float r_max = bins[size_t(last)];

    const size_t stride = size_t(nbins) + 1;
    t_counts.assign(c_tallies * stride, 0);
    if (same && covers_all) {
        // Every particle is of this kind and counted by its centre: the all-pairs histogram of this
        // sample holds exactly these pairs.
        for (int k = 1; k <= last; ++k) t_counts[size_t(k)] = int(c.m_distribution.m_data[size_t(k)]);
    } else {
        const int count_b = int(b.x.size());
        const float inv = EvenBins(bins);
        t_idx.resize(size_t(count_b) + size_t(simd::W));
        alignas(64) float lanes[simd::W];
        for (int i = 0; i < int(t_a.x.size()); ++i) {
            const int j0 = same ? i + 1 : 0;
            if (j0 >= count_b) break;
            Row(c.m_distribution, inv, t_a.x[size_t(i)], t_a.y[size_t(i)], t_a.z[size_t(i)], b, j0, count_b, r_max,
                t_idx.data(), lanes, t_counts.data());
        }
        for (int u = 1; u < c_tallies; ++u)
            for (size_t k = 0; k < stride; ++k) t_counts[k] += t_counts[size_t(u) * stride + k];
    }
    s.pair_bins.reserve(size_t(last));
    s.pair_g.reserve(size_t(last));
    for (int k = 1; k <= last; ++k) {
        const double r0 = bins[size_t(k - 1)], r1 = bins[size_t(k)];
        const double ideal = pairs * BoxPairShell(side[0], side[1], side[2], r0, r1);
        s.pair_bins.push_back(float(0.5 * (r0 + r1)));
        s.pair_g.push_back(ideal > 0 ? float(double(t_counts[size_t(k)]) / ideal) : 0.0f);
    }
}
