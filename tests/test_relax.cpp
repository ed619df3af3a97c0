// Overlapping particles are found and relaxed apart; the runs that would blow up then run.
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>
#include "Controller/plotter.h"
#include "Controller/relax.h"
#include "tests/controller_setup.h"

namespace {

class RelaxTest : public ::testing::Test {
protected:
    void SetUp() override {
        WorldController::ResetCadence();
        Plotter::Resize(3);
        Plotter::ResetSeries();
        c = NewController(2);
    }
    // Runs `steps` steps; true when the run reached its end (the guard did not stop it).
    bool RunsStably(int steps) {
        c->m_end_time = c->m_time + steps * c->m_dt;
        if (!c->Start()) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (c->m_running && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        c->Stop();
        return c->m_halt == 0 && c->m_time >= c->m_end_time;
    }
    // Smallest centre distance over all pairs, relative to the overlap distance of the pair's kinds
    // (both kinds the same here).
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
    std::unique_ptr<WorldController> c;
};

} // namespace

// Two argon lattices on the same sites, one of them moving: every site holds an overlapping
// pair. Relaxed, no pair is closer than the overlap distance (0.75 sigma = 2.55 A), and the run
// that blew up runs.
TEST_F(RelaxTest, CoincidentLatticesRunAfterRelaxing) {
    c->AppendAtom(c_ar, 8, 0, 0, VelPtr(new BulkVelocityPanel), LocPtr(new LatticePanel), true);
    c->AppendAtom(c_ar, 8, 0, 0, VelPtr(new MaxwellPanel), LocPtr(new LatticePanel), true);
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
TEST_F(RelaxTest, RandomWaterCubeRunsAfterRelaxing) {
    RandomCubePanel* cube = new RandomCubePanel;
    cube->m_centre_x = cube->m_centre_y = cube->m_centre_z = 50;
    cube->m_lx = cube->m_ly = cube->m_lz = 20;
    c->AppendAtom(c_water, 27, 0, 0, VelPtr(new MaxwellPanel), LocPtr(cube), true);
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
TEST_F(RelaxTest, SoundStatesHoldNoOverlap) {
    c->AppendAtom(c_ar, 27, 0, 0, VelPtr(new MaxwellPanel), LocPtr(new LatticePanel), true);
    c->UpdateAtoms();
    EXPECT_EQ(FindOverlaps(*c).pairs, 0);
    EXPECT_EQ(RelaxOverlaps(*c), 0);
}
