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
#include "Controller/lammps_export.h"
#include "Controller/measurements.h"
#include "Controller/setup_file.h"
#include "Model/energy.h"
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
