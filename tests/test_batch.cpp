// The headless batch mode: outputs and summary of a good run, the exit status and the absence of
// any output for every failure, and the real program without a display.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "Controller/batch_run.h"
#include "Controller/setup_file.h"
#include "tests/controller_setup.h"

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    for (std::string p; std::getline(in, p, sep);) parts.push_back(p);
    if (!s.empty() && s.back() == sep) parts.push_back("");
    return parts;
}

std::vector<std::string> DirEntries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Element::s_element_list.empty()) Element::GenElementList();
        char tmpl[] = "/tmp/corvane-batch-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Writes a setup of the given groups (2 threads, adiabatic) and returns its path.
    std::string Write(const std::vector<ParticleGroup>& groups, double length_ps, const char* name = "s.cvn") {
        SetupRecord s;
        s.groups = groups;
        s.run.length_ps = length_ps;
        s.run.threads = 2;
        const std::string path = dir + "/" + name;
        WriteSetup(path, s);
        return path;
    }
    int Run(const BatchOptions& o) {
        out.str("");
        err.str("");
        return RunBatch(o, out, err);
    }
    std::string dir;
    std::ostringstream out, err;
};

// 27 argon atoms and 8 water molecules for 2 ps, output every 0.5 ps.
TEST_F(BatchTest, RunWritesEnergiesTrajectoryAndSummary) {
    LatticeLocation water;
    water.coef = 3.2f;
    water.nx = water.ny = 2;
    water.origin_x = water.origin_y = water.origin_z = 60.0f;
    BatchOptions o;
    o.setup = Write({Group(c_ar, 27), Group(c_water, 8, MaxwellVelocity(), water)}, 2.0);
    o.energy_csv = dir + "/e.csv";
    o.xyz = dir + "/t.xyz";
    o.every_ps = 0.5;
    ASSERT_EQ(Run(o), 0) << err.str();

    // Summary: steps (0.5 fs for water: 4000), time, speed, final temperatures.
    const std::string summary = out.str();
    EXPECT_EQ(summary.rfind(o.setup + ": 4000 steps, 2.000 ps in ", 0), 0u) << summary;
    EXPECT_NE(summary.find(" steps/s); T = "), std::string::npos) << summary;
    EXPECT_NE(summary.find(" K, T_rot = "), std::string::npos) << summary;
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 1);

    const std::vector<std::string> e = Lines(o.energy_csv);
    ASSERT_EQ(e.size(), 5u);  // header and a row at 0, 0.5, 1 and 1.5 ps (each interval's start)
    EXPECT_EQ(e[0], "time_ps,temperature_K,rot_temperature_K,kinetic_kJ_per_mol,rot_kinetic_kJ_per_mol,"
                    "potential_kJ_per_mol,total_kJ_per_mol");
    for (size_t r = 1; r < e.size(); ++r) {
        const std::vector<std::string> f = Split(e[r], ',');
        ASSERT_EQ(f.size(), 7u) << e[r];
        EXPECT_NEAR(std::stod(f[0]), 0.5 * double(r - 1), 1e-4) << e[r];
        for (size_t k = 1; k < 5; ++k) EXPECT_GT(std::stod(f[k]), 0) << e[r];
    }

    // 11 + 8 x 3 sites per frame... 27 atoms and 8 molecules of 3 sites: 51 lines; 5 frames.
    const std::vector<std::string> x = Lines(o.xyz);
    ASSERT_EQ(x.size(), 5u * (2 + 51));
    for (int frame = 0; frame < 5; ++frame) {
        const size_t at = size_t(frame) * 53;
        EXPECT_EQ(x[at], "51");
        EXPECT_EQ(x[at + 1].rfind("Lattice=\"100 0 0 0 100 0 0 0 100\" Origin=\"0 0 0\" "
                                  "Properties=species:S:1:pos:R:3 Time=", 0),
                  0u)
            << x[at + 1];
        EXPECT_NE(x[at + 1].find("pbc=\"F F F\""), std::string::npos);
        EXPECT_EQ(x[at + 2].rfind("Ar ", 0), 0u);
        EXPECT_EQ(x[at + 2 + 27].rfind("O ", 0), 0u);
        EXPECT_EQ(x[at + 2 + 28].rfind("H ", 0), 0u);
        EXPECT_EQ(x[at + 2 + 29].rfind("H ", 0), 0u);
    }
    // A water's hydrogens sit about 1 A from its oxygen, whatever the orientation.
    auto pos = [&](size_t line) {
        const std::vector<std::string> f = Split(x[line], ' ');
        return std::vector<double>{std::stod(f[1]), std::stod(f[2]), std::stod(f[3])};
    };
    const size_t last = 4 * 53 + 2 + 27;
    const std::vector<double> O = pos(last), H = pos(last + 1);
    const double d = std::sqrt(std::pow(O[0] - H[0], 2) + std::pow(O[1] - H[1], 2) + std::pow(O[2] - H[2], 2));
    EXPECT_GT(d, 0.9);
    EXPECT_LT(d, 1.1);
    EXPECT_EQ(DirEntries(dir), (std::vector<std::string>{"e.csv", "s.cvn", "t.xyz"}));  // no temporaries
}

