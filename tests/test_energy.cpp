// The forces are minus the gradient of the potential energy: for every family, the force on each
// particle against central differences of the energy in its centre, and the torque on each
// molecule against central differences in a small rotation of its orientation.
#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include "Engine/force_reference.h"
#include "Engine/world_controller.h"
#include "Model/energy.h"
#include "Model/potentials.h"
#include "tests/physics_reference.h"

using ref::D3;
using ref::V3;
typedef H::smart_ptr<Element> EP;
typedef H::Hquat<double> QD;

namespace {

ref::Kinds& K() { return ref::TheKinds(); }

// Central differences in double. h = 1e-5 (A or rad): the truncation error h^2 E'''/6 stays below
// 1e-6 for the steepest contacts of these fixtures and the rounding error 1e-16 |E| / h below 1e-8;
// c_fd_floor covers both.
const double c_h = 1e-5;
const double c_fd_floor = 1e-5;

struct Fixture {
    const char* name;
    std::vector<ref::Particle> ps;
};

std::vector<Fixture> Fixtures() {
    std::mt19937 g(21);
    auto R = [&g]() { return ref::RandomRotation(g); };
    const V3 a(10, 10, 10);
    return {
        {"Na-Cl ion pair", {{K().na, a}, {K().cl, a + V3(1.7f, 2.1f, -0.9f)}}},
        {"Na-Na ion pair", {{K().na, a}, {K().na, a + V3(3.0f, -2.5f, 1.0f)}}},
        {"Cl-Cl ion pair", {{K().cl, a}, {K().cl, a + V3(-2.0f, 3.5f, 2.5f)}}},
        {"water-water", {{K().water, a, R()}, {K().water, a + V3(2.2f, 1.4f, 1.3f), R()}}},
        {"Na then water", {{K().na, a}, {K().water, a + V3(1.9f, -1.2f, 1.0f), R()}}},
        {"water then Na", {{K().water, a, R()}, {K().na, a + V3(-1.9f, 1.2f, 1.0f)}}},
        {"Cl then water", {{K().cl, a}, {K().water, a + V3(2.4f, 1.5f, -1.1f), R()}}},
        {"water then Cl", {{K().water, a, R()}, {K().cl, a + V3(2.6f, -1.0f, 1.4f)}}},
        {"Ar then water", {{K().ar, a}, {K().water, a + V3(2.5f, 1.9f, 0.8f), R()}}},
        {"water then Kr", {{K().water, a, R()}, {K().kr, a + V3(-2.4f, 2.0f, 1.1f)}}},
        {"Ar-Na mixed", {{K().ar, a}, {K().na, a + V3(2.0f, 2.2f, 0.7f)}, {K().ar, a + V3(-1.5f, 2.5f, 2.0f)}}},
        {"Na-Ar mixed", {{K().na, a}, {K().ar, a + V3(2.3f, -1.9f, 0.9f)}}},
        {"charged atom then Na (L)", {{K().catom, a}, {K().na, a + V3(2.0f, 1.5f, 1.0f)}}},
        {"Na then charged atom (Q)", {{K().na, a}, {K().catom, a + V3(2.0f, -1.5f, 1.0f)}}},
        {"charged atom then molecule (AM)", {{K().catom, a}, {K().mol, a + V3(2.2f, 1.5f, 0.5f), R()}}},
        {"molecule then charged atom (MA)", {{K().mol, a, R()}, {K().catom, a + V3(1.2f, 2.5f, 0.5f)}}},
        {"molecule then water (MM)", {{K().mol, a, R()}, {K().water, a + V3(2.1f, 1.4f, 1.5f), R()}}},
        {"water then molecule (MM)", {{K().water, a, R()}, {K().mol, a + V3(-2.1f, 1.4f, 1.5f), R()}}},
        {"cluster", {{K().ar, a}, {K().water, a + V3(3.1f, 0, 0), R()}, {K().na, a + V3(0, 3.0f, 0.5f)},
                     {K().water, a + V3(2.5f, 3.2f, -1.0f), R()}, {K().cl, a + V3(-0.5f, 1.5f, 3.0f)},
                     {K().mol, a + V3(-2.5f, -1.5f, 1.5f), R()}}},
    };
}

enum class Path { Blocked, Pairwise };

class ForceIsMinusGradient : public ::testing::TestWithParam<Path> {};

} // namespace

