// Controller life cycle, the run thread and its workers, and the frame handshake.
#include "Engine/world_controller.h"
#include <chrono>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include "Engine/measurements.h"
#include "Engine/run_guard.h"
#include "Model/units.h"

bool WorldController::s_cadence_started = false;
int WorldController::s_num_plot = 0;
WorldController::ThreadCreateFn WorldController::s_thread_create = &pthread_create;

WorldController::WorldController()
    : m_step(0), m_time(0), m_end_time(0), m_stop_time(0), m_dt(0), m_temperature(1.0f), m_box_x(100), m_box_y(100),
      m_box_z(100), m_running(false), m_advancing(false), m_calculating(false), m_halt(0), m_plot_interval(30),
      m_record_interval(1.0f), m_recording(false), m_num_threads(1), m_thread_niceness(0), m_thermostat_on(false),
      m_wall_thermostat(false), m_thermostat_mode(0), m_drawn(false), m_force_barrier(nullptr),
      m_advance_barrier(nullptr), m_run_thread(), m_img_thread(), m_mutex(), m_frame_cond(), m_drawn_cond(),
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

    m_force_threads.assign(N, pthread_t());
    m_advance_threads.assign(N, pthread_t());

    // Handshake primitives and barriers; any failure leaves the controller idle.
    bool mutex_ok = pthread_mutex_init(&m_mutex, nullptr) == 0;
    bool frame_ok = pthread_cond_init(&m_frame_cond, nullptr) == 0;
    bool drawn_ok = pthread_cond_init(&m_drawn_cond, nullptr) == 0;
    bool start_ok = pthread_cond_init(&m_start_cond, nullptr) == 0;
    m_force_barrier = barrier_init(N + 1);
    m_advance_barrier = barrier_init(N + 1);
    auto release = [&]() {
        barrier_destroy(m_force_barrier);
        barrier_destroy(m_advance_barrier);
        m_force_barrier = m_advance_barrier = nullptr;
        if (mutex_ok) pthread_mutex_destroy(&m_mutex);
        if (frame_ok) pthread_cond_destroy(&m_frame_cond);
        if (drawn_ok) pthread_cond_destroy(&m_drawn_cond);
        if (start_ok) pthread_cond_destroy(&m_start_cond);
        m_running = false;
        m_calculating = false;
        m_advancing = false;
    };
    if (!(mutex_ok && frame_ok && drawn_ok && start_ok && m_force_barrier && m_advance_barrier)) {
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
        barrier_destroy(m_force_barrier);
        barrier_destroy(m_advance_barrier);
        m_force_barrier = m_advance_barrier = nullptr;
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

// The loop of a worker (force or integration thread) with thread id `id` of the run's turns.
// The flag is tested only right after the opening passage: testing it at the top of the loop as
// well would race with the run thread clearing it, and a worker that left early would leave the
// run thread waiting at the barrier forever. A worker that finds the flag clear arrives at the
// closing passage with the run thread, passes its processor turn on and leaves.
void WorldController::WorkerLoop(barrier_t* b, const std::atomic<bool>& flag, int id, void (WorldController::*work)(int), int k) {
    m_turns.Place(id);
    if (!m_turns.Begin(id)) return;
    for (;;) {
        const int open = barrier_arrive(b, 0);
        if (open < 0 || !m_turns.AfterOpen(id) || barrier_await(b, open) < 0) return;
        const bool working = flag;
        if (working) (this->*work)(k);
        const int close = barrier_arrive(b, 0);
        if (close < 0) return;
        if (!working) {
            m_turns.Leave(id);
            return;
        }
        if (!m_turns.AfterClose(id) || barrier_await(b, close) < 0) return;
    }
}

void* WorldController::_CalcForce(void* arg) {
    WorkerArg* a = static_cast<WorkerArg*>(arg);
    WorldController* c = a->controller;
    c->WorkerLoop(c->m_force_barrier, c->m_calculating, c->m_turns.ForceId(a->index), &WorldController::CalcForce, a->index);
    pthread_exit(nullptr);
}

void* WorldController::_Advance(void* arg) {
    WorkerArg* a = static_cast<WorkerArg*>(arg);
    WorldController* c = a->controller;
    c->WorkerLoop(c->m_advance_barrier, c->m_advancing, c->m_turns.AdvanceId(a->index), &WorldController::Advance, a->index);
    pthread_exit(nullptr);
}

// The run thread's two passages of one phase: the opening one releases the workers (and, when
// the run thread shares a processor with some of them, lends it to them until they have
// finished), the closing one waits for all of them.
void WorldController::RunPhase(barrier_t* b, bool force_phase) {
    const int open = barrier_arrive(b, 0);
    m_turns.RunAfterOpen(force_phase);
    barrier_await(b, open);
    barrier_wait(b, 0);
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
    WorkerArg* force_args = new WorkerArg[N];
    WorkerArg* advance_args = new WorkerArg[N];
    int created_force = 0, created_advance = 0;
    bool ok = m_turns.Init(N);
    for (int k = 0; k < N && ok; ++k) {
        force_args[k] = WorkerArg{k, this};
        advance_args[k] = WorkerArg{k, this};
        if (s_thread_create(&m_force_threads[k], nullptr, &WorldController::_CalcForce, &force_args[k]) != 0) {
            ok = false;
            break;
        }
        ++created_force;
        if (s_thread_create(&m_advance_threads[k], nullptr, &WorldController::_Advance, &advance_args[k]) != 0) {
            ok = false;
            break;
        }
        ++created_advance;
    }
    if (!ok) {
        // The barriers can never fill: release the workers that did start.
        m_calculating = false;
        m_advancing = false;
        m_running = false;
        barrier_break(m_force_barrier);
        barrier_break(m_advance_barrier);
        m_turns.Break();
    } else {
        m_turns.Place(CpuTurns::RunId());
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

        // Shutdown: clear each flag before the first of two passages, so a released worker finds
        // it clear, does no work, arrives at the second passage with us and leaves its loop.
        m_calculating = false;
        RunPhase(m_force_barrier, true);
        m_advancing = false;
        RunPhase(m_advance_barrier, false);
    }
    for (int k = 0; k < created_force; ++k) pthread_join(m_force_threads[k], nullptr);
    for (int k = 0; k < created_advance; ++k) pthread_join(m_advance_threads[k], nullptr);
    m_turns.Destroy();
    delete[] force_args;
    delete[] advance_args;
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
    // Only sample steps pay for the energy; the force threads read the flag after the barrier.
    m_energy_this_step = sample && m_sample_potential.load(std::memory_order_relaxed);
    const double time_before = Time();
    // The window's actions, read once: one relaxed load when there are none.
    const bool reach = m_reach.Any();
    const ReachSettings acts = reach ? m_reach.Read() : ReachSettings();
    // The work from outside up to this step's positions, where the sample's energies are taken.
    const double work_before = m_reach.work;

    // 1. Clear the accumulators.
    ZeroAccel();
    ZeroTorque();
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
    RunPhase(m_force_barrier, true);
    ReduceForces();
    // The virial of the forces between particles, before they become accelerations.
    const double virial = sample ? CentreVirial(*this) : 0;
    // The kinetic energies before the step, for the sample's energies (see Sample).
    double kinetic_before = 0, rot_kinetic_before = 0;
    if (sample) {
        kinetic_before = TranslationalKineticEnergy();
        rot_kinetic_before = RotationalKineticEnergy();
    }

    // The pull: an outside force on the pulled particle's centre, after the forces between
    // particles were summed (and their virial taken), before forces become accelerations.
    double pull_force[3] = {0, 0, 0}, pull_from[3] = {0, 0, 0};
    const int pulled = reach ? ApplyPull(*this, acts, pull_force, pull_from) : -1;

    // 3. Forces to accelerations.
    m_fx = m_fx / m_mass;
    m_fy = m_fy / m_mass;
    m_fz = m_fz / m_mass;

    // 4. Integration phase.
    RunPhase(m_advance_barrier, false);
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
    const RunHalt halt = CheckRunState(*this);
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
    // One frame at each multiple k r of the record interval r that the clock reaches, in the step
    // nearest to it. Taken from the clock rather than from a sum of steps, so the frames keep to
    // k r over any number of frames (a float sum of steps slips a step every few frames) and a
    // resumed run continues on the same grid.
    const double r = m_record_interval, t = Time(), half = 0.5 * double(m_dt);
    if (m_recording && r > 0 && std::floor((t + half) / r) > std::floor((t - half) / r)) HandFrame();

    // 10. Walls.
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

void WorldController::HandFrame() {
    pthread_mutex_lock(&m_mutex);
    ++m_frame_seq;
    m_drawn = false;
    pthread_cond_signal(&m_frame_cond);
    while (!m_drawn && m_running) pthread_cond_wait(&m_drawn_cond, &m_mutex);
    pthread_mutex_unlock(&m_mutex);
}
