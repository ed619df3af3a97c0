// Headless speed benchmark of the engine on the standard systems. Each system is built through
// the real roster and engine (AppendAtom, UpdateAtoms, Start, run to the end time, no window).
//
//   corvane_bench [--systems argon,nacl,water] [--threads 1,2] [--steps N] [--runs R] [--sizes]
//                 [--energy | --energy-every-step] [--pair] [--all-pairs] [--plot-interval N] [--no-probe | --probe-only]
//                 [--lammps-data DIR]
//
// Prints per system and thread count the median steps/s of R runs (min and max beside it), the
// pair interactions per second (n(n-1)/2 particle pairs per step), the speedup over the first
// thread count and the peak resident memory of the process. Runs of the different thread counts
// alternate (run 1 of each, then run 2 of each, ...), so a change in the machine's load hits all
// of them alike. --systems takes a size after argon and nacl (argon-8000; argon beyond 15625
// atoms in a box of 200 A). --sizes adds argon at n = 250 .. 50000 and rock salt at
// n = 250 .. 4000 with the cost per step and per pair. --all-pairs runs every pair term over all
// pairs (no cell lists), to weigh them. --plot-interval N samples every N steps instead of every
// 30th (the window's default): with a very large N no step but the first counts the distance
// histogram, which weighs what it costs. Before and after, a probe measures how much arithmetic 2 threads of a plain loop get
// done against 1: the ceiling for any 2-thread speedup on this machine at that moment (--no-probe
// leaves it out, --probe-only prints only that).
//
// --energy asks the plot samples for the potential energy (as the energy figures of a run do): the
// force threads sum it on the sample steps (every 30th), to weigh that against plain sampling.
// --energy-every-step makes every step a sample step with the potential, to weigh an energy step
// against a plain one.
// --pair has the plot samples count g(r) of the first particle's kind with the last one's (Ar-Ar,
// Na-Cl, O-O), as the Distance page does when a pair is chosen.
//
// --lammps-data DIR writes, for each chosen system, the starting state Corvane builds (positions,
// velocities, water orientations) as a LAMMPS data file DIR/<system>.data in LAMMPS "real" units,
// prints the starting potential energy of the same state in kcal/mol, and runs nothing.
#include <sys/resource.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "Engine/distributions.h"
#include "Engine/plotter.h"
#include "Engine/world_controller.h"
#include "Model/atoms.h"
#include "Model/energy.h"
#include "Model/pair_simd.h"
#include "Model/units.h"

