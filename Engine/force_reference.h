// The plain per-pair force path: for each pair one Interactor copy and one double dispatch, as the
// force laws and pair families are written down. CalcForce uses the blocked kernels instead; this
// path stays callable as their reference in tests and benchmarks.
#pragma once

class WorldController;

// Thread k's share of the pairs (the rows of GetDomain(k)), into c.m_force_buffers[k], which it
// sizes and zeroes first; the histogram only when c.m_hist_this_step is set, the potential
// energy of the pairs (PairPotentialEnergy, energy.h) only when c.m_energy_this_step is set.
// Like CalcForce, it needs c.m_force_buffers.size() > k, and ReduceForces then adds the buffers
// into World.
void CalcForcePairwise(WorldController& c, int k);
