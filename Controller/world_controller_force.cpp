// Force calculation: the pair loop of the force threads and the accumulator resets.
#include "Controller/world_controller.h"

void WorldController::ZeroAccel() {}
void WorldController::ZeroTorque() {}
void WorldController::GetDomain(int k, int& lo, int& hi) const {
    const int n = int(m_elements.size());
    lo = k * n / m_num_threads;
    hi = n * (k + 1) / m_num_threads - 1;
}
// Not yet computed: no pair forces.
void WorldController::CalcForce(int) {}
void WorldController::ReduceForces() {}
