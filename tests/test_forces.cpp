// Force calculation of the controller: row domains, accumulator resets, the blocked pair loop
// against the per-pair path and the double-precision reference, per-thread buffers and their
// reduction, the distance histogram, and real force threads.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <numeric>
#include <random>
#include <thread>
#include "Engine/force_reference.h"
#include "Engine/world_controller.h"
#include "Model/energy.h"
#include "Model/pair_kernels.h"
#include "Model/pair_simd.h"
#include "tests/physics_reference.h"

using ref::D3;
using ref::V3;
typedef H::smart_ptr<Element> EP;

namespace {

enum class Path { Blocked, Pairwise };

ref::Kinds& K() { return ref::TheKinds(); }

// What one force phase produced.
struct Outcome {
    std::vector<float> fx, fy, fz, tx, ty, tz, hist;
};

class Forces : public ::testing::Test {
protected:
    WorldController c;

    void Load(const std::vector<ref::Particle>& ps) { c.m_elements = ref::Place(ps); }

    // One force phase with N threads' buffers, computed one thread after another.
    Outcome Run(int N, Path path) {
        Prepare(N);
        for (int k = 0; k < N; ++k) {
            if (path == Path::Blocked)
                c.CalcForce(k);
            else
                CalcForcePairwise(c, k);
        }
        c.ReduceForces();
        return Collect();
    }

    void Prepare(int N) {
        c.m_num_threads = N;
        c.m_force_buffers.resize(N);
        c.m_hist_this_step = true;
        for (int i = 0; i < World::m_fx.size(); ++i) World::m_fx[i] = World::m_fy[i] = World::m_fz[i] = 0;
        for (int m = 0; m < World::m_tx.size(); ++m) World::m_tx[m] = World::m_ty[m] = World::m_tz[m] = 0;
        c.m_distribution.ResetData();
    }

    Outcome Collect() const {
        Outcome o;
        for (int i = 0; i < World::m_fx.size(); ++i) {
            o.fx.push_back(World::m_fx[i]);
            o.fy.push_back(World::m_fy[i]);
            o.fz.push_back(World::m_fz[i]);
        }
        for (int m = 0; m < World::m_tx.size(); ++m) {
            o.tx.push_back(World::m_tx[m]);
            o.ty.push_back(World::m_ty[m]);
            o.tz.push_back(World::m_tz[m]);
        }
        o.hist = c.m_distribution.m_data;
        return o;
    }
};

// Every force and torque of o within the reference's error budget.
void ExpectWithinBudget(const Outcome& o, const ref::Result& r, const char* what) {
    for (size_t i = 0; i < o.fx.size(); ++i) {
        const D3 F(o.fx[i], o.fy[i], o.fz[i]);
        ASSERT_TRUE(std::isfinite(F.length())) << what << ": particle " << i;
        EXPECT_LE((F - r.F[i]).length(), r.Fb[i] + 1e-6) << what << ": force on particle " << i;
    }
    for (size_t m = 0; m < o.tx.size(); ++m) {
        const D3 T(o.tx[m], o.ty[m], o.tz[m]);
        ASSERT_TRUE(std::isfinite(T.length())) << what << ": molecule " << m;
        EXPECT_LE((T - r.T[m]).length(), r.Tb[m] + 1e-6) << what << ": torque on molecule " << m;
    }
}

// The blocked loop against the per-pair path: the same histogram, and every force and torque
// within twice the reference's error budget (each path carries its own rounding).
void ExpectFastMatchesPairwise(const Outcome& fast, const Outcome& slow, const ref::Result& r) {
    EXPECT_EQ(fast.hist, slow.hist);
    for (size_t i = 0; i < fast.fx.size(); ++i) {
        const D3 d(fast.fx[i] - slow.fx[i], fast.fy[i] - slow.fy[i], fast.fz[i] - slow.fz[i]);
        EXPECT_LE(d.length(), 2 * r.Fb[i] + 1e-6) << "force on particle " << i;
    }
    for (size_t m = 0; m < fast.tx.size(); ++m) {
        const D3 d(fast.tx[m] - slow.tx[m], fast.ty[m] - slow.ty[m], fast.tz[m] - slow.tz[m]);
        EXPECT_LE(d.length(), 2 * r.Tb[m] + 1e-6) << "torque on molecule " << m;
    }
}

double HistTotal(const Outcome& o) { return std::accumulate(o.hist.begin(), o.hist.end(), 0.0); }

std::vector<ref::Particle> Mixed(unsigned seed, int n, int run) {
    std::mt19937 g(seed);
    const std::vector<EP> kinds = {K().ar, K().water, K().na, K().cl, K().kr, K().catom, K().mol, K().he};
    return ref::RandomParticles(g, kinds, n, run, 18.0f, 2.6f);
}

} // namespace

