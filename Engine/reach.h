// Reaching into a run: a spring that pulls one particle towards a point, and heating or cooling
// a group at a set rate, both set by the window at any moment while the run thread steps. The
// run thread sums the work these do on the particles, so that "total energy minus external work"
// is what an isolated run keeps constant.
#pragma once
#include <atomic>
#include <mutex>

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
    void StopHeating();
    // Ends every action (Revert, a new roster).
    void ReleaseAll();

    // The run thread's side.
    // Whether anything is set: one relaxed load, so a run that nobody reaches into pays nothing else.
    bool Any() const { return m_active.load(std::memory_order_relaxed) != 0; }
    // The settings as one consistent picture (waits out a window write in progress).
    ReachSettings Read() const;

    // Work done on the particles from outside since the particles were built, in k_B * 300 K,
    // double precision: the pull's force times each step's displacement, plus the kinetic energy
    // heating added (cooling removed). Run thread during a run; anyone between runs.
    double work = 0;

private:
    // Writers take the lock among themselves; the run thread never takes it. The fields are
    // guarded for the reader by a sequence count: odd while a write is in progress, and a read
    // that saw it change is taken again.
    template <class F>
    void Write(F change);

    std::mutex m_write;
    std::atomic<unsigned> m_seq{0};
    std::atomic<unsigned> m_active{0};  // bit 0 pulling, bit 1 heating
    std::atomic<int> m_pull{-1};
    std::atomic<float> m_tx{0}, m_ty{0}, m_tz{0};
    std::atomic<float> m_spring;
    std::atomic<int> m_heat_group{-1};
    std::atomic<float> m_heat_rate{0};
    std::atomic<bool> m_heating{false};
};

// The nearest point of the box [0, bx] x [0, by] x [0, bz] to p (angstrom), in place.
void TakeIntoBox(float p[3], float bx, float by, float bz);

// The run thread's two hooks (WorldController::Step).
// Adds the pull's force to the pulled particle's centre force (after the reduction, before the
// forces become accelerations) and returns the particle (-1 none); force[3] and from[3] receive
// the force and the particle's position for PullWork.
int ApplyPull(WorldController& c, const ReachSettings& s, double force[3], double from[3]);
// The pull's work over the step just integrated: force . (position now - from), before the walls.
double PullWork(const WorldController& c, int particle, const double force[3], const double from[3]);
// Scales the translational velocities of the heated group by the factor that moves its
// temperature by rate * dt; returns the kinetic energy added (negative when cooling).
double ApplyHeating(WorldController& c, const ReachSettings& s);
