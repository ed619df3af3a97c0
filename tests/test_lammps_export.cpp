// Export for LAMMPS: the files describe the same sites, charges, laws and run, and (when LAMMPS is
// installed) LAMMPS itself finds the same potential and kinetic energy in the exported state.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "Files/lammps_export.h"
#include "Engine/measurements.h"
#include "Files/setup_file.h"
#include "Model/energy.h"
#include "Model/interactor.h"
#include "Model/potentials.h"
#include "tests/controller_setup.h"

namespace {

// Argon, a rock-salt block and water, with Berendsen at 250 K for 1 ps.
SetupRecord Mixed() {
    if (Element::s_element_list.empty()) Element::GenElementList();
    SetupRecord s;
    LatticeLocation ar;
    ar.coef = 3.8f;
    ar.origin_x = ar.origin_y = ar.origin_z = 12.0f;
    StaggeredLocation even;
    even.origin_x = even.origin_y = even.origin_z = 40.0f;
    StaggeredLocation odd = even;
    odd.mode = 1;
    LatticeLocation water;
    water.coef = 3.2f;
    water.nx = water.ny = 3;
    water.origin_x = water.origin_y = 38.0f;
    water.origin_z = 53.0f;
    s.groups = {Group(c_ar, 27, MaxwellVelocity(), ar), Group(c_na, 32, MaxwellVelocity(), even),
                Group(c_cl, 32, MaxwellVelocity(), odd), Group(c_water, 18, MaxwellVelocity(), water)};
    s.run.length_ps = 1.0;
    s.run.thermostat = RunSettings::c_berendsen;
    s.run.temperature_K = 250;
    return s;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

} // namespace

TEST(LammpsExport, SitesChargesLawsAndRun) {
    std::unique_ptr<WorldController> c = NewController(1);
    const SetupRecord s = Mixed();
    ApplySetup(s, *c);
    const LammpsFiles f = FormatLammps(*c, s.run);

    // Atoms: one per atom or ion, the three force sites of every water; unique molecule ids.
    const std::vector<std::string> data = Lines(f.data);
    EXPECT_NE(f.data.find("145 atoms\n5 atom types\n"), std::string::npos) << f.data.substr(0, 200);  // 91 + 18 x 3
    size_t k = 0;
    while (k < data.size() && data[k].rfind("Atoms", 0) != 0) ++k;
    double charge = 0;
    std::map<int, int> per_molecule;
    int rows = 0;
    for (++k; k < data.size() && data[k].rfind("Velocities", 0) != 0; ++k) {
        if (data[k].empty()) continue;
        std::istringstream row(data[k]);
        int id, mol, type;
        double q, x, y, z;
        ASSERT_TRUE(bool(row >> id >> mol >> type >> q >> x >> y >> z)) << data[k];
        charge += q;
        ++per_molecule[mol];
        ++rows;
        EXPECT_TRUE(x >= 0 && x <= 100 && y >= 0 && y <= 100 && z >= 0 && z <= 100) << data[k];
    }
    EXPECT_EQ(rows, 145);
    EXPECT_NEAR(charge, 0.0, 1e-5);
    int waters = 0, singles = 0;
    for (const auto& m : per_molecule) {
        EXPECT_TRUE(m.second == 1 || m.second == 3) << "molecule " << m.first;
        (m.second == 3 ? waters : singles) += 1;
    }
    EXPECT_EQ(waters, 18);
    EXPECT_EQ(singles, 91);

    // The laws of each pair of types as the force threads mix them, and the run's settings.
    const double E = KcalPerMolPerUnit();
    EXPECT_NEAR(E, 0.0019872043 * 300, 2e-5);  // R T at 300 K in kcal/mol
    for (const char* piece :
         {"# Types: 1 Ar 2 Na+ 3 Cl- 4 O 5 H\n", "pair_style hybrid/overlay lj/cut ", " born 10 coul/cut 175\n",
          "pair_coeff * * coul/cut\n", "pair_coeff 1 1 lj/cut ", " 3.4000001 10.2000008  # Ar - Ar\n",
          "pair_coeff 2 3 born ", "# Na+ - Cl-\n", "pair_coeff 4 4 lj/cut ", "# O - O\n",
          "exclude molecule/intra all", "group free type 1 2 3\n", "group water type 4 5\n",
          "fix bodies water rigid/nvt molecule temp 250 250 100.0", "fix bath free temp/berendsen 250 250 100.0",
          "timestep 0.500000009\n", "run 2000  # 1 ps\n"})
        EXPECT_TRUE(Has(f.input, piece)) << piece << "\n" << f.input;
    EXPECT_FALSE(Has(f.input, "pair_coeff 5 5 lj/cut")) << "water's hydrogens carry no Lennard-Jones";
    EXPECT_FALSE(Has(f.input, "pair_coeff 1 2 born")) << "BMH acts between ions only";
}

// The born lines of a rock-salt block, read back without LAMMPS: LAMMPS's born pair energy
// E = A exp((sigma - r)/rho) - C/r^6 + D/r^8 from each line's coefficients is the model's
// Born-Mayer-Huggins energy of that ion pair (U = A exp(-r/rho) - C/r^6 - D/r^8 in k_B x 300 K)
// in kcal/mol, at distances inside the cut-off where each term matters. A sigma other than 0
// would only move part of A into the exponent, so the coefficients are compared in the form that
// allows it: rho, A exp(sigma/rho), C and D.
TEST(LammpsExport, BornCoefficientsAreTheModelsBmhInKcalPerMol) {
    std::unique_ptr<WorldController> c = NewController(1);
    SetupRecord s;
    StaggeredLocation even;
    even.nx = even.ny = 2;
    StaggeredLocation odd = even;
    odd.mode = 1;
    s.groups = {Group(c_na, 4, MaxwellVelocity(), even), Group(c_cl, 4, MaxwellVelocity(), odd)};
    ApplySetup(s, *c);
    const LammpsFiles f = FormatLammps(*c, s.run);

    // The engine's energy unit is k_B x 300 K per particle, with the k_B the engine is built on
    // (Boltzmann's constant before its 2019 fixing; the exact value differs by 1e-5 relative).
    const double k_B = 1.380662e-23;      // J/K
    const double N_A = 6.02214076e23;     // 1/mol
    const double kcal = 4184.0;           // J
    const double unit = k_B * 300.0 * N_A / kcal;  // kcal/mol per engine unit, about 0.596

    std::map<int, std::string> type;  // "# Types: 1 Na+ 2 Cl-"
    std::map<std::pair<std::string, std::string>, std::vector<double> > born;  // A rho sigma C D
    for (const std::string& l : Lines(f.input)) {
        std::istringstream row(l);
        std::string word;
        row >> word;
        if (word == "#" && (row >> word) && word == "Types:") {
            int t;
            std::string name;
            while (row >> t >> name) type[t] = name;
        }
        int i, j;
        std::string style;
        std::vector<double> k(5);
        if (word == "pair_coeff" && (row >> i >> j >> style) && style == "born") {
            ASSERT_TRUE(bool(row >> k[0] >> k[1] >> k[2] >> k[3] >> k[4])) << l;
            ASSERT_TRUE(type.count(i) && type.count(j)) << l;
            std::pair<std::string, std::string> names(type[i], type[j]);
            if (names.first > names.second) std::swap(names.first, names.second);
            EXPECT_EQ(born.count(names), 0u) << "second born line for one pair: " << l;
            born[names] = k;
        }
    }

    const struct {
        const char* a;
        const char* b;
        BMHConstants model;
    } pairs[] = {{"Cl-", "Na+", c_bmh_na_cl}, {"Na+", "Na+", c_bmh_na_na}, {"Cl-", "Cl-", c_bmh_cl_cl}};
    ASSERT_EQ(born.size(), 3u) << f.input;
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::string(p.a) + " - " + p.b);
        const auto it = born.find({p.a, p.b});
        ASSERT_NE(it, born.end()) << f.input;
        const double A = it->second[0], rho = it->second[1], sigma = it->second[2], C = it->second[3],
                     D = it->second[4];
        const BMHConstants& m = p.model;
        EXPECT_NEAR(rho, m.rho, 1e-6 * m.rho);
        EXPECT_NEAR(A * std::exp(sigma / rho), m.A * unit, 1e-6 * m.A * unit);
        EXPECT_NEAR(C, m.C * unit, 1e-6 * m.C * unit);
        EXPECT_NEAR(D, -m.D * unit, 1e-6 * m.D * unit);  // LAMMPS adds D/r^8, the model subtracts it
        for (double r : {2.5, 2.8, 3.5}) {
            const double r6 = r * r * r * r * r * r;
            const double lammps = A * std::exp((sigma - r) / rho) - C / r6 + D / (r6 * r * r);
            const double model = BMH::energy(m.A, m.rho, m.C, m.D, r) * unit;
            EXPECT_NEAR(lammps, model, 1e-5 * std::fabs(model)) << "r = " << r << " A";
        }
    }
}