TEST_F(Forces, DomainsSplitRowsContiguously) {
    // n = 5, N = 2: rows 0-1 and 2-4.
    c.m_elements.assign(5, K().ar);
    c.m_num_threads = 2;
    int lo, hi;
    c.GetDomain(0, lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);
    c.GetDomain(1, lo, hi);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 4);
    for (int n : {0, 1, 5, 13})
        for (int N : {1, 2, 3, 4, 7, 10}) {
            c.m_elements.assign(n, K().ar);
            c.m_num_threads = N;
            int next = 0;
            for (int k = 0; k < N; ++k) {
                c.GetDomain(k, lo, hi);
                EXPECT_EQ(lo, next) << n << " " << N << " " << k;
                EXPECT_GE(hi, lo - 1);
                next = hi + 1;
            }
            EXPECT_EQ(next, n);
        }
}

TEST_F(Forces, ZeroAccelAndZeroTorqueClearTheAccumulators) {
    Load({{K().water, V3(0, 0, 0)}, {K().ar, V3(5, 0, 0)}, {K().water, V3(10, 0, 0)}});
    for (int id : {c_element_water, c_element_argon, c_element_water}) {
        ParticleGroup g;
        g.element_id = id;
        c.m_groups.push_back(g);
    }
    for (int i = 0; i < 3; ++i) World::m_fx[i] = World::m_fy[i] = World::m_fz[i] = 1;
    for (int m = 0; m < 2; ++m) World::m_tx[m] = World::m_ty[m] = World::m_tz[m] = 1;
    c.ZeroAccel();
    c.ZeroTorque();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(World::m_fx[i] + World::m_fy[i] + World::m_fz[i], 0.0f);
    for (int m = 0; m < 2; ++m) EXPECT_EQ(World::m_tx[m] + World::m_ty[m] + World::m_tz[m], 0.0f);
}

TEST_F(Forces, FivePairsOverTwoThreads) {
    // n = 5, N = 2: thread 0 has 4 + 3 pairs, thread 1 has 2 + 1; ten counts in all.
    std::vector<ref::Particle> ps;
    for (int i = 0; i < 5; ++i) ps.push_back({K().ar, V3(4.0f * i, 0, 0)});
    Load(ps);
    Prepare(2);
    c.CalcForce(0);
    c.CalcForce(1);
    EXPECT_EQ(std::accumulate(c.m_force_buffers[0].hist.begin(), c.m_force_buffers[0].hist.end(), 0.0), 7.0);
    EXPECT_EQ(std::accumulate(c.m_force_buffers[1].hist.begin(), c.m_force_buffers[1].hist.end(), 0.0), 3.0);
    c.ReduceForces();
    const Outcome o = Collect();
    EXPECT_EQ(HistTotal(o), 10.0);
    EXPECT_EQ(o.hist[40 + 1], 4.0);  // distance 4 A counts in the bin at 4.1
    ExpectWithinBudget(o, ref::All(c.m_elements), "blocked");
}

TEST_F(Forces, SingleParticleAndCloseApproach) {
    Load({{K().ar, V3(1, 1, 1)}});
    Outcome o = Run(1, Path::Blocked);
    EXPECT_EQ(o.fx[0], 0.0f);
    EXPECT_EQ(HistTotal(o), 0.0);
    // Two atoms 0.25 A apart: counted in the bin at 0.3.
    Load({{K().ar, V3(1, 1, 1)}, {K().ar, V3(1.25f, 1, 1)}});
    for (Path p : {Path::Blocked, Path::Pairwise}) {
        o = Run(1, p);
        EXPECT_EQ(o.hist[3], 1.0f);
        EXPECT_EQ(HistTotal(o), 1.0);
        EXPECT_TRUE(std::isfinite(o.fx[0]));
        EXPECT_LT(o.fx[0], 0.0f);  // strongly repulsive, along -x for the first atom
    }
}

TEST_F(Forces, HistogramOnlyWhenAsked) {
    Load(Mixed(3, 12, 3));
    Prepare(2);
    c.m_hist_this_step = false;
    c.CalcForce(0);
    c.CalcForce(1);
    c.ReduceForces();
    EXPECT_EQ(HistTotal(Collect()), 0.0);
    EXPECT_NE(World::m_fx[0], 0.0f);
}

TEST_F(Forces, HistogramBinsAtBinEdgesAsProbability) {
    // Distances exactly at bin positions and one float step either side, from the particle at
    // the origin; the blocked path must bin them as Probability::BinOf does (per-pair path).
    const std::vector<float>& bins = c.m_distribution.m_bins;
    std::vector<ref::Particle> ps = {{K().he, V3(0, 0, 0)}};
    for (int k : {0, 1, 2, 57, 500, 998, 999})
        for (float d : {std::nextafter(bins[k], -1.0f), bins[k], std::nextafter(bins[k], 1000.0f)})
            ps.push_back({K().he, V3(d, 0, 0)});
    ps.push_back({K().he, V3(150, 0, 0)});  // past the last bin: not counted
    Load(ps);
    const Outcome fast = Run(2, Path::Blocked), slow = Run(2, Path::Pairwise);
    EXPECT_EQ(fast.hist, slow.hist);
    // Around 0 A all three distances round to 0, which belongs to the bin at 0.1.
    EXPECT_GE(fast.hist[1], 3.0f);
    EXPECT_EQ(fast.hist[0], 0.0f);
}

