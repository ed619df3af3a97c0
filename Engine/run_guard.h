// The run's guard against a state that is no longer a simulation: velocities or angular momenta
// that are not finite numbers, or temperatures beyond any the force models describe. A run
// reaching such a state stops itself (the run loop asks after every step), and the window says
// when and why instead of showing particles that vanish and plots that go blank.
#pragma once

class World;

// Why a run was halted by the guard. None while the state is sound.
enum class RunHalt { None = 0, NotFinite = 1, TooHot = 2 };

const double c_guard_max_kelvin = 1e6;

// Checks the state in one pass over the particles and one over the molecules (no allocation).
// Rotation is first judged by the bound |L|^2 / I_min of its temperature, which needs no
// rotation into the body frame; the exact rotational temperature is taken only when the bound
// passes the limit.
RunHalt CheckRunState(const World& w);

// The same in parts, for threads that each take a range of particles and one of molecules:
// the sums of each range, then the judgement of their totals.
struct GuardSums {
    double kinetic = 0;  // m v^2 of the particles
    double bound = 0;    // |L|^2 / I_min of the molecules
};
GuardSums GuardSumsOf(const World& w, int lo, int hi, int mlo, int mhi);
RunHalt JudgeRunState(const World& w, const GuardSums& total);

// The cause as the log line and the dialog name it.
const char* RunHaltCause(RunHalt h);
