// The element classes, the element table with its constants, and the three force laws.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>
#include <type_traits>
#include "Model/atoms.h"
#include "Model/potentials.h"
#include "Model/units.h"
#include "tests/physics_reference.h"

using ref::D3;
using ref::V3;

namespace {

class ElementTable : public ::testing::Test {
protected:
    void SetUp() override { ref::EnsureTable(); }
};

const float c_nan = std::numeric_limits<float>::quiet_NaN();

struct ElementRow {
    const char* name;
    int class_index;  // 0 Na, 1 Cl, 3 Atom, 4 C_Molecule (ref::ClassIndex)
    const char* symbol0;
    float mass0, radius0;
    float epsilon, sigma;  // of the atom, or of water's oxygen site
    float charge;          // NaN for neutral atoms
    float delta_time;
};

const ElementRow c_rows[] = {
    {"He", 3, "He", 4.0026f, 1.4f, 0.034066666f, 2.576f, c_nan, 5e-15f},
    {"Ne", 3, "Ne", 20.183f, 1.54f, 0.12066667f, 2.74f, c_nan, 5e-15f},
    {"Ar", 3, "Ar", 39.948f, 1.88f, 0.4f, 3.4f, c_nan, 5e-15f},
    {"Kr", 3, "Kr", 83.798f, 2.02f, 0.6333333f, 3.6f, c_nan, 5e-15f},
    {"Na+", 0, "Na", 22.99f, 1.8f, 0.2184f, 2.356f, 1.0f, 1e-15f},
    {"Cl-", 1, "Cl", 35.453f, 1.0f, 0.16773333f, 4.406f, -1.0f, 1e-15f},
    {"H2O", 4, "O", 15.999f, 1.52f, 0.26066667f, 3.16f, -0.8476f, 5e-16f},
};

} // namespace

TEST_F(ElementTable, ContentsAndIds) {
    ASSERT_EQ(Element::GetNumElementAvailable(), 7);
    std::vector<std::string> names;
    Element::AvailableElementList(names);
    ASSERT_EQ(names.size(), 7u);
    for (int id = 0; id < 7; ++id) {
        const ElementRow& row = c_rows[id];
        SCOPED_TRACE(row.name);
        H::smart_ptr<Element> e = Element::GetElementInstance(id);
        EXPECT_EQ(names[id], row.name);
        EXPECT_EQ(e->get_element_name(), row.name);
        EXPECT_EQ(e->get_element_id(), id);
        EXPECT_EQ(ref::ClassIndex(e.get()), row.class_index);
        EXPECT_EQ(e->get_atom_name(0), row.symbol0);
        EXPECT_EQ(e->get_mass(0), row.mass0);
        EXPECT_EQ(e->get_radius(0), row.radius0);
        EXPECT_EQ(e->get_delta_time(), row.delta_time);
        EXPECT_EQ(Element::IsMolecule(id), id == 6);
        EXPECT_EQ(e->is_molecule(), id == 6);
        if (Atom* a = dynamic_cast<Atom*>(e.get())) {
            EXPECT_EQ(a->get_num_site(), 1);
            // The site index is ignored by every atom accessor.
            for (int i : {0, 1, 5}) {
                EXPECT_EQ(a->get_site(i).length(), 0.0f);
                EXPECT_EQ(a->get_mass(i), row.mass0);
                EXPECT_EQ(a->get_lj_instance(i).epsilon, row.epsilon);
                EXPECT_EQ(a->get_lj_instance(i).sigma, row.sigma);
            }
            float Ix = 1, Iy = 1, Iz = 1;
            a->get_inertia(Ix, Iy, Iz);
            EXPECT_EQ(Ix + Iy + Iz, 0.0f);
            C_Atom* c = dynamic_cast<C_Atom*>(a);
            EXPECT_EQ(c != nullptr, !std::isnan(row.charge));
            if (c) {
                EXPECT_EQ(c->get_charge(3), row.charge);
                EXPECT_EQ(c->get_cf_instance().charge, row.charge);
            }
        } else {
            C_Molecule* w = dynamic_cast<C_Molecule*>(e.get());
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->get_lj_instance(0).epsilon, row.epsilon);
            EXPECT_EQ(w->get_lj_instance(0).sigma, row.sigma);
            EXPECT_EQ(w->get_charge(0), row.charge);
        }
    }
}

