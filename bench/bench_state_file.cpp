// Saving and opening a state file of the largest systems the roster holds: 50,000 argon atoms
// after a few steps (so that accelerations, unfolded paths and plot series are filled in), and
// 40,000 argon atoms with 10,000 water molecules (the charged limit) as built. Prints per system
// the file's size and the median over several rounds of: formatting the text, writing the file
// (through the atomic writer), reading and checking it, and applying it to a controller (building
// the composition's particles, then restoring the state), with the whole save and open beside.
//
//   bench_state_file [rounds] [directory]      (defaults: 5, /tmp)
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include "Engine/world_controller.h"
#include "Files/state_file.h"
#include "Model/atoms.h"

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

ParticleGroup Lattice(int element, int count, int side, float coef, float origin) {
    ParticleGroup g;
    g.element_id = element;
    g.count = count;
    LatticeLocation l;
    l.coef = coef;
    l.nx = l.ny = side;
    l.origin_x = l.origin_y = l.origin_z = origin;
    g.location = l;
    g.velocity = MaxwellVelocity();
    return g;
}

struct Case {
    const char* name;
    SetupRecord setup;
    int steps;  // run before the state is taken
};

void Bench(const Case& k, int rounds, const std::string& dir) {
    std::unique_ptr<WorldController> c(new WorldController);
    WorldController::ResetCadence();
    Plotter::Resize(c_series_count);
    Plotter::ResetSeries();
    ApplySetup(k.setup, *c);
    if (k.steps > 0) {
        c->m_plot_interval = 1;
        c->m_end_time = double(k.steps) * double(c->m_dt);
        c->Start();
        while (c->m_running) usleep(1000);
        c->Stop();
    }
    const RunState state = c->Capture();
    const std::string path = dir + "/bench-state.cvn";
    std::vector<double> format, write, read, apply, save, open;
    size_t bytes = 0;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = Now();
        const std::string text = FormatState(k.setup, state);
        const double t1 = Now();
        WriteStateFile(path, k.setup, state);
        const double t2 = Now();
        const SavedRun run = ReadSavedRun(path);
        const double t3 = Now();
        std::unique_ptr<WorldController> other(new WorldController);
        ApplySavedRun(run, *other);
        const double t4 = Now();
        if (!Identical(other->Capture(), state)) {
            std::fprintf(stderr, "%s: the state read back differs\n", k.name);
            std::exit(1);
        }
        bytes = text.size();
        format.push_back(t1 - t0);
        write.push_back(t2 - t1);
        read.push_back(t3 - t2);
        apply.push_back(t4 - t3);
        save.push_back(t2 - t1);  // WriteStateFile formats the text itself
        open.push_back(t4 - t2);
    }
    unlink(path.c_str());
    size_t points = 0;
    for (const Plotter::Series& s : state.series) points += s.x.size();
    std::printf("%-34s %6d particles %6d molecules %7zu plot points  %6.2f MB  format %6.3f s  save %6.3f s  "
                "read %6.3f s  apply %6.3f s  open %6.3f s  save+open %6.3f s\n",
                k.name, state.particles, state.molecules, points, double(bytes) / 1e6, Median(format), Median(save),
                Median(read), Median(apply), Median(open), Median(save) + Median(open));
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string dir = argc > 2 ? argv[2] : "/tmp";
    Element::GenElementList();
    std::vector<Case> cases(2);
    cases[0].name = "argon 50000, after 3 steps";
    cases[0].setup.groups = {Lattice(c_element_argon, 50000, 37, 3.82f, 2.0f)};
    cases[0].steps = 3;
    cases[1].name = "argon 40000 + water 10000, as built";
    cases[1].setup.groups = {Lattice(c_element_argon, 40000, 35, 3.82f, 2.0f),
                             Lattice(c_element_water, 10000, 22, 3.1f, 140.0f)};
    cases[1].steps = 0;
    for (Case& k : cases) {
        k.setup.run.box[0] = k.setup.run.box[1] = k.setup.run.box[2] = 220.0;
        k.setup.run.threads = 2;
        Bench(k, rounds, dir);
    }
    return 0;
}
