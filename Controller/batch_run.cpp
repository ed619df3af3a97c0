/*
 * Runs a setup or exports it from the command line, with no window. BatchMain parses the options
 * with CLI11 and hands off to ExportLammpsBatch or RunBatch. RunBatch reads and validates the
 * setup, builds a WorldController, moves overlapping particles apart if asked, starts the run's
 * threads and then polls from the calling thread. While polling it writes trajectory frames
 * through the movie-frame handshake and reports progress every half second. Outputs go through
 * AtomicFile and are committed only when the run ends without a halt and every write succeeded;
 * each kind of failure returns its own exit status.
 */
#include "Controller/batch_run.h"
#include <chrono>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <CLI/CLI.hpp>
#include "Controller/atomic_file.h"
#include "Controller/lammps_export.h"
#include "Controller/plotter.h"
#include "Controller/relax.h"
#include "Controller/run_guard.h"
#include "Controller/setup_file.h"
#include "Controller/trajectory.h"
#include "Controller/world_controller.h"
#include "Model/units.h"

namespace {

// Exit statuses, the same numbers BatchMain's help footer lists.
enum Status { c_ok = 0, c_usage = 1, c_bad_setup = 2, c_blew_up = 3, c_cannot_write = 4 };

double EnginePs(double t) { return double(c_t0) * t * 1e12; }

// Fixed-point text with the given number of decimals, used for every number the batch reports.
std::string Fixed(double v, int digits) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(digits) << v;
    return s.str();
}

} // namespace

