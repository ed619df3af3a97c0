// Pair interactions: the double dispatch over the element classes, every family, cut-offs,
// mixing, site rotations and torques, checked against the double-precision reference.
#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include "Model/interactor.h"
#include "Model/pair_kernels.h"
#include "Model/potentials.h"
#include "tests/physics_reference.h"

using ref::D3;
using ref::V3;
typedef H::smart_ptr<Element> EP;

namespace {

// A class outside the dispatch list.
class Stranger : public Element {
public:
    Stranger() : Element("?") {}
    V3 get_site(int) const override { return V3(); }
    float get_mass(int) const override { return 1; }
    float get_radius(int) const override { return 1; }
    std::string get_atom_name(int) const override { return "?"; }
};

// One instance of each class of the dispatch list (the table's own where it has one), in list
// order: Na, Cl, C_Atom, Atom, C_Molecule, Molecule.
struct Kinds : ref::Kinds {
    EP stranger;
    std::vector<EP> list;
    Kinds() : stranger(new Stranger), list{na, cl, catom, ar, water, mol} {}
};

Kinds& K() {
    static Kinds k;
    return k;
}

PairFamily ToPairFamily(ref::Family f) {
    static const PairFamily map[] = {PairFamily::None, PairFamily::I,  PairFamily::L,   PairFamily::Q,  PairFamily::AM,
                                     PairFamily::AMq,  PairFamily::MA, PairFamily::MAq, PairFamily::MM, PairFamily::MMq};
    return map[f];
}

// Runs the per-pair path on particles 0 and 1 of World, adding into World.
void FirePair(const std::vector<EP>& e, int i = 0, int j = 1) {
    Interactor I;
    I.SetPositions(i, j);
    InteractionDispatcher::Go(*e[i], *e[j], I);
}

D3 WorldForce(int i) { return D3(World::m_fx[i], World::m_fy[i], World::m_fz[i]); }
D3 WorldTorque(int m) { return D3(World::m_tx[m], World::m_ty[m], World::m_tz[m]); }

// Every World accumulator within its reference budget (plus 1e-6 absolute for terms that
// cancel to nothing).
void ExpectMatchesReference(const std::vector<EP>& e) {
    const ref::Result r = ref::All(e);
    for (size_t i = 0; i < e.size(); ++i) {
        const D3 F = WorldForce(int(i));
        EXPECT_TRUE(std::isfinite(F.x) && std::isfinite(F.y) && std::isfinite(F.z)) << "particle " << i;
        EXPECT_LE((F - r.F[i]).length(), r.Fb[i] + 1e-6) << "force on particle " << i;
    }
    for (int m = 0; m < World::m_tx.size(); ++m) {
        const D3 T = WorldTorque(m);
        EXPECT_TRUE(std::isfinite(T.x) && std::isfinite(T.y) && std::isfinite(T.z)) << "molecule " << m;
        EXPECT_LE((T - r.T[m]).length(), r.Tb[m] + 1e-6) << "torque on molecule " << m;
    }
}

} // namespace

TEST(Dispatch, FamilyOfEveryClassPairFollowsTheTable) {
    const char* names[] = {"Na", "Cl", "C_Atom", "Atom", "C_Molecule", "Molecule"};
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b) {
            PairPlan plan;
            MakePlan(*K().list[a], *K().list[b], plan);
            EXPECT_EQ(int(plan.family), int(ToPairFamily(ref::c_table[a][b]))) << names[a] << ", " << names[b];
        }
}

TEST(Dispatch, ClassOutsideTheListGetsNoInteraction) {
    PairPlan plan;
    for (const EP& other : K().list) {
        MakePlan(*K().stranger, *other, plan);
        EXPECT_EQ(plan.family, PairFamily::None);
        MakePlan(*other, *K().stranger, plan);
        EXPECT_EQ(plan.family, PairFamily::None);
    }
    std::vector<EP> e = ref::Place({{K().stranger, V3(0, 0, 0)}, {K().na, V3(2, 0, 0)}});
    FirePair(e);
    EXPECT_EQ(WorldForce(0).length(), 0.0);
    EXPECT_EQ(WorldForce(1).length(), 0.0);
}

