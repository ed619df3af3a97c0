// How a run holds its temperature: the thermostat kinds, numbered as the Simulation page's choice
// and the controller's m_thermostat_mode number them, with their setup-file keys and page labels.
#pragma once

// A fixed underlying type, so that any mode number converts to the kind (one outside 0 .. 3 is
// none of them).
enum Thermostat : int { c_adiabatic = 0, c_wall = 1, c_scaling = 2, c_berendsen = 3 };
const int c_thermostats = 4;

// The kinds that rescale the velocities after every step (WorldController::DoThermostat); the
// wall kind acts through the walls' reflection factor instead, adiabatic not at all.
inline bool Rescales(Thermostat t) { return t == c_scaling || t == c_berendsen; }

// The names setup files use and the page's labels, in the kinds' order.
inline constexpr const char* c_thermostat_keys[c_thermostats] = {"adiabatic", "wall", "scaling", "berendsen"};
inline constexpr const char* c_thermostat_labels[c_thermostats] = {"Adiabatic(NVE)", "Wall Temp.",
                                                                   "Temp. Scaling(NVT)", "Berendsen(NVT)"};
// The same, or null for a number that is no kind.
inline const char* ThermostatKey(int t) { return t >= 0 && t < c_thermostats ? c_thermostat_keys[t] : nullptr; }
inline const char* ThermostatLabel(int t) { return t >= 0 && t < c_thermostats ? c_thermostat_labels[t] : nullptr; }
