// Building the particle state from the roster, and the integration step: translation, rotation,
// the periodic renormalisation of orientations and the split of the work over threads.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <cmath>
#include <thread>
#include <vector>
#include "Model/units.h"
#include "tests/controller_setup.h"

namespace {

const float c_argon_mass = 39.948f;
const float c_water_mass = 18.01528f;  // the molecule, not its oxygen (15.999)

float Norm(const H::Hquat<float>& q) { return std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z); }

// One integration phase as the run loop performs it: Advance(k) on N threads at once.
void AdvanceOnThreads(WorldController& c, int N) {
    c.m_num_threads = N;
    std::vector<std::thread> ts;
    for (int k = 0; k < N; ++k) ts.emplace_back([&c, k] { c.Advance(k); });
    for (std::thread& t : ts) t.join();
}

class IntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        c = NewController(1);
        WorldController::_iter = 0;
    }
    void Add(int id, int count, const VelocityDistribution& v, const LocationDistribution& l) {
        c->AppendAtom(Group(id, count, v, l));
    }
    // A roster of n resting atoms on a lattice, all forces zero.
    void Atoms(int n) {
        Add(c_ar, n, BulkVelocity(), LatticeLocation());
        c->UpdateAtoms();
    }
    std::unique_ptr<WorldController> c;
};

} // namespace

// 3 argon atoms and 2 water molecules: particle order, molecule map, time step, masses, and the
// order in which the two random sources are drawn.
TEST_F(IntegrationTest, UpdateAtomsBuildsParticlesFromTheRoster) {
    MaxwellVelocity maxwell;
    Add(c_ar, 3, BulkVelocity(), LatticeLocation());
    Add(c_water, 2, maxwell, RandomSphereLocation());

    srand(1);
    velocity_random_reset();
    c->UpdateAtoms();

    EXPECT_EQ(c->GetNumParticles(), 5);
    EXPECT_EQ(World::m_num, 5);
    EXPECT_EQ(World::m_mum, 2);
    EXPECT_EQ(World::m_ml, (std::vector<int>{-1, -1, -1, 0, 1}));
    EXPECT_EQ(c->m_dt, 5e-16f / c_t0);  // water's step, the smallest present
    for (int i = 0; i < 3; ++i) EXPECT_EQ(World::m_mass[i], c_argon_mass);
    for (int i = 3; i < 5; ++i) EXPECT_EQ(World::m_mass[i], c_water_mass);  // the whole molecule
    EXPECT_EQ(World::m_x[1], 23.0f);  // lattice

    // Expected draws of a fresh process: water velocities (translation, then spin) from the
    // velocity source; sphere positions, then four numbers per orientation, from rand().
    srand(1);
    velocity_random_reset();
    float Ix, Iy, Iz;
    Element::GetElementInstance(c_water)->get_inertia(Ix, Iy, Iz);
    H::V::Hvector vx(2, 0), vy(2, 0), vz(2, 0), wx(2, 0), wy(2, 0), wz(2, 0), x(2, 0), y(2, 0), z(2, 0);
    MaxwellVelocity m;
    m.Generate(c_water_mass, 2, vx, vy, vz);
    m.Generate(Ix, Iy, Iz, 2, wx, wy, wz);
    RandomSphereLocation().Generate(2, x, y, z);
    for (int j = 0; j < 2; ++j) {
        const int i = 3 + j;
        EXPECT_EQ(World::m_x[i], x[j]);
        EXPECT_EQ(World::m_z[i], z[j]);
        EXPECT_EQ(World::m_vy[i], vy[j]);
        EXPECT_EQ(World::m_jx[j], wx[j] * Ix);
        EXPECT_EQ(World::m_jz[j], wz[j] * Iz);
        float a[4];
        for (float& v : a) v = float(2.0 * rand() / 2147483647.0 - 1);
        const float s = std::sqrt(((a[0] * a[0] + a[1] * a[1]) + a[2] * a[2]) + a[3] * a[3]);
        EXPECT_EQ(World::m_q[j].w, a[0] / s);
        EXPECT_EQ(World::m_q[j].z, a[3] / s);
        EXPECT_NEAR(Norm(World::m_q[j]), 1.0f, 1e-6f);
        EXPECT_EQ(World::m_Iy[j], 1 / Iy);
    }
}

TEST_F(IntegrationTest, EmptyRosterGivesNoParticles) {
    c->UpdateAtoms();
    EXPECT_EQ(c->GetNumParticles(), 0);
    EXPECT_EQ(World::m_num, 0);
    EXPECT_EQ(World::m_mum, 0);
    EXPECT_EQ(c->m_dt, 1e10f / c_t0);
    c->Advance(0);  // nothing to do, nothing touched
}

