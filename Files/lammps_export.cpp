#include "Files/lammps_export.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>
#include "Files/atomic_file.h"
#include "Files/setup_file.h"
#include "Engine/world_controller.h"
#include "Model/pair_kernels.h"
#include "Model/units.h"

namespace {

// The Coulomb constant of LAMMPS's units "real" (kcal/mol x angstrom / e^2).
const double c_lammps_coulomb = 332.06371;

// Angstrom per femtosecond in one engine velocity unit (c_V0 m/s).
double AngstromPerFs() { return double(c_V0) * 1e-5; }

// One LAMMPS atom type: a site of a kind (an atom's centre, a water's O or H).
struct SiteType {
    int kind;          // element id
    std::string name;  // "Ar", "Na+", "O", "H"
    double mass;       // amu
    double charge;     // e
};

// The types of one kind: per site of the kind (atoms: one), and per force slot (ForceSlots
// numbering), the type of the site at that slot's position.
struct KindTypes {
    std::vector<int> site_type;
    std::vector<int> slot_type;
    std::vector<H::Hvec3D<float> > sites;  // body offsets of the sites
    std::vector<double> site_charge;
};

struct Coefficient {
    bool lj = false;
    double epsilon = 0, sigma = 0, lj_cut = 0;  // kcal/mol, angstrom, angstrom
    bool born = false;
    BMHConstants bmh = {0, 0, 0, 0};
};

std::string Num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// The LAMMPS atom types of the kinds present, numbered from 1 in the order the kinds first appear.
struct SiteTypes {
    std::vector<SiteType> types;
    std::map<int, KindTypes> kinds;  // by element id
    std::vector<int> kind_order;     // element ids, in order of first appearance
};

SiteTypes CollectSiteTypes(const WorldController& c, int n) {
    SiteTypes st;
    std::vector<SiteType>& types = st.types;
    std::map<int, KindTypes>& kinds = st.kinds;
    std::vector<int>& kind_order = st.kind_order;
    for (int i = 0; i < n; ++i) {
        Element& e = *c.m_elements[size_t(i)];
        const int id = e.get_element_id();
        if (kinds.count(id)) continue;
        kind_order.push_back(id);
        KindTypes& k = kinds[id];
        if (!e.is_molecule()) {
            const C_Atom* charged = dynamic_cast<const C_Atom*>(&e);
            const double q = charged ? double(const_cast<C_Atom*>(charged)->get_charge(0)) : 0.0;
            types.push_back(SiteType{id, e.get_element_name(), double(e.get_particle_mass()), q});
            k.site_type.push_back(int(types.size()));
            k.sites.push_back(H::Hvec3D<float>());
            k.site_charge.push_back(q);
            k.slot_type.push_back(int(types.size()));
            continue;
        }
        // A molecule's force sites (its charge sites and its Lennard-Jones sites, distinct
        // positions), which carry the model's masses and moments; the drawn atoms of the 3D view
        // sit elsewhere. Charge site k is the k-th atom of the molecule (its name and mass).
        C_Molecule* cm = dynamic_cast<C_Molecule*>(&e);
        std::vector<H::Hvec3D<float> > body;
        ForceSlots(e, body);
        std::map<std::string, int> by_name;
        auto same = [](const H::Hvec3D<float>& p, const H::Hvec3D<float>& r) {
            const H::Hvec3D<float> d = p - r;
            return d.x * d.x + d.y * d.y + d.z * d.z < 1e-10f;
        };
        for (const H::Hvec3D<float>& b : body) {
            bool known = false;
            for (const H::Hvec3D<float>& s2 : k.sites) known = known || same(s2, b);
            if (known) continue;
            int atom = -1;
            double q = 0;
            for (int k2 = 0; cm && k2 < cm->get_num_cf_site(); ++k2)
                if (same(cm->get_cf_site(k2), b)) atom = k2, q = double(cm->get_charge(k2));
            if (atom < 0 || atom >= e.get_num_site()) atom = 0;  // a site of no charge: the first atom's
            const std::string name = e.get_atom_name(atom);
            if (!by_name.count(name)) {
                types.push_back(SiteType{id, name, double(e.get_mass(atom)), q});
                by_name[name] = int(types.size());
            }
            k.site_type.push_back(by_name[name]);
            k.sites.push_back(b);
            k.site_charge.push_back(q);
        }
        for (const H::Hvec3D<float>& b : body) {
            int t = k.site_type[0];
            for (size_t s2 = 0; s2 < k.sites.size(); ++s2)
                if (same(k.sites[s2], b)) t = k.site_type[s2];
            k.slot_type.push_back(t);
        }
    }
    return st;
}

// The coefficients of every pair of types that has a law, and which laws the system has.
struct PairCoefficients {
    std::map<std::pair<int, int>, Coefficient> coeff;
    bool any_lj = false, any_born = false, any_charge = false, molecules = false;
    double lj_max = 0;  // the longest Lennard-Jones cut-off
};

// From the plan of every pair of kinds: the same dispatch, mixing and cut-offs as the force
// threads. E converts engine energies to kcal/mol.
PairCoefficients CollectCoefficients(const SiteTypes& st, double E) {
    PairCoefficients pc;
    for (const SiteType& t : st.types) pc.any_charge = pc.any_charge || t.charge != 0;
    const std::vector<int>& kind_order = st.kind_order;
    for (size_t a = 0; a < kind_order.size(); ++a)
        for (size_t b = a; b < kind_order.size(); ++b) {
            H::smart_ptr<Element> ea = Element::GetElementInstance(kind_order[a]);
            H::smart_ptr<Element> eb = Element::GetElementInstance(kind_order[b]);
            pc.molecules = pc.molecules || ea->is_molecule() || eb->is_molecule();
            PairPlan plan;
            MakePlan(*ea, *eb, plan);
            const KindTypes& ka = st.kinds.at(kind_order[a]);
            const KindTypes& kb = st.kinds.at(kind_order[b]);
            for (const LJTerm& t : plan.lj) {
                int i = ka.slot_type[size_t(t.slot1)], j = kb.slot_type[size_t(t.slot2)];
                if (i > j) std::swap(i, j);
                Coefficient& co = pc.coeff[{i, j}];
                co.lj = true;
                co.epsilon = double(t.epsilon) * E;
                co.sigma = t.sigma;
                co.lj_cut = t.cut;
                pc.any_lj = true;
                pc.lj_max = std::max(pc.lj_max, double(t.cut));
            }
            if (plan.bmh) {
                int i = ka.slot_type[0], j = kb.slot_type[0];
                if (i > j) std::swap(i, j);
                pc.coeff[{i, j}].born = true;
                pc.coeff[{i, j}].bmh = plan.bmh_k;
                pc.any_born = true;
            }
        }
    return pc;
}

// The data file's Atoms and Velocities lines: every site, its molecule, charge, position and
// velocity (vu: angstrom/fs per engine velocity unit). Returns the number of sites written.
int WriteSites(const WorldController& c, int n, const SiteTypes& st, double vu, std::ostringstream& atoms,
               std::ostringstream& velocities) {
    int site_id = 0;
    for (int i = 0; i < n; ++i) {
        const Element& e = *c.m_elements[size_t(i)];
        const KindTypes& k = st.kinds.at(e.get_element_id());
        float vx = 0, vy = 0, vz = 0;
        c.GetVelocity(i, vx, vy, vz);
        if (!e.is_molecule()) {
            // A molecule of its own: pairs within one molecule id are excluded, and LAMMPS would
            // take every atom of id 0 for one molecule.
            ++site_id;
            atoms << site_id << " " << (World::m_mum + i + 1) << " " << k.site_type[0] << " " << Num(k.site_charge[0]) << " " << Num(World::m_x[i]) << " "
                  << Num(World::m_y[i]) << " " << Num(World::m_z[i]) << "\n";
            velocities << site_id << " " << Num(vx * vu) << " " << Num(vy * vu) << " " << Num(vz * vu) << "\n";
            continue;
        }
        // A molecule's sites move with the centre plus w x s, w the space-frame angular velocity
        // R I^-1 R^T J of the angular momentum J.
        const int m = World::m_ml[i];
        const H::Hquat<double> q(World::m_q[size_t(m)].w, World::m_q[size_t(m)].x, World::m_q[size_t(m)].y,
                                 World::m_q[size_t(m)].z);
        const H::Hquat<double> u = q.normalized();
        const H::Hvec3D<double> Lb = u.irotate(H::Hvec3D<double>(World::m_jx[m], World::m_jy[m], World::m_jz[m]));
        const H::Hvec3D<double> w = u.rotate(H::Hvec3D<double>(Lb.x * World::m_Ix[m], Lb.y * World::m_Iy[m], Lb.z * World::m_Iz[m]));
        for (size_t s = 0; s < k.sites.size(); ++s) {
            const H::Hvec3D<double> r = u.rotate(H::Hvec3D<double>(k.sites[s].x, k.sites[s].y, k.sites[s].z));
            const H::Hvec3D<double> spin = w ^ r;
            ++site_id;
            atoms << site_id << " " << (m + 1) << " " << k.site_type[s] << " " << Num(k.site_charge[s]) << " "
                  << Num(World::m_x[i] + r.x) << " " << Num(World::m_y[i] + r.y) << " " << Num(World::m_z[i] + r.z) << "\n";
            velocities << site_id << " " << Num((vx + spin.x) * vu) << " " << Num((vy + spin.y) * vu) << " "
                       << Num((vz + spin.z) * vu) << "\n";
        }
    }
    return site_id;
}

// system.data: the counts, the box, the masses of the types, then the sites' lines (WriteSites).
std::string DataFile(const WorldController& c, int n, const SiteTypes& st, int sites, const std::string& atoms,
                     const std::string& velocities) {
    std::ostringstream data;
    const int T = int(st.types.size());
    data << "Corvane system: " << n << " particles as " << sites << " LAMMPS atoms (units real, atom_style full)\n\n"
         << sites << " atoms\n" << T << " atom types\n"
         << "0 " << Num(c.m_box_x) << " xlo xhi\n0 " << Num(c.m_box_y) << " ylo yhi\n0 " << Num(c.m_box_z) << " zlo zhi\n\n"
         << "Masses\n\n";
    for (int t = 0; t < T; ++t) data << (t + 1) << " " << Num(st.types[size_t(t)].mass) << "  # " << st.types[size_t(t)].name << "\n";
    data << "\nAtoms # full\n\n" << atoms << "\nVelocities\n\n" << velocities;
    return data.str();
}

// The input's opening comment: every conversion from this program's units, and what LAMMPS does
// differently.
void WriteConversions(std::ostringstream& in, double E, double vu, double dt_fs, double coul_cut, bool molecules) {
    in << "# A Corvane system as a LAMMPS run (written by Corvane's Export for LAMMPS).\n"
       << "#\n"
       << "# Conversions from Corvane's units (energy k_B x 300 K, length angstrom, mass amu, charge e):\n"
       << "#   energy    1 k_B x 300 K = " << Num(E) << " kcal/mol (units real); LJ epsilons and BMH A, C, D\n"
       << "#             below are Corvane's times this factor\n"
       << "#   velocity  Corvane's unit 1579.3419 m/s = " << Num(vu) << " angstrom/fs (system.data)\n"
       << "#   time      the time step is the smallest any kind present prefers: " << Num(dt_fs) << " fs\n"
       << "#   Coulomb   Corvane's constant 557.0067 k_B x 300 K x angstrom / e^2 = " << Num(c_CB * E)
       << " kcal/mol x angstrom / e^2;\n"
       << "#             LAMMPS real uses 332.06371: the dielectric below makes LAMMPS's Coulomb ours\n"
       << "#   LJ        U = 4 eps ((s/r)^12 - (s/r)^6), truncated (not shifted) at 3 sigma of the mixed pair,\n"
       << "#             mixed exactly as Corvane mixes it (each pair of types has its own coefficients)\n"
       << "#   BMH       Corvane U = A exp(-r/rho) - C/r^6 - D/r^8 within 10 angstrom; LAMMPS born\n"
       << "#             U = A exp((sigma - r)/rho) - C/r^6 + D/r^8: sigma = 0 and D negated\n"
       << "#   Coulomb   on every pair at any distance: coul/cut beyond the box's diagonal (" << Num(coul_cut) << " A)\n"
       << "#   walls     the box's faces reflect: boundary f f f and fix wall/reflect on free atoms and ions.\n";
    if (molecules)
        in << "#             LAMMPS cannot reflect rigid bodies at a wall: water molecules are not held in\n"
           << "#             the box (keep them away from the walls, or run in a larger box)\n"
           << "#   water     rigid molecules (fix rigid), the sites of Corvane's model, intramolecular pairs\n"
           << "#             excluded; LAMMPS takes each body's moments of inertia from its site masses\n";
}

// The types' names, the units and the data file, and the dielectric that makes LAMMPS's Coulomb
// constant ours.
void WriteSystem(std::ostringstream& in, const SiteTypes& st, const PairCoefficients& pc, double E) {
    const int T = int(st.types.size());
    in << "#\n# Types:";
    for (int t = 0; t < T; ++t) in << " " << (t + 1) << " " << st.types[size_t(t)].name;
    in << "\n\nunits real\natom_style full\nboundary f f f\nread_data system.data\n\n";
    if (pc.any_charge) in << "dielectric " << Num(c_lammps_coulomb / (double(c_CB) * E)) << "  # 332.06371 / " << Num(c_CB * E) << "\n";
}

// Pair styles (only the laws the system has) and the coefficients of every pair of types.
void WritePairs(std::ostringstream& in, const SiteTypes& st, const PairCoefficients& pc, double E, double coul_cut) {
    const int T = int(st.types.size());
    std::vector<std::string> styles;
    if (pc.any_lj) styles.push_back("lj/cut " + Num(pc.lj_max));
    if (pc.any_born) styles.push_back("born " + Num(c_bmh_cutoff));
    if (pc.any_charge) styles.push_back("coul/cut " + Num(coul_cut));
    const bool hybrid = styles.size() > 1;
    in << "pair_style " << (hybrid ? "hybrid/overlay " : "");
    for (size_t k = 0; k < styles.size(); ++k) in << (k ? " " : "") << styles[k];
    in << "\n";
    if (pc.any_charge) in << "pair_coeff * * " << (hybrid ? "coul/cut" : "") << "\n";
    for (int i = 1; i <= T; ++i)
        for (int j = i; j <= T; ++j) {
            const auto it = pc.coeff.find({i, j});
            const Coefficient co = it == pc.coeff.end() ? Coefficient() : it->second;
            const std::string comment = "  # " + st.types[size_t(i - 1)].name + " - " + st.types[size_t(j - 1)].name;
            if (co.lj)
                in << "pair_coeff " << i << " " << j << (hybrid ? " lj/cut " : " ") << Num(co.epsilon) << " "
                   << Num(co.sigma) << " " << Num(co.lj_cut) << comment << "\n";
            else if (pc.any_lj && !hybrid)
                in << "pair_coeff " << i << " " << j << " 0.0 1.0 1.0" << comment << " (no Lennard-Jones)\n";
            if (co.born)
                in << "pair_coeff " << i << " " << j << " born " << Num(co.bmh.A * E) << " " << Num(co.bmh.rho) << " 0.0 "
                   << Num(co.bmh.C * E) << " " << Num(-co.bmh.D * E) << comment << "\n";
        }
}

// Neighbour lists: intramolecular pairs excluded, and room for every site's partners when
// Coulomb reaches them all.
void WriteNeighbours(std::ostringstream& in, const PairCoefficients& pc, int sites) {
    const int neighbours = sites + 100;
    in << "\nneighbor 2.0 bin\nneigh_modify every 1 delay 0 check yes";
    if (pc.molecules) in << " exclude molecule/intra all";
    if (pc.any_charge) in << " one " << neighbours << " page " << 10 * neighbours;
    in << "\n\n";
}

// Groups, integration, walls and thermostat: free atoms and ions integrate and reflect at the
// walls, water moves as rigid bodies.
void WriteIntegration(std::ostringstream& in, const SiteTypes& st, const RunSettings& run) {
    const int T = int(st.types.size());
    std::string water_types, free_types;
    for (int t = 0; t < T; ++t) {
        const bool mol = Element::IsMolecule(st.types[size_t(t)].kind);
        (mol ? water_types : free_types) += " " + std::to_string(t + 1);
    }
    const double T_K = run.temperature_K;
    const Thermostat kind = Thermostat(run.thermostat);
    const bool berendsen = kind == c_berendsen, scaling = kind == c_scaling;
    if (!free_types.empty()) {
        in << "group free type" << free_types << "\n";
        in << "fix move free nve\n";
        in << "fix walls free wall/reflect xlo EDGE xhi EDGE ylo EDGE yhi EDGE zlo EDGE zhi EDGE\n";
        if (berendsen)
            in << "fix bath free temp/berendsen " << Num(T_K) << " " << Num(T_K)
               << " 100.0  # Corvane's Berendsen coupling time, 100 fs\n";
        if (scaling)
            in << "fix bath free temp/rescale 1 " << Num(T_K) << " " << Num(T_K)
               << " 0.0 1.0  # rescaled to the target every step, as Corvane does\n";
    }
    if (!water_types.empty()) {
        in << "group water type" << water_types << "\n";
        if (Rescales(kind))
            in << "fix bodies water rigid/nvt molecule temp " << Num(T_K) << " " << Num(T_K)
               << " 100.0  # LAMMPS couples rigid bodies with a Nose-Hoover chain, not Corvane's "
               << (berendsen ? "Berendsen bath" : "rescaling") << "\n";
        else
            in << "fix bodies water rigid/nve molecule\n";
    }
    if (kind == c_wall)
        in << "# Corvane's wall thermostat (walls that heat or cool what they reflect) has no LAMMPS\n"
           << "# counterpart: this run is adiabatic.\n";
}

// The time step, what LAMMPS reports, and the run's length in steps.
void WriteRun(std::ostringstream& in, double dt_fs, long long steps, const RunSettings& run) {
    in << "\ntimestep " << Num(dt_fs) << "\n"
       << "thermo_style custom step temp pe ke etotal\nthermo_modify norm no\nthermo " << std::max(1LL, steps / 100)
       << "\nrun " << steps << "  # " << Num(run.length_ps) << " ps\n";
}

} // namespace

