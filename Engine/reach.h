// Reaching into a run: a spring that pulls one particle towards a point, and heating or cooling
// a group at a set rate, both set by the window at any moment while the run thread steps. The
// run thread sums the work these do on the particles, so that "total energy minus external work"
// is what an isolated run keeps constant.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

class WorldController;

// What the window has set, as the run thread reads it once per step: one consistent picture
// (a particle is never pulled towards the point meant for another, a rate never applied to the
// group meant for another).
struct ReachSettings {
    int pull = -1;        // particle index, -1 none
    float target[3] = {0, 0, 0};  // angstrom, as the window gave it (the step takes it into the box)
    float spring = 0;     // k_B * 300 K per angstrom^2
    bool heating = false;
    int heat_group = -1;  // roster group, -1 the whole system
    float heat_rate = 0;  // K/ps, positive heats, negative cools
    // Heating a region instead of a group: the particles whose centres lie within heat_radius
    // (angstrom, 0 for a group) of heat_centre in each step.
    float heat_radius = 0;
    float heat_centre[3] = {0, 0, 0};
};

// One particle as the window describes it: where it is, how fast it moves and, for a molecule,
// where its dipole points (the unit vector from its heaviest site towards the middle of the
// others: water's oxygen to its hydrogens, in the box's axes).
struct ParticleLook {
    int index = -1;
    float x = 0, y = 0, z = 0;     // angstrom
    float vx = 0, vy = 0, vz = 0;  // engine velocity unit
    bool molecule = false;
    float dipole[3] = {0, 0, 0};
};
// Particle i as the particle arrays hold it now: the run thread, or anyone between runs.
ParticleLook LookAt(const WorldController& c, int i);
// "Ar #12 (group 1) at (31.2, 40.0, 18.7) A, 398 m/s", and for water ", dipole (0.12, -0.97, 0.21)";
// the index and group count from 1, as the window lists them. Empty for a look at no particle.
std::string DescribeParticle(const WorldController& c, const ParticleLook& p);

// A value handed from one writer thread (or writers that take turns under a lock) to readers
// without a lock: a sequence count, odd while a
// write is in progress, and a read that saw it change is taken again. The words are stored with
// release and loaded with acquire, so a reader that sees any word of a write also sees the odd
// count before it (no fences: ThreadSanitizer does not follow them).
template <class T>
class SeqValue {
    static_assert(std::is_trivially_copyable<T>::value, "copied word by word");
    static const std::size_t c_words = (sizeof(T) + 3) / 4;

public:
    SeqValue() { Store(T()); }
    void Store(const T& v) {
        std::uint32_t w[c_words] = {};
        std::memcpy(w, &v, sizeof(T));
        const unsigned s = m_seq.load(std::memory_order_relaxed);
        m_seq.store(s + 1, std::memory_order_relaxed);
        for (std::size_t k = 0; k < c_words; ++k) m_words[k].store(w[k], std::memory_order_release);
        m_seq.store(s + 2, std::memory_order_release);
    }
    T Load() const;

private:
    std::atomic<unsigned> m_seq{0};
    std::atomic<std::uint32_t> m_words[c_words] = {};
};

// The default spring: 1 kJ/mol/A^2. On an argon atom (40 amu) it is a harmonic pull of period
// 2 pi sqrt(m / k) = 4 ps, so a free atom reaches the point in about a ps and one in the liquid,
// held back by its cage (forces of a few kJ/mol/A), follows a point 10 A away in a few ps. At
// 10 A the spring pulls with 10 kJ/mol/A, more than a cage holds, yet it stores only 50 kJ/mol,
// and with w dt = 0.008 at argon's 5 fs step (0.0008 for water's 0.5 fs) the integrator follows
// it with room to spare: dragging a particle does not blow the run up.
const double c_default_spring_kJ_per_mol_A2 = 1.0;
// kJ/mol/A^2 in the engine's unit, k_B * 300 K per A^2 (one unit is 2.494 kJ/mol).
double SpringToEngine(double kJ_per_mol_A2);

struct OutsideActions {
    OutsideActions();

