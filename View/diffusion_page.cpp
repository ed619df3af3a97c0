/*
 * Builds the Diffusion page: a choice of displacement origin, a line of diffusion coefficients and
 * a chart with one mean-square-displacement series per kind, the ids c_series_msd_first to
 * c_series_msd_last. Update repaints the chart, then rebuilds the coefficients line from each
 * series' Plotter snapshot through DiffusionCoefficient. The origin choice only writes the
 * controller's origin_at_start flag, which BeforeStart reads to decide whether the series are
 * emptied. c_kinds is indexed by series id minus c_series_msd_first, so its rows must keep the id
 * order.
 */
#include "View/diffusion_page.h"
#include <cmath>
#include <cstdio>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include "Engine/observables.h"
#include "Engine/plotter.h"
#include "Engine/world_controller.h"
#include "View/View2D.h"

namespace {

// The legend and colour of one series; row k of c_kinds belongs to series c_series_msd_first + k,
// and the array's size follows that id range.
struct KindLine {
    const char* legend;
    unsigned char r, g, b;
};
// In element id order (He .. H2O); colours that read on white.
const KindLine c_kinds[c_series_msd_last - c_series_msd_first + 1] = {
    {"He", 0, 150, 150}, {"Ne", 200, 100, 0}, {"Ar", 0, 0, 0},      {"Kr", 120, 0, 160},
    {"Na", 0, 0, 255},   {"Cl", 0, 140, 0},   {"H2O", 255, 0, 0},
};

} // namespace

// Every id from c_series_msd_first to c_series_msd_last inclusive, in order, the same set the
// constructor adds to the chart.
std::vector<int> DiffusionSeries() {
    std::vector<int> ids;
    for (int id = c_series_msd_first; id <= c_series_msd_last; ++id) ids.push_back(id);
    return ids;
}

DiffusionPage::DiffusionPage(wxWindow* parent, WorldController& controller)
    : wxPanel(parent, wxID_ANY), m_plot(nullptr), m_origin(nullptr), m_coefficients(nullptr), m_controller(controller) {
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    const wxString origins[2] = {"Displacement since time zero", "Displacement since the last Start"};
    m_origin = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, origins);
    // Index 1 stands for the origin at each Start, and OnOrigin maps it back the same way.
    m_origin->SetSelection(m_controller.m_observables.origin_at_start ? 1 : 0);
    m_origin->SetToolTip(
        "Where the displacements are measured from. A particle reflected by a wall counts as if it went on "
        "into the mirror image of the box, so its path is the one it would take without that wall.");
    m_origin->Bind(wxEVT_CHOICE, &DiffusionPage::OnOrigin, this);
    row->Add(m_origin, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    m_coefficients = new wxStaticText(this, wxID_ANY, wxEmptyString);
    m_coefficients->SetToolTip("A sixth of the slope of each curve over its second half (MSD = 6 D t)");
    row->Add(m_coefficients, 1, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    column->Add(row, 0, wxEXPAND);
    m_plot = new View2D(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_plot->SetAxisNames("Time (ps)", "Mean-square displacement (A^2)");
    for (int k = 0; k <= c_series_msd_last - c_series_msd_first; ++k)
        m_plot->AddSeries(c_series_msd_first + k, c_kinds[k].legend, wxColour(c_kinds[k].r, c_kinds[k].g, c_kinds[k].b));
    column->Add(m_plot, 1, wxEXPAND);
    SetSizer(column);
}

std::string DiffusionPage::CoefficientsText() {
    std::string text;
    for (int k = 0; k <= c_series_msd_last - c_series_msd_first; ++k) {
        std::vector<float> t, msd;
        // A series whose snapshot fails or is empty adds no entry, so with none the text stays
        // empty.
        if (!Plotter::Snapshot(c_series_msd_first + k, t, msd) || msd.empty()) continue;
        const double d = DiffusionCoefficient(t, msd);
        char buf[64];
        // Whole numbers from 100 on, so a gas's thousands stay short: "He 5330".
        if (std::isfinite(d) && std::fabs(d) >= 100)
            std::snprintf(buf, sizeof buf, "%s %.0f", c_kinds[k].legend, d);
        else if (std::isfinite(d))
            std::snprintf(buf, sizeof buf, "%s %.3g", c_kinds[k].legend, d);
        else
            std::snprintf(buf, sizeof buf, "%s -", c_kinds[k].legend);
        // Only the first entry gets the prefix, e.g. "D (1e-9 m^2/s): He 5330, Ar 2.31" for a
        // 5330.4 and a 2.3148.
        text += (text.empty() ? "D (1e-9 m^2/s): " : ", ") + std::string(buf);
    }
    return text;
}

void DiffusionPage::Update() {
    m_plot->m_plot->UpdateAll();
    const wxString text = wxString::FromUTF8(CoefficientsText().c_str());
    // The label is set only when the text differs.
    if (m_coefficients->GetLabel() != text) m_coefficients->SetLabel(text);
}

void DiffusionPage::BeforeStart() {
    // With the origin at time zero the series carry on across runs; otherwise each one is emptied
    // before the run.
    if (!m_controller.m_observables.origin_at_start) return;
    for (int id : DiffusionSeries()) Plotter::Set(id, {}, {});
}

// Only the flag changes here; no series is cleared until the next BeforeStart.
void DiffusionPage::OnOrigin(wxCommandEvent&) { m_controller.m_observables.origin_at_start = m_origin->GetSelection() == 1; }
