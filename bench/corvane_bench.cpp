// Headless speed benchmark of the engine on the standard systems. Each system is built through
// the real roster and engine (AppendAtom, UpdateAtoms, Start, run to the end time, no window).
//
//   corvane_bench [--systems argon,nacl,water] [--threads 1,2] [--steps N] [--runs R] [--sizes]
//
// Prints per system and thread count the median steps/s of R runs (min and max beside it), the
// pair interactions per second (n(n-1)/2 particle pairs per step), the 2-thread speedup and the
// peak resident memory of the process. --sizes adds argon and rock salt at n = 250 .. 4000.
#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "Controller/distribution_panel.h"
#include "Controller/plotter.h"
#include "Controller/world_controller.h"
#include "Model/atoms.h"
#include "Model/units.h"

namespace {

enum { c_id_ar = 2, c_id_na = 4, c_id_cl = 5, c_id_h2o = 6 };

struct Group {
    int element;
    int count;
    LocationPanel* loc;
};

LocationPanel* Lattice(float coef, float origin, int nx, int ny) {
    LatticePanel* p = new LatticePanel;
    p->m_coef = coef;
    p->m_origin_x = p->m_origin_y = p->m_origin_z = origin;
    p->m_nx = nx;
    p->m_ny = ny;
    return p;
}

LocationPanel* Staggered(float coef, float origin, int nx, int ny, int mode) {
    StaggeredPanel* p = new StaggeredPanel;
    p->m_coef = coef;
    p->m_origin_x = p->m_origin_y = p->m_origin_z = origin;
    p->m_nx = nx;
    p->m_ny = ny;
    p->m_mode = mode;
    return p;
}

struct System {
    std::string name;
    std::vector<Group> groups;
};

// argon-n: simple cubic lattice with spacing 4.0 A from (30, 30, 30) (side grows with n).
System Argon(int n) {
    const int side = std::max(10, int(std::ceil(std::cbrt(double(n)))));
    const float origin = n <= 1000 ? 30.0f : 50.0f - 2.0f * float(side - 1);
    return System{"argon-" + std::to_string(n), {{c_id_ar, n, Lattice(4.0f, origin, side, side)}}};
}

// nacl-n: staggered lattice, Na+ on even and Cl- on odd sites, spacing 2.906404 A.
System RockSalt(int n) {
    const int side = std::max(10, int(std::ceil(std::cbrt(double(n)))));
    const float origin = n <= 1000 ? 20.0f : 50.0f - 1.453202f * float(side - 1);
    return System{"nacl-" + std::to_string(n),
                  {{c_id_na, n / 2, Staggered(2.906404f, origin, side, side, 0)},
                   {c_id_cl, n - n / 2, Staggered(2.906404f, origin, side, side, 1)}}};
}

// water-343: 7 x 7 x 7 lattice of molecules, spacing 3.1 A from (40, 40, 40), random orientations.
System Water() { return System{"water-343", {{c_id_h2o, 343, Lattice(3.1f, 40.0f, 7, 7)}}}; }

double PeakRssMiB() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// Builds the system afresh (same random sequence each time) and runs `steps` steps.
double RunOnce(const System& s, int threads, int steps) {
    WorldController::ResetCadence();
    velocity_random_reset();
    srand(1);
    WorldController c;
    for (const Group& g : s.groups) {
        H::smart_ptr<VelocityPanel> vel(new MaxwellPanel);  // 300 K
        H::smart_ptr<LocationPanel> loc(g.loc->Duplicate());
        c.AppendAtom(g.element, g.count, 0, 0, vel, loc, true);
    }
    c.UpdateAtoms();
    c.m_num_threads = threads;
    c.m_box_x = c.m_box_y = c.m_box_z = 100.0f;
    c.m_plot_interval = 30;
    c.m_time = 0;
    c.m_stop_time = 0;
    // Ends in the step after which m_time >= m_end_time: aim half a step short of `steps` steps.
    c.m_end_time = (float(steps) - 0.5f) * c.m_dt;
    const auto t0 = std::chrono::steady_clock::now();
    if (!c.Start()) {
        std::fprintf(stderr, "could not start the run\n");
        std::exit(1);
    }
    while (c.m_running) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto t1 = std::chrono::steady_clock::now();
    c.Stop();
    const double dt_steps = std::round(c.m_time / c.m_dt);
    return dt_steps / std::chrono::duration<double>(t1 - t0).count();
}

struct Figure {
    double median, min, max;
};

Figure Measure(const System& s, int threads, int steps, int runs) {
    std::vector<double> r;
    for (int i = 0; i < runs; ++i) r.push_back(RunOnce(s, threads, steps));
    std::sort(r.begin(), r.end());
    return Figure{r[r.size() / 2], r.front(), r.back()};
}

std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ',')) out.push_back(item);
    return out;
}

int Count(const System& s) {
    int n = 0;
    for (const Group& g : s.groups) n += g.count;
    return n;
}

// Steps per system chosen so one run lasts around a second at the expected speed.
int DefaultSteps(const System& s) {
    const double pairs = 0.5 * Count(s) * (Count(s) - 1);
    return std::max(50, int(2e8 / std::max(1.0, pairs)));
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> names = {"argon", "nacl", "water"};
    std::vector<int> threads = {1, 2};
    int steps = 0, runs = 5;
    bool sizes = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--systems" && i + 1 < argc) names = Split(argv[++i]);
        else if (a == "--threads" && i + 1 < argc) {
            threads.clear();
            for (const std::string& t : Split(argv[++i])) threads.push_back(std::atoi(t.c_str()));
        } else if (a == "--steps" && i + 1 < argc) steps = std::atoi(argv[++i]);
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--sizes") sizes = true;
        else {
            std::fprintf(stderr, "usage: %s [--systems argon,nacl,water] [--threads 1,2] [--steps N] [--runs R] [--sizes]\n", argv[0]);
            return 2;
        }
    }
    Element::GenElementList();
    Plotter::Resize(3);

    std::vector<System> systems;
    for (const std::string& n : names) {
        if (n == "argon") systems.push_back(Argon(1000));
        else if (n == "nacl") systems.push_back(RockSalt(1000));
        else if (n == "water") systems.push_back(Water());
    }
    if (sizes) {
        for (int n : {250, 500, 1000, 2000, 4000}) systems.push_back(Argon(n));
        for (int n : {250, 500, 1000, 2000, 4000}) systems.push_back(RockSalt(n));
    }

    std::printf("%-12s %6s %8s %14s %22s %16s %9s %9s\n", "system", "n", "threads", "steps/s", "(min .. max)",
                "pairs/s", "speedup", "RSS MiB");
    for (const System& s : systems) {
        const int n = Count(s);
        const int st = steps > 0 ? steps : DefaultSteps(s);
        std::map<int, double> by_threads;
        for (int t : threads) {
            const Figure f = Measure(s, t, st, runs);
            by_threads[t] = f.median;
            const double pairs = f.median * 0.5 * double(n) * double(n - 1);
            char range[64];
            std::snprintf(range, sizeof range, "(%.1f .. %.1f)", f.min, f.max);
            char speedup[16] = "";
            if (t != threads.front() && by_threads.count(threads.front()))
                std::snprintf(speedup, sizeof speedup, "%.2f", f.median / by_threads[threads.front()]);
            std::printf("%-12s %6d %8d %14.1f %22s %16.3e %9s %9.1f\n", s.name.c_str(), n, t, f.median, range, pairs,
                        speedup, PeakRssMiB());
            std::fflush(stdout);
        }
    }
    for (const System& s : systems)
        for (const Group& g : s.groups) delete g.loc;
    return 0;
}