TEST_F(ElementTable, ElementNameDiffersFromAtomName) {
    EXPECT_EQ(Element::GetElementInstance(c_element_sodium)->get_element_name(), "Na+");
    EXPECT_EQ(Element::GetElementInstance(c_element_sodium)->get_atom_name(0), "Na");
    H::smart_ptr<Element> w = Element::GetElementInstance(c_element_water);
    EXPECT_EQ(w->get_atom_name(0), "O");
    EXPECT_EQ(w->get_atom_name(1), "H");
    EXPECT_EQ(w->get_atom_name(2), "H");
}

// The family tree of the element classes is a compile-time fact, checked where it is compiled.
static_assert(std::is_base_of<Element, Atom>::value && std::is_base_of<Atom, C_Atom>::value, "");
static_assert(std::is_base_of<C_Atom, Na>::value && std::is_base_of<C_Atom, Cl>::value, "");
static_assert(std::is_base_of<Element, Molecule>::value && std::is_base_of<Molecule, C_Molecule>::value, "");
static_assert(std::is_abstract<Element>::value && std::has_virtual_destructor<Element>::value, "");

// What the table hands out at run time: each element is an object of its own class, which the
// typed pair dispatch relies on (a noble gas is a plain atom, an ion a charged one, water a charged
// molecule).
TEST(ElementClasses, TableElementsAreOfTheirClasses) {
    ref::EnsureTable();
    for (int id = 0; id < Element::GetNumElementAvailable(); ++id) {
        const Element* e = Element::GetElementInstance(id).get();
        const bool charged_atom = dynamic_cast<const C_Atom*>(e) != nullptr;
        const bool atom = dynamic_cast<const Atom*>(e) != nullptr;
        const bool charged_molecule = dynamic_cast<const C_Molecule*>(e) != nullptr;
        const bool molecule = dynamic_cast<const Molecule*>(e) != nullptr;
        SCOPED_TRACE(e->get_element_name());
        if (id <= c_element_krypton) {
            EXPECT_TRUE(atom && !charged_atom && !molecule);
        } else if (id == c_element_sodium || id == c_element_chlorine) {
            EXPECT_TRUE(charged_atom && !molecule);
            EXPECT_EQ(dynamic_cast<const Na*>(e) != nullptr, id == c_element_sodium);
            EXPECT_EQ(dynamic_cast<const Cl*>(e) != nullptr, id == c_element_chlorine);
        } else {
            EXPECT_EQ(id, c_element_water);
            EXPECT_TRUE(charged_molecule && !atom);
        }
        EXPECT_EQ(e->is_molecule(), molecule);
    }
}

TEST(ElementClasses, TimeSteps) {
    ref::EnsureTable();
    const V3 site[1] = {V3()};
    const AtomicSymbol::Property prop[1] = {AtomicSymbol::Argon};
    const LJ lj[1] = {LJ{0.4f, 3.4f}};
    const Coulomb cf[1] = {Coulomb{0.5f}};
    // A charged molecule always takes 5e-16, a plain one and a charged atom what they are given.
    C_Molecule cm("cm", 1, site, prop, 1, site, lj, 1, site, cf, 1, 2, 3);
    Molecule m("m", 1, site, prop, 1, site, lj, 1, 2, 3, 7e-15f);
    C_Atom ca("ca", AtomicSymbol::Argon, cf[0], lj[0], 3e-15f);
    EXPECT_EQ(cm.get_delta_time(), 5e-16f);
    EXPECT_EQ(m.get_delta_time(), 7e-15f);
    EXPECT_EQ(ca.get_delta_time(), 3e-15f);
    float Ix, Iy, Iz;
    m.get_inertia(Ix, Iy, Iz);
    EXPECT_EQ(Ix, 1.0f);
    EXPECT_EQ(Iy, 2.0f);
    EXPECT_EQ(Iz, 3.0f);
}

