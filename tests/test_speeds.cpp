// The speed distribution of a chosen kind: its histogram against the Maxwell-Boltzmann density,
// judged by the test's own double-precision density in SI units (k_B, amu, m/s), by a
// Kolmogorov-Smirnov bound on the particles' speeds and a chi-square bound on the histogram the
// run publishes; the same bounds must reject densities with a planted fault.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>
#include "Engine/observables.h"
#include "Engine/plotter.h"
#include "tests/controller_setup.h"

namespace {

// SI constants (CODATA 2018) and standard atomic masses, independent of the engine's own units.
const double c_kB_si = 1.380649e-23;        // J/K
const double c_amu_si = 1.66053906660e-27;  // kg
const double c_pi_d = 3.14159265358979323846;
const double c_argon_amu = 39.948;
const double c_neon_amu = 20.1797;
// The engine's velocity unit from its definition: sqrt(k_B * 300 K / amu), in m/s.
const double c_engine_speed = std::sqrt(c_kB_si * 300.0 / c_amu_si);

using Density = std::function<double(double)>;  // s/m at a speed in m/s

// The Maxwell-Boltzmann speed density of particles of mass_amu at temperature_k.
double Maxwell(double v, double mass_amu, double temperature_k, double kB = c_kB_si, bool with_shell = true) {
    const double m = mass_amu * c_amu_si;
    const double a = m / (2 * c_pi_d * kB * temperature_k);
    const double shell = with_shell ? 4 * c_pi_d * v * v : 1.0;
    return shell * std::pow(a, 1.5) * std::exp(-m * v * v / (2 * kB * temperature_k));
}

// Speeds in m/s of the particles of element id (all for -1), from World's velocities.
std::vector<double> Speeds(const WorldController& c, int id) {
    std::vector<double> v;
    for (int i = 0; i < World::m_num; ++i) {
        if (id >= 0 && c.m_elements[size_t(i)]->get_element_id() != id) continue;
        const double x = World::m_vx[i], y = World::m_vy[i], z = World::m_vz[i];
        v.push_back(std::sqrt(x * x + y * y + z * z) * c_engine_speed);
    }
    return v;
}

// T = m <v^2> / (3 k_B) in kelvin.
double TemperatureOf(const std::vector<double>& speeds, double mass_amu) {
    double s = 0;
    for (double v : speeds) s += v * v;
    return mass_amu * c_amu_si * s / (3 * c_kB_si * double(speeds.size()));
}

// The cumulative distribution of a density on a fine grid (trapezoids), normalised over
// [0, top], so that a density with a wrong prefactor still counts as a distribution and only
// its shape is judged.
class Cdf {
public:
    Cdf(const Density& f, double top) : m_step(top / c_points), m_f(c_points + 1, 0) {
        double prev = f(0), sum = 0;
        for (int k = 1; k <= c_points; ++k) {
            const double cur = f(k * m_step);
            sum += 0.5 * (prev + cur) * m_step;
            m_f[size_t(k)] = sum;
            prev = cur;
        }
        m_total = sum;
        for (double& x : m_f) x /= m_total;
    }
    double operator()(double v) const {
        const double u = v / m_step;
        if (u >= c_points) return 1.0;
        const int k = int(u);
        return m_f[size_t(k)] + (u - k) * (m_f[size_t(k) + 1] - m_f[size_t(k)]);
    }
    double Total() const { return m_total; }  // the density's integral before normalising

private:
    static const int c_points = 200000;
    double m_step;
    std::vector<double> m_f;
    double m_total;
};

// sqrt(N) times the largest distance between the speeds' empirical distribution and cdf.
double KolmogorovSmirnov(std::vector<double> speeds, const Cdf& cdf) {
    std::sort(speeds.begin(), speeds.end());
    const double n = double(speeds.size());
    double d = 0;
    for (size_t i = 0; i < speeds.size(); ++i) {
        const double f = cdf(speeds[i]);
        d = std::max({d, f - double(i) / n, double(i + 1) / n - f});
    }
    return d * std::sqrt(n);
}
// The 1 % point of the Kolmogorov distribution (the temperature is estimated from the same
// speeds, which only makes the bound more lenient to the true density).
const double c_ks_bound = 1.63;

// Chi-square of a published histogram (bin centres in m/s, density in s/m, n particles) against
// cdf, adjacent bins merged until each expects at least 5 particles; also its degrees of freedom.
struct ChiSquare {
    double value = 0;
    int dof = 0;
};
ChiSquare ChiSquareOf(const std::vector<float>& bins, const std::vector<float>& density, size_t n, const Cdf& cdf) {
    const double width = 2.0 * double(bins[0]);
    ChiSquare r;
    double observed = 0, expected = 0;
    int groups = 0;
    for (size_t b = 0; b < bins.size(); ++b) {
        observed += double(density[b]) * width * double(n);
        const double lo = double(bins[b]) - width / 2;
        // The last bin also expects everything beyond it, so the groups share out all n.
        expected += double(n) * ((b + 1 == bins.size() ? 1.0 : cdf(lo + width)) - cdf(lo));
        if (expected >= 5 || b + 1 == bins.size()) {
            if (expected > 0) r.value += (observed - expected) * (observed - expected) / expected;
            ++groups;
            observed = expected = 0;
        }
    }
    r.dof = groups - 2;  // the counts sum to n, and the temperature comes from the data
    return r;
}
// The 0.1 % point of chi-square with dof degrees of freedom (Wilson-Hilferty).
double ChiSquareBound(int dof) {
    const double k = dof, z = 3.09;
    return k * std::pow(1 - 2 / (9 * k) + z * std::sqrt(2 / (9 * k)), 3);
}

class SpeedsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshPlotStore();
        c = NewController(2);
    }
    // A dilute gas of 7 x 7 x n_layers atoms of element id, 12 A apart, starting from the Maxwell
    // velocities of temperature (units of 300 K).
    void AddGas(int id, int layers, float temperature, float origin) {
        LatticeLocation l;
        l.coef = 12.0f;
        l.nx = l.ny = 7;
        l.origin_x = l.origin_y = 10.0f;
        l.origin_z = origin;
        MaxwellVelocity v;
        v.temperature = temperature;
        c->AppendAtom(Group(id, 49 * layers, v, l));
    }
    void Build() {
        srand(5);
        velocity_random_reset();
        c->UpdateAtoms();
    }
    Sample Sampled(int kind) {
        c->m_observables.speed_kind = kind;
        Sample s;
        SampleSpeeds(*c, c->m_observables, s);
        return s;
    }
    std::unique_ptr<WorldController> c;
};

