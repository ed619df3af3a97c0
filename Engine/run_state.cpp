// Taking a run's state and putting it back (WorldController::Capture and Restore), and the
// bitwise comparison of two records.
#include "Engine/run_state.h"
#include <algorithm>
#include <cstring>
#include "Engine/distributions.h"
#include "Engine/run_guard.h"
#include "Engine/world_controller.h"

// Capture and Restore throw these as plain C strings, each before anything is read or written.
const char* const c_state_while_running = "The state of a run can be taken or restored only between runs.";
const char* const c_state_other_roster =
    "The run state belongs to another roster: its particle or molecule count differs.";
const char* const c_state_malformed = "The run state does not hold together.";

namespace {

// Compares the bytes of one value, so a NaN matches a NaN with the same bits and -0 differs from
// +0, unlike ==.
template <class T>
bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Sizes are compared first, and an empty pair counts as equal without calling memcmp on data
// pointers that may be null.
template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Compares field by field, because a Sample holds vectors whose bytes are heap pointers; the has_
// flags are plain bools and use ==.
bool SameBits(const Sample& a, const Sample& b) {
    return SameBits(a.time_ps, b.time_ps) && SameBits(a.trans_temperature, b.trans_temperature) &&
           SameBits(a.rot_temperature, b.rot_temperature) && SameBits(a.energy_time_ps, b.energy_time_ps) &&
           SameBits(a.trans_kinetic, b.trans_kinetic) && SameBits(a.rot_kinetic, b.rot_kinetic) &&
           a.has_potential == b.has_potential && SameBits(a.potential, b.potential) &&
           SameBits(a.external_work, b.external_work) &&
           a.has_distances == b.has_distances && SameBits(a.distance_bins, b.distance_bins) &&
           SameBits(a.distance_counts, b.distance_counts) && a.has_pressure == b.has_pressure &&
           SameBits(a.wall_pressure, b.wall_pressure) && SameBits(a.wall_pressure_axis, b.wall_pressure_axis) &&
           SameBits(a.virial_pressure, b.virial_pressure) && SameBits(a.speed_bins, b.speed_bins) &&
           SameBits(a.speed_density, b.speed_density) && SameBits(a.speed_maxwell, b.speed_maxwell) &&
           a.has_pair_distances == b.has_pair_distances && SameBits(a.pair_bins, b.pair_bins) &&
           SameBits(a.pair_g, b.pair_g) && a.has_msd == b.has_msd && SameBits(a.msd, b.msd);
}

// Copies the first count floats from the array's raw storage, which must hold at least that many;
// a count of zero or less gives an empty vector.
std::vector<float> Take(const H::V::Hvector& v, int count) {
    std::vector<float> out(size_t(std::max(0, count)));
    if (count > 0) std::memcpy(out.data(), v.data_, out.size() * sizeof(float));
    return out;
}

// Writes as many floats as the vector holds, so Restore calls it only after HoldsTogether has
// matched each length to the counts of the built arrays.
void Put(H::V::Hvector& v, const std::vector<float>& from) {
    if (!from.empty()) std::memcpy(v.data_, from.data(), from.size() * sizeof(float));
}

// Lengths, counters and random states as a record taken by Capture has them.
bool HoldsTogether(const RunState& s) {
    const size_t n = size_t(s.particles), M = size_t(s.molecules);
    // Per-particle vectors must hold exactly s.particles entries and per-molecule ones exactly
    // s.molecules, because Put and the quaternion loop index them up to those counts.
    for (const std::vector<float>* v : {&s.x, &s.y, &s.z, &s.vx, &s.vy, &s.vz, &s.ax, &s.ay, &s.az})
        if (v->size() != n) return false;
    for (const std::vector<float>* v : {&s.qw, &s.qx, &s.qy, &s.qz, &s.jx, &s.jy, &s.jz, &s.tx, &s.ty, &s.tz})
        if (v->size() != M) return false;
    if (s.step < 0 || s.step > WorldController::c_max_steps) return false;
    // The integrator renormalises when the count has reached 100 and then starts it at 1.
    if (s.renormalise_count < 0 || s.renormalise_count > 100) return false;
    if (s.plot_steps < 0) return false;
    if (s.halt != int(RunHalt::None) && s.halt != int(RunHalt::NotFinite) && s.halt != int(RunHalt::TooHot))
        return false;
    // The unfolding is either empty or three entries per particle, with image and sign of equal
    // length: for 10 particles both hold 30 entries or both hold none. An origin needs an image,
    // and has_origin must agree with whether the origin is there.
    const size_t n3 = 3 * n;
    if (s.unfold.image.size() != s.unfold.sign.size() || (!s.unfold.image.empty() && s.unfold.image.size() != n3))
        return false;
    if (s.unfold.has_origin != (s.unfold.origin.size() == n3) || (s.unfold.has_origin && s.unfold.image.empty()))
        return false;
    // Each sign must be +1 or -1; any other value is rejected.
    for (int8_t sign : s.unfold.sign)
        if (sign != 1 && sign != -1) return false;
    if (s.walls.steps < 0) return false;
    // The random states' own checks from distributions.h decide whether they can be loaded back.
    return position_random_state_valid(s.position_random) && velocity_random_state_valid(s.velocity_random);
}

} // namespace

