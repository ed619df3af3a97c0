// The timeline of a run: every kept moment is the state the run was in at its step, bit for bit
// (a run stopped there captures the same record); showing a moment leaves the plots alone;
// continuing from one drops the later moments and plot points and ends in the same bits as the
// run that never went back; and the memory budget holds while thinning keeps the first and the
// last moment and the rest evenly spread.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>
#include "Engine/timeline.h"
#include "tests/controller_setup.h"

namespace {

const int c_plot_interval = 5;

// Water between walls close enough to act, with the wall bath: molecules, reflections and the
// bath's factor all run through the moments.
std::unique_ptr<WorldController> Fresh(int threads) {
    FreshProcess(11);
    std::unique_ptr<WorldController> c = NewController(threads);
    LatticeLocation l;
    l.coef = 3.1f;
    l.origin_x = l.origin_y = l.origin_z = 0.5f;
    c->AppendAtom(Group(c_water, 27, MaxwellVelocity(), l));
    c->UpdateAtoms();
    c->SetClock(0);
    c->m_box_x = c->m_box_y = c->m_box_z = 2 * l.coef + 1;
    c->SetTemperature(400.0f / 300);
    c->m_wall_thermostat = true;
    c->m_plot_interval = c_plot_interval;
    c->m_sample_potential = true;
    return c;
}

// Runs to `step` with the timeline told of the start and the stop, as the window does.
bool RunTo(WorldController& c, Timeline* t, long long step) {
    c.m_end_time = double(step) * double(c.m_dt);
    c.m_sample_watcher = t;
    if (t) t->RunStarting(c);
    const bool ended = RunToEnd(c);
    if (t) t->RunStopped(c);
    if (!ended || c.m_step != step || c.m_halt != 0) {
        ADD_FAILURE() << "the run stopped at step " << c.m_step << ", not " << step;
        return false;
    }
    return true;
}

// The last point's abscissa of every time series (NaN-free series only hold times).
float LatestTime() {
    float latest = -1;
    for (int id : {c_series_trans_temperature, c_series_total_energy, c_series_wall_pressure, c_series_external_work}) {
        std::vector<float> x, y;
        Plotter::Snapshot(id, x, y);
        if (!x.empty()) latest = std::max(latest, x.back());
    }
    return latest;
}

} // namespace

// One run of 300 steps in two legs (so a stop state sits in the middle of the timeline), against
// runs that stop at a kept moment's step; then a branch from a moment run on to the end.
TEST(Timeline, MomentsAreExactAndABranchEndsAsTheUninterruptedRun) {
    Timeline timeline;
    std::unique_ptr<WorldController> c = Fresh(2);
    ASSERT_TRUE(RunTo(*c, &timeline, 137));
    ASSERT_TRUE(RunTo(*c, &timeline, 300));
    const RunState end = c->Capture();
    const std::vector<long long> steps = timeline.Steps();
    // The start, one moment per sample (steps 1, 6, ...: 60 samples), the stop at 137 and the end
    // (300 is no sample step).
    ASSERT_EQ(steps.size(), size_t(1 + 60 + 2));
    EXPECT_EQ(steps.front(), 0);
    EXPECT_EQ(steps.back(), 300);
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_TRUE(Identical(timeline.StateAt(steps.size() - 1), end));

    // A sample moment, the stop state between the legs and the start, each against a run from
    // the same start that stopped there.
    for (long long step : {96LL, 137LL, 0LL}) {
        const size_t i = timeline.IndexAtOrBefore(step);
        ASSERT_EQ(steps[i], step);
        std::unique_ptr<WorldController> other = Fresh(2);
        if (step > 0) {
            ASSERT_TRUE(RunTo(*other, nullptr, step));
        }
        const RunState want = other->Capture();
        other.reset();
        // The particles, the plot store and the counters are the process's: put the run back
        // before reading the moment, whose series are the store's prefixes.
        c->Restore(end);
        EXPECT_TRUE(Identical(timeline.StateAt(i), want)) << "moment at step " << step;
    }

    // Showing a moment moves the particles and the clock, not the plots.
    const size_t middle = timeline.IndexAtOrBefore(96);
    const float end_time = LatestTime();
    timeline.ShowAt(middle, *c);
    EXPECT_EQ(c->m_step, 96);
    EXPECT_EQ(World::m_x.data_[0], timeline.StateAt(middle).x[0]);
    EXPECT_EQ(LatestTime(), end_time);
    timeline.ShowAt(steps.size() - 1, *c);
    EXPECT_TRUE(Identical(c->Capture(), end)) << "back at the last moment";

    // The branch: later moments and plot points go, and the run goes on to the same end.
    timeline.ShowAt(middle, *c);
    timeline.BranchAt(middle, *c);
    EXPECT_EQ(timeline.Size(), middle + 1);
    EXPECT_LE(LatestTime(), float(EngineToPs(96 * double(c->m_dt))));
    ASSERT_TRUE(RunTo(*c, &timeline, 300));
    EXPECT_TRUE(Identical(c->Capture(), end)) << "continued from step 96";
    EXPECT_EQ(timeline.Steps().back(), 300);
}

