// The mean-square displacement: a free particle's is exactly (v t)^2, reflections included (the
// path is unfolded through the walls); a dense gas's grows ballistically, then linearly; the
// origin can be taken afresh at a Start; the diffusion coefficient is a sixth of the slope.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <cmath>
#include <memory>
#include <vector>
#include "Engine/observables.h"
#include "Engine/plotter.h"
#include "Engine/run_state.h"
#include "Model/units.h"
#include "tests/controller_setup.h"

namespace {

const double c_k_si = 1.380649e-23;      // J/K
const double c_amu_si = 1.66053907e-27;  // kg

class DiffusionTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshPlotStore();
        c = NewController(2);
        srand(5);
        velocity_random_reset();
    }
    void RunSteps(long long steps) {
        c->m_end_time = double(c->m_step.load() + steps) * c->m_dt;  // ends at that step exactly
        ASSERT_TRUE(RunToEnd(*c, 120));
        ASSERT_EQ(c->m_halt.load(), 0);
    }
    std::unique_ptr<WorldController> c;
};

} // namespace

// One argon atom alone, flying at two walls: at every sample its displacement from the start
// is v t in length, reflections or not. Without the unfolding the first reflection would
// shorten it.
TEST_F(DiffusionTest, AFreeParticleMovesByVTimesT) {
    LatticeLocation at;
    at.nx = at.ny = 1;
    at.origin_x = 3.0f;
    at.origin_y = 96.0f;
    at.origin_z = 50.0f;
    BulkVelocity v;
    v.vx = -0.3f;
    v.vy = 0.2f;
    v.vz = -0.1f;
    c->AppendAtom(Group(c_ar, 1, v, at));
    c->UpdateAtoms();
    c->m_plot_interval = 50;
    RunSteps(3000);
    std::vector<float> t, msd;
    ASSERT_TRUE(Plotter::Snapshot(c_series_msd_first + c_ar, t, msd));
    ASSERT_GT(msd.size(), 50u);
    const double speed2 = 0.3 * 0.3 + 0.2 * 0.2 + 0.1 * 0.1;  // engine units
    const double ps_per_unit = EngineToPs(1.0);
    for (size_t k = 0; k < msd.size(); ++k) {
        const double te = t[k] / ps_per_unit;
        EXPECT_NEAR(msd[k], speed2 * te * te, 1e-4 * speed2 * te * te + 1e-6) << "at " << t[k] << " ps";
    }
    // It did meet both walls: its velocity turned on x and y.
    EXPECT_GT(World::m_vx[0], 0.0f);
    EXPECT_LT(World::m_vy[0], 0.0f);
    // Other kinds have no points.
    EXPECT_TRUE(Plotter::Snapshot(c_series_msd_first + c_water, t, msd) && msd.empty());
}

// A dense argon gas: at first every atom flies freely (MSD = <v^2> t^2 with <v^2> = 3 k T / m),
// after many collisions the MSD grows in proportion to the time (local slope of log MSD against
// log t near 1). The origin is taken afresh at the second Start.
TEST_F(DiffusionTest, ADenseGasGoesFromBallisticToDiffusive) {
    c->m_box_x = c->m_box_y = c->m_box_z = 30.0f;
    LatticeLocation lattice;
    lattice.coef = 3.6f;
    lattice.nx = lattice.ny = 8;
    lattice.origin_x = lattice.origin_y = lattice.origin_z = 0.5f * (30.0f - 3.6f * 7);
    c->AppendAtom(Group(c_ar, 512, MaxwellVelocity(), lattice));
    c->UpdateAtoms();
    c->m_plot_interval = 1000;
    RunSteps(2000);  // melt the lattice into a dense gas
    std::vector<float> t0, m0;
    Plotter::Snapshot(c_series_msd_first + c_ar, t0, m0);
    const size_t before = m0.size();

    c->m_observables.origin_at_start = true;
    c->m_plot_interval = 1;
    RunSteps(20);
    c->m_observables.origin_at_start = false;  // the next Start keeps it
    c->m_plot_interval = 100;
    RunSteps(6000);
    std::vector<float> t, msd, tt, temp;
    ASSERT_TRUE(Plotter::Snapshot(c_series_msd_first + c_ar, t, msd));
    Plotter::Snapshot(c_series_trans_temperature, tt, temp);
    ASSERT_GT(msd.size(), before + 60);
    const double origin_ps = EngineToPs(2000.0 * double(c->m_dt));

    // Ballistic start: the first samples after the new origin against 3 k T / m t^2 (m/s, ps).
    const double mass_kg = 39.948 * c_amu_si;
    const double v2 = 3 * c_k_si * temp[before] / mass_kg * 1e20 / 1e24;  // angstrom^2 / ps^2
    for (size_t k = before; k < before + 5; ++k) {
        const double dt = t[k] - origin_ps;
        EXPECT_NEAR(msd[k] / (v2 * dt * dt), 1.0, 0.1) << "at " << dt << " ps after the origin";
    }
    // Diffusive end: the local slope of log MSD over the last third.
    const size_t n = msd.size(), a = before + 20 + 2 * (n - before - 20) / 3;
    const double slope = std::log(double(msd[n - 1]) / msd[a]) / std::log((t[n - 1] - origin_ps) / (t[a] - origin_ps));
    EXPECT_NEAR(slope, 1.0, 0.2) << "from " << t[a] << " to " << t[n - 1] << " ps";
    // And a diffusion coefficient of a dense gas: positive, below that of a dilute one.
    std::vector<float> late_t(t.begin() + long(before) + 20, t.end()), late_m(msd.begin() + long(before) + 20, msd.end());
    const double d = DiffusionCoefficient(late_t, late_m);
    EXPECT_GT(d, 0.5);
    EXPECT_LT(d, 100.0);
}

// The coefficient is a sixth of the slope, in 1e-9 m^2/s (1 angstrom^2/ps = 10), fitted over the
// second half only; too few points give none.
TEST(DiffusionCoefficient, SixthOfTheSlopeOverTheSecondHalf) {
    std::vector<float> t, m;
    for (int k = 0; k < 20; ++k) {
        t.push_back(0.5f * k);
        m.push_back(k < 10 ? 100.0f : 6.0f * 0.5f * k);  // slope 6 A^2/ps from the middle on
    }
    EXPECT_NEAR(DiffusionCoefficient(t, m), 10.0, 1e-4);
    EXPECT_TRUE(std::isnan(DiffusionCoefficient({0, 1, 2}, {0, 1, 2})));
    EXPECT_TRUE(std::isnan(DiffusionCoefficient({1, 1, 1, 1}, {0, 1, 2, 3})));
}

// The unfolding and the origin are part of the run's state: a run taken and put back goes on
// with the same displacements.
TEST_F(DiffusionTest, TheRunStateKeepsTheOrigin) {
    LatticeLocation at;
    at.nx = at.ny = 1;
    at.origin_x = 2.0f;
    BulkVelocity v;
    v.vx = -0.3f;
    c->AppendAtom(Group(c_ar, 1, v, at));
    c->UpdateAtoms();
    c->m_plot_interval = 10;
    RunSteps(100);
    const RunState s = c->Capture();
    ASSERT_TRUE(s.unfold.has_origin);
    RunSteps(100);
    const RunState end = c->Capture();
    ResetDisplacements(c->m_observables);
    c->Restore(s);
    RunSteps(100);
    EXPECT_TRUE(Identical(c->Capture(), end));
}