TEST_F(IntegrationTest, RebuildDrawsNewNumbers) {
    Add(c_ne, 4, MaxwellVelocity(), RandomCubeLocation());
    c->UpdateAtoms();
    const float x0 = World::m_x[0], v0 = World::m_vx[0];
    c->UpdateAtoms();
    EXPECT_NE(World::m_x[0], x0);
    EXPECT_NE(World::m_vx[0], v0);
}

// Semi-implicit Euler: the kick uses the step's acceleration, the drift the new velocity.
TEST_F(IntegrationTest, SingleAtomKickThenDrift) {
    struct Case {
        float v, a, x_after, v_after;
    };
    const float dt = 0.5f;
    const Case cases[] = {
        {1.0f, 0.0f, 20.0f + 0.5f, 1.0f},           // free flight: x grows by v dt
        {0.0f, 3.0f, 20.0f + 3.0f * dt * dt, 1.5f},  // from rest: v = a dt, x = a dt^2
    };
    for (const Case& k : cases) {
        Atoms(1);
        c->m_dt = dt;
        World::m_vx[0] = k.v;
        World::m_fx[0] = k.a;
        c->Advance(0);
        EXPECT_EQ(World::m_vx[0], k.v_after);
        EXPECT_EQ(World::m_x[0], k.x_after);
        EXPECT_EQ(World::m_y[0], 20.0f);
    }
}

// Ranges that meet inside a block of four floats: threads write only their own elements, and
// the result is the serial one.
TEST_F(IntegrationTest, TranslationSplitOverThreadsEqualsSerial) {
    const int n = 11;
    auto prepare = [this] {
        Atoms(n);
        c->m_dt = 0.25f;
        for (int i = 0; i < n; ++i) {
            World::m_vx[i] = 0.1f * i;
            World::m_fz[i] = -0.3f * i;
        }
    };
    prepare();
    AdvanceOnThreads(*c, 1);
    std::vector<float> x(n), z(n);
    for (int i = 0; i < n; ++i) {
        x[i] = World::m_x[i];
        z[i] = World::m_z[i];
    }
    prepare();
    AdvanceOnThreads(*c, 3);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(World::m_x[i], x[i]) << i;
        EXPECT_EQ(World::m_z[i], z[i]) << i;
    }
}

TEST_F(IntegrationTest, MoleculeRangesCoverAllMolecules) {
    for (int M = 0; M <= 9; ++M)
        for (int N = 1; N <= 10; ++N) {
            c.reset(new WorldController);
            c->m_num_threads = N;
            if (M > 0) Add(c_water, M, BulkVelocity(), LatticeLocation());
            int next = 0;
            for (int k = 0; k < N; ++k) {
                int lo, hi;
                c->GetDomainOfMolecules(k, lo, hi);
                if (M == 0) {
                    EXPECT_EQ(lo, 0);
                    EXPECT_EQ(hi, 0);
                    continue;
                }
                EXPECT_EQ(lo, next) << "M " << M << " N " << N << " k " << k;  // contiguous, disjoint
                if (hi >= lo) next = hi + 1;
            }
            if (M > 0) {
                EXPECT_EQ(next, M) << "M " << M << " N " << N;
            }
        }
}

// At identity orientation with angular momentum (j, 0, 0) and no torque, the molecule turns about
// the space x axis by j dt / I per step. The midpoint rule's per-step angle is w dt (1 + (w dt)^2
// / 24), so with w dt = 0.01 the model error over 60 steps is 2.5e-6 rad; float rounding of the
// quaternion adds about 1e-7 rad per step, hence 2e-5.
TEST_F(IntegrationTest, LoneMoleculeTurnsAboutX) {
    Add(c_water, 1, BulkVelocity(), LatticeLocation());
    c->UpdateAtoms();
    c->m_dt = 1.0f;
    const float inv_I = World::m_Ix[0];
    const float j = 0.01f / inv_I;
    World::m_q[0] = H::Hquat<float>(1, 0, 0, 0);
    World::m_jx[0] = j;
    const int steps = 60;
    for (int s = 0; s < steps; ++s) c->Advance(0);
    const H::Hquat<float>& q = World::m_q[0];
    const double angle = 2 * std::atan2(double(q.x), double(q.w));
    EXPECT_NEAR(angle, steps * double(j) * c->m_dt * inv_I, 2e-5);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(World::m_jx[0], j);  // no torque: momentum exactly kept
    EXPECT_EQ(World::m_jy[0], 0.0f);
}

// A constant torque advances the angular momentum by tau dt per step (two half kicks).
TEST_F(IntegrationTest, TorqueKicksAngularMomentum) {
    Add(c_water, 1, BulkVelocity(), LatticeLocation());
    c->UpdateAtoms();
    c->m_dt = 0.5f;
    World::m_tz[0] = 2.0f;
    c->Advance(0);
    EXPECT_EQ(World::m_jz[0], 1.0f);
}

