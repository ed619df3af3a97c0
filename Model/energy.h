// Potential energy of pairs and of whole configurations, in double precision.
//
// It is the definition the force threads' energy (BlockForces, on steps that ask for it) is
// tested against, and it proves the forces: every force on a particle must be
// minus the gradient of this energy with respect to the particle's centre, and every torque on a
// molecule minus its derivative with respect to a rotation of the molecule. So it covers exactly
// the same pairs, families, parameters (mixed in single precision, as the forces mix them),
// cut-offs and sites as the forces:
//   - Lennard-Jones U = 4 eps [(sigma/r)^12 - (sigma/r)^6] for each LJ site pair with r < 3 sigma,
//   - Coulomb U = c_CB q1 q2 / r for each charge site pair, at any distance,
//   - Born-Mayer-Huggins U = A exp(-r/rho) - C/r^6 - D/r^8 between ion centres with r < 10 A,
// the family of each pair being chosen by the same dispatch as the forces (interactor.h). The
// potentials are truncated, not shifted: the energy jumps where a pair crosses a cut-off, as the
// forces (which are the derivative away from the cut-offs) imply. A site pair at zero distance
// contributes nothing, as it contributes no force. Units: k_B * 300 K.
#pragma once
#include <vector>
#include "H/Hquat.h"
#include "H/smart_ptr.h"
#include "Model/atoms.h"

// A configuration in double precision: particle centres, molecule index of each particle (-1 for
// an atom or ion) and molecule orientations (body to space frame).
struct EnergyState {
    std::vector<double> x, y, z;
    std::vector<int> ml;
    std::vector<H::Hquat<double> > q;
    // World's current (single-precision) state, widened.
    static EnergyState FromWorld();
};

// Energy of the pair (i, j) of state s, a the element of i (the first argument of the dispatch),
// b that of j.
double PairPotentialEnergy(Element& a, Element& b, int i, int j, const EnergyState& s);

// Total energy over all pairs i < j of elements.size() particles (element of particle i first).
double PotentialEnergy(const std::vector<H::smart_ptr<Element> >& elements, const EnergyState& s);

// The same for the configuration held in World (positions World::m_x/m_y/m_z, World::m_ml,
// World::m_q).
double PotentialEnergy(const std::vector<H::smart_ptr<Element> >& elements);
