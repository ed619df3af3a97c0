// The timeline with the largest system the roster holds: 50,000 argon atoms sampled at every
// step, so that a moment is due at every step and the budget fills and thins within the run.
// Runs the same steps without and then with the timeline and prints the steps per second of
// both, the moments kept, the stride, the bytes the timeline counts, and the process's peak
// resident memory after each run (the second peak less the first is what the timeline took).
//
//   bench_timeline [steps] [budget MiB] [threads]      (defaults: 200, 256, 2)
#include <sys/resource.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include "Engine/timeline.h"
#include "Engine/world_controller.h"
#include "Files/setup_file.h"
#include "Model/atoms.h"

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double PeakMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

std::unique_ptr<WorldController> Build(int threads) {
    SetupRecord setup;
    ParticleGroup g;
    g.element_id = c_element_argon;
    g.count = 50000;
    LatticeLocation l;
    l.coef = 3.82f;
    l.nx = l.ny = 37;
    l.origin_x = l.origin_y = l.origin_z = 2.0f;
    g.location = l;
    g.velocity = MaxwellVelocity();
    setup.groups = {g};
    setup.run.box[0] = setup.run.box[1] = setup.run.box[2] = 220.0;
    setup.run.threads = threads;
    std::unique_ptr<WorldController> c(new WorldController);
    WorldController::ResetCadence();
    Plotter::Resize(c_series_count);
    Plotter::ResetSeries();
    ApplySetup(setup, *c);
    c->m_plot_interval = 1;
    return c;
}

double Run(WorldController& c, Timeline* t, int steps) {
    c.m_sample_watcher = t;
    c.m_end_time = double(c.m_step + steps) * double(c.m_dt);
    if (t) t->RunStarting(c);
    const double t0 = Now();
    if (!c.Start()) {
        std::fprintf(stderr, "the run could not start\n");
        std::exit(1);
    }
    while (c.m_running) usleep(1000);
    c.Stop();
    const double seconds = Now() - t0;
    if (t) t->RunStopped(c);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const size_t budget_mib = argc > 2 ? size_t(std::max(1, std::atoi(argv[2]))) : 256;
    const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
    Element::GenElementList();
    std::printf("argon 50000, %d steps sampled at every step, %d threads, budget %zu MiB\n", steps, threads, budget_mib);
    {
        std::unique_ptr<WorldController> c = Build(threads);
        const double before = PeakMiB();
        const double s = Run(*c, nullptr, steps);
        std::printf("without timeline: %7.2f steps/s   peak RSS %8.1f MiB (built: %8.1f MiB)\n", steps / s, PeakMiB(),
                    before);
    }
    std::unique_ptr<WorldController> c = Build(threads);
    Timeline timeline(budget_mib << 20);
    const double s = Run(*c, &timeline, steps);
    const std::vector<long long> kept = timeline.Steps();
    std::printf("with timeline:    %7.2f steps/s   peak RSS %8.1f MiB   %zu moments kept (steps %lld .. %lld), "
                "stride %d samples, %.1f MiB counted, %.2f MiB per moment\n",
                steps / s, PeakMiB(), kept.size(), kept.front(), kept.back(), timeline.Stride(),
                double(timeline.Bytes()) / (1 << 20), double(timeline.Bytes()) / (1 << 20) / double(kept.size()));
    return 0;
}
