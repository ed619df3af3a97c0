// The run guard: a state that is no longer finite or physical stops the run by itself, and none of
// it reaches the measurement series.
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>
#include "Controller/plotter.h"
#include "Controller/run_guard.h"
#include "tests/controller_setup.h"

namespace {

class RunGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        WorldController::ResetCadence();
        Plotter::Resize(3);
        Plotter::ResetSeries();
        c = NewController(2);
    }
    void Add(int id, int count) {
        c->AppendAtom(id, count, 0, 0, VelPtr(new BulkVelocityPanel), LocPtr(new LatticePanel), true);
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
        double kelvin = -1;
        EXPECT_EQ(CheckRunState(*c, kelvin), k.expected) << k.what;
        if (k.expected == RunHalt::None) {
            EXPECT_LE(kelvin, c_guard_max_kelvin) << k.what;
        } else if (k.expected == RunHalt::TooHot) {
            EXPECT_GT(kelvin, c_guard_max_kelvin) << k.what;
        }
    }
}

// Two groups on the same lattice sites, one of them moving: as the pairs part, their repulsion
// sends the run past any temperature. The run stops itself, says why, and no sample it left in
// the series is a NaN or an infinity; a fresh build of the particles clears the halt.
TEST_F(RunGuardTest, CoincidentLatticesStopTheRun) {
    Add(c_ar, 8);
    c->AppendAtom(c_ar, 8, 0, 0, VelPtr(new MaxwellPanel), LocPtr(new LatticePanel), true);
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
    c->AppendAtom(c_ar, 27, 0, 0, VelPtr(new MaxwellPanel), LocPtr(new LatticePanel), true);
    c->UpdateAtoms();
    c->m_end_time = 200 * c->m_dt;
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(c->m_halt.load(), 0);
    EXPECT_GE(c->m_time.load(), c->m_end_time);
}
