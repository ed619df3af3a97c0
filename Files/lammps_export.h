// The composed system as a LAMMPS run, to take it to a cluster: DIR/system.data (the starting
// state: every site of every molecule with its charge, the velocities, the box) and DIR/in.system
// (the same model in LAMMPS units "real": pair styles and coefficients of every pair of site types
// as this program's force laws mix them, walls, thermostat, time step and run length), every
// conversion commented in the input.
#pragma once
#include <string>

class WorldController;
struct RunSettings;

struct LammpsFiles {
    std::string data;   // system.data
    std::string input;  // in.system
};

// The two files for the controller's particles (as UpdateAtoms built them) and the run settings.
LammpsFiles FormatLammps(const WorldController& c, const RunSettings& run);
// Writes DIR/system.data and DIR/in.system, each whole or not at all. Throws std::runtime_error.
void ExportLammps(const WorldController& c, const RunSettings& run, const std::string& dir);

// One engine energy unit (k_B x 300 K per particle) in kcal/mol.
double KcalPerMolPerUnit();