// Compares in four blocks and returns false at the first difference: counts and per-body arrays,
// then clock, cadence, halt and random states, then measurement sums and work, then the plot
// store.
bool Identical(const RunState& a, const RunState& b) {
    if (!(a.particles == b.particles && a.molecules == b.molecules && SameBits(a.x, b.x) && SameBits(a.y, b.y) &&
          SameBits(a.z, b.z) && SameBits(a.vx, b.vx) && SameBits(a.vy, b.vy) && SameBits(a.vz, b.vz) &&
          SameBits(a.ax, b.ax) && SameBits(a.ay, b.ay) && SameBits(a.az, b.az) && SameBits(a.qw, b.qw) &&
          SameBits(a.qx, b.qx) && SameBits(a.qy, b.qy) && SameBits(a.qz, b.qz) && SameBits(a.jx, b.jx) &&
          SameBits(a.jy, b.jy) && SameBits(a.jz, b.jz) && SameBits(a.tx, b.tx) && SameBits(a.ty, b.ty) &&
          SameBits(a.tz, b.tz)))
        return false;
    // The random states are int32 vectors, so == on them is already a bitwise test; dt is a float
    // and goes through SameBits.
    if (!(a.step == b.step && SameBits(a.dt, b.dt) && a.renormalise_count == b.renormalise_count &&
          a.plot_steps == b.plot_steps && a.plot_cadence_started == b.plot_cadence_started && a.halt == b.halt &&
          a.position_random == b.position_random && a.velocity_random == b.velocity_random))
        return false;
    if (!(SameBits(a.walls.momentum, b.walls.momentum) && a.walls.steps == b.walls.steps &&
          a.unfold.image == b.unfold.image && a.unfold.sign == b.unfold.sign &&
          SameBits(a.unfold.origin, b.unfold.origin) && a.unfold.has_origin == b.unfold.has_origin &&
          SameBits(a.external_work, b.external_work)))
        return false;
    // The series must match in count, order, name and the bits of both axes.
    if (a.series.size() != b.series.size()) return false;
    for (size_t i = 0; i < a.series.size(); ++i)
        if (!(a.series[i].name == b.series[i].name && SameBits(a.series[i].x, b.series[i].x) &&
              SameBits(a.series[i].y, b.series[i].y)))
            return false;
    return a.has_latest_sample == b.has_latest_sample && SameBits(a.latest_sample, b.latest_sample);
}

