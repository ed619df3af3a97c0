// The speed distribution of one kind against the Maxwell-Boltzmann density.
//
// Engine units make the density short to write: with masses in amu, speeds in c_V0 and
// temperatures in 300 K with k_B = 1, m / (k T) is simply m / T in 1 / c_V0^2, and a density
// per c_V0 becomes one per m/s by dividing by c_V0.
//
// The bins. A student watches the histogram settle onto the curve, so the axis must not creep
// with every sample: the range is a round figure (1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times a
// power of ten, in m/s) of about 1.1 to 1.4 times what the distribution needs, the larger of the
// fastest particle and three most probable speeds of the hottest-running kind shown. The next
// sample keeps the last sample's bins (the run thread reuses its sample record) as long as they
// still hold every particle and are no more than three times what is needed, so the axis only
// moves when the kind is changed or its temperature changes several fold (heating a crystal until
// it boils, say). Since every particle falls into a bin, the histogram always integrates to 1.
#include <algorithm>
#include <cmath>
#include "Engine/observables.h"
#include "Engine/world_controller.h"
#include "Model/units.h"

namespace {

const double c_pi = 3.14159265358979323846;
const int c_kinds = c_element_water + 1;

// Per element id: particles shown, their mass (amu) and their sum of m v^2 (k_B * 300 K).
struct KindSums {
    long long count[c_kinds] = {};
    double mass[c_kinds] = {};
    double mv2[c_kinds] = {};
};

// The smallest round figure (1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8 times a power of ten) >= x > 0.
double RoundUp(double x) {
    static const double steps[] = {1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10};
    const double decade = std::pow(10.0, std::floor(std::log10(x)));
    for (double s : steps)
        if (s * decade >= x * (1 - 1e-12)) return s * decade;
    return 10 * decade;
}

// Bins for n particles: about two per square root of the count, within reason.
int BinCount(long long n) { return std::clamp(int(std::lround(2 * std::sqrt(double(n)))), 16, 100); }

// Maxwell-Boltzmann speed density per c_V0 at speed u (c_V0) for m / T = a (1 / c_V0^2).
double MaxwellPerV0(double u, double a) {
    return 4 * c_pi * u * u * std::pow(a / (2 * c_pi), 1.5) * std::exp(-0.5 * a * u * u);
}

} // namespace

void SampleSpeeds(const WorldController& c, const Observables& o, Sample& s) {
    const int kind = o.speed_kind.load(std::memory_order_relaxed);
    KindSums k;
    double fastest = 0;  // c_V0
    long long shown = 0;
    const int n = std::min(World::m_num, int(c.m_elements.size()));
    if (kind >= -1) {
        for (int i = 0; i < n; ++i) {
            const int id = c.m_elements[size_t(i)]->get_element_id();
            if (id < 0 || id >= c_kinds || (kind >= 0 && id != kind)) continue;
            const double vx = World::m_vx[i], vy = World::m_vy[i], vz = World::m_vz[i];
            const double v2 = vx * vx + vy * vy + vz * vz;
            k.mass[id] = World::m_mass[i];
            k.mv2[id] += k.mass[id] * v2;
            ++k.count[id];
            ++shown;
            fastest = std::max(fastest, std::sqrt(v2));
        }
    }
    if (shown == 0) {
        s.speed_bins.clear();
        s.speed_density.clear();
        s.speed_maxwell.clear();
        return;
    }

    // Each kind's own temperature, T = m <v^2> / 3 (k_B = 1), and the widest speed scale among
    // them: a still kind borrows the thermostat's target, so its range is not empty.
    double temperature[c_kinds] = {};
    double need = fastest;
    for (int id = 0; id < c_kinds; ++id) {
        if (k.count[id] == 0) continue;
        temperature[id] = k.mv2[id] / (3.0 * double(k.count[id]));
        const double t = temperature[id] > 0 ? temperature[id] : std::max(double(c.m_temperature), 1.0);
        need = std::max(need, 3 * std::sqrt(2 * t / k.mass[id]));
    }
    const double v0 = c_V0;  // m/s
    need *= v0;

    const int bins = BinCount(shown);
    double range = 0;  // m/s
    if (s.speed_bins.size() == size_t(bins) && s.speed_bins[0] > 0) {
        const double last = 2.0 * double(s.speed_bins[0]) * bins;
        if (fastest * v0 < last && last <= 3 * need) range = last;
    }
    if (range == 0) range = RoundUp(1.1 * need);
    const double width = range / bins;

    std::vector<long long> counts(size_t(bins), 0);
    for (int i = 0; i < n; ++i) {
        const int id = c.m_elements[size_t(i)]->get_element_id();
        if (id < 0 || id >= c_kinds || k.count[id] == 0) continue;
        const double vx = World::m_vx[i], vy = World::m_vy[i], vz = World::m_vz[i];
        const int b = int(std::sqrt(vx * vx + vy * vy + vz * vz) * v0 / width);
        ++counts[size_t(std::min(b, bins - 1))];
    }

    s.speed_bins.resize(size_t(bins));
    s.speed_density.resize(size_t(bins));
    s.speed_maxwell.resize(size_t(bins));
    for (int b = 0; b < bins; ++b) {
        const double v = (b + 0.5) * width;  // m/s
        double f = 0;  // per c_V0; a mixture weighs each kind by its share of the particles
        for (int id = 0; id < c_kinds; ++id)
            if (k.count[id] > 0 && temperature[id] > 0)
                f += double(k.count[id]) / double(shown) * MaxwellPerV0(v / v0, k.mass[id] / temperature[id]);
        s.speed_bins[size_t(b)] = float(v);
        s.speed_density[size_t(b)] = float(double(counts[size_t(b)]) / (double(shown) * width));
        s.speed_maxwell[size_t(b)] = float(f / v0);
    }
}