TEST_F(ElementTable, WaterGeometry) {
    // The oxygen site's height: cos(half angle) times the single-precision mass fraction.
    const double half_angle = 0.9553060712834736;
    EXPECT_EQ(_od, float(std::cos(half_angle) * 0.11189835518598557));
    EXPECT_EQ(_hz, float(std::cos(half_angle) - double(_od)));
    EXPECT_EQ(_hy, float(std::sin(half_angle)));
    EXPECT_FLOAT_EQ(_od, 0.0646055f);
    EXPECT_FLOAT_EQ(_hz, 0.5127534f);
    EXPECT_FLOAT_EQ(_hy, 0.8164905f);

    C_Molecule* w = dynamic_cast<C_Molecule*>(Element::GetElementInstance(c_element_water).get());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->get_num_lj_site(), 1);
    ASSERT_EQ(w->get_num_cf_site(), 3);
    ASSERT_EQ(w->get_num_site(), 3);
    EXPECT_EQ(w->get_charge(0) + w->get_charge(1) + w->get_charge(2), 0.0f);
    EXPECT_EQ(w->get_lj_site(0).z, w->get_cf_site(0).z);

    // Force-site centre of mass (O 15.9994 at the oxygen site, H 1.00794 at the others) at the
    // origin to single precision: the coordinates are below 1, so 1e-6 is a few float ulps.
    const D3 O = ref::Widen(w->get_cf_site(0)), H1 = ref::Widen(w->get_cf_site(1)), H2 = ref::Widen(w->get_cf_site(2));
    const D3 com = (O * 15.9994 + H1 * 1.00794 + H2 * 1.00794) * (1.0 / 18.01528);
    EXPECT_LT(com.length(), 1e-6);
    EXPECT_NEAR((H1 - O).length(), 1.0, 1e-6);
    EXPECT_NEAR((H2 - O).length(), 1.0, 1e-6);
    const double angle = std::acos((H1 - O).dot(H2 - O) / ((H1 - O).length() * (H2 - O).length()));
    EXPECT_NEAR(angle * 180 / M_PI, 109.47, 1e-4);

    // Display sites are the fixed literals, independent of the force sites.
    EXPECT_EQ(w->get_site(0).z, 0.0657f);
    EXPECT_EQ(w->get_site(1).y, 0.758f);
    EXPECT_EQ(w->get_site(2).z, -0.521f);
    EXPECT_EQ(w->get_mass(1), 1.00794f);

    // Principal moments from the force geometry (O 15.9994, H pair 2.01588).
    float Ix, Iy, Iz;
    w->get_inertia(Ix, Iy, Iz);
    EXPECT_FLOAT_EQ(Iz, 1.3439f);
    EXPECT_FLOAT_EQ(Iy, 0.59678662f);
    EXPECT_FLOAT_EQ(Ix, 1.9406866f);
    const float o_term = 15.9994f * _od * _od;
    EXPECT_EQ(Iz, 2.01588f * _hy * _hy);
    EXPECT_EQ(Iy, 2.01588f * _hz * _hz + o_term);
    EXPECT_EQ(Ix, o_term + 2.01588f * (_hy * _hy + _hz * _hz));
}

TEST(ElementTableDeathTest, IdOutsideTableAsserts) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    ref::EnsureTable();
    EXPECT_DEATH(Element::GetElementInstance(7), "id < s_element_list.size\\(\\)");
    EXPECT_DEATH(Element::GetElementInstance(-1), "id < s_element_list.size\\(\\)");
}

// ---- Force laws ----

