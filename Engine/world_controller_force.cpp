// Force calculation: the pair loop of the force threads, the accumulator resets and the
// reduction of the threads' private buffers.
#include <algorithm>
#include <cassert>
#include <cmath>
#include "Engine/force_reference.h"
#include "Engine/world_controller.h"
#include "Model/energy.h"
#include "Model/interactor.h"
#include "Model/pair_kernels.h"
#include "Model/pair_simd.h"

namespace {

// The blocked loop's scratch lives with the thread: the force threads live for a whole run, so
// after its first step a thread's pair loop allocates nothing.
thread_local BlockForces t_blocks;

// Sizes thread k's buffer for this step and returns it as a sink; the forces and torques are
// zeroed unless whoever fills the sink writes every entry anyway (`zero` false).
ForceSink PrepareBuffer(WorldController& c, int k, bool zero = true) {
    assert(k >= 0 && size_t(k) < c.m_force_buffers.size());
    ForceBuffer& b = c.m_force_buffers[k];
    const size_t n = c.m_elements.size();
    const size_t M = size_t(World::m_tx.size());
    for (std::vector<float>* v : {&b.fx, &b.fy, &b.fz})
        if (zero)
            v->assign(n, 0.0f);
        else
            v->resize(n);
    for (std::vector<float>* v : {&b.tx, &b.ty, &b.tz})
        if (zero)
            v->assign(M, 0.0f);
        else
            v->resize(M);
    b.hist.assign(c.m_hist_this_step ? c.m_distribution.m_bins.size() : 0, 0.0f);
    b.potential = 0;
    return ForceSink{b.fx.data(), b.fy.data(), b.fz.data(), b.tx.data(), b.ty.data(), b.tz.data()};
}

thread_local DistanceCounter t_counter;
thread_local std::vector<int> t_counts;

// Counts the centre distance of every pair of rows lo..hi into hist. The distance is formed with
// the float arithmetic of Interactor::SetPositions and binned as Probability::BinOf bins it, so
// both paths fill the same bins.
void CountDistances(const WorldController& c, int lo, int hi, std::vector<float>& hist) {
    const int n = int(c.m_elements.size());
    t_counter.SetBins(c.m_distribution.m_bins);
    t_counts.assign(c.m_distribution.m_bins.size() + 1, 0);  // the last one takes the uncounted
    t_counter.CountRows(lo, hi, n, t_counts.data());
    for (size_t b = 0; b < hist.size() && b + 1 < t_counts.size(); ++b) hist[b] += float(t_counts[b]);
}

// dst[0, n) += src[0, n), a vector of lanes at a time: each element gets the same single sum it
// would get alone.
void AddInto(float* dst, const float* src, int n) {
    using namespace simd;
    int i = 0;
    for (; i + W <= n; i += W) store(dst + i, load(dst + i) + load(src + i));
    if (i < n) {
        const M m = first(n - i);
        store(dst + i, load(dst + i, m) + load(src + i, m), m);
    }
}

} // namespace

void WorldController::ZeroAccel() {
    const int n = std::min(int(m_elements.size()), m_fx.size());
    for (int i = 0; i < n; ++i) m_fx[i] = m_fy[i] = m_fz[i] = 0;
}

void WorldController::ZeroTorque() {
    const int M = std::min(GetNumMolecules(), m_tx.size());
    for (int k = 0; k < M; ++k) m_tx[k] = m_ty[k] = m_tz[k] = 0;
}

void WorldController::GetDomain(int k, int& lo, int& hi) const {
    const int n = int(m_elements.size());
    lo = k * n / m_num_threads;
    hi = n * (k + 1) / m_num_threads - 1;
}

// Rows lo..hi of thread k such that every thread gets about n(n-1)/(2N) pairs: lo is the first
// row at which the rows before it hold at least k/N of all pairs. Row r has n-1-r pairs, so the
// rows before r hold r(2n-r-1)/2; 64-bit integers, exact for any roster size.
void WorldController::GetPairDomain(int k, int& lo, int& hi) const {
    const long long n = (long long)m_elements.size();
    const long long N = m_num_threads > 0 ? m_num_threads : 1;
    auto first_row = [&](long long part) -> long long {
        if (part <= 0) return 0;
        if (part >= N) return n;
        // Least r with N r (2n - r - 1) >= part n (n - 1): from the root of the quadratic, then
        // corrected by whole rows against the exact integer test.
        auto enough = [&](long long r) { return N * r * (2 * n - r - 1) >= part * n * (n - 1); };
        const double h = double(n) - 0.5;
        long long r = (long long)(h - std::sqrt(std::max(0.0, h * h - double(part) / double(N) * double(n) * double(n - 1))));
        r = std::min(std::max(r, 0LL), n);
        while (r > 0 && enough(r - 1)) --r;
        while (r < n && !enough(r)) ++r;
        return r;
    };
    lo = int(first_row(k));
    hi = int(first_row(k + 1)) - 1;
}