TEST_P(ForceIsMinusGradient, ForEveryFamily) {
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        WorldController c;
        c.m_elements = ref::Place(f.ps);
        c.m_num_threads = 1;
        c.m_force_buffers.resize(1);
        if (GetParam() == Path::Blocked)
            c.CalcForce(0);
        else
            CalcForcePairwise(c, 0);
        c.ReduceForces();
        const ref::Result budget = ref::All(c.m_elements);
        const EnergyState s0 = EnergyState::FromWorld();
        const int n = int(c.m_elements.size());

        for (int i = 0; i < n; ++i)
            for (int axis = 0; axis < 3; ++axis) {
                EnergyState sp = s0, sm = s0;
                std::vector<double>& cp = axis == 0 ? sp.x : axis == 1 ? sp.y : sp.z;
                std::vector<double>& cm = axis == 0 ? sm.x : axis == 1 ? sm.y : sm.z;
                cp[i] += c_h;
                cm[i] -= c_h;
                const double fd = -(PotentialEnergy(c.m_elements, sp) - PotentialEnergy(c.m_elements, sm)) / (2 * c_h);
                const float F = axis == 0 ? World::m_fx[i] : axis == 1 ? World::m_fy[i] : World::m_fz[i];
                EXPECT_NEAR(F, fd, budget.Fb[i] + c_fd_floor) << "particle " << i << " axis " << axis;
            }

        for (int m = 0; m < World::m_tx.size(); ++m)
            for (int axis = 0; axis < 3; ++axis) {
                const H::Hvec3D<double> ax(axis == 0, axis == 1, axis == 2);
                EnergyState sp = s0, sm = s0;
                sp.q[m] = QD(ax, c_h) * s0.q[m];
                sm.q[m] = QD(ax, -c_h) * s0.q[m];
                const double fd = -(PotentialEnergy(c.m_elements, sp) - PotentialEnergy(c.m_elements, sm)) / (2 * c_h);
                const float T = axis == 0 ? World::m_tx[m] : axis == 1 ? World::m_ty[m] : World::m_tz[m];
                EXPECT_NEAR(T, fd, budget.Tb[m] + c_fd_floor) << "molecule " << m << " axis " << axis;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, ForceIsMinusGradient, ::testing::Values(Path::Blocked, Path::Pairwise),
                         [](const ::testing::TestParamInfo<Path>& i) {
                             return std::string(i.param == Path::Blocked ? "Blocked" : "Pairwise");
                         });

TEST(Energy, IonPairIsBornMayerHugginsPlusCoulomb) {
    for (float r : {2.8f, 9.0f, 11.0f}) {
        std::vector<EP> e = ref::Place({{K().na, V3(0, 0, 0)}, {K().cl, V3(0, r, 0)}});
        double expect = Coulomb::energy(1.0, -1.0, r);
        if (r < 10) expect += BMH::energy(48540.227f, 0.317f, 270.2136f, 335.56198f, r);
        EXPECT_NEAR(PotentialEnergy(e), expect, 1e-12 * std::fabs(expect)) << r;
        EXPECT_EQ(PotentialEnergy(e), PairPotentialEnergy(*e[0], *e[1], 0, 1, EnergyState::FromWorld()));
    }
}

TEST(Energy, MatchesReferenceOnRandomConfigurations) {
    std::mt19937 g(31);
    const std::vector<EP> kinds = {K().ar, K().water, K().na, K().cl, K().catom, K().mol};
    for (int run : {1, 4}) {
        std::vector<EP> e = ref::Place(ref::RandomParticles(g, kinds, 40, run, 16.0f, 2.6f));
        const ref::Result r = ref::All(e);
        // Parameters mixed in float here and in double there: 1e-6 relative per term at most.
        EXPECT_NEAR(PotentialEnergy(e), r.energy, 1e-6 * r.energy_abs) << run;
    }
}

TEST(Energy, CoincidentPairContributesNothing) {
    std::vector<EP> e = ref::Place({{K().na, V3(1, 1, 1)}, {K().cl, V3(1, 1, 1)}, {K().ar, V3(4, 1, 1)}});
    const double E = PotentialEnergy(e);
    EXPECT_TRUE(std::isfinite(E));
    EXPECT_EQ(PairPotentialEnergy(*e[0], *e[1], 0, 1, EnergyState::FromWorld()), 0.0);
}

namespace {

// nx^3 lattice of spacing d from `origin`, kind of each site from kind(i, j, k), turned at random.
template <class KindOf>
std::vector<ref::Particle> Lattice(int side, float origin, float d, KindOf kind, std::mt19937& g) {
    std::vector<ref::Particle> ps;
    for (int k = 0; k < side; ++k)
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i)
                ps.push_back({kind(i, j, k), V3(origin + d * i, origin + d * j, origin + d * k), ref::RandomRotation(g)});
    return ps;
}

struct EnergyCase {
    const char* name;
    std::vector<ref::Particle> ps;
};

// The standard starting systems (rock salt with the Na+ group first, as the roster lays it out)
// and mixtures of every kind, in groups and interleaved one by one, at liquid density.
std::vector<EnergyCase> EnergyCases() {
    std::mt19937 g(17);
    auto one = [](const EP& e) { return [e](int, int, int) { return e; }; };
    std::vector<ref::Particle> salt;
    for (const EP& kind : {K().na, K().cl})
        for (const ref::Particle& p :
             Lattice(10, 20.0f, 2.906404f, [](int i, int j, int k) { return (i + j + k) % 2 ? K().cl : K().na; }, g))
            if (p.e.get() == kind.get()) salt.push_back(p);
    const std::vector<EP> all = {K().ar, K().water, K().na, K().cl, K().kr, K().catom, K().mol, K().he};
    return {
        {"argon-1000", Lattice(10, 30.0f, 4.0f, one(K().ar), g)},
        {"nacl-1000", salt},
        {"water-343", Lattice(7, 40.0f, 3.1f, one(K().water), g)},
        {"argon, ions and water in groups", ref::RandomParticles(g, {K().ar, K().na, K().water, K().cl}, 400, 50, 26.0f, 2.8f)},
        {"every kind interleaved", ref::RandomParticles(g, all, 300, 1, 24.0f, 2.7f)},
    };
}

class PotentialShares : public ::testing::TestWithParam<Path> {};

} // namespace

