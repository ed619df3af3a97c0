// The run's clock over runs of millions of steps: long enough to be kept out of the sanitizer
// builds' engine label, and in a program of its own.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <memory>
#include <thread>
#include "Files/batch_run.h"
#include "Engine/plotter.h"
#include "Files/setup_file.h"
#include "Engine/world_controller.h"
#include "Model/atoms.h"
#include "Model/units.h"

namespace {

bool WaitIdle(const WorldController& c, double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (c.m_running) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        WorldController::ResetCadence();
        Plotter::Resize(c_series_count);
        Plotter::ResetSeries();
        c.reset(new WorldController);
    }
    std::unique_ptr<WorldController> c;
};

} // namespace

// The clock counts steps: the time of step k is k * dt in double precision however long the run,
// where a float sum of steps drifted by a percent over two million argon steps and stopped growing
// near 2^24 of them. One atom, one thread: the run loop's steps with next to no forces.
TEST_F(ClockTest, ClockIsTheStepCountTimesTheStep) {
    c->SetSize(1, 0);
    World::m_x[0] = World::m_y[0] = World::m_z[0] = 50;
    World::m_vx[0] = World::m_vy[0] = World::m_vz[0] = 0;
    World::m_mass[0] = 39.948f;
    if (Element::s_element_list.empty()) Element::GenElementList();
    c->m_elements.assign(1, Element::GetElementInstance(2));
    c->m_num_threads = 1;
    c->m_plot_interval = 1000000;
    c->m_dt = float(5e-15 / double(c_t0));  // argon's 5 fs
    const long long k = 2000000;
    c->m_end_time = double(k) * double(c->m_dt);
    ASSERT_TRUE(c->Start());
    ASSERT_TRUE(WaitIdle(*c, 600));
    c->Stop();
    const double exact = double(k) * double(c->m_dt);
    EXPECT_EQ(c->m_step.load(), k);
    EXPECT_NEAR(c->Time(), exact, 1e-12 * exact);
    EXPECT_NEAR(EngineToPs(c->Time()), 10000.0, 1e-3);  // the float step's own rounding
    EXPECT_EQ(c->m_time.load(), float(exact));
    EXPECT_EQ(c->m_stop_time, float(exact));

    // Far past where a float sum stops growing: a resumed run counts on from its step.
    c->SetClock((1LL << 26) + 3);
    c->m_end_time = double((1LL << 26) + 13) * double(c->m_dt);
    ASSERT_TRUE(c->Start());
    ASSERT_TRUE(WaitIdle(*c));
    c->Stop();
    EXPECT_EQ(c->m_step.load(), (1LL << 26) + 13);
    EXPECT_EQ(c->Time(), double((1LL << 26) + 13) * double(c->m_dt));
}


// A long batch run's energy rows carry their true times: 400,000 argon steps, a row every 500 ps.
TEST(BatchClock, LongRunsRowsReadTheirTrueTimes) {
    if (Element::s_element_list.empty()) Element::GenElementList();
    char tmpl[] = "/tmp/corvane-clock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    SetupRecord s;
    ParticleGroup g;
    g.element_id = 2;  // Ar
    g.count = 1;
    g.location = RandomCubeLocation();
    g.velocity = MaxwellVelocity();
    s.groups = {g};
    s.run.length_ps = 2000;
    s.run.threads = 1;
    BatchOptions o;
    o.setup = dir + "/one.cvn";
    WriteSetup(o.setup, s);
    o.energy_csv = dir + "/e.csv";
    o.every_ps = 500;
    std::ostringstream out, err;
    ASSERT_EQ(RunBatch(o, out, err), 0) << err.str();
    std::ifstream in(o.energy_csv);
    std::vector<double> times;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) times.push_back(std::stod(line.substr(0, line.find(','))));
    ASSERT_EQ(times.size(), 4u);
    for (size_t r = 0; r < times.size(); ++r) EXPECT_NEAR(times[r], 500.0 * double(r), 1e-3) << "row " << r;
    EXPECT_NE(out.str().find(": 400000 steps, 2000.000 ps"), std::string::npos) << out.str();
    std::system(("rm -rf '" + dir + "'").c_str());
}
