// The run status figures: the rate over the last seconds while a run goes, the time left at that
// rate, the whole run's rate once it has ended, and the texts the status bar shows.
#include <gtest/gtest.h>
#include <cmath>
#include <utility>
#include "App/draw_budget.h"
#include "Engine/run_status.h"
#include "Engine/world_controller.h"

TEST(RunStatus, WallDurations) {
    const std::pair<double, const char*> cases[] = {{0, "0 s"},          {59.4, "59 s"},       {61, "1 min 01 s"},
                                                    {3599, "59 min 59 s"}, {3725, "1 h 02 min"}, {-1, ""},
                                                    {std::nan(""), ""}};
    for (const auto& c : cases) EXPECT_EQ(WallDuration(c.first), c.second) << c.first;
}

// A clock driven by hand: 100 steps per second of wall clock for 10 s, then 400 per second; the
// rate follows within the window and the time left is what is left at that rate.
TEST(RunStatus, RateTimeLeftAndTheWholeRunsRate) {
    WorldController c;
    c.m_dt = 0.5f;
    c.m_end_time = 5050;  // 10100 steps
    c.SetClock(0);
    c.m_running = true;
    RunStatus s;
    s.Begin(c, 100.0);
    RunStatusFigures f = s.Update(c, 100.0);
    EXPECT_FALSE(f.has_rate);
    double wall = 100.0;
    for (int k = 1; k <= 100; ++k) {  // 10 s at 100 steps/s, ticks of 0.1 s
        wall += 0.1;
        c.SetClock(k * 10);
        f = s.Update(c, wall);
    }
    ASSERT_TRUE(f.has_rate);
    EXPECT_NEAR(f.steps_per_second, 100, 1e-6);
    EXPECT_NEAR(f.remaining_s, (10100 - 1000) / 100.0, 1e-6);
    EXPECT_NEAR(f.fraction, 1000 / 10100.0, 1e-9);
    for (int k = 1; k <= 50; ++k) {  // 5 s at 400 steps/s: the window (3 s) holds only the new rate
        wall += 0.1;
        c.SetClock(c.m_step + 40);
        f = s.Update(c, wall);
    }
    EXPECT_NEAR(f.steps_per_second, 400, 1e-3);
    EXPECT_NEAR(f.remaining_s, (10100 - 3000) / 400.0, 1e-3);
    const std::vector<std::string> t = StatusTexts(f);
    EXPECT_EQ(t[1], "18 s left");
    EXPECT_EQ(t[2], "400 steps/s");

    // The end: the whole run's rate, fixed when first seen, whatever the later ticks.
    c.SetClock(10100);
    c.m_running = false;
    f = s.Update(c, wall + 1);
    EXPECT_NEAR(f.steps_per_second, 10100 / 16.0, 1e-3);
    f = s.Update(c, wall + 50);
    EXPECT_NEAR(f.steps_per_second, 10100 / 16.0, 1e-3);
    EXPECT_EQ(StatusTexts(f)[1], "done");
    EXPECT_EQ(f.fraction, 1.0);
    s.Clear();
    EXPECT_FALSE(s.Update(c, wall + 60).has_rate);
}

TEST(RunStatus, TextsOfAComposedSystemBeforeAnyRun) {
    RunStatusFigures f;
    f.end_ps = 100;
    f.dt_fs = 0.5;
    f.particles = 1;
    const std::vector<std::string> t = StatusTexts(f);
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0], "0.000 / 100.000 ps");
    EXPECT_EQ(t[1], "");
    EXPECT_EQ(t[2], "");
    EXPECT_EQ(t[3], "dt 0.50 fs");
    EXPECT_EQ(t[4], "1 particle");
    EXPECT_EQ(t[5], "");
    EXPECT_EQ(t[6], "");
    f.has_temperatures = f.has_rotation = true;
    f.trans_K = 301.25;
    f.rot_K = 299.96;
    EXPECT_EQ(StatusTexts(f)[5], "T 301.2 K, rot. 300.0 K");
    // Pressure: three digits from a droplet's hundredths of a bar to a dense liquid's thousands.
    f.has_pressure = true;
    const std::pair<double, const char*> pressures[] = {
        {16.783, "P 16.8 bar"}, {0.012345, "P 0.0123 bar"}, {1187.6, "P 1188 bar"}, {-231.4, "P -231 bar"}};
    for (const auto& p : pressures) {
        f.pressure_bar = p.first;
        EXPECT_EQ(StatusTexts(f)[6], p.second);
    }
}

// The 3D view's pacing: a drawing of a few milliseconds is due again at the timer's next tick
// (33 ms), one of 100 ms only after 233 ms, so that drawing takes at most 30 % of the time.
TEST(DrawBudget, LargeScenesAreDrawnLessOften) {
    DrawBudget b(0.3);
    EXPECT_TRUE(b.Due(0));
    b.Spent(10.000, 10.004);
    EXPECT_TRUE(b.Due(10.004 + 0.033));
    b.Spent(20.0, 20.1);
    EXPECT_FALSE(b.Due(20.1 + 0.2));
    EXPECT_TRUE(b.Due(20.1 + 0.234));
    // Over a long run of 100 ms drawings made whenever due, drawing takes 30 % of the time.
    double now = 0, drawing = 0;
    b.Reset();
    for (int tick = 0; tick < 30000; ++tick, now += 0.033)
        if (b.Due(now)) {
            b.Spent(now, now + 0.1);
            drawing += 0.1;
            now += 0.1;
        }
    EXPECT_NEAR(drawing / now, 0.3, 0.03);
}
