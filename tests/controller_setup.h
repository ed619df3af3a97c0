// Set-up shared by the tests that drive a WorldController: the distribution pointers the roster
// takes, element ids of the table, and a fresh controller.
#pragma once
#include <memory>
#include "Controller/distribution_panel.h"
#include "Controller/world_controller.h"

typedef H::smart_ptr<VelocityPanel> VelPtr;
typedef H::smart_ptr<LocationPanel> LocPtr;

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
