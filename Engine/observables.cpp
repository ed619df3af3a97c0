// The pressure on the walls and by the virial, and the mean-square displacement.
#include "Engine/observables.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include "Engine/measurements.h"
#include "Engine/world_controller.h"
#include "Model/units.h"

double PressureBar(double engine_pressure) {
    // k_B * 300 K per cubic angstrom is c_P0 / 1e-30 pascal; 1 bar is 1e5 Pa.
    return engine_pressure * double(c_P0) * 1e25;
}

double CentreVirial(const WorldController& c) {
    // Relative to the box's middle: the forces sum to zero, so any point gives the same sum, and a
    // point inside keeps the products small.
    const double mx = 0.5 * double(c.m_box_x), my = 0.5 * double(c.m_box_y), mz = 0.5 * double(c.m_box_z);
    double w = 0;
    const int n = World::m_num;
    for (int i = 0; i < n; ++i)
        w += (double(World::m_x[i]) - mx) * double(World::m_fx[i]) + (double(World::m_y[i]) - my) * double(World::m_fy[i]) +
             (double(World::m_z[i]) - mz) * double(World::m_fz[i]);
    return w;
}

void SamplePressure(const WorldController& c, Observables& o, double centre_virial, Sample& s) {
    const double bx = c.m_box_x, by = c.m_box_y, bz = c.m_box_z;
    const double area[3] = {2 * by * bz, 2 * bx * bz, 2 * bx * by};
    const double elapsed = double(o.walls.steps) * double(c.m_dt);
    s.has_pressure = o.walls.steps > 0 && elapsed > 0;
    if (s.has_pressure) {
        double momentum = 0, all_area = 0;
        for (int a = 0; a < 3; ++a) {
            s.wall_pressure_axis[a] = PressureBar(o.walls.momentum[a] / (area[a] * elapsed));
            momentum += o.walls.momentum[a];
            all_area += area[a];
        }
        s.wall_pressure = PressureBar(momentum / (all_area * elapsed));
        // P V = N k T + W / 3 with the walls' forces in P: N k T is two thirds of the kinetic
        // energy of the centres' translation (k_B = 1 in these units), W the virial of the forces
        // between particles, at the positions of this step's forces; the kinetic energy is the
        // sample's, paired with the same positions.
        s.virial_pressure = PressureBar((2.0 / 3.0 * s.trans_kinetic + centre_virial / 3.0) / (bx * by * bz));
    }
    o.walls = WallImpulse();
}

bool RunningPressure(double& bar) {
    std::vector<float> x, y;
    if (!Plotter::Tail(c_series_wall_pressure, size_t(c_pressure_window), x, y) || y.empty()) return false;
    double sum = 0;
    for (float p : y) sum += p;
    bar = sum / double(y.size());
    return true;
}

void ResetDisplacements(Observables& o) {
    o.unfold = Unfolding();
    o.walls = WallImpulse();
}

namespace {

double Unfolded(const Unfolding& u, int i, int a, float x, float box) {
    const size_t k = size_t(3 * i + a);
    return 2.0 * double(box) * u.image[k] + u.sign[k] * double(x);
}

} // namespace

void BeginDisplacements(const WorldController& c, Observables& o) {
    Unfolding& u = o.unfold;
    const size_t n3 = size_t(3 * World::m_num);
    u.Fit(World::m_num);
    if (u.has_origin && !o.origin_at_start.load(std::memory_order_relaxed)) return;
    const float box[3] = {c.m_box_x, c.m_box_y, c.m_box_z};
    const float* pos[3] = {World::m_x.data_, World::m_y.data_, World::m_z.data_};
    u.origin.assign(n3, 0);
    for (int i = 0; i < World::m_num; ++i)
        for (int a = 0; a < 3; ++a) u.origin[size_t(3 * i + a)] = Unfolded(u, i, a, pos[a][i], box[a]);
    u.has_origin = true;
}

void SampleDisplacements(const WorldController& c, Observables& o, Sample& s) {
    const int kinds = c_series_msd_last - c_series_msd_first + 1;
    const Unfolding& u = o.unfold;
    s.has_msd = u.has_origin && u.origin.size() == size_t(3 * World::m_num);
    if (!s.has_msd) return;
    double sum[kinds] = {};
    long long count[kinds] = {};
    const float box[3] = {c.m_box_x, c.m_box_y, c.m_box_z};
    const float* pos[3] = {World::m_x.data_, World::m_y.data_, World::m_z.data_};
    for (int i = 0; i < World::m_num && size_t(i) < c.m_elements.size(); ++i) {
        const int kind = c.m_elements[size_t(i)]->get_element_id();
        if (kind < 0 || kind >= kinds) continue;
        double d2 = 0;
        for (int a = 0; a < 3; ++a) {
            const double d = Unfolded(u, i, a, pos[a][i], box[a]) - u.origin[size_t(3 * i + a)];
            d2 += d * d;
        }
        sum[kind] += d2;
        ++count[kind];
    }
    for (int k = 0; k < kinds; ++k)
        s.msd[k] = count[k] > 0 ? sum[k] / double(count[k]) : std::numeric_limits<double>::quiet_NaN();
}

double DiffusionCoefficient(const std::vector<float>& t_ps, const std::vector<float>& msd_A2) {
    const size_t n = std::min(t_ps.size(), msd_A2.size());
    if (n < 4) return std::numeric_limits<double>::quiet_NaN();
    double st = 0, sm = 0, stt = 0, stm = 0;
    const size_t from = n / 2;
    const double k = double(n - from);
    for (size_t i = from; i < n; ++i) {
        st += t_ps[i];
        sm += msd_A2[i];
    }
    const double mt = st / k, mm = sm / k;
    for (size_t i = from; i < n; ++i) {
        stt += (t_ps[i] - mt) * (t_ps[i] - mt);
        stm += (t_ps[i] - mt) * (msd_A2[i] - mm);
    }
    if (!(stt > 0)) return std::numeric_limits<double>::quiet_NaN();
    // Angstrom^2 per ps is 1e-8 m^2/s.
    return stm / stt / 6.0 * 10.0;
}
