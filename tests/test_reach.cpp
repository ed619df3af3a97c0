// Reaching into a run (Engine/reach.h): the pull's impulse and work step by step, a pull that was
// released leaving no trace, "total energy minus external work" during a drag through a dense
// argon cluster, heating and cooling at a set rate, the guard stopping a run heated into a
// blow-up, and the settings handed over from another thread while the run steps.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>
#include "Engine/reach.h"
#include "Engine/run_guard.h"
#include "Engine/thermostat.h"
#include "Model/energy.h"
#include "Model/units.h"
#include "tests/controller_setup.h"

namespace {

const int c_threads = 2;

// 1 kJ/mol/A^2 in k_B * 300 K per A^2 from the physical constants (not the engine's).
const double c_spring_engine = 1e3 / (1.380649e-23 * 300 * 6.02214076e23);

// Runs exactly `steps` steps (the run ends at the first step at or past the end time).
void RunSteps(WorldController& c, int steps) {
    c.m_end_time = c.Time() + (steps - 0.5) * double(c.m_dt);
    ASSERT_TRUE(RunToEnd(c));
}

// Translational kinetic energy of particles lo .. hi - 1 in k_B * 300 K, double precision.
double Kinetic(int lo, int hi) {
    double e = 0;
    for (int i = lo; i < hi; ++i) {
        const double vx = World::m_vx[i], vy = World::m_vy[i], vz = World::m_vz[i];
        e += 0.5 * World::m_mass[i] * (vx * vx + vy * vy + vz * vz);
    }
    return e;
}

// Temperature in K of particles lo .. hi - 1: 2 K / (3 n k_B), k_B = 1 per 300 K.
double Kelvin(int lo, int hi) { return 2 * Kinetic(lo, hi) / (3.0 * (hi - lo)) * 300; }

double Ulp(float v) { return double(std::nextafter(std::fabs(v), INFINITY)) - std::fabs(v); }

class ReachTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshPlotStore();
        c = NewController(c_threads);
    }
    // One atom of argon at rest in the middle of the box.
    void LoneAtom() {
        c->AppendAtom(Group(c_ar, 1));
        c->UpdateAtoms();
        World::m_x[0] = 0.5f * c->m_box_x;
        World::m_y[0] = 0.5f * c->m_box_y;
        World::m_z[0] = 0.5f * c->m_box_z;
        World::m_vx[0] = World::m_vy[0] = World::m_vz[0] = 0;
    }
    std::unique_ptr<WorldController> c;
};

} // namespace

TEST(Reach, DefaultSpringIsOneKilojoulePerMolePerSquareAngstrom) {
    OutsideActions a;
    EXPECT_NEAR(a.Read().spring, c_spring_engine, 1e-4 * c_spring_engine);
    a.SetSpring(2.5);
    EXPECT_NEAR(a.Read().spring, 2.5 * c_spring_engine, 2.5e-4 * c_spring_engine);
}

