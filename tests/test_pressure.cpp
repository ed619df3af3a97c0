// Pressure by two independent routes: the momentum the walls take from reflections, and the
// virial theorem P V = N k T + (1/3) <sum over pairs of r_ij . f_ij>. A dilute gas obeys the
// ideal gas law; dense systems give the same pressure by both routes; a molecule's impacts are
// those of its centre.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <cmath>
#include <ostream>
#include <memory>
#include <vector>
#include "Engine/observables.h"
#include "Engine/plotter.h"
#include "tests/controller_setup.h"

namespace {

// SI constants, independent of the engine's unit system.
const double c_k_si = 1.380649e-23;    // J/K
const double c_amu_si = 1.66053907e-27;  // kg

struct Averages {
    double wall = 0, wall_se = 0;      // bar, and the standard error of the mean
    double virial = 0, virial_se = 0;  // bar
    double temperature = 0;            // K, mean of the samples
    int samples = 0;
};

double Mean(const std::vector<float>& v, size_t from) {
    double s = 0;
    for (size_t k = from; k < v.size(); ++k) s += v[k];
    return s / double(v.size() - from);
}

// Standard error of the mean from blocks of consecutive samples (the samples of dense systems
// are correlated over a few intervals; blocks of 10 make the blocks nearly independent).
double BlockError(const std::vector<float>& v, size_t from) {
    const size_t block = 10, blocks = (v.size() - from) / block;
    if (blocks < 2) return INFINITY;
    std::vector<double> means;
    for (size_t b = 0; b < blocks; ++b) {
        double s = 0;
        for (size_t k = 0; k < block; ++k) s += v[from + b * block + k];
        means.push_back(s / block);
    }
    double m = 0, q = 0;
    for (double x : means) m += x;
    m /= double(blocks);
    for (double x : means) q += (x - m) * (x - m);
    return std::sqrt(q / double(blocks - 1) / double(blocks));
}

class PressureTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshPlotStore();
        c = NewController(2);
        srand(11);
        velocity_random_reset();
    }
    // Runs `equilibrate` steps, forgets their samples, then `steps` more, and averages the
    // samples of the second part.
    Averages Run(int equilibrate, int steps, int plot_interval) {
        c->UpdateAtoms();
        c->m_plot_interval = plot_interval;
        if (equilibrate > 0) {
            c->m_end_time = (equilibrate + 0.5) * c->m_dt;
            EXPECT_TRUE(RunToEnd(*c, 120));
        }
        std::vector<float> x, y;
        Plotter::Snapshot(c_series_wall_pressure, x, y);
        const size_t from_wall = y.size();
        Plotter::Snapshot(c_series_virial_pressure, x, y);
        const size_t from_virial = y.size();
        Plotter::Snapshot(c_series_trans_temperature, x, y);
        const size_t from_t = y.size();
        c->m_end_time = (equilibrate + steps + 0.5) * c->m_dt;
        EXPECT_TRUE(RunToEnd(*c, 120));
        Averages a;
        Plotter::Snapshot(c_series_wall_pressure, x, y);
        a.samples = int(y.size() - from_wall);
        a.wall = Mean(y, from_wall);
        a.wall_se = BlockError(y, from_wall);
        Plotter::Snapshot(c_series_virial_pressure, x, y);
        a.virial = Mean(y, from_virial);
        a.virial_se = BlockError(y, from_virial);
        Plotter::Snapshot(c_series_trans_temperature, x, y);
        a.temperature = Mean(y, from_t);
        EXPECT_EQ(c->m_halt.load(), 0);
        return a;
    }
    std::unique_ptr<WorldController> c;
};

} // namespace

// A few hundred argon atoms at 300 K spread through the 100 A box: P = N k T / V, with the
// temperature the run itself measured, within the statistics of the impacts counted.
TEST_F(PressureTest, DiluteArgonObeysTheIdealGasLaw) {
    // 7 x 7 x 8 atoms 12 A apart, through most of the box (random places would overlap now and
    // then and start the run from a collision).
    LatticeLocation spread;
    spread.coef = 12.0f;
    spread.nx = spread.ny = 7;
    spread.origin_x = spread.origin_y = spread.origin_z = 8.0f;
    const int n = 392;
    c->AppendAtom(Group(c_ar, n, MaxwellVelocity(), spread));
    const Averages a = Run(4000, 16000, 160);
    const double volume_m3 = 1e-30 * double(c->m_box_x) * c->m_box_y * c->m_box_z;
    const double ideal_bar = n * c_k_si * a.temperature / volume_m3 * 1e-5;
    ASSERT_GT(a.samples, 50);
    EXPECT_NEAR(a.wall, ideal_bar, 3.5 * a.wall_se) << "standard error " << a.wall_se;
    EXPECT_LT(a.wall_se, 0.03 * ideal_bar);  // the test can see a fault of a few percent
    // The virial route agrees too: the pair virial of so dilute a gas is a fraction of a percent.
    EXPECT_NEAR(a.virial, ideal_bar, 0.01 * ideal_bar);
}

