#include "Files/batch_run.h"
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <limits>
#include <signal.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <CLI/CLI.hpp>
#include "Files/atomic_file.h"
#include "Files/lammps_export.h"
#include "Files/number_text.h"
#include "Engine/plotter.h"
#include "Engine/relax.h"
#include "Engine/run_guard.h"
#include "Files/setup_file.h"
#include "Files/state_file.h"
#include "Files/trajectory.h"
#include "Engine/world_controller.h"
#include "Model/units.h"

namespace {

enum Status { c_ok = 0, c_usage = 1, c_bad_setup = 2, c_blew_up = 3, c_cannot_write = 4 };

std::string Fixed(double v, int digits) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(digits) << v;
    return s.str();
}

// The signal that asked the run to stop (SIGINT, SIGTERM, SIGHUP), 0 for none. Set by the handler
// only; the batch polls it between steps' worth of waiting.
volatile std::sig_atomic_t s_stop_signal = 0;

extern "C" void OnStopSignal(int sig) { s_stop_signal = sig; }

// Catches the signals that ask a batch run to stop for as long as it exists, so that the run can
// end at its next step and remove its temporary files; the previous handlers come back after.
class StopSignals {
public:
    StopSignals() {
        s_stop_signal = 0;
        struct sigaction a;
        std::memset(&a, 0, sizeof a);
        a.sa_handler = &OnStopSignal;
        sigemptyset(&a.sa_mask);
        for (int k = 0; k < 3; ++k) sigaction(c_signals[k], &a, &m_old[k]);
        // A file grown past the process's size limit fails its write (EFBIG, reported with the
        // file's name) instead of killing the program with its temporaries in place.
        a.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &a, &m_old_xfsz);
    }
    ~StopSignals() {
        for (int k = 0; k < 3; ++k) sigaction(c_signals[k], &m_old[k], nullptr);
        sigaction(SIGXFSZ, &m_old_xfsz, nullptr);
    }
    static int Caught() { return s_stop_signal; }

private:
    static constexpr int c_signals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_old[3];
    struct sigaction m_old_xfsz;
};
constexpr int StopSignals::c_signals[3];

const char* SignalName(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP"; }

// The place of a group in the setup file, "FILE: line N, group K", or the file alone.
std::string Place(const SetupRecord& s, const std::string& file, int group) {
    const std::string p = GroupPlace(s, group);
    return p.empty() ? file : p;
}

// The same file under two names: the same resolved path, or the same file on disk.
bool SameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code e1, e2;
    const fs::path pa = fs::weakly_canonical(fs::absolute(a, e1), e1);
    const fs::path pb = fs::weakly_canonical(fs::absolute(b, e2), e2);
    if (!e1 && !e2 && pa == pb) return true;
    std::error_code e3;
    return fs::exists(a, e3) && fs::exists(b, e3) && fs::equivalent(a, b, e3) && !e3;
}

} // namespace


