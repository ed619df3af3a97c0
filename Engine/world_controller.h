// The engine's controller: run settings, the particle roster, and the machinery of a run.
//
// Threads of a run, the step protocol, what is shared outside the gate (hence atomic) and the
// movie-frame handshake are described once, in ARCHITECTURE.md ("Threads of a run").
#pragma once
#include <pthread.h>
#include <atomic>
#include <string>
#include <vector>
#include "H/Hvec3D.h"
#include "H/Hvector.h"
#include "H/smart_ptr.h"
#include "Model/atoms.h"
#include "Model/pair_kernels.h"
#include "Model/world.h"
#include "Engine/share_gate.h"
#include "Engine/distributions.h"
#include "Engine/observables.h"
#include "Engine/plotter.h"
#include "Engine/reach.h"
#include "Engine/run_guard.h"
#include "Engine/run_state.h"

class WorldController;

struct WorkerArg {
    int index;
    uint32_t seen;  // the latest opening of the gate before the run's first
    WorldController* controller;
};

// Private accumulators of one force thread, summed by the run thread after the force phase.
struct ForceBuffer {
    std::vector<float> fx, fy, fz;  // per particle
    std::vector<float> tx, ty, tz;  // per molecule
    std::vector<float> hist;        // per histogram bin
    double potential = 0;           // energy of the thread's pairs, on steps that ask for it
};

// The first particle outside a box of the given size (angstrom), tested in particle order and
// x, y, z as CheckBoundaryBox tests: its index (-1 when every particle is inside), its roster
// group, the axis (0 x, 1 y, 2 z) and the box check's message for that axis.
struct BoxOutside {
    int particle = -1;
    int group = -1;
    int axis = -1;
    const char* message = nullptr;
};
BoxOutside FindOutsideBox(const WorldController& c, float bx, float by, float bz);
// The message with the particle's group and element, e.g. "Z is outbounded (group 2, Ar)".
std::string DescribeOutside(const WorldController& c, const BoxOutside& out);

// What the run thread tells of its plot-sample steps, for whoever keeps a record of the run.
class SampleWatcher {
public:
    // Run thread, at the end of every plot-sample step (plot_steps: the cadence counter as the
    // step leaves it); the particles are the step's and nobody else writes them meanwhile.
    virtual void Sampled(const WorldController& c, int plot_steps) = 0;

protected:
    ~SampleWatcher() {}
};

class WorldController : public World {
public:
    // Most particles the roster may hold in all groups. Pairs with a cut-off cost about n per
    // step (cell lists), but the distance histogram of every plot sample counts all n(n-1)/2
    // pairs, and beyond this it leaves too few steps per second for an interactive program
    // (bench/README.md, "Particle limits").
    static const int c_max_particles = 50000;
    // Most charged particles (ions, water molecules): their Coulomb pairs act at every distance,
    // so every pair of them is computed in every step, n^2 per step.
    static const int c_max_charged = 10000;
    static constexpr const char* c_too_many_particles = "Too many particles: at most 50000 in all.";
    static constexpr const char* c_too_many_charged =
        "Too many charged particles (ions and water): at most 10000 in all, since the Coulomb force acts "
        "between every pair of them.";
    // Most groups in the roster: every change rebuilds all groups, and a setup file rebuilds the
    // roster once per group as it is read, so a thousand groups of the largest systems would take
    // many seconds to open. The same limit holds for composing and for reading files, so that
    // whatever can be saved can be opened again.
    static const int c_max_groups = 100;
    static constexpr const char* c_too_many_groups = "Too many groups: at most 100.";
    // Whether particles of this element carry charges (ions, water).
    static bool IsCharged(int element_id);
    // The message of the count limit that a roster with `total` particles, `charged` of them
    // charged, breaks; null when it breaks none.
    static const char* CountLimit(long long total, long long charged);

