// The plot-step sample record: which steps sample, what each sample holds, and how it reaches the
// measurement store's named series.
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>
#include "Engine/measurements.h"
#include "Engine/plotter.h"
#include "Model/energy.h"
#include "Model/units.h"
#include "tests/controller_setup.h"

namespace {

// Kinetic energies of World's state, summed here in long double from the definitions (m v^2 / 2,
// and L_b^2 / (2 I) with the body-frame momentum of the normalised orientation).
struct Kinetic {
    long double trans = 0, rot = 0;
};

Kinetic KineticOfWorld() {
    Kinetic k;
    for (int i = 0; i < World::m_num; ++i) {
        const long double vx = World::m_vx[i], vy = World::m_vy[i], vz = World::m_vz[i];
        k.trans += 0.5L * World::m_mass[i] * (vx * vx + vy * vy + vz * vz);
    }
    for (int m = 0; m < World::m_mum; ++m) {
        const H::Hquat<float>& q = World::m_q[m];
        const long double n = std::sqrt((long double)q.w * q.w + (long double)q.x * q.x + (long double)q.y * q.y +
                                        (long double)q.z * q.z);
        const long double w = q.w / n, x = q.x / n, y = q.y / n, z = q.z / n;
        const long double jx = World::m_jx[m], jy = World::m_jy[m], jz = World::m_jz[m];
        // R^T j, with R the rotation of the unit quaternion (w, x, y, z).
        const long double bx = (1 - 2 * (y * y + z * z)) * jx + 2 * (x * y + w * z) * jy + 2 * (x * z - w * y) * jz;
        const long double by = 2 * (x * y - w * z) * jx + (1 - 2 * (x * x + z * z)) * jy + 2 * (y * z + w * x) * jz;
        const long double bz = 2 * (x * z + w * y) * jx + 2 * (y * z - w * x) * jy + (1 - 2 * (x * x + y * y)) * jz;
        k.rot += 0.5L * (bx * bx * World::m_Ix[m] + by * by * World::m_Iy[m] + bz * bz * World::m_Iz[m]);
    }
    return k;
}

class SamplingTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshPlotStore();
        c = NewController(2);
        LatticeLocation ar;
        ar.coef = 3.8f;
        ar.origin_x = ar.origin_y = ar.origin_z = 30.0f;
        LatticeLocation water;
        water.coef = 3.2f;
        water.nx = water.ny = 2;
        water.origin_x = water.origin_y = water.origin_z = 45.0f;
        c->AppendAtom(Group(c_ar, 18, MaxwellVelocity(), ar));
        c->AppendAtom(Group(c_water, 8, MaxwellVelocity(), water));
        srand(3);
        velocity_random_reset();
        c->UpdateAtoms();
    }
    std::vector<float> Series(int id) const {
        std::vector<float> x, y;
        Plotter::Snapshot(id, x, y);
        return x;
    }
    std::unique_ptr<WorldController> c;
};

} // namespace

// Steps 1, 11, 21, 31 of 35 sample; every time series gets one point per sample at the right
// time, the potential only while it is asked for.
TEST_F(SamplingTest, OnePointPerPlotStepInEveryTimeSeries) {
    c->m_plot_interval = 10;
    c->m_end_time = 34.5f * c->m_dt;
    ASSERT_TRUE(RunToEnd(*c));
    const double step_ps = double(c_t0 * c->m_dt) * 1e12;
    const std::vector<float> t = Series(c_series_trans_temperature);
    ASSERT_EQ(t.size(), 4u);
    for (int id : {c_series_rot_temperature}) EXPECT_EQ(Series(id), t);
    for (int id : {c_series_trans_kinetic, c_series_rot_kinetic}) {
        const std::vector<float> e = Series(id);
        ASSERT_EQ(e.size(), 4u) << SeriesName(id);
        // Energies belong to the positions before the step: one step earlier.
        for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(e[k], t[k] - step_ps, 1e-6 * t[k] + 1e-9) << SeriesName(id);
    }
    EXPECT_TRUE(Series(c_series_potential).empty());
    EXPECT_TRUE(Series(c_series_total_energy).empty());
    Sample s;
    ASSERT_TRUE(Plotter::Latest(s));
    EXPECT_FALSE(s.has_potential);
    EXPECT_FLOAT_EQ(float(s.time_ps), t.back());
    EXPECT_EQ(s.distance_counts.size(), s.distance_bins.size());
    double pairs = 0;
    for (float n : s.distance_counts) pairs += n;
    EXPECT_EQ(pairs, 26.0 * 25 / 2);  // every pair lies within the histogram's 100 A

    Plotter::ResetSeries();
    EXPECT_FALSE(Plotter::Latest(s));
}