void WorldController::CalcForce(int k) {
    // The blocked loop writes every particle's force and every molecule's torque once (with two
    // particles or more), so the buffer is not zeroed first; the sums start from zero anyway
    // (ReduceForces), so even a zero's sign is the same as when the loop added to zeros.
    const bool writes_all = m_elements.size() >= 2;
    const ForceSink sink = PrepareBuffer(*this, k, !writes_all);
    double* potential = m_energy_this_step ? &m_force_buffers[k].potential : nullptr;
    if (m_shared_setup) {
        m_pair_setup.Share();
        t_blocks.Run(m_pair_setup, k, m_num_threads, sink, potential, true);
    } else {
        t_blocks.Run(m_elements, k, m_num_threads, sink, potential, true);
    }
    if (m_hist_this_step) {
        int lo, hi;
        GetPairDomain(k, lo, hi);
        CountDistances(*this, lo, hi, m_force_buffers[k].hist);
    }
}

void CalcForcePairwise(WorldController& c, int k) {
    const ForceSink sink = PrepareBuffer(c, k);
    std::vector<float>& hist = c.m_force_buffers[k].hist;
    int lo, hi;
    c.GetDomain(k, lo, hi);
    const int n = int(c.m_elements.size());
    Interactor I(&sink);
    for (int i = lo; i <= hi; ++i)
        for (int j = i + 1; j < n; ++j) {
            const float d = I.SetPositions(i, j);
            InteractionDispatcher::Go(*c.m_elements[i], *c.m_elements[j], Interactor(I));
            if (c.m_hist_this_step) {
                const int b = c.m_distribution.BinOf(d);
                if (b >= 0) hist[b] += 1.0f;
            }
        }
    if (c.m_energy_this_step && lo <= hi) {
        // The energy of the same pairs, from its double-precision definition.
        const EnergyState s = EnergyState::FromWorld();
        double& e = c.m_force_buffers[k].potential;
        for (int i = lo; i <= hi; ++i)
            for (int j = i + 1; j < n; ++j) e += PairPotentialEnergy(*c.m_elements[i], *c.m_elements[j], i, j, s);
    }
}

double WorldController::PotentialShares() const {
    const size_t N = std::min(size_t(m_num_threads > 0 ? m_num_threads : 0), m_force_buffers.size());
    double e = 0;
    for (size_t k = 0; k < N; ++k) e += m_force_buffers[k].potential;
    return e;
}

void WorldController::ReduceForces(int lo, int hi, int mlo, int mhi) {
    const size_t N = std::min(size_t(m_num_threads > 0 ? m_num_threads : 0), m_force_buffers.size());
    const int n = hi - lo + 1, M = mhi - mlo + 1;
    for (int i = lo; i <= hi; ++i) m_fx[i] = m_fy[i] = m_fz[i] = 0;
    for (int m = mlo; m <= mhi; ++m) m_tx[m] = m_ty[m] = m_tz[m] = 0;
    for (size_t k = 0; k < N; ++k) {
        const ForceBuffer& b = m_force_buffers[k];
        if (n > 0) {
            AddInto(m_fx.data_ + lo, b.fx.data() + lo, n);
            AddInto(m_fy.data_ + lo, b.fy.data() + lo, n);
            AddInto(m_fz.data_ + lo, b.fz.data() + lo, n);
        }
        if (M > 0) {
            AddInto(m_tx.data_ + mlo, b.tx.data() + mlo, M);
            AddInto(m_ty.data_ + mlo, b.ty.data() + mlo, M);
            AddInto(m_tz.data_ + mlo, b.tz.data() + mlo, M);
        }
    }
}

void WorldController::ReduceForces() {
    const size_t N = std::min(size_t(m_num_threads > 0 ? m_num_threads : 0), m_force_buffers.size());
    for (size_t k = 0; k < N; ++k) {
        const ForceBuffer& b = m_force_buffers[k];
        const int n = std::min(int(b.fx.size()), m_fx.size());
        AddInto(m_fx.data_, b.fx.data(), n);
        AddInto(m_fy.data_, b.fy.data(), n);
        AddInto(m_fz.data_, b.fz.data(), n);
        const int M = std::min(int(b.tx.size()), m_tx.size());
        AddInto(m_tx.data_, b.tx.data(), M);
        AddInto(m_ty.data_, b.ty.data(), M);
        AddInto(m_tz.data_, b.tz.data(), M);
        if (m_hist_this_step) {
            const size_t bins = std::min(b.hist.size(), m_distribution.m_data.size());
            AddInto(m_distribution.m_data.data(), b.hist.data(), int(bins));
        }
    }
}