// The blocked kernels against the per-pair path and the double reference, on random mixed
// configurations: kinds interleaved one by one, in short runs and in long runs.
TEST_F(Forces, BlockedMatchesPairwiseAndReference) {
    for (int run : {1, 3, 17})
        for (unsigned seed : {1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << "run " << run << " seed " << seed);
            Load(Mixed(seed, 70, run));
            const ref::Result r = ref::All(c.m_elements);
            const Outcome fast = Run(3, Path::Blocked);
            const Outcome slow = Run(3, Path::Pairwise);
            ExpectWithinBudget(fast, r, "blocked");
            ExpectWithinBudget(slow, r, "pairwise");
            EXPECT_EQ(fast.hist, slow.hist);
            EXPECT_EQ(HistTotal(fast), 70.0 * 69 / 2);
        }
}

TEST_F(Forces, SameForcesAndCountsForAnyThreadCount) {
    const int n = 40;
    Load(Mixed(7, n, 5));
    const Outcome one = Run(1, Path::Blocked);
    ASSERT_EQ(HistTotal(one), double(n * (n - 1) / 2));
    const ref::Result r = ref::All(c.m_elements);
    for (int N : {2, 4, 7, n + 3}) {
        SCOPED_TRACE(N);
        const Outcome o = Run(N, Path::Blocked);
        EXPECT_EQ(o.hist, one.hist);
        // Only the order of summation differs: far inside the rounding part of the budget.
        for (int i = 0; i < n; ++i) {
            const D3 d(o.fx[i] - one.fx[i], o.fy[i] - one.fy[i], o.fz[i] - one.fz[i]);
            EXPECT_LE(d.length(), r.Fb[i] * 0.1 + 1e-6) << i;
        }
        for (size_t m = 0; m < o.tx.size(); ++m) {
            const D3 d(o.tx[m] - one.tx[m], o.ty[m] - one.ty[m], o.tz[m] - one.tz[m]);
            EXPECT_LE(d.length(), r.Tb[m] * 0.1 + 1e-6) << m;
        }
        // The same N twice gives the same bits.
        const Outcome again = Run(N, Path::Blocked);
        EXPECT_EQ(again.fx, o.fx);
        EXPECT_EQ(again.tz, o.tz);
    }
}

TEST_F(Forces, NoNetForceAndNoNetTorque) {
    Load(Mixed(4, 60, 4));
    for (Path p : {Path::Blocked, Path::Pairwise}) {
        const Outcome o = Run(2, p);
        // Sum of forces and of angular momentum change about the origin: sum r x F + sum tau.
        D3 F, L;
        double scale = 0, lscale = 0;
        for (size_t i = 0; i < o.fx.size(); ++i) {
            const D3 f(o.fx[i], o.fy[i], o.fz[i]), x = ref::Centre(int(i));
            F = F + f;
            L = L + (x ^ f);
            scale += f.length();
            lscale += (x ^ f).length();
        }
        for (size_t m = 0; m < o.tx.size(); ++m) {
            const D3 t(o.tx[m], o.ty[m], o.tz[m]);
            L = L + t;
            lscale += t.length();
        }
        // Each pair adds exactly opposite forces; what remains is the rounding of the sums.
        EXPECT_LE(F.length(), 1e-5 * scale);
        // Central site forces: torques balance the moment of the centre forces (float sites).
        EXPECT_LE(L.length(), 1e-5 * lscale);
    }
}

TEST_F(Forces, CoincidentParticlesContributeNothing) {
    std::vector<ref::Particle> ps = Mixed(8, 20, 2);
    ASSERT_TRUE(ps[0].e.get() == K().ar.get());
    const V3 free_spot(-6, -6, -6);                              // outside the random cube
    ps.push_back({K().ar, ps[0].pos});                            // argon on argon
    ps.push_back({K().water, free_spot});                         // upright water ...
    ps.push_back({K().na, free_spot + V3(0, 0, _od)});            // ... with a sodium on its oxygen
    ps.push_back({K().water, free_spot});                         // and a second water on the first
    Load(ps);
    const ref::Result r = ref::All(c.m_elements);
    ExpectWithinBudget(Run(2, Path::Blocked), r, "blocked");
    ExpectWithinBudget(Run(2, Path::Pairwise), r, "pairwise");
}

// The real access pattern: N threads computing at once into their own buffers, then the
// reduction. Same N, same bits as computing the threads one after another.
TEST_F(Forces, ConcurrentThreadsGiveTheSequentialResult) {
    Load(Mixed(5, 80, 6));
    const int N = 4;
    const Outcome seq = Run(N, Path::Blocked);
    Prepare(N);
    std::vector<std::thread> ts;
    for (int k = 0; k < N; ++k) ts.emplace_back([this, k] { c.CalcForce(k); });
    for (std::thread& t : ts) t.join();
    c.ReduceForces();
    const Outcome par = Collect();
    EXPECT_EQ(par.fx, seq.fx);
    EXPECT_EQ(par.fy, seq.fy);
    EXPECT_EQ(par.tx, seq.tx);
    EXPECT_EQ(par.hist, seq.hist);
}

