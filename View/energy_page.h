// The "Energy" page: kinetic (translational and rotational), potential and total energy of the
// whole system in kJ/mol against time in ps, one point per plot sample, from the store's
// "energy.*" series. In an adiabatic run the total stays flat; under a thermostat it shows the
// heat that flows in or out.
#pragma once
#include <vector>

class View2D;
class wxWindow;

View2D* NewEnergyPage(wxWindow* parent);
// The store ids the page shows, in legend order.
std::vector<int> EnergySeries();