namespace {

const int c_id_ar = c_element_argon, c_id_na = c_element_sodium, c_id_cl = c_element_chlorine,
          c_id_h2o = c_element_water;

// Engine units in LAMMPS "real" units: energy k_B * 300 K in kcal/mol (0.0019872043 * 300),
// velocity c_V0 = 1579.3419 m/s in angstrom/fs.
const double c_kcal_per_unit = 0.59616129;
const double c_afs_per_unit = 0.015793419;

struct Group {
    int element;
    int count;
    LocationDistribution loc;
};

LocationDistribution Lattice(float coef, float origin, int nx, int ny) {
    LatticeLocation p;
    p.coef = coef;
    p.origin_x = p.origin_y = p.origin_z = origin;
    p.nx = nx;
    p.ny = ny;
    return p;
}

LocationDistribution Staggered(float coef, float origin, int nx, int ny, int mode) {
    StaggeredLocation p;
    p.coef = coef;
    p.origin_x = p.origin_y = p.origin_z = origin;
    p.nx = nx;
    p.ny = ny;
    p.mode = mode;
    return p;
}

int g_plot_interval = 30;  // --plot-interval

struct System {
    std::string name;
    std::vector<Group> groups;
    float box = 100.0f;  // edge of the walled box, angstrom
};

// argon-n: simple cubic lattice with spacing 4.0 A from (30, 30, 30); larger n centred in the box,
// a box of 200 A once the lattice no longer fits into 100 A with 2 A to spare at each wall
// (beyond 25^3 = 15625 atoms).
System Argon(int n) {
    const int side = std::max(10, int(std::ceil(std::cbrt(double(n)))));
    const float box = 4.0f * float(side - 1) <= 96.0f ? 100.0f : 200.0f;
    const float origin = n <= 1000 ? 30.0f : 0.5f * box - 2.0f * float(side - 1);
    return System{"argon-" + std::to_string(n), {{c_id_ar, n, Lattice(4.0f, origin, side, side)}}, box};
}

// nacl-n: staggered lattice, Na+ on even and Cl- on odd sites, spacing 2.906404 A from (20, 20, 20).
System RockSalt(int n) {
    const int side = std::max(10, int(std::ceil(std::cbrt(double(n)))));
    const float origin = n <= 1000 ? 20.0f : 50.0f - 1.453202f * float(side - 1);
    return System{"nacl-" + std::to_string(n),
                  {{c_id_na, n / 2, Staggered(2.906404f, origin, side, side, 0)},
                   {c_id_cl, n - n / 2, Staggered(2.906404f, origin, side, side, 1)}}};
}

// water-343: 7 x 7 x 7 lattice of molecules, spacing 3.1 A from (40, 40, 40), random orientations.
System Water() { return System{"water-343", {{c_id_h2o, 343, Lattice(3.1f, 40.0f, 7, 7)}}}; }

double PeakRssMiB() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

int Count(const System& s) {
    int n = 0;
    for (const Group& g : s.groups) n += g.count;
    return n;
}

// The standard set-up: every group at 300 K Maxwell velocities, 100 A box, reflecting walls, no
// thermostat; the same random sequences every time.
void Build(const System& s, WorldController& c) {
    WorldController::ResetCadence();
    velocity_random_reset();
    srand(1);
    for (const Group& g : s.groups) {
        ParticleGroup group;
        group.element_id = g.element;
        group.count = g.count;
        group.location = g.loc;
        group.velocity = MaxwellVelocity();  // 300 K
        c.AppendAtom(group);
    }
    c.UpdateAtoms();
    c.m_box_x = c.m_box_y = c.m_box_z = s.box;
    c.m_plot_interval = g_plot_interval;
    c.m_time = 0;
    c.m_stop_time = 0;
}

bool g_energy = false;             // --energy
bool g_pair = false;               // --pair
bool g_energy_every_step = false;  // --energy-every-step

// Steps per second of one run of `steps` steps.
double RunOnce(const System& s, int threads, int steps) {
    WorldController c;
    Build(s, c);
    c.m_num_threads = threads;
    c.m_sample_potential = g_energy || g_energy_every_step;
    if (g_energy_every_step) c.m_plot_interval = 1;
    // g(r) of the first particle's kind with the last one's (Ar-Ar, Na-Cl, O-O).
    if (g_pair && !c.m_elements.empty()) {
        c.m_observables.pair_kind_a = c.m_elements.front()->get_element_id();
        c.m_observables.pair_kind_b = c.m_elements.back()->get_element_id();
    }
    // One step first, untimed: it takes the process's first plot sample (the cadence starts with
    // one), lays out the pair set-up and sizes every buffer, so that the timed steps sample every
    // plot interval and nothing else (with a very large --plot-interval, never).
    c.m_end_time = 0.5f * c.m_dt;
    if (!c.Start()) {
        std::fprintf(stderr, "could not start the run\n");
        std::exit(1);
    }
    while (c.m_running) std::this_thread::sleep_for(std::chrono::microseconds(500));
    c.Stop();
    const double first = std::round(c.m_time / c.m_dt);
    // Ends in the step after which m_time >= m_end_time: aim half a step short of `steps` steps.
    c.m_end_time = (float(steps + first) - 0.5f) * c.m_dt;
    const auto t0 = std::chrono::steady_clock::now();
    if (!c.Start()) {
        std::fprintf(stderr, "could not start the run\n");
        std::exit(1);
    }
    while (c.m_running) std::this_thread::sleep_for(std::chrono::microseconds(500));
    const auto t1 = std::chrono::steady_clock::now();
    c.Stop();
    const double done = std::round(c.m_time / c.m_dt) - first;
    return done / std::chrono::duration<double>(t1 - t0).count();
}

// Arithmetic done by `threads` threads of an independent multiply-add loop in 0.3 s: 128 chains
// per thread, enough to keep one core's vector units busy, like the force loop.
double ProbeWork(int threads) {
    std::atomic<bool> go(false), stop(false);
    std::vector<double> done(size_t(threads), 0.0);
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            float a[128];
            for (int k = 0; k < 128; ++k) a[k] = 1.0f + 0.001f * float(k + t);
            while (!go) std::this_thread::yield();
            double loops = 0;
            while (!stop) {
                for (int r = 0; r < 200; ++r)
                    for (int k = 0; k < 128; ++k) a[k] = a[k] * 0.9999f + 0.0001f;
                loops += 1;
            }
            done[size_t(t)] = loops + (a[0] == 42.0f ? 1 : 0);
        });
    go = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    for (std::thread& t : ts) t.join();
    double sum = 0;
    for (double d : done) sum += d;
    return sum;
}