TEST_F(Forces, OneStepOfARunCountsEveryPair) {
    const int n = 30;
    Load(Mixed(6, n, 4));
    for (int i = 0; i < n; ++i) World::m_mass[i] = c.m_elements[i]->get_particle_mass();
    int g = 0;
    for (int i = 0; i < n; ++i)
        if (c.m_elements[i]->is_molecule()) World::m_Ix[g] = World::m_Iy[g] = World::m_Iz[g] = 1, ++g;
    WorldController::ResetCadence();  // the first step of the process takes a plot sample
    Plotter::Resize(c_series_count);
    c.m_num_threads = 3;
    c.m_dt = 1e-3f;
    c.m_time = 0;
    c.m_stop_time = 0;
    c.m_end_time = 1e-3f;  // one step
    ASSERT_TRUE(c.Start());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (c.m_running && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(c.m_running);
    c.Stop();
    EXPECT_EQ(std::accumulate(c.m_distribution.m_data.begin(), c.m_distribution.m_data.end(), 0.0), n * (n - 1) / 2.0);
    for (int i = 0; i < n; ++i) EXPECT_TRUE(std::isfinite(World::m_fx[i])) << i;
}

// In a run the force threads build one pair set-up per step together and share it: the step's
// forces are those of force threads that each build their own, bit for bit, and an energy step's
// shares sum to the double-precision energy. Three threads on a two-processor machine take turns
// on a processor, which the sharing must not stall.
TEST_F(Forces, RunStepSharesOneSetup) {
    const int n = 90;
    for (int N : {1, 2, 3}) {
        SCOPED_TRACE(N);
        Load(Mixed(12, n, 10));
        for (int i = 0; i < n; ++i) World::m_mass[i] = c.m_elements[i]->get_particle_mass();
        int g = 0;
        for (int i = 0; i < n; ++i)
            if (c.m_elements[i]->is_molecule()) World::m_Ix[g] = World::m_Iy[g] = World::m_Iz[g] = 1, ++g;
        const std::vector<float> x(World::m_x.data_, World::m_x.data_ + n), y(World::m_y.data_, World::m_y.data_ + n),
            z(World::m_z.data_, World::m_z.data_ + n);
        const std::vector<H::Hquat<float> > q = World::m_q;
        const double energy = PotentialEnergy(c.m_elements);
        Plotter::Resize(c_series_count);
        c.m_num_threads = N;
        c.m_dt = 1e-3f;
        c.m_time = 0;
        c.m_stop_time = 0;
        c.m_end_time = 1e-3f;  // one step
        c.m_sample_potential = true;  // and every step samples: the run's one step asks for the energy
        c.m_plot_interval = 1;
        ASSERT_TRUE(c.Start());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (c.m_running && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(c.m_running);
        c.Stop();
        EXPECT_NEAR(c.PotentialShares(), energy, 1e-6 * std::fabs(energy));
        const std::vector<float> ax(World::m_fx.data_, World::m_fx.data_ + n), az(World::m_fz.data_, World::m_fz.data_ + n);
        // The same configuration through the threads' own set-ups, as accelerations.
        for (int i = 0; i < n; ++i) World::m_x[i] = x[i], World::m_y[i] = y[i], World::m_z[i] = z[i];
        World::m_q = q;
        c.m_energy_this_step = false;
        const Outcome own = Run(N, Path::Blocked);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(ax[i], own.fx[i] / World::m_mass[i]) << i;
            EXPECT_EQ(az[i], own.fz[i] / World::m_mass[i]) << i;
        }
    }
}

// A run lays the pair set-up out once, and each step its force threads re-sort the runs
// together: kept across moves that change the spatial order and turn the molecules, and ordered
// by three threads, it gives the forces and the energy of a set-up built afresh by one, bit for
// bit.
TEST_F(Forces, KeptLayoutGivesTheForcesOfAFreshOne) {
    Load(Mixed(13, 80, 9));
    const int n = int(c.m_elements.size()), M = World::m_tx.size();
    PairSetup kept;
    kept.Build(c.m_elements);
    std::mt19937 g(4);
    std::normal_distribution<float> shift(0.0f, 1.5f);
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        for (int i = 0; i < n; ++i) World::m_x[i] += shift(g), World::m_y[i] += shift(g), World::m_z[i] += shift(g);
        for (int m = 0; m < M; ++m) World::m_q[m] = ref::RandomRotation(g);
        const bool energy = step != 1;
        kept.Relayout();
        kept.BeginShare();
        std::vector<std::thread> builders;
        for (int k = 0; k < 3; ++k) builders.emplace_back([&kept] { kept.Share(); });
        for (std::thread& t : builders) t.join();
        PairSetup fresh;
        fresh.Build(c.m_elements);
        auto forces = [&](const PairSetup& s, double& e) {
            std::vector<float> f(size_t(3 * n + 3 * M), 0.0f);
            const ForceSink sink{f.data(), f.data() + n, f.data() + 2 * n, f.data() + 3 * n, f.data() + 3 * n + M,
                                 f.data() + 3 * n + 2 * M};
            BlockForces b;
            e = 0;
            for (int part = 0; part < 2; ++part) b.Run(s, part, 2, sink, energy ? &e : nullptr);
            return f;
        };
        double e_kept, e_fresh;
        EXPECT_EQ(forces(kept, e_kept), forces(fresh, e_fresh));
        EXPECT_EQ(e_kept, e_fresh);
    }
}