// Returns a Status; every return before the commit leaves both outputs uncommitted.
int RunBatch(const BatchOptions& o, std::ostream& out, std::ostream& err) {
    SetupRecord setup;
    try {
        setup = ReadSetup(o.setup);
        // Zero means the option was not given; the overrides are applied before Validate so they
        // are checked like the setup's own values.
        if (o.time_ps != 0) setup.run.length_ps = o.time_ps;
        if (o.threads != 0) setup.run.threads = o.threads;
        setup.run.Validate();
    } catch (const SetupError& e) {
        err << "corvane: " << e.what() << "\n";
        return c_bad_setup;
    }
    if (setup.groups.empty()) {
        err << "corvane: " << o.setup << ": no particle groups to run\n";
        return c_bad_setup;
    }
    // Written as !(x > 0) so that NaN is refused too; isfinite refuses infinity.
    if (!(o.every_ps > 0) || !std::isfinite(o.every_ps)) {
        err << "corvane: --every must be greater than zero\n";
        return c_usage;
    }

    // Class-wide cadence and plot series are reset before the controller is built; the plotter
    // gets c_series_count series.
    WorldController::ResetCadence();
    Plotter::Resize(c_series_count);
    Plotter::ResetSeries();
    std::unique_ptr<WorldController> c(new WorldController);
    try {
        ApplySetup(setup, *c);
    } catch (const SetupError& e) {
        err << "corvane: " << o.setup << ": " << e.what() << "\n";
        return c_bad_setup;
    }
    const Overlaps overlaps = FindOverlaps(*c);
    if (overlaps.pairs > 0) {
        if (!o.relax) {
            err << "corvane: " << o.setup << ": " << DescribeOverlaps(*c, overlaps)
                << " are closer than their force laws allow; a run would blow up. --relax moves them apart first.\n";
            return c_bad_setup;
        }
        const int steps = RelaxOverlaps(*c);
        const Overlaps left = FindOverlaps(*c);
        err << "Relaxed " << DescribeOverlaps(*c, overlaps) << " in " << steps << " steps";
        if (left.pairs > 0) err << "; " << left.pairs << " pairs still overlap";
        err << "\n";
    }

    // Outputs appear only when the run succeeds.
    std::unique_ptr<AtomicFile> energy, xyz;
    // AtomicFile signals an unopenable path with runtime_error, mapped to exit status 4.
    try {
        if (!o.energy_csv.empty()) energy.reset(new AtomicFile(o.energy_csv));
        if (!o.xyz.empty()) xyz.reset(new AtomicFile(o.xyz));
    } catch (const std::runtime_error& e) {
        err << "corvane: " << e.what() << "\n";
        return c_cannot_write;
    }
    bool written = true;

    // One uninterrupted run. The plot samples, every interval, carry the energies of the positions
    // at their step's start; the movie-frame handshake stops the run at each multiple of the
    // interval for as long as it takes to write the trajectory frame.
    const float dt = c->m_dt;
    const double step_ps = EnginePs(dt);
    // Steps per sample, at least 1: for example, --every 1 with a step of 0.002 ps gives 500
    // steps.
    const int per_sample = std::max(1, int(std::lround(o.every_ps / step_ps)));
    // Total steps, at least 1: for example, 10 ps at 0.002 ps per step gives 5000, so the end time
    // is 4999.5 * dt.
    const long long total_steps = std::max(1LL, (long long)std::llround(setup.run.length_ps / step_ps));
    c->m_plot_interval = per_sample;
    c->m_sample_potential = true;
    c->m_time = 0;
    // Half a step of slack: the clock is a float sum and must not lose or gain a step.
    c->m_end_time = float((double(total_steps) - 0.5) * dt);
    if (xyz) {
        // Frame 0 holds the starting positions; later frames come at the record interval, --every
        // converted back from ps to engine units.
        written = written && WriteXyzFrame(xyz->stream(), *c, 0.0);
        c->m_record_interval = float(o.every_ps * 1e-12 / double(c_t0));
        c->m_recording = true;
    }

    const auto start = std::chrono::steady_clock::now();
    // A false return means the threads could not all be started, which is reported as a blow-up
    // (status 3).
    if (!c->Start()) {
        err << "corvane: the run's threads could not be started\n";
        return c_blew_up;
    }
    auto last_report = start;
    // The run clears m_running when it reaches the end time or halts; this thread only polls, with
    // a 200 microsecond sleep between looks.
    while (c->m_running) {
        if (xyz && !c->IsDrawn()) {
            // The run waits for this frame: its particles stand still until it is released.
            written = WriteXyzFrame(xyz->stream(), *c, EnginePs(c->m_time)) && written;
            c->SetDrawn(true);
            c->CondSignal();
            // Skips the sleep so that a frame that is already pending is served at once.
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        // Progress goes to err, overwriting one line with a carriage return, at most every 500 ms.
        if (now - last_report > std::chrono::milliseconds(500)) {
            const double t = EnginePs(c->m_time);
            err << "\r" << Fixed(t, 3) << " / " << Fixed(setup.run.length_ps, 3) << " ps ("
                << int(100.0 * t / setup.run.length_ps) << " %)" << std::flush;
            last_report = now;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    c->Stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Steps done, derived from the float clock and rounded to the nearest step.
    const long long done = std::llround(double(c->m_time) / double(dt));
    err << "\r" << Fixed(EnginePs(c->m_time), 3) << " / " << Fixed(setup.run.length_ps, 3) << " ps\n";
    // A nonzero m_halt records why the run stopped early; nothing is committed in that case.
    if (c->m_halt != 0) {
        err << "corvane: the run blew up at " << Fixed(EnginePs(c->m_stop_time), 3)
            << " ps: " << RunHaltCause(RunHalt(c->m_halt.load()))
            << ". Likely cause: overlapping particles or too large a time step. No output was written.\n";
        return c_blew_up;
    }
    // The energy table is written once, after the run, from the samples collected during it.
    if (energy) written = WriteEnergyTable(energy->stream()) && written;
    try {
        // written starts true and turns false only after a failed write to an existing output, so
        // at least one file exists here when it is false.
        if (!written) throw std::runtime_error((energy ? energy->path() : xyz->path()) + ": cannot be written");
        if (energy) energy->Commit();
        if (xyz) xyz->Commit();
    } catch (const std::runtime_error& e) {
        err << "corvane: " << e.what() << "\n";
        return c_cannot_write;
    }
    // Engine temperatures are in units of 300 K, hence the factor for kelvin; the max keeps a
    // near-zero duration from dividing by zero.
    out << o.setup << ": " << done << " steps, " << Fixed(EnginePs(c->m_time), 3) << " ps in " << Fixed(seconds, 2)
        << " s (" << Fixed(double(done) / std::max(seconds, 1e-9), 0) << " steps/s); T = "
        << Fixed(c->GetTemperature() * 300.0, 2) << " K, T_rot = " << Fixed(c->GetRotTemperature() * 300.0, 2)
        << " K\n";
    return c_ok;
}

// Exports the setup as it is: no overlap check, no relaxing and no --time or --threads overrides.
int ExportLammpsBatch(const std::string& setup_path, const std::string& dir, std::ostream& out, std::ostream& err) {
    SetupRecord setup;
    std::unique_ptr<WorldController> c(new WorldController);
    try {
        setup = ReadSetup(setup_path);
        ApplySetup(setup, *c);
    } catch (const SetupError& e) {
        err << "corvane: " << e.what() << "\n";
        return c_bad_setup;
    }
    try {
        ExportLammps(*c, setup.run, dir);
    } catch (const std::runtime_error& e) {
        err << "corvane: " << e.what() << "\n";
        return c_cannot_write;
    }
    out << setup_path << ": " << c->GetNumParticles() << " particles written to " << dir << "/system.data and " << dir
        << "/in.system (run them with: cd " << dir << " && lmp -in in.system)\n";
    return c_ok;
}

// Any argument starting with '-' selects batch mode; a bare setup path is left for the window.
bool IsBatchCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') return true;
    return false;
}

int BatchMain(int argc, char** argv) {
    CLI::App app("Corvane: classical particle dynamics. Without options it opens the window (with a\n"
                 "setup file as its argument, that setup); --run runs a setup without any display.",
                 "corvane");
    BatchOptions o;
    std::vector<std::string> export_args;
    CLI::Option* run = app.add_option("--run", o.setup, "Run this setup file (.cvn) without a window");
    CLI::Option* lammps =
        app.add_option("--export-lammps", export_args,
                       "Write SETUP as a LAMMPS run: DIR/system.data and DIR/in.system (units real), the same model "
                       "and starting state, to run with an established parallel engine (lmp -in in.system)")
            ->expected(2)
            ->type_name("SETUP DIR");
    // The exclusion is declared in both directions so that either order on the command line is
    // refused.
    run->excludes(lammps);
    lammps->excludes(run);
    app.add_option("--time", o.time_ps, "Run length in ps (default: the setup's)")->check(CLI::PositiveNumber);
    app.add_option("--threads", o.threads, "Force and integration threads (default: the setup's)")
        ->check(CLI::Range(1, c_setup_max_threads));
    app.add_option("--energy", o.energy_csv,
                   "Write the energies (kJ/mol) and temperatures (K) every interval to this CSV file");
    app.add_option("--xyz", o.xyz, "Write an extended-XYZ trajectory, a frame every interval, to this file");
    app.add_option("--every", o.every_ps, "Output interval in ps (default 1)")->check(CLI::PositiveNumber);
    app.add_flag("--relax", o.relax, "Move overlapping particles apart before the run instead of refusing it");
    app.footer("Exit status: 0 done; 1 bad command line; 2 a setup that cannot be used; 3 the run blew up;\n"
               "4 an output that cannot be written. Outputs appear only when the run succeeds.");
    try {
        app.parse(argc, argv);
        // Giving neither option is reported through the same exit path as any other parse error.
        if (run->count() == 0 && lammps->count() == 0) throw CLI::RequiredError("--run or --export-lammps");
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help or the error text; the help request returns 0 and maps to
        // success.
        return app.exit(e) == 0 ? c_ok : c_usage;
    }
    // expected(2) guarantees that export_args holds the setup and the directory.
    if (lammps->count()) return ExportLammpsBatch(export_args[0], export_args[1], std::cout, std::cerr);
    return RunBatch(o, std::cout, std::cerr);
}