    // Times in controller units (c_t0 = 6.3317515e-14 s each, Model/units.h).
    // The clock is the count of steps since time zero: the time of step k is k * m_dt in double
    // precision at any length of run (a float sum of steps drifts by a percent over a couple of
    // million steps and stops growing altogether near 2^24 of them). m_time is its float copy for
    // whoever displays it.
    std::atomic<long long> m_step;
    std::atomic<float> m_time;  // simulated time, k * m_dt
    double m_end_time;          // run length
    float m_stop_time;          // when the last run stopped
    float m_dt;                 // time step
    float m_temperature;        // thermostat target, units of 300 K
    float m_box_x, m_box_y, m_box_z;  // walls at 0 and these, angstrom
    H::V::Hvector m_wx, m_wy, m_wz;
    std::vector<H::smart_ptr<Element> > m_elements;
    // The roster: particles of group g follow those of groups 0 .. g-1 once UpdateAtoms has run.
    std::vector<ParticleGroup> m_groups;
    Probability m_distribution;
    std::atomic<bool> m_running;
    // Whether a run's force and integration phases still go (cleared when the run's threads
    // are about to leave, or fail to start).
    std::atomic<bool> m_advancing;
    std::atomic<bool> m_calculating;
    // Set by the run thread when the run guard stopped the run (a RunHalt, run_guard.h); cleared
    // when the particles are rebuilt.
    std::atomic<int> m_halt;
    std::atomic<int> m_plot_interval;       // steps between plot samples
    std::atomic<float> m_record_interval;   // controller time between movie frames
    // Atomic: the window turns recording off during a run when a frame cannot be written, while
    // the run thread reads it every step.
    std::atomic<bool> m_recording;
    std::string m_record_dir;
    int m_num_threads;
    // How many nice steps below the thread that starts a run the run's threads are scheduled
    // (Linux nice values are per thread; the workers inherit the run thread's). The window sets it
    // so that its drawing and input come first while the engine keeps every cycle they leave;
    // 0 (the default) leaves the priority alone.
    int m_thread_niceness;
    // The thermostat (a Thermostat kind, Engine/thermostat.h) and the two flags the run loop tests:
    // m_thermostat_on for the kinds that rescale (DoThermostat), m_wall_thermostat for the walls'
    // factor. SetThermostat sets all three together.
    bool m_thermostat_on;
    bool m_wall_thermostat;
    int m_thermostat_mode;
    std::atomic<bool> m_drawn;
    // Where the run thread and its workers meet: the run thread opens each phase, every thread
    // takes its shares from one counter, and the run thread waits until all are done.
    ShareGate m_gate;
    pthread_t m_run_thread;
    pthread_t m_img_thread;
    pthread_mutex_t m_mutex;
    pthread_cond_t m_frame_cond;
    pthread_cond_t m_drawn_cond;
    // The run's workers: shares 1 .. N-1 of both phases (the run thread does share 0).
    std::vector<pthread_t> m_workers;

    // Per force thread accumulators (sized by the run thread before the first step).
    std::vector<ForceBuffer> m_force_buffers;
    // Whether this step's pair distances are counted: on plot-sample steps, as often as the
    // distance pacing below allows.
    bool m_hist_this_step;
    // Counting the distances costs n^2 per sample while the forces of cut-off systems cost n per
    // step: from c_distances_paced_from particles on, a sample counts them only when the steps
    // since the last count took at least four times what that count added, so the histogram
    // takes at most a fifth of the run (smaller systems count at every sample, as before).
    static const int c_distances_paced_from = 4000;
    struct DistancePacing {
        double plain_step_s = 0;   // a step without counting, smoothed
        double count_extra_s = 0;  // what the last count added to its step
        double since_count_s = 0;  // steps since the last count
        bool Due(int particles) const { return particles < c_distances_paced_from || since_count_s >= 4 * count_extra_s; }
        void Stepped(bool counted, double step_s);
    };
    DistancePacing m_distance_pacing;  // run thread only; starts afresh with every run
    // The run thread's record of the last plot step (run thread only; published to Plotter).
    Sample m_sample;
    // Whether plot samples carry the potential energy (summed by the force threads on sample steps
    // only; set between runs).
    std::atomic<bool> m_sample_potential{false};
    // Whether this step's potential energy is needed: the force threads then sum the energy of
    // their pairs into their buffers' `potential` in the same pass as the forces. Set by the run
    // thread before the force phase, like m_hist_this_step.
    bool m_energy_this_step = false;
    // What the integration shares do besides integrating in this step (set by the run thread
    // before the phase): sum their particles' forces (steps with nothing to measure or apply
    // between the force sums and the integration), and judge and reflect them (such steps
    // without a thermostat). The run thread does the rest of the step's work alone.
    bool m_share_forces = false;
    bool m_share_walls = false;
    // What each integration share found for the run thread (m_share_walls): the guard's sums and
    // the momentum of its reflections. One cache line or more apart.
    struct alignas(64) ShareFindings {
        GuardSums guard;
        std::vector<double> taken[3];
    };
    std::vector<ShareFindings> m_share_findings;
    // Pressure, speeds, g(r) of a pair of kinds and displacements (Engine/observables.h): the
    // window's choices and the run thread's running sums.
    Observables m_observables;
    // The window reaching into the run (Engine/reach.h): a particle pulled by a spring, a group
    // heated or cooled, and the run thread's sum of the work they did.
    OutsideActions m_reach;
    // Frames handed to the GUI in this process (counted by the frame-marking thread).
    std::atomic<long> m_frames_marked;