int RunBatch(const BatchOptions& o, std::ostream& out, std::ostream& err) {
    if (o.setup.empty()) {
        err << "corvane: --run: the file name is empty\n";
        return c_usage;
    }
    // A setup runs from time 0 for its length (or --time); a state file goes on from its clock,
    // --time being the further length, by default up to the setup's length.
    SavedRun saved;
    try {
        saved = ReadSavedRun(o.setup);
        if (o.time_ps != 0 && !saved.has_state) saved.setup.run.length_ps = o.time_ps;
        if (o.threads != 0) saved.setup.run.threads = o.threads;
    } catch (const SetupError& e) {
        err << "corvane: " << e.what() << "\n";
        return c_bad_setup;
    }
    SetupRecord& setup = saved.setup;
    const long long start_step = saved.has_state ? saved.state.step : 0;
    if (saved.has_state && o.relax) {
        err << "corvane: --relax: a state file continues its run as it was saved; moving particles would change it\n";
        return c_usage;
    }
    if (o.time_ps != 0 && !(o.time_ps > 0 && o.time_ps <= c_max_run_ps)) {
        err << "corvane: --time: must be greater than 0 and at most " << Fixed(c_max_run_ps, 0) << " ps\n";
        return c_usage;
    }
    try {
        setup.run.Validate();
    } catch (const SetupError& e) {
        err << "corvane: " << o.setup << ": " << e.what() << "\n";
        return c_bad_setup;
    }
    if (setup.groups.empty()) {
        err << "corvane: " << o.setup << ": no particle groups to run\n";
        return c_bad_setup;
    }
    if (!(o.every_ps > 0) || !std::isfinite(o.every_ps)) {
        err << "corvane: --every: must be greater than 0\n";
        return c_usage;
    }
    // Outputs: named, each once, none of them the setup itself, and each a file that can be made,
    // all known before the run starts rather than after it.
    const std::pair<const char*, const std::string*> outputs[3] = {
        {"--energy", &o.energy_csv}, {"--xyz", &o.xyz}, {"--save-state", &o.save_state}};
    if (o.has_energy && o.energy_csv.empty()) {
        err << "corvane: --energy: the file name is empty\n";
        return c_usage;
    }
    if (o.has_xyz && o.xyz.empty()) {
        err << "corvane: --xyz: the file name is empty\n";
        return c_usage;
    }
    if (o.has_save_state && o.save_state.empty()) {
        err << "corvane: --save-state: the file name is empty\n";
        return c_usage;
    }
    // A state may replace the state file it continues (a run advanced in place, as restart files
    // are); nothing may replace a plain setup, whose run from time 0 would be lost.
    for (const auto& x : outputs) {
        if (x.second->empty() || (x.second == &o.save_state && saved.has_state)) continue;
        if (SameFile(*x.second, o.setup)) {
            err << "corvane: " << x.first << ": " << *x.second << " is the setup being run; it would be replaced\n";
            return c_usage;
        }
    }
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            if (!outputs[a].second->empty() && !outputs[b].second->empty() &&
                SameFile(*outputs[a].second, *outputs[b].second)) {
                err << "corvane: " << outputs[a].first << " and " << outputs[b].first << " name the same file ("
                    << *outputs[b].second << "); one would replace the other\n";
                return c_usage;
            }

    WorldController::ResetCadence();
    Plotter::Resize(c_series_count);
    Plotter::ResetSeries();
    std::unique_ptr<WorldController> c(new WorldController);
    try {
        ApplySavedRun(saved, *c);
    } catch (const SetupError& e) {
        err << "corvane: " << e.what() << "\n";
        return c_bad_setup;
    }

    // The run's length and the output interval as step counts, which must fit the clock and the
    // sample cadence.
    const float dt = c->m_dt;
    const double step_ps = EngineToPs(dt);
    const double start_ps = EngineToPs(double(start_step) * double(dt));
    const double run_ps = o.time_ps != 0 ? o.time_ps : setup.run.length_ps - start_ps;
    // A --time shorter than a step runs one, as for a setup; a state at the end of its length
    // without --time has nothing left to run.
    const double steps = std::round(run_ps / step_ps);
    const double total = saved.has_state && o.time_ps == 0 ? steps : std::max(1.0, steps);
    if (!(total >= 1)) {
        err << "corvane: " << o.setup << ": the state is at " << Fixed(start_ps, 3) << " ps, which reaches its run length of "
            << Fixed(setup.run.length_ps, 3) << " ps; --time gives how much further to run\n";
        return c_bad_setup;
    }
    if (!(total <= double(WorldController::c_max_steps - start_step))) {
        err << "corvane: " << o.setup << ": the run of " << run_ps << " ps would take the clock past "
            << WorldController::c_max_steps << " steps of " << Fixed(step_ps * 1e3, 2) << " fs\n";
        return c_bad_setup;
    }
    const long long total_steps = (long long)total;
    // The interval: the default shortens to a shorter run; a longer one asked for is refused,
    // since it would give the starting state only.
    double every_ps = o.every_ps;
    if (!o.has_every) every_ps = std::min(every_ps, double(total_steps) * step_ps);
    const double per_sample_d = std::max(1.0, std::round(every_ps / step_ps));
    if (per_sample_d > double(total_steps)) {
        err << "corvane: --every: must not be longer than the run (" << Fixed(double(total_steps) * step_ps, 3)
            << " ps)\n";
        return c_usage;
    }
    if (per_sample_d > double(std::numeric_limits<int>::max())) {
        err << "corvane: --every: at most " << std::numeric_limits<int>::max() << " steps ("
            << Fixed(std::numeric_limits<int>::max() * step_ps, 0) << " ps)\n";
        return c_usage;
    }
    const int per_sample = int(per_sample_d);

    StopSignals signals;
    // A state's particles are where its run took them; they are neither judged nor moved.
    const Overlaps overlaps = saved.has_state ? Overlaps() : FindOverlaps(*c);
    if (overlaps.pairs > 0) {
        const int first = overlaps.groups.empty() ? -1 : overlaps.groups.front();
        if (!o.relax) {
            err << "corvane: " << Place(setup, o.setup, first) << ": " << DescribeOverlaps(*c, overlaps)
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
    std::unique_ptr<AtomicFile> energy, xyz, state;
    try {
        if (!o.energy_csv.empty()) energy.reset(new AtomicFile(o.energy_csv));
        if (!o.xyz.empty()) xyz.reset(new AtomicFile(o.xyz));
        if (!o.save_state.empty()) state.reset(new AtomicFile(o.save_state));
    } catch (const std::runtime_error& e) {
        err << "corvane: " << e.what() << "\n";
        return c_cannot_write;
    }

    // One uninterrupted run. The plot samples, every interval, carry the energies of the positions
    // at their step's start; the movie-frame handshake stops the run at each multiple of the
    // interval for as long as it takes to write the trajectory frame. A continued state keeps its
    // clock and plot cadence, so its samples and frames fall where the unbroken run's would, and
    // its energy table holds this run's samples only (the first may describe the saved time: a
    // row belongs to the positions at the start of its sample's step).
    c->m_plot_interval = per_sample;
    c->m_sample_potential = true;
    if (!saved.has_state) c->SetClock(0);
    c->m_end_time = double(start_step + total_steps) * double(dt);
    const size_t first_row = saved.has_state && saved.state.series.size() > size_t(c_series_potential)
                                 ? saved.state.series[c_series_potential].x.size()
                                 : 0;
    const double end_ps = EngineToPs(c->m_end_time);
    if (xyz) {
        // A continued run's trajectory starts after the saved state, which (on the frames' grid)
        // ends the saved run's: the trajectories of a chain of runs join into the unbroken run's.
        if (!saved.has_state) xyz->Check(WriteXyzFrame(xyz->stream(), *c, 0.0));
        c->m_record_interval = float(double(per_sample) * double(dt));
        c->m_recording = true;
    }

    const auto start = std::chrono::steady_clock::now();
    if (StopSignals::Caught() == 0 && !c->Start()) {
        err << "corvane: the run's threads could not be started\n";
        return c_blew_up;
    }
    auto last_report = start;
    std::string write_failure;
    while (c->m_running) {
        if (StopSignals::Caught() != 0) break;
        if (xyz && !c->IsDrawn()) {
            // The run waits for this frame: its particles stand still until it is released.
            if (!xyz->Check(WriteXyzFrame(xyz->stream(), *c, EngineToPs(c->Time())))) {
                write_failure = xyz->Failure();
                break;  // a trajectory that cannot be written makes the run pointless
            }
            c->SetDrawn(true);
            c->CondSignal();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - last_report > std::chrono::milliseconds(500)) {
            const double t = EngineToPs(c->Time());
            err << "\r" << Fixed(t, 3) << " / " << Fixed(end_ps, 3) << " ps ("
                << int(100.0 * (t - start_ps) / (end_ps - start_ps)) << " %)" << std::flush;
            last_report = now;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (c->m_recording) {
        c->SetDrawn(true);
        c->CondSignal();
    }
    c->Stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long done = c->m_step - start_step;
    err << "\r" << Fixed(EngineToPs(c->Time()), 3) << " / " << Fixed(end_ps, 3) << " ps\n";
    if (const int sig = StopSignals::Caught()) {
        err << "corvane: stopped by " << SignalName(sig) << " at " << Fixed(EngineToPs(c->Time()), 3)
            << " ps. No output was written.\n";
        return 128 + sig;
    }
    if (!write_failure.empty()) {
        err << "corvane: " << write_failure << ". The run was stopped; no output was written.\n";
        return c_cannot_write;
    }
    if (c->m_halt != 0) {
        err << "corvane: the run blew up at " << Fixed(EngineToPs(c->m_stop_time), 3)
            << " ps: " << RunHaltCause(RunHalt(c->m_halt.load()))
            << ". Likely cause: overlapping particles or too large a time step. No output was written.\n";
        return c_blew_up;
    }
    if (energy)
        energy->Check(WriteEnergyTable(energy->stream(), c->GetNumParticles(), c->GetNumMolecules(), first_row));
    if (state) {
        // The setup as run, its length the time reached: opened in the window, the run stands at
        // its end; run again in batch mode, --time says how much further.
        SetupRecord as_run = setup;
        as_run.run.length_ps = EngineToPs(c->Time());
        const RunState now = c->Capture();
        const std::string refusal = StateRefusal(now);
        if (!refusal.empty()) {
            err << "corvane: " << o.save_state << ": " << refusal << " No output was written.\n";
            return c_blew_up;
        }
        const std::string text = FormatState(as_run, now);
        state->Check(std::fwrite(text.data(), 1, text.size(), state->stream()) == text.size());
    }
    try {
        std::vector<AtomicFile*> files;
        if (energy) files.push_back(energy.get());
        if (xyz) files.push_back(xyz.get());
        if (state) files.push_back(state.get());
        AtomicFile::CommitAll(files);
    } catch (const std::runtime_error& e) {
        err << "corvane: " << e.what() << "\n";
        return c_cannot_write;
    }
    out << o.setup << ": " << done << " steps, " << Fixed(EngineToPs(c->Time()), 3) << " ps in " << Fixed(seconds, 2)
        << " s (" << Fixed(double(done) / std::max(seconds, 1e-9), 0) << " steps/s); T = "
        << Fixed(c->GetTemperature() * 300.0, 2) << " K, T_rot = " << Fixed(c->GetRotTemperature() * 300.0, 2)
        << " K\n";
    return c_ok;
}

int ExportLammpsBatch(const std::string& setup_path, const std::string& dir, std::ostream& out, std::ostream& err) {
    if (dir.empty()) {
        err << "corvane: --export-lammps: the directory name is empty\n";
        return c_usage;
    }
    SetupRecord setup;
    std::unique_ptr<WorldController> c(new WorldController);
    try {
        // A state file exports the particles where its run left them.
        const SavedRun saved = ReadSavedRun(setup_path);
        setup = saved.setup;
        ApplySavedRun(saved, *c);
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
    // Numbers are decimal, whole and finite: "0x10", "nan", "1e400" or "12abc" are refused with
    // the option's name rather than read as something else.
    const CLI::Validator decimal(
        [](std::string& text) {
            double v = 0;
            if (!ParseNumber(text, v)) return std::string("must be a decimal number, not " + QuoteValue(text));
            if (!(v > 0)) return std::string("must be greater than 0");
            return std::string();
        },
        "NUMBER > 0");
    const CLI::Validator whole(
        [](std::string& text) {
            // An optional plus and 1 to 9 digits: every such number fits an int.
            const size_t first = !text.empty() && text[0] == '+' ? 1 : 0;
            const size_t digits = text.size() - first;
            const bool ok = digits >= 1 && digits <= 9 &&
                            std::all_of(text.begin() + long(first), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!ok) return std::string("must be a whole number, not " + QuoteValue(text));
            return std::string();
        },
        "INT");
    CLI::Option* run = app.add_option("--run", o.setup,
                                      "Run this setup file (.cvn) without a window; a state file (--save-state) "
                                      "continues its run from the saved time");
    CLI::Option* lammps =
        app.add_option("--export-lammps", export_args,
                       "Write SETUP as a LAMMPS run: DIR/system.data and DIR/in.system (units real), the same model "
                       "and starting state, to run with an established parallel engine (lmp -in in.system); DIR is "
                       "made when missing")
            ->expected(2)
            ->type_name("SETUP DIR");
    run->excludes(lammps);
    lammps->excludes(run);
    app.add_option("--time", o.time_ps,
                   "Run length in ps (default: the setup's; at most " + Fixed(c_max_run_ps, 0) +
                       "); for a state file the further length (default: up to the setup's length)")
        ->check(decimal);
    app.add_option("--threads", o.threads, "Force and integration threads (default: the setup's)")
        ->check(whole)
        ->check(CLI::Range(1, c_setup_max_threads));
    CLI::Option* energy = app.add_option("--energy", o.energy_csv,
                   "Write the energies (kJ/mol) and temperatures (K) every interval to this CSV file");
    CLI::Option* xyz = app.add_option("--xyz", o.xyz, "Write an extended-XYZ trajectory, a frame every interval, to this file");
    CLI::Option* save_state =
        app.add_option("--save-state", o.save_state,
                       "Write the setup and the run's state at its end to this state file (.cvn), which --run "
                       "continues exactly (it may be the state file being run)");
    CLI::Option* every = app.add_option("--every", o.every_ps, "Output interval in ps (default 1, or the run when shorter)")
                             ->check(decimal);
    app.add_flag("--relax", o.relax, "Move overlapping particles apart before the run instead of refusing it");
    app.set_version_flag("--version", "corvane " CORVANE_VERSION, "Print the version and exit");
    app.footer("Exit status: 0 done; 1 bad command line; 2 a setup that cannot be used; 3 the run blew up;\n"
               "4 an output that cannot be written; 130 / 143 / 129 stopped by SIGINT / SIGTERM / SIGHUP.\n"
               "Outputs appear only when the run succeeds; until then they are written to temporary\n"
               "files named .corvane-XXXXXX beside them, removed on failure or on those signals.");
    try {
        app.parse(argc, argv);
        if (run->count() == 0 && lammps->count() == 0) throw CLI::RequiredError("--run or --export-lammps");
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? c_ok : c_usage;
    }
    o.has_energy = energy->count() > 0;
    o.has_xyz = xyz->count() > 0;
    o.has_every = every->count() > 0;
    o.has_save_state = save_state->count() > 0;
    if (lammps->count()) return ExportLammpsBatch(export_args[0], export_args[1], std::cout, std::cerr);
    return RunBatch(o, std::cout, std::cerr);
}
