// Thermostats and the reflecting walls of the box [0, m_box_x] x [0, m_box_y] x [0, m_box_z].
#include "Engine/world_controller.h"
#include <algorithm>
#include <cmath>
#include "Engine/thermostat.h"
#include "Model/units.h"

namespace {

// Scaling factor sqrt(T0 / T) clamped to [0.8, 1.2]; a not-a-number factor becomes 0.8.
float ScalingFactor(float T0, float T) {
    float f = std::sqrt(T0 / T);
    if (!(double(f) > 0.8)) f = 0.8f;
    if (!(double(f) < 1.2)) f = 1.2f;
    return f;
}

// Berendsen factor sqrt((dt / tau) (T0 / T - 1) + 1), no clamp.
float BerendsenFactor(float dt_over_tau, float T0, float T) {
    return std::sqrt(dt_over_tau * (T0 / T - 1) + 1);
}

void Scale(H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z, float f) {
    x = x * f;
    y = y * f;
    z = z * f;
}

// At zero temperature (everything at rest, or no rotation) the Berendsen factor would be infinite
// and the velocities not numbers; there is nothing to couple then, so skip.
void CoupleBerendsen(float dt_over_tau, float T0, float T, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) {
    if (T > 0) Scale(x, y, z, BerendsenFactor(dt_over_tau, T0, T));
}

} // namespace

void WorldController::SetThermostat(int mode) {
    m_thermostat_mode = mode;
    m_thermostat_on = Rescales(Thermostat(mode));
    m_wall_thermostat = mode == c_wall;
}

// Scaling rescales towards the target with a clamped factor, Berendsen couples weakly (relaxation
// time 0.1 ps); molecules' translation and rotation are controlled separately. The other kinds do
// nothing here (the wall kind acts through the wall factor of the run loop).
void WorldController::DoThermostat(int mode) {
    const float T0 = m_temperature;
    const bool molecules = GetNumMolecules() > 0;
    switch (Thermostat(mode)) {
    case c_scaling:
        Scale(m_vx, m_vy, m_vz, ScalingFactor(T0, World::GetTemperature()));
        if (molecules) Scale(m_jx, m_jy, m_jz, ScalingFactor(T0, World::GetRotTemperature()));
        break;
    case c_berendsen: {
        const float tau = float(1e-13 / c_t0);
        const float dt_over_tau = m_dt / tau;
        CoupleBerendsen(dt_over_tau, T0, World::GetTemperature(), m_vx, m_vy, m_vz);
        if (molecules) CoupleBerendsen(dt_over_tau, T0, World::GetRotTemperature(), m_jx, m_jy, m_jz);
        break;
    }
    case c_adiabatic:
    case c_wall:
        break;
    }
}

namespace {

// One axis of one particle: mirror a coordinate that left [0, B] and reverse (and scale) the
// velocity component of that axis. Once per axis per step, so a particle far outside may need
// several steps to come back. Returns the speed along the axis before the reflection (0 for none),
// and keeps the unfolded coordinate 2 B image + sign * c unchanged by the mirroring.
inline float Reflect(float& c, float& v, float B, float factor, int32_t& image, int8_t& sign) {
    if (c < 0) {
        c = -c;
        sign = int8_t(-sign);
    } else if (c > B) {
        c = 2 * B - c;
        image += sign;
        sign = int8_t(-sign);
    } else {
        return 0;
    }
    const float speed = std::fabs(v);
    v = -factor * v;
    return speed;
}

} // namespace

namespace {

// Reflects particles lo..hi one axis at a time, so that the common case (inside) is a compare and
// a predicted branch, and hands `taken(axis, m |v|)` the momentum of each reflection, by axis
// and then in particle order.
template <class Taken>
void ReflectRange(WorldController& c, int lo, int hi, float factor, Taken taken) {
    Unfolding& u = c.m_observables.unfold;
    float* const pos[3] = {World::m_x.data_, World::m_y.data_, World::m_z.data_};
    float* const vel[3] = {World::m_vx.data_, World::m_vy.data_, World::m_vz.data_};
    const float box[3] = {c.m_box_x, c.m_box_y, c.m_box_z};
    for (int a = 0; a < 3; ++a) {
        float* const p = pos[a];
        float* const v = vel[a];
        const float B = box[a];
        for (int i = lo; i <= hi; ++i) {
            if (!(p[i] < 0) && !(p[i] > B)) continue;
            const size_t k = size_t(3 * i + a);
            const float speed = Reflect(p[i], v[i], B, factor, u.image[k], u.sign[k]);
            taken(a, double(World::m_mass[i]) * double(speed));
        }
    }
}

} // namespace

void WorldController::SetBoundingBox(float factor) {
    m_observables.unfold.Fit(m_num);
    // The momentum the walls take: m |v| (1 + f) for a reflection that leaves m f |v| behind.
    double momentum[3] = {0, 0, 0};
    ReflectRange(*this, 0, m_num - 1, factor, [&](int a, double p) { momentum[a] += p; });
    AddWallMomentum(momentum, factor);
}

void WorldController::ReflectShare(int lo, int hi, std::vector<double> taken[3]) {
    for (int a = 0; a < 3; ++a) taken[a].clear();
    ReflectRange(*this, lo, hi, 1.0f, [&](int a, double p) { taken[a].push_back(p); });
}

void WorldController::AddWallMomentum(const double momentum[3], float factor) {
    WallImpulse& w = m_observables.walls;
    for (int a = 0; a < 3; ++a) w.momentum[a] += momentum[a] * (1.0 + double(factor));
    ++w.steps;
}

// The first particle and axis found outside the box names the message; the box edges are inside.
// A coordinate that is not a number is outside any box.
BoxOutside FindOutsideBox(const WorldController& c, float bx, float by, float bz) {
    static const char* const c_messages[3] = {"X is outbounded", "Y is outbounded", "Z is outbounded"};
    BoxOutside out;
    const float box[3] = {bx, by, bz};
    // Only particles of the roster's groups (the particle arrays are shared by every controller).
    int in_groups = 0;
    for (const ParticleGroup& g : c.m_groups) in_groups += g.count;
    const int n = std::min({c.m_num, int(c.m_x.size()), in_groups});
    for (int i = 0; i < n && out.particle < 0; ++i) {
        const float p[3] = {c.m_x[i], c.m_y[i], c.m_z[i]};
        for (int a = 0; a < 3; ++a) {
            if (!(p[a] >= 0 && p[a] <= box[a])) {
                out.particle = i;
                out.axis = a;
                out.message = c_messages[a];
                break;
            }
        }
    }
    if (out.particle >= 0) out.group = c.GroupOf(out.particle);
    return out;
}

std::string DescribeOutside(const WorldController& c, const BoxOutside& out) {
    return std::string(out.message) + " (group " + std::to_string(out.group + 1) + ", " +
           Element::GetElementInstance(c.m_groups[size_t(out.group)].element_id)->get_element_name() + ")";
}

void WorldController::CheckBoundaryBox() const {
    const BoxOutside out = FindOutsideBox(*this, m_box_x, m_box_y, m_box_z);
    if (out.particle >= 0) throw out.message;
}
