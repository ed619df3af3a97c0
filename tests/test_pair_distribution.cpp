// g(r) of one pair of kinds: the ideal-gas count of a finite box against a Monte Carlo count, an
// ideal gas, rock salt's neighbour shells and water's oxygen sites.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>
#include "Engine/observables.h"
#include "Engine/plotter.h"
#include "Engine/relax.h"
#include "Engine/thermostat.h"
#include "tests/controller_setup.h"

namespace {

struct Box {
    double a, b, c;
};
const Box c_boxes[] = {{10, 10, 10}, {10, 20, 40}, {7, 13, 29}};

// Uniform points in [0, side) along each axis.
struct Uniform {
    std::mt19937_64 gen{12345};
    std::uniform_real_distribution<double> u{0.0, 1.0};
    double operator()(double side) { return side * u(gen); }
};

// Two points drawn at random in the box fall into shells of the smallest side / 10 as often as the
// finite box's ideal count says (binomial noise, 5 sigma).
TEST(PairDistribution, IdealCountOfABoxMatchesRandomPoints) {
    for (const Box& box : c_boxes) {
        SCOPED_TRACE(testing::Message() << box.a << " x " << box.b << " x " << box.c);
        const int pairs = 400000, shells = 10;
        const double reach = std::min({box.a, box.b, box.c}), width = reach / shells;
        std::vector<int> count(shells, 0);
        Uniform rnd;
        for (int k = 0; k < pairs; ++k) {
            const double dx = rnd(box.a) - rnd(box.a), dy = rnd(box.b) - rnd(box.b), dz = rnd(box.c) - rnd(box.c);
            const int s = int(std::sqrt(dx * dx + dy * dy + dz * dz) / width);
            if (s < shells) ++count[size_t(s)];
        }
        for (int s = 0; s < shells; ++s) {
            const double p = BoxPairShell(box.a, box.b, box.c, s * width, (s + 1) * width);
            const double expected = pairs * p, sigma = std::sqrt(pairs * p * (1 - p));
            EXPECT_NEAR(count[size_t(s)], expected, 5 * sigma + 1) << "shell " << s;
        }
    }
}

// The covariogram is the volume of the points of the box that stay inside when shifted by r in a
// random direction.
TEST(PairDistribution, CovariogramIsTheVolumeThatStaysInside) {
    for (const Box& box : c_boxes) {
        const double V = box.a * box.b * box.c, reach = std::min({box.a, box.b, box.c});
        for (double f : {0.0, 0.2, 0.5, 0.9, 1.0}) {
            const double r = f * reach;
            SCOPED_TRACE(testing::Message() << box.a << " x " << box.b << " x " << box.c << ", r " << r);
            Uniform rnd;
            std::normal_distribution<double> n;
            const int draws = 200000;
            int inside = 0;
            for (int k = 0; k < draws; ++k) {
                double u[3] = {n(rnd.gen), n(rnd.gen), n(rnd.gen)};
                const double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
                const double x = rnd(box.a) + r * u[0] / len, y = rnd(box.b) + r * u[1] / len, z = rnd(box.c) + r * u[2] / len;
                if (x >= 0 && x < box.a && y >= 0 && y < box.b && z >= 0 && z < box.c) ++inside;
            }
            const double p = double(inside) / draws;
            EXPECT_NEAR(BoxCovariogram(box.a, box.b, box.c, r) / V, p, 5 * std::sqrt(p * (1 - p) / draws) + 1e-9);
        }
    }
}

// A controller whose next run's step is a plot step that counts the distances and moves nothing
// measurable (a time step a million times shorter than usual).
void OneStill(WorldController& c) {
    WorldController::ResetCadence();
    Plotter::Resize(c_series_count);
    Plotter::ResetSeries();
    c.m_dt = c.m_dt * 1e-6f;
    c.m_plot_interval = 1;
    c.m_end_time = 0.5 * double(c.m_dt);
}

std::vector<float> PairSeries(std::vector<float>* x = nullptr) {
    std::vector<float> xs, ys;
    Plotter::Snapshot(c_series_pair_distance, xs, ys);
    if (x) *x = xs;
    return ys;
}

// An ideal gas (atoms placed at random in the whole box) has g = 1 at every distance from 3 A
// (beyond the overlaps taken apart) up to the smallest side, for one kind alone, one kind among others and
// two kinds; averaged over independent placements, in windows of 2 A, within 5 sigma of counting
// noise.
TEST(PairDistribution, IdealGasHasGOfOne) {
    const struct {
        int a, b;
        bool krypton;  // a group of krypton besides the argon
    } cases[] = {{c_ar, c_ar, false}, {c_ar, c_ar, true}, {c_ar, c_element_krypton, true}};
    const float box[3] = {30, 40, 50};
    const int per_group = 300, placements = 8;
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.a << "-" << k.b << (k.krypton ? " with krypton" : ""));
        std::vector<double> sum;
        std::vector<float> x;
        for (int p = 0; p < placements; ++p) {
            auto c = NewController(1);
            c->m_box_x = box[0], c->m_box_y = box[1], c->m_box_z = box[2];
            RandomCubeLocation cube;
            cube.centre_x = box[0] / 2, cube.centre_y = box[1] / 2, cube.centre_z = box[2] / 2;
            cube.lx = box[0], cube.ly = box[1], cube.lz = box[2];
            c->AppendAtom(Group(c_ar, per_group, MaxwellVelocity(), cube));
            if (k.krypton) c->AppendAtom(Group(c_element_krypton, per_group, MaxwellVelocity(), cube));
            srand(unsigned(100 + p));
            c->UpdateAtoms();
            // Random placement puts some atoms nearly on top of each other; those are moved apart to
            // 3/4 of their diameter (2.6 A for argon), below the distances tested.
            RelaxOverlaps(*c);
            OneStill(*c);
            c->m_observables.pair_kind_a = k.a;
            c->m_observables.pair_kind_b = k.b;
            ASSERT_TRUE(RunToEnd(*c));
            const std::vector<float> g = PairSeries(&x);
            ASSERT_FALSE(g.empty()) << "halt " << c->m_halt << " step " << c->m_step << " n " << World::m_num;
            sum.resize(g.size(), 0.0);
            for (size_t i = 0; i < g.size(); ++i) sum[i] += g[i];
        }
        // The series ends at the smallest side (less what the gas falls short of it by).
        EXPECT_LE(x.back(), box[0]);
        EXPECT_GT(x.back(), box[0] - 1.0f);
        const double n_pairs = k.a == k.b ? per_group * (per_group - 1) / 2.0 : double(per_group) * per_group;
        for (double r0 = 3; r0 + 2 <= 29; r0 += 2) {
            double g = 0;
            int bins = 0;
            for (size_t i = 0; i < x.size(); ++i)
                if (x[i] >= r0 && x[i] < r0 + 2) g += sum[i] / placements, ++bins;
            g /= bins;
            // Pairs expected in the window over all placements, for the noise.
            const double expected = placements * n_pairs * BoxPairShell(box[0], box[1], box[2], r0, r0 + 2);
            EXPECT_NEAR(g, 1.0, 5 / std::sqrt(expected)) << "from " << r0 << " A";
        }
    }
}

