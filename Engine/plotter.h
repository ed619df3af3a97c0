// The process-wide measurement store that the plots draw from, and the pair-distance histogram.
#pragma once
#include <mutex>
#include <string>
#include <vector>

// The store's series, by what they hold (ids into Plotter::m_series). Each is also published
// under a name (SeriesName), which is how the plot pages and exports find it.
enum PlotSeries : int {
    c_series_trans_temperature = 0,  // K against ps
    c_series_rot_temperature = 1,    // K against ps
    c_series_distance = 2,           // pair counts against distance in angstrom
    c_series_trans_kinetic = 3,      // kJ/mol against ps (whole system)
    c_series_rot_kinetic = 4,        // kJ/mol against ps
    c_series_potential = 5,          // kJ/mol against ps, only while it is asked for
    c_series_total_energy = 6,       // kJ/mol against ps, only while the potential is asked for
    // Pressure in bar against ps: the walls' (the momentum the reflections gave them per area and
    // time over the sample's interval), mean over all six and per pair of opposite walls, and the
    // virial route's for the same state.
    c_series_wall_pressure = 7,
    c_series_wall_pressure_x = 8,
    c_series_wall_pressure_y = 9,
    c_series_wall_pressure_z = 10,
    c_series_virial_pressure = 11,
    // The speed distribution of the chosen kind: probability density (s/m) against speed (m/s),
    // and the Maxwell-Boltzmann density at the kind's temperature at the same speeds.
    c_series_speeds = 12,
    c_series_speeds_maxwell = 13,
    // g(r) of the chosen pair of kinds against distance in angstrom.
    c_series_pair_distance = 14,
    // Mean-square displacement (angstrom^2) against ps, one series per element id (0 .. 6).
    c_series_msd_first = 15,
    c_series_msd_last = 21,
    // Work done on the particles from outside (a pull, heating or cooling) since they were built,
    // kJ/mol against ps at the energies' times: total energy minus it stays flat without a bath.
    c_series_external_work = 22,
    c_series_count = 23,
};

// The published name of series id ("temperature.translational", ..., "energy.total"); null for an
// id the store does not define.
const char* SeriesName(int id);
// The id published under name, -1 for none.
int SeriesId(const std::string& name);

// Everything measured on one plot step, filled by the run thread at the step's sample block.
struct Sample {
    double time_ps = 0;            // the clock after the step
    double trans_temperature = 0;  // K, of the velocities after the step
    double rot_temperature = 0;    // K
    // Energies in the engine's unit (k_B * 300 K) for the whole system, at the positions the
    // step's forces were computed for, i.e. at the clock before the step (energy_time_ps). The
    // integrator's velocities after a step lead those positions by half a step and the ones before
    // it lag by half a step, so the kinetic energies are the mean of the two: the pairing whose
    // sum an energy-conserving run keeps flat to second order in the step.
    double energy_time_ps = 0;
    double trans_kinetic = 0;
    double rot_kinetic = 0;
    bool has_potential = false;    // the potential energy was asked for on this step
    double potential = 0;          // summed by the force threads in the step's own pass
    // Work done from outside up to the same positions (OutsideActions::work before the step).
    double external_work = 0;
    // The distance histogram, when this sample counted it (large systems count it on some
    // samples only; the distance series then keeps the last one).
    bool has_distances = true;
    std::vector<float> distance_bins;    // angstrom
    std::vector<float> distance_counts;  // pairs per bin
    // Pressure in bar over the steps since the last sample (has_pressure: there were some): the
    // walls' mean over all six, per pair of opposite walls, and the virial route's at this step.
    bool has_pressure = false;
    double wall_pressure = 0;
    double wall_pressure_axis[3] = {0, 0, 0};
    double virial_pressure = 0;
    // The speed distribution of the chosen kind (empty when nothing is chosen or present): bin
    // centres (m/s), probability density (s/m) and the Maxwell-Boltzmann density there.
    std::vector<float> speed_bins;
    std::vector<float> speed_density;
    std::vector<float> speed_maxwell;
    // g(r) of the chosen pair of kinds, when this sample counted it.
    bool has_pair_distances = false;
    std::vector<float> pair_bins;  // angstrom
    std::vector<float> pair_g;
    // Mean-square displacement (angstrom^2) since the origin, per element id; NaN for a kind with
    // no particles.
    bool has_msd = false;
    double msd[c_series_msd_last - c_series_msd_first + 1] = {};
};

class Plotter {
public:
    struct Series {
        std::string name;
        std::vector<float> x;
        std::vector<float> y;
    };
    // Guards m_series: the run thread appends while the GUI reads (appending may move storage).
    static std::mutex m_series_lock;
    static std::vector<Series> m_series;

    Plotter() {}
    ~Plotter() {}
    static void Add(int id, float x, float y);
    static void Set(int id, std::vector<float> x, std::vector<float> y);
    static void ResetSeries();
    // Sizes the store to n empty series; done once, before any plot holds a series.
    static void Resize(int n);
    // Copies series id under the lock; false when there is no such series.
    static bool Snapshot(int id, std::vector<float>& x, std::vector<float>& y);
    // Copies the last k points of series id under the lock; false when there is no such series.
    static bool Tail(int id, size_t k, std::vector<float>& x, std::vector<float>& y);
    // Appends a sample to every series it carries, under one lock, so a reader never sees half a
    // sample; energies go out in kJ/mol. The store sizes itself to c_series_count if smaller.
    static void Publish(const Sample& s);
    // The last sample published since the last ResetSeries; false when there is none.
    static bool Latest(Sample& s);
    // Energies in the engine's unit per particle expressed in kJ/mol.
    static double KilojoulesPerMole(double energy);
    // The store as plain data and back (between runs, for run state records): every series and
    // the last sample. The copy of the sample leaves out its histogram, which is the distance
    // series whenever the sample counted one. Put replaces the series' contents in place (plots
    // hold them by id), grows the store only for ids it lacks and empties those the copy has not.
    static void Copy(std::vector<Series>& series, bool& has_latest, Sample& latest);
    static void Put(const std::vector<Series>& series, bool has_latest, const Sample& latest);

private:
    static Sample s_latest;
    static bool s_has_latest;
};

// Histogram over ascending bin positions; bin b counts v with m_bins[b-1] <= v < m_bins[b].
class Probability {
public:
    std::vector<float> m_bins;
    std::vector<float> m_data;

    Probability() {}
    ~Probability() {}
    void SetX(const std::vector<float>& x);
    void Accume(float v);
    void ResetData();
    // The bin that Accume counts v into, or -1 when none does (v at or past the last position,
    // or NaN). Constant time for evenly spaced bins; the same answer as a linear scan.
    int BinOf(float v) const;
    // The plain linear scan: first bin whose position is greater than v.
    int BinOfScan(float v) const;

private:
    float m_step = 0;     // spacing of evenly spaced bins, 0 when not evenly spaced
    bool m_uniform = false;
};
