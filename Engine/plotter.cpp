/*
 * Keeps one mutex-guarded store of named measurement series for the whole process. Publish turns
 * each Sample into points appended to time series or curves that replace histogram series, and
 * keeps a copy as the latest sample. Add, Set, Snapshot and Tail write or read one series by id
 * under the same lock. Copy and Put move the whole store and the latest sample out and back in,
 * and Put rebuilds the sample's histograms from the distance and pair series. Probability counts
 * values into bins bounded by ascending positions, with a faster lookup once SetX finds them
 * strictly rising.
 */
#include "Engine/plotter.h"
#include <algorithm>
#include <cmath>
#include <utility>
#include "Model/units.h"

std::mutex Plotter::m_series_lock;
std::vector<Plotter::Series> Plotter::m_series;
Sample Plotter::s_latest;
bool Plotter::s_has_latest = false;

namespace {

// The order must match the PlotSeries ids, because SeriesName and SeriesId map between name and id
// by position alone.
const char* const c_series_names[c_series_count] = {
    "temperature.translational", "temperature.rotational", "distance",    "energy.kinetic.translational",
    "energy.kinetic.rotational", "energy.potential",       "energy.total",
    "pressure.wall",             "pressure.wall.x",        "pressure.wall.y",
    "pressure.wall.z",           "pressure.virial",        "speeds",
    "speeds.maxwell",            "distance.pair",          "msd.He",
    "msd.Ne",                    "msd.Ar",                 "msd.Kr",
    "msd.Na",                    "msd.Cl",                 "msd.H2O",
    "energy.external",
};

} // namespace

const char* SeriesName(int id) { return id >= 0 && id < c_series_count ? c_series_names[id] : nullptr; }

int SeriesId(const std::string& name) {
    // Linear search, so a name listed twice would resolve to its lower id.
    for (int id = 0; id < c_series_count; ++id)
        if (name == c_series_names[id]) return id;
    return -1;
}

// This is the same c_P0 * Avogadro / 1000 factor that SpringToEngine divides by.
double Plotter::KilojoulesPerMole(double energy) { return energy * double(c_P0) * c_avogadro * 1e-3; }

void Plotter::Publish(const Sample& s) {
    std::lock_guard<std::mutex> g(m_series_lock);
    // The store only grows here, so ids past c_series_count that Add or Set created survive. Names
    // are rewritten on every call, so slots that Resize or Put left unnamed get their names back.
    if (m_series.size() < size_t(c_series_count)) m_series.resize(c_series_count);
    for (int id = 0; id < c_series_count; ++id) m_series[size_t(id)].name = c_series_names[id];
    auto add = [](int id, double x, double y) {
        m_series[size_t(id)].x.push_back(float(x));
        m_series[size_t(id)].y.push_back(float(y));
    };
    const float t = float(s.time_ps);
    add(c_series_trans_temperature, t, float(s.trans_temperature));
    add(c_series_rot_temperature, t, float(s.rot_temperature));
    // Histograms replace the whole curve instead of appending. When a sample did not count one,
    // the previous curve stays.
    if (s.has_distances) {
        m_series[c_series_distance].x = s.distance_bins;
        m_series[c_series_distance].y = s.distance_counts;
    }
    // Energies are plotted at energy_time_ps, the clock before the step, not at t.
    add(c_series_trans_kinetic, s.energy_time_ps, KilojoulesPerMole(s.trans_kinetic));
    add(c_series_rot_kinetic, s.energy_time_ps, KilojoulesPerMole(s.rot_kinetic));
    if (s.has_potential) {
        add(c_series_potential, s.energy_time_ps, KilojoulesPerMole(s.potential));
        add(c_series_total_energy, s.energy_time_ps, KilojoulesPerMole(s.trans_kinetic + s.rot_kinetic + s.potential));
    }
    add(c_series_external_work, s.energy_time_ps, KilojoulesPerMole(s.external_work));
    if (s.has_pressure) {
        add(c_series_wall_pressure, t, s.wall_pressure);
        for (int a = 0; a < 3; ++a) add(c_series_wall_pressure_x + a, t, s.wall_pressure_axis[a]);
        add(c_series_virial_pressure, t, s.virial_pressure);
    }
    // The speed curves are replaced even when they are empty, so choosing no kind clears them.
    m_series[c_series_speeds].x = s.speed_bins;
    m_series[c_series_speeds].y = s.speed_density;
    m_series[c_series_speeds_maxwell].x = s.speed_bins;
    m_series[c_series_speeds_maxwell].y = s.speed_maxwell;
    if (s.has_pair_distances) {
        m_series[c_series_pair_distance].x = s.pair_bins;
        m_series[c_series_pair_distance].y = s.pair_g;
    }
    if (s.has_msd)
        for (int k = 0; k <= c_series_msd_last - c_series_msd_first; ++k)
            if (s.msd[k] == s.msd[k]) add(c_series_msd_first + k, t, s.msd[k]);
    s_latest = s;
    s_has_latest = true;
}