// The pair rows of the force threads: contiguous, covering every row, each thread within one row
// (n - 1 pairs) of an equal share; the particle split of GetDomain is left as it was.
TEST_F(Forces, PairDomainsShareThePairsEvenly) {
    for (int n : {0, 1, 2, 5, 13, 100, 1000, 4001})
        for (int N : {1, 2, 3, 4, 7, 10}) {
            SCOPED_TRACE(::testing::Message() << "n " << n << " N " << N);
            c.m_elements.assign(n, K().ar);
            c.m_num_threads = N;
            const double share = double(n) * (n - 1) / 2 / N;
            int next = 0;
            for (int k = 0; k < N; ++k) {
                int lo, hi;
                c.GetPairDomain(k, lo, hi);
                EXPECT_EQ(lo, next);
                EXPECT_GE(hi, lo - 1);
                double pairs = 0;
                for (int i = lo; i <= hi; ++i) pairs += n - 1 - i;
                EXPECT_LE(std::fabs(pairs - share), std::max(0, n - 1)) << "thread " << k;
                next = hi + 1;
            }
            EXPECT_EQ(next, n);
        }
    // Two threads, 1000 particles: half the pairs each, where the particle split gives thread 0
    // three quarters.
    c.m_elements.assign(1000, K().ar);
    c.m_num_threads = 2;
    int lo, hi;
    c.GetPairDomain(0, lo, hi);
    EXPECT_EQ(hi, 292);  // rows 0..292 hold 249 929 of the 499 500 pairs, rows 0..291 249 222
    c.GetDomain(0, lo, hi);
    EXPECT_EQ(hi, 499);
}

// The fast loop against the per-pair path directly, on random mixed configurations large enough
// for full lanes, partial lanes and several runs of each kind: every force and torque within the
// two paths' combined budget (the approximate reciprocal square root of each, 1.5 * 2^-12 per
// factor of 1/r, plus float rounding: see physics_reference.h), histograms identical.
TEST_F(Forces, FastLoopMatchesPerPairPath) {
    struct Case {
        unsigned seed;
        int n, run, threads;
        float box, min_dist;
    };
    const Case cases[] = {{11, 150, 40, 1, 24.0f, 2.6f}, {12, 150, 40, 2, 24.0f, 2.6f}, {13, 200, 17, 3, 30.0f, 2.4f},
                          {14, 97, 1, 2, 20.0f, 2.6f},   {15, 260, 130, 2, 60.0f, 2.8f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << k.seed << " n " << k.n << " run " << k.run);
        std::mt19937 g(k.seed);
        const std::vector<EP> kinds = {K().ar, K().water, K().na, K().cl, K().kr, K().catom, K().mol, K().he};
        Load(ref::RandomParticles(g, kinds, k.n, k.run, k.box, k.min_dist));
        const ref::Result r = ref::All(c.m_elements);
        const Outcome fast = Run(k.threads, Path::Blocked), slow = Run(k.threads, Path::Pairwise);
        ExpectFastMatchesPairwise(fast, slow, r);
    }
}

// The standard systems' starting lattices, where many pairs share a distance and a whole block
// of lanes often lies beyond a cut-off.
TEST_F(Forces, FastLoopMatchesPerPairPathOnLattices) {
    auto lattice = [](int side, float d, const std::vector<EP>& kinds, bool staggered) {
        std::mt19937 g(3);
        std::vector<ref::Particle> ps;
        for (size_t kind = 0; kind < kinds.size(); ++kind)
            for (int z = 0; z < side; ++z)
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x)
                        if (!staggered || size_t((x + y + z) % 2) == kind)
                            ps.push_back({kinds[kind], V3(20 + d * x, 20 + d * y, 20 + d * z), ref::RandomRotation(g)});
        return ps;
    };
    const std::vector<std::vector<ref::Particle> > systems = {lattice(7, 4.0f, {K().ar}, false),
                                                               lattice(7, 2.906404f, {K().na, K().cl}, true),
                                                               lattice(5, 3.1f, {K().water}, false)};
    for (const std::vector<ref::Particle>& ps : systems) {
        Load(ps);
        const ref::Result r = ref::All(c.m_elements);
        const Outcome fast = Run(2, Path::Blocked), slow = Run(2, Path::Pairwise);
        ExpectFastMatchesPairwise(fast, slow, r);
    }
}