namespace {

struct BudgetCase {
    const char* name;
    double moments;  // the budget in moments of this system
};

class Budget : public ::testing::TestWithParam<BudgetCase> {};

} // namespace

// 400 samples into budgets of a fraction of a moment, of ten and of forty moments: the bytes held
// never pass the budget (beyond the first and the last), the first and the last moment are kept,
// the moments between lie on the stride's grid with no gap left, and thinning keeps at least a
// quarter of what fits.
TEST_P(Budget, HoldsAndThinningStaysEven) {
    const BudgetCase k = GetParam();
    // One moment's size, from a timeline that keeps everything.
    size_t moment = 0;
    {
        Timeline probe;
        std::unique_ptr<WorldController> c = Fresh(1);
        c->m_plot_interval = 1;
        ASSERT_TRUE(RunTo(*c, &probe, 2));
        moment = probe.Bytes() / probe.Size();
    }
    const size_t budget = size_t(k.moments * double(moment));
    Timeline timeline(budget);
    std::unique_ptr<WorldController> c = Fresh(1);
    c->m_plot_interval = 1;
    std::atomic<bool> done{false};
    std::atomic<size_t> peak{0};
    std::thread watch([&] {
        while (!done) {
            peak = std::max(peak.load(), timeline.Bytes());
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(RunTo(*c, &timeline, 400));
    done = true;
    watch.join();
    peak = std::max(peak.load(), timeline.Bytes());

    const std::vector<long long> steps = timeline.Steps();
    const std::vector<long long> ordinals = timeline.Ordinals();
    const long long stride = timeline.Stride();
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.front(), 0);
    EXPECT_EQ(steps.back(), 400);
    EXPECT_LE(peak.load(), std::max(budget, 3 * moment));
    if (k.moments < 2) {
        EXPECT_EQ(steps.size(), 2u);
        return;
    }
    EXPECT_GE(double(steps.size()), k.moments / 4);
    for (size_t i = 1; i + 1 < ordinals.size(); ++i) {
        EXPECT_EQ(ordinals[i] % stride, 0) << "moment " << i;
        EXPECT_EQ(ordinals[i] - ordinals[i - 1], stride) << "gap before moment " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Budgets, Budget,
                         ::testing::Values(BudgetCase{"UnderOneMoment", 0.5}, BudgetCase{"TenMoments", 10.5},
                                           BudgetCase{"FortyMoments", 40.5}),
                         [](const ::testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });

// Lowering the budget between runs thins at once and keeps the ends.
TEST(Timeline, LoweredBudgetThinsAtOnce) {
    Timeline timeline;
    std::unique_ptr<WorldController> c = Fresh(1);
    c->m_plot_interval = 1;
    ASSERT_TRUE(RunTo(*c, &timeline, 64));
    const size_t all = timeline.Size();
    const size_t moment = timeline.Bytes() / all;
    timeline.SetBudget(8 * moment);
    EXPECT_LE(timeline.Bytes(), 8 * moment);
    EXPECT_EQ(timeline.Steps().front(), 0);
    EXPECT_EQ(timeline.Steps().back(), 64);
    EXPECT_GE(timeline.Size(), 4u);
}
