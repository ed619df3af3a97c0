// The Pressure page: the walls' pressure against time with its running average, and the virial
// route's pressure of the same states beside it.
#pragma once
#include <vector>

class View2D;
class wxWindow;

View2D* NewPressurePage(wxWindow* parent);
// The store's series the page exports: the walls' mean, per pair of walls, and the virial's.
std::vector<int> PressureSeries();
