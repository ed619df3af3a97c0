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
#include "Engine/distributions.h"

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
    RandomSphereLocation sphere;
    RandomCubeLocation cube;
    MaxwellVelocity maxwell;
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
    LatticeLocation lat;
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
    LatticeLocation empty_row;
    empty_row.nx = 0;
    LatticeLocation negative;
    negative.ny = -3;
    StaggeredLocation bad_mode;
    bad_mode.mode = 2;
    const std::vector<std::pair<LocationDistribution, int> > cases = {
        {empty_row, 6}, {negative, 6}, {bad_mode, 6}, {LatticeLocation(), 0}, {StaggeredLocation(), 0},
        {RandomSphereLocation(), 0}, {RandomCubeLocation(), 0}};
    for (size_t k = 0; k < cases.size(); ++k) {
        Coords c(6);
        Generate(cases[k].first, cases[k].second, c.x, c.y, c.z);
        for (int n = 0; n < 6; ++n) {
            EXPECT_EQ(c.x[n], c_sentinel) << "case " << k;
            EXPECT_EQ(c.y[n], c_sentinel) << "case " << k;
            EXPECT_EQ(c.z[n], c_sentinel) << "case " << k;
        }
    }
}

TEST(Staggered, DefaultsAlternateParityPerLayer) {
    StaggeredLocation st;
    EXPECT_EQ(st.coef, 2.9064040184020996f);
    const float d = st.coef;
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
    StaggeredLocation odd;
    odd.mode = 1;
    Coords o(1);
    odd.Generate(1, o.x, o.y, o.z);
    EXPECT_EQ(o.x[0], d + 20.0f);
    EXPECT_EQ(o.y[0], 20.0f);
    EXPECT_EQ(o.z[0], 20.0f);
}

// Two groups with the same block and opposite modes fill complementary sites: rock salt.
TEST(Staggered, OppositeModesFillTheWholeBlock) {
    StaggeredLocation even, odd;
    odd.mode = 1;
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
        StaggeredLocation st;
        st.nx = st.ny = 1;
        st.mode = mode;
        const float d = st.coef;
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
    RandomSphereLocation sp;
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
    RandomCubeLocation cu;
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
    RandomSphereLocation sphere;
    MaxwellVelocity maxwell;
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
    MaxwellVelocity m;  // 300 K
    Coords v(n);
    m.Generate(c_argon_mass, n, v.x, v.y, v.z);
    const double sigma = std::sqrt(1.0 / c_argon_mass);
    ExpectNormal(v.x, n, sigma, "vx");
    ExpectNormal(v.y, n, sigma, "vy");
    ExpectNormal(v.z, n, sigma, "vz");

    // Rotational: the axis with the smallest moment has the widest spread.
    const float I[3] = {2.0f, 0.5f, 8.0f};
    m.temperature = 1.5f;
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
    MaxwellVelocity m;
    m.temperature = 0;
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
    BulkVelocity b;
    b.vx = 1;
    Coords v(3), w(3);
    for (float mass : {1.0f, 15.999f, 131.29f}) {
        b.Generate(mass, 3, v.x, v.y, v.z);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(v.x[i], 1.0f);
            EXPECT_EQ(v.y[i], 0.0f);
            EXPECT_EQ(v.z[i], 0.0f);
        }
    }
    Generate(VelocityDistribution(b), 1.0f, 2.0f, 3.0f, 3, w.x, w.y, w.z);
    EXPECT_EQ(w.x[0], c_sentinel);  // no spin: nothing written
}

// ---------------------------------------------------------------------------------------------
// Copies, names and factories

