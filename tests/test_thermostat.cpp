// Thermostats (velocity scaling, Berendsen, the wall factor of the run loop) and the walls.
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>
#include "Engine/plotter.h"
#include "Engine/thermostat.h"
#include "Model/units.h"
#include "tests/controller_setup.h"

namespace {

class ThermostatTest : public ::testing::Test {
protected:
    void SetUp() override {
        WorldController::ResetCadence();
        c = NewController(1);
    }
    // n argon atoms (and m resting water molecules) on a lattice, at rest.
    void Build(int n, int m = 0) {
        c->AppendAtom(Group(c_ar, n, BulkVelocity(), LatticeLocation()));
        if (m > 0) c->AppendAtom(Group(c_water, m, BulkVelocity(), LatticeLocation()));
        c->UpdateAtoms();
    }
    // Velocities (v, -v, 0.5 v) for every particle; returns the temperature they give.
    float SetVelocities(float v) {
        for (int i = 0; i < World::m_num; ++i) c->SetVelocity(i, v, -v, 0.5f * v);
        return c->GetTemperature();
    }
    // Waits (bounded) for a run to end by itself.
    void RunToEnd() {
        ASSERT_TRUE(c->Start());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (c->m_running && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_FALSE(c->m_running);
        c->Stop();
    }
    std::unique_ptr<WorldController> c;
};

} // namespace

// Mode 2: f = sqrt(T0 / T) clamped to [0.8, 1.2], applied to every velocity component.
TEST_F(ThermostatTest, ScalingClampsItsFactor) {
    struct Case {
        float ratio;  // T / T0
        float f;
    };
    const Case cases[] = {{4.0f, 0.8f}, {0.25f, 1.2f}, {1.0f, 1.0f}, {1.21f, 1 / 1.1f}};
    for (const Case& k : cases) {
        Build(3);
        const float T = SetVelocities(0.3f);
        c->SetTemperature(T / k.ratio);
        c->DoThermostat(2);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(World::m_vx[i], 0.3f * k.f, 1e-6f) << k.ratio;
            EXPECT_NEAR(World::m_vz[i], 0.15f * k.f, 1e-6f) << k.ratio;
        }
        c->DeleteAtom(0);
    }
}

// Molecules: translation and rotation get their own factors. Without molecules no rotational
// temperature is taken and the (empty) momenta stay alone.
TEST_F(ThermostatTest, ScalingControlsRotationSeparately) {
    Build(1, 2);
    const float T = SetVelocities(0.3f);
    c->SetTemperature(T);  // translation at the target: factor 1
    World::m_jx[0] = 20.0f;  // rotation far hotter than the target: clamped to 0.8
    World::m_jy[1] = 0.0f;
    c->DoThermostat(2);
    EXPECT_NEAR(World::m_vx[0], 0.3f, 1e-6f);
    EXPECT_EQ(World::m_jx[0], 20.0f * 0.8f);

    c.reset(new WorldController);
    Build(2);
    SetVelocities(0.3f);
    c->SetTemperature(1.0f);
    c->DoThermostat(2);
    EXPECT_EQ(World::m_jx.size(), 0);
}

// Mode 3: lambda = sqrt((dt / tau) (T0 / T - 1) + 1) with tau = 0.1 ps. With water's step and
// T = 2 T0, dt / tau = 0.005 and lambda = sqrt(1 - 0.0025) = 0.998749.
TEST_F(ThermostatTest, BerendsenFactor) {
    Build(2);
    c->m_dt = 5e-16f / c_t0;
    const float T = SetVelocities(0.4f);
    c->SetTemperature(T / 2);
    c->DoThermostat(3);
    EXPECT_NEAR(World::m_vx[0] / 0.4f, std::sqrt(1 - 0.0025), 2e-6);  // float rounding of dt/tau and T

    SetVelocities(0.4f);
    c->SetTemperature(T);
    c->DoThermostat(3);
    EXPECT_NEAR(World::m_vx[1], 0.4f, 1e-7f);  // at the target: lambda = 1
}

// Molecules whose rotation is far hotter than their translation: the momenta are coupled with
// the rotational temperature's own factor, the velocities with the translational one.
TEST_F(ThermostatTest, BerendsenCouplesRotationWithItsOwnTemperature) {
    Build(1, 2);
    c->m_dt = 0.05f * float(1e-13 / c_t0);  // dt / tau = 0.05
    const float T = SetVelocities(0.3f);
    World::m_jx[0] = 20.0f;
    World::m_jy[1] = -15.0f;
    const double T_rot = c->GetRotTemperature();
    ASSERT_GT(T_rot, 20 * T);
    c->SetTemperature(2 * T);
    c->DoThermostat(3);
    const double f_trans = std::sqrt(0.05 * (2.0 - 1) + 1);
    const double f_rot = std::sqrt(0.05 * (2 * T / T_rot - 1) + 1);
    EXPECT_NEAR(World::m_vx[0], 0.3 * f_trans, 2e-6);
    EXPECT_NEAR(World::m_jx[0], 20.0 * f_rot, 2e-4);
    EXPECT_NEAR(World::m_jy[1], -15.0 * f_rot, 2e-4);
}

