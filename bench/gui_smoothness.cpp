// How the window fares while a run goes: the real main frame, argon-1000 (the benchmark's first
// standard system) with as many force threads as processors (or --threads N), run for a few
// seconds of wall time through the frame's own Start. Prints
//   - the frame's refresh timer: ticks handled per second (the timer asks for 30) and the longest
//     gap between two ticks;
//   - a click on the Start/Stop button sent through the display server (XTest), and the time until
//     the run has stopped;
//   - the engine's steps per second inside the window against the same run with no window
//     (measured before and after, the median taken), and their ratio.
// Needs a display (Xvfb with a window manager is what it was written for):
//   gui_smoothness [--seconds S] [--threads N] [--runs R]
#include <time.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>
#include <wx/wx.h>
#include "App/base_controller.h"
#include "App/distribution_panel.h"
#include "Model/atoms.h"
#include "View/View3D.h"

namespace {

// A control of the window found by its id (the pages keep their widgets to themselves).
template <class W>
W* Ctrl(wxWindow* top, int id) {
    return dynamic_cast<W*>(wxWindow::FindWindowById(id, top));
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// argon-1000 as the headless benchmark builds it: simple cubic lattice, 4 A apart from (30, 30, 30),
// Maxwell velocities at 300 K, 100 A box, no thermostat.
void Compose(WorldController& c) {
    velocity_random_reset();
    srand(1);
    LatticeLocation lattice;
    lattice.coef = 4.0f;
    lattice.origin_x = lattice.origin_y = lattice.origin_z = 30.0f;
    lattice.nx = lattice.ny = 10;
    ParticleGroup group;
    group.element_id = c_element_argon;
    group.count = 1000;
    group.location = lattice;
    group.velocity = MaxwellVelocity();
    c.AppendAtom(group);
    c.UpdateAtoms();
}

// Steps per second of the same system with no window, over `seconds` of wall time.
double HeadlessStepsPerSecond(int threads, double seconds) {
    WorldController c;
    Compose(c);
    c.m_box_x = c.m_box_y = c.m_box_z = 100.0f;
    c.m_num_threads = threads;
    c.m_time = 0;
    c.m_end_time = 1e30f;
    if (!c.Start()) return 0;
    const auto t0 = Clock::now();
    const float s0 = c.m_time / c.m_dt;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const float s1 = c.m_time / c.m_dt;
    const auto t1 = Clock::now();
    c.Stop();
    return double(s1 - s0) / Seconds(t0, t1);
}

void Pump(double seconds, const std::function<bool()>& done = [] { return false; }) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end && !done()) {
        while (wxTheApp->Pending() && Clock::now() < end && !done()) wxTheApp->Dispatch();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

double ThreadCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Figures {
    double window_cpu = 0;  // share of one processor the window's thread used
    double ticks_per_s = 0, worst_gap_ms = 0, stop_ms = 0, steps_per_s = 0;
};

class App : public wxApp {
public:
    double m_seconds = 4;
    int m_threads = int(std::thread::hardware_concurrency());
    int m_runs = 3;
    int m_status = 0;

    bool OnInit() override {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i].ToStdString();
            if (a == "--seconds" && i + 1 < argc) m_seconds = std::atof(argv[++i].mb_str());
            else if (a == "--threads" && i + 1 < argc) m_threads = std::atoi(argv[++i].mb_str());
            else if (a == "--runs" && i + 1 < argc) m_runs = std::atoi(argv[++i].mb_str());
            else {
                std::fprintf(stderr, "usage: gui_smoothness [--seconds S] [--threads N] [--runs R]\n");
                return false;
            }
        }
        if (m_threads < 1) m_threads = 1;
        CallAfter([this] { Measure(); });
        return true;
    }