    // The window's side; any thread, at any moment.
    // Pulls particle `index` towards the point (angstrom); a point outside the box pulls towards
    // the nearest point inside it.
    void Pull(int index, float x, float y, float z);
    // Moves the point of the pull in progress (nothing when no particle is pulled).
    void MovePull(float x, float y, float z);
    void Release();
    // The spring constant in kJ/mol/A^2 (the default until set).
    void SetSpring(double kJ_per_mol_A2);
    // Heats (rate > 0) or cools (rate < 0) roster group `group` (-1 the whole system) at `rate_K_per_ps`.
    void Heat(int group, float rate_K_per_ps);
    // Heats or cools the particles within `radius` (angstrom) of the point: the region stays where
    // it was set while particles move through it.
    void HeatAround(float x, float y, float z, float radius, float rate_K_per_ps);
    void StopHeating();
    // Ends every action (Revert, a new roster).
    void ReleaseAll();
    // The particle whose look the run thread hands over after every step (-1 none): the window
    // describes a picked particle while the run moves it without reading the arrays the run writes.
    void Watch(int index) { m_watch.store(index < 0 ? -1 : index, std::memory_order_relaxed); }
    int Watching() const { return m_watch.load(std::memory_order_relaxed); }
    // The last look handed over (index -1 before the first since Watch).
    ParticleLook Watched() const { return m_look.Load(); }
    // Run thread: hands over the watched particle's look, once per step.
    void PublishWatched(const WorldController& c);

    // The run thread's side.
    // Whether anything is set: one relaxed load, so a run that nobody reaches into pays nothing else.
    bool Any() const { return m_active.load(std::memory_order_relaxed) != 0; }
    // The settings as one consistent picture (waits out a window write in progress).
    ReachSettings Read() const { return m_shared.Load(); }

    // Work done on the particles from outside since the particles were built, in k_B * 300 K,
    // double precision: the pull's force times each step's displacement, plus the kinetic energy
    // heating added (cooling removed). Run thread during a run; anyone between runs.
    double work = 0;

private:
    // Writers take the lock among themselves and change their own copy of the settings, then
    // hand the whole of it to the run thread, which never takes the lock.
    template <class F>
    void Write(F change);

    std::mutex m_write;
    ReachSettings m_settings;            // the writers' copy, under m_write
    SeqValue<ReachSettings> m_shared;    // what the run thread reads
    std::atomic<unsigned> m_active{0};  // bit 0 pulling, bit 1 heating
    std::atomic<int> m_watch{-1};
    SeqValue<ParticleLook> m_look;
};

template <class T>
T SeqValue<T>::Load() const {
    for (int tries = 0;; ++tries) {
        const unsigned s0 = m_seq.load(std::memory_order_acquire);
        if (s0 & 1u) {
            // The writer stores a few words between its two counts, unless it was descheduled.
            if (tries > 64) std::this_thread::yield();
            continue;
        }
        std::uint32_t w[c_words];
        for (std::size_t k = 0; k < c_words; ++k) w[k] = m_words[k].load(std::memory_order_acquire);
        if (m_seq.load(std::memory_order_relaxed) != s0) continue;
        T v;
        std::memcpy(&v, w, sizeof(T));
        return v;
    }
}

// The nearest point of the box [0, bx] x [0, by] x [0, bz] to p (angstrom), in place.
void TakeIntoBox(float p[3], float bx, float by, float bz);

// The run thread's two hooks (WorldController::Step).
// Adds the pull's force to the pulled particle's centre force (after the reduction, before the
// forces become accelerations) and returns the particle (-1 none); force[3] and from[3] receive
// the force and the particle's position for PullWork.
int ApplyPull(WorldController& c, const ReachSettings& s, double force[3], double from[3]);
// The pull's work over the step just integrated: force . (position now - from), before the walls.
double PullWork(const WorldController& c, int particle, const double force[3], const double from[3]);
// Scales the translational velocities of the heated group (or region) by the factor that moves its
// temperature by rate * dt; returns the kinetic energy added (negative when cooling).
double ApplyHeating(WorldController& c, const ReachSettings& s);
