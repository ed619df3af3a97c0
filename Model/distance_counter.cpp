// The distance histogram of plot-sample steps: every pair's centre distance counted into the
// plot's bins, a vector of lanes at a time, with the bins' own positions deciding at their edges.
#include "Model/pair_kernels.h"
#include <algorithm>
#include <cmath>
#include "Model/pair_simd.h"
#include "Model/world.h"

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
