// The run thread, its workers, the barriers, the cadences and the frame handshake.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>
#include "Engine/barrier.h"
#include "Engine/plotter.h"
#include "Engine/share_gate.h"
#include "Engine/world_controller.h"
#include "Model/units.h"
#include "tests/thread_count.h"

namespace {

// Waits (bounded) until the run ends by itself.
bool WaitIdle(const WorldController& c, double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (c.m_running) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WorldController::ResetCadence();
        Plotter::Resize(c_series_count);
        Plotter::ResetSeries();
        // Some runtimes (ThreadSanitizer) start a helper thread of their own at the first thread
        // creation; make that happen before the baseline is taken.
        std::thread([] {}).join();
        baseline = BaselineThreadCount();
        Fresh();
    }
    // A new controller: no particles, unit step, two threads.
    void Fresh() {
        c.reset(new WorldController);
        c->SetSize(0, 0);  // an empty particle state
        c->m_dt = 1.0f;
        c->m_num_threads = 2;
    }
    // A whole run up to controller time `end`, then Stop; false when it did not end by itself.
    bool RunTo(float end) {
        c->m_end_time = end;
        if (!c->Start()) return false;
        const bool ended = WaitIdle(*c);
        c->Stop();
        return ended;
    }
    void TearDown() override {
        c.reset();
        EXPECT_EQ(SettledThreadCount(baseline), baseline) << "a thread outlived its controller";
    }
    int baseline = 0;
    std::unique_ptr<WorldController> c;
};

} // namespace

TEST(Barrier, ReturnsSumToAllAndIsReusable) {
    barrier_t* b = barrier_init(3);
    ASSERT_NE(b, nullptr);
    for (int cycle = 0; cycle < 200; ++cycle) {
        std::atomic<int> bad(0);
        std::vector<std::thread> ts;
        for (int k = 0; k < 3; ++k)
            ts.emplace_back([&, k] {
                if (barrier_wait(b, k + 1 + cycle) != 6 + 3 * cycle) ++bad;
                // Straight into the next cycle while others may still be waking.
                if (barrier_wait(b, 1) != 3) ++bad;
            });
        for (auto& t : ts) t.join();
        ASSERT_EQ(bad.load(), 0);
    }
    barrier_destroy(b);
}

