// End to end, headless: compose groups, build the particles, run the run loop on two force and
// two integration threads without temperature control, and check that the run stays finite, in
// the box, and conserves the total energy (translational + rotational kinetic + potential).
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>
#include "Model/energy.h"
#include "Model/units.h"
#include "tests/controller_setup.h"

namespace {

const int c_threads = 2;
const int c_samples = 40;  // energy samples per run (the run loop is restarted between them)

// Kinetic energy in k_B * 300 K: sum m v^2 / 2 over particles (m as stored: a water molecule
// carries its whole mass, the one its translation is integrated with) plus, per molecule,
// sum over the body axes of L^2 / (2 I), with L the angular momentum in the body frame.
double KineticEnergy() {
    double e = 0;
    for (int i = 0; i < World::m_num; ++i) {
        const double vx = World::m_vx[i], vy = World::m_vy[i], vz = World::m_vz[i];
        e += 0.5 * World::m_mass[i] * (vx * vx + vy * vy + vz * vz);
    }
    for (int k = 0; k < World::m_mum; ++k) {
        const H::Hquat<float>& q = World::m_q[k];
        const H::Hquat<double> qd(q.w, q.x, q.y, q.z);
        const H::Hvec3D<double> L = qd.irotate(H::Hvec3D<double>(World::m_jx[k], World::m_jy[k], World::m_jz[k]));
        e += 0.5 * (L.x * L.x * World::m_Ix[k] + L.y * L.y * World::m_Iy[k] + L.z * L.z * World::m_Iz[k]);
    }
    return e;
}

struct Start {
    int id;
    int count;
    VelocityDistribution vel;
    LocationDistribution loc;
};

struct Drift {
    double e0;       // total energy at the start
    double kinetic;  // mean kinetic energy
    double spread;   // largest deviation of a sample from the start
    double per_ps;   // slope of a least-squares line through the samples, per ps
};

class NveTest : public ::testing::Test {
protected:
    void SetUp() override {
        WorldController::ResetCadence();
        c = NewController(c_threads);
    }

    // Builds the groups, runs `steps` steps in c_samples pieces and samples the energy after each.
    Drift Run(const std::vector<Start>& groups, int steps) {
        for (const Start& g : groups) c->AppendAtom(Group(g.id, g.count, g.vel, g.loc));
        c->UpdateAtoms();
        c->CheckBoundaryBox();
        const double dt_ps = double(c->m_dt) * c_t0 * 1e12;
        std::vector<double> t(1, 0.0), e(1, KineticEnergy() + PotentialEnergy(c->m_elements));
        double kinetic = 0;
        const int piece = steps / c_samples;
        for (int s = 1; s <= c_samples; ++s) {
            // The run ends in the first step after which the clock reaches the end time; half a
            // step of slack keeps float rounding of the clock from adding or losing one.
            c->m_end_time = c->m_time + (piece - 0.5f) * c->m_dt;
            EXPECT_TRUE(c->Start());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (c->m_running && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            c->Stop();
            for (int i = 0; i < World::m_num; ++i) {
                EXPECT_TRUE(std::isfinite(World::m_x[i]) && std::isfinite(World::m_vx[i])) << i;
            }
            EXPECT_NO_THROW(c->CheckBoundaryBox()) << "sample " << s;  // the walls keep everyone in
            const double k = KineticEnergy();
            kinetic += k / c_samples;
            t.push_back(s * piece * dt_ps);
            e.push_back(k + PotentialEnergy(c->m_elements));
        }
        // Between two renormalisations (100 steps) the midpoint rule lets an orientation's length
        // move by O(dt^2) per step where torques change the spin (measured up to 3e-5 here).
        for (int k = 0; k < World::m_mum; ++k) {
            const H::Hquat<float>& q = World::m_q[k];
            EXPECT_NEAR(std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z), 1.0f, 2e-4f);
        }
        Drift d{e[0], kinetic, 0, 0};
        double st = 0, se = 0, stt = 0, ste = 0;
        const double n = double(t.size());
        for (size_t i = 0; i < t.size(); ++i) {
            d.spread = std::max(d.spread, std::fabs(e[i] - e[0]));
            st += t[i];
            se += e[i];
            stt += t[i] * t[i];
            ste += t[i] * e[i];
        }
        d.per_ps = (n * ste - st * se) / (n * stt - st * st);
        std::printf("  E0 %.3f, mean kinetic %.3f, largest deviation %.4f (%.2e of kinetic), drift %.2e per ps "
                    "(%.2e of kinetic per ps), %d steps of %.4f ps\n",
                    d.e0, d.kinetic, d.spread, d.spread / d.kinetic, d.per_ps, d.per_ps / d.kinetic, steps, dt_ps);
        return d;
    }
    std::unique_ptr<WorldController> c;
};

} // namespace

