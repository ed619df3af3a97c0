// The "Speeds" page: the histogram of the particles' speeds (probability density in s/m against
// speed in m/s) of one chosen kind, or of all particles, beside the Maxwell-Boltzmann density at
// that kind's own temperature, from the store's "speeds" and "speeds.maxwell" series. A choice
// above the chart picks the kind among those in the roster.
#pragma once
#include <vector>
#include "View/View2D.h"

class WorldController;
class wxChoice;

class SpeedsPage : public View2D {
public:
    SpeedsPage(wxWindow* parent, WorldController& c);
    // Lists "All particles" and each kind of the roster, in element order. The kind shown stays
    // when it is still there, else the page goes back to all particles.
    void ShowKinds();
    // The element ids listed after "All particles", in the choice's order.
    const std::vector<int>& Kinds() const { return m_kinds; }
    // Shows kind (an element id, -1 for all particles): during a run from the next plot sample on,
    // between runs at once from the particles as they are.
    void Choose(int kind);

    wxChoice* m_kind;

private:
    void OnKind(wxCommandEvent& e);

    WorldController& m_c;
    std::vector<int> m_kinds;
};

// The store ids the page shows, in legend order.
std::vector<int> SpeedsSeries();