// Rock salt: 6 x 6 x 6 sites of spacing d, Na+ and Cl- on the two parities. g peaks (its largest
// value and its first non-zero bin) at d for Na-Cl and at d sqrt 2 for Na-Na and Cl-Cl.
TEST(PairDistribution, RockSaltShellsSitAtTheLatticeSpacing) {
    const float d = 2.906404f;
    const struct {
        int a, b;
        double peak;
    } cases[] = {{c_na, c_cl, d}, {c_cl, c_na, d}, {c_na, c_na, d * std::sqrt(2.0)}, {c_cl, c_cl, d * std::sqrt(2.0)}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.a << "-" << k.b);
        auto c = NewController(1);
        for (int mode : {0, 1}) {
            StaggeredLocation s;
            s.coef = d;
            s.nx = s.ny = 6;
            s.origin_x = s.origin_y = s.origin_z = 40;
            s.mode = mode;
            c->AppendAtom(Group(mode == 0 ? c_na : c_cl, 108, MaxwellVelocity(), s));
        }
        c->UpdateAtoms();
        OneStill(*c);
        c->m_observables.pair_kind_a = k.a;
        c->m_observables.pair_kind_b = k.b;
        ASSERT_TRUE(RunToEnd(*c));
        std::vector<float> x;
        const std::vector<float> g = PairSeries(&x);
        ASSERT_FALSE(g.empty());
        const size_t top = size_t(std::max_element(g.begin(), g.end()) - g.begin());
        size_t first = 0;
        while (first < g.size() && g[first] == 0) ++first;
        EXPECT_NEAR(x[top], k.peak, 0.1);
        EXPECT_EQ(first, top);
    }
}