// Copies each array up to the built counts m_num and m_mum, then the clock, cadence, halt, random
// sources, measurement sums, outside work and plot store, into a fresh record.
RunState WorldController::Capture() const {
    // The run thread writes the cadence counter and the particles until it has been joined.
    if (m_running || m_run_alive) throw c_state_while_running;
    RunState s;
    const int n = m_num, M = m_mum;
    s.particles = n;
    s.molecules = M;
    s.x = Take(m_x, n);
    s.y = Take(m_y, n);
    s.z = Take(m_z, n);
    s.vx = Take(m_vx, n);
    s.vy = Take(m_vy, n);
    s.vz = Take(m_vz, n);
    // The f arrays are stored as the record's accelerations, as RunState describes them.
    s.ax = Take(m_fx, n);
    s.ay = Take(m_fy, n);
    s.az = Take(m_fz, n);
    // m_q holds quaternion objects, so each of the four components is pushed into its own vector.
    for (int k = 0; k < M; ++k) {
        s.qw.push_back(m_q[k].w);
        s.qx.push_back(m_q[k].x);
        s.qy.push_back(m_q[k].y);
        s.qz.push_back(m_q[k].z);
    }
    s.jx = Take(m_jx, M);
    s.jy = Take(m_jy, M);
    s.jz = Take(m_jz, M);
    s.tx = Take(m_tx, M);
    s.ty = Take(m_ty, M);
    s.tz = Take(m_tz, M);

    s.step = ResumeStep();
    s.dt = m_dt;
    s.renormalise_count = _iter.load();
    s.plot_steps = s_num_plot;
    s.plot_cadence_started = s_cadence_started;
    s.halt = m_halt.load();

    s.position_random = position_random_state();
    s.velocity_random = velocity_random_state();

    s.walls = m_observables.walls;
    s.unfold = m_observables.unfold;
    s.external_work = m_reach.work;

    // Plotter::Copy fills the series and the latest sample through its out parameters.
    Plotter::Copy(s.series, s.has_latest_sample, s.latest_sample);
    return s;
}

// Every check comes before the first write, so a refused record leaves the controller as it was.
void WorldController::Restore(const RunState& s, bool plots) {
    if (m_running || m_run_alive) throw c_state_while_running;
    // The built particles (World's arrays) and the roster as it stands must both match: a roster
    // edited since the build no longer describes the particles the record fills in.
    long long rostered = 0;
    for (const ParticleGroup& g : m_groups) rostered += g.count;
    // The record's counts must equal the roster's totals, World's built counts and the group sum
    // alike: a record of 500 particles is refused if a group was resized to 400 after the build.
    if (s.particles != GetNumParticles() || s.particles != m_num || s.particles != rostered ||
        s.molecules != GetNumMolecules() || s.molecules != m_mum)
        throw c_state_other_roster;
    // Lengths are checked only once the counts match, so every Put below stays within the built
    // arrays.
    if (!HoldsTogether(s)) throw c_state_malformed;

    Put(m_x, s.x);
    Put(m_y, s.y);
    Put(m_z, s.z);
    Put(m_vx, s.vx);
    Put(m_vy, s.vy);
    Put(m_vz, s.vz);
    Put(m_fx, s.ax);
    Put(m_fy, s.ay);
    Put(m_fz, s.az);
    // Rebuilds each orientation from the four component vectors, which have already been checked
    // to hold s.molecules entries.
    for (int k = 0; k < s.molecules; ++k) m_q[k] = H::Hquat<float>(s.qw[k], s.qx[k], s.qy[k], s.qz[k]);
    Put(m_jx, s.jx);
    Put(m_jy, s.jy);
    Put(m_jz, s.jz);
    Put(m_tx, s.tx);
    Put(m_ty, s.ty);
    Put(m_tz, s.tz);

    m_dt = s.dt;
    SetClock(s.step);
    _iter = s.renormalise_count;
    _iter_done = 0;
    s_num_plot = s.plot_steps;
    s_cadence_started = s.plot_cadence_started;
    m_halt = s.halt;

    set_position_random_state(s.position_random);
    set_velocity_random_state(s.velocity_random);

    m_observables.walls = s.walls;
    m_observables.unfold = s.unfold;
    m_reach.work = s.external_work;

    // Without plots, the particles, clock and sums are restored, but the plot store and the
    // sample's histograms stay as they were.
    if (!plots) return;
    Plotter::Put(s.series, s.has_latest_sample, s.latest_sample);
    // The run thread's sample keeps the last histogram it counted and publishes it again with
    // samples that count none: the record's.
    if (s.series.size() > size_t(c_series_distance)) {
        m_sample.distance_bins = s.series[c_series_distance].x;
        m_sample.distance_counts = s.series[c_series_distance].y;
    } else {
        m_sample.distance_bins.clear();
        m_sample.distance_counts.clear();
    }
    // The speed histogram keeps the last sample's bins while they still fit (speeds.cpp), so a run
    // resumed in another controller or process must find the record's bins there too.
    if (s.has_latest_sample) m_sample.speed_bins = s.latest_sample.speed_bins;
    else m_sample.speed_bins.clear();
}
