// The threads of a run: how many there are, and runs confined to one processor, two, or as many
// as there are threads computing exactly what they compute unrestricted.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <chrono>
#include <thread>
#include <vector>
#include "Model/units.h"
#include "tests/controller_setup.h"
#include "tests/thread_count.h"

namespace {

int AllowedProcessors() {
    cpu_set_t s;
    return sched_getaffinity(0, sizeof s, &s) == 0 ? CPU_COUNT(&s) : 1;
}

// Confines this thread, and the threads of every run it starts (they inherit it), to its first
// `limit` allowed processors (0: no limit); the old set is restored whatever a test does.
struct ProcessorLimit {
    cpu_set_t old;
    explicit ProcessorLimit(int limit) {
        sched_getaffinity(0, sizeof old, &old);
        if (limit <= 0) return;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < limit; ++cpu)
            if (CPU_ISSET(cpu, &old)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        sched_setaffinity(0, sizeof some, &some);
    }
    ~ProcessorLimit() { sched_setaffinity(0, sizeof old, &old); }
};

} // namespace

// A run on N threads has N of them: the run thread does a share of each phase itself and N - 1
// workers do the others; all of them end with the run.
TEST(RunThreadsTest, NThreadsForNShares) {
    std::thread([] {}).join();  // a sanitizer's helper thread, if any, before the baseline
    const int baseline = BaselineThreadCount();
    for (int n : {1, 2, 3, 5}) {
        std::unique_ptr<WorldController> c = NewController(n);
        c->SetSize(0, 0);
        c->m_dt = 1.0f;
        c->m_end_time = 1e9f;
        ASSERT_TRUE(c->Start());
        EXPECT_EQ(ThreadCount(), baseline + n) << n << " threads";
        c->Stop();
        EXPECT_EQ(SettledThreadCount(baseline), baseline);
    }
}

namespace {

// Final positions, velocities and orientations after `steps` steps of a mixed system (atoms,
// ions and molecules in contiguous groups, one of them at the walls) run through Start on n
// threads, with plot samples every `plot_interval` steps; then the particles' wall images and
// the walls' impulse since the last sample.
struct RunEnd {
    std::vector<float> state;
    std::vector<int32_t> images;
    std::vector<int8_t> signs;
    std::vector<double> walls;
    bool operator==(const RunEnd& o) const { return state == o.state && images == o.images && signs == o.signs; }
};

RunEnd RunMixed(int n, int steps, int plot_interval = 30) {
    std::unique_ptr<WorldController> c = NewController(n);
    c->m_plot_interval = plot_interval;
    WorldController::_iter = 0;
    WorldController::ResetCadence();
    auto lattice = [](float origin, int side) {
        LatticeLocation p;
        p.coef = 3.6f;
        p.origin_x = p.origin_y = p.origin_z = origin;
        p.nx = p.ny = side;
        return p;
    };
    c->AppendAtom(Group(c_ar, 27, MaxwellVelocity(), lattice(30, 3)));
    c->AppendAtom(Group(c_na, 8, MaxwellVelocity(), lattice(50, 2)));
    c->AppendAtom(Group(c_water, 8, MaxwellVelocity(), lattice(65, 2)));
    c->AppendAtom(Group(c_cl, 8, MaxwellVelocity(), lattice(40, 2)));
    // Hot neon astride the box's corner: reflections in every step.
    MaxwellVelocity hot;
    hot.temperature = 3000;
    c->AppendAtom(Group(c_ne, 8, hot, lattice(0.02f, 2)));
    srand(11);
    velocity_random_reset();
    c->UpdateAtoms();
    c->m_end_time = (float(steps) - 0.5f) * c->m_dt;
    EXPECT_TRUE(c->Start());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (c->m_running && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_FALSE(c->m_running) << "run of " << n << " threads did not end";
    c->Stop();
    RunEnd e;
    std::vector<float>& s = e.state;
    for (int i = 0; i < c->GetNumParticles(); ++i)
        s.insert(s.end(), {World::m_x[i], World::m_y[i], World::m_z[i], World::m_vx[i], World::m_vy[i], World::m_vz[i]});
    for (int m = 0; m < c->GetNumMolecules(); ++m)
        s.insert(s.end(), {World::m_q[m].w, World::m_q[m].x, World::m_q[m].y, World::m_q[m].z});
    const WallImpulse& w = c->m_observables.walls;
    e.walls = {w.momentum[0], w.momentum[1], w.momentum[2], double(w.steps)};
    e.images = c->m_observables.unfold.image;
    e.signs = c->m_observables.unfold.sign;
    return e;
}

} // namespace

// Which processor a thread uses changes the order of nothing: for each thread count, runs confined
// to one processor, two, or as many as there are threads end in bitwise the same state (a worker
// that skipped its share, did it twice or raced with another would show), and leave no thread
// behind.
TEST(RunThreadsTest, RunsOnAnyProcessorsComputeTheSame) {
    std::thread([] {}).join();  // a sanitizer's helper thread, if any, before the baseline
    const int baseline = BaselineThreadCount();
    for (int n : {1, 2, 3, 5}) {
        RunEnd unrestricted;
        {
            ProcessorLimit limit(0);
            unrestricted = RunMixed(n, 120);
        }
        for (int processors : {1, 2, 3}) {
            if (processors > AllowedProcessors()) continue;
            ProcessorLimit limit(processors);
            EXPECT_EQ(RunMixed(n, 120), unrestricted) << n << " threads on " << processors << " processor(s)";
            EXPECT_EQ(SettledThreadCount(baseline), baseline);
        }
    }
}

// Start and Stop at arbitrary moments, with more threads than processors or fewer: no thread
// waits forever, none is left behind.
TEST(RunThreadsTest, StartStopSoakOnAnyProcessors) {
    std::thread([] {}).join();
    const int baseline = BaselineThreadCount();
    std::unique_ptr<WorldController> c = NewController(1);
    c->SetSize(0, 0);
    c->m_dt = 1.0f;
    c->m_end_time = 1e9f;
    for (int cycle = 0; cycle < 120; ++cycle) {
        ProcessorLimit limit(1 + cycle % 3);
        c->m_num_threads = 1 + cycle % 5;
        ASSERT_TRUE(c->Start());
        if (cycle % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200 + 100 * (cycle % 7)));
        c->Stop();
        ASSERT_EQ(SettledThreadCount(baseline), baseline) << "cycle " << cycle;
    }
}