// The integrator is semi-implicit Euler on the accelerations F / m formed in single precision:
// v(n+1) = v(n) + (F(n) / m) dt, x(n+1) = x(n) + v(n+1) dt. An atom alone in the box feels only
// the spring, F(n) = k (p - x(n)) with p the target taken into the box, so each step changes its
// momentum by F(n) dt and the pull does the work F(n) . (x(n+1) - x(n)); the plot sample of the
// step carries the work up to x(n).
TEST_F(ReachTest, LoneAtomGetsTheSpringsImpulseEachStep) {
    struct Case {
        const char* name;
        float target[3];  // as fractions of the box
        float inside[3];  // the nearest point inside, as fractions
    };
    const Case cases[] = {
        {"inside", {0.6f, 0.45f, 0.52f}, {0.6f, 0.45f, 0.52f}},
        {"below x, above y", {-0.5f, 1.8f, 0.55f}, {0.0f, 1.0f, 0.55f}},
        {"far beyond every wall", {40.0f, -3.0f, 9.0f}, {1.0f, 0.0f, 1.0f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FreshPlotStore();
        c = NewController(c_threads);
        LoneAtom();
        c->m_plot_interval = 1;
        const float b[3] = {c->m_box_x, c->m_box_y, c->m_box_z};
        c->m_reach.Pull(0, k.target[0] * b[0], k.target[1] * b[1], k.target[2] * b[2]);
        const double spring = c->m_reach.Read().spring;
        const double m = World::m_mass[0], dt = c->m_dt;
        const double p[3] = {k.inside[0] * b[0], k.inside[1] * b[1], k.inside[2] * b[2]};
        for (int n = 0; n < 20; ++n) {
            const double x0[3] = {World::m_x[0], World::m_y[0], World::m_z[0]};
            const float v0[3] = {World::m_vx[0], World::m_vy[0], World::m_vz[0]};
            const double w0 = c->m_reach.work;
            RunSteps(*c, 1);
            const double x1[3] = {World::m_x[0], World::m_y[0], World::m_z[0]};
            const float v1[3] = {World::m_vx[0], World::m_vy[0], World::m_vz[0]};
            double work = 0;
            for (int a = 0; a < 3; ++a) {
                const double f = spring * (p[a] - x0[a]);
                const double dv = double(v1[a]) - double(v0[a]);
                EXPECT_NEAR(m * dv, f * dt, 1e-5 * std::fabs(f * dt) + 4 * m * Ulp(v1[a])) << "step " << n << " axis " << a;
                work += f * (x1[a] - x0[a]);
            }
            EXPECT_NEAR(c->m_reach.work - w0, work, 1e-5 * std::fabs(work) + 1e-12) << "step " << n;
            std::vector<float> t, y;
            ASSERT_TRUE(Plotter::Snapshot(SeriesId("energy.external"), t, y));
            ASSERT_EQ(y.size(), size_t(n + 1));
            EXPECT_NEAR(y.back(), Plotter::KilojoulesPerMole(w0), 1e-6 * std::fabs(Plotter::KilojoulesPerMole(w0)) + 1e-12);
        }
        EXPECT_GT(c->m_reach.work, 0);  // a spring from rest pulls along the way it moves
    }
}

// A pull set and released before the first step leaves the run bit for bit as one never pulled;
// a pull that stays changes it.
TEST_F(ReachTest, ReleasedPullLeavesNoTrace) {
    const LatticeLocation lattice = Cube(3.9f, 3, 40.0f);
    c->AppendAtom(Group(c_ar, 27, MaxwellVelocity(), lattice));
    c->UpdateAtoms();
    const RunState start = c->Capture();

    c->m_reach.Pull(13, 10, 20, 30);
    c->m_reach.Heat(-1, 1000);
    c->m_reach.ReleaseAll();
    RunSteps(*c, 60);
    const RunState released = c->Capture();

    c->Restore(start);
    RunSteps(*c, 60);
    const RunState never = c->Capture();
    EXPECT_TRUE(Identical(released, never));

    c->Restore(start);
    c->m_reach.Pull(13, 10, 20, 30);
    RunSteps(*c, 60);
    const RunState pulled = c->Capture();
    EXPECT_FALSE(Identical(pulled, never));
    EXPECT_NE(pulled.external_work, 0);
    c->m_reach.Release();

    // The work is part of the state: a captured pulled run continues from it.
    c->Restore(pulled);
    EXPECT_EQ(c->m_reach.work, pulled.external_work);

    // Rebuilding the particles (Revert) ends every action and starts the sum afresh.
    c->m_reach.Pull(13, 10, 20, 30);
    c->m_reach.Heat(0, 100);
    c->UpdateAtoms();
    EXPECT_FALSE(c->m_reach.Any());
    EXPECT_EQ(c->m_reach.work, 0);
}

// Dragging the middle atom of a dense argon cluster 20 A across it, adiabatic walls: the total
// energy grows by far more than the run's own fluctuation, and total minus the external work
// stays within the bounds tests/test_nve.cpp holds an untouched run to (5 % of the kinetic energy
// at any sample, a drift under 1 % of it per ps).
TEST_F(ReachTest, DragKeepsTotalMinusWorkFlat) {
    MaxwellVelocity maxwell;
    maxwell.temperature = 60.0f / 300;
    const LatticeLocation lattice = Cube(3.82f, 5, 42.0f);
    c->AppendAtom(Group(c_ar, 125, maxwell, lattice));
    c->UpdateAtoms();
    c->SetThermostat(c_adiabatic);
    const int atom = 62;  // the middle of the block
    float target[3] = {World::m_x[atom], World::m_y[atom], World::m_z[atom]};
    c->m_reach.Pull(atom, target[0], target[1], target[2]);

    const int pieces = 40, piece = 50;
    const double dt_ps = EngineToPs(c->m_dt);
    const int n = World::m_num;
    std::vector<double> t, e, rest;
    double kinetic = 0;
    for (int s = 0; s <= pieces; ++s) {
        if (s > 0) {
            target[0] += 0.5f;  // 20 A in 40 pieces: 2 A per ps at 5 fs steps
            c->m_reach.MovePull(target[0], target[1], target[2]);
            RunSteps(*c, piece);
        }
        const double k = Kinetic(0, n), total = k + PotentialEnergy(c->m_elements);
        kinetic += k / (pieces + 1);
        t.push_back(s * piece * dt_ps);
        e.push_back(total);
        rest.push_back(total - c->m_reach.work);
    }
    double spread = 0, change = 0, st = 0, se = 0, stt = 0, ste = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        spread = std::max(spread, std::fabs(rest[i] - rest[0]));
        change = std::max(change, std::fabs(e[i] - e[0]));
        st += t[i];
        se += rest[i];
        stt += t[i] * t[i];
        ste += t[i] * rest[i];
    }
    const double m = double(t.size()), per_ps = (m * ste - st * se) / (m * stt - st * st);
    std::printf("  kinetic %.3f, total changed up to %.3f, total - work within %.4f, drift %.2e per ps, work %.3f\n",
                kinetic, change, spread, per_ps, c->m_reach.work);
    EXPECT_LT(spread, 0.05 * kinetic);
    EXPECT_LT(std::fabs(per_ps), 0.01 * kinetic);
    EXPECT_GT(change, 10 * spread);
}

// A dilute gas heated or cooled at R K/ps for t ps: the group's temperature moves by R t, the
// other group's stays, and the external work is the energy the gas gained, 3/2 n k_B R t.
TEST_F(ReachTest, HeatingAndCoolingAtASetRate) {
    struct Case {
        const char* name;
        int group;   // -1 the whole system
        float rate;  // K/ps
        double ps;
    };
    const Case cases[] = {
        {"heat all", -1, 400, 1.0},
        {"cool all", -1, -150, 1.0},
        {"heat the second group", 1, 600, 0.5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FreshPlotStore();
        c = NewController(c_threads);
        const LatticeLocation spread_out = Cube(12.0f, 4, 20.0f), beside = Cube(12.0f, 4, 26.0f);
        c->AppendAtom(Group(c_ne, 32, MaxwellVelocity(), spread_out));
        c->AppendAtom(Group(c_ar, 32, MaxwellVelocity(), beside));
        c->UpdateAtoms();
        c->SetThermostat(c_adiabatic);
        const int lo = k.group == 1 ? 32 : 0, hi = 64;
        const double t0 = Kelvin(lo, hi), others0 = Kelvin(0, 32);
        const double e0 = Kinetic(0, 64) + PotentialEnergy(c->m_elements);
        c->m_reach.Heat(k.group, k.rate);
        const int steps = int(std::lround(k.ps / EngineToPs(c->m_dt)));
        RunSteps(*c, steps);
        c->m_reach.StopHeating();
        const double rise = k.rate * steps * EngineToPs(c->m_dt);
        const double t1 = Kelvin(lo, hi);
        std::printf("  %s: %.1f K -> %.1f K (%+.1f K wanted), work %.4f\n", k.name, t0, t1, rise, c->m_reach.work);
        EXPECT_NEAR(t1 - t0, rise, 0.03 * std::fabs(rise));
        if (k.group == 1) {
            EXPECT_NEAR(Kelvin(0, 32), others0, 0.05 * others0);
        }
        const double gained = Kinetic(0, 64) + PotentialEnergy(c->m_elements) - e0;
        EXPECT_NEAR(c->m_reach.work, gained, 0.01 * std::fabs(gained));
        EXPECT_NEAR(c->m_reach.work, 1.5 * (hi - lo) * rise / 300, 0.03 * std::fabs(1.5 * (hi - lo) * rise / 300));
        // Stopped: the next steps add nothing.
        const double w = c->m_reach.work;
        RunSteps(*c, 20);
        EXPECT_EQ(c->m_reach.work, w);
    }
}

// Heating without end drives the gas past what the force models describe: the guard ends the run
// with its verdict, well before the run's end.
TEST_F(ReachTest, HeatedIntoABlowUpTheGuardStopsTheRun) {
    const LatticeLocation spread_out = Cube(12.0f, 3, 30.0f);
    c->AppendAtom(Group(c_ar, 27, MaxwellVelocity(), spread_out));
    c->UpdateAtoms();
    c->m_reach.Heat(-1, 2e8f);  // 1e6 K in a step of 5 fs
    c->m_end_time = 1000 * c->m_dt;
    ASSERT_TRUE(RunToEnd(*c));
    EXPECT_EQ(c->m_halt.load(), int(RunHalt::TooHot));
    EXPECT_LT(c->m_step.load(), 10);
    EXPECT_STREQ(RunHaltCause(RunHalt(c->m_halt.load())), "the temperature rose above 1000000 K");
}

// The reader never sees half of a write: each write pulls particle i towards (i, 2i, 3i).
TEST(Reach, SettingsReadWholeWhileWritten) {
    OutsideActions a;
    a.Pull(0, 0, 0, 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= 20000; ++i) {
            a.Pull(i, float(i), float(2 * i), float(3 * i));
            if (i % 2) {
                a.Heat(i, float(i));
            } else {
                a.StopHeating();
            }
        }
        done = true;
    });
    long reads = 0, torn = 0;
    while (!done) {
        const ReachSettings s = a.Read();
        ++reads;
        if (!(s.target[0] == float(s.pull) && s.target[1] == float(2 * s.pull) && s.target[2] == float(3 * s.pull)))
            ++torn;
        if (s.heating && s.heat_rate != float(s.heat_group)) ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

// The window's thread moves the point thousands of times while the run steps (run this under
// ThreadSanitizer: no data race).
TEST_F(ReachTest, PullMovedFromAnotherThreadWhileRunning) {
    const LatticeLocation lattice = Cube(3.9f, 3, 40.0f);
    c->AppendAtom(Group(c_ar, 27, MaxwellVelocity(), lattice));
    c->UpdateAtoms();
    c->m_reach.Pull(13, 44, 44, 44);
    c->m_end_time = 1e9;
    ASSERT_TRUE(c->Start());
    const long long first = c->m_step;
    bool watched_finite = true;
    std::thread window([&] {
        for (int i = 0; i < 4000; ++i) {
            const float s = float(i % 200) * 0.05f;
            c->m_reach.MovePull(40 + s, 44 - s, 42 + 0.5f * s);
            if (i % 1000 == 999) c->m_reach.Heat(-1, i % 2000 == 999 ? 50.0f : -50.0f);
            // The window describes the particle it pulls from the look the run hands over.
            if (i == 10) c->m_reach.Watch(13);
            const ParticleLook look = c->m_reach.Watched();
            if (look.index >= 0) watched_finite = watched_finite && std::isfinite(look.x) && look.index == 13;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        c->m_reach.ReleaseAll();
    });
    window.join();
    const long long during = c->m_step - first;
    c->Stop();
    std::printf("  %lld steps while the point moved 4000 times\n", during);
    EXPECT_GT(during, 0);
    EXPECT_EQ(c->m_halt.load(), 0);
    EXPECT_TRUE(std::isfinite(c->m_reach.work));
    for (int i = 0; i < World::m_num; ++i) EXPECT_TRUE(std::isfinite(World::m_x[i])) << i;
    EXPECT_TRUE(watched_finite);
    // After the run, the last look handed over is the particle as the run left it.
    const ParticleLook last = c->m_reach.Watched(), now = LookAt(*c, 13);
    EXPECT_EQ(last.index, 13);
    EXPECT_TRUE(last.x == now.x && last.y == now.y && last.z == now.z && last.vx == now.vx && last.vz == now.vz);
}

// Heating a region: only the particles whose centres lie in the sphere warm, at the set rate;
// the rest of a dilute gas keeps its temperature.
TEST_F(ReachTest, HeatingARegionWarmsOnlyWhatIsInIt) {
    const LatticeLocation spread_out = Cube(12.0f, 4, 20.0f);
    c->AppendAtom(Group(c_ne, 64, MaxwellVelocity(), spread_out));
    c->UpdateAtoms();
    c->SetThermostat(c_adiabatic);
    // The corner site and its three neighbours 12 A away; the next sites are 17 A away.
    const float centre[3] = {World::m_x[0], World::m_y[0], World::m_z[0]};
    std::vector<int> inside, outside;
    for (int i = 0; i < 64; ++i) {
        const double d = std::sqrt(std::pow(World::m_x[i] - centre[0], 2) + std::pow(World::m_y[i] - centre[1], 2) +
                                   std::pow(World::m_z[i] - centre[2], 2));
        (d < 14.5 ? inside : outside).push_back(i);
    }
    ASSERT_EQ(inside.size(), 4u);
    auto kelvin = [](const std::vector<int>& set) {
        double e = 0;
        for (int i : set) e += Kinetic(i, i + 1);
        return 2 * e / (3.0 * set.size()) * 300;
    };
    const double t_in = kelvin(inside), t_out = kelvin(outside);
    const float rate = 500;  // K/ps
    c->m_reach.HeatAround(centre[0], centre[1], centre[2], 14.5f, rate);
    const int steps = 100;  // 0.5 ps: the atoms move about 2 A, none cross the sphere
    RunSteps(*c, steps);
    c->m_reach.StopHeating();
    const double rise = rate * steps * EngineToPs(c->m_dt);
    EXPECT_NEAR(kelvin(inside) - t_in, rise, 0.03 * rise);
    EXPECT_NEAR(kelvin(outside), t_out, 0.02 * t_out);
    EXPECT_NEAR(c->m_reach.work, 1.5 * inside.size() * rise / 300, 0.03 * 1.5 * inside.size() * rise / 300);
}

// What the status bar says of a picked particle: kind, number and group counted from 1, position,
// speed in m/s (the engine's velocity unit from the physical constants), and for water where its
// dipole points, turned with the molecule.
TEST_F(ReachTest, DescribedParticle) {
    c->AppendAtom(Group(c_ar, 2));
    c->AppendAtom(Group(c_water, 1));
    c->UpdateAtoms();
    const double unit = std::sqrt(1.380649e-23 * 300 / 1.66053906660e-27);  // m/s
    World::m_x[1] = 31.25f;
    World::m_y[1] = 40.0f;
    World::m_z[1] = 18.66f;
    World::m_vx[1] = float(300 / unit);
    World::m_vy[1] = float(-400 / unit);
    World::m_vz[1] = 0;
    EXPECT_EQ(DescribeParticle(*c, LookAt(*c, 1)), "Ar #2 (group 1) at (31.2, 40.0, 18.7) A, 500 m/s");
    EXPECT_EQ(DescribeParticle(*c, LookAt(*c, 5)), "");
    EXPECT_EQ(LookAt(*c, -1).index, -1);

    // The water molecule's dipole in its own frame, from its sites: from O to the middle of the Hs.
    H::smart_ptr<Element> w = Element::GetElementInstance(c_water);
    double body[3] = {0, 0, 0};
    for (int s = 0; s < w->get_num_site(); ++s) {
        const H::Hvec3D<float> p = w->get_site(s);
        const double sign = w->get_atom_name(s) == "O" ? -1.0 : 0.5;
        body[0] += sign * p.x;
        body[1] += sign * p.y;
        body[2] += sign * p.z;
    }
    const double len = std::sqrt(body[0] * body[0] + body[1] * body[1] + body[2] * body[2]);
    for (double& b : body) b /= len;
    struct Turn {
        const char* name;
        H::Hquat<float> q;
        double want[3];  // the body dipole turned by hand
    };
    const float h = float(std::sqrt(0.5));
    const Turn turns[] = {
        {"unturned", H::Hquat<float>(1, 0, 0, 0), {body[0], body[1], body[2]}},
        {"a quarter turn about x", H::Hquat<float>(h, h, 0, 0), {body[0], -body[2], body[1]}},
        {"a half turn about z", H::Hquat<float>(0, 0, 0, 1), {-body[0], -body[1], body[2]}},
    };
    const int m = World::m_ml[2];
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.name);
        World::m_q[size_t(m)] = t.q;
        const ParticleLook look = LookAt(*c, 2);
        ASSERT_TRUE(look.molecule);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(look.dipole[a], t.want[a], 1e-6);
        // Shown to two places, a zero without its sign.
        auto shown = [](double v) {
            const double r = std::round(v * 100) / 100;
            return r == 0 ? 0.0 : r;
        };
        char tail[64];
        std::snprintf(tail, sizeof tail, ", dipole (%.2f, %.2f, %.2f)", shown(t.want[0]), shown(t.want[1]),
                      shown(t.want[2]));
        const std::string text = DescribeParticle(*c, look);
        EXPECT_EQ(text.substr(0, 16), "H2O #3 (group 2)");
        EXPECT_NE(text.find(tail), std::string::npos) << text;
    }
}
