// Potential energy of pairs and of whole configurations, in double precision.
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
