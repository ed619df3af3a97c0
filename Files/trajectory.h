// Data out of a run in formats other tools read: extended-XYZ frames (OVITO, VMD, ASE) with every
// site of every molecule, so viewers draw the molecules, and the box and time in the comment line;
// and the energy table of the plot samples as CSV.
#pragma once
#include <cstdio>
#include <string>

class WorldController;

// One extended-XYZ frame of the controller's particles: a line with the number of sites, a
// comment line (Lattice of the walls' box, Properties, Time in ps, no periodic boundaries), then
// one line per site: symbol and position in angstrom (a water molecule writes O, H, H). Returns
// false when the stream fails.
bool WriteXyzFrame(FILE* out, const WorldController& c, double time_ps);
// The number of sites a frame lists (every site of every molecule, one per atom).
int XyzSites(const WorldController& c);

// Appends one frame to the trajectory file at path (created when missing). False when it cannot
// be written.
bool AppendXyzFrame(const std::string& path, const WorldController& c, double time_ps);

// The energy table of every plot sample in the measurement store (which must carry the potential):
// a header with units, then one row per sample, every column of one state: the time of the
// positions (ps), the temperatures of the row's own kinetic energies (K; `particles` and
// `molecules` count the degrees of freedom), the kinetic, rotational kinetic, potential and total
// energies (kJ/mol), the walls' pressure over the interval before the row's sample and the virial
// pressure (bar; the first sample of a run, before any wall step, leaves both empty), and the
// mean-square displacement of each kind present (msd_Ar_A2, angstrom^2).
// From first_row on only: a continued run writes the rows of its own samples (the store holds the
// saved run's too).
bool WriteEnergyTable(FILE* out, int particles, int molecules, size_t first_row = 0);
