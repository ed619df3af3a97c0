// Time integration and the build of the particle state from the roster.
#include "Controller/world_controller.h"

void WorldController::UpdateAtoms() {}
// Not yet integrated: particles do not move.
void WorldController::Advance(int) {}
void WorldController::GetDomainOfMolecules(int, int& lo, int& hi) const { lo = hi = 0; }
