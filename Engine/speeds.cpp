// The speed distribution of one kind against the Maxwell-Boltzmann density.
#include "Engine/observables.h"
#include "Engine/world_controller.h"

void SampleSpeeds(const WorldController&, const Observables&, Sample& s) {
    s.speed_bins.clear();
    s.speed_density.clear();
    s.speed_maxwell.clear();
}
