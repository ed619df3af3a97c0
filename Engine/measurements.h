// What the run thread measures on a plot step, apart from the forces: the kinetic energies of the
// current state, in double precision.
#pragma once

// Translational kinetic energy, sum of m v^2 / 2 over World's particles (k_B * 300 K).
double TranslationalKineticEnergy();
// Rotational kinetic energy of World's molecules, sum of L_b^2 / (2 I) over the body axes, L_b the
// angular momentum in the body frame (k_B * 300 K).
double RotationalKineticEnergy();