// One sampled step: the temperatures are those of the state after the step, the kinetic energies
// the mean of the states before and after it, and the store's energy series carry them in kJ/mol.
TEST_F(SamplingTest, KineticEnergiesStraddleTheStep) {
    const Kinetic before = KineticOfWorld();
    c->m_plot_interval = 1;
    c->m_end_time = 0.5f * c->m_dt;
    ASSERT_TRUE(RunToEnd(*c));
    const Kinetic after = KineticOfWorld();
    Sample s;
    ASSERT_TRUE(Plotter::Latest(s));
    EXPECT_EQ(s.energy_time_ps, 0.0);
    EXPECT_NEAR(s.trans_kinetic, double((before.trans + after.trans) / 2), 1e-12 * double(after.trans));
    EXPECT_NEAR(s.rot_kinetic, double((before.rot + after.rot) / 2), 1e-9 * double(after.rot));
    EXPECT_GT(s.rot_kinetic, 0);
    EXPECT_FLOAT_EQ(float(s.trans_temperature), c->GetTemperature() * 300);
    EXPECT_FLOAT_EQ(float(s.rot_temperature), c->GetRotTemperature() * 300);

    // R T at 300 K per particle-energy unit: 8.314462618 J/(mol K) x 300 K.
    EXPECT_NEAR(Plotter::KilojoulesPerMole(1.0), 2.494338785, 1e-4);
    std::vector<float> x, y;
    ASSERT_TRUE(Plotter::Snapshot(SeriesId("energy.kinetic.translational"), x, y));
    ASSERT_EQ(y.size(), 1u);
    EXPECT_FLOAT_EQ(y[0], float(Plotter::KilojoulesPerMole(s.trans_kinetic)));
}

// Asked for, the potential energy of a sample is the force threads' own sum over the step's pairs:
// it equals the double-precision energy of the positions the step started from, for any number of
// threads, and reaches the potential and total series.
TEST_F(SamplingTest, PotentialEnergyOfTheSampleIsTheStatesEnergy) {
    // Add ions, so that every family of laws (LJ, Coulomb, BMH, molecule sites) takes part.
    StaggeredLocation even, odd;
    even.origin_x = even.origin_y = even.origin_z = 65.0f;
    odd = even;
    odd.mode = 1;
    c->AppendAtom(Group(c_na, 16, MaxwellVelocity(), even));
    c->AppendAtom(Group(c_cl, 16, MaxwellVelocity(), odd));
    for (int threads = 1; threads <= 3; ++threads) {
        SCOPED_TRACE(threads);
        WorldController::ResetCadence();
        Plotter::ResetSeries();
        srand(3);
        velocity_random_reset();
        c->UpdateAtoms();
        c->m_num_threads = threads;
        c->m_time = 0;
        const double expected = PotentialEnergy(c->m_elements);
        c->m_sample_potential = true;
        c->m_plot_interval = 1;
        c->m_end_time = 0.5f * c->m_dt;
        ASSERT_TRUE(RunToEnd(*c));
        Sample s;
        ASSERT_TRUE(Plotter::Latest(s));
        ASSERT_TRUE(s.has_potential);
        EXPECT_NEAR(s.potential, expected, 1e-6 * std::fabs(expected));
        std::vector<float> x, y;
        ASSERT_TRUE(Plotter::Snapshot(c_series_total_energy, x, y));
        ASSERT_EQ(y.size(), 1u);
        EXPECT_FLOAT_EQ(y[0], float(Plotter::KilojoulesPerMole(s.trans_kinetic + s.rot_kinetic + s.potential)));
    }
}

TEST(SeriesNames, EveryIdHasOneName) {
    for (int id = 0; id < c_series_count; ++id) {
        ASSERT_NE(SeriesName(id), nullptr) << id;
        EXPECT_EQ(SeriesId(SeriesName(id)), id);
    }
    EXPECT_EQ(SeriesName(c_series_count), nullptr);
    EXPECT_EQ(SeriesName(-1), nullptr);
    EXPECT_EQ(SeriesId("temperature"), -1);
    EXPECT_STREQ(SeriesName(c_series_distance), "distance");
}

// The distance histogram of large systems: counted at the first sample of a run, then only once
// the steps since the last count took four times what that count added; small systems count at
// every sample.
TEST(DistancePacing, CountsTakeAtMostAFifthOfTheRun) {
    const int big = WorldController::c_distances_paced_from;
    WorldController::DistancePacing p;
    EXPECT_TRUE(p.Due(big));  // the first sample of a run
    p.Stepped(false, 0.010);
    p.Stepped(true, 0.510);  // the count added 0.5 s
    EXPECT_NEAR(p.count_extra_s, 0.5, 1e-12);
    EXPECT_TRUE(p.Due(big - 1));
    double since = 0;
    int steps = 0;
    while (!p.Due(big)) {
        p.Stepped(false, 0.010);
        since += 0.010;
        ++steps;
    }
    EXPECT_NEAR(since, 2.0, 0.011);
    // Over many samples of a steady run the counts' share of the time is a fifth.
    double counting = 0, total = 0;
    for (int step = 0; step < 200000; ++step) {
        const bool count = step % 30 == 0 && p.Due(big);
        const double t = count ? 0.510 : 0.010;
        p.Stepped(count, t);
        total += t;
        if (count) counting += 0.5;
    }
    EXPECT_LE(counting / total, 0.2 + 0.01);
    EXPECT_GE(counting / total, 0.15);
}

// A sample that does not count the distances keeps the distance series of the last one that did.
TEST(DistancePacing, ASampleWithoutDistancesKeepsTheLastHistogram) {
    Plotter::Resize(c_series_count);
    Plotter::ResetSeries();
    Sample s;
    s.distance_bins = {0.0f, 0.1f};
    s.distance_counts = {3.0f, 4.0f};
    Plotter::Publish(s);
    Sample later;
    later.time_ps = 1;
    later.has_distances = false;
    Plotter::Publish(later);
    std::vector<float> x, y;
    ASSERT_TRUE(Plotter::Snapshot(c_series_distance, x, y));
    EXPECT_EQ(y, s.distance_counts);
    ASSERT_TRUE(Plotter::Snapshot(c_series_trans_temperature, x, y));
    EXPECT_EQ(x.size(), 2u);
}