namespace {

// Bound of the approximate reciprocal square root; a term in 1/r^k carries k times it.
const float c_e = 1.5f / 4096.0f;

V3 Along(float r) { return V3(0.3f * r, -0.4f * r, std::sqrt(0.75f) * r); }  // a unit direction times r

} // namespace

TEST(ForceLaws, LennardJonesAtSigmaAndMinimum) {
    const float eps = 0.4f, sigma = 3.4f;
    V3 r1(1, 2, 3);
    // At r = sigma: repulsive, 24 eps / sigma. The repulsive part (48 eps/sigma) carries 14 e, the
    // attractive one (24 eps/sigma) 8 e: 36 e relative to the result.
    V3 r2 = r1 + Along(sigma);
    V3 F = LJ::calc_force(eps, sigma, r1, r2);
    EXPECT_NEAR(F.length(), 24 * eps / sigma, 36 * c_e * 24 * eps / sigma);
    EXPECT_GT(F.dot(r1 - r2), 0);  // points from r2 to r1
    // At the minimum 2^(1/6) sigma the exact force is 0; both parts are 12 eps / r there.
    const float rmin = std::pow(2.0f, 1.0f / 6.0f) * sigma;
    r2 = r1 + Along(rmin);
    F = LJ::calc_force(eps, sigma, r1, r2);
    EXPECT_LT(F.length(), 12 * eps / rmin * 22 * c_e + 1e-6f);
    // Beyond it: attractive.
    r2 = r1 + Along(1.3f * sigma);
    EXPECT_GT(LJ::calc_force(eps, sigma, r1, r2).dot(r2 - r1), 0);
}

TEST(ForceLaws, CoulombAtOneAngstrom) {
    V3 r1(0, 0, 0), r2(1, 0, 0);
    V3 F = Coulomb::calc_force(1, 1, r1, r2);
    EXPECT_FLOAT_EQ(F.length(), 557.0067f);
    EXPECT_FLOAT_EQ(F.x, -c_CB);  // like charges: from r2 towards r1
    F = Coulomb::calc_force(1, -1, r1, r2);
    EXPECT_FLOAT_EQ(F.x, c_CB);   // unlike charges: towards r2
}

TEST(ForceLaws, BornMayerHugginsPureExponential) {
    const float A = 48540.227f, rho = 0.317f;
    for (float r : {2.0f, 2.8f, 5.0f}) {
        V3 r1(1, 1, 1), r2 = r1 + Along(r);
        const V3 F = BMH::calc_force(A, rho, 0, 0, r1, r2);
        const double expect = A / rho * std::exp(-r / rho);
        EXPECT_NEAR(F.length(), expect, expect * ((r / rho + 1) * c_e + 1e-5)) << r;
        EXPECT_GT(F.dot(r1 - r2), 0);
    }
}

namespace {

enum class Law { LJ, Coulomb, BMH };

V3 Force(Law law, V3& r1, V3& r2) {
    switch (law) {
    case Law::LJ: return LJ::calc_force(0.3f, 3.0f, r1, r2);
    case Law::Coulomb: return Coulomb::calc_force(-0.8476f, 0.4238f, r1, r2);
    default: return BMH::calc_force(48540.227f, 0.317f, 270.2136f, 335.56198f, r1, r2);
    }
}

ref::Term Exact(Law law, const D3& r1, const D3& r2) {
    switch (law) {
    case Law::LJ: return ref::LJTerm(0.3f, 3.0f, r1, r2);
    case Law::Coulomb: return ref::CoulombTerm(-0.8476f, 0.4238f, r1, r2);
    default: return ref::BMHTerm(48540.227f, 0.317f, 270.2136f, 335.56198f, r1, r2);
    }
}

class Laws : public ::testing::TestWithParam<Law> {};

} // namespace

