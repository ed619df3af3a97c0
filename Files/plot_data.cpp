/*
 * Exports the plotter's series as CSV text. A table indexed by series id gives each series its x
 * and y column names and units. SeriesCsv copies the chosen series with Plotter::Snapshot and lays
 * them side by side under the first series' x values. AllSeriesCsv writes every series whose
 * snapshot succeeds as long rows of name, x, x unit, y, y unit.
 */
#include "Files/plot_data.h"
#include <cstdio>
#include "Engine/plotter.h"

namespace {

struct Columns {
    const char* x;
    const char* y;
    const char* x_unit;
    const char* y_unit;
};

// Row id describes the series that Plotter::Snapshot(id) and SeriesName(id) refer to; the array
// has c_series_count rows.
const Columns c_columns[c_series_count] = {
    {"time_ps", "trans_temperature_K", "ps", "K"},
    {"time_ps", "rot_temperature_K", "ps", "K"},
    {"distance_A", "pairs", "angstrom", "pairs"},
    {"time_ps", "kinetic_kJ_per_mol", "ps", "kJ/mol"},
    {"time_ps", "rot_kinetic_kJ_per_mol", "ps", "kJ/mol"},
    {"time_ps", "potential_kJ_per_mol", "ps", "kJ/mol"},
    {"time_ps", "total_kJ_per_mol", "ps", "kJ/mol"},
    {"time_ps", "wall_pressure_bar", "ps", "bar"},
    {"time_ps", "wall_pressure_x_bar", "ps", "bar"},
    {"time_ps", "wall_pressure_y_bar", "ps", "bar"},
    {"time_ps", "wall_pressure_z_bar", "ps", "bar"},
    {"time_ps", "virial_pressure_bar", "ps", "bar"},
    {"speed_m_per_s", "density_s_per_m", "m/s", "s/m"},
    {"speed_m_per_s", "maxwell_density_s_per_m", "m/s", "s/m"},
    {"distance_A", "g_r", "angstrom", "1"},
    {"time_ps", "msd_He_A2", "ps", "angstrom^2"},
    {"time_ps", "msd_Ne_A2", "ps", "angstrom^2"},
    {"time_ps", "msd_Ar_A2", "ps", "angstrom^2"},
    {"time_ps", "msd_Kr_A2", "ps", "angstrom^2"},
    {"time_ps", "msd_Na_A2", "ps", "angstrom^2"},
    {"time_ps", "msd_Cl_A2", "ps", "angstrom^2"},
    {"time_ps", "msd_H2O_A2", "ps", "angstrom^2"},
    {"time_ps", "external_work_kJ_per_mol", "ps", "kJ/mol"},
};

std::string Number(float v) {
    char buf[32];
    // Nine significant digits are enough to read back the same float, so 0.1f prints as
    // 0.100000001.
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}

} // namespace

// An id outside 0..c_series_count-1 gives nullptr instead of reading past the table.
const char* SeriesXColumn(int id) { return id >= 0 && id < c_series_count ? c_columns[id].x : nullptr; }
const char* SeriesYColumn(int id) { return id >= 0 && id < c_series_count ? c_columns[id].y : nullptr; }

std::string SeriesCsv(const std::vector<int>& ids) {
    if (ids.empty()) return std::string();
    std::vector<std::vector<float> > xs(ids.size()), ys(ids.size());
    size_t rows = 0;
    for (size_t k = 0; k < ids.size(); ++k) {
        Plotter::Snapshot(ids[k], xs[k], ys[k]);
        // A series has as many points as the shorter of its x and y vectors. The table gets as
        // many rows as the longest series.
        rows = std::max(rows, std::min(xs[k].size(), ys[k].size()));
    }
    std::string out = SeriesXColumn(ids[0]);
    for (int id : ids) out += std::string(",") + SeriesYColumn(id);
    out += "\n";
    for (size_t r = 0; r < rows; ++r) {
        // Each row's x comes from the first series. A cell stays empty where a series has fewer
        // points, so series of 5 and 3 points give 5 rows, with the second y column blank in rows
        // 3 and 4.
        out += r < xs[0].size() ? Number(xs[0][r]) : std::string();
        for (size_t k = 0; k < ids.size(); ++k) out += "," + (r < ys[k].size() && r < xs[k].size() ? Number(ys[k][r]) : std::string());
        out += "\n";
    }
    return out;
}

std::string AllSeriesCsv() {
    std::string out = "series,x,x_unit,y,y_unit\n";
    for (int id = 0; id < c_series_count; ++id) {
        std::vector<float> x, y;
        // A series whose snapshot fails is left out of the table entirely.
        if (!Plotter::Snapshot(id, x, y)) continue;
        const Columns& c = c_columns[id];
        for (size_t r = 0; r < x.size() && r < y.size(); ++r)
            out += std::string(SeriesName(id)) + "," + Number(x[r]) + "," + c.x_unit + "," + Number(y[r]) + "," +
                   c.y_unit + "\n";
    }
    return out;
}