// Every one of the 36 class pairs, at distances inside and across the cut-offs, with random
// orientations: forces and torques against the reference, and no net force.
TEST(Families, EveryClassPairMatchesReference) {
    std::mt19937 g(5);
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
            for (float r : {3.1f, 4.5f, 8.0f, 11.0f}) {
                SCOPED_TRACE(::testing::Message() << "classes " << a << ", " << b << " at " << r);
                const V3 c1(10, 11, 12), dir = V3(0.48f, -0.6f, 0.64f);
                std::vector<EP> e = ref::Place({{K().list[a], c1, ref::RandomRotation(g)},
                                               {K().list[b], c1 + dir * r, ref::RandomRotation(g)}});
                FirePair(e);
                ExpectMatchesReference(e);
                // F and -F are added in the same order to both particles: exactly opposite.
                EXPECT_EQ(World::m_fx[0], -World::m_fx[1]);
                EXPECT_EQ(World::m_fy[0], -World::m_fy[1]);
                EXPECT_EQ(World::m_fz[0], -World::m_fz[1]);
            }
}

TEST(Families, ArgonCutOffAtThreeSigma) {
    for (float r : {10.1f, 10.3f}) {
        std::vector<EP> e = ref::Place({{K().ar, V3(0, 0, 0)}, {K().ar, V3(r, 0, 0)}});
        FirePair(e);
        // 3 sigma = 10.2 A; at 10.1 A the (attractive) force is about 4e-4.
        if (r < 10.2f) {
            EXPECT_GT(World::m_fx[0], 1e-4f);
        } else {
            EXPECT_EQ(World::m_fx[0], 0.0f);
        }
    }
}

TEST(Families, SodiumPairBornMayerHugginsOnlyWithinTenAngstrom) {
    for (float r : {9.9f, 12.0f}) {
        std::vector<EP> e = ref::Place({{K().na, V3(1, 2, 3)}, {K().na, V3(1 + r, 2, 3)}});
        FirePair(e);
        V3 p1(1, 2, 3), p2(1 + r, 2, 3);
        V3 expect = Coulomb::calc_force(1, 1, p1, p2);
        if (r < 10) {
            const V3 b = BMH::calc_force(16385.207f, 0.317f, 40.491947f, 19.243698f, p1, p2);
            expect = V3(0, 0, 0) + b + expect;
            EXPECT_NE(b.x, 0.0f);
        }
        EXPECT_EQ(World::m_fx[0], expect.x) << r;
        EXPECT_EQ(World::m_fx[1], -expect.x) << r;
    }
}

TEST(Families, ArgonSodiumMixing) {
    for (int order = 0; order < 2; ++order) {
        PairPlan plan;
        MakePlan(order ? *K().na : *K().ar, order ? *K().ar : *K().na, plan);
        EXPECT_EQ(plan.family, PairFamily::L);
        ASSERT_EQ(plan.lj.size(), 1u);
        EXPECT_TRUE(plan.cf.empty());  // no Coulomb for a neutral partner
        EXPECT_FLOAT_EQ(plan.lj[0].epsilon, std::sqrt(0.4f * 0.2184f));
        EXPECT_FLOAT_EQ(plan.lj[0].sigma, 2.878f);
        EXPECT_FLOAT_EQ(plan.lj[0].cut, 8.634f);
    }
    for (float r : {8.6f, 8.67f}) {
        std::vector<EP> e = ref::Place({{K().ar, V3(0, 0, 0)}, {K().na, V3(0, r, 0)}});
        FirePair(e);
        EXPECT_EQ(World::m_fy[0] != 0.0f, r < 8.634f) << r;
    }
}

TEST(Families, WaterOxygenCutOff) {
    // Two upright waters side by side: the O-O distance equals the centre distance; 3 sigma of
    // oxygen is 9.48 A. The nine Coulomb site pairs act at any distance.
    for (float r : {9.47f, 9.49f}) {
        std::vector<EP> e = ref::Place({{K().water, V3(0, 0, 0)}, {K().water, V3(r, 0, 0)}});
        FirePair(e);
        // The same Coulomb sums in the same order, in float.
        C_Molecule& w = dynamic_cast<C_Molecule&>(*K().water);
        float coulomb = 0;
        for (int q = 0; q < 3; ++q)
            for (int p = 0; p < 3; ++p) {
                V3 P1 = w.get_cf_site(p), P2 = V3(r, 0, 0) + w.get_cf_site(q);
                coulomb += Coulomb::calc_force(w.get_charge(p), w.get_charge(q), P1, P2).x;
            }
        V3 O1(0, 0, _od), O2(r, 0, _od);
        const float lj = LJ::calc_force(0.26066667f, 3.16f, O1, O2).x;
        if (r < 9.48f) {
            EXPECT_NEAR(World::m_fx[0] - coulomb, lj, 1e-5f);
            EXPECT_GT(std::fabs(lj), 5e-4f);  // well above the rounding of the sums
        } else {
            EXPECT_EQ(World::m_fx[0], coulomb);
        }
    }
}