bool Plotter::Latest(Sample& s) {
    std::lock_guard<std::mutex> g(m_series_lock);
    if (!s_has_latest) return false;
    s = s_latest;
    return true;
}

// Grows the store for an id it does not hold yet; the main frame sizes it before any plot exists,
// so this never moves a series that a plot points at.
static void ensure_series(int id) {
    if (id >= 0 && size_t(id) >= Plotter::m_series.size()) Plotter::m_series.resize(size_t(id) + 1);
}

void Plotter::Add(int id, float x, float y) {
    std::lock_guard<std::mutex> g(m_series_lock);
    ensure_series(id);
    m_series[id].x.push_back(x);
    m_series[id].y.push_back(y);
}

void Plotter::Set(int id, std::vector<float> x, std::vector<float> y) {
    std::lock_guard<std::mutex> g(m_series_lock);
    ensure_series(id);
    m_series[id].x = std::move(x);
    m_series[id].y = std::move(y);
}

// Names and the series count stay, so ids that plots hold remain valid; Latest answers false until
// the next Publish.
void Plotter::ResetSeries() {
    std::lock_guard<std::mutex> g(m_series_lock);
    s_has_latest = false;
    for (size_t i = 0; i < m_series.size(); ++i) {
        m_series[i].x.clear();
        m_series[i].y.clear();
    }
}

void Plotter::Copy(std::vector<Series>& series, bool& has_latest, Sample& latest) {
    std::lock_guard<std::mutex> g(m_series_lock);
    series = m_series;
    has_latest = s_has_latest;
    latest = has_latest ? s_latest : Sample();
    // The histograms are dropped because the distance and pair series already hold them; Put
    // restores them from there.
    latest.distance_bins.clear();
    latest.distance_counts.clear();
    latest.pair_bins.clear();
    latest.pair_g.clear();
}

void Plotter::Put(const std::vector<Series>& series, bool has_latest, const Sample& latest) {
    std::lock_guard<std::mutex> g(m_series_lock);
    // Put never shrinks the store. Slots that the copy lacks are emptied below instead of removed.
    if (m_series.size() < series.size()) m_series.resize(series.size());
    for (size_t i = 0; i < m_series.size(); ++i) {
        if (i < series.size()) {
            m_series[i] = series[i];
        } else {
            m_series[i].x.clear();
            m_series[i].y.clear();
        }
    }
    s_has_latest = has_latest;
    s_latest = has_latest ? latest : Sample();
    // The histogram is restored only when the sample says it counted one and the store has that
    // id.
    if (has_latest && latest.has_distances && m_series.size() > size_t(c_series_distance)) {
        s_latest.distance_bins = m_series[c_series_distance].x;
        s_latest.distance_counts = m_series[c_series_distance].y;
    }
    if (has_latest && latest.has_pair_distances && m_series.size() > size_t(c_series_pair_distance)) {
        s_latest.pair_bins = m_series[c_series_pair_distance].x;
        s_latest.pair_g = m_series[c_series_pair_distance].y;
    }
}

