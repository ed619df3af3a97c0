/*
 * Turns the controller's clock, step counter, latest plot sample and wall pressure into status-bar
 * figures, and those figures into the bar's seven texts. RunStatus keeps (wall time, steps) marks
 * between Begin and Update: while a run goes, the rate comes from the marks of the last few
 * seconds; once it stops, the whole run's rate is computed once and reused. Until Begin, or after
 * Clear, Update leaves the rate unknown.
 */
#include "Engine/run_status.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include "Engine/observables.h"
#include "Engine/plotter.h"
#include "Engine/world_controller.h"
#include "Model/units.h"

namespace {
// The rate is taken over the last seconds of wall clock: long enough to smooth the timer's
// jitter, short enough to follow a change (a thermostat, another program taking a processor).
const double c_rate_window_s = 3.0;


// The second value is passed even to one-value formats, which ignore it; output longer than 95
// characters is cut.
std::string Format(const char* format, double a, double b = 0) {
    char buf[96];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}
} // namespace

double RunStatus::Steps(const WorldController& c) const {
    return double(c.m_step.load());
}

void RunStatus::Begin(const WorldController& c, double wall_s) {
    m_marks.clear();
    m_begin_wall = wall_s;
    m_begin_steps = Steps(c);
    m_marks.push_back(Mark{wall_s, m_begin_steps});
    m_begun = true;
    m_ended = false;
    m_final_rate = 0;
}

RunStatusFigures RunStatus::Update(const WorldController& c, double wall_s) {
    RunStatusFigures f;
    f.time_ps = EngineToPs(c.Time());
    f.at_end = c.m_step.load() >= c.EndStep();
    f.end_ps = EngineToPs(c.m_end_time);
    // A zero run length gives 0 instead of dividing by zero; 5 ps of a 2 ps run clamps to 1.
    f.fraction = f.end_ps > 0 ? std::min(1.0, std::max(0.0, f.time_ps / f.end_ps)) : 0;
    f.running = c.m_running.load();
    // Without particles there is no time step (the engine's placeholder is huge).
    if (c.GetNumParticles() > 0) f.dt_fs = double(c.m_dt) * double(c_t0) * 1e15;
    f.particles = c.GetNumParticles();
    f.has_rotation = c.GetNumMolecules() > 0;
    Sample s;
    if (Plotter::Latest(s)) {
        f.has_temperatures = true;
        f.trans_K = s.trans_temperature;
        f.rot_K = s.rot_temperature;
    }
    f.has_pressure = RunningPressure(f.pressure_bar);
    if (!m_begun) return f;
    const double steps = Steps(c);
    if (f.running && !m_ended) {
        m_marks.push_back(Mark{wall_s, steps});
        while (m_marks.size() > 2 && wall_s - m_marks[1].wall_s >= c_rate_window_s) m_marks.pop_front();
        const Mark& first = m_marks.front();
        const double dt_wall = wall_s - first.wall_s;
        // 600 steps over 3 s gives 200 steps/s, and 1000 steps left then give 5 s.
        if (dt_wall > 0.2 && steps > first.steps) {
            f.has_rate = true;
            f.steps_per_second = (steps - first.steps) / dt_wall;
            const double left_steps = std::max(0.0, double(c.EndStep() - c.m_step.load()));
            f.remaining_s = left_steps / f.steps_per_second;
        }
        return f;
    }
    // Ended: the whole run's rate, fixed when the end is first seen.
    if (!m_ended) {
        m_ended = true;
        const double dt_wall = wall_s - m_begin_wall;
        // No elapsed time or no progress leaves the rate 0, so no rate is shown.
        m_final_rate = dt_wall > 0 && steps > m_begin_steps ? (steps - m_begin_steps) / dt_wall : 0;
    }
    if (m_final_rate > 0) {
        f.has_rate = true;
        f.steps_per_second = m_final_rate;
        f.remaining_s = 0;
    }
    return f;
}

std::string WallDuration(double seconds) {
    // NaN fails the first test.
    if (!(seconds >= 0) || !std::isfinite(seconds)) return "";
    const long s = long(std::lround(seconds));
    char buf[48];
    // Rounding comes first, so 3599.6 s shows as "1 h 00 min".
    if (s < 60)
        std::snprintf(buf, sizeof buf, "%ld s", s);
    else if (s < 3600)
        std::snprintf(buf, sizeof buf, "%ld min %02ld s", s / 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld h %02ld min", s / 3600, (s % 3600) / 60);
    return buf;
}

std::vector<std::string> StatusTexts(const RunStatusFigures& f) {
    std::vector<std::string> t(7);
    t[0] = Format("%.3f / %.3f ps", f.time_ps, f.end_ps);
    // The two lines exclude each other by running; a run stopped short of its end shows nothing
    // here.
    if (f.has_rate && f.running) t[1] = WallDuration(f.remaining_s) + " left";
    if (!f.running && f.end_ps > 0 && f.at_end) t[1] = "done";
    if (f.has_rate) t[2] = Format("%.0f steps/s", f.steps_per_second);
    if (f.dt_fs > 0) t[3] = Format("dt %.2f fs", f.dt_fs);
    t[4] = std::to_string(f.particles) + (f.particles == 1 ? " particle" : " particles");
    if (f.has_temperatures)
        t[5] = f.has_rotation ? Format("T %.1f K, rot. %.1f K", f.trans_K, f.rot_K) : Format("T %.1f K", f.trans_K);
    // Three significant digits from a droplet's hundredths of a bar to a dense liquid's thousands.
    if (f.has_pressure)
        t[6] = std::fabs(f.pressure_bar) >= 100 ? Format("P %.0f bar", f.pressure_bar) : Format("P %.3g bar", f.pressure_bar);
    return t;
}