// LAMMPS reads the files and finds the state's energies: potential against the double-precision
// energy function, kinetic against the kinetic energies of the particles (translation and
// rotation).
TEST(LammpsExport, LammpsFindsTheSameEnergies) {
    if (std::system("command -v lmp > /dev/null 2>&1") != 0) GTEST_SKIP() << "LAMMPS (lmp) is not installed";
    std::unique_ptr<WorldController> c = NewController(1);
    const SetupRecord s = Mixed();
    ApplySetup(s, *c);
    const double E = KcalPerMolPerUnit();
    const double potential = PotentialEnergy(c->m_elements) * E;
    const double kinetic = (TranslationalKineticEnergy() + RotationalKineticEnergy()) * E;

    char tmpl[] = "/tmp/corvane-lammps-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir(tmpl);
    ExportLammps(*c, s.run, dir);
    {
        std::ifstream in(dir + "/in.system");
        std::ofstream zero(dir + "/in.zero");
        for (std::string l; std::getline(in, l);) zero << (l.rfind("run ", 0) == 0 ? "run 0" : l) << "\n";
    }
    const std::string cmd = "cd '" + dir + "' && lmp -in in.zero -log none -echo none -screen out.txt > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream out(dir + "/out.txt");
    double lmp_pe = NAN, lmp_ke = NAN;
    for (std::string l; std::getline(out, l);)
        if (l.find("PotEng") != std::string::npos) {
            std::getline(out, l);
            std::istringstream row(l);
            double step, temp, total;
            row >> step >> temp >> lmp_pe >> lmp_ke >> total;
            break;
        }
    std::system(("rm -rf '" + dir + "'").c_str());
    EXPECT_NEAR(lmp_pe, potential, 1e-5 * std::fabs(potential));
    EXPECT_NEAR(lmp_ke, kinetic, 1e-4 * kinetic);
}