    Figures OneRun(BaseController* f) {
        Figures out;
        f->m_controller.m_time = 0;
        f->m_controller.m_stop_time = 0;
        f->m_controller.UpdateAtoms();
        Ctrl<wxSpinCtrl>(f, ID_THREADS)->SetValue(m_threads);
        Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("1000000");
        if (!f->InitSimParam()) return out;
        f->m_phys_param_set = true;

        std::vector<Clock::time_point> ticks;
        auto count = [&ticks](wxTimerEvent& e) {
            ticks.push_back(Clock::now());
            e.Skip();  // the frame's own handler runs as usual
        };
        f->Bind(wxEVT_TIMER, count);

        f->m_start_btn->SetValue(true);
        wxCommandEvent click(wxEVT_TOGGLEBUTTON, f->m_start_btn->GetId());
        click.SetEventObject(f->m_start_btn);
        click.SetInt(1);
        f->m_start_btn->GetEventHandler()->ProcessEvent(click);
        if (!f->m_controller.m_running) {
            f->Unbind(wxEVT_TIMER, count);
            return out;
        }
        Pump(0.5);  // settle: the first ticks draw the scene for the first time
        ticks.clear();
        const auto t0 = Clock::now();
        const float s0 = f->m_controller.m_time / f->m_controller.m_dt;
        const double cpu0 = ThreadCpuSeconds();
        Pump(m_seconds);
        const auto t1 = Clock::now();
        out.window_cpu = (ThreadCpuSeconds() - cpu0) / Seconds(t0, t1);
        const float s1 = f->m_controller.m_time / f->m_controller.m_dt;
        out.steps_per_s = double(s1 - s0) / Seconds(t0, t1);
        out.ticks_per_s = double(ticks.size()) / Seconds(t0, t1);
        Clock::time_point prev = t0;
        for (const auto& t : ticks) {
            out.worst_gap_ms = std::max(out.worst_gap_ms, 1e3 * Seconds(prev, t));
            prev = t;
        }

        // A real click on the button, through the display server.
        const wxRect r = f->m_start_btn->GetScreenRect();
        wxUIActionSimulator sim;
        sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
        Pump(0.2);
        const auto c0 = Clock::now();
        sim.MouseClick();
        Pump(5, [f] { return !f->m_controller.m_running; });
        out.stop_ms = f->m_controller.m_running ? -1 : 1e3 * Seconds(c0, Clock::now());
        if (f->m_controller.m_running) f->Stop();
        f->Unbind(wxEVT_TIMER, count);
        Pump(0.3);
        return out;
    }

    void Measure() {
        BaseController* f = new BaseController(nullptr, -1, wxEmptyString, wxDefaultPosition, wxSize(-1, -1),
                                               wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL);
        f->Show(true);
        f->Raise();
        Pump(1.5);
        {
            const int draws = 20;
            const auto d0 = Clock::now();
            for (int i = 0; i < draws; ++i) f->m_view3d->ReDraw(f->m_controller);
            std::printf("one drawing of the empty 3D view, machine idle: %.1f ms\n", 1e3 * Seconds(d0, Clock::now()) / draws);
        }
        Compose(f->m_controller);
        f->m_view3d->RegisterAtom(c_element_argon);

        std::printf("argon-1000, %d force thread(s), %u processor(s), %.1f s per measurement\n", m_threads,
                    std::thread::hardware_concurrency(), m_seconds);
        {
            const int draws = 20;
            const auto d0 = Clock::now();
            for (int i = 0; i < draws; ++i) f->m_view3d->ReDraw(f->m_controller);
            std::printf("one drawing of the 3D view, machine idle: %.1f ms\n", 1e3 * Seconds(d0, Clock::now()) / draws);
            const auto r0 = Clock::now();
            for (int i = 0; i < draws; ++i) {
                f->m_view3d->Refresh(false);
                f->m_view3d->Update();
            }
            std::printf("one repaint (no rebuild): %.1f ms\n", 1e3 * Seconds(r0, Clock::now()) / draws);
        }
        std::printf("%-10s %10s %12s %10s %10s %14s %14s %8s\n", "run", "ticks/s", "worst gap", "stop", "GUI cpu",
                    "steps/s window", "steps/s alone", "ratio");
        std::vector<double> ratios, ticks, stops;
        for (int run = 1; run <= m_runs; ++run) {
            const double before = HeadlessStepsPerSecond(m_threads, m_seconds / 2);
            const Figures g = OneRun(f);
            const double after = HeadlessStepsPerSecond(m_threads, m_seconds / 2);
            const double alone = 0.5 * (before + after);
            const double ratio = alone > 0 ? g.steps_per_s / alone : 0;
            std::printf("%-10d %10.1f %9.1f ms %7.1f ms %9.1f%% %14.0f %14.0f %7.1f%%\n", run, g.ticks_per_s,
                        g.worst_gap_ms, g.stop_ms, 100 * g.window_cpu, g.steps_per_s, alone, 100 * ratio);
            std::fflush(stdout);
            ratios.push_back(ratio);
            ticks.push_back(g.ticks_per_s);
            stops.push_back(g.stop_ms < 0 ? 1e9 : g.stop_ms);
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        std::printf("median     %10.1f %12s %7.1f ms %10s %14s %14s %7.1f%%\n", median(ticks), "", median(stops), "",
                    "", "", 100 * median(ratios));
        f->Destroy();
        ExitMainLoop();
    }
};

} // namespace

wxIMPLEMENT_APP_CONSOLE(App);
