// The headless batch mode: outputs and summary of a good run, the exit status and the absence of
// any output for every failure, and the real program without a display.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "Files/batch_run.h"
#include "Files/setup_file.h"
#include "Model/units.h"
#include "tests/controller_setup.h"
#include "tests/state_systems.h"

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

// A 4 x 4 x 4 block of 64 argon atoms at their crystal spacing, drawn at `kelvin`.
ParticleGroup ArgonBlock(float kelvin) {
    LatticeLocation lat;
    lat.coef = 3.82f;
    lat.nx = lat.ny = 4;
    lat.origin_x = lat.origin_y = lat.origin_z = 40.0f;
    MaxwellVelocity cold;
    cold.temperature = kelvin / 300;
    return Group(c_ar, 64, cold, lat);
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
                    "potential_kJ_per_mol,total_kJ_per_mol,pressure_bar,virial_pressure_bar,msd_Ar_A2,msd_H2O_A2");
    for (size_t r = 1; r < e.size(); ++r) {
        const std::vector<std::string> f = Split(e[r], ',');
        ASSERT_EQ(f.size(), 11u) << e[r];
        EXPECT_NEAR(std::stod(f[0]), 0.5 * double(r - 1), 1e-4) << e[r];
        for (size_t k = 1; k < 5; ++k) EXPECT_GT(std::stod(f[k]), 0) << e[r];
        // Pressures from the second row on (the first sample has no wall steps behind it), and
        // displacements that grow from zero.
        for (size_t k = 7; k < 9; ++k) EXPECT_EQ(f[k].empty(), r == 1) << e[r];
        for (size_t k = 9; k < 11; ++k) EXPECT_GE(std::stod(f[k]), 0) << e[r];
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
    BulkVelocity scorching;
    scorching.vx = 30;  // 47 km/s, some 4e6 K: the run guard stops it at once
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
        {overlapping, dir + "/twice.csv", false, 2, ", group 1: 8 pairs of particles (groups 1 and 2: Ar) are closer"},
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
    BatchOptions o;
    o.setup = Write({ArgonBlock(60)}, 10.0);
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

// Runs the program with a shell command line's arguments; the exit status (128 + n when killed by
// signal n), everything it printed in `text`.
int RunProgram(const std::string& args, std::string& text, const std::string& prefix = "") {
    const std::string cmd = prefix + "env -u DISPLAY -u WAYLAND_DISPLAY '" CORVANE_PROGRAM "' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    text.clear();
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) text += buf;
    const int status = p ? pclose(p) : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HasTemporaries(const std::string& dir) {
    for (const std::string& n : DirEntries(dir))
        if (n.rfind(".corvane-", 0) == 0) return true;
    return false;
}

// Abused options and outputs are refused before the run, with the option or file named, and
// nothing is written, replaced or left behind: not the setup, not an older output, no temporary.
TEST_F(BatchTest, AbusedOptionsAreRefusedAndNothingIsClobbered) {
    const std::string setup = Write({Group(c_ne, 8)}, 0.05);
    const std::string setup_text = ReadAll(setup);
    {
        std::ofstream(dir + "/old.csv") << "older results\n";
        std::ofstream(dir + "/long.cvn") << "format = 1\n[run]\nlength_ps = 1e30\n";
        ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
        // Not a file: a program running as root would replace a device such as /dev/null.
        ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
    }
    const std::string q = "'" + setup + "'";
    struct Case {
        std::string args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"--run " + q + " --time 1e17", 1, "--time: must be greater than 0 and at most 1000000000 ps"},
        {"--run " + q + " --time 0x10", 1, "--time"},
        {"--run " + q + " --time nan", 1, "--time"},
        {"--run " + q + " --time 1e400", 1, "--time"},
        {"--run " + q + " --time 12abc", 1, "--time"},
        {"--run " + q + " --time -5", 1, "--time"},
        {"--run " + q + " --time 0", 1, "must be greater than 0"},
        {"--run " + q + " --every 1e9", 1, "--every: must not be longer than the run (0.050 ps)"},
        {"--run " + q + " --every 0x1", 1, "--every"},
        {"--run " + q + " --threads 0x2", 1, "--threads"},
        {"--run " + q + " --threads 2.0", 1, "--threads: must be a whole number, not"},
        {"--run " + q + " --threads ''", 1, "--threads: must be a whole number, not"},
        {"--run " + q + " --threads +", 1, "--threads: must be a whole number, not"},
        {"--run " + q + " --threads 1234567890", 1, "--threads: must be a whole number, not"},
        {"--run " + q + " --threads 2x", 1, "--threads: must be a whole number, not"},
        {"--run '" + dir + "/long.cvn'", 2, "long.cvn: line 3, run.length_ps"},
        {"--run " + q + " --energy ''", 1, "--energy: the file name is empty"},
        {"--run " + q + " --xyz ''", 1, "--xyz: the file name is empty"},
        {"--run " + q + " --energy '" + dir + "/x' --xyz '" + dir + "/./x'", 1, "name the same file"},
        {"--run " + q + " --energy " + q, 1, "is the setup being run"},
        {"--run " + q + " --xyz '" + dir + "/../" + dir.substr(dir.rfind('/') + 1) + "/s.cvn'", 1, "is the setup being run"},
        {"--run " + q + " --energy '" + dir + "/sub'", 4, "sub: cannot be written (it is a directory)"},
        {"--run " + q + " --energy '" + dir + "/pipe'", 4, "pipe: cannot be written (not a regular file"},
        {"--run " + q + " --xyz '" + dir + "/none/t.xyz'", 4, "t.xyz: cannot be written (No such file or directory)"},
        {"--export-lammps " + q + " ''", 1, "the directory name is empty"},
        {"--run ''", 1, "--run: the file name is empty"},
    };
    const std::vector<std::string> before = DirEntries(dir);
    std::string text;
    for (const Case& k : cases) {
        EXPECT_EQ(RunProgram(k.args, text), k.status) << k.args << "\n" << text;
        EXPECT_NE(text.find(k.message), std::string::npos) << k.args << "\n" << text;
        EXPECT_EQ(DirEntries(dir), before) << k.args;
    }
    EXPECT_EQ(ReadAll(setup), setup_text);
    EXPECT_EQ(ReadAll(dir + "/old.csv"), "older results\n");
    struct stat st;
    ASSERT_EQ(stat((dir + "/pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced by a file";

    // A missing export directory is made, as a build tool makes its own; both files are written.
    EXPECT_EQ(RunProgram("--export-lammps " + q + " '" + dir + "/new/deeper'", text), 0) << text;
    EXPECT_EQ(DirEntries(dir + "/new/deeper"), (std::vector<std::string>{"in.system", "system.data"}));
    // An interval longer than a run shorter than the default one is the run's length.
    EXPECT_EQ(RunProgram("--run " + q + " --energy '" + dir + "/e.csv'", text), 0) << text;
    EXPECT_EQ(Lines(dir + "/e.csv").size(), 2u) << "a header and the starting state";
}

// An export whose second file cannot be written leaves neither: a data file without its input
// script (or the reverse) is no run, and an older pair stays as it was.
TEST_F(BatchTest, ExportWritesBothFilesOrNeither) {
    const std::string setup = Write({Group(c_ne, 8)}, 0.05);
    const std::string out_dir = dir + "/lammps";
    ASSERT_EQ(mkdir(out_dir.c_str(), 0755), 0);
    std::ofstream(out_dir + "/system.data") << "old data\n";
    ASSERT_EQ(mkdir((out_dir + "/in.system").c_str(), 0755), 0);  // the input script cannot be made
    std::string text;
    EXPECT_EQ(RunProgram("--export-lammps '" + setup + "' '" + out_dir + "'", text), 4) << text;
    EXPECT_NE(text.find("in.system: cannot be written (it is a directory)"), std::string::npos) << text;
    EXPECT_EQ(ReadAll(out_dir + "/system.data"), "old data\n");
    EXPECT_FALSE(HasTemporaries(out_dir));
}

// SIGINT and SIGTERM stop a run at its next step: the temporaries go, older outputs at the same
// paths stay as they were, and the exit status tells which signal it was.
TEST_F(BatchTest, SignalsStopTheRunAndRemoveTemporaries) {
    const std::string setup = Write({Group(c_ar, 27)}, 1e5);
    for (int sig : {SIGINT, SIGTERM}) {
        std::ofstream(dir + "/e.csv") << "old energies\n";
        std::ofstream(dir + "/t.xyz") << "old trajectory\n";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(CORVANE_PROGRAM, CORVANE_PROGRAM, "--run", setup.c_str(), "--energy", (dir + "/e.csv").c_str(), "--xyz",
                  (dir + "/t.xyz").c_str(), "--every", "0.01", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait until the run is writing its trajectory under a temporary name.
        bool writing = false;
        for (int i = 0; i < 1000 && !writing; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (const std::string& n : DirEntries(dir)) {
                struct stat st;
                writing = writing || (n.rfind(".corvane-", 0) == 0 && stat((dir + "/" + n).c_str(), &st) == 0 && st.st_size > 0);
            }
        }
        EXPECT_TRUE(writing);
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        EXPECT_FALSE(HasTemporaries(dir));
        EXPECT_EQ(ReadAll(dir + "/e.csv"), "old energies\n");
        EXPECT_EQ(ReadAll(dir + "/t.xyz"), "old trajectory\n");
    }
}

// A full disk (a small file system where the machine lets us mount one, else a file size limit):
// the message names the file that failed with the system's reason, the healthy file is not blamed,
// and nothing is left.
TEST_F(BatchTest, FullDiskNamesTheFileThatFailed) {
    const std::string setup = Write({Group(c_ar, 27)}, 20.0);
    const std::string small = dir + "/small";
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    const bool mounted = geteuid() == 0 && std::system(("mount -t tmpfs -o size=64k tmpfs '" + small + "' 2>/dev/null").c_str()) == 0;
    const std::string prefix = mounted ? "" : "ulimit -f 64; ";
    std::string text;
    const int status = RunProgram("--run '" + setup + "' --energy '" + small + "/e.csv' --xyz '" + small + "/t.xyz' --every 0.01",
                                  text, prefix);
    const std::vector<std::string> left = DirEntries(small);
    if (mounted) std::system(("umount '" + small + "'").c_str());
    EXPECT_EQ(status, 4) << text;
    const std::string reason = mounted ? "(No space left on device)" : "(File too large)";
    EXPECT_NE(text.find("t.xyz: cannot be written " + reason), std::string::npos) << text;
    EXPECT_EQ(text.find("e.csv"), std::string::npos) << text;
    EXPECT_TRUE(left.empty()) << left.size() << " files left";
}

// Every energy row describes one state: its temperatures are those of its own kinetic energies,
// also in the first row of a run that a Berendsen bath heats from 40 K (the bath's first scaling
// belongs to the next state), and that state is the one the run started from.
TEST_F(BatchTest, EnergyRowsDescribeOneState) {
    SetupRecord s;
    s.groups = {ArgonBlock(40)};
    s.run.length_ps = 1.0;
    s.run.threads = 1;
    s.run.thermostat = RunSettings::c_berendsen;
    s.run.temperature_K = 300;
    BatchOptions o;
    o.setup = dir + "/bath.cvn";
    WriteSetup(o.setup, s);
    o.energy_csv = dir + "/e.csv";
    o.every_ps = 0.1;
    ASSERT_EQ(Run(o), 0) << err.str();
    const std::vector<std::string> e = Lines(o.energy_csv);
    ASSERT_EQ(e.size(), 11u);
    const double R = 8.314462618e-3;  // kJ/(mol K)
    for (size_t r = 1; r < e.size(); ++r) {
        const std::vector<std::string> f = Split(e[r], ',');
        const double T = std::stod(f[1]), kinetic = std::stod(f[3]);
        EXPECT_NEAR(T, kinetic / (1.5 * 64 * R), 1e-4 * T) << e[r];
    }
    // The first row: the drawn 40 K (a Maxwell sample of 64 atoms, within its spread).
    EXPECT_NEAR(std::stod(Split(e[1], ',')[1]), 40.0, 12.0) << e[1];
}

// A run saved at t by --save-state and continued by --run of that state file in a new process
// to 2t ends in the same bits as the run to 2t in one go: the state files are the same byte for
// byte (particles, clock, random sources, plot store), the energy tables of the two parts make the
// whole one's (the continued table starts at the saved time), and so do the trajectories. Atoms, ions, water and a mixture, on 1 and 2 threads; the
// output interval (7 steps) does not divide the halves, and the continued run writes its state
// over the file it continues.
TEST_F(BatchTest, StateFileContinuesTheRunExactly) {
    for (const StateSystem& system : StateSystems()) {
        for (int threads : {1, 2}) {
            SCOPED_TRACE(std::string(system.name) + ", " + std::to_string(threads) + " threads");
            const SetupRecord setup = StateSetup(system, threads, 1.0);
            const std::string s = dir + "/s.cvn";
            WriteSetup(s, setup);
            std::unique_ptr<WorldController> c = NewController(1);
            ApplySetup(setup, *c);
            const double step_ps = EngineToPs(c->m_dt);
            char t[64], t2[64], every[64];
            std::snprintf(t, sizeof t, "%.17g", 30 * step_ps);
            std::snprintf(t2, sizeof t2, "%.17g", 60 * step_ps);
            std::snprintf(every, sizeof every, "%.17g", 7 * step_ps);
            auto run = [&](const std::string& from, const char* time, const std::string& out) {
                std::string text;
                const int status = RunProgram("--run '" + from + "' --time " + time + " --every " + every + " --energy '" +
                                                  dir + "/" + out + ".csv' --xyz '" + dir + "/" + out + ".xyz' --save-state '" +
                                                  dir + "/" + (out == "whole" ? "whole" : "part") + ".cvn'",
                                              text);
                EXPECT_EQ(status, 0) << text;
                return status == 0;
            };
            ASSERT_TRUE(run(s, t2, "whole"));
            ASSERT_TRUE(run(s, t, "first"));
            ASSERT_TRUE(run(dir + "/part.cvn", t, "second"));
            const std::string whole = ReadAll(dir + "/whole.cvn"), part = ReadAll(dir + "/part.cvn");
            ASSERT_NE(whole.find("\nstep 60\n"), std::string::npos);
            EXPECT_TRUE(whole == part) << "the continued state differs";

            std::vector<std::string> energies = Lines(dir + "/first.csv");
            const std::vector<std::string> second = Lines(dir + "/second.csv");
            ASSERT_FALSE(second.empty());
            EXPECT_EQ(second[0], energies[0]);
            energies.insert(energies.end(), second.begin() + 1, second.end());
            EXPECT_EQ(energies, Lines(dir + "/whole.csv"));
            EXPECT_GE(std::stod(Split(second[1], ',')[0]), 30 * step_ps - 1e-6);

            std::vector<std::string> frames = Lines(dir + "/first.xyz");
            const std::vector<std::string> more = Lines(dir + "/second.xyz");
            ASSERT_FALSE(more.empty());
            frames.insert(frames.end(), more.begin(), more.end());
            EXPECT_EQ(frames, Lines(dir + "/whole.xyz"));
        }
    }
}

// What batch mode refuses of state files, before anything is written: relaxing a saved state, a
// state already at its run's length without a further --time, an empty or shared output name, a
// state of other counts than its composition.
TEST_F(BatchTest, StateFileRefusals) {
    const std::string setup = Write({Group(c_ne, 8)}, 0.05);
    std::string text;
    ASSERT_EQ(RunProgram("--run '" + setup + "' --save-state '" + dir + "/done.cvn'", text), 0) << text;
    {
        std::string other = ReadAll(dir + "/done.cvn");
        const size_t at = other.find("\nparticles 8\n");
        ASSERT_NE(at, std::string::npos);
        other.replace(at, 13, "\nparticles 9\n");
        std::ofstream(dir + "/other.cvn") << other;
    }
    const std::string done = "'" + dir + "/done.cvn'";
    struct Case {
        std::string args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"--run " + done + " --relax", 1, "--relax: a state file continues its run as it was saved"},
        {"--run " + done, 2, "done.cvn: the state is at 0.050 ps, which reaches its run length of 0.050 ps; --time gives"},
        {"--run " + done + " --time 0.05 --save-state ''", 1, "--save-state: the file name is empty"},
        {"--run " + done + " --time 0.05 --save-state '" + dir + "/x' --energy '" + dir + "/x'", 1,
         "--energy and --save-state name the same file"},
        {"--run '" + dir + "/other.cvn' --time 0.05", 2, "other.cvn: line "},
        {"--run '" + dir + "/other.cvn' --time 0.05", 2, ", particles: the state has 9 particles, its composition 8"},
        // The plain setup's run from time 0 would be lost.
        {"--run '" + setup + "' --save-state '" + setup + "'", 1, "--save-state: " + setup + " is the setup being run"},
    };
    const std::vector<std::string> before = DirEntries(dir);
    for (const Case& k : cases) {
        EXPECT_EQ(RunProgram(k.args, text), k.status) << k.args << "\n" << text;
        EXPECT_NE(text.find(k.message), std::string::npos) << k.args << "\n" << text;
        EXPECT_EQ(DirEntries(dir), before) << k.args;
    }
    // A --time shorter than a step runs one step, as for a setup.
    EXPECT_EQ(RunProgram("--run " + done + " --time 0.001", text), 0) << text;
    EXPECT_NE(text.find(": 1 steps, 0.055 ps in "), std::string::npos) << text;
    // The window's Time to Simulate is the end of the run; in batch mode --time goes further.
    EXPECT_EQ(RunProgram("--run " + done + " --time 0.05 --save-state " + done, text), 0) << text;
    EXPECT_NE(text.find(": 10 steps, 0.100 ps in "), std::string::npos) << text;
    EXPECT_NE(ReadAll(dir + "/done.cvn").find("\nstep 20\n"), std::string::npos);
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
    for (const char* option : {"--run", "--time", "--threads", "--energy", "--xyz", "--every", "--relax", "--version"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
    EXPECT_EQ(run("--run '" + setup + "' --threads 1", text), 0) << text;
    EXPECT_NE(text.find(": 10 steps, 0.050 ps in "), std::string::npos) << text;  // neon: 5 fs steps
    EXPECT_EQ(run("--run '" + setup + "' --threads 11", text), 1) << text;
    EXPECT_EQ(run("--frobnicate", text), 1) << text;
}

// --version prints the project's version and nothing else, exits 0 without a display, and wins
// over a run asked for on the same command line.
TEST_F(BatchTest, VersionIsPrintedAlone) {
    const std::string setup = Write({Group(c_ne, 8)}, 0.05);
    for (const std::string& args : {std::string("--version"), "--run '" + setup + "' --version"}) {
        std::string text;
        EXPECT_EQ(RunProgram(args, text), 0) << args << "\n" << text;
        EXPECT_EQ(text, "corvane " CORVANE_VERSION "\n") << args;
    }
}

// The manual page describes every option --help lists, each under its own heading in OPTIONS.
TEST_F(BatchTest, ManualPageDescribesEveryOption) {
    std::string help;
    ASSERT_EQ(RunProgram("--help", help), 0) << help;
    const std::string page = ReadAll(CORVANE_MAN_PAGE);
    ASSERT_FALSE(page.empty()) << CORVANE_MAN_PAGE;
    // Every "--" followed by a lower-case letter and more letters or dashes names an option.
    auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    int options = 0;
    for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        if (at + 2 >= help.size() || !lower(help[at + 2])) continue;
        size_t end = at + 3;
        while (end < help.size() && (lower(help[end]) || help[end] == '-')) ++end;
        const std::string name = help.substr(at, end - at);
        ++options;
        std::string spelled;  // as the page writes it, every '-' as "\-"
        for (char ch : name) spelled += ch == '-' ? std::string("\\-") : std::string(1, ch);
        const bool described = page.find("\n.B " + spelled + "\n") != std::string::npos ||
                               page.find("\n.BI " + spelled + " ") != std::string::npos;
        EXPECT_TRUE(described) << name << " has no heading in " << CORVANE_MAN_PAGE;
        at = end - 2;
    }
    EXPECT_GE(options, 10) << help;
}

} // namespace
