#include "Files/trajectory.h"
#include <cerrno>
#include <string>
#include <vector>
#include "Engine/plotter.h"
#include "Engine/world_controller.h"

int XyzSites(const WorldController& c) {
    int n = 0;
    for (int i = 0; i < World::m_num && size_t(i) < c.m_elements.size(); ++i)
        n += c.m_elements[size_t(i)]->is_molecule() ? c.m_elements[size_t(i)]->get_num_site() : 1;
    return n;
}

bool WriteXyzFrame(FILE* out, const WorldController& c, double time_ps) {
    bool ok = std::fprintf(out, "%d\n", XyzSites(c)) > 0;
    // The walls stand at 0 and at the box size on each axis; nothing wraps around.
    ok = ok && std::fprintf(out,
                            "Lattice=\"%.9g 0 0 0 %.9g 0 0 0 %.9g\" Origin=\"0 0 0\" Properties=species:S:1:pos:R:3 "
                            "Time=%.9g pbc=\"F F F\"\n",
                            double(c.m_box_x), double(c.m_box_y), double(c.m_box_z), time_ps) > 0;
    for (int i = 0; ok && i < World::m_num && size_t(i) < c.m_elements.size(); ++i) {
        const Element& e = *c.m_elements[size_t(i)];
        const H::Hvec3D<float> centre(World::m_x[i], World::m_y[i], World::m_z[i]);
        if (!e.is_molecule()) {
            ok = std::fprintf(out, "%s %.6f %.6f %.6f\n", e.get_atom_name(0).c_str(), double(centre.x), double(centre.y),
                              double(centre.z)) > 0;
            continue;
        }
        // Sites in the space frame: the body offsets turned by the molecule's orientation.
        const H::Hquat<float> q = World::m_q[size_t(World::m_ml[i])].normalized();
        for (int s = 0; ok && s < e.get_num_site(); ++s) {
            const H::Hvec3D<float> p = centre + q.rotate(e.get_site(s));
            ok = std::fprintf(out, "%s %.6f %.6f %.6f\n", e.get_atom_name(s).c_str(), double(p.x), double(p.y),
                              double(p.z)) > 0;
        }
    }
    return ok;
}

namespace {

// The points of a series sampled with the temperatures, looked up by the temperature sample's
// time: series that skip some samples (the walls' pressure before any wall step) leave those
// rows' cells empty instead of shifting later values up.
struct ByTime {
    std::vector<float> x, y;
    size_t next = 0;
    explicit ByTime(int id) { Plotter::Snapshot(id, x, y); }
    bool empty() const { return y.empty(); }
    bool At(float t, double& v) {
        while (next < x.size() && next < y.size() && x[next] < t) ++next;
        if (next >= x.size() || next >= y.size() || x[next] != t) return false;
        v = y[next];
        return true;
    }
};

} // namespace

bool WriteEnergyTable(FILE* out, int particles, int molecules, size_t first_row) {
    std::vector<ByTime> extra;
    std::string header =
        "time_ps,temperature_K,rot_temperature_K,kinetic_kJ_per_mol,rot_kinetic_kJ_per_mol,potential_kJ_per_mol,"
        "total_kJ_per_mol,pressure_bar,virial_pressure_bar";
    extra.emplace_back(c_series_wall_pressure);
    extra.emplace_back(c_series_virial_pressure);
    // One mean-square displacement column per kind present, named after the kind: msd_Ar_A2.
    for (int id = c_series_msd_first; id <= c_series_msd_last; ++id) {
        ByTime msd(id);
        if (msd.empty()) continue;
        std::string name = SeriesName(id);  // msd.Ar
        name[3] = '_';
        header += "," + name + "_A2";
        extra.push_back(std::move(msd));
    }
    bool ok = std::fprintf(out, "%s\n", header.c_str()) > 0;
    const int columns[4] = {c_series_trans_kinetic, c_series_rot_kinetic, c_series_potential, c_series_total_energy};
    std::vector<float> time, unused, y[4], sample_time;
    Plotter::Snapshot(c_series_potential, time, unused);
    Plotter::Snapshot(c_series_trans_temperature, sample_time, unused);
    for (int k = 0; k < 4; ++k) Plotter::Snapshot(columns[k], unused, y[k]);
    // Temperatures from the row's kinetic energies (k_B T = 2/3 of the mean kinetic energy per
    // particle, or per molecule for rotation), so that they describe the same state; the
    // temperature plot shows the velocities at the end of each sample step instead.
    const double per_kelvin = Plotter::KilojoulesPerMole(1.0) / 300.0;  // kJ/mol of k_B * 1 K
    auto kelvin = [&](double kinetic, int count) { return count > 0 ? kinetic / (1.5 * count * per_kelvin) : 0.0; };
    for (size_t r = first_row; ok && r < time.size(); ++r) {
        const bool full = r < y[0].size() && r < y[1].size();
        ok = (full ? std::fprintf(out, "%.9g,%.9g,%.9g", double(time[r]), kelvin(y[0][r], particles),
                                  kelvin(y[1][r], molecules))
                   : std::fprintf(out, "%.9g,,", double(time[r]))) > 0;
        for (int k = 0; ok && k < 4; ++k)
            ok = (r < y[k].size() ? std::fprintf(out, ",%.9g", double(y[k][r])) : std::fprintf(out, ",")) > 0;
        for (ByTime& e : extra) {
            double v = 0;
            if (ok) ok = (r < sample_time.size() && e.At(sample_time[r], v) ? std::fprintf(out, ",%.9g", v)
                                                                             : std::fprintf(out, ",")) > 0;
        }
        ok = ok && std::fprintf(out, "\n") > 0;
    }
    return ok;
}

bool AppendXyzFrame(const std::string& path, const WorldController& c, double time_ps) {
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return false;
    const bool ok = WriteXyzFrame(f, c, time_ps);
    const int err = errno;  // the first failure's reason, for the caller's message
    const bool closed = std::fclose(f) == 0;
    if (!ok) errno = err;
    return closed && ok;
}