TEST(Families, IonWaterSameInBothIndexOrders) {
    std::mt19937 g(9);
    for (const EP& ion : {K().na, K().cl}) {
        const ref::Q q = ref::RandomRotation(g);
        const V3 pi(5, 5, 5), pw(7.1f, 4.2f, 6.3f);
        std::vector<EP> e = ref::Place({{ion, pi}, {K().water, pw, q}});
        FirePair(e);
        const D3 Fion = WorldForce(0), Fw = WorldForce(1), T = WorldTorque(0);
        e = ref::Place({{K().water, pw, q}, {ion, pi}});
        FirePair(e);
        // Same sites, same laws, summed in the same order: equal to rounding.
        const double scale = Fion.length() * 1e-5;
        EXPECT_LE((WorldForce(1) - Fion).length(), scale);
        EXPECT_LE((WorldForce(0) - Fw).length(), scale);
        EXPECT_LE((WorldTorque(0) - T).length(), T.length() * 1e-5);
        // No net force; the torque is that of the sites' forces (reference).
        EXPECT_EQ(World::m_fx[0], -World::m_fx[1]);
        ExpectMatchesReference(e);
    }
}

// Coincident particles or sites: the pair (or site pair) contributes nothing, the rest of the
// pair still acts, and nothing becomes infinite or NaN.
TEST(Families, CoincidentParticlesAndSites) {
    const V3 c(4, 4, 4);
    const V3 o_site(0, 0, _od);
    struct Case {
        const char* name;
        std::vector<ref::Particle> ps;
        bool all_zero;
    } cases[] = {
        {"argon on argon", {{K().ar, c}, {K().ar, c}}, true},
        {"sodium on chloride", {{K().na, c}, {K().cl, c}}, true},
        {"charged atom on sodium", {{K().catom, c}, {K().na, c}}, true},
        {"sodium on water's oxygen", {{K().na, c + o_site}, {K().water, c}}, false},
        {"water's oxygen on chloride", {{K().water, c}, {K().cl, c + o_site}}, false},
        {"water on water", {{K().water, c}, {K().water, c}}, false},
        {"argon on a molecule's site", {{K().ar, c + V3(0, 0, 0.6f)}, {K().mol, c}}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<EP> e = ref::Place(k.ps);
        FirePair(e);
        ExpectMatchesReference(e);
        if (k.all_zero) {
            EXPECT_EQ(WorldForce(0).length(), 0.0);
            EXPECT_EQ(WorldForce(1).length(), 0.0);
        }
        for (int m = 0; m < World::m_tx.size(); ++m) EXPECT_TRUE(std::isfinite(WorldTorque(m).length()));
    }
}

TEST(Families, InteractorAddsIntoItsSink) {
    std::vector<EP> e = ref::Place({{K().na, V3(0, 0, 0)}, {K().water, V3(3, 0, 0)}});
    float fx[2] = {0}, fy[2] = {0}, fz[2] = {0}, tx[1] = {0}, ty[1] = {0}, tz[1] = {0};
    const ForceSink sink{fx, fy, fz, tx, ty, tz};
    Interactor I(&sink);
    I.SetPositions(0, 1);
    InteractionDispatcher::Go(*e[0], *e[1], I);
    EXPECT_EQ(World::m_fx[0], 0.0f);  // World untouched
    FirePair(e);                      // the same pair into World
    EXPECT_EQ(fx[0], World::m_fx[0]);
    EXPECT_EQ(fz[1], World::m_fz[1]);
    EXPECT_EQ(ty[0], World::m_ty[0]);
    EXPECT_NE(ty[0], 0.0f);
}

TEST(Interactor, SetPositionsLoadsCentresAndReturnsDistance) {
    std::vector<EP> e = ref::Place({{K().ar, V3(1, 2, 3)}, {K().ar, V3(4, 6, 3)}, {K().ar, V3(0, 0, 0)}});
    Interactor I;
    EXPECT_EQ(I.SetPositions(0, 1), 5.0f);
    EXPECT_EQ(I.m_index1, 0);
    EXPECT_EQ(I.m_index2, 1);
    EXPECT_EQ(I.m_pos2.y, 6.0f);
    Interactor copy(I);
    EXPECT_EQ(copy.m_pos1.z, 3.0f);
    EXPECT_EQ(copy.m_index2, 1);
}