// Water is measured from its oxygens. Molecules on a cubic lattice of spacing 3.1 A, turned so
// that their oxygens point along +x and -x in alternate planes: facing oxygens are 3.1 - 2 s
// apart (s the oxygen's distance from the molecule's centre), which no pair of centres is.
TEST(PairDistribution, WaterIsMeasuredFromItsOxygens) {
    auto c = NewController(1);
    LatticeLocation l;
    l.coef = 3.1f;
    l.nx = l.ny = 4;
    l.origin_x = l.origin_y = l.origin_z = 40;
    c->AppendAtom(Group(c_water, 64, MaxwellVelocity(), l));
    c->UpdateAtoms();
    const H::Hvec3D<float> site = c->m_elements[0]->get_site(0);
    const double s = std::sqrt(double(site.x) * site.x + double(site.y) * site.y + double(site.z) * site.z);
    // An oxygen a few hundredths of an angstrom off the centre of mass, as the molecule's masses
    // put it.
    ASSERT_GT(s, 0.03);
    ASSERT_LT(s, 0.2);
    for (int i = 0; i < World::m_num; ++i) {
        const int plane = int(std::lround((World::m_x[i] - 40.0f) / 3.1f));
        const H::Hvec3D<float> to(plane % 2 == 0 ? 1.0f : -1.0f, 0, 0), from = site.normalized();
        // The turn taking the oxygen's body direction onto `to` (whichever sense of the angle does).
        const H::Hvec3D<float> axis = from ^ to;
        const float dot = from.dot(to);
        H::Hquat<float> q(1, H::Hvec3D<float>());
        if (dot < -0.999f)
            q = H::Hquat<float>(H::Hvec3D<float>(0, 0, 1), float(M_PI));
        else if (axis.length() > 1e-6f) {
            q = H::Hquat<float>(axis, std::acos(dot));
            if ((q.rotate(from) - to).length() > 1e-3f) q = H::Hquat<float>(axis, -std::acos(dot));
        }
        ASSERT_LT((q.rotate(from) - to).length(), 1e-3f);
        World::m_q[size_t(World::m_ml[size_t(i)])] = q;
    }
    OneStill(*c);
    c->m_observables.pair_kind_a = c_water;
    c->m_observables.pair_kind_b = c_water;
    ASSERT_TRUE(RunToEnd(*c));
    std::vector<float> x;
    const std::vector<float> g = PairSeries(&x);
    ASSERT_FALSE(g.empty());
    size_t first = 0;
    while (first < g.size() && g[first] == 0) ++first;
    ASSERT_LT(first, g.size());
    EXPECT_NEAR(x[first], 3.1 - 2 * s, 0.05 + 1e-3);
}

// Liquid water: 216 molecules from a lattice at the liquid's density, held at 300 K and run for a
// short while; the oxygens' first neighbours sit at the hydrogen-bond distance, 2.75 A. (Without
// the bath the lattice's energy heats it to some 850 K, where the peak is broad and its top
// depends on the build's rounding.)
TEST(PairDistribution, WaterOxygensFirstPeakAtTheHydrogenBond) {
    auto c = NewController(2);
    LatticeLocation l;
    l.coef = 3.1f;
    l.nx = l.ny = 6;
    l.origin_x = l.origin_y = l.origin_z = 41;
    c->AppendAtom(Group(c_water, 216, MaxwellVelocity(), l));
    srand(7);
    velocity_random_reset();
    c->UpdateAtoms();
    WorldController::ResetCadence();
    Plotter::Resize(c_series_count);
    Plotter::ResetSeries();
    c->m_observables.pair_kind_a = c_water;
    c->m_observables.pair_kind_b = c_water;
    // The lattice's energy would heat the water far past boiling: a bath holds it at 300 K.
    c->SetThermostat(c_berendsen);
    c->m_temperature = 1.0f;
    c->m_plot_interval = 50;
    std::vector<double> sum;
    std::vector<float> x;
    int samples = 0;
    const double step_ps = double(c_t0 * c->m_dt) * 1e12;
    // 0.5 ps to form the bonds, then one sample every 0.1 ps to 1.5 ps.
    for (double t = 0.5; t <= 1.5 + 1e-9; t += 0.1) {
        c->m_end_time = (std::round(t / step_ps) - 0.5) * c->m_dt;
        ASSERT_TRUE(RunToEnd(*c));
        if (t < 0.55) continue;
        const std::vector<float> g = PairSeries(&x);
        ASSERT_FALSE(g.empty());
        sum.resize(g.size(), 0.0);
        for (size_t i = 0; i < g.size(); ++i) sum[i] += g[i];
        ++samples;
    }
    ASSERT_GT(samples, 5);
    size_t top = 0;
    for (size_t i = 0; i < sum.size(); ++i)
        if (x[i] < 4 && sum[i] > sum[top]) top = i;
    EXPECT_NEAR(x[top], 2.75, 0.15);
    EXPECT_GT(sum[top] / samples, 2.0);  // a peak, not noise
}

} // namespace