// The exported run in LAMMPS on two MPI processes: a short adiabatic stretch keeps its total energy
// and every atom (fixed boundaries lose an atom that leaves the box, which LAMMPS reports).
TEST(LammpsExport, ShortParallelRunConservesEnergy) {
    if (std::system("command -v lmp > /dev/null 2>&1 && command -v mpirun > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "LAMMPS (lmp) or mpirun is not installed";
    std::unique_ptr<WorldController> c = NewController(1);
    SetupRecord s = Mixed();
    s.run.thermostat = RunSettings::c_adiabatic;
    s.run.length_ps = 0.25;  // 500 steps of 0.5 fs
    ApplySetup(s, *c);
    char tmpl[] = "/tmp/corvane-lammps-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir(tmpl);
    ExportLammps(*c, s.run, dir);
    const std::string cmd = "cd '" + dir + "' && mpirun --allow-run-as-root --oversubscribe -np 2 lmp -in in.system "
                            "-log none -echo none -screen out.txt > mpirun.txt 2>&1";
    const int status = std::system(cmd.c_str());
    std::ifstream out(dir + "/out.txt");
    std::vector<std::vector<double> > rows;  // step temp pe ke etotal
    std::string text;
    bool on = false;
    for (std::string l; std::getline(out, l);) {
        text += l + "\n";
        if (l.find("PotEng") != std::string::npos) { on = true; continue; }
        if (l.rfind("Loop time", 0) == 0) on = false;
        std::istringstream row(l);
        std::vector<double> v(5);
        if (on && (row >> v[0] >> v[1] >> v[2] >> v[3] >> v[4])) rows.push_back(v);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    ASSERT_EQ(status, 0) << text;
    EXPECT_EQ(text.find("Lost atoms"), std::string::npos) << text;
    ASSERT_GE(rows.size(), 50u) << text;
    EXPECT_EQ(rows.back()[0], 500);
    double lo = 1e300, hi = -1e300, ke = 0;
    for (const std::vector<double>& r : rows) lo = std::min(lo, r[4]), hi = std::max(hi, r[4]), ke += r[3] / rows.size();
    EXPECT_LT(hi - lo, 0.02 * ke) << text;
}
