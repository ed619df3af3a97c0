// Engine units. Positions in angstrom, masses in amu, energies in k_B * 300 K, charges in e,
// temperatures in units of 300 K (k_B = 1), time in c_t0.
#pragma once

const float c_L0 = 1e-10f;            // m, one angstrom
const float c_au = 1.6605666e-27f;    // kg, one atomic mass unit
const float c_T0 = 300.0f;            // K, temperature unit
const float c_kb = 1.380662e-23f;     // J/K
const float c_P0 = 4.141986e-21f;     // J, energy unit c_kb * c_T0
const float c_V0 = 1579.3419f;        // m/s, velocity unit sqrt(c_P0 / c_au)
const float c_t0 = 6.3317515e-14f;    // s, time unit c_L0 / c_V0
const float c_CB = 557.0067f;         // e^2 / (4 pi eps0 * 1 A) in units of c_P0
const double c_avogadro = 6.02214076e23;  // 1/mol: an energy unit per particle is c_P0 * c_avogadro J/mol

// Picoseconds to engine time: the division in single precision, the product in double (as the
// Simulation page has always converted its Time to Simulate).
inline float PsToEngine(double ps) { return float(double(float(ps) / c_t0) * 1e-12); }
// The same in double precision throughout, for run lengths: the run ends at the step nearest to
// the length typed, however long the run.
inline double PsToEngineTime(double ps) { return ps * 1e-12 / double(c_t0); }
// Engine time to picoseconds.
inline double EngineToPs(double t) { return t * double(c_t0) * 1e12; }