// Systems where the forces between particles dominate: the two routes meet within their errors.
struct DenseCase {
    const char* name;
    int element;
    int count;
    float spacing;  // lattice spacing, angstrom
    int side;       // lattice is side x side x count / side^2
    float box;      // cube side, angstrom
    int equilibrate, steps, plot_interval;
};

void PrintTo(const DenseCase& d, std::ostream* os) { *os << d.name; }

class DenseTest : public PressureTest, public ::testing::WithParamInterface<DenseCase> {};

TEST_P(DenseTest, WallsAndVirialAgree) {
    const DenseCase& d = GetParam();
    c->m_box_x = c->m_box_y = c->m_box_z = d.box;
    LatticeLocation lattice;
    lattice.coef = d.spacing;
    lattice.nx = lattice.ny = d.side;
    const float extent = d.spacing * float(d.side - 1);
    lattice.origin_x = lattice.origin_y = lattice.origin_z = 0.5f * (d.box - extent);
    c->AppendAtom(Group(d.element, d.count, MaxwellVelocity(), lattice));
    const Averages a = Run(d.equilibrate, d.steps, d.plot_interval);
    ASSERT_GT(a.samples, 40);
    const double se = std::hypot(a.wall_se, a.virial_se);
    EXPECT_NEAR(a.wall, a.virial, 4 * se) << "wall " << a.wall << " +- " << a.wall_se << ", virial " << a.virial
                                          << " +- " << a.virial_se;
    // Far from ideal: the forces between particles make a difference the test can see.
    const double volume_m3 = 1e-30 * double(d.box) * d.box * d.box;
    const double ideal_bar = d.count * c_k_si * a.temperature / volume_m3 * 1e-5;
    EXPECT_GT(std::fabs(a.wall - ideal_bar), 4 * se) << "ideal " << ideal_bar;
}

INSTANTIATE_TEST_SUITE_P(Pressure, DenseTest,
                         ::testing::Values(DenseCase{"argon", c_ar, 512, 3.6f, 8, 30.0f, 2000, 8000, 20},
                                           DenseCase{"water", c_water, 125, 3.1f, 5, 16.3f, 1000, 6000, 15}),
                         [](const ::testing::TestParamInfo<DenseCase>& i) { return std::string(i.param.name); });

// One particle flying at a wall: each reflection gives the wall twice its momentum, the whole
// mass of a water molecule once (the walls reflect the centre), never once per site.
TEST_F(PressureTest, AReflectionGivesTheWallTwiceTheMomentumOfTheCentre) {
    struct Case {
        int element;
        double mass_amu;  // the particle's whole mass
    };
    for (const Case& k : {Case{c_ar, 39.948}, Case{c_water, 15.9994 + 2 * 1.00794}}) {
        c = NewController(1);
        LatticeLocation at;
        at.nx = at.ny = 1;
        at.origin_x = 0.2f;
        at.origin_y = at.origin_z = 50.0f;
        BulkVelocity v;
        v.vx = -0.3f;  // engine units, towards the wall at x = 0
        c->AppendAtom(Group(k.element, 1, v, at));
        c->UpdateAtoms();
        c->m_plot_interval = 1000000;
        c->m_end_time = 100.5 * c->m_dt;
        ASSERT_TRUE(RunToEnd(*c));
        const WallImpulse& w = c->m_observables.walls;
        const double speed = 0.3;
        EXPECT_NEAR(w.momentum[0], 2 * k.mass_amu * speed, 1e-3 * k.mass_amu * speed) << k.element;
        EXPECT_EQ(w.momentum[1], 0.0);
        EXPECT_EQ(w.momentum[2], 0.0);
        EXPECT_GT(World::m_vx[0], 0.0f);  // it came back
    }
}

// The unit: one engine pressure unit (k_B * 300 K per cubic angstrom) in bar, from SI constants.
TEST(PressureUnit, EngineUnitInBar) {
    EXPECT_NEAR(PressureBar(1.0), c_k_si * 300 / 1e-30 / 1e5, 1e-4 * PressureBar(1.0));
}