double Integral(const Sample& s) {
    double sum = 0;
    for (float d : s.speed_density) sum += double(d) * 2.0 * double(s.speed_bins[0]);
    return sum;
}

} // namespace

// A dilute argon gas run from the Maxwell velocities: the speeds and the histogram the run
// publishes pass the bounds against the Maxwell-Boltzmann density at the gas's own temperature,
// the curve the run publishes beside them is that density, and every planted fault in the
// density is rejected by both bounds.
TEST_F(SpeedsTest, ArgonGasFollowsMaxwellAndFaultyDensitiesAreRejected) {
    AddGas(c_ar, 7, 1.0f, 10.0f);
    Build();
    c->m_observables.speed_kind = c_ar;
    c->m_plot_interval = 1;
    c->m_end_time = 200.5 * double(c->m_dt);
    ASSERT_TRUE(RunToEnd(*c));

    Sample s;
    ASSERT_TRUE(Plotter::Latest(s));
    const std::vector<double> speeds = Speeds(*c, c_ar);
    ASSERT_EQ(speeds.size(), 343u);
    const double t = TemperatureOf(speeds, c_argon_amu);
    EXPECT_GT(t, 250.0);
    EXPECT_LT(t, 350.0);
    const double top = 12 * std::sqrt(2 * c_kB_si * t / (c_argon_amu * c_amu_si));

    // The published curve is the true density at the gas's temperature.
    ASSERT_FALSE(s.speed_bins.empty());
    ASSERT_EQ(s.speed_maxwell.size(), s.speed_bins.size());
    double peak = 0;
    for (size_t b = 0; b < s.speed_bins.size(); ++b) peak = std::max(peak, Maxwell(s.speed_bins[b], c_argon_amu, t));
    for (size_t b = 0; b < s.speed_bins.size(); ++b)
        EXPECT_NEAR(s.speed_maxwell[b], Maxwell(s.speed_bins[b], c_argon_amu, t), 1e-4 * peak) << s.speed_bins[b];
    EXPECT_NEAR(Integral(s), 1.0, 1e-5);
    EXPECT_GE(double(s.speed_bins.back()) + s.speed_bins[0], *std::max_element(speeds.begin(), speeds.end()));

    const struct {
        const char* fault;
        Density f;
    } densities[] = {
        {"none", [t](double v) { return Maxwell(v, c_argon_amu, t); }},
        {"neon's mass", [t](double v) { return Maxwell(v, c_neon_amu, t); }},
        {"twice k_B", [t](double v) { return Maxwell(v, c_argon_amu, t, 2 * c_kB_si); }},
        {"half k_B", [t](double v) { return Maxwell(v, c_argon_amu, t, 0.5 * c_kB_si); }},
        {"no 4 pi v^2", [t](double v) { return Maxwell(v, c_argon_amu, t, c_kB_si, false); }},
    };
    for (const auto& d : densities) {
        SCOPED_TRACE(d.fault);
        const Cdf cdf(d.f, top);
        const double ks = KolmogorovSmirnov(speeds, cdf);
        const ChiSquare chi = ChiSquareOf(s.speed_bins, s.speed_density, speeds.size(), cdf);
        ASSERT_GE(chi.dof, 5);
        if (std::string(d.fault) == "none") {
            EXPECT_NEAR(cdf.Total(), 1.0, 1e-6);  // the reference is a density
            EXPECT_LT(ks, c_ks_bound);
            EXPECT_LT(chi.value, ChiSquareBound(chi.dof));
        } else {
            EXPECT_GT(ks, c_ks_bound);
            EXPECT_GT(chi.value, ChiSquareBound(chi.dof));
        }
    }
}