// The blocked loop is what runs use, so it must be as exact as single precision allows: every
// force and torque within 1e-4 of the exact double-precision value, relative to itself, or (for
// the ones that nearly vanish) to 1e-3 of the largest in the system. The cases include argon
// pairs near the minimum of the Lennard-Jones well, where the repulsion and attraction nearly
// cancel and an unrefined estimate of 1/r (up to 1.5 * 2^-12, times 14 in the repulsion) shows.
TEST_F(Forces, BlockedLoopAgreesWithExactForces) {
    auto within = [](const std::vector<D3>& exact, const std::vector<D3>& got, const char* what) {
        double largest = 0;
        for (const D3& e : exact) largest = std::max(largest, e.length());
        for (size_t i = 0; i < exact.size(); ++i)
            EXPECT_LE((got[i] - exact[i]).length(), std::max(1e-4 * exact[i].length(), 1e-3 * largest))
                << what << " " << i << " of " << exact.size();
    };
    auto check = [&](const std::vector<ref::Particle>& ps, int threads) {
        Load(ps);
        const ref::Result r = ref::All(c.m_elements);
        const Outcome o = Run(threads, Path::Blocked);
        std::vector<D3> F, T;
        for (size_t i = 0; i < o.fx.size(); ++i) F.push_back(D3(o.fx[i], o.fy[i], o.fz[i]));
        for (size_t m = 0; m < o.tx.size(); ++m) T.push_back(D3(o.tx[m], o.ty[m], o.tz[m]));
        within(r.F, F, "force on particle");
        within(r.T, T, "torque on molecule");
    };
    // Argon on a cubic lattice at the pair minimum 2^(1/6) sigma (3.8164 A), a little inside and
    // outside it, with some jitter so that no two forces cancel by symmetry alone.
    for (float d : {3.70f, 3.8164f, 3.95f}) {
        SCOPED_TRACE(::testing::Message() << "argon lattice " << d);
        std::mt19937 g(21);
        std::uniform_real_distribution<float> jitter(-0.05f, 0.05f);
        std::vector<ref::Particle> ps;
        for (int z = 0; z < 5; ++z)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 5; ++x)
                    ps.push_back({K().ar, V3(20 + d * x + jitter(g), 20 + d * y + jitter(g), 20 + d * z + jitter(g))});
        check(ps, 2);
    }
    for (unsigned seed : {31u, 32u, 33u}) {
        SCOPED_TRACE(::testing::Message() << "mixed seed " << seed);
        std::mt19937 g(seed);
        const std::vector<EP> kinds = {K().ar, K().water, K().na, K().cl, K().kr, K().he};
        check(ref::RandomParticles(g, kinds, 160, 7, 24.0f, 2.8f), 2);
    }
}

// Cut-offs compare squared distances against a precomputed threshold instead of the rooted
// distance; the decision must be the same for every float.
// A build for an instruction set runs that set's kernels (and so this suite tests them): a
// compiler flag that failed to enable the lanes would otherwise fall back to the portable loop
// unnoticed.
TEST(PairLanes, BuildRunsTheConfiguredFlavour) {
    const std::string configured = CORVANE_SIMD_CONFIGURED;
    std::printf("pair kernels: %s lanes (build asked for %s)\n", simd::Flavour(), configured.c_str());
    if (configured != "native") {
        EXPECT_EQ(std::string(simd::Flavour()), configured);
    }
}

TEST(SquaredCutoff, SameDecisionAsTheRootedDistance) {
    std::mt19937 g(5);
    for (float cut : {10.2f, 10.0f, 9.48f, 8.634f, 3.0f * 2.878f, 1e-3f, 123.4f}) {
        const float S = SquaredCutoff(cut);
        EXPECT_GE(std::sqrt(S), cut);
        EXPECT_LT(std::sqrt(std::nextafter(S, 0.0f)), cut);
        std::uniform_real_distribution<float> around(0.99f * cut * cut, 1.01f * cut * cut);
        for (int i = 0; i < 20000; ++i) {
            const float s = around(g);
            ASSERT_EQ(cut > std::sqrt(s), s < S) << "cut " << cut << " s " << s;
        }
    }
    EXPECT_EQ(SquaredCutoff(0.0f), 0.0f);
}

// Pairs straddling each cut-off by one float step: the fast loop takes exactly the pairs the
// per-pair path takes (a pair taken by one and not the other would differ by a whole force).
TEST_F(Forces, CutoffEdgesDecideAsThePerPairPath) {
    struct Edge {
        EP a, b;
        float cut;
    };
    const Edge edges[] = {{K().ar, K().ar, 10.2f}, {K().na, K().na, 10.0f}, {K().ar, K().na, 3.0f * 2.878f}};
    for (const Edge& e : edges)
        for (float r : {std::nextafter(e.cut, 0.0f), e.cut, std::nextafter(e.cut, 100.0f)}) {
            SCOPED_TRACE(r);
            Load({{e.a, V3(1.5f, 2.0f, 3.0f)}, {e.b, V3(1.5f + r, 2.0f, 3.0f)}});
            const Outcome fast = Run(1, Path::Blocked), slow = Run(1, Path::Pairwise);
            const ref::Result ref = ref::All(c.m_elements);
            EXPECT_LE(std::fabs(fast.fx[0] - slow.fx[0]), 2 * ref.Fb[0] + 1e-6);
            EXPECT_EQ(fast.fx[0] == 0.0f, slow.fx[0] == 0.0f);
        }
}

