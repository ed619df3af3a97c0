// Runs that cannot go wrong unseen: the run guard stops a state that is no longer finite or
// physical (and none of it reaches the measurement series), and overlapping particles are found
// before a run and relaxed apart.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>
#include "Engine/plotter.h"
#include "Engine/relax.h"
#include "Engine/run_guard.h"
#include "tests/controller_setup.h"

namespace {

class RunGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshPlotStore();
        c = NewController(2);
    }
    void Add(int id, int count) {
        c->AppendAtom(Group(id, count, BulkVelocity(), LatticeLocation()));
    }
    // Runs `steps` more steps; true when the run reached its end (the guard did not stop it).
    bool RunsStably(int steps) {
        c->m_end_time = c->m_time + steps * c->m_dt;
        return RunToEnd(60) && c->m_halt == 0 && c->m_time >= c->m_end_time;
    }
    // Smallest centre distance over all pairs.
    static double ClosestPair() {
        double best = 1e30;
        for (int i = 0; i < World::m_num; ++i)
            for (int j = i + 1; j < World::m_num; ++j) {
                const double dx = World::m_x[j] - World::m_x[i], dy = World::m_y[j] - World::m_y[i],
                             dz = World::m_z[j] - World::m_z[i];
                best = std::min(best, std::sqrt(dx * dx + dy * dy + dz * dz));
            }
        return best;
    }
    bool RunToEnd(double seconds = 30) {
        if (!c->Start()) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (c->m_running && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const bool ended = !c->m_running;
        c->Stop();
        return ended;
    }
    std::unique_ptr<WorldController> c;
};

} // namespace

// One bad number anywhere, or a temperature past the limit, in translation or in rotation.
TEST_F(RunGuardTest, CheckNamesTheCause) {
    Add(c_ar, 4);
    Add(c_water, 2);
    c->UpdateAtoms();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        int particle;   // velocity x set, or -1
        float v;
        int molecule;   // angular momentum x set, or -1
        float j;
        RunHalt expected;
    };
    // v = 1 in engine units is about 40 K for one argon atom of six particles; 1e3 is ~4e7 K.
    const Case cases[] = {
        {"at rest", -1, 0, -1, 0, RunHalt::None},
        {"moving", 0, 1.0f, 1, 1.0f, RunHalt::None},
        {"NaN velocity", 3, nan, -1, 0, RunHalt::NotFinite},
        {"infinite velocity", 5, -inf, -1, 0, RunHalt::NotFinite},
        {"NaN spin", -1, 0, 0, nan, RunHalt::NotFinite},
        {"hot translation", 2, 1e3f, -1, 0, RunHalt::TooHot},
        {"hot rotation", -1, 0, 1, 1e4f, RunHalt::TooHot},
    };
    for (const Case& k : cases) {
        for (int i = 0; i < World::m_num; ++i) c->SetVelocity(i, 0, 0, 0);
        for (int m = 0; m < World::m_mum; ++m) World::m_jx[m] = World::m_jy[m] = World::m_jz[m] = 0;
        if (k.particle >= 0) World::m_vx[k.particle] = k.v;
        if (k.molecule >= 0) World::m_jx[k.molecule] = k.j;
        EXPECT_EQ(CheckRunState(*c), k.expected) << k.what;
    }
    // Rotation is judged by a bound first (|L|^2 over the smallest moment); a molecule spinning
    // about its axis of largest moment passes that bound while its true temperature is half the
    // limit, and is not stopped. Spinning as fast about the axis of smallest moment is.
    for (int i = 0; i < World::m_num; ++i) c->SetVelocity(i, 0, 0, 0);
    for (int m = 0; m < World::m_mum; ++m) World::m_jx[m] = World::m_jy[m] = World::m_jz[m] = 0;
    World::m_q[0] = H::Hquat<float>(1, 0, 0, 0);
    const float inv[3] = {World::m_Ix[0], World::m_Iy[0], World::m_Iz[0]};
    const int big = int(std::min_element(inv, inv + 3) - inv), small = int(std::max_element(inv, inv + 3) - inv);
    ASSERT_GT(inv[small], 2 * inv[big]);
    // Temperature (engine units) of one molecule among M: L^2 / I / (3 M); half the limit.
    const double L2 = 0.5 * (c_guard_max_kelvin / 300) * 3 * World::m_mum / inv[big];
    H::V::Hvector* J[3] = {&World::m_jx, &World::m_jy, &World::m_jz};
    (*J[big])[0] = float(std::sqrt(L2));
    EXPECT_EQ(CheckRunState(*c), RunHalt::None) << "about the axis of largest moment";
    (*J[big])[0] = 0;
    (*J[small])[0] = float(std::sqrt(L2));
    EXPECT_EQ(CheckRunState(*c), RunHalt::TooHot) << "about the axis of smallest moment";
}

