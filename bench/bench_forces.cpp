// Pair evaluations per second of one force thread: the blocked kernels (CalcForce) against the
// per-pair dispatch path (CalcForcePairwise), for a few systems of 1000 particles, with and without
// the distance histogram of a plot-sample step. Prints one line per case; no pass/fail.
#include <chrono>
#include <cstdio>
#include <random>
#include "Controller/force_reference.h"
#include "Controller/world_controller.h"
#include "tests/physics_reference.h"

namespace {

double SecondsPerCall(WorldController& c, bool blocked, int reps) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) {
        if (blocked)
            c.CalcForce(0);
        else
            CalcForcePairwise(c, 0);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
}

void Case(const char* name, const std::vector<H::smart_ptr<Element> >& kinds, int n, int run) {
    std::mt19937 g(1);
    WorldController c;
    // Random positions in a 40 A cube, no two centres closer than 2.8 A (about liquid density).
    c.m_elements = ref::Place(ref::RandomParticles(g, kinds, n, run, 40.0f, 2.8f));
    c.m_num_threads = 1;
    c.m_force_buffers.resize(1);
    const double pairs = double(n) * (n - 1) / 2;
    for (bool hist : {false, true}) {
        c.m_hist_this_step = hist;
        SecondsPerCall(c, true, 3);  // warm-up: scratch, caches
        const double tb = SecondsPerCall(c, true, 30);
        const double tp = SecondsPerCall(c, false, 3);
        std::printf("%-26s hist=%d  blocked %8.3f ms %9.3g pairs/s   per-pair %8.1f ms %9.3g pairs/s   x%.0f\n", name,
                    int(hist), tb * 1e3, pairs / tb, tp * 1e3, pairs / tp, tp / tb);
    }
}

} // namespace

int main() {
    ref::EnsureTable();
    auto E = [](int id) { return Element::GetElementInstance(id); };
    Case("1000 Ar", {E(2)}, 1000, 1000);
    Case("1000 H2O", {E(6)}, 1000, 1000);
    Case("500 Na+ 500 Cl-", {E(4), E(5)}, 1000, 500);
    Case("Ar/H2O/Na+/Cl- groups of 250", {E(2), E(6), E(4), E(5)}, 1000, 250);
    Case("Ar/H2O/Na+/Cl- interleaved", {E(2), E(6), E(4), E(5)}, 1000, 1);
    return 0;
}
