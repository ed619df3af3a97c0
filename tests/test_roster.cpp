// The particle roster: group editing, its own copies of the distributions, the count limits and
// the per-particle queries of the views.
#include <gtest/gtest.h>
#include <climits>
#include <string>
#include <vector>
#include "tests/controller_setup.h"

namespace {

const char* const c_too_small = "The number of particles must be 1 or more.";
const char* const c_too_large = WorldController::c_too_many_particles;
const char* const c_too_charged = WorldController::c_too_many_charged;

class RosterTest : public ::testing::Test {
protected:
    void SetUp() override {
        c = NewController(1);
    }
    int Append(int id, int count, int vel_choice = 0, int loc_choice = 0, bool visible = true) {
        return c->AppendAtom(Make(id, count, vel_choice, loc_choice, visible));
    }
    // A group with the default distributions of the given indices.
    static ParticleGroup Make(int id, int count, int vel_choice = 0, int loc_choice = 0, bool visible = true) {
        ParticleGroup g = Group(id, count, DefaultVelocity(vel_choice), DefaultLocation(loc_choice));
        g.visible = visible;
        return g;
    }
    std::vector<int> Ids() const {
        std::vector<int> v;
        for (const ParticleGroup& g : c->m_groups) v.push_back(g.element_id);
        return v;
    }
    std::vector<int> Counts() const {
        std::vector<int> v;
        for (const ParticleGroup& g : c->m_groups) v.push_back(g.count);
        return v;
    }
    std::vector<int> VelChoices() const {
        std::vector<int> v;
        for (const ParticleGroup& g : c->m_groups) v.push_back(int(g.velocity.index()));
        return v;
    }
    std::vector<int> LocChoices() const {
        std::vector<int> v;
        for (const ParticleGroup& g : c->m_groups) v.push_back(int(g.location.index()));
        return v;
    }
    std::vector<bool> Visible() const {
        std::vector<bool> v;
        for (const ParticleGroup& g : c->m_groups) v.push_back(g.visible);
        return v;
    }
    std::unique_ptr<WorldController> c;
};

} // namespace

