// Processor turns of a run: how the threads are dealt onto processors, and runs under every deal
// (one processor, two, more than the threads) computing exactly what they compute unrestricted.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <chrono>
#include <thread>
#include <vector>
#include "Engine/cpu_turns.h"
#include "Model/units.h"
#include "tests/controller_setup.h"
#include "tests/thread_count.h"

namespace {

int AllowedProcessors() {
    cpu_set_t s;
    return sched_getaffinity(0, sizeof s, &s) == 0 ? CPU_COUNT(&s) : 1;
}

// Restores the processor limit whatever a test does.
struct LimitGuard {
    explicit LimitGuard(int limit) { CpuTurns::s_processor_limit = limit; }
    ~LimitGuard() { CpuTurns::s_processor_limit = 0; }
};

} // namespace

// Slots for n force/integration threads on p processors: worker k on slot k mod min(n, p); the
// run thread on slot 0 when n >= p, on a slot of its own otherwise.
TEST(CpuTurnsTest, DealOfThreadsOntoSlots) {
    struct Case {
        int n, processors;
        int slots;
        bool run_shares;
    };
    const Case cases[] = {{1, 1, 1, true}, {1, 2, 1, false}, {2, 2, 2, true}, {3, 2, 2, true},
                          {5, 2, 2, true}, {2, 4, 2, false}, {4, 1, 1, true}};
    for (const Case& k : cases) {
        if (k.processors > AllowedProcessors()) continue;  // the deal uses real processors only
        LimitGuard limit(k.processors);
        CpuTurns t;
        ASSERT_TRUE(t.Init(k.n));
        EXPECT_EQ(t.Slots(), k.slots) << k.n << " on " << k.processors;
        EXPECT_EQ(t.RunShares(), k.run_shares) << k.n << " on " << k.processors;
        EXPECT_EQ(t.SlotOf(CpuTurns::RunId()), k.run_shares ? 0 : k.slots);
        for (int w = 0; w < k.n; ++w) {
            EXPECT_EQ(t.SlotOf(t.ForceId(w)), w % k.slots);
            EXPECT_EQ(t.SlotOf(t.AdvanceId(w)), w % k.slots);
        }
    }
}

// Break releases a thread waiting for its first turn, and later waits return at once.
TEST(CpuTurnsTest, BreakReleasesWaitingThreads) {
    LimitGuard limit(1);
    CpuTurns t;
    ASSERT_TRUE(t.Init(2));  // one slot: only the run thread starts with a turn
    std::atomic<int> released(0);
    std::thread w([&] { released += t.Begin(t.ForceId(1)) ? 0 : 1; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(released.load(), 0);
    t.Break();
    w.join();
    EXPECT_EQ(released.load(), 1);
    EXPECT_FALSE(t.Begin(t.AdvanceId(0)));
}

namespace {

// Final positions, velocities and orientations after `steps` steps of a mixed system (atoms,
// ions and molecules in contiguous groups) run through Start on n threads.
std::vector<float> RunMixed(int n, int steps) {
    std::unique_ptr<WorldController> c = NewController(n);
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
    std::vector<float> s;
    for (int i = 0; i < c->GetNumParticles(); ++i)
        s.insert(s.end(), {World::m_x[i], World::m_y[i], World::m_z[i], World::m_vx[i], World::m_vy[i], World::m_vz[i]});
    for (int m = 0; m < c->GetNumMolecules(); ++m)
        s.insert(s.end(), {World::m_q[m].w, World::m_q[m].x, World::m_q[m].y, World::m_q[m].z});
    return s;
}

} // namespace

// Which processor a thread uses changes the order of nothing: for each thread count, runs dealt
// onto one processor, two, or as many as there are threads end in bitwise the same state (a
// worker that skipped its share, did it twice or raced with another would show), and leave no
// thread behind.
TEST(CpuTurnsTest, RunsUnderEveryDealComputeTheSame) {
    std::thread([] {}).join();  // a sanitizer's helper thread, if any, before the baseline
    const int baseline = ThreadCount();
    for (int n : {1, 2, 3, 5}) {
        std::vector<float> unrestricted;
        {
            LimitGuard limit(0);
            unrestricted = RunMixed(n, 120);
        }
        for (int processors : {1, 2, 3}) {
            if (processors > AllowedProcessors()) continue;
            LimitGuard limit(processors);
            EXPECT_EQ(RunMixed(n, 120), unrestricted) << n << " threads on " << processors << " processor(s)";
            EXPECT_EQ(SettledThreadCount(baseline), baseline);
        }
    }
}

// Start and Stop at arbitrary moments under each deal: no thread waits forever for a turn.
TEST(CpuTurnsTest, StartStopSoakUnderEveryDeal) {
    std::thread([] {}).join();
    const int baseline = ThreadCount();
    std::unique_ptr<WorldController> c = NewController(1);
    c->SetSize(0, 0);
    c->m_dt = 1.0f;
    c->m_end_time = 1e9f;
    for (int cycle = 0; cycle < 120; ++cycle) {
        LimitGuard limit(1 + cycle % 3);
        c->m_num_threads = 1 + cycle % 5;
        ASSERT_TRUE(c->Start());
        if (cycle % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200 + 100 * (cycle % 7)));
        c->Stop();
        ASSERT_EQ(SettledThreadCount(baseline), baseline) << "cycle " << cycle;
    }
}
