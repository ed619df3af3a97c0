// Thermostats and the reflecting walls of the box.
#include "Controller/world_controller.h"

// Not yet applied: no temperature control.
void WorldController::DoThermostat(int) {}
// Not yet applied: no walls.
void WorldController::SetBoundingBox(float) {}
void WorldController::CheckBoundaryBox() const {}