void Plotter::Resize(int n) {
    std::lock_guard<std::mutex> g(m_series_lock);
    // Unlike Publish and Put, this can also shrink the store.
    m_series.resize(n);
}

bool Plotter::Snapshot(int id, std::vector<float>& x, std::vector<float>& y) {
    std::lock_guard<std::mutex> g(m_series_lock);
    if (id < 0 || size_t(id) >= m_series.size()) return false;
    x = m_series[id].x;
    y = m_series[id].y;
    return true;
}

bool Plotter::Tail(int id, size_t k, std::vector<float>& x, std::vector<float>& y) {
    std::lock_guard<std::mutex> g(m_series_lock);
    if (id < 0 || size_t(id) >= m_series.size()) return false;
    const Series& s = m_series[size_t(id)];
    // Both ranges are taken from the shorter of x and y, so the copies stay paired. For example, n
    // = 10 and k = 3 give from = 7, so points 7..9 are copied; k = 0 copies nothing.
    const size_t n = std::min(s.x.size(), s.y.size()), from = n > k ? n - k : 0;
    x.assign(s.x.begin() + long(from), s.x.begin() + long(n));
    y.assign(s.y.begin() + long(from), s.y.begin() + long(n));
    return true;
}

void Probability::SetX(const std::vector<float>& x) {
    m_bins = x;
    // Counts of bins that already existed are kept, and new bins start at zero; ResetData clears
    // them all.
    m_data.resize(m_bins.size(), 0.0f);
    // Evenly spaced bins starting anywhere allow a direct bin computation.
    m_uniform = false;
    m_step = 0;
    if (m_bins.size() >= 2) {
        m_step = (m_bins.back() - m_bins.front()) / float(m_bins.size() - 1);
        // m_uniform only requires strictly rising positions and a positive span. Uneven spacing
        // such as {0, 1, 3} (step 1.5) still gets the exact bin from BinOf's correcting walks,
        // just with more steps.
        m_uniform = m_step > 0;
        for (size_t i = 1; i < m_bins.size() && m_uniform; ++i)
            if (!(m_bins[i] > m_bins[i - 1])) m_uniform = false;
    }
}

int Probability::BinOfScan(float v) const {
    // A v below the first position lands in bin 0. A NaN matches no comparison and falls through
    // to -1.
    for (size_t b = 0; b < m_bins.size(); ++b)
        if (m_bins[b] > v) return int(b);
    return -1;
}

int Probability::BinOf(float v) const {
    const int n = int(m_bins.size());
    if (n == 0 || !(v < m_bins[n - 1])) return -1;  // past the last position, or NaN
    if (!m_uniform) return BinOfScan(v);
    // Values below the first position go to bin 0, the same answer BinOfScan gives.
    if (!(v >= m_bins[0])) return 0;
    // Estimate from the spacing, then correct against the stored (float) positions so the
    // answer is exactly the first bin whose position is greater than v.
    int b = int((v - m_bins[0]) / m_step) + 1;
    // The clamp keeps the walks' indices inside [0, n - 1] when rounding pushes the estimate out
    // of range.
    if (b < 1) b = 1;
    if (b > n - 1) b = n - 1;
    while (b > 0 && m_bins[b - 1] > v) --b;
    while (b < n - 1 && !(m_bins[b] > v)) ++b;
    return b;
}

void Probability::Accume(float v) {
    const int b = BinOf(v);
    // Values at or past the last position, and NaN, are dropped uncounted.
    if (b >= 0) m_data[b] += 1.0f;
}

void Probability::ResetData() { m_data.assign(m_bins.size(), 0.0f); }
