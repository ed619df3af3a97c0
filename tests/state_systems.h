// Small systems of every kind a state file must carry on exactly: argon (atoms), rock salt (ions),
// water (molecules) and a mixture of all three, each on lattices whose outer sites stand half an
// angstrom from the walls, so that the walls and their bath act within a short run.
#pragma once
#include <string>
#include <vector>
#include "Files/setup_file.h"
#include "tests/controller_setup.h"

struct StateSystem {
    const char* name;
    std::vector<ParticleGroup> groups;
    float box;  // every edge, angstrom
    int thermostat;
};

inline StateSystem StateArgon() {
    LatticeLocation l;
    l.coef = 3.82f;
    l.nx = l.ny = 4;
    l.origin_x = l.origin_y = l.origin_z = 0.5f;
    return {"argon", {Group(c_ar, 64, MaxwellVelocity(), l)}, 3 * l.coef + 1, RunSettings::c_berendsen};
}

inline StateSystem StateRockSalt() {
    StaggeredLocation even;
    even.origin_x = even.origin_y = even.origin_z = 0.5f;
    StaggeredLocation odd = even;
    odd.mode = 1;
    return {"rock salt",
            {Group(c_na, 32, MaxwellVelocity(), even), Group(c_cl, 32, MaxwellVelocity(), odd)},
            3 * even.coef + 1,
            RunSettings::c_wall};
}

inline StateSystem StateWater() {
    LatticeLocation l;
    l.coef = 3.1f;
    l.origin_x = l.origin_y = l.origin_z = 0.5f;
    return {"water", {Group(c_water, 27, MaxwellVelocity(), l)}, 2 * l.coef + 1, RunSettings::c_adiabatic};
}

// Eight argon atoms, eight water molecules and a cube of four ion pairs in one box.
inline StateSystem StateMixture() {
    LatticeLocation argon;
    argon.coef = 3.82f;
    argon.nx = argon.ny = 2;
    argon.origin_x = argon.origin_y = argon.origin_z = 0.5f;
    LatticeLocation water;
    water.coef = 3.1f;
    water.nx = water.ny = 2;
    water.origin_x = 9.0f;
    water.origin_y = water.origin_z = 0.5f;
    StaggeredLocation even;
    even.nx = even.ny = 2;
    even.origin_x = 0.5f;
    even.origin_y = 9.0f;
    even.origin_z = 0.5f;
    StaggeredLocation odd = even;
    odd.mode = 1;
    return {"mixture",
            {Group(c_ar, 8, MaxwellVelocity(), argon), Group(c_water, 8, MaxwellVelocity(), water),
             Group(c_na, 4, MaxwellVelocity(), even), Group(c_cl, 4, MaxwellVelocity(), odd)},
            14.0f,
            RunSettings::c_berendsen};
}

inline std::vector<StateSystem> StateSystems() { return {StateArgon(), StateRockSalt(), StateWater(), StateMixture()}; }

inline SetupRecord StateSetup(const StateSystem& s, int threads, double length_ps) {
    SetupRecord r;
    r.groups = s.groups;
    r.run.length_ps = length_ps;
    r.run.threads = threads;
    r.run.box[0] = r.run.box[1] = r.run.box[2] = s.box;
    r.run.thermostat = s.thermostat;
    r.run.temperature_K = 400;  // above the start: a bath has something to do
    return r;
}