    WorldController();
    // Stops a run in progress and releases its threads, so destroying a running controller is safe.
    ~WorldController();

    // Starts a run. Returns false, leaving the controller idle and usable, when the handshake
    // primitives or a thread cannot be created.
    bool Start();
    void Stop();
    void SetTemperature(float t) { m_temperature = t; }
    float GetTemperature() const { return World::GetTemperature(); }
    float GetRotTemperature() const { return World::GetRotTemperature(); }
    bool IsDrawn() const { return m_drawn.load(); }
    void SetDrawn(bool d) { m_drawn.store(d); }
    void CondSignal();
    // True while a run's threads exist (running, or ended by itself and not yet joined).
    bool HasRunThreads() const { return m_run_alive; }

    // The most steps one run's clock counts: 2^53, where a double still counts every step.
    static constexpr long long c_max_steps = 1LL << 53;
    // The exact simulated time of the clock (controller units).
    double Time() const { return double(m_step.load()) * double(m_dt); }
    // The step at which a run ends: the first one at or past m_end_time, less a quarter step so
    // that a length that is a whole number of steps is not overshot by the rounding of its
    // conversion from picoseconds (at most c_max_steps; also for an infinite length).
    long long EndStep() const;
    // Sets the clock to step k (between runs): time, stop time and the step a Start resumes from.
    void SetClock(long long k);

    // The state of the run (run_state.h), taken and put back between runs; both throw a message
    // (const char*) while a run's threads exist (Stop first). Restore also refuses, changing
    // nothing, a record of other particle or molecule counts than the built roster's, or one
    // that does not hold together (array lengths, random states, counters out of range). After
    // Restore the next Start continues exactly as the run the record was taken from did. Without
    // `plots`, Restore leaves the plot store and the run thread's sample alone (a past moment
    // shown, not resumed).
    RunState Capture() const;
    void Restore(const RunState& state, bool plots = true);
    // Told of every plot-sample step by the run thread when set (between runs): the timeline
    // (timeline.h) keeps moments of the run from them.
    SampleWatcher* m_sample_watcher = nullptr;

    static void* _RunWorld(void* arg);
    static void* _Work(void* arg);
    static void* _ImgWorld(void* arg);

    // Force calculation.
    void ZeroAccel();
    void ZeroTorque();
    void GetDomain(int k, int& lo, int& hi) const;
    // The pair rows of force thread k: contiguous, disjoint, covering 0..n-1, each thread with
    // about an equal share of the n(n-1)/2 pairs.
    void GetPairDomain(int k, int& lo, int& hi) const;
    void CalcForce(int k);
    // Sums the force threads' buffers into the World accumulators and the histogram.
    void ReduceForces();
    // The same for particles lo..hi and molecules mlo..mhi only (no histogram), each sum from
    // zero: element by element the same additions in the same order as ReduceForces.
    void ReduceForces(int lo, int hi, int mlo, int mhi);
    // The potential energy of the last force phase that asked for it (m_energy_this_step): the
    // force threads' shares summed in thread order. Units k_B * 300 K, as PotentialEnergy.
    double PotentialShares() const;

    // Time integration. UpdateAtoms throws the roster's count message (const char*) before
    // changing anything when a group count is below 1 or the total exceeds c_max_particles.
    void UpdateAtoms();
    void Advance(int k);
    // Integration share k of a run's step: on plain steps (m_share_forces) first the share's
    // own forces summed from the force buffers and turned into accelerations, and on plain steps
    // without a thermostat (m_share_walls) afterwards the guard's sums and the walls of the share.
    void AdvanceShare(int k);
    void GetDomainOfMolecules(int k, int& lo, int& hi) const;
    // Integration steps with molecules since the orientations were last renormalised (every
    // 100 steps); process-wide, never reset. _iter_done counts the integration threads that
    // have finished the current step: the last one advances _iter (see Advance).
    static std::atomic<int> _iter;
    static std::atomic<int> _iter_done;