// Arrival and waiting apart: a party that has arrived but not yet awaited holds up the next cycle,
// and still gets its own cycle's sum although the others have arrived at the next one.
TEST(Barrier, ArriveAndAwaitApart) {
    barrier_t* b = barrier_init(3);
    ASSERT_NE(b, nullptr);
    std::atomic<int> second(0);
    std::vector<std::thread> others;
    for (int k = 0; k < 2; ++k)
        others.emplace_back([&, k] {
            EXPECT_EQ(barrier_wait(b, 1 + k), 6);
            second += barrier_wait(b, 10);  // cycle 2: waits for the late party
        });
    const int ticket = barrier_arrive(b, 3);
    ASSERT_GE(ticket, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(second.load(), 0);
    EXPECT_EQ(barrier_await(b, ticket), 6);
    EXPECT_EQ(barrier_wait(b, 10), 30);
    for (std::thread& t : others) t.join();
    EXPECT_EQ(second.load(), 60);
    barrier_break(b);
    EXPECT_EQ(barrier_arrive(b, 0), -1);
    EXPECT_EQ(barrier_await(b, -1), -1);
    barrier_destroy(b);
}

TEST(Barrier, BreakReleasesWaiters) {
    barrier_t* b = barrier_init(3);
    std::atomic<int> released(0);
    std::thread t([&] { released += barrier_wait(b, 0) == -1; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    barrier_break(b);
    t.join();
    EXPECT_EQ(released.load(), 1);
    EXPECT_EQ(barrier_wait(b, 0), -1);
    barrier_destroy(b);
}

// Every part of every opening is done exactly once and before the run thread goes on, whoever
// takes it: workers that watch, workers that sleep, and one that comes late and only joins the
// openings after the ones it missed. The phase numbers tell the workers when to leave.
TEST(ShareGate, EveryPartOnceAndDoneBeforeTheNextOpening) {
    for (bool watch : {true, false}) {
        ShareGate gate;
        gate.SetWatch(watch);
        const int openings = 3000, parts = 5, quit = -1;
        std::vector<std::atomic<int> > count(size_t(openings) * parts);
        std::atomic<int> missing(0), wrong(0);
        auto work = [&](int phase, uint32_t opening) {
            for (int p; (p = gate.Take(opening)) >= 0;) {
                if (phase < 0 || phase >= openings) ++wrong;
                else ++count[size_t(phase) * parts + size_t(p)];
                gate.Done();
            }
        };
        const uint32_t before = gate.Latest();
        std::vector<std::thread> workers;
        for (int w = 0; w < 3; ++w)
            workers.emplace_back([&, w] {
                uint32_t seen = before;
                // The third worker is late: the run thread and the others go on without it.
                if (w == 2) std::this_thread::sleep_for(std::chrono::milliseconds(30));
                for (;;) {
                    const int phase = gate.AwaitOpen(seen);
                    if (phase == quit) return;
                    work(phase, seen);
                }
            });
        for (int o = 0; o < openings; ++o) {
            const uint32_t opening = gate.Open(o, parts);
            work(o, opening);
            gate.AwaitDone();
            for (int p = 0; p < parts; ++p)
                if (count[size_t(o) * parts + size_t(p)].load() != 1) ++missing;
        }
        gate.Open(quit, 0);
        for (std::thread& t : workers) t.join();
        EXPECT_EQ(missing.load(), 0) << "watch " << watch;
        EXPECT_EQ(wrong.load(), 0);
    }
}

TEST_F(ControllerTest, OneStepRunsAndAllThreadsEnd) {
    c->m_end_time = 1.0f;
    ASSERT_TRUE(c->Start());
    ASSERT_TRUE(WaitIdle(*c));
    c->Stop();  // joins the run that ended by itself
    EXPECT_EQ(c->m_time.load(), 1.0f);
    EXPECT_EQ(c->m_stop_time, 1.0f);
    EXPECT_EQ(SettledThreadCount(baseline), baseline);
    EXPECT_FALSE(c->HasRunThreads());
}

TEST_F(ControllerTest, StopWhileIdleChangesNothing) {
    c->m_stop_time = 3;
    c->m_time = 5;
    c->Stop();
    EXPECT_EQ(c->m_stop_time, 3);
    EXPECT_EQ(c->m_time.load(), 5);
}

TEST_F(ControllerTest, StopAndResumeContinueFromStopTime) {
    c->m_end_time = 1e9f;
    ASSERT_TRUE(c->Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c->Stop();
    EXPECT_EQ(SettledThreadCount(baseline), baseline);
    const float stopped = c->m_stop_time;
    EXPECT_GT(stopped, 0);
    EXPECT_EQ(c->m_time.load(), stopped);
    c->m_end_time = stopped + 5;
    ASSERT_TRUE(c->Start());
    ASSERT_TRUE(WaitIdle(*c));
    c->Stop();
    EXPECT_EQ(c->m_time.load(), stopped + 5);
}

TEST_F(ControllerTest, EndedRunIsReapedByNextStart) {
    for (int i = 1; i <= 3; ++i) {
        c->m_end_time = float(10 * i);
        ASSERT_TRUE(c->Start());
        ASSERT_TRUE(WaitIdle(*c));
        // No Stop: the next Start must join and release the previous run itself.
    }
    EXPECT_EQ(c->m_time.load(), 30.0f);
}

TEST_F(ControllerTest, PlotCadenceContinuesAcrossRuns) {
    c->m_plot_interval = 30;
    ASSERT_TRUE(RunTo(40));
    ASSERT_TRUE(RunTo(70));
    std::vector<float> x, y;
    ASSERT_TRUE(Plotter::Snapshot(c_series_trans_temperature, x, y));
    ASSERT_EQ(x.size(), 3u);
    const int steps[3] = {1, 31, 61};
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(x[i], float(double(c_t0 * float(steps[i])) * 1e12));
    ASSERT_TRUE(Plotter::Snapshot(c_series_rot_temperature, x, y));
    EXPECT_EQ(x.size(), 3u);
    ASSERT_TRUE(Plotter::Snapshot(c_series_distance, x, y));
    EXPECT_EQ(x.size(), 1000u);
    EXPECT_FLOAT_EQ(x[999], 99.9f);
}

// Lowering the plot interval below the steps already counted since the last sample: the next
// step samples, and the new interval holds from there; sampling never stops. Between runs, and
// during a run (changed while the run waits for a frame at step 20, so the step is known).
TEST_F(ControllerTest, LoweredPlotIntervalKeepsSampling) {
    auto sample_steps = [] {
        std::vector<float> x, y;
        Plotter::Snapshot(c_series_trans_temperature, x, y);
        std::vector<int> steps;
        for (float t : x) steps.push_back(int(std::lround(t / (double(c_t0) * 1e12))));
        return steps;
    };
    const std::vector<int> expected = {1, 21, 31, 41};

    c->m_plot_interval = 30;
    ASSERT_TRUE(RunTo(20));
    c->m_plot_interval = 10;
    ASSERT_TRUE(RunTo(45));
    EXPECT_EQ(sample_steps(), expected) << "between runs";

    Fresh();
    WorldController::ResetCadence();
    Plotter::ResetSeries();
    c->m_plot_interval = 30;
    c->m_record_interval = 20.0f;  // frames at steps 20 and 40
    c->m_recording = true;
    c->m_end_time = 45;
    ASSERT_TRUE(c->Start());
    int frames = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (c->m_running && std::chrono::steady_clock::now() < end) {
        if (!c->IsDrawn()) {
            if (++frames == 1) {
                EXPECT_EQ(c->m_time.load(), 20.0f);
                c->m_plot_interval = 10;
            }
            c->SetDrawn(true);
            c->CondSignal();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ASSERT_FALSE(c->m_running);
    c->Stop();
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(sample_steps(), expected) << "during a run";
}

// A simulated GUI thread answers the frame handshake; frames come every ceil(r / dt) steps.
TEST_F(ControllerTest, RecordCadenceAndHandshake) {
    c->m_record_interval = 10.0f;
    c->m_recording = true;
    c->m_end_time = 35;
    std::vector<float> frames;
    std::atomic<bool> gui_on(true);
    ASSERT_TRUE(c->Start());
    std::thread gui([&] {
        while (gui_on) {
            if (c->m_running && !c->IsDrawn()) {
                frames.push_back(c->m_time);  // what the saved picture would show
                c->SetDrawn(true);
                c->CondSignal();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    const bool ended = WaitIdle(*c);
    gui_on = false;
    gui.join();
    ASSERT_TRUE(ended);
    c->Stop();
    // The frame of step k is handed out before the walls, after the clock advanced to k.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], 10.0f);
    EXPECT_EQ(frames[1], 20.0f);
    EXPECT_EQ(frames[2], 30.0f);
    EXPECT_EQ(c->m_frames_marked.load(), 3);
}

TEST_F(ControllerTest, StopReleasesRunWaitingForFrame) {
    c->m_record_interval = 0.05f;  // a frame in the first step
    c->m_recording = true;
    c->m_end_time = 1e9f;
    ASSERT_TRUE(c->Start());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (c->IsDrawn() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    ASSERT_FALSE(c->IsDrawn()) << "the run never handed out a frame";
    const float t = c->m_time;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(c->m_time.load(), t) << "the run must wait for the GUI";
    c->Stop();  // without SetDrawn/CondSignal first: must still not hang
    EXPECT_EQ(SettledThreadCount(baseline), baseline);
}

TEST_F(ControllerTest, StartStopSoak) {
    c->m_end_time = 1e9f;
    for (int cycle = 0; cycle < 300; ++cycle) {
        c->m_num_threads = 1 + cycle % 4;
        c->m_recording = cycle % 3 == 0;
        c->m_record_interval = (cycle % 2) ? 0.05f : 1000.0f;
        ASSERT_TRUE(c->Start());
        if (cycle % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        if (c->m_recording && cycle % 2) {
            c->SetDrawn(true);
            c->CondSignal();
        }
        c->Stop();
        ASSERT_FALSE(c->m_running);
        ASSERT_EQ(SettledThreadCount(baseline), baseline) << "cycle " << cycle;
    }
}

namespace {
std::atomic<int> g_creations(0);
int g_fail_at = -1;
int FailingCreate(pthread_t* t, const pthread_attr_t* a, void* (*f)(void*), void* arg) {
    if (g_creations++ == g_fail_at) return EAGAIN;
    return pthread_create(t, a, f, arg);
}
} // namespace

// A thread that cannot be created makes Start fail and leaves the controller usable.
TEST_F(ControllerTest, ThreadCreationFailureIsReported) {
    c->m_num_threads = 3;
    c->m_end_time = 5;
    // 0 = run thread, 1 and 2 = the workers of shares 1 and 2: every creation of the run.
    for (int fail_at : {0, 1, 2}) {
        g_creations = 0;
        g_fail_at = fail_at;
        WorldController::s_thread_create = &FailingCreate;
        EXPECT_FALSE(c->Start()) << "failure at creation " << fail_at;
        WorldController::s_thread_create = &pthread_create;
        EXPECT_FALSE(c->m_running);
        EXPECT_EQ(SettledThreadCount(baseline), baseline);
    }
    ASSERT_TRUE(c->Start());
    ASSERT_TRUE(WaitIdle(*c));
    c->Stop();
    EXPECT_EQ(c->m_time.load(), 5.0f);
}

TEST_F(ControllerTest, DestroyingRunningControllerStopsIt) {
    c->m_end_time = 1e9f;
    ASSERT_TRUE(c->Start());
    c.reset();  // TearDown checks that no thread is left
}

TEST(ProbabilityTest, EdgeBins) {
    WorldController c;
    Probability& p = c.m_distribution;
    p.Accume(0.05f);
    p.Accume(0.1f);
    p.Accume(99.9f);
    p.Accume(150.0f);
    p.Accume(-1.0f);
    p.Accume(std::nanf(""));
    EXPECT_EQ(p.m_data[1], 1);
    EXPECT_EQ(p.m_data[2], 1);
    EXPECT_EQ(p.m_data[0], 1);
    float sum = 0;
    for (float v : p.m_data) sum += v;
    EXPECT_EQ(sum, 3);
    p.ResetData();
    for (float v : p.m_data) EXPECT_EQ(v, 0);
}

// The constant-time bin equals the linear scan everywhere, bin edges and their neighbours included.
TEST(ProbabilityTest, DirectBinEqualsScan) {
    WorldController c;
    const Probability& p = c.m_distribution;
    std::vector<float> probes = {-5.0f, 0.0f, 99.9f, 100.0f, 1e30f, -0.0f, std::nanf(""), INFINITY, -INFINITY};
    for (float b : p.m_bins) {
        probes.push_back(b);
        probes.push_back(std::nextafter(b, -1e9f));
        probes.push_back(std::nextafter(b, 1e9f));
    }
    unsigned s = 12345;
    for (int i = 0; i < 200000; ++i) {
        s = s * 1103515245u + 12345u;
        probes.push_back(float(s % 2000000) * 5.5e-5f - 5.0f);
    }
    for (float v : probes) ASSERT_EQ(p.BinOf(v), p.BinOfScan(v)) << "v = " << v;
}

TEST(PlotterTest, ResetKeepsSeries) {
    Plotter::Resize(c_series_count);
    Plotter::Add(c_series_trans_temperature, 1, 2);
    Plotter::ResetSeries();
    EXPECT_EQ(Plotter::m_series.size(), size_t(c_series_count));
    Plotter::Add(c_series_trans_temperature, 3, 4);
    std::vector<float> x, y;
    ASSERT_TRUE(Plotter::Snapshot(c_series_trans_temperature, x, y));
    EXPECT_EQ(x, std::vector<float>{3});
}

// A run ends at its length, also when the length comes from picoseconds whose conversion rounds
// above a whole number of steps, and never a step past it; an infinite length runs on.
TEST_F(ControllerTest, RunEndsAtTheStepOfItsLength) {
    c->m_dt = float(0.5e-15 / double(c_t0));  // water's 0.5 fs
    struct Case {
        double length_ps;
        long long steps;
    } cases[] = {{0.01, 20}, {0.0101, 20}, {0.01025, 21}, {1e-6, 1}, {300.0, 600000}};
    for (const Case& x : cases) {
        c->m_end_time = PsToEngineTime(x.length_ps);
        EXPECT_EQ(c->EndStep(), x.steps) << x.length_ps << " ps";
        c->m_end_time = PsToEngine(x.length_ps);  // the float conversion of older callers
        EXPECT_EQ(c->EndStep(), x.steps) << x.length_ps << " ps as a float";
    }
    c->m_end_time = HUGE_VAL;
    EXPECT_EQ(c->EndStep(), WorldController::c_max_steps);
    c->m_end_time = PsToEngineTime(0.01);
    ASSERT_TRUE(c->Start());
    ASSERT_TRUE(WaitIdle(*c));
    c->Stop();
    EXPECT_EQ(c->m_step.load(), 20);
}