// The kernels visit each run in a spatial order; every thread must arrive at the same order
// whatever it computed before, or pairs would be lost or doubled between threads.
TEST_F(Forces, ThreadsAgreeOnTheVisitingOrder) {
    Load(Mixed(9, 120, 30));
    const Outcome one = Run(1, Path::Blocked);
    ASSERT_EQ(HistTotal(one), 120.0 * 119 / 2);
    const ref::Result r = ref::All(c.m_elements);
    // Threads in reverse order, after other configurations have passed through this thread.
    Load(Mixed(10, 60, 7));
    Run(3, Path::Blocked);
    Load(Mixed(9, 120, 30));
    Prepare(3);
    for (int k = 2; k >= 0; --k) c.CalcForce(k);
    c.ReduceForces();
    const Outcome o = Collect();
    for (size_t i = 0; i < o.fx.size(); ++i) {
        const D3 d(o.fx[i] - one.fx[i], o.fy[i] - one.fy[i], o.fz[i] - one.fz[i]);
        EXPECT_LE(d.length(), r.Fb[i] * 0.1 + 1e-6) << i;
    }
    // Moving every particle a little changes the order of some; still every pair once.
    for (int i = 0; i < World::m_x.size(); ++i) World::m_x[i] += 0.3f * std::sin(float(i));
    const ref::Result moved = ref::All(c.m_elements);
    ExpectWithinBudget(Run(2, Path::Blocked), moved, "moved");
}

// The Born-Mayer-Huggins exponential of the vector builds against the law's double-precision
// expression a exp(-1/y) u + p, over the whole range an ion pair reaches (r from 0.5 A to the
// 10 A cut-off, rho = 0.317): within 4 float ulp of the larger of its two terms (the terms have
// opposite signs and may cancel). The plain build evaluates the expression itself.
TEST(PairLanes, BornMayerHugginsTailWithinFourFloatUlps) {
    const BMHConstants k = c_bmh_na_cl;
    const float a = -k.A / k.rho, c6 = 6.0f * k.C, d8 = 8.0f * k.D;
    std::mt19937 g(8);
    std::uniform_real_distribution<float> dist(0.5f, 10.0f);
    float y[simd::W], u[simd::W], p[simd::W], out[simd::W];
    for (int round = 0; round < 4000; ++round) {
        for (int l = 0; l < simd::W; ++l) {
            u[l] = 1.0f / dist(g);
            const float u2 = u[l] * u[l];
            p[l] = ((((c6 + d8 * u2) * u2) * u2) * u2) * u2;
            y[l] = k.rho * u[l];
        }
        simd::store(out, simd::BMHTail(a, simd::load(y), simd::load(u), simd::load(p)));
        for (int l = 0; l < simd::W; ++l) {
            const double e = double(a) * std::exp(-1.0 / double(y[l])) * double(u[l]);
            const double exact = e + double(p[l]);
            const double ulp = std::ldexp(1.0, std::ilogb(std::max(std::fabs(e), double(p[l]))) - 23);
            ASSERT_LE(std::fabs(double(out[l]) - exact), 4 * ulp) << "r " << 1 / u[l];
        }
    }
}

namespace {

// Sets how the pair loop uses cell lists for one test, and back to Auto after it.
struct CellMode {
    explicit CellMode(PairSetup::CellLists m) { PairSetup::s_cell_lists = m; }
    ~CellMode() { PairSetup::s_cell_lists = PairSetup::CellLists::Auto; }
};

// What a force phase with the potential energy produced, N threads one after another.
struct Phase {
    Outcome o;
    double potential = 0;
};

} // namespace

