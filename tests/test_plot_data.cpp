// The store's series as CSV tables: columns named with their units, rows as published.
#include <gtest/gtest.h>
#include <string>
#include "Files/plot_data.h"
#include "Engine/plotter.h"

namespace {

Sample At(double t, double trans, double rot, bool potential) {
    Sample s;
    s.time_ps = t;
    s.energy_time_ps = t - 0.005;
    s.trans_temperature = trans;
    s.rot_temperature = rot;
    s.trans_kinetic = 1;
    s.rot_kinetic = 0.5;
    s.has_potential = potential;
    s.potential = -4;
    s.distance_bins = {0.5f, 1.0f, 1.5f};
    s.distance_counts = {0, 3, 7};
    return s;
}

class PlotDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        Plotter::Resize(c_series_count);
        Plotter::ResetSeries();
        Plotter::Publish(At(0.1, 300.5, 250, false));
        Plotter::Publish(At(0.2, 301.25, 251, true));
    }
    void TearDown() override { Plotter::ResetSeries(); }
};

} // namespace

TEST_F(PlotDataTest, PlotTablesSideBySide) {
    EXPECT_EQ(SeriesCsv({c_series_trans_temperature, c_series_rot_temperature}),
              "time_ps,trans_temperature_K,rot_temperature_K\n"
              "0.100000001,300.5,250\n"
              "0.200000003,301.25,251\n");
    EXPECT_EQ(SeriesCsv({c_series_distance}), "distance_A,pairs\n0.5,0\n1,3\n1.5,7\n");
    // The potential was asked for on the second sample only: one point, the other cell empty.
    const double kj = Plotter::KilojoulesPerMole(1.0);
    const std::string energy = SeriesCsv({c_series_trans_kinetic, c_series_potential});
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "time_ps,kinetic_kJ_per_mol,potential_kJ_per_mol\n0.0949999988,%.9g,%.9g\n0.194999993,%.9g,\n",
                  double(float(kj)), double(float(-4 * kj)), double(float(kj)));
    EXPECT_EQ(energy, expected);
    EXPECT_EQ(SeriesCsv({}), "");
}

TEST_F(PlotDataTest, EverySeriesInOneLongTable) {
    const std::string all = AllSeriesCsv();
    EXPECT_EQ(all.rfind("series,x,x_unit,y,y_unit\n"
                        "temperature.translational,0.100000001,ps,300.5,K\n"
                        "temperature.translational,0.200000003,ps,301.25,K\n"
                        "temperature.rotational,0.100000001,ps,250,K\n",
                        0),
              0u)
        << all;
    EXPECT_NE(all.find("distance,1.5,angstrom,7,pairs\n"), std::string::npos);
    EXPECT_NE(all.find("energy.total,0.194999993,ps,"), std::string::npos);
    EXPECT_EQ(all.find("energy.total,0.0949999988"), std::string::npos);  // no potential, no total
    // The external work goes out with every sample, at the energies' times.
    EXPECT_NE(all.find("energy.external,0.0949999988,ps,0,kJ/mol\n"), std::string::npos);
    // 2 + 2 temperatures, 3 bins, 2 + 2 kinetic, 1 potential, 1 total, 2 external work, and the header.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 16);
}