// Recording while a run blows up: every frame handed over shows a sound state (finite positions,
// velocities and temperatures below the limit); the step that stopped being one hands none over.
TEST_F(RunGuardTest, NoFrameOfABlownUpState) {
    Add(c_ar, 8);
    c->AppendAtom(Group(c_ar, 8, MaxwellVelocity(), LatticeLocation()));
    c->UpdateAtoms();
    c->m_recording = true;
    c->m_record_interval = c->m_dt;  // a frame in every step
    c->m_end_time = 1000 * c->m_dt;
    ASSERT_TRUE(c->Start());
    int frames = 0, bad = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (c->m_running && std::chrono::steady_clock::now() < end) {
        if (!c->IsDrawn()) {  // the run waits at this frame: its state holds still
            ++frames;
            for (int i = 0; i < World::m_num; ++i)
                if (!(std::isfinite(World::m_x[i]) && std::isfinite(World::m_y[i]) && std::isfinite(World::m_z[i])))
                    ++bad;
            if (CheckRunState(*c) != RunHalt::None) ++bad;
            c->SetDrawn(true);
            c->CondSignal();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const bool ended = !c->m_running;
    c->Stop();
    ASSERT_TRUE(ended);
    EXPECT_NE(c->m_halt.load(), 0);
    EXPECT_GT(frames, 0);
    EXPECT_EQ(bad, 0);
}

// Two groups on the same lattice sites, one of them moving: as the pairs part, their repulsion
// sends the run past any temperature. The run stops itself, says why, and no sample it left in
// the series is a NaN or an infinity; a fresh build of the particles clears the halt.
TEST_F(RunGuardTest, CoincidentLatticesStopTheRun) {
    Add(c_ar, 8);
    c->AppendAtom(Group(c_ar, 8, MaxwellVelocity(), LatticeLocation()));
    c->UpdateAtoms();
    c->m_plot_interval = 1;
    c->m_end_time = 100 * c->m_dt;
    ASSERT_TRUE(RunToEnd());
    EXPECT_NE(c->m_halt.load(), 0);
    EXPECT_LT(c->m_time.load(), c->m_end_time);
    EXPECT_EQ(c->m_stop_time, c->m_time.load());
    for (int id : {0, 1, 2}) {
        std::vector<float> x, y;
        Plotter::Snapshot(id, x, y);
        for (float v : y) EXPECT_TRUE(std::isfinite(v)) << "series " << id;
        for (float v : x) EXPECT_TRUE(std::isfinite(v)) << "series " << id;
    }
    c->UpdateAtoms();
    EXPECT_EQ(c->m_halt.load(), 0);
}

// A sound run is not stopped: a dilute lattice at room temperature runs to its end.
TEST_F(RunGuardTest, SoundRunIsLeftAlone) {
    c->AppendAtom(Group(c_ar, 27, MaxwellVelocity(), LatticeLocation()));
    c->UpdateAtoms();
    c->m_end_time = 200 * c->m_dt;
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(c->m_halt.load(), 0);
    EXPECT_GE(c->m_time.load(), c->m_end_time);
}

// Two argon lattices on the same sites, one of them moving: every site holds an overlapping
// pair. Relaxed, no pair is closer than the overlap distance (0.75 sigma = 2.55 A), and the run
// that blew up runs.
TEST_F(RunGuardTest, CoincidentLatticesRunAfterRelaxing) {
    c->AppendAtom(Group(c_ar, 8, BulkVelocity(), LatticeLocation()));
    c->AppendAtom(Group(c_ar, 8, MaxwellVelocity(), LatticeLocation()));
    c->UpdateAtoms();
    const Overlaps before = FindOverlaps(*c);
    EXPECT_EQ(before.pairs, 8);
    EXPECT_EQ(before.groups, (std::vector<int>{0, 1}));
    EXPECT_EQ(DescribeOverlaps(*c, before), "8 pairs of particles (groups 1 and 2: Ar)");
    const int steps = RelaxOverlaps(*c);
    EXPECT_GT(steps, 0);
    EXPECT_LT(steps, 500);
    EXPECT_EQ(FindOverlaps(*c).pairs, 0);
    EXPECT_GE(ClosestPair(), 0.75 * 3.4);
    EXPECT_TRUE(RunsStably(2000));
}

// 27 water molecules placed at random in a 20 A cube (the random placement itself unchanged):
// relaxed, none overlaps and a run goes on; the molecules that overlapped nothing stayed exactly
// where they were.
TEST_F(RunGuardTest, RandomWaterCubeRunsAfterRelaxing) {
    RandomCubeLocation cube;
    cube.centre_x = cube.centre_y = cube.centre_z = 50;
    cube.lx = cube.ly = cube.lz = 20;
    c->AppendAtom(Group(c_water, 27, MaxwellVelocity(), cube));
    for (unsigned seed = 1;; ++seed) {  // a placement with overlaps (most are)
        srand(seed);
        c->UpdateAtoms();
        if (FindOverlaps(*c).pairs > 0) break;
        ASSERT_LT(seed, 50u);
    }
    const Overlaps before = FindOverlaps(*c);
    std::vector<float> x0, y0;
    for (int i = 0; i < World::m_num; ++i) {
        x0.push_back(World::m_x[i]);
        y0.push_back(World::m_y[i]);
    }
    RelaxOverlaps(*c);
    EXPECT_EQ(FindOverlaps(*c).pairs, 0);
    int kept = 0;
    for (int i = 0; i < World::m_num; ++i)
        if (!before.involved[size_t(i)]) {
            EXPECT_EQ(World::m_x[i], x0[size_t(i)]) << i;
            EXPECT_EQ(World::m_y[i], y0[size_t(i)]) << i;
            ++kept;
        }
    EXPECT_GT(kept, 0);
    EXPECT_TRUE(RunsStably(4000));  // 2 ps of water
}

// A sound state is left alone: an argon crystal holds no overlap, and relaxing does nothing.
TEST_F(RunGuardTest, SoundStatesHoldNoOverlap) {
    c->AppendAtom(Group(c_ar, 27, MaxwellVelocity(), LatticeLocation()));
    c->UpdateAtoms();
    EXPECT_EQ(FindOverlaps(*c).pairs, 0);
    EXPECT_EQ(RelaxOverlaps(*c), 0);
}