// At zero temperature the Berendsen factor would be infinite: the coupling is skipped, so a
// resting system and non-spinning molecules stay exactly at rest instead of becoming NaN.
TEST_F(ThermostatTest, BerendsenAtZeroTemperatureLeavesRest) {
    Build(2, 2);
    c->SetTemperature(1.0f);
    c->DoThermostat(3);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(World::m_vx[i], 0.0f);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(World::m_jz[k], 0.0f);

    // Translation moving, rotation at rest: only the rotation is skipped.
    SetVelocities(0.2f);
    c->SetTemperature(c->GetTemperature() * 2);
    c->DoThermostat(3);
    EXPECT_GT(World::m_vx[0], 0.2f);
    EXPECT_EQ(World::m_jx[0], 0.0f);
}

TEST_F(ThermostatTest, OtherModesDoNothing) {
    Build(2);
    SetVelocities(0.3f);
    c->SetTemperature(5.0f);
    for (int mode : {0, 1, 4, -1}) {
        c->DoThermostat(mode);
        EXPECT_EQ(World::m_vx[0], 0.3f) << mode;
    }
}

// SetThermostat sets the mode and the run loop's two flags as the Simulation page's choice does:
// the rescaling kinds turn the thermostat on, the wall kind the walls' factor, and adiabatic (or a
// number that is no kind) neither, whatever they were before.
TEST(SetThermostat, SetsTheModeAndBothFlags) {
    struct Case {
        int mode;
        bool on, wall;
    };
    const Case cases[] = {{0, false, false}, {1, false, true}, {2, true, false}, {3, true, false}, {4, false, false}};
    static_assert(c_adiabatic == 0 && c_wall == 1 && c_scaling == 2 && c_berendsen == 3, "the page's numbering");
    WorldController c;
    for (const Case& k : cases)
        for (bool before : {false, true}) {
            c.m_thermostat_mode = -1;
            c.m_thermostat_on = c.m_wall_thermostat = before;
            c.SetThermostat(k.mode);
            EXPECT_EQ(c.m_thermostat_mode, k.mode);
            EXPECT_EQ(c.m_thermostat_on, k.on) << k.mode;
            EXPECT_EQ(c.m_wall_thermostat, k.wall) << k.mode;
        }
}

// Mirror at the face, reverse and scale only the crossed component, once per axis per step.
TEST_F(ThermostatTest, WallsReflect) {
    struct Case {
        float x, vx, factor, x_after, vx_after;
    };
    const Case cases[] = {
        {101, 2, 1, 99, -2},      {101, 2, 0.5f, 99, -1}, {-0.5f, -3, 1, 0.5f, 3},
        {100, 2, 0.5f, 100, 2},  // on the face: inside
        {0, -1, 1, 0, -1},        {250, 1, 1, -50, -1},   // far outside: one reflection only
    };
    Build(1);
    for (const Case& k : cases) {
        c->SetLocation(0, H::Hvec3D<float>(k.x, 50, 50));
        c->SetVelocity(0, k.vx, 7, -7);
        c->SetBoundingBox(k.factor);
        EXPECT_EQ(World::m_x[0], k.x_after) << k.x << " " << k.vx;
        EXPECT_EQ(World::m_vx[0], k.vx_after) << k.x << " " << k.vx;
        EXPECT_EQ(World::m_vy[0], 7.0f);
        EXPECT_EQ(World::m_vz[0], -7.0f);
        EXPECT_EQ(World::m_y[0], 50.0f);
    }
    // Each axis against its own box size.
    c->m_box_y = 40;
    c->m_box_z = 30;
    c->SetLocation(0, H::Hvec3D<float>(50, 41, 31));
    c->SetVelocity(0, 0, 1, 1);
    c->SetBoundingBox(1);
    EXPECT_EQ(World::m_y[0], 39.0f);
    EXPECT_EQ(World::m_z[0], 29.0f);
    EXPECT_EQ(World::m_vz[0], -1.0f);
}

