// The state of a run as one plain value: everything the next step reads, the clock, the plot
// cadence, both random sources and the plot store. WorldController::Capture takes it between
// runs and Restore puts it back, so that a run can be continued, rewound or branched exactly.
#pragma once
#include <cstdint>
#include <vector>
#include "Engine/observables.h"
#include "Engine/plotter.h"

// Not held, because nothing carries it from one step to the next or it follows from what is held:
// - masses, reciprocal moments and the molecule map: the roster's (Restore needs the same counts);
// - the pair set-up's runs, spatial order and cell grid: laid out afresh in every run's first step
//   and ordered by a total order of the positions in every step (the last order only speeds the
//   sort up), so the sums come in the same order whatever it held before;
// - the force threads' buffers and blocked-loop scratch, the histogram's counts and the body-frame
//   angular velocities: cleared or written before they are read in every step;
// - the thermostats: the scaling, Berendsen and wall factors are formed from the temperatures of
//   the step that applies them and keep nothing;
// - movie frames: they fall on the clock's grid; the count of frames handed out numbers the
//   session's pictures, which a rewind must not overwrite;
// - the distance pacing of large systems: wall-clock timings, started afresh in every run;
// - settings (box, thermostat kind and target, threads, run length, plot and record intervals):
//   the controller's, as the setup file keeps them.
struct RunState {
    // The roster it was taken from.
    int particles = 0;
    int molecules = 0;

    // Per particle, in roster order: centre (angstrom), velocity, and the acceleration (force /
    // mass) of the last step's force phase. The next step forms its forces anew, but these belong
    // to the state and the positions they were formed at are gone.
    std::vector<float> x, y, z;
    std::vector<float> vx, vy, vz;
    std::vector<float> ax, ay, az;
    // Per molecule: orientation (w, x, y, z), angular momentum and torque (space frame).
    std::vector<float> qw, qx, qy, qz;
    std::vector<float> jx, jy, jz;
    std::vector<float> tx, ty, tz;

    // The clock: the step a run resumes from, and the time step it counts (time = step * dt).
    long long step = 0;
    float dt = 0;
    // Integration steps with molecules since the orientations were last renormalised (0 .. 100).
    int renormalise_count = 0;
    // Plot cadence: steps counted towards the next sample, and whether counting has begun (until
    // it has, a run samples its first step).
    int plot_steps = 0;
    bool plot_cadence_started = false;
    // Why the guard ended the run (RunHalt), 0 when it did not.
    int halt = 0;

    // The random sources in glibc's saved form (distributions.h): the C library's rand(), which
    // places particles and orients molecules, and the velocity generator.
    std::vector<int32_t> position_random;
    std::vector<int32_t> velocity_random;

    // The measurements' running sums: the walls' momentum since the last sample, and the
    // unfolding and origin of the mean-square displacement.
    WallImpulse walls;
    Unfolding unfold;
    // Work done from outside since the particles were built (k_B * 300 K; OutsideActions::work).
    // What the window has set (a pull, heating) is a setting and is not held.
    double external_work = 0;

    // The plot store: every series, and the last published sample (without its histogram, which
    // is the distance series whenever it counted one).
    std::vector<Plotter::Series> series;
    bool has_latest_sample = false;
    Sample latest_sample;
};

// What Capture and Restore throw when they refuse.
extern const char* const c_state_while_running;  // a run's threads exist
extern const char* const c_state_other_roster;   // particle or molecule counts differ
extern const char* const c_state_malformed;      // the record does not hold together

// Whether two records hold the same bits in every field (so a NaN equals itself and -0 differs
// from +0): the test of an exact continuation.
bool Identical(const RunState& a, const RunState& b);
