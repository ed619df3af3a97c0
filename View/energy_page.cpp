#include "View/energy_page.h"
#include <wx/colour.h>
#include "Engine/plotter.h"
#include "View/View2D.h"

namespace {
struct Line {
    const char* series;
    const char* legend;
    unsigned char r, g, b;
};
// The colours of the temperature page for the kinetic parts, then blue and a dark green (the
// toolkit's green is too light to read on white).
const Line c_lines[] = {
    {"energy.kinetic.translational", "Black: Kinetic (trans.)", 0, 0, 0},
    {"energy.kinetic.rotational", "Red: Kinetic (rot.)", 255, 0, 0},
    {"energy.potential", "Blue: Potential", 0, 0, 255},
    {"energy.total", "Green: Total", 0, 140, 0},
    // The work of pulls and heating: without a bath, the total minus it stays flat.
    {"energy.external", "Grey: External work", 128, 128, 128},
};
} // namespace

std::vector<int> EnergySeries() {
    std::vector<int> ids;
    for (const Line& l : c_lines) ids.push_back(SeriesId(l.series));
    return ids;
}

View2D* NewEnergyPage(wxWindow* parent) {
    View2D* page = new View2D(parent, -1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    page->SetAxisNames("Time (ps)", "Energy (kJ/mol, whole system)");
    for (const Line& l : c_lines) page->AddSeries(SeriesId(l.series), l.legend, wxColour(l.r, l.g, l.b));
    return page;
}