// The first particle found outside names its first axis outside, in the order x, y, z.
TEST_F(ThermostatTest, BoxCheckMessagesInOrder) {
    struct Case {
        std::vector<float> xyz;  // three particles
        std::string expected;
    };
    const float nan = std::nanf("");
    const std::vector<Case> cases = {
        {{0, 0, 0, 100, 100, 100, 50, 50, 50}, ""},  // edges are inside
        {{50, 120, -1, 50, 50, 50, 50, 50, 50}, "Y is outbounded"},
        {{50, 50, 50, -1, 120, -1, 50, 50, 50}, "X is outbounded"},
        {{50, 50, 100.5f, 50, 50, 50, -1, 50, 50}, "Z is outbounded"},
        {{50, 50, 50, 50, 50, 50, 50, 50, 101}, "Z is outbounded"},
        {{nan, 50, 50, 50, 50, 50, 50, 50, 50}, "X is outbounded"},
    };
    Build(3);
    for (const Case& k : cases) {
        for (int i = 0; i < 3; ++i) c->SetLocation(i, H::Hvec3D<float>(k.xyz[3 * i], k.xyz[3 * i + 1], k.xyz[3 * i + 2]));
        std::string thrown;
        try {
            c->CheckBoundaryBox();
        } catch (const char* msg) {
            thrown = msg;
        }
        EXPECT_EQ(thrown, k.expected);
    }
}

// Through the run loop: mode 1 makes the wall factor sqrt(T0 / T) clamped to [0.5, 1.2]; a lone
// atom (no pair forces) leaving the box in the first step comes back with its velocity scaled.
TEST_F(ThermostatTest, WallFactorOfTheRunLoop) {
    struct Case {
        float ratio;  // T / T0
        float factor;
        float tol;  // unclamped factors carry the rounding of T0 and the square root
    };
    const Case cases[] = {{4.0f, 0.5f, 0}, {100.0f, 0.5f, 0}, {0.25f, 1.2f, 0}, {1.0f, 1.0f, 0},
                          {1.21f, 1 / 1.1f, 1e-6f}, {0.81f, 1 / 0.9f, 1e-6f}};
    for (const Case& k : cases) {
        c.reset(new WorldController);
        c->m_num_threads = 1;
        Build(1);
        const float v = 1.0f;
        c->SetLocation(0, H::Hvec3D<float>(99.99f, 50, 50));
        c->SetVelocity(0, v, 0, 0);
        c->SetTemperature(c->GetTemperature() / k.ratio);
        c->m_wall_thermostat = true;
        c->m_end_time = c->m_dt;  // one step
        RunToEnd();
        EXPECT_NEAR(World::m_vx[0], -k.factor * v, k.tol) << k.ratio;
        EXPECT_EQ(World::m_x[0], 2 * 100.0f - (99.99f + v * c->m_dt)) << k.ratio;
    }
}

// The plotted temperatures are the sampled temperatures in kelvin (x 300), each into its own
// series, on a system whose rotation and translation differ.
TEST_F(ThermostatTest, SampledTemperaturesReachTheirSeries) {
    Plotter::Resize(c_series_count);
    Plotter::ResetSeries();
    // Water alone: argon on the same default lattice would sit on the molecules' sites.
    c->AppendAtom(Group(c_water, 2, BulkVelocity(), LatticeLocation()));
    c->UpdateAtoms();
    SetVelocities(0.3f);
    World::m_jx[0] = 20.0f;
    World::m_jz[1] = 5.0f;
    c->m_plot_interval = 1;
    c->m_end_time = 2.5f * c->m_dt;  // three steps, each a sample
    RunToEnd();
    std::vector<float> x, trans, rot;
    ASSERT_TRUE(Plotter::Snapshot(c_series_trans_temperature, x, trans));
    ASSERT_TRUE(Plotter::Snapshot(c_series_rot_temperature, x, rot));
    ASSERT_EQ(trans.size(), 3u);
    ASSERT_EQ(rot.size(), 3u);
    // Walls reflect without scaling here, so the last sample's temperatures are still the state's.
    EXPECT_FLOAT_EQ(trans.back(), c->GetTemperature() * 300);
    EXPECT_FLOAT_EQ(rot.back(), c->GetRotTemperature() * 300);
    EXPECT_GT(std::fabs(rot.back() - trans.back()), 0.1f * trans.back());
}

// Through the run loop: mode 2 scales after every step with the clamped factor.
TEST_F(ThermostatTest, ScalingThroughTheRunLoop) {
    Build(1);
    c->SetVelocity(0, 0.5f, 0, 0);
    c->SetTemperature(c->GetTemperature() * 4);  // factor 2, clamped to 1.2
    c->m_thermostat_on = true;
    c->m_thermostat_mode = 2;
    c->m_end_time = 2.5f * c->m_dt;  // three steps
    RunToEnd();
    EXPECT_NEAR(World::m_vx[0], 0.5f * 1.2f * 1.2f * 1.2f, 1e-6f);
}