// A copy of a record carries the edited parameters, stays unchanged when the original is edited
// afterwards, compares equal until then, and generates the same particles from the same state.
TEST(Copies, CarryParametersAndAreIndependent) {
    LatticeLocation lat;
    lat.coef = 4.5f;
    lat.nx = 2;
    lat.origin_z = 7;
    StaggeredLocation st;
    st.mode = 1;
    st.ny = 2;
    RandomSphereLocation sp;
    sp.radius = 3;
    sp.centre_y = 9;
    RandomCubeLocation cu;
    cu.lz = 2;
    cu.centre_x = 60;
    for (const LocationDistribution& orig : std::vector<LocationDistribution>{lat, st, sp, cu}) {
        const LocationDistribution copy = orig;
        EXPECT_TRUE(copy == orig);
        EXPECT_STREQ(ShortName(copy), ShortName(orig));
        EXPECT_FALSE(orig == DefaultLocation(int(orig.index()))) << ShortName(orig);  // edits compare
        Coords a(12), b(12);
        srand(7);
        Generate(orig, 12, a.x, a.y, a.z);
        srand(7);
        Generate(copy, 12, b.x, b.y, b.z);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(a.x[i], b.x[i]) << ShortName(orig);
            EXPECT_EQ(a.y[i], b.y[i]) << ShortName(orig);
            EXPECT_EQ(a.z[i], b.z[i]) << ShortName(orig);
        }
    }
    {
        LatticeLocation edited;
        edited.coef = 4.5f;
        const LatticeLocation copy = edited;
        edited.coef = 9;  // edit after copying
        EXPECT_EQ(copy.coef, 4.5f);
        EXPECT_FALSE(copy == edited);
    }

    MaxwellVelocity mx;
    mx.temperature = 2.5f;
    BulkVelocity bu;
    bu.vy = -3;
    for (const VelocityDistribution& orig : std::vector<VelocityDistribution>{mx, bu}) {
        const VelocityDistribution copy = orig;
        EXPECT_TRUE(copy == orig);
        Coords a(12), b(12), wa(12), wb(12);
        velocity_random_reset();
        Generate(orig, c_argon_mass, 12, a.x, a.y, a.z);
        Generate(orig, 1.0f, 2.0f, 3.0f, 12, wa.x, wa.y, wa.z);
        velocity_random_reset();
        Generate(copy, c_argon_mass, 12, b.x, b.y, b.z);
        Generate(copy, 1.0f, 2.0f, 3.0f, 12, wb.x, wb.y, wb.z);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(a.x[i], b.x[i]);
            EXPECT_EQ(a.y[i], b.y[i]);
            EXPECT_EQ(wa.z[i], wb.z[i]);
        }
    }
}

TEST(Factories, IndexIsListPosition) {
    std::vector<std::string> vel(1, "kept"), loc;
    GenVelocityFuncList(vel);
    GenLocationFuncList(loc);
    EXPECT_EQ(vel, (std::vector<std::string>{"kept", "Maxwell", "Bulk"}));  // appends
    EXPECT_EQ(loc, (std::vector<std::string>{"Lattice", "Staggered Lattice", "Random Sphere", "Random Cube"}));
    const char* vel_names[] = {"Maxwell", "Bulk"};
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(DefaultVelocity(n).index(), size_t(n));
        EXPECT_STREQ(ShortName(DefaultVelocity(n)), vel_names[n]);
    }
    const char* loc_names[] = {"Lattice", "Staggered", "Random Sphere", "Random Cube"};
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(DefaultLocation(n).index(), size_t(n));
        EXPECT_STREQ(ShortName(DefaultLocation(n)), loc_names[n]);
    }
    EXPECT_EQ(std::get<LatticeLocation>(DefaultLocation(0)).nx, 3);  // with defaults
    EXPECT_EQ(std::get<MaxwellVelocity>(DefaultVelocity(0)).temperature, 1.0f);
}

TEST(FactoriesDeathTest, IndexBeyondTheKindsAborts) {
    EXPECT_DEATH(DefaultVelocity(2), "distributions.cpp.*n < std::variant_size");
    EXPECT_DEATH(DefaultLocation(4), "distributions.cpp.*n < std::variant_size");
    EXPECT_DEATH(DefaultLocation(-1), "n < std::variant_size");
}

// ---------------------------------------------------------------------------------------------
// Validation: what any source of records (a form, a setup file) is refused, with the message the
// forms show and the parameter at fault.

namespace {

template <class R>
std::pair<std::string, int> Refusal(const R& r) {
    try {
        Validate(r);
    } catch (const DistributionRefusal& e) {
        return {e.message, e.field};
    }
    return {"", -1};
}

} // namespace

