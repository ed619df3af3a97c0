// The static particle state: sizing, accumulators and temperatures.
#include <gtest/gtest.h>
#include <cmath>
#include "Model/world.h"

typedef H::Hvec3D<float> V3;

class WorldTest : public ::testing::Test {
protected:
    // The particle state is static and shared by every World object, so each test empties it and
    // sets the size to zero before it runs.
    void SetUp() override {
        World::m_ml.clear();
        World::m_q.clear();
        w.SetSize(0, 0);
    }
    World w;
};

TEST_F(WorldTest, SetSizeZeroesEverything) {
    w.SetSize(5, 2);
    EXPECT_EQ(World::m_num, 5);
    EXPECT_EQ(World::m_mum, 2);
    for (const H::V::Hvector* a : {&World::m_x, &World::m_vx, &World::m_fz, &World::m_mass}) {
        ASSERT_EQ(a->size(), 5);
        for (int i = 0; i < 5; ++i) EXPECT_EQ((*a)[i], 0.0f);
    }
    // Per-molecule arrays take their length from the second argument of SetSize, not the first.
    for (const H::V::Hvector* a : {&World::m_jx, &World::m_tz, &World::m_Iy}) EXPECT_EQ(a->size(), 2);
    EXPECT_EQ(World::m_ml, std::vector<int>(5, 0));
    ASSERT_EQ(World::m_q.size(), 2u);
    EXPECT_EQ(World::m_q[1].w, 0.0f);
}

TEST_F(WorldTest, TemperatureOfTwoParticles) {
    w.SetSize(2, 0);
    World::m_mass[0] = World::m_mass[1] = 2;
    w.SetVelocity(0, 1, 0, 0);
    w.SetVelocity(1, 0, 1, 1);
    // The sum of m·v² is 2·1 + 2·2 = 6, and the expected 1 matches 6 / (3·2).
    EXPECT_FLOAT_EQ(w.GetTemperature(), 1.0f);
    EXPECT_EQ(w.GetRotTemperature(), 0.0f);
}

// With no particles, the temperature comes out NaN, as a 0/0 would.
TEST_F(WorldTest, EmptyWorldTemperatureIsNaN) { EXPECT_TRUE(std::isnan(w.GetTemperature())); }

TEST_F(WorldTest, RotationalTemperatureOfOneMolecule) {
    w.SetSize(1, 1);
    // The identity rotation makes the body frame coincide with the space frame.
    World::m_q[0] = H::Hquat<float>(1, V3());
    World::m_jx[0] = 2;
    World::m_Ix[0] = 0.5f;
    EXPECT_FLOAT_EQ(w.GetRotTemperature(), 2.0f / 3.0f);
}

TEST_F(WorldTest, RotationalTemperatureUsesBodyFrame) {
    // Angular momentum along space x with the molecule turned 90 degrees about z lies along body -y.
    w.SetSize(1, 1);
    World::m_q[0] = H::Hquat<float>(V3(0, 0, 1), 3.14159265f / 2);
    World::m_jx[0] = 2;
    World::m_Ix[0] = 100;  // would dominate if the frame were ignored
    World::m_Iy[0] = 0.5f;
    EXPECT_NEAR(w.GetRotTemperature(), 2.0f / 3.0f, 1e-5f);
}

TEST_F(WorldTest, AccumulatorsAdd) {
    w.SetSize(3, 1);
    w.AddAccel(1, V3(1, 2, 3));
    // Two additions of (1,2,3) give 2 and 6: the calls accumulate rather than overwrite.
    w.AddAccel(1, V3(1, 2, 3));
    EXPECT_EQ(World::m_fx[1], 2);
    EXPECT_EQ(World::m_fz[1], 6);
    w.AddTorque(0, V3(0, -1, 0));
    EXPECT_EQ(World::m_ty[0], -1);
}

TEST_F(WorldTest, AccumulatorIndexOutOfRangeAborts) {
    w.SetSize(3, 1);
    // Index 3 and index 1 are each one past the sizes set above. The message is matched as a
    // regex, hence the escaped parentheses.
    EXPECT_DEATH(w.AddAccel(3, V3(1, 0, 0)), "i < m_fx.size\\(\\)");
    EXPECT_DEATH(w.AddTorque(1, V3(1, 0, 0)), "i < m_tx.size\\(\\)");
}
