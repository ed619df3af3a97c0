// Set-up shared by the tests that drive a WorldController: roster groups, element ids of the
// table, and a fresh controller.
#pragma once
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>
#include "Engine/distributions.h"
#include "Engine/plotter.h"
#include "Engine/world_controller.h"

// A visible group of count particles of element id.
inline ParticleGroup Group(int id, int count, const VelocityDistribution& v = MaxwellVelocity(),
                           const LocationDistribution& l = LatticeLocation()) {
    ParticleGroup g;
    g.element_id = id;
    g.count = count;
    g.visible = true;
    g.velocity = v;
    g.location = l;
    return g;
}

// An n x n x n lattice of spacing `coef` (angstrom) from (origin, origin, origin).
inline LatticeLocation Cube(float coef, int n, float origin) {
    LatticeLocation l;
    l.coef = coef;
    l.nx = l.ny = n;
    l.origin_x = l.origin_y = l.origin_z = origin;
    return l;
}

// Element ids in the table.
const int c_ne = c_element_neon, c_ar = c_element_argon, c_na = c_element_sodium, c_cl = c_element_chlorine,
          c_water = c_element_water;

// A controller with no particles, working on `threads` threads, over the element table (built
// on first use).
inline std::unique_ptr<WorldController> NewController(int threads) {
    if (Element::s_element_list.empty()) Element::GenElementList();
    std::unique_ptr<WorldController> c(new WorldController);
    c->m_num_threads = threads;
    return c;
}

// A plot cadence that starts afresh and a store with every series, empty: as a new program has
// them, for tests that read what a run published.
inline void FreshPlotStore() {
    WorldController::ResetCadence();
    Plotter::Resize(c_series_count);
    Plotter::ResetSeries();
}

// Random sources, cadence, orientation counter and plot store as a fresh process has them, the
// C library's source seeded with `seed`: runs made after it start the same every time.
inline void FreshProcess(unsigned seed) {
    srand(seed);
    velocity_random_reset();
    WorldController::_iter = 0;
    FreshPlotStore();
}

// Every series of the store.
inline std::vector<Plotter::Series> AllSeries() {
    std::vector<Plotter::Series> all(c_series_count);
    for (int id = 0; id < c_series_count; ++id) Plotter::Snapshot(id, all[size_t(id)].x, all[size_t(id)].y);
    return all;
}

inline bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Starts a run and waits (bounded) until it ends by itself, then stops it; false when it could
// not start or did not end in time.
inline bool RunToEnd(WorldController& c, int seconds = 60) {
    if (!c.Start()) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (c.m_running && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool ended = !c.m_running;
    c.Stop();
    return ended;
}
