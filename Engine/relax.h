// Overlapping particles found before a run, and relaxed apart.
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