double KcalPerMolPerUnit() { return double(c_P0) * c_avogadro / 4184.0; }

LammpsFiles FormatLammps(const WorldController& c, const RunSettings& run) {
    const double E = KcalPerMolPerUnit();
    const int n = std::min<int>(World::m_num, int(c.m_elements.size()));
    const SiteTypes st = CollectSiteTypes(c, n);
    const PairCoefficients pc = CollectCoefficients(st, E);

    const double vu = AngstromPerFs();
    std::ostringstream atoms, velocities;
    const int sites = WriteSites(c, n, st, vu, atoms, velocities);
    const std::string data = DataFile(c, n, st, sites, atoms.str(), velocities.str());

    const double dt_fs = double(c.m_dt) * double(c_t0) * 1e15;
    const long long steps = std::max(1LL, (long long)std::llround(run.length_ps * 1000.0 / dt_fs));
    const double diagonal = std::sqrt(double(c.m_box_x) * c.m_box_x + double(c.m_box_y) * c.m_box_y +
                                      double(c.m_box_z) * c.m_box_z);
    const double coul_cut = std::ceil(diagonal) + 1;
    std::ostringstream in;
    WriteConversions(in, E, vu, dt_fs, coul_cut, pc.molecules);
    WriteSystem(in, st, pc, E);
    WritePairs(in, st, pc, E, coul_cut);
    WriteNeighbours(in, pc, sites);
    WriteIntegration(in, st, run);
    WriteRun(in, dt_fs, steps, run);
    return LammpsFiles{data, in.str()};
}

void ExportLammps(const WorldController& c, const RunSettings& run, const std::string& dir) {
    if (dir.empty()) throw std::runtime_error("the directory to export to is empty");
    const LammpsFiles f = FormatLammps(c, run);
    // A directory that does not exist yet is made, as a build tool makes its output directory.
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (made) throw std::runtime_error(dir + ": cannot be created (" + made.message() + ")");
    // Both files or neither: an input script without its data (or the reverse) is no run.
    AtomicFile data(dir + "/system.data"), input(dir + "/in.system");
    data.Check(std::fwrite(f.data.data(), 1, f.data.size(), data.stream()) == f.data.size());
    input.Check(std::fwrite(f.input.data(), 1, f.input.size(), input.stream()) == f.input.size());
    AtomicFile::CommitAll({&data, &input});
}