// On steps that measure nothing the integration shares sum their own forces, judge and reflect
// their own particles; on plot-sample steps the run thread does it for all. Either way every bit
// is the same: a run sampling in every step and one never sampling end alike, on any number of
// threads, with reflections at the walls in most steps.
TEST(RunThreadsTest, SharedStepWorkComputesWhatTheRunThreadDoes) {
    for (int n : {1, 2, 3}) {
        const RunEnd alone = RunMixed(n, 150, 1);
        const RunEnd shared = RunMixed(n, 150, 1000000000);
        EXPECT_GT(shared.walls[0] * shared.walls[1] * shared.walls[2], 0) << "no reflections on some axis";
        EXPECT_TRUE(alone == shared) << n << " threads";
    }
}

namespace {

// Thread creation for the test below: the run thread (the first creation) starts at once, every
// worker only once the run has ended, as if another program held its processor all along.
std::atomic<int> g_created(0);
std::atomic<WorldController*> g_held_for(nullptr);

struct Held {
    void* (*start)(void*);
    void* arg;
};

void* HeldStart(void* p) {
    std::unique_ptr<Held> h(static_cast<Held*>(p));
    WorldController* c = g_held_for.load();
    while (c && c->m_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return h->start(h->arg);
}

int HoldingCreate(pthread_t* t, const pthread_attr_t* a, void* (*f)(void*), void* arg) {
    if (g_created++ == 0) {
        // The run thread: its controller is the one whose workers are held.
        g_held_for = static_cast<WorldController*>(arg);
        return pthread_create(t, a, f, arg);
    }
    Held* h = new Held{f, arg};
    const int rc = pthread_create(t, a, &HeldStart, h);
    if (rc != 0) delete h;
    return rc;
}

} // namespace

// Nobody waits for a thread that does not come: with every worker held until the run has ended,
// the run thread does all the shares itself, the run ends, and it ends in bitwise the state of a
// run whose workers took their shares (what a share computes does not depend on who does it).
// The held workers then start, find the run over and leave.
TEST(RunThreadsTest, HeldWorkersHoldNothingUp) {
    std::thread([] {}).join();
    const int baseline = BaselineThreadCount();
    for (int n : {2, 3}) {
        const RunEnd normal = RunMixed(n, 120, 7);
        g_created = 0;
        WorldController::s_thread_create = &HoldingCreate;
        const RunEnd held = RunMixed(n, 120, 7);
        WorldController::s_thread_create = &pthread_create;
        EXPECT_EQ(g_created.load(), n) << "the run thread and n - 1 workers";
        EXPECT_TRUE(held == normal) << n << " threads";
        EXPECT_EQ(SettledThreadCount(baseline), baseline);
    }
}
