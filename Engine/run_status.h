// The figures of a run as the status bar shows them: how far it has come, how fast it goes and how
// long it still needs, its time step, its size and its temperatures. Fed from the window's timer
// with the wall clock; reads only what the GUI thread may read while a run goes (the clock, the
// last published sample). No window toolkit here.
#pragma once
#include <deque>
#include <string>
#include <vector>

class WorldController;

struct RunStatusFigures {
    double time_ps = 0;        // simulated time
    double end_ps = 0;         // run length
    bool at_end = false;       // the clock has reached the run's last step
    double fraction = 0;       // time_ps / end_ps, within 0 .. 1
    bool running = false;
    bool has_rate = false;     // steps_per_second and remaining_s are known
    double steps_per_second = 0;
    double remaining_s = 0;    // wall clock until the run length is reached at the current rate
    double dt_fs = 0;          // time step
    int particles = 0;
    bool has_temperatures = false;  // a plot sample has been taken in this run
    double trans_K = 0;
    double rot_K = 0;
    bool has_rotation = false;      // molecules are present (a rotational temperature exists)
    bool has_pressure = false;      // the walls have measured a pressure in this run
    double pressure_bar = 0;        // their running average
};

class RunStatus {
public:
    // A run starts (or resumes) now; wall_s is any steady clock in seconds.
    void Begin(const WorldController& c, double wall_s);
    // The figures now. While the run goes the rate is that of the last few seconds; once it has
    // ended, the rate of the whole run (from Begin to the end seen first).
    RunStatusFigures Update(const WorldController& c, double wall_s);
    // Forgets the run (time back to 0): no rate until the next Begin.
    void Clear() { m_begun = false; }

private:
    struct Mark {
        double wall_s;
        double steps;
    };
    double Steps(const WorldController& c) const;
    std::deque<Mark> m_marks;  // recent (wall, steps) pairs, oldest first
    double m_begin_wall = 0;
    double m_begin_steps = 0;
    bool m_begun = false;
    bool m_ended = false;
    double m_final_rate = 0;
};

// The status bar's texts, field by field: time / length, remaining wall time, steps/s, time step,
// particles, temperatures, pressure. Fields with nothing to show yet are empty.
std::vector<std::string> StatusTexts(const RunStatusFigures& f);
// "42 s", "3 min 05 s", "2 h 07 min".
std::string WallDuration(double seconds);