// One step from a known tilted, spinning, torqued state against the midpoint rule evaluated in
// double: the first half kick, w from that momentum in the body frame, the quarter-step
// orientation qh, the second half kick, w of the full momentum seen from qh, and q + (qh w) dt / 2.
// Giving the whole kick before w is taken, or using q instead of qh, moves q by ~1e-3 here.
TEST_F(IntegrationTest, OneRotationStepIsTheMidpointValue) {
    Add(c_water, 1, BulkVelocity(), LatticeLocation());
    c->UpdateAtoms();
    c->m_dt = 0.5f;
    struct Q {
        double w, x, y, z;
    };
    auto mul = [](const Q& a, const Q& b) {
        return Q{a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                 a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
    };
    // Space to body frame: R^T v with R the rotation matrix of the quaternion's formula (qh is not
    // quite a unit quaternion, and the formula is what defines the rotation then).
    auto to_body = [](const Q& q, double vx, double vy, double vz) {
        const double R[3][3] = {{1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y - q.w * q.z), 2 * (q.x * q.z + q.w * q.y)},
                                {2 * (q.x * q.y + q.w * q.z), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z - q.w * q.x)},
                                {2 * (q.x * q.z - q.w * q.y), 2 * (q.y * q.z + q.w * q.x), 1 - 2 * (q.x * q.x + q.y * q.y)}};
        return Q{0, R[0][0] * vx + R[1][0] * vy + R[2][0] * vz, R[0][1] * vx + R[1][1] * vy + R[2][1] * vz,
                 R[0][2] * vx + R[1][2] * vy + R[2][2] * vz};
    };
    const double n = std::sqrt(0.9 * 0.9 + 0.3 * 0.3 + 0.2 * 0.2 + 0.1 * 0.1);
    const Q q0{0.9 / n, 0.3 / n, -0.2 / n, 0.1 / n};
    const double inv_I[3] = {World::m_Ix[0], World::m_Iy[0], World::m_Iz[0]};
    const double j0[3] = {0.2 / inv_I[0], -0.1 / inv_I[1], 0.15 / inv_I[2]};
    const double tq[3] = {0.3 / inv_I[0], 0.2 / inv_I[1], -0.25 / inv_I[2]};
    World::m_q[0] = H::Hquat<float>(float(q0.w), float(q0.x), float(q0.y), float(q0.z));
    World::m_jx[0] = float(j0[0]), World::m_jy[0] = float(j0[1]), World::m_jz[0] = float(j0[2]);
    World::m_tx[0] = float(tq[0]), World::m_ty[0] = float(tq[1]), World::m_tz[0] = float(tq[2]);
    c->Advance(0);

    const double dt = 0.5;
    double jh[3], j1[3];
    for (int a = 0; a < 3; ++a) {
        jh[a] = j0[a] + tq[a] * dt / 2;
        j1[a] = jh[a] + tq[a] * dt / 2;
    }
    Q w = to_body(q0, jh[0], jh[1], jh[2]);
    w = Q{0, w.x * inv_I[0], w.y * inv_I[1], w.z * inv_I[2]};
    const Q qw = mul(q0, w);
    const Q qh{q0.w + qw.w * dt / 4, q0.x + qw.x * dt / 4, q0.y + qw.y * dt / 4, q0.z + qw.z * dt / 4};
    Q wh = to_body(qh, j1[0], j1[1], j1[2]);
    wh = Q{0, wh.x * inv_I[0], wh.y * inv_I[1], wh.z * inv_I[2]};
    const Q step = mul(qh, wh);
    const Q q1{q0.w + step.w * dt / 2, q0.x + step.x * dt / 2, q0.y + step.y * dt / 2, q0.z + step.z * dt / 2};

    const H::Hquat<float>& q = World::m_q[0];
    EXPECT_NEAR(q.w, q1.w, 2e-6);
    EXPECT_NEAR(q.x, q1.x, 2e-6);
    EXPECT_NEAR(q.y, q1.y, 2e-6);
    EXPECT_NEAR(q.z, q1.z, 2e-6);
    EXPECT_NEAR(World::m_jx[0], j1[0], 1e-6 * std::fabs(j1[0]) + 1e-9);
    EXPECT_NEAR(World::m_jz[0], j1[2], 1e-6 * std::fabs(j1[2]) + 1e-9);
}

