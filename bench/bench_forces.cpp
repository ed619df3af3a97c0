// Throughput of one force thread: the blocked kernels (CalcForce) against the per-pair dispatch
// path (CalcForcePairwise), with and without the distance histogram of a plot-sample step; the
// force phase of two threads (the two halves of the pairs computed at the same time, handed
// over without the run's barriers) against one; the pair loop's phases (set-up, blocks,
// fold-back); two threads sharing one set-up against each building its own; and a step that also
// sums the potential energy against a plain one.
//
//   bench_forces [--reps R] [--no-pairwise] [--only NAME]
//
// Times are the thread's CPU time (CLOCK_THREAD_CPUTIME_ID), the least of R calls, so other load
// on the machine disturbs them little; the two-thread figures are wall times, least of R. "pairs/s" counts particle pairs, n(n-1)/2 per call;
// "site pairs/s" counts the evaluations of the site-pair terms (for water ten per molecule pair:
// one Lennard-Jones, nine Coulomb). Prints one line per case; no pass/fail.
#include <time.h>
#include <atomic>
#include <thread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include "Engine/force_reference.h"
#include "Engine/world_controller.h"
#include "Model/pair_kernels.h"
#include "tests/physics_reference.h"

namespace {

typedef H::smart_ptr<Element> EP;

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double BestSeconds(WorldController& c, bool blocked, int reps) {
    double best = 1e30;
    for (int r = 0; r < reps; ++r) {
        const double t0 = ThreadSeconds();
        if (blocked)
            c.CalcForce(0);
        else
            CalcForcePairwise(c, 0);
        const double t = ThreadSeconds() - t0;
        if (t < best) best = t;
    }
    return best;
}

// nx * ny * nz lattice from `origin` with spacing d; kind of each site from `kind(i, j, k)`.
template <class KindOf>
std::vector<ref::Particle> Lattice(int nx, int ny, int nz, float origin, float d, KindOf kind, std::mt19937& g) {
    std::vector<ref::Particle> ps;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                ref::Particle p;
                p.e = kind(i, j, k);
                p.pos = ref::V3(origin + d * i, origin + d * j, origin + d * k);
                p.q = ref::RandomRotation(g);
                ps.push_back(p);
            }
    return ps;
}

double WallSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Wall time of one force phase with N = 1 and with N = 2 (thread 1 on a helper thread that waits
// by polling), least of `reps`.
void TwoThreads(WorldController& c, int reps, double& one, double& two) {
    std::atomic<int> go(0), done(0);
    std::atomic<bool> quit(false);
    std::thread helper([&] {
        int seen = 0;
        while (!quit) {
            const int g = go.load();
            if (g != seen) {
                seen = g;
                c.CalcForce(1);
                ++done;
            } else {
                std::this_thread::yield();
            }
        }
    });
    one = two = 1e30;
    for (int r = 0; r < reps; ++r) {
        c.m_num_threads = 1;
        double t0 = WallSeconds();
        c.CalcForce(0);
        one = std::min(one, WallSeconds() - t0);
        c.m_num_threads = 2;
        const int d0 = done.load();
        t0 = WallSeconds();
        ++go;
        c.CalcForce(0);
        while (done.load() == d0) {
        }
        two = std::min(two, WallSeconds() - t0);
    }
    quit = true;
    helper.join();
    c.m_num_threads = 1;
}

// The phases of one thread's whole force loop (1 thread), least of `reps` each: the shared
// set-up, the thread's placing of the sites, the blocks and the fold-back.
void Phases(const WorldController& c, int reps, double& setup, double& place, double& blocks, double& fold) {
    PairSetup s;
    BlockForces b;
    std::vector<float> f(6 * c.m_elements.size() + 6 * size_t(World::m_tx.size()) + 6, 0.0f);
    const size_t n = c.m_elements.size(), M = size_t(World::m_tx.size());
    const ForceSink sink{f.data(), f.data() + n, f.data() + 2 * n, f.data() + 3 * n, f.data() + 3 * n + M,
                         f.data() + 3 * n + 2 * M};
    setup = place = blocks = fold = 1e30;
    for (int r = 0; r < reps + 2; ++r) {
        const double t0 = ThreadSeconds();
        s.Build(c.m_elements);
        const double t1 = ThreadSeconds();
        b.Place(s, false);
        const double t2 = ThreadSeconds();
        b.Blocks(s, 0, 1, false);
        const double t3 = ThreadSeconds();
        b.FoldBack(s, sink);
        const double t4 = ThreadSeconds();
        if (r < 2) continue;  // warm-up
        setup = std::min(setup, t1 - t0);
        place = std::min(place, t2 - t1);
        blocks = std::min(blocks, t3 - t2);
        fold = std::min(fold, t4 - t3);
    }
}

// Wall time of a force phase of two threads (the second a helper thread that waits by polling),
// least of about `reps`, each after every particle has moved a little (the same moves for both): the
// threads sharing one set-up, laid out once and ordered by both together (as the force threads
// of a run do), against each thread building its own.
void SharedSetup(const WorldController& c, int reps, double& shared, double& own) {
    const int n = int(c.m_elements.size()), M = World::m_tx.size();
    const std::vector<float> x0(World::m_x.data_, World::m_x.data_ + n);
    std::vector<float> f(2 * size_t(3 * n + 3 * M), 0.0f);
    auto sink = [&](int k) {
        float* b = f.data() + size_t(k) * size_t(3 * n + 3 * M);
        return ForceSink{b, b + n, b + 2 * n, b + 3 * n, b + 3 * n + M, b + 3 * n + 2 * M};
    };
    PairSetup common, mine[2];
    BlockForces blocks[2];
    std::atomic<int> go(0), finished(0);
    bool sharing = true;
    auto work = [&](int k) {
        if (sharing) {
            common.Share();
            blocks[k].Run(common, k, 2, sink(k));
        } else {
            mine[k].Build(c.m_elements);
            blocks[k].Run(mine[k], k, 2, sink(k));
        }
    };
    std::atomic<bool> quit(false);
    std::thread helper([&] {
        int seen = 0;
        while (!quit) {
            const int g = go.load();
            if (g != seen) {
                seen = g;
                work(1);
                ++finished;
            }
        }
    });
    common.Build(c.m_elements);
    shared = own = 1e30;
    // Each way in stretches of steps, as a run goes: alternating them step by step makes the
    // second thread find the other way's data in its cache and slows both.
    for (int r = 0; r < 2 * reps + 4; ++r) {
        for (int i = 0; i < n; ++i) World::m_x[i] = x0[i] + 0.02f * std::sin(float(i * 7 + r));
        sharing = (r / 8) % 2 == 0;
        const double t0 = WallSeconds();
        if (sharing) {
            common.Relayout();
            common.BeginShare();
        }
        const int d0 = finished.load();
        ++go;
        work(0);
        while (finished.load() == d0) {
        }
        const double t = WallSeconds() - t0;
        if (r % 8 < 2) continue;  // warm-up of a stretch
        if (sharing)
            shared = std::min(shared, t);
        else
            own = std::min(own, t);
    }
    quit = true;
    helper.join();
    for (int i = 0; i < n; ++i) World::m_x[i] = x0[i];
}

struct Options {
    int reps = 20;
    bool pairwise = true;
    std::string only;  // run only the cases whose name contains this
};

void Case(const char* name, const std::vector<ref::Particle>& ps, double sites_per_pair, const Options& o) {
    if (std::string(name).find(o.only) == std::string::npos) return;
    WorldController c;
    c.m_elements = ref::Place(ps);
    c.m_num_threads = 1;
    c.m_force_buffers.resize(2);
    const int n = int(ps.size());
    const double pairs = double(n) * (n - 1) / 2;
    for (bool hist : {false, true}) {
        c.m_hist_this_step = hist;
        BestSeconds(c, true, 2);  // warm-up: scratch, caches
        const double tb = BestSeconds(c, true, o.reps);
        std::printf("%-34s hist=%d  blocked %8.3f ms %10.3g pairs/s %10.3g site pairs/s", name, int(hist), tb * 1e3,
                    pairs / tb, pairs * sites_per_pair / tb);
        if (o.pairwise) {
            const double tp = BestSeconds(c, false, 2);
            std::printf("   per-pair %8.1f ms %10.3g pairs/s   x%.0f", tp * 1e3, pairs / tp, tp / tb);
        }
        if (!hist) {
            double one, two;
            TwoThreads(c, o.reps, one, two);
            std::printf("   2 threads %7.3f ms (x%.2f)", two * 1e3, one / two);
            double setup, place, blocks, fold;
            Phases(c, o.reps, setup, place, blocks, fold);
            std::printf("   set-up %.1f us, sites %.1f us, blocks %.1f us, fold-back %.1f us", setup * 1e6, place * 1e6,
                        blocks * 1e6, fold * 1e6);
            double shared, own;
            SharedSetup(c, o.reps, shared, own);
            std::printf("   2 threads, shared set-up %.1f us, own %.1f us", shared * 1e6, own * 1e6);
            c.m_energy_this_step = true;
            BestSeconds(c, true, 2);
            const double te = BestSeconds(c, true, o.reps);
            c.m_energy_this_step = false;
            std::printf("   with energy %8.3f ms (x%.2f)", te * 1e3, te / tb);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--reps") && i + 1 < argc)
            o.reps = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--no-pairwise"))
            o.pairwise = false;
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            o.only = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--reps R] [--no-pairwise] [--only NAME]\n", argv[0]);
            return 2;
        }
    }
    ref::EnsureTable();
    auto E = [](int id) { return Element::GetElementInstance(id); };
    std::mt19937 g(1);
    const EP ar = E(2), na = E(4), cl = E(5), water = E(6);

    // The standard starting configurations.
    Case("argon-1000 (lattice 4.0 A)", Lattice(10, 10, 10, 30.0f, 4.0f, [&](int, int, int) { return ar; }, g), 1, o);
    // Rock salt as the roster builds it: the Na+ group (even sites) before the Cl- group.
    const std::vector<ref::Particle> sites =
        Lattice(10, 10, 10, 20.0f, 2.906404f, [&](int i, int j, int k) { return (i + j + k) % 2 == 0 ? na : cl; }, g);
    std::vector<ref::Particle> nacl;
    for (const EP& kind : {na, cl})
        for (const ref::Particle& p : sites)
            if (p.e.get() == kind.get()) nacl.push_back(p);
    Case("nacl-1000 (staggered 2.906404 A)", nacl, 1, o);
    Case("water-343 (lattice 3.1 A)", Lattice(7, 7, 7, 40.0f, 3.1f, [&](int, int, int) { return water; }, g), 10, o);
    // The argon lattice a few picoseconds later (every atom displaced by about 1 A) and argon spread
    // through the whole 100 A box as a gas.
    std::vector<ref::Particle> warm = Lattice(10, 10, 10, 30.0f, 4.0f, [&](int, int, int) { return ar; }, g);
    std::normal_distribution<float> shift(0.0f, 0.6f);
    for (ref::Particle& p : warm) p.pos = p.pos + ref::V3(shift(g), shift(g), shift(g));
    Case("argon-1000 (lattice, displaced)", warm, 1, o);
    Case("argon-1000 (gas in 100 A box)", ref::RandomParticles(g, {ar}, 1000, 1000, 100.0f, 3.0f), 1, o);
    // Every pair inside the Lennard-Jones cut-off (10.2 A): the full arithmetic on every pair.
    Case("argon-1000, all within cut-off", Lattice(10, 10, 10, 30.0f, 0.6f, [&](int, int, int) { return ar; }, g), 1, o);
    // Mixed kinds at liquid density in a 40 A cube: in groups, and interleaved one by one.
    Case("Ar/H2O/Na+/Cl- groups of 250", ref::RandomParticles(g, {ar, water, na, cl}, 1000, 250, 40.0f, 2.8f), 1, o);
    Case("Ar/H2O/Na+/Cl- interleaved", ref::RandomParticles(g, {ar, water, na, cl}, 1000, 1, 40.0f, 2.8f), 1, o);
    return 0;
}