// Each kind at its own temperature (argon at 300 K, neon at 900 K): a kind's curve is its own
// density, the curve of all particles the count-weighted mixture of both; every histogram
// integrates to 1 and holds the fastest particle shown.
TEST_F(SpeedsTest, EachKindAtItsOwnTemperatureAndAllAsTheirMixture) {
    AddGas(c_ar, 2, 1.0f, 10.0f);  // 98 atoms
    AddGas(c_ne, 1, 3.0f, 60.0f);  // 49 atoms
    Build();
    const std::vector<double> ar = Speeds(*c, c_ar), ne = Speeds(*c, c_ne);
    const double t_ar = TemperatureOf(ar, c_argon_amu), t_ne = TemperatureOf(ne, 20.183);
    EXPECT_GT(t_ne, 2 * t_ar);
    const struct {
        int kind;
        double w_ar, w_ne;
    } cases[] = {{c_ar, 1, 0}, {c_ne, 0, 1}, {-1, 98.0 / 147, 49.0 / 147}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        const Sample s = Sampled(k.kind);
        ASSERT_FALSE(s.speed_bins.empty());
        EXPECT_NEAR(Integral(s), 1.0, 1e-5);
        double fastest = 0;
        for (double v : k.kind == c_ne ? ne : k.kind == c_ar ? ar : Speeds(*c, -1)) fastest = std::max(fastest, v);
        EXPECT_GT(double(s.speed_bins.back()) + s.speed_bins[0], fastest);
        for (size_t b = 0; b < s.speed_bins.size(); ++b) {
            const double v = s.speed_bins[b];
            const double want = k.w_ar * Maxwell(v, c_argon_amu, t_ar) + k.w_ne * Maxwell(v, 20.183, t_ne);
            EXPECT_NEAR(s.speed_maxwell[b], want, 1e-4 * want + 1e-9) << v;
        }
    }
}