    // Thermostats and walls. SetThermostat takes a Thermostat kind (or the page's choice, its number);
    // a number that is no kind turns both flags off.
    void SetThermostat(int mode);
    void DoThermostat(int mode);
    void SetBoundingBox(float factor);
    // The walls' part of one integration share: reflects particles lo..hi with factor 1 (the
    // unfolding fitted to the roster beforehand) and lists the momentum of each reflection in
    // taken[axis], in particle order, for AddWallMomentum after the phase.
    void ReflectShare(int lo, int hi, std::vector<double> taken[3]);
    // Counts a step's reflections, momentum[axis] = sum of m |v| (the walls take (1 + factor)
    // times that), into the walls' impulse.
    void AddWallMomentum(const double momentum[3], float factor);
    void CheckBoundaryBox() const;

    // Roster. AppendAtom, InsertAtom and ChangeAtom store a copy of the group and return its
    // index; they throw a message (const char*) and change nothing when the count is below 1 or
    // the roster would exceed c_max_particles in all. Whoever makes the group validates its
    // distributions first (the forms and the setup files do).
    int AppendAtom(const ParticleGroup& group);
    int InsertAtom(int pos, const ParticleGroup& group);
    int ChangeAtom(int pos, const ParticleGroup& group);
    void DeleteAtom(int pos);
    void SetVisibleAt(int pos, bool visible);
    // The time step of a roster (engine time): the smallest of its kinds' steps, so that the
    // fastest motion is followed.
    static float TimeStepOf(const std::vector<ParticleGroup>& groups);
    // The roster group of particle i as the roster lays particles out (-1 past the last group).
    int GroupOf(int i) const;
    int GetNumMolecules() const;
    int GetNumParticles() const;
    int GetId(int i) const;
    bool IsMolecule(int i) const;
    void GetLocation(int i, H::Hvec3D<float>& p) const;
    void SetLocation(int i, const H::Hvec3D<float>& p);
    void GetglMultMatrix(int i, float m[4][4]) const;

    // Process-wide cadence counter of the run thread's plot samples (movie frames follow the
    // clock). It persists across runs; tests reset it to the state of a fresh process.
    static void ResetCadence();

    // Thread creation used by Start and the run thread; tests replace it to make creation fail.
    typedef int (*ThreadCreateFn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static ThreadCreateFn s_thread_create;

private:
    WorldController(const WorldController&) = delete;
    WorldController& operator=(const WorldController&) = delete;

    void RunLoop();
    void Step(int& num_plot);
    // The phases a run's threads meet for: forces, integration, or both one after the other
    // (plain steps); c_quit sends the workers home.
    enum Phase { c_force = 0, c_advance = 1, c_step = 2, c_quit = 3 };
    void WorkerLoop(int k, uint32_t seen);
    void RunPhase(Phase phase);
    // Takes and does shares of the phase of opening `opening` until none is left.
    void DoShares(Phase phase, uint32_t opening);
    void DoShare(Phase phase, int k);
    void HandFrame();
    // The guard's judgement of the integration shares' sums, and their reflections counted into
    // the walls' impulse (steps with m_share_walls).
    RunHalt JudgeShares() const;
    void AddShareWalls();
    // Joins an ended run's threads and releases its mutex and condition variables.
    void Reap();
    // The step the next Start resumes from: where the last run stopped, or the step nearest to
    // m_stop_time when that was set directly.
    long long ResumeStep() const;

    // The pair loop's set-up (runs, site terms, spatial order), built once per step for all
    // force threads while a run goes (m_shared_setup); outside a run each CalcForce call builds
    // its own.
    PairSetup m_pair_setup;
    bool m_shared_setup = false;
    // Whether m_pair_setup is laid out for this run (the run thread lays it out in the first
    // step; the roster does not change during a run).
    bool m_setup_laid = false;

    bool m_run_alive;      // GUI thread only: a run thread exists and has not been joined
    bool m_img_alive;      // GUI thread only: a frame-marking thread exists
    bool m_sync_alive;     // GUI thread only: m_mutex and the two conditions are initialised
    // Start-up report of the run thread: 1 all workers created, -1 failure.
    int m_start_state;
    // The processor each share keeps to (-1: any), set by Start before the run thread exists.
    std::vector<int> m_share_cpu;
    long m_frame_seq;      // frames handed out, guarded by m_mutex
    // The step the last run stopped at; a Start resumes from it unless m_stop_time was set to
    // another time directly (then from the step nearest to that time).
    long long m_stop_step = 0;
    pthread_cond_t m_start_cond;

    static bool s_cadence_started;
    static int s_num_plot;
};