TEST_F(RosterTest, AppendInsertDeleteKeepGroupOrder) {
    EXPECT_EQ(Append(c_ar, 10, 1, 2), 0);
    EXPECT_EQ(Append(c_water, 5, 0, 3, false), 1);
    EXPECT_EQ(c->InsertAtom(0, Make(c_ne, 3, 1, 1)), 0);
    EXPECT_EQ(Ids(), (std::vector<int>{c_ne, c_ar, c_water}));
    EXPECT_EQ(Counts(), (std::vector<int>{3, 10, 5}));
    EXPECT_EQ(VelChoices(), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(LocChoices(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Visible(), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(c->GetNumMolecules(), 5);

    c->UpdateAtoms();
    ASSERT_EQ(c->GetNumParticles(), 18);
    for (int i = 0; i < 18; ++i) {
        const int expected = i < 3 ? c_ne : i < 13 ? c_ar : c_water;
        EXPECT_EQ(c->GetId(i), expected) << i;
        EXPECT_EQ(c->IsMolecule(i), i >= 13) << i;
        EXPECT_EQ(World::m_ml[i], i >= 13 ? i - 13 : -1) << i;
        EXPECT_EQ(c->GroupOf(i), i < 3 ? 0 : i < 13 ? 1 : 2) << i;
    }
    for (int i : {18, 19, 1000, -1}) EXPECT_FALSE(c->IsMolecule(i)) << i;
    EXPECT_EQ(c->GroupOf(18), -1);

    c->DeleteAtom(1);
    EXPECT_EQ(Ids(), (std::vector<int>{c_ne, c_water}));
    EXPECT_EQ(Counts(), (std::vector<int>{3, 5}));
    EXPECT_EQ(LocChoices(), (std::vector<int>{1, 3}));
    EXPECT_EQ(Visible(), (std::vector<bool>{true, false}));
    EXPECT_EQ(c->GetNumMolecules(), 5);

    // Inserting at the number of groups appends but returns the given position.
    EXPECT_EQ(c->InsertAtom(2, Make(c_ar, 4)), 2);
    EXPECT_EQ(Ids().back(), c_ar);
    c->SetVisibleAt(0, false);
    EXPECT_FALSE(c->m_groups[0].visible);
}

// Each group holds its own copy: edits of the caller's group after the call do not reach it, and
// ChangeAtom replaces every part of the stored group.
TEST_F(RosterTest, GroupsKeepTheirOwnDistributions) {
    ParticleGroup mine = Make(c_ar, 2);
    std::get<LatticeLocation>(mine.location).coef = 4;
    Append(c_ne, 1);
    ASSERT_EQ(c->AppendAtom(mine), 1);
    std::get<LatticeLocation>(mine.location).coef = 9;  // the caller edits its group afterwards
    EXPECT_EQ(std::get<LatticeLocation>(c->m_groups[1].location).coef, 4.0f);
    EXPECT_EQ(ShortName(c->m_groups[1].location), std::string("Lattice"));

    ParticleGroup next = Make(c_water, 3, 0, 2, false);
    std::get<RandomSphereLocation>(next.location).radius = 5;
    EXPECT_EQ(c->ChangeAtom(1, next), 1);
    EXPECT_EQ(c->m_groups[1], next);
    EXPECT_EQ(ShortName(c->m_groups[1].velocity), std::string("Maxwell"));
    EXPECT_EQ(ShortName(c->m_groups[1].location), std::string("Random Sphere"));
    EXPECT_EQ(c->m_groups[0], Make(c_ne, 1));  // the other group is untouched
    EXPECT_EQ(c->GetNumMolecules(), 3);
}

// A count below 1, a roster of more than 50000 particles in all, or one of more than 10000
// charged particles (ions and water, whose Coulomb pairs are all computed) is refused with a
// message before anything changes; the totals never overflow.
TEST_F(RosterTest, CountLimitsThrowAndChangeNothing) {
    enum Op { c_append, c_insert, c_change };
    struct Case {
        Op op;
        int element;
        int count;
        const char* expected;  // nullptr: accepted
    };
    // The roster before each case: 30000 argon, 5000 neon, 4000 sodium ions (39000 in all).
    const Case cases[] = {
        {c_append, c_ar, 0, c_too_small},        {c_append, c_ar, -5, c_too_small},
        {c_insert, c_ar, INT_MIN, c_too_small},  {c_change, c_ar, 0, c_too_small},
        {c_append, c_ar, 11001, c_too_large},    {c_insert, c_ar, INT_MAX, c_too_large},
        {c_change, c_ar, 41001, c_too_large},    {c_append, c_ar, 11000, nullptr},
        {c_insert, c_ar, 1, nullptr},            {c_change, c_ar, 41000, nullptr},  // replaces its own 30000
        {c_append, c_cl, 6001, c_too_charged},   {c_append, c_water, 6001, c_too_charged},
        {c_insert, c_na, INT_MAX, c_too_charged}, {c_append, c_cl, 6000, nullptr},   // 10000 charged
        {c_change, c_water, 10001, c_too_charged},  // group 0's argon would become charged
        {c_change, c_water, 6000, nullptr},
    };
    for (const Case& k : cases) {
        c.reset(new WorldController);
        Append(c_ar, 30000);
        Append(c_ne, 5000);
        Append(c_na, 4000);
        const std::vector<ParticleGroup> before = c->m_groups;
        std::string thrown;
        try {
            if (k.op == c_append) Append(k.element, k.count);
            if (k.op == c_insert) c->InsertAtom(1, Make(k.element, k.count));
            if (k.op == c_change) c->ChangeAtom(0, Make(k.element, k.count));
        } catch (const char* msg) {
            thrown = msg;
        }
        EXPECT_EQ(thrown, k.expected ? k.expected : "") << "op " << k.op << " element " << k.element << " count " << k.count;
        if (k.expected) {
            EXPECT_TRUE(c->m_groups == before) << "op " << k.op << " count " << k.count;
        }
    }
}

// The roster holds at most c_max_groups groups, the most a setup file may hold, so that every
// roster that can be saved can be opened again; a refused group changes nothing.
TEST_F(RosterTest, GroupLimitMatchesTheSetupFiles) {
    for (int k = 0; k < WorldController::c_max_groups; ++k) Append(c_ar, 1);
    const std::vector<ParticleGroup> before = c->m_groups;
    for (int op = 0; op < 2; ++op) {
        std::string thrown;
        try {
            if (op == 0) Append(c_ne, 1);
            else c->InsertAtom(0, Make(c_ne, 1));
        } catch (const char* msg) {
            thrown = msg;
        }
        EXPECT_EQ(thrown, WorldController::c_too_many_groups);
        EXPECT_TRUE(c->m_groups == before);
    }
    c->ChangeAtom(0, Make(c_ne, 2));  // changing a group adds none
    EXPECT_EQ(c->m_groups.size(), size_t(WorldController::c_max_groups));
}

// The public roster can be written directly: the rebuild checks it too, before it
// changes any particle.
TEST_F(RosterTest, UpdateAtomsRefusesBadCountsBeforeChangingAnything) {
    Append(c_ar, 3);
    c->UpdateAtoms();
    const float x1 = World::m_x[1];
    const int cases[][3] = {{0, 1, c_ne}, {-2, 1, c_ne}, {3, 49998, c_ne}, {3, 10001, c_water}};
    const char* expected[] = {c_too_small, c_too_small, c_too_large, c_too_charged};
    for (int k = 0; k < 4; ++k) {
        Append(cases[k][2], 1);
        c->m_groups[0].count = cases[k][0];
        c->m_groups[1].count = cases[k][1];
        try {
            c->UpdateAtoms();
            ADD_FAILURE() << "case " << k << " accepted";
        } catch (const char* msg) {
            EXPECT_STREQ(msg, expected[k]);
        }
        EXPECT_EQ(c->GetNumParticles(), 3);
        EXPECT_EQ(World::m_num, 3);
        EXPECT_EQ(World::m_x[1], x1);
        c->DeleteAtom(1);
        c->m_groups[0].count = 3;
    }
}

TEST_F(RosterTest, LocationAndRotationQueries) {
    Append(c_ar, 1);
    Append(c_water, 1);
    c->UpdateAtoms();
    H::Hvec3D<float> p(1, 2, 3);
    c->SetLocation(1, p);
    H::Hvec3D<float> q;
    c->GetLocation(1, q);
    EXPECT_EQ(q.x, 1.0f);
    EXPECT_EQ(q.z, 3.0f);

    // A quarter turn about z: body x maps to space y.
    World::m_q[0] = H::Hquat<float>(H::Hvec3D<float>(0, 0, 1), float(M_PI / 2));
    float m[4][4];
    c->GetglMultMatrix(1, m);
    float expected[4][4];
    World::m_q[0].build_rotmatrix(expected);
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) EXPECT_EQ(m[col][row], expected[col][row]);
    EXPECT_NEAR(m[0][1], 1.0f, 1e-6f);  // column 0 (image of body x) is space y
    EXPECT_EQ(m[3][3], 1.0f);
}

TEST_F(RosterTest, LocationBeyondTheParticlesAborts) {
    Append(c_ar, 2);
    c->UpdateAtoms();
    H::Hvec3D<float> p;
    EXPECT_DEATH(c->GetLocation(2, p), "Engine/world_controller.*n < m_x.size\\(\\)");
    EXPECT_DEATH(c->GetLocation(-1, p), "n < m_x.size\\(\\)");
}
