// The run's guard against a state that is no longer a simulation: velocities or angular momenta
// that are not finite numbers, or temperatures beyond any the force models describe. A run
// reaching such a state stops itself (the run loop asks after every step), and the window says
// when and why instead of showing particles that vanish and plots that go blank.
//
// Criterion: the translational or the rotational temperature is not finite, or exceeds
// c_guard_max_kelvin. At 1e6 K an argon atom moves about 0.1 angstrom in a 5 fs step and an ion
// about 0.1 angstrom in 1 fs, the limit of what the fixed time steps integrate; far below any
// blow-up (which grows through 1e10 K within a few hundred steps), far above any state our force
// fields describe, and above anything the thermostats target.
#pragma once

class World;

// Why a run was halted by the guard. None while the state is sound.
enum class RunHalt { None = 0, NotFinite = 1, TooHot = 2 };

const double c_guard_max_kelvin = 1e6;

// Checks the state in one pass over the particles and one over the molecules (no allocation).
// `kelvin` receives the larger of the two temperatures, in K (not finite for NotFinite).
RunHalt CheckRunState(const World& w, double& kelvin);

// The log line and dialog text for a halt at simulated time `ps`.
const char* RunHaltCause(RunHalt h);