// Nothing chosen, or a kind the roster lacks, gives empty series, also in the published store.
TEST_F(SpeedsTest, NoneOrAnAbsentKindGiveEmptySeries) {
    AddGas(c_ar, 1, 1.0f, 10.0f);
    Build();
    for (int kind : {-2, int(c_element_helium), c_water}) {
        SCOPED_TRACE(kind);
        Sample s = Sampled(c_ar);  // a sample that held a histogram before
        c->m_observables.speed_kind = kind;
        SampleSpeeds(*c, c->m_observables, s);
        EXPECT_TRUE(s.speed_bins.empty());
        EXPECT_TRUE(s.speed_density.empty());
        EXPECT_TRUE(s.speed_maxwell.empty());
    }
    c->m_observables.speed_kind = -2;
    c->m_plot_interval = 1;
    c->m_end_time = 3.5 * double(c->m_dt);
    ASSERT_TRUE(RunToEnd(*c));
    for (int id : {int(c_series_speeds), int(c_series_speeds_maxwell)}) {
        std::vector<float> x, y;
        ASSERT_TRUE(Plotter::Snapshot(id, x, y));
        EXPECT_TRUE(x.empty() && y.empty()) << id;
    }
}

// The bins keep still from sample to sample while the speeds wander, even by a good part, and
// give way when the speeds shrink several fold, when a particle outruns them or when the kind
// changes scale.
TEST_F(SpeedsTest, BinsKeepStillUntilTheSpeedsOutgrowThem) {
    AddGas(c_ar, 2, 1.0f, 10.0f);
    AddGas(int(c_element_helium), 1, 1.0f, 60.0f);
    Build();
    Sample s = Sampled(c_ar);
    const std::vector<float> first = s.speed_bins;
    ASSERT_FALSE(first.empty());
    // A run moves the speeds; the next samples keep the bins.
    c->m_observables.speed_kind = c_ar;
    c->m_end_time = 100.5 * double(c->m_dt);
    ASSERT_TRUE(RunToEnd(*c));
    SampleSpeeds(*c, c->m_observables, s);
    EXPECT_EQ(s.speed_bins, first);
    const int ar = 98;  // the argon atoms come first
    auto scale = [&](float f) {
        for (int i = 0; i < ar; ++i) {
            World::m_vx[i] *= f;
            World::m_vy[i] *= f;
            World::m_vz[i] *= f;
        }
    };
    // About twice the starting temperature, then half of it: the same bins.
    for (float f : {1.4f, 0.5f}) {
        SCOPED_TRACE(f);
        scale(f);
        SampleSpeeds(*c, c->m_observables, s);
        EXPECT_EQ(s.speed_bins, first);
        EXPECT_NEAR(Integral(s), 1.0, 1e-5);
    }
    // A sixteenth of the temperature it started from: narrower bins.
    scale(0.25f / 0.7f);
    SampleSpeeds(*c, c->m_observables, s);
    EXPECT_LT(s.speed_bins.back(), 0.5f * first.back());
    // Helium moves three times as fast as argon at the same temperature: its own bins.
    scale(4.0f);
    SampleSpeeds(*c, (c->m_observables.speed_kind = int(c_element_helium), c->m_observables), s);
    EXPECT_GT(s.speed_bins.back(), 2 * first.back());
    // An argon atom far faster than the rest: the range grows to hold it, all still counted.
    c->m_observables.speed_kind = c_ar;
    SampleSpeeds(*c, c->m_observables, s);
    World::m_vx[0] = 4 * first.back() / float(c_engine_speed);
    SampleSpeeds(*c, c->m_observables, s);
    EXPECT_GT(double(s.speed_bins.back()) + s.speed_bins[0], 4.0 * first.back());
    EXPECT_NEAR(Integral(s), 1.0, 1e-5);
}