// The cell lists must take exactly the pairs of the all-pairs loop: the same cut-off decisions
// for the same pairs, only summed in another order. The potential energy of the kernels is formed
// in double precision from the same pairs as the forces, so a pair lost or taken twice moves it
// by that pair's energy (at least about 1e-3 at a cut-off), far beyond its rounding; the forces
// agree within the rounding of another summation order. Systems: random mixed kinds in a box of
// many cells, the argon lattice of the benchmark at a size where cell lists are used, a gas
// touching the box walls at 0 and 100 A (the grid's first and last cells), and pairs at exactly
// the cut-off distance spread across cell boundaries; one to four threads.
TEST_F(Forces, CellListsTakeThePairsOfTheAllPairsLoop) {
    auto lattice = [](int side, float d, float origin) {
        std::vector<ref::Particle> ps;
        for (int z = 0; z < side; ++z)
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) ps.push_back({K().ar, V3(origin + d * x, origin + d * y, origin + d * z)});
        return ps;
    };
    auto walls = []() {
        std::mt19937 g(41);
        std::uniform_real_distribution<float> u(0.0f, 100.0f);
        std::vector<ref::Particle> ps;
        for (int i = 0; ps.size() < 600; ++i) {
            V3 p(u(g), u(g), u(g));
            // Every third particle on a wall, some in a corner.
            if (i % 3 == 0) p.x = (i % 2) ? 100.0f : 0.0f;
            if (i % 9 == 0) p.y = (i % 4) ? 100.0f : 0.0f;
            if (i % 27 == 0) p.z = 0.0f;
            bool apart = true;
            for (const ref::Particle& o : ps) apart = apart && (o.pos - p).length() >= 3.0f;
            if (apart) ps.push_back({i % 5 == 0 ? K().kr : K().ar, p});
        }
        return ps;
    };
    auto edges = []() {
        // A gas of argon and krypton in [0, 60]^3 (a grid whose cells are as wide as the reach),
        // then pairs of each at their cut-off distance with the first atom just past a cell's
        // lower face and just before its upper face, so that each pair straddles a boundary or
        // spans nearly a whole cell: the cells must be at least one reach wide.
        std::mt19937 g(43);
        std::vector<ref::Particle> ps;
        for (const ref::Particle& p : ref::RandomParticles(g, {K().ar, K().kr}, 500, 250, 60.0f, 3.0f))
            if (p.pos.z < 30.0f) ps.push_back(p);
        ps.push_back({K().ar, V3(0.0f, 0.0f, 0.0f)});
        ps.push_back({K().ar, V3(60.0f, 60.0f, 62.0f)});
        Place(ps);
        PairSetup setup;
        {
            CellMode always(PairSetup::CellLists::Always);
            std::vector<EP> elements;
            for (const ref::Particle& p : ps) elements.push_back(p.e);
            setup.Build(elements);
        }
        const PairSetup::Grid grid = setup.GetGrid();
        // Above the gas, each pair on a lane of its own (lanes 4 A apart in z, 5 A in the other
        // direction): pairs along x at z = 34 .. 46, pairs along y at z = 50 .. 62. An argon atom
        // and its krypton partner at their mixed cut-off, each a run of one particle (the kinds
        // alternate), so that the cells searched are those of that one atom.
        const LJ ar = dynamic_cast<Atom&>(*K().ar).get_lj_instance(0), kr = dynamic_cast<Atom&>(*K().kr).get_lj_instance(0);
        const float c = c_lj_cutoff_sigmas * ((ar.sigma + kr.sigma) * 0.5f);
        int q = 0;
        for (int k = 0; k < 3; ++k)
            for (float at : {0.002f, grid.edge - c + 0.002f})
                for (float r : {std::nextafter(c, 0.0f), c, std::nextafter(c, 100.0f)}) {
                    const float a = grid.x0 + float(k + 1) * grid.edge + at;
                    const float side = 3.0f + 5.0f * float(q / 4), z = 34.0f + 4.0f * float(q % 4);
                    ps.push_back({K().ar, V3(a, side, z)});
                    ps.push_back({K().kr, V3(a + r, side, z)});
                    ps.push_back({K().ar, V3(side, a, z + 16.0f)});
                    ps.push_back({K().kr, V3(side, a + r, z + 16.0f)});
                    ++q;
                }
        return ps;
    };
    std::mt19937 g(40);
    const std::vector<EP> kinds = {K().ar, K().water, K().na, K().cl, K().kr, K().he, K().catom, K().mol};
    struct System {
        const char* name;
        std::vector<ref::Particle> ps;
    };
    const System systems[] = {{"random mixed", ref::RandomParticles(g, kinds, 700, 60, 70.0f, 2.6f)},
                              {"argon lattice", lattice(13, 4.0f, 26.0f)},
                              {"walls", walls()},
                              {"cut-off edges", edges()}};
    auto phase = [&](int N) {
        Prepare(N);
        c.m_energy_this_step = true;
        for (int k = 0; k < N; ++k) c.CalcForce(k);
        c.ReduceForces();
        Phase p;
        p.o = Collect();
        p.potential = c.PotentialShares();
        c.m_energy_this_step = false;
        return p;
    };
    for (const System& s : systems) {
        SCOPED_TRACE(s.name);
        Load(s.ps);
        {
            // The test means something only if the cell lists are in use for it.
            CellMode always(PairSetup::CellLists::Always);
            PairSetup setup;
            setup.Build(c.m_elements);
            ASSERT_TRUE(setup.GetGrid().on);
            EXPECT_GT(setup.GetGrid().Cells(), 27);
        }
        Phase all;
        {
            CellMode never(PairSetup::CellLists::Never);
            all = phase(1);
        }
        const ref::Result r = ref::All(c.m_elements);
        CellMode always(PairSetup::CellLists::Always);
        for (int N = 1; N <= 4; ++N) {
            SCOPED_TRACE(::testing::Message() << N << " threads");
            const Phase cells = phase(N);
            EXPECT_NEAR(cells.potential, all.potential, 1e-11 * std::max(1.0, std::fabs(all.potential)));
            EXPECT_EQ(cells.o.hist, all.o.hist);
            for (size_t i = 0; i < all.o.fx.size(); ++i) {
                const D3 d(cells.o.fx[i] - all.o.fx[i], cells.o.fy[i] - all.o.fy[i], cells.o.fz[i] - all.o.fz[i]);
                EXPECT_LE(d.length(), 0.1 * r.Fb[i] + 1e-6) << "force on particle " << i;
            }
            for (size_t m = 0; m < all.o.tx.size(); ++m) {
                const D3 d(cells.o.tx[m] - all.o.tx[m], cells.o.ty[m] - all.o.ty[m], cells.o.tz[m] - all.o.tz[m]);
                EXPECT_LE(d.length(), 0.1 * r.Tb[m] + 1e-6) << "torque on molecule " << m;
            }
        }
    }
}