TEST_P(Laws, SwapNegatesExactly) {
    std::mt19937 g(11);
    std::uniform_real_distribution<float> u(-6, 6);
    for (int k = 0; k < 200; ++k) {
        V3 r1(u(g), u(g), u(g)), r2(u(g), u(g), u(g));
        const V3 a = Force(GetParam(), r1, r2), b = Force(GetParam(), r2, r1);
        EXPECT_EQ(a.x, -b.x);
        EXPECT_EQ(a.y, -b.y);
        EXPECT_EQ(a.z, -b.z);
    }
}

TEST_P(Laws, MatchDoublePrecisionWithinBudget) {
    std::mt19937 g(12);
    std::uniform_real_distribution<float> u(-5, 5);
    int checked = 0;
    for (int k = 0; k < 2000; ++k) {
        V3 r1(u(g), u(g), u(g)), r2(u(g), u(g), u(g));
        if ((r2 - r1).length() < 1.5f) continue;
        const V3 F = Force(GetParam(), r1, r2);
        const ref::Term t = Exact(GetParam(), ref::Widen(r1), ref::Widen(r2));
        const double err = (ref::Widen(F) - t.F).length();
        ASSERT_LE(err, t.budget) << "r = " << (r2 - r1).length();
        ++checked;
    }
    EXPECT_GT(checked, 1000);
}

TEST_P(Laws, ForceIsMinusDerivativeOfEnergy) {
    // -dU/dr by central differences in double (h = 1e-5: truncation ~h^2 U''' and rounding
    // ~1e-16 U / h are both far below the float force's own error budget).
    for (double r : {1.8, 2.5, 3.3, 4.5, 7.0}) {
        const double h = 1e-5;
        double Up, Um;
        switch (GetParam()) {
        case Law::LJ: Up = LJ::energy(0.3f, 3.0f, r + h), Um = LJ::energy(0.3f, 3.0f, r - h); break;
        case Law::Coulomb: Up = Coulomb::energy(-0.8476f, 0.4238f, r + h), Um = Coulomb::energy(-0.8476f, 0.4238f, r - h); break;
        default:
            Up = BMH::energy(48540.227f, 0.317f, 270.2136f, 335.56198f, r + h);
            Um = BMH::energy(48540.227f, 0.317f, 270.2136f, 335.56198f, r - h);
        }
        V3 r1(0, 0, 0), r2(float(r), 0, 0);
        const V3 F = Force(GetParam(), r1, r2);  // on r1; along -x when repulsive
        const ref::Term t = Exact(GetParam(), D3(0, 0, 0), D3(r, 0, 0));
        EXPECT_NEAR(F.x, (Up - Um) / (2 * h), t.budget + 1e-7) << r;
    }
}

TEST_P(Laws, CoincidentPositionsGiveNoForce) {
    for (V3 p : {V3(0, 0, 0), V3(3.5f, -2, 40)}) {
        V3 q = p;
        const V3 F = Force(GetParam(), p, q);
        EXPECT_EQ(F.x, 0.0f);
        EXPECT_EQ(F.y, 0.0f);
        EXPECT_EQ(F.z, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(AllLaws, Laws, ::testing::Values(Law::LJ, Law::Coulomb, Law::BMH),
                         [](const ::testing::TestParamInfo<Law>& i) {
                             return std::string(i.param == Law::LJ ? "LJ" : i.param == Law::Coulomb ? "Coulomb" : "BMH");
                         });

// Every main frame builds the element table; a second build (a second frame in one process) must
// number its elements from 0 again, so that an element's id stays its position in the table.
TEST_F(ElementTable, RebuiltTableKeepsIdsEqualToPositions) {
    for (int build = 0; build < 2; ++build) {
        Element::GenElementList();
        ASSERT_EQ(Element::s_element_list.size(), 7u);
        for (size_t i = 0; i < Element::s_element_list.size(); ++i)
            EXPECT_EQ(Element::s_element_list[i]->get_element_id(), int(i)) << "build " << build;
        EXPECT_EQ(Element::GetElementInstance(c_element_water)->get_element_name(), "H2O");
    }
}