void Probe(const char* when) {
    const double one = ProbeWork(1), two = ProbeWork(2);
    double load[3] = {0, 0, 0};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
        std::fclose(f);
    }
    std::printf("# machine %s: 2 threads of a plain arithmetic loop do %.2fx the work of 1; load average %.2f\n", when,
                two / one, load[0]);
}

struct Figure {
    double median, min, max;
};

Figure Summarise(std::vector<double> r) {
    std::sort(r.begin(), r.end());
    const size_t m = r.size();
    const double median = m % 2 ? r[m / 2] : 0.5 * (r[m / 2 - 1] + r[m / 2]);
    return Figure{median, r.front(), r.back()};
}

std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ',')) out.push_back(item);
    return out;
}

// Steps per system chosen so that one run lasts around half a second at the expected speed: the
// pairs of a system with charges (all pairs), about 50 neighbours per atom without.
int DefaultSteps(const System& s) {
    const double n = Count(s);
    const bool charged = s.groups.front().element != c_id_ar;
    const double work = charged ? 0.5 * n * (n - 1) : 100.0 * n;
    return std::max(30, int(1e9 / std::max(1.0, work)));
}

// Writes the starting state of s as a LAMMPS data file (units real, atom_style atomic, charge or
// full) and returns its potential energy in kcal/mol.
double WriteLammpsData(const System& s, const std::string& path) {
    WorldController c;
    Build(s, c);
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    const int n = int(c.m_elements.size());
    const bool water = c.m_elements[0]->is_molecule();
    const bool ions = !water && dynamic_cast<C_Atom*>(c.m_elements[0].get()) != nullptr;
    float type_mass[3] = {0, 0, 0};
    std::vector<std::string> atoms, velocities;
    char line[256];
    int id = 0;
    auto velocity = [&](int at, double vx, double vy, double vz) {
        std::snprintf(line, sizeof line, "%d %.9g %.9g %.9g", at, vx * c_afs_per_unit, vy * c_afs_per_unit,
                      vz * c_afs_per_unit);
        velocities.push_back(line);
    };
    for (int i = 0; i < n; ++i) {
        Element& e = *c.m_elements[i];
        float vx, vy, vz;
        c.GetVelocity(i, vx, vy, vz);
        if (!water) {
            ++id;
            const int type = ions && e.get_element_id() == c_id_cl ? 2 : 1;
            type_mass[type] = e.get_particle_mass();
            if (ions)
                std::snprintf(line, sizeof line, "%d %d %.4f %.9g %.9g %.9g", id, type,
                              double(dynamic_cast<C_Atom&>(e).get_charge(0)),
                              double(World::m_x[i]), double(World::m_y[i]), double(World::m_z[i]));
            else
                std::snprintf(line, sizeof line, "%d %d %.9g %.9g %.9g", id, type, double(World::m_x[i]),
                              double(World::m_y[i]), double(World::m_z[i]));
            atoms.push_back(line);
            velocity(id, vx, vy, vz);
            continue;
        }
        // A water molecule: its three charge sites (the oxygen one also its Lennard-Jones site),
        // moving with the centre plus the rotation w x s, w the space-frame angular velocity
        // R I^-1 R^T J of the engine's angular momentum J.
        C_Molecule& w = dynamic_cast<C_Molecule&>(e);
        const int m = World::m_ml[i];
        const H::Hquat<float>& q = World::m_q[m];
        const H::Hvec3D<float> Lb = q.irotate(H::Hvec3D<float>(World::m_jx[m], World::m_jy[m], World::m_jz[m]));
        const H::Hvec3D<float> wsp = q.rotate(H::Hvec3D<float>(Lb.x * World::m_Ix[m], Lb.y * World::m_Iy[m], Lb.z * World::m_Iz[m]));
        for (int k = 0; k < w.get_num_cf_site(); ++k) {
            const H::Hvec3D<float> site = q.rotate(w.get_cf_site(k));
            ++id;
            std::snprintf(line, sizeof line, "%d %d %d %.4f %.9g %.9g %.9g", id, m + 1, k == 0 ? 1 : 2,
                          double(w.get_charge(k)), double(World::m_x[i] + site.x), double(World::m_y[i] + site.y),
                          double(World::m_z[i] + site.z));
            atoms.push_back(line);
            const H::Hvec3D<float> spin = wsp ^ site;
            velocity(id, double(vx) + spin.x, double(vy) + spin.y, double(vz) + spin.z);
        }
    }
    std::fprintf(f, "%s, the starting state Corvane builds (written by corvane_bench)\n\n", s.name.c_str());
    std::fprintf(f, "%d atoms\n%d atom types\n0 %g xlo xhi\n0 %g ylo yhi\n0 %g zlo zhi\n\nMasses\n\n", id,
                 water || ions ? 2 : 1, double(s.box), double(s.box), double(s.box));
    if (water)
        std::fprintf(f, "1 15.9994\n2 1.00794\n");
    else if (ions)
        std::fprintf(f, "1 %.6g\n2 %.6g\n", double(type_mass[1]), double(type_mass[2]));
    else
        std::fprintf(f, "1 %.6g\n", double(type_mass[1]));
    std::fprintf(f, "\nAtoms # %s\n\n", water ? "full" : ions ? "charge" : "atomic");
    for (const std::string& a : atoms) std::fprintf(f, "%s\n", a.c_str());
    std::fprintf(f, "\nVelocities\n\n");
    for (const std::string& v : velocities) std::fprintf(f, "%s\n", v.c_str());
    std::fclose(f);
    return PotentialEnergy(c.m_elements) * c_kcal_per_unit;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> names = {"argon", "nacl", "water"};
    std::vector<int> threads = {1, 2};
    int steps = 0, runs = 5;
    bool sizes = false, probe = true, probe_only = false;
    std::string lammps_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--systems" && i + 1 < argc)
            names = Split(argv[++i]);
        else if (a == "--threads" && i + 1 < argc) {
            threads.clear();
            for (const std::string& t : Split(argv[++i])) threads.push_back(std::max(1, std::atoi(t.c_str())));
        } else if (a == "--steps" && i + 1 < argc)
            steps = std::atoi(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--sizes")
            sizes = true;
        else if (a == "--energy")
            g_energy = true;
        else if (a == "--pair")
            g_pair = true;
        else if (a == "--energy-every-step")
            g_energy_every_step = true;
        else if (a == "--plot-interval" && i + 1 < argc)
            g_plot_interval = std::max(1, std::atoi(argv[++i]));
        else if (a == "--cells-from" && i + 1 < argc)
            PairSetup::s_cells_from = std::atoi(argv[++i]);
        else if (a == "--all-pairs")
            PairSetup::s_cell_lists = PairSetup::CellLists::Never;
        else if (a == "--no-probe")
            probe = false;
        else if (a == "--probe-only")
            probe_only = true;
        else if (a == "--lammps-data" && i + 1 < argc)
            lammps_dir = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--systems argon,nacl,water] [--threads 1,2] [--steps N] [--runs R] [--sizes] "
                         "[--energy | --energy-every-step] [--pair] [--all-pairs] [--plot-interval N] [--no-probe | --probe-only] [--lammps-data DIR]\n",
                         argv[0]);
            return 2;
        }
    }
    if (probe_only) {
        Probe("now");
        return 0;
    }
    Element::GenElementList();
    Plotter::Resize(c_series_count);

    std::vector<System> systems;
    for (const std::string& n : names) {
        // argon and nacl take a size: argon-8000, nacl-2000.
        const size_t dash = n.find('-');
        const std::string kind = n.substr(0, dash);
        const int size = dash == std::string::npos ? 1000 : std::atoi(n.c_str() + dash + 1);
        if (kind == "argon" && size >= 2)
            systems.push_back(Argon(size));
        else if (kind == "nacl" && size >= 2)
            systems.push_back(RockSalt(size));
        else if (n == "water" || n == "water-343")
            systems.push_back(Water());
        else {
            std::fprintf(stderr, "unknown system %s (argon[-N], nacl[-N], water)\n", n.c_str());
            return 2;
        }
    }

    if (!lammps_dir.empty()) {
        for (size_t k = 0; k < systems.size(); ++k) {
            const double pe = WriteLammpsData(systems[k], lammps_dir + "/" + names[k] + ".data");
            std::printf("initial potential energy %s %.10g kcal/mol\n", names[k].c_str(), pe);
        }
        return 0;
    }

    if (sizes) {
        for (int n : {250, 500, 1000, 2000, 4000, 8000, 16000, 32000, 50000}) systems.push_back(Argon(n));
        for (int n : {250, 500, 1000, 2000, 4000}) systems.push_back(RockSalt(n));
    }

    if (probe) Probe("before");
    std::printf("pair kernels: %s lanes\n", simd::Flavour());
    std::printf("%-12s %6s %8s %10s %22s %12s %10s %9s %9s %9s\n", "system", "n", "threads", "steps/s", "(min .. max)",
                "pairs/s", "us/step", "ns/pair", "speedup", "RSS MiB");
    for (const System& s : systems) {
        const int n = Count(s);
        const int st = steps > 0 ? steps : DefaultSteps(s);
        std::map<int, std::vector<double> > rates;
        for (int r = 0; r < runs; ++r)
            for (int t : threads) rates[t].push_back(RunOnce(s, t, st));
        const double pairs = 0.5 * double(n) * double(n - 1);
        const double base = Summarise(rates[threads.front()]).median;
        for (int t : threads) {
            const Figure f = Summarise(rates[t]);
            char range[64];
            std::snprintf(range, sizeof range, "(%.1f .. %.1f)", f.min, f.max);
            char speedup[16] = "";
            if (t != threads.front()) std::snprintf(speedup, sizeof speedup, "%.2f", f.median / base);
            std::printf("%-12s %6d %8d %10.1f %22s %12.3e %10.1f %9.3f %9s %9.1f\n", s.name.c_str(), n, t, f.median,
                        range, pairs * f.median, 1e6 / f.median, 1e9 / (f.median * pairs), speedup, PeakRssMiB());
            std::fflush(stdout);
        }
    }
    if (probe) Probe("after");
    return 0;
}