// Every failure has its own exit status and message, and leaves no output file behind.
TEST_F(BatchTest, FailuresExitNonZeroAndWriteNothing) {
    MaxwellVelocity scorching;
    scorching.temperature = 1e5f;  // 3e7 K: the run guard stops it at once
    StaggeredLocation even;
    const std::string hot = Write({Group(c_ar, 27, scorching)}, 1.0, "hot.cvn");
    const std::string overlapping = Write({Group(c_ar, 8), Group(c_ar, 8)}, 1.0, "twice.cvn");
    const std::string fine = Write({Group(c_ar, 8)}, 0.1, "fine.cvn");
    {
        std::ofstream bad(dir + "/bad.cvn");
        bad << "format = 1\n[run]\nthreads = 0\n";
    }
    struct Case {
        std::string setup;
        std::string energy;  // output path
        bool relax;
        int status;
        std::string message;  // a part of what is said on standard error
    };
    const std::vector<Case> cases = {
        {hot, dir + "/hot.csv", false, 3, "the run blew up at "},
        {overlapping, dir + "/twice.csv", false, 2, "8 pairs of particles (groups 1 and 2: Ar) are closer"},
        {dir + "/bad.cvn", dir + "/bad.csv", false, 2, "bad.cvn: line 3, run.threads: Num. Threads"},
        {dir + "/none.cvn", dir + "/none.csv", false, 2, "none.cvn: cannot be opened"},
        {fine, dir + "/no/such/dir/e.csv", false, 4, "e.csv: cannot be written"},
    };
    const std::vector<std::string> before = DirEntries(dir);
    for (const Case& k : cases) {
        BatchOptions o;
        o.setup = k.setup;
        o.energy_csv = k.energy;
        o.xyz = k.energy + ".xyz";
        o.relax = k.relax;
        EXPECT_EQ(Run(o), k.status) << k.setup << "\n" << err.str();
        EXPECT_NE(err.str().find(k.message), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(DirEntries(dir), before) << k.setup;
    }
    // Relaxed first, the overlapping setup runs.
    BatchOptions o;
    o.setup = overlapping;
    o.relax = true;
    o.time_ps = 0.05;
    EXPECT_EQ(Run(o), 0) << err.str();
    EXPECT_NE(err.str().find("Relaxed 8 pairs of particles"), std::string::npos) << err.str();
}

// The energy table of an adiabatic run keeps its total flat: the kinetic energies straddle each
// row's positions, and the potential comes from the step's own force pass.
TEST_F(BatchTest, AdiabaticTotalStaysFlat) {
    LatticeLocation lat;
    lat.coef = 3.82f;
    lat.nx = lat.ny = 4;
    lat.origin_x = lat.origin_y = lat.origin_z = 40.0f;
    MaxwellVelocity cold;
    cold.temperature = 60.0f / 300;
    BatchOptions o;
    o.setup = Write({Group(c_ar, 64, cold, lat)}, 10.0);
    o.energy_csv = dir + "/e.csv";
    o.every_ps = 0.1;
    srand(1);
    velocity_random_reset();
    ASSERT_EQ(Run(o), 0) << err.str();
    const std::vector<std::string> e = Lines(o.energy_csv);
    ASSERT_EQ(e.size(), 101u);
    double lo = 1e300, hi = -1e300, kinetic = 0;
    for (size_t r = 1; r < e.size(); ++r) {
        const std::vector<std::string> f = Split(e[r], ',');
        ASSERT_FALSE(f[6].empty()) << "no potential in " << e[r];
        const double total = std::stod(f[6]);
        EXPECT_NEAR(total, std::stod(f[3]) + std::stod(f[4]) + std::stod(f[5]), 1e-6 * std::fabs(total) + 1e-9);
        lo = std::min(lo, total);
        hi = std::max(hi, total);
        kinetic += std::stod(f[3]) / 100;
    }
    // The kinetic energy swings by a third as the block settles; the total, with the engine's 5 fs
    // steps, keeps within 2 % of the mean kinetic energy (0.4 % of itself).
    EXPECT_LT(hi - lo, 0.02 * kinetic) << "total from " << lo << " to " << hi << " kJ/mol, kinetic " << kinetic;
}

// The program itself, with no display: --help and a short run.
TEST_F(BatchTest, ProgramRunsWithoutADisplay) {
    const std::string setup = Write({Group(c_ne, 8)}, 0.05);
    auto run = [&](const std::string& args, std::string& text) {
        const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY '" CORVANE_PROGRAM "' " + args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        text.clear();
        char buf[512];
        while (p && std::fgets(buf, sizeof buf, p)) text += buf;
        const int status = p ? pclose(p) : -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string text;
    EXPECT_EQ(run("--help", text), 0);
    for (const char* option : {"--run", "--time", "--threads", "--energy", "--xyz", "--every", "--relax"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
    EXPECT_EQ(run("--run '" + setup + "' --threads 1", text), 0) << text;
    EXPECT_NE(text.find(": 10 steps, 0.050 ps in "), std::string::npos) << text;  // neon: 5 fs steps
    EXPECT_EQ(run("--run '" + setup + "' --threads 11", text), 1) << text;
    EXPECT_EQ(run("--frobnicate", text), 1) << text;
}

} // namespace