TEST(Validation, RecordsRefuseWithTheFormsMessages) {
    const float inf = INFINITY, nan = NAN;
    auto maxwell = [](float t) { MaxwellVelocity m; m.temperature = t; return VelocityDistribution(m); };
    auto bulk = [](float vy) { BulkVelocity b; b.vy = vy; return VelocityDistribution(b); };
    auto bulk3 = [](float vx, float vy, float vz) {
        BulkVelocity b;
        b.vx = vx;
        b.vy = vy;
        b.vz = vz;
        return VelocityDistribution(b);
    };
    const char* const too_fast = "Bulk velocity must be at most 100 in magnitude.";
    struct VCase {
        VelocityDistribution d;
        const char* message;
        int field;
    };
    const std::vector<VCase> vcases = {
        {maxwell(0), "", -1},
        {maxwell(-0.01f), "Temperature might be smaller than zero!", MaxwellVelocity::c_temperature},
        {maxwell(nan), "Temperature must be a number.", MaxwellVelocity::c_temperature},
        {maxwell(inf), "Temperature must be a number.", MaxwellVelocity::c_temperature},
        {maxwell(float(1e6 / 300)), "", -1},  // the run guard's limit itself
        {maxwell(3334.0f), "Temperature must be at most 1000000 K.", MaxwellVelocity::c_temperature},
        {bulk(-inf), "Velocity Y must be a number.", BulkVelocity::c_vy},
        {bulk(-100.0f), "", -1},
        {bulk3(57.7f, -57.7f, 57.7f), "", -1},
        // The largest component is the field at fault, whatever its sign.
        {bulk3(60.0f, -80.0f, 10.0f), too_fast, BulkVelocity::c_vy},
        {bulk3(0.0f, 1.0f, 100.01f), too_fast, BulkVelocity::c_vz},
        {bulk(-1e30f), too_fast, BulkVelocity::c_vy},
        {bulk3(3e38f, 3e38f, -3e38f), too_fast, BulkVelocity::c_vx},  // its square is no float
    };
    for (const VCase& k : vcases) {
        const auto got = Refusal(k.d);
        EXPECT_EQ(got.first, k.message) << ShortName(k.d);
        EXPECT_EQ(got.second, k.field) << k.message;
    }

    LatticeLocation lat_nan;
    lat_nan.origin_y = nan;
    LatticeLocation lat_empty;  // no sites in a row
    lat_empty.nx = 0;
    LatticeLocation lat_flat;  // every site on one point
    lat_flat.coef = 0;
    LatticeLocation lat_no_rows;
    lat_no_rows.ny = -3;
    StaggeredLocation stag_negative;
    stag_negative.coef = -2.9f;
    StaggeredLocation stag_empty;
    stag_empty.nx = -1;
    LatticeLocation lat_single;  // one site is a lattice
    lat_single.nx = lat_single.ny = 1;
    RandomSphereLocation point;
    point.radius = 0;
    RandomSphereLocation inside_out;  // inside its centre on every axis, but no sphere
    inside_out.radius = -5;
    RandomCubeLocation cube_flat;
    cube_flat.ly = 0;
    RandomCubeLocation cube_negative;
    cube_negative.lx = -1;
    cube_negative.lz = 0;
    StaggeredLocation mode2;
    mode2.mode = 2;
    StaggeredLocation inf_coef;
    inf_coef.coef = inf;
    RandomSphereLocation touching;  // radius equal to a centre coordinate: touching zero
    touching.radius = 50;
    RandomSphereLocation below_y;
    below_y.centre_y = 39.5f;
    RandomSphereLocation below_both;  // x is named before z
    below_both.centre_x = below_both.centre_z = 10;
    RandomSphereLocation nan_centre;  // non-numbers before ranges
    nan_centre.centre_z = nan;
    nan_centre.radius = 99;
    RandomCubeLocation cube_z;
    cube_z.lz = 100.5f;
    RandomCubeLocation cube_nan;
    cube_nan.lx = nan;
    struct LCase {
        LocationDistribution d;
        const char* message;
        int field;
    };
    const std::vector<LCase> lcases = {
        {LatticeLocation(), "", -1},
        {lat_nan, "Origin Y must be a number.", LatticeLocation::c_origin_y},
        {lat_empty, "nx must be 1 or more.", LatticeLocation::c_nx},
        {lat_flat, "Spacing must be greater than 0.", LatticeLocation::c_coef},
        {lat_no_rows, "ny must be 1 or more.", LatticeLocation::c_ny},
        {stag_negative, "Spacing must be greater than 0.", StaggeredLocation::c_coef},
        {stag_empty, "nx must be 1 or more.", StaggeredLocation::c_nx},
        {lat_single, "", -1},
        {point, "Radius must be greater than 0.", RandomSphereLocation::c_radius},
        {inside_out, "Radius must be greater than 0.", RandomSphereLocation::c_radius},
        {cube_flat, "Edge lengths must be greater than 0.", RandomCubeLocation::c_ly},
        {cube_negative, "Edge lengths must be greater than 0.", RandomCubeLocation::c_lx},  // x named first
        {mode2, "Lattice mode must be Even or Odd.", StaggeredLocation::c_mode},
        {inf_coef, "Spacing must be a number.", StaggeredLocation::c_coef},
        {touching, "", -1},
        {below_y, "Y coord. might be smaller than zero!", RandomSphereLocation::c_radius},
        {below_both, "X coord. might be smaller than zero!", RandomSphereLocation::c_radius},
        {nan_centre, "Centre Z must be a number.", RandomSphereLocation::c_centre_z},
        {cube_z, "z coord. might be smaller than zero!", RandomCubeLocation::c_lz},
        {cube_nan, "Edge X must be a number.", RandomCubeLocation::c_lx},
    };
    for (const LCase& k : lcases) {
        const auto got = Refusal(k.d);
        EXPECT_EQ(got.first, k.message) << ShortName(k.d);
        EXPECT_EQ(got.second, k.field) << k.message;
    }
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