// Bounds, the same for the three systems. The semi-implicit Euler scheme is symplectic but first
// order: the energy taken from velocities half a step behind the positions oscillates, without
// drifting, with a relative amplitude of about w dt (w the fastest vibration; argon w = sqrt(k / m)
// = 0.22 per time unit with dt = 0.079: about 2 % of the kinetic energy). The truncated potentials
// add a small jump whenever a pair crosses a cut-off (Lennard-Jones: 4 eps / 3^6 = 0.0022). So a
// sample may deviate from the start by up to 5 % of the mean kinetic energy, and the fitted drift
// must stay under 1 % of it per ps. A non-symplectic or wrong update fails both at once: explicit
// Euler, for one, gains about (w dt)^2 per step, 60 % of the kinetic energy over an argon run.
const double c_spread_bound = 0.05;
const double c_drift_bound = 0.01;  // per ps

// 125 argon atoms in a 5 x 5 x 5 block at the Lennard-Jones minimum distance, at 60 K, 5 fs steps.
TEST_F(NveTest, ArgonCluster) {
    MaxwellVelocity maxwell;
    maxwell.temperature = 60.0f / 300;
    LatticeLocation lattice;
    lattice.coef = 3.82f;
    lattice.nx = lattice.ny = 5;
    lattice.origin_x = lattice.origin_y = lattice.origin_z = 42.0f;
    const Drift d = Run({{c_ar, 125, maxwell, lattice}}, 2000);
    EXPECT_LT(d.spread, c_spread_bound * d.kinetic);
    EXPECT_LT(std::fabs(d.per_ps), c_drift_bound * d.kinetic);
}

// Rock salt: 64 Na+ and 64 Cl- on the two parities of a 4 x 4 x 8 block, at 300 K, 1 fs steps.
// The Coulomb sum is not cut off; the Born-Mayer-Huggins cut-off (10 A) jumps are tiny.
TEST_F(NveTest, RockSalt) {
    StaggeredLocation even;
    StaggeredLocation odd;
    odd.mode = 1;
    for (StaggeredLocation* p : {&even, &odd}) p->origin_x = p->origin_y = p->origin_z = 40.0f;
    const Drift d = Run({{c_na, 64, MaxwellVelocity(), even}, {c_cl, 64, MaxwellVelocity(), odd}}, 2000);
    EXPECT_LT(d.spread, c_spread_bound * d.kinetic);
    EXPECT_LT(std::fabs(d.per_ps), c_drift_bound * d.kinetic);
}

// 27 rigid waters on a 3 x 3 x 3 block at 300 K (translation and rotation), 0.5 fs steps. The
// rotation's midpoint rule is not exactly symplectic; its drift at this step is far below the
// bound.
TEST_F(NveTest, Water) {
    LatticeLocation lattice;
    lattice.coef = 3.1f;
    lattice.origin_x = lattice.origin_y = lattice.origin_z = 46.0f;
    const Drift d = Run({{c_water, 27, MaxwellVelocity(), lattice}}, 2000);
    EXPECT_LT(d.spread, c_spread_bound * d.kinetic);
    EXPECT_LT(std::fabs(d.per_ps), c_drift_bound * d.kinetic);
}