// Free spinning with random orientations and momenta: orientations stay unit quaternions
// (float drift per step ~1e-7, removed every 100 steps) and momenta are kept exactly.
TEST_F(IntegrationTest, OrientationsStayUnitOverManySteps) {
    MaxwellVelocity hot;
    hot.temperature = 2.0f;
    Add(c_water, 6, hot, LatticeLocation());
    c->UpdateAtoms();
    std::vector<float> j0(6);
    for (int k = 0; k < 6; ++k) j0[k] = World::m_jy[k];
    for (int s = 0; s < 1000; ++s) {
        c->Advance(0);
        for (int k = 0; k < 6; ++k) ASSERT_NEAR(Norm(World::m_q[k]), 1.0f, 2e-5f) << "step " << s;
    }
    for (int k = 0; k < 6; ++k) EXPECT_EQ(World::m_jy[k], j0[k]);
}

// Renormalisation in the 101st, 201st, ... step, decided alike by all threads and counted once
// per step whatever N. Non-spinning molecules with orientations of length 1.5 keep that length
// until a renormalisation step sets it to 1.
TEST_F(IntegrationTest, RenormalisationEvery100StepsOnAnyThreadCount) {
    for (int N : {1, 4, 3}) {
        WorldController::_iter = 0;
        Add(c_water, 2, BulkVelocity(), LatticeLocation());
        c->UpdateAtoms();
        World::m_q[0] = H::Hquat<float>(1.5f, 0, 0, 0);
        World::m_q[1] = H::Hquat<float>(0, 0, 0, 1.5f);
        for (int s = 1; s <= 100; ++s) AdvanceOnThreads(*c, N);
        EXPECT_EQ(WorldController::_iter.load(), 100) << N;
        EXPECT_EQ(World::m_q[0].w, 1.5f) << N;
        EXPECT_EQ(World::m_q[1].z, 1.5f) << N;
        AdvanceOnThreads(*c, N);  // step 101
        EXPECT_EQ(World::m_q[0].w, 1.0f) << N;
        EXPECT_EQ(World::m_q[1].z, 1.0f) << N;
        EXPECT_EQ(WorldController::_iter.load(), 1) << N;
        World::m_q[0] = H::Hquat<float>(1.5f, 0, 0, 0);
        for (int s = 102; s <= 200; ++s) AdvanceOnThreads(*c, N);
        EXPECT_EQ(World::m_q[0].w, 1.5f) << N;
        AdvanceOnThreads(*c, N);  // step 201
        EXPECT_EQ(World::m_q[0].w, 1.0f) << N;
        EXPECT_EQ(WorldController::_iter_done.load(), 0) << N;
        c->DeleteAtom(0);
    }
}

// With N = 4 and M = 2 two threads have no molecules; both molecules still turn, exactly as with
// one thread (each molecule's update depends on its own data only).
TEST_F(IntegrationTest, FourThreadsTwoMolecules) {
    MaxwellVelocity spin;
    Add(c_water, 2, spin, LatticeLocation());
    srand(5);
    velocity_random_reset();
    c->UpdateAtoms();
    for (int s = 0; s < 10; ++s) AdvanceOnThreads(*c, 1);
    std::vector<float> serial;
    for (int k = 0; k < 2; ++k) serial.insert(serial.end(), {World::m_q[k].w, World::m_q[k].x, World::m_x[k]});

    srand(5);
    velocity_random_reset();
    c->UpdateAtoms();
    const float q0 = World::m_q[0].w, q1 = World::m_q[1].w;
    for (int s = 0; s < 10; ++s) AdvanceOnThreads(*c, 4);
    EXPECT_NE(World::m_q[0].w, q0);
    EXPECT_NE(World::m_q[1].w, q1);
    std::vector<float> threaded;
    for (int k = 0; k < 2; ++k) threaded.insert(threaded.end(), {World::m_q[k].w, World::m_q[k].x, World::m_x[k]});
    EXPECT_EQ(threaded, serial);
}

// Through the run loop: 4 force and 4 integration threads, 2 molecules, a few steps.
TEST_F(IntegrationTest, RunLoopMovesMoleculesOnFourThreads) {
    Add(c_water, 2, MaxwellVelocity(), LatticeLocation());
    c->UpdateAtoms();
    c->m_num_threads = 4;
    const float q0 = World::m_q[0].w, q1 = World::m_q[1].w, x1 = World::m_x[1];
    c->m_end_time = 20 * c->m_dt;
    ASSERT_TRUE(c->Start());
    while (c->m_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    c->Stop();
    EXPECT_NE(World::m_q[0].w, q0);
    EXPECT_NE(World::m_q[1].w, q1);
    EXPECT_NE(World::m_x[1], x1);
    // Neighbouring waters exert strong torques; where the spin changes within a step the
    // midpoint rule moves the length by O(dt^2) (about 1.5e-6 per step here) until the next
    // renormalisation.
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(Norm(World::m_q[k]), 1.0f, 2e-4f);
}