// The force threads' energy shares, summed, are the double-precision energy of the configuration,
// whatever the thread count; the forces of an energy step are those of a plain step, bit for bit;
// and a plain step reports no energy.
TEST_P(PotentialShares, SumToThePotentialEnergy) {
    for (const EnergyCase& ec : EnergyCases()) {
        SCOPED_TRACE(ec.name);
        WorldController c;
        c.m_elements = ref::Place(ec.ps);
        c.m_hist_this_step = false;
        const double expect = PotentialEnergy(c.m_elements);
        for (int N : {1, 2, 3}) {
            SCOPED_TRACE(N);
            c.m_num_threads = N;
            c.m_force_buffers.resize(N);
            auto phase = [&](bool energy) {
                c.m_energy_this_step = energy;
                for (int i = 0; i < World::m_fx.size(); ++i) World::m_fx[i] = World::m_fy[i] = World::m_fz[i] = 0;
                for (int m = 0; m < World::m_tx.size(); ++m) World::m_tx[m] = World::m_ty[m] = World::m_tz[m] = 0;
                for (int k = 0; k < N; ++k) {
                    if (GetParam() == Path::Blocked)
                        c.CalcForce(k);
                    else
                        CalcForcePairwise(c, k);
                }
                c.ReduceForces();
                std::vector<float> f;
                for (const H::V::Hvector* v : {&World::m_fx, &World::m_fy, &World::m_fz, &World::m_tx, &World::m_ty, &World::m_tz})
                    f.insert(f.end(), v->data_, v->data_ + v->size());
                return f;
            };
            const std::vector<float> with = phase(true);
            EXPECT_NEAR(c.PotentialShares(), expect, 1e-6 * std::fabs(expect));
            const std::vector<float> without = phase(false);
            EXPECT_EQ(c.PotentialShares(), 0.0);
            EXPECT_EQ(with, without);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, PotentialShares, ::testing::Values(Path::Blocked, Path::Pairwise),
                         [](const ::testing::TestParamInfo<Path>& i) {
                             return std::string(i.param == Path::Blocked ? "Blocked" : "Pairwise");
                         });

// Atom pairs form their energy from the force's float 1/r (Model/pair_rows.h). The rock-salt
// crystal is where the energy's sum cancels most (every ion's Coulomb terms of
// both signs add up to a hundredth of their magnitudes): the ion pairs' energy, formed from the
// force's 1/r, must still be the double-precision energy of the state to 1e-6 (as every energy
// test here; the plots need 1e-5), here and in a disordered state of the same ions. In the
// perfect crystal the same distances repeat with the same roundings (1.5e-7 off), in the
// disordered state they cancel (1e-9).
TEST(EnergyOfAtoms, CrystalsAndMeltsAgreeWithTheDoublePrecisionEnergy) {
    for (int salt = 0; salt < 2; ++salt)
    for (float jitter : {0.0f, 0.4f}) {
        SCOPED_TRACE(::testing::Message() << (salt ? "rock salt" : "argon") << " jitter " << jitter);
        std::mt19937 g(7);
        std::uniform_real_distribution<float> u(-jitter, jitter);
        std::vector<ref::Particle> ps;
        const float d = salt ? 2.906404f : 4.0f;
        for (int kind = 0; kind < 2; ++kind)
            for (int z = 0; z < 10; ++z)
                for (int y = 0; y < 10; ++y)
                    for (int x = 0; x < 10; ++x)
                        if (salt ? (x + y + z) % 2 == kind : kind == 0)
                            ps.push_back({salt ? (kind ? K().cl : K().na) : K().ar,
                                          V3(20 + d * x + u(g), 20 + d * y + u(g), 20 + d * z + u(g))});
        WorldController c;
        c.m_elements = ref::Place(ps);
        c.m_hist_this_step = false;
        c.m_energy_this_step = true;
        c.m_num_threads = 2;
        c.m_force_buffers.resize(2);
        for (int k = 0; k < 2; ++k) c.CalcForce(k);
        const double expect = PotentialEnergy(c.m_elements);
        std::printf("%s, jitter %.1f: energy %.10g, relative difference %.2e\n", salt ? "rock salt" : "argon", jitter, expect,
                    std::fabs(c.PotentialShares() - expect) / std::fabs(expect));
        EXPECT_NEAR(c.PotentialShares(), expect, 1e-6 * std::fabs(expect));
    }
}
