// Overlapping particles found before a run, and relaxed apart.
//
// Two particles overlap when their centres are closer than 3/4 of their mixed Lennard-Jones
// diameter (sigma_i + sigma_j) / 2 (a water molecule's is its oxygen's). The repulsion there is
// about 100 times the well depth: random placements and groups put on the same sites come that
// close, sound states do not (nearest centres in rock salt lie at 0.83, around a hydrated ion at
// 0.85 or more, in liquid water at 0.89 of the mixed diameter), and runs started from overlaps
// blow up.
//
// Relaxing is steepest descent on the overlap energy, the sum over overlapping pairs of
// (d0 - r)^2 with d0 the overlap distance: each step moves every particle of an overlapping pair
// away from its partners, by at most c_relax_step, until no pair overlaps or the step budget is
// spent. Particles in no overlapping pair do not move, and orientations are kept.
#pragma once
#include <string>
#include <vector>

class WorldController;

const float c_relax_step = 0.1f;          // angstrom: the largest move of a particle in one step
const double c_overlap_fraction = 0.75;   // of the mixed Lennard-Jones diameter

struct Overlaps {
    int pairs = 0;              // overlapping pairs
    std::vector<int> groups;    // roster groups with a particle in one, ascending
    std::vector<char> involved; // per particle: in at least one overlapping pair
};

// All pairs, O(n^2) distance tests (a fraction of a second at the particle limit).
Overlaps FindOverlaps(const WorldController& c);

// Relaxes for at most `max_steps` steps; returns the steps taken (0: nothing overlapped). Only
// between runs.
int RelaxOverlaps(WorldController& c, int max_steps = 500);

// "12 pairs of particles (groups 1 and 3: Ar, H2O)", for the dialog and the log.
std::string DescribeOverlaps(const WorldController& c, const Overlaps& o);
