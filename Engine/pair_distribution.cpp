// g(r) of one pair of kinds.
#include "Engine/observables.h"
#include "Engine/world_controller.h"

void SamplePairDistances(const WorldController&, const Observables&, Sample& s) { s.has_pair_distances = false; }
