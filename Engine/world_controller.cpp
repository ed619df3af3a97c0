// Controller life cycle, the run thread and its workers, and the frame handshake.
#include "Engine/world_controller.h"
#include <chrono>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sched.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include "Engine/measurements.h"
#include "Engine/run_guard.h"
#include "Model/units.h"

namespace {

// The processors the calling thread may run on (the run's threads inherit them).
std::vector<int> AllowedCpus() {
    std::vector<int> cpus;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    return cpus;
}

// Keeps the calling thread on one processor (a hint: failure changes only the speed).
void KeepTo(int cpu) {
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

} // namespace

bool WorldController::s_cadence_started = false;
int WorldController::s_num_plot = 0;
WorldController::ThreadCreateFn WorldController::s_thread_create = &pthread_create;

WorldController::WorldController()
    : m_step(0), m_time(0), m_end_time(0), m_stop_time(0), m_dt(0), m_temperature(1.0f), m_box_x(100), m_box_y(100),
      m_box_z(100), m_running(false), m_advancing(false), m_calculating(false), m_halt(0), m_plot_interval(30),
      m_record_interval(1.0f), m_recording(false), m_num_threads(1), m_thread_niceness(0), m_thermostat_on(false),
      m_wall_thermostat(false), m_thermostat_mode(0), m_drawn(false),
      m_run_thread(), m_img_thread(), m_mutex(), m_frame_cond(), m_drawn_cond(),
      m_hist_this_step(true), m_frames_marked(0), m_run_alive(false), m_img_alive(false), m_sync_alive(false),
      m_start_state(0), m_frame_seq(0), m_start_cond() {
    // Histogram bins at 0.0, 0.1, ..., 99.9 angstrom (positions computed in double).
    std::vector<float> bins(1000);
    for (int i = 0; i < 1000; ++i) bins[i] = float(i * 0.1);
    m_distribution.SetX(bins);
}

WorldController::~WorldController() {
    if (m_recording) {
        SetDrawn(true);
        CondSignal();
    }
    Stop();
}

long long WorldController::EndStep() const {
    const double steps = std::ceil(m_end_time / double(m_dt) - 0.25);
    if (!(steps < double(c_max_steps))) return c_max_steps;  // also an infinite or NaN length
    if (steps >= 1) return (long long)steps;
    return m_end_time > 0 ? 1 : 0;  // any length at all takes a step
}

long long WorldController::ResumeStep() const {
    // A stop time set from outside (a reset to 0) names its own step.
    if (float(double(m_stop_step) * double(m_dt)) != m_stop_time)
        return m_dt > 0 ? std::llround(double(m_stop_time) / double(m_dt)) : 0;
    return m_stop_step;
}

void WorldController::SetClock(long long k) {
    m_step = k;
    m_stop_step = k;
    m_time = float(Time());
    m_stop_time = m_time;
}

void WorldController::ResetCadence() {
    s_cadence_started = false;
    s_num_plot = 0;
}

bool WorldController::Start() {
    Reap();  // a run that ended by itself still has its threads and primitives
    const int N = m_num_threads;
    if (N < 1) return false;

    m_workers.assign(size_t(N - 1), pthread_t());

    // Handshake primitives; any failure leaves the controller idle.
    bool mutex_ok = pthread_mutex_init(&m_mutex, nullptr) == 0;
    bool frame_ok = pthread_cond_init(&m_frame_cond, nullptr) == 0;
    bool drawn_ok = pthread_cond_init(&m_drawn_cond, nullptr) == 0;
    bool start_ok = pthread_cond_init(&m_start_cond, nullptr) == 0;
    // The run's threads watch each other only while each has a processor of its own; with more
    // threads than processors a watcher would hold the processor the thread it waits for needs.
    // With a processor for every share, each share keeps to its own: a new thread starts on its
    // creator's processor, and until the scheduler moves it, a watching share would hold the
    // processor the other one needs.
    const std::vector<int> cpus = AllowedCpus();
    const bool own_processors = N <= int(std::max<size_t>(cpus.size(), 1));
    m_share_cpu.assign(size_t(N), -1);
    if (N >= 2 && own_processors)
        for (int k = 0; k < N; ++k) m_share_cpu[size_t(k)] = cpus[size_t(k)];
    m_gate.SetWatch(own_processors);
    auto release = [&]() {
        if (mutex_ok) pthread_mutex_destroy(&m_mutex);
        if (frame_ok) pthread_cond_destroy(&m_frame_cond);
        if (drawn_ok) pthread_cond_destroy(&m_drawn_cond);
        if (start_ok) pthread_cond_destroy(&m_start_cond);
        m_running = false;
        m_calculating = false;
        m_advancing = false;
    };
    if (!(mutex_ok && frame_ok && drawn_ok && start_ok)) {
        release();
        return false;
    }

    m_running = true;
    m_advancing = true;
    m_calculating = true;
    m_stop_step = ResumeStep();
    m_step = m_stop_step;
    m_time = float(Time());
    // No frame is pending when a run starts: a GUI that polls IsDrawn() must not save one.
    m_drawn = true;
    m_start_state = 0;

    if (s_thread_create(&m_run_thread, nullptr, &WorldController::_RunWorld, this) != 0) {
        release();
        return false;
    }
    // Wait until the run thread has created its workers (or failed to).
    pthread_mutex_lock(&m_mutex);
    while (m_start_state == 0) pthread_cond_wait(&m_start_cond, &m_mutex);
    const bool started = m_start_state > 0;
    pthread_mutex_unlock(&m_mutex);
    if (!started) {
        pthread_join(m_run_thread, nullptr);
        release();
        return false;
    }
    m_run_alive = true;
    m_sync_alive = true;

    if (m_recording) {
        // Without the marking thread the handshake still works; only the frame count is lost.
        m_img_alive = s_thread_create(&m_img_thread, nullptr, &WorldController::_ImgWorld, this) == 0;
    }
    return true;
}

void WorldController::Stop() {
    if (m_running) {
        m_running = false;
        m_drawn = true;
        // Release a run thread that waits for a frame.
        if (m_sync_alive) {
            pthread_mutex_lock(&m_mutex);
            pthread_cond_broadcast(&m_drawn_cond);
            pthread_mutex_unlock(&m_mutex);
        }
        Reap();
        // After the join: the run thread may have finished one more step after the flag cleared.
        m_stop_step = m_step;
        m_stop_time = m_time;
        return;
    }
    Reap();
}

void WorldController::Reap() {
    if (m_run_alive) {
        pthread_join(m_run_thread, nullptr);
        m_run_alive = false;
    }
    if (m_img_alive) {
        pthread_mutex_lock(&m_mutex);
        pthread_cond_broadcast(&m_frame_cond);
        pthread_mutex_unlock(&m_mutex);
        pthread_join(m_img_thread, nullptr);
        m_img_alive = false;
    }
    if (m_sync_alive) {
        pthread_mutex_destroy(&m_mutex);
        pthread_cond_destroy(&m_frame_cond);
        pthread_cond_destroy(&m_drawn_cond);
        pthread_cond_destroy(&m_start_cond);
        m_sync_alive = false;
    }
}

void WorldController::CondSignal() {
    if (!m_sync_alive) return;  // no run, nobody to wake
    pthread_mutex_lock(&m_mutex);
    pthread_cond_signal(&m_drawn_cond);
    pthread_mutex_unlock(&m_mutex);
}

void* WorldController::_RunWorld(void* arg) {
    static_cast<WorldController*>(arg)->RunLoop();
    pthread_exit(nullptr);
}

// The loop of worker k: it waits for the run thread to open a phase, takes shares of it until
// none is left, and waits for the next opening; c_quit sends it home. `seen` is the opening
// before the run's first, so that not even the run's last opening (c_quit) can pass it by. A
// worker whose processor was taken away misses the openings whose shares others took meanwhile.
void WorldController::WorkerLoop(int k, uint32_t seen) {
    KeepTo(m_share_cpu[size_t(k)]);
    for (;;) {
        const Phase phase = Phase(m_gate.AwaitOpen(seen));
        if (phase == c_quit) return;
        DoShares(phase, seen);
    }
}

void WorldController::DoShares(Phase phase, uint32_t opening) {
    for (int k; (k = m_gate.Take(opening)) >= 0;) {
        DoShare(phase, k);
        m_gate.Done();
    }
}

// Share k of a phase: what it computes depends on k only (its rows of pairs into force buffer k,
// its particles), never on the thread that does it.
void WorldController::DoShare(Phase phase, int k) {
    if (phase == c_force) {
        if (m_calculating) CalcForce(k);
    } else if (phase == c_advance) {
        if (m_advancing) AdvanceShare(k);
    }
}

void* WorldController::_Work(void* arg) {
    WorkerArg* a = static_cast<WorkerArg*>(arg);
    a->controller->WorkerLoop(a->index, a->seen);
    pthread_exit(nullptr);
}

// One phase on the run thread: it opens the phase, takes shares like any worker and waits until
// every share is done. A plain step is the force phase, then the integration phase: every
// share's forces are summed before any share reads them. c_quit only opens: the workers leave.
void WorldController::RunPhase(Phase phase) {
    if (phase == c_step) {
        RunPhase(c_force);
        RunPhase(c_advance);
        return;
    }
    const uint32_t opening = m_gate.Open(phase, phase == c_quit ? 0 : m_num_threads);
    if (phase == c_quit) return;
    DoShares(phase, opening);
    m_gate.AwaitDone();
}

void* WorldController::_ImgWorld(void* arg) {
    WorldController* c = static_cast<WorldController*>(arg);
    pthread_mutex_lock(&c->m_mutex);
    while (c->m_running) {
        pthread_cond_wait(&c->m_frame_cond, &c->m_mutex);
        c->m_frames_marked = c->m_frame_seq;
    }
    pthread_mutex_unlock(&c->m_mutex);
    pthread_exit(nullptr);
}

void WorldController::RunLoop() {
    if (m_thread_niceness > 0) {
        // Before the workers exist, so that they inherit it. Failure changes only who waits.
        const id_t tid = id_t(syscall(SYS_gettid));
        errno = 0;
        const int nice_now = getpriority(PRIO_PROCESS, tid);
        if (errno == 0) setpriority(PRIO_PROCESS, tid, std::min(19, nice_now + m_thread_niceness));
    }
    if (!s_cadence_started) {
        s_num_plot = m_plot_interval;
        s_cadence_started = true;
    }
    const int N = m_num_threads;
    m_force_buffers.resize(N);
    m_share_findings.resize(size_t(N));
    std::vector<WorkerArg> args(static_cast<size_t>(N));
    const uint32_t seen = m_gate.Latest();
    int created = 0;
    bool ok = true;
    for (int k = 1; k < N; ++k) {
        args[size_t(k)] = WorkerArg{k, seen, this};
        if (s_thread_create(&m_workers[size_t(k - 1)], nullptr, &WorldController::_Work, &args[size_t(k)]) != 0) {
            ok = false;
            break;
        }
        ++created;
    }
    if (ok) KeepTo(m_share_cpu[0]);
    if (!ok) {
        // No run: the workers that did start are sent home below.
        m_calculating = false;
        m_advancing = false;
        m_running = false;
    }
    pthread_mutex_lock(&m_mutex);
    m_start_state = ok ? 1 : -1;
    pthread_cond_signal(&m_start_cond);
    pthread_mutex_unlock(&m_mutex);

    if (ok) {
        int num_plot = s_num_plot;
        m_shared_setup = true;
        m_setup_laid = false;
        m_distance_pacing = DistancePacing();
        BeginDisplacements(*this, m_observables);
        while (m_running) Step(num_plot);
        m_shared_setup = false;
        s_num_plot = num_plot;

        m_calculating = false;
        m_advancing = false;
    }
    RunPhase(c_quit);
    for (int k = 0; k < created; ++k) pthread_join(m_workers[size_t(k)], nullptr);
}

void WorldController::DistancePacing::Stepped(bool counted, double step_s) {
    if (counted) {
        count_extra_s = std::max(0.0, step_s - plain_step_s);
        since_count_s = 0;
        return;
    }
    plain_step_s = plain_step_s > 0 ? 0.9 * plain_step_s + 0.1 * step_s : step_s;
    since_count_s += step_s;
}

void WorldController::Step(int& num_plot) {
    const auto step_start = std::chrono::steady_clock::now();
    const int plot_interval = m_plot_interval;
    // "At least", not "equal": the preferences may lower the interval below the steps already
    // counted, and an equality test would then never sample again.
    const bool sample = (num_plot >= plot_interval);
    m_hist_this_step = sample && m_distance_pacing.Due(GetNumParticles());
    // Only sample steps pay for the energy; the force shares read the flag after the phase opens.
    m_energy_this_step = sample && m_sample_potential.load(std::memory_order_relaxed);
    const double time_before = Time();
    // The window's actions, read once: one relaxed load when there are none.
    const bool reach = m_reach.Any();
    const ReachSettings acts = reach ? m_reach.Read() : ReachSettings();
    // The work from outside up to this step's positions, where the sample's energies are taken.
    const double work_before = m_reach.work;
    // Whether this step ends on a movie frame: one at each multiple k r of the record interval r
    // that the clock reaches, in the step nearest to it. Taken from the clock rather than from a
    // sum of steps, so the frames keep to k r over any number of frames (a float sum of steps
    // slips a step every few frames) and a resumed run continues on the same grid.
    const double r = m_record_interval, t_after = double(m_step.load() + 1) * double(m_dt), half = 0.5 * double(m_dt);
    const bool frame = m_recording && r > 0 && std::floor((t_after + half) / r) > std::floor((t_after - half) / r);
    // A plain step (nothing measured, pulled, heated or recorded) leaves the summing of the
    // forces to the integration shares, each for its own particles, and without a thermostat
    // also the guard's sums and the walls: what a processor wrote it reads again itself.
    m_share_forces = !sample && !reach && !frame;
    m_share_walls = m_share_forces && !m_thermostat_on && !m_wall_thermostat;

    // 1. Clear the accumulators (on a plain step the integration shares do).
    if (!m_share_forces) {
        ZeroAccel();
        ZeroTorque();
    }
    m_distribution.ResetData();

    // 2. Force phase; the force threads build the pair loop's set-up first, together. The roster
    // does not change during a run, so only its first step lays the set-up out.
    if (m_setup_laid) {
        m_pair_setup.Relayout();
    } else {
        m_pair_setup.Layout(m_elements);
        m_setup_laid = true;
    }
    m_pair_setup.BeginShare();
    double virial = 0, kinetic_before = 0, rot_kinetic_before = 0;
    double pull_force[3] = {0, 0, 0}, pull_from[3] = {0, 0, 0};
    int pulled = -1;
    if (m_share_forces) {
        // A plain step: the run thread has nothing to do between the phases, so it opens them
        // one after the other (3 and 4 in the shares).
        if (m_share_walls) m_observables.unfold.Fit(m_num);
        RunPhase(c_step);
    } else {
        RunPhase(c_force);
        ReduceForces();
        // The virial of the forces between particles, before they become accelerations.
        if (sample) virial = CentreVirial(*this);
        // The kinetic energies before the step, for the sample's energies (see Sample).
        if (sample) {
            kinetic_before = TranslationalKineticEnergy();
            rot_kinetic_before = RotationalKineticEnergy();
        }

        // The pull: an outside force on the pulled particle's centre, after the forces between
        // particles were summed (and their virial taken), before forces become accelerations.
        if (reach) pulled = ApplyPull(*this, acts, pull_force, pull_from);

        // 3. Forces to accelerations.
        m_fx = m_fx / m_mass;
        m_fy = m_fy / m_mass;
        m_fz = m_fz / m_mass;

        // 4. Integration phase.
        RunPhase(c_advance);
    }
    // The kinetic energies after the step, before a thermostat rescales the velocities: the
    // sample's energies describe the state the integrator made (under a bath the rescaled
    // velocities belong to the next step's state).
    double kinetic_after = 0, rot_kinetic_after = 0;
    if (sample) {
        kinetic_after = TranslationalKineticEnergy();
        rot_kinetic_after = RotationalKineticEnergy();
    }

    // The pull's work over the step's own displacement, before the walls reflect anyone.
    if (pulled >= 0) m_reach.work += PullWork(*this, pulled, pull_force, pull_from);

    // 5. Clock.
    m_step = m_step + 1;
    m_time = float(Time());

    // The guard: a state that is no longer finite or physical ends the run here, before it can
    // reach the thermostats, a plot sample or a movie frame.
    // On a plain step without a thermostat the shares have summed the guard's figures and
    // already reflected their particles at the walls; a halted run keeps those reflections.
    const RunHalt halt = m_share_walls ? JudgeShares() : CheckRunState(*this);
    if (halt != RunHalt::None) {
        m_halt = int(halt);
        m_stop_step = m_step;
        m_stop_time = m_time;
        m_running = false;
        return;
    }

    // 6. Thermostat, then heating or cooling (after the guard, which judges it in the next step).
    if (m_thermostat_on) DoThermostat(m_thermostat_mode);
    if (reach && acts.heating) m_reach.work += ApplyHeating(*this, acts);

    // 7. Wall factor, clamped to [0.5, 1.2] (NaN becomes 0.5).
    float f = 1.0f;
    if (m_wall_thermostat) {
        f = std::sqrt(m_temperature / World::GetTemperature());
        if (!(double(f) > 0.5)) f = 0.5f;
        if (!(double(f) < 1.2)) f = 1.2f;
    }

    // 8. Plot sample.
    if (sample) {
        Sample& s = m_sample;
        s.time_ps = EngineToPs(Time());
        s.trans_temperature = World::GetTemperature() * 300;
        s.rot_temperature = World::GetRotTemperature() * 300;
        s.energy_time_ps = EngineToPs(time_before);
        s.trans_kinetic = 0.5 * (kinetic_before + kinetic_after);
        s.rot_kinetic = 0.5 * (rot_kinetic_before + rot_kinetic_after);
        s.has_potential = m_energy_this_step;
        s.potential = m_energy_this_step ? PotentialShares() : 0;
        s.external_work = work_before;
        s.has_distances = m_hist_this_step;
        if (m_hist_this_step) {
            s.distance_bins = m_distribution.m_bins;
            s.distance_counts = m_distribution.m_data;
        }
        SamplePressure(*this, m_observables, virial, s);
        SampleSpeeds(*this, m_observables, s);
        SamplePairDistances(*this, m_observables, s);
        SampleDisplacements(*this, m_observables, s);
        Plotter::Publish(s);
        num_plot = 0;
    }
    num_plot = num_plot + 1;
    m_distance_pacing.Stepped(m_hist_this_step,
                              std::chrono::duration<double>(std::chrono::steady_clock::now() - step_start).count());

    // 9. Movie frame.
    if (frame) HandFrame();

    // 10. Walls (on a plain step without a thermostat the shares reflected their particles).
    if (m_share_walls)
        AddShareWalls();
    else
        SetBoundingBox(f);
    // The particle the window describes, as this step leaves it.
    m_reach.PublishWatched(*this);
    // The step as it leaves it, for a record of the run (the timeline's moments).
    if (sample && m_sample_watcher) m_sample_watcher->Sampled(*this, num_plot);

    // 11. End of run.
    if (m_step >= EndStep()) {
        m_stop_step = m_step;
        m_stop_time = m_time;
        m_running = false;
    }
}

RunHalt WorldController::JudgeShares() const {
    GuardSums total;
    const int N = std::min(int(m_share_findings.size()), m_num_threads);
    for (int k = 0; k < N; ++k) {
        total.kinetic += m_share_findings[size_t(k)].guard.kinetic;
        total.bound += m_share_findings[size_t(k)].guard.bound;
    }
    return JudgeRunState(*this, total);
}

// The momentum of the shares' reflections, added axis by axis in particle order as
// SetBoundingBox adds it, so the walls' impulse has the same bits.
void WorldController::AddShareWalls() {
    double momentum[3] = {0, 0, 0};
    const int N = std::min(int(m_share_findings.size()), m_num_threads);
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < N; ++k)
            for (double p : m_share_findings[size_t(k)].taken[a]) momentum[a] += p;
    AddWallMomentum(momentum, 1.0f);
}

void WorldController::HandFrame() {
    pthread_mutex_lock(&m_mutex);
    ++m_frame_seq;
    m_drawn = false;
    pthread_cond_signal(&m_frame_cond);
    while (!m_drawn && m_running) pthread_cond_wait(&m_drawn_cond, &m_mutex);
    pthread_mutex_unlock(&m_mutex);
}
