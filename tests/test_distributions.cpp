// Location and velocity distributions: layouts, bounds, statistics, copies, the factories and the
// two random sources (reproducible across program starts, independent of each other).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>
#include <wx/string.h>
#include "Controller/distribution_panel.h"

namespace {

const float c_sentinel = -7.0f;  // a value no generator writes in these tests
const float c_argon_mass = 39.948f;

struct Coords {
    H::V::Hvector x, y, z;
    explicit Coords(int n) : x(n, c_sentinel), y(n, c_sentinel), z(n, c_sentinel) {}
};

// Puts both random sources into the state of a fresh process. glibc seeds an unseeded rand()
// with 1 (checked against a fresh process in FreshProcessesComposeTheSameParticles).
void ResetSources() {
    srand(1);
    velocity_random_reset();
}

// The sequence a fresh process composes: positions and velocities interleaved, as a roster
// rebuild draws them, printed with all float digits.
std::string ComposeSequence() {
    std::string out;
    char line[256];
    RandomSpherePanel sphere;
    RandomCubePanel cube;
    MaxwellPanel maxwell;
    for (int group = 0; group < 2; ++group) {
        Coords v(4), p(4), w(4);
        maxwell.Generate(c_argon_mass, 4, v.x, v.y, v.z);
        if (group == 0)
            sphere.Generate(4, p.x, p.y, p.z);
        else
            cube.Generate(4, p.x, p.y, p.z);
        maxwell.Generate(1.0f, 2.0f, 3.0f, 4, w.x, w.y, w.z);
        for (int i = 0; i < 4; ++i) {
            snprintf(line, sizeof line, "%.9g %.9g %.9g | %.9g %.9g %.9g | %.9g %.9g %.9g\n", p.x[i], p.y[i], p.z[i],
                     v.x[i], v.y[i], v.z[i], w.x[i], w.y[i], w.z[i]);
            out += line;
        }
    }
    return out;
}

std::string RunFreshProcess() {
    // popen runs a shell, whose /proc/self/exe is the shell: resolve this program's path first.
    char exe[4096] = {0};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return "readlink failed";
    const std::string cmd = "'" + std::string(exe) + "' --print-sequence";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return "popen failed";
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lattices

TEST(Lattice, DefaultsFillLayerThenStackAlongZ) {
    LatticePanel lat;
    Coords c(10);
    lat.Generate(10, c.x, c.y, c.z);
    for (int n = 0; n < 9; ++n) {
        EXPECT_EQ(c.x[n], 20.0f + 3.0f * (n % 3)) << n;  // x varies fastest
        EXPECT_EQ(c.y[n], 20.0f + 3.0f * (n / 3)) << n;
        EXPECT_EQ(c.z[n], 20.0f) << n;
    }
    EXPECT_EQ(c.x[9], 20.0f);
    EXPECT_EQ(c.y[9], 20.0f);
    EXPECT_EQ(c.z[9], 23.0f);
}

// Every kind writes nothing for count 0; a lattice without sites writes nothing for any count.
TEST(Lattice, NothingWrittenWithoutSitesOrParticles) {
    LatticePanel empty_row;
    empty_row.m_nx = 0;
    LatticePanel negative;
    negative.m_ny = -3;
    StaggeredPanel bad_mode;
    bad_mode.m_mode = 2;
    const std::vector<std::pair<const LocationPanel*, int> > cases = {
        {&empty_row, 6}, {&negative, 6}, {&bad_mode, 6}, {new LatticePanel, 0}, {new StaggeredPanel, 0},
        {new RandomSpherePanel, 0}, {new RandomCubePanel, 0}};
    for (size_t k = 0; k < cases.size(); ++k) {
        Coords c(6);
        cases[k].first->Generate(cases[k].second, c.x, c.y, c.z);
        for (int n = 0; n < 6; ++n) {
            EXPECT_EQ(c.x[n], c_sentinel) << "case " << k;
            EXPECT_EQ(c.y[n], c_sentinel) << "case " << k;
            EXPECT_EQ(c.z[n], c_sentinel) << "case " << k;
        }
    }
    for (size_t k = 3; k < cases.size(); ++k) delete cases[k].first;
}

TEST(Staggered, DefaultsAlternateParityPerLayer) {
    StaggeredPanel st;
    EXPECT_EQ(st.m_coef, 2.9064040184020996f);
    const float d = st.m_coef;
    Coords c(16);
    st.Generate(16, c.x, c.y, c.z);
    for (int n = 0; n < 16; ++n) {
        const int i = int(std::lround((c.x[n] - 20.0f) / d));
        const int j = int(std::lround((c.y[n] - 20.0f) / d));
        const int k = int(std::lround((c.z[n] - 20.0f) / d));
        EXPECT_EQ(k, n / 8) << n;          // 8 sites per layer
        EXPECT_EQ((i + j + k) % 2, 0) << n;  // even parity overall
        EXPECT_EQ(c.x[n], float(i) * d + 20.0f);
    }
    StaggeredPanel odd;
    odd.m_mode = 1;
    Coords o(1);
    odd.Generate(1, o.x, o.y, o.z);
    EXPECT_EQ(o.x[0], d + 20.0f);
    EXPECT_EQ(o.y[0], 20.0f);
    EXPECT_EQ(o.z[0], 20.0f);
}

// Two groups with the same block and opposite modes fill complementary sites: rock salt.
TEST(Staggered, OppositeModesFillTheWholeBlock) {
    StaggeredPanel even, odd;
    odd.m_mode = 1;
    Coords a(32), b(32);
    even.Generate(32, a.x, a.y, a.z);
    odd.Generate(32, b.x, b.y, b.z);
    std::set<std::tuple<float, float, float> > sites;
    for (int n = 0; n < 32; ++n) {
        sites.insert(std::make_tuple(a.x[n], a.y[n], a.z[n]));
        sites.insert(std::make_tuple(b.x[n], b.y[n], b.z[n]));
    }
    EXPECT_EQ(sites.size(), 64u);  // the full 4 x 4 x 4 block, no site twice
}

// The layer loop ends after count layers, so a 1 x 1 block places ceil(count/2) particles in mode
// 0 and floor(count/2) in mode 1; the rest keep what was passed in.
TEST(Staggered, OneByOneBlockPlacesOnlyHalf) {
    for (int mode = 0; mode < 2; ++mode) {
        StaggeredPanel st;
        st.m_nx = st.m_ny = 1;
        st.m_mode = mode;
        const float d = st.m_coef;
        Coords c(5);
        st.Generate(5, c.x, c.y, c.z);
        const int placed = mode == 0 ? 3 : 2;
        for (int n = 0; n < 5; ++n) {
            if (n < placed) {
                EXPECT_EQ(c.z[n], float(2 * n + mode) * d + 20.0f) << "mode " << mode << " particle " << n;
                EXPECT_EQ(c.x[n], 20.0f);
            } else {
                EXPECT_EQ(c.z[n], c_sentinel) << "mode " << mode << " particle " << n;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Random kinds

TEST(RandomSphere, PointsFillTheBall) {
    RandomSpherePanel sp;
    const int n = 5000;
    Coords c(n);
    sp.Generate(n, c.x, c.y, c.z);
    double rmax = 0;
    for (int i = 0; i < n; ++i) {
        const double r = std::sqrt(std::pow(c.x[i] - 50.0, 2) + std::pow(c.y[i] - 50.0, 2) + std::pow(c.z[i] - 50.0, 2));
        rmax = std::max(rmax, r);
        // Unit-ball point scaled by 40 and shifted by 50, each in float: a few ulps of 50.
        ASSERT_LE(r, 40.0 + 1e-4) << i;
    }
    // Uniform in volume: P(all 5000 inside radius 39) = (39/40)^15000, nil.
    EXPECT_GT(rmax, 39.0);
}

TEST(RandomCube, PointsFillTheBox) {
    RandomCubePanel cu;
    const int n = 5000;
    Coords c(n);
    cu.Generate(n, c.x, c.y, c.z);
    float lo = 100, hi = 0;
    for (int i = 0; i < n; ++i)
        for (float v : {c.x[i], c.y[i], c.z[i]}) {
            ASSERT_GE(v, 5.0f);
            ASSERT_LE(v, 95.0f);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    EXPECT_LT(lo, 5.5f);  // 15000 uniform draws come within 0.5 of each face
    EXPECT_GT(hi, 94.5f);
}

TEST(RandomHelpers, SquareDrawsThreeAndSphereRejectsOutside) {
    ResetSources();
    std::vector<int> seq(4);
    for (int& r : seq) r = rand();
    ResetSources();
    float x, y, z;
    homo_square(x, y, z);
    EXPECT_EQ(rand(), seq[3]);  // exactly three numbers per call
    const float f = float(seq[0]);
    EXPECT_EQ(x, (f + f) * 4.656613e-10f - 1.0f);
    for (int i = 0; i < 2000; ++i) {
        homo_sphere(x, y, z);
        ASSERT_LE(x * x + y * y + z * z, 1.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// Velocities

// The velocity source is random()'s generator with a state of its own: the same numbers as an
// unseeded random() (glibc seeds it with 1), whatever rand() does meanwhile.
TEST(VelocitySource, SameSequenceAsUnseededRandom) {
    srandom(1);
    std::vector<long> expected(50);
    for (long& r : expected) r = random();
    velocity_random_reset();
    for (size_t i = 0; i < expected.size(); ++i) {
        rand();
        EXPECT_EQ(velocity_random(), expected[i]) << i;
    }
}

TEST(VelocitySource, PositionsAndVelocitiesDoNotShiftEachOther) {
    RandomSpherePanel sphere;
    MaxwellPanel maxwell;
    ResetSources();
    Coords p0(20), v0(20);
    sphere.Generate(20, p0.x, p0.y, p0.z);
    ResetSources();
    maxwell.Generate(c_argon_mass, 20, v0.x, v0.y, v0.z);

    // Velocities drawn first do not shift the positions, and positions do not shift velocities.
    ResetSources();
    Coords p1(20), v1(20);
    maxwell.Generate(c_argon_mass, 20, v1.x, v1.y, v1.z);
    sphere.Generate(20, p1.x, p1.y, p1.z);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(p1.x[i], p0.x[i]);
        EXPECT_EQ(p1.z[i], p0.z[i]);
        EXPECT_EQ(v1.x[i], v0.x[i]);
        EXPECT_EQ(v1.z[i], v0.z[i]);
    }
}

// Mean and variance of n normal samples: the standard error of the mean is sigma / sqrt(n) and
// that of the sample variance sigma^2 sqrt(2 / (n - 1)); the bounds allow 5 standard errors.
void ExpectNormal(const H::V::Hvector& v, int n, double sigma, const char* what) {
    double sum = 0, sq = 0;
    for (int i = 0; i < n; ++i) sum += v[i];
    const double mean = sum / n;
    for (int i = 0; i < n; ++i) sq += (v[i] - mean) * (v[i] - mean);
    const double var = sq / (n - 1);
    EXPECT_LT(std::fabs(mean), 5 * sigma / std::sqrt(double(n))) << what;
    EXPECT_LT(std::fabs(var / (sigma * sigma) - 1), 5 * std::sqrt(2.0 / (n - 1))) << what;
}

TEST(Maxwell, ComponentsHaveMeanZeroAndVarianceTOverM) {
    const int n = 50000;
    MaxwellPanel m;  // 300 K
    Coords v(n);
    m.Generate(c_argon_mass, n, v.x, v.y, v.z);
    const double sigma = std::sqrt(1.0 / c_argon_mass);
    ExpectNormal(v.x, n, sigma, "vx");
    ExpectNormal(v.y, n, sigma, "vy");
    ExpectNormal(v.z, n, sigma, "vz");

    // Rotational: the axis with the smallest moment has the widest spread.
    const float I[3] = {2.0f, 0.5f, 8.0f};
    m.m_temperature = 1.5f;
    Coords w(n);
    m.Generate(I[0], I[1], I[2], n, w.x, w.y, w.z);
    ExpectNormal(w.x, n, std::sqrt(1.5 / I[0]), "wx");
    ExpectNormal(w.y, n, std::sqrt(1.5 / I[1]), "wy");
    ExpectNormal(w.z, n, std::sqrt(1.5 / I[2]), "wz");
}

TEST(Maxwell, GaussianShape) {
    // Fraction within one standard deviation: 0.6827, binomial error sqrt(p (1 - p) / n).
    const int n = 50000;
    int inside = 0;
    for (int i = 0; i < n; ++i) inside += std::fabs(gaussian()) < 1.0f;
    const double p = 0.682689;
    EXPECT_NEAR(double(inside) / n, p, 5 * std::sqrt(p * (1 - p) / n));
}

// T = 0 writes zeros but still draws three deviates per particle; count 0 draws nothing.
TEST(Maxwell, ZeroTemperatureAndEmptyGroupDraws) {
    MaxwellPanel m;
    m.m_temperature = 0;
    velocity_random_reset();
    Coords v(2);
    m.Generate(c_argon_mass, 2, v.x, v.y, v.z);
    m.Generate(c_argon_mass, 0, v.x, v.y, v.z);
    const float after = gaussian();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(v.x[i], 0.0f);
        EXPECT_EQ(v.z[i], 0.0f);
    }
    velocity_random_reset();
    for (int i = 0; i < 6; ++i) gaussian();
    EXPECT_EQ(gaussian(), after);
}

TEST(Bulk, EveryParticleGetsTheCommonVelocityAndNoSpin) {
    BulkVelocityPanel b;
    b.m_vx = 1;
    Coords v(3), w(3);
    for (float mass : {1.0f, 15.999f, 131.29f}) {
        b.Generate(mass, 3, v.x, v.y, v.z);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(v.x[i], 1.0f);
            EXPECT_EQ(v.y[i], 0.0f);
            EXPECT_EQ(v.z[i], 0.0f);
        }
    }
    const VelocityPanel& base = b;
    base.Generate(1.0f, 2.0f, 3.0f, 3, w.x, w.y, w.z);
    EXPECT_EQ(w.x[0], c_sentinel);  // not overridden: nothing written
}

// ---------------------------------------------------------------------------------------------
// Copies, names and factories

// A duplicate carries the edited parameters, stays unchanged when the original is edited
// afterwards, and generates the same particles from the same random state.
TEST(Duplicate, CopiesParametersAndIsIndependent) {
    LatticePanel lat;
    lat.m_coef = 4.5f;
    lat.m_nx = 2;
    lat.m_origin_z = 7;
    StaggeredPanel st;
    st.m_mode = 1;
    st.m_ny = 2;
    RandomSpherePanel sp;
    sp.m_radius = 3;
    sp.m_centre_y = 9;
    RandomCubePanel cu;
    cu.m_lz = 2;
    cu.m_centre_x = 60;
    std::vector<LocationPanel*> originals = {&lat, &st, &sp, &cu};
    for (LocationPanel* orig : originals) {
        std::unique_ptr<LocationPanel> copy(orig->Duplicate());
        EXPECT_EQ(copy->WhoAmI(), orig->WhoAmI());
        Coords a(12), b(12);
        srand(7);
        orig->Generate(12, a.x, a.y, a.z);
        srand(7);
        copy->Generate(12, b.x, b.y, b.z);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(a.x[i], b.x[i]) << orig->WhoAmI();
            EXPECT_EQ(a.y[i], b.y[i]) << orig->WhoAmI();
            EXPECT_EQ(a.z[i], b.z[i]) << orig->WhoAmI();
        }
    }
    {
        LatticePanel edited;
        edited.m_coef = 4.5f;
        std::unique_ptr<LocationPanel> copy(edited.Duplicate());
        edited.m_coef = 9;  // edit after copying
        EXPECT_EQ(static_cast<LatticePanel*>(copy.get())->m_coef, 4.5f);
        EXPECT_EQ(static_cast<LatticePanel*>(copy.get())->m_coef_text, nullptr);  // no form yet
    }

    MaxwellPanel mx;
    mx.m_temperature = 2.5f;
    BulkVelocityPanel bu;
    bu.m_vy = -3;
    for (VelocityPanel* orig : std::vector<VelocityPanel*>{&mx, &bu}) {
        std::unique_ptr<VelocityPanel> copy(orig->Duplicate());
        EXPECT_EQ(copy->WhoAmI(), orig->WhoAmI());
        Coords a(12), b(12), wa(12), wb(12);
        velocity_random_reset();
        orig->Generate(c_argon_mass, 12, a.x, a.y, a.z);
        orig->Generate(1.0f, 2.0f, 3.0f, 12, wa.x, wa.y, wa.z);
        velocity_random_reset();
        copy->Generate(c_argon_mass, 12, b.x, b.y, b.z);
        copy->Generate(1.0f, 2.0f, 3.0f, 12, wb.x, wb.y, wb.z);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(a.x[i], b.x[i]);
            EXPECT_EQ(a.y[i], b.y[i]);
            EXPECT_EQ(wa.z[i], wb.z[i]);
        }
    }
    std::unique_ptr<VelocityPanel> mcopy(mx.Duplicate());
    mx.m_temperature = 0;
    EXPECT_EQ(static_cast<MaxwellPanel*>(mcopy.get())->m_temperature, 2.5f);
}

TEST(Factories, IndexIsListPosition) {
    std::vector<std::string> vel(1, "kept"), loc;
    GenVelocityFuncList(vel);
    GenLocationFuncList(loc);
    EXPECT_EQ(vel, (std::vector<std::string>{"kept", "Maxwell", "Bulk"}));  // appends
    EXPECT_EQ(loc, (std::vector<std::string>{"Lattice", "Staggered Lattice", "Random Sphere", "Random Cube"}));
    const char* vel_names[] = {"Maxwell", "Bulk"};
    for (int n = 0; n < 2; ++n) {
        std::unique_ptr<VelocityPanel> p(GenVelocityPanel(n));
        EXPECT_EQ(p->WhoAmI(), vel_names[n]);
    }
    const char* loc_names[] = {"Lattice", "Staggered", "Random Sphere", "Random Cube"};
    for (int n = 0; n < 4; ++n) {
        std::unique_ptr<LocationPanel> p(GenLocationPanel(n));
        EXPECT_EQ(p->WhoAmI(), loc_names[n]);
    }
    std::unique_ptr<LocationPanel> lat(GenLocationPanel(0));
    EXPECT_EQ(static_cast<LatticePanel*>(lat.get())->m_nx, 3);  // with defaults
    std::unique_ptr<VelocityPanel> mx(GenVelocityPanel(0));
    EXPECT_EQ(static_cast<MaxwellPanel*>(mx.get())->m_temperature, 1.0f);
}

TEST(FactoriesDeathTest, IndexBeyondTheKindsAborts) {
    EXPECT_DEATH(GenVelocityPanel(2), "distribution_panel.cpp:13.*n < 2");
    EXPECT_DEATH(GenLocationPanel(4), "distribution_panel.cpp:45.*n < 4");
    EXPECT_DEATH(GenLocationPanel(-1), "n < 4");
}

// ---------------------------------------------------------------------------------------------
// Reproducibility: two fresh program starts compose the same particles, and so does a process
// whose sources were put back to their start state.

TEST(Reproducibility, FreshProcessesComposeTheSameParticles) {
    const std::string first = RunFreshProcess();
    const std::string second = RunFreshProcess();
    ASSERT_EQ(std::count(first.begin(), first.end(), '\n'), 8) << first;
    EXPECT_EQ(first, second);
    ResetSources();
    EXPECT_EQ(ComposeSequence(), first);
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--print-sequence") == 0) {
        fputs(ComposeSequence().c_str(), stdout);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
