/*
 * Builds the Speeds page with a kind choice above the chart, and keeps the choice, the
 * observables' speed_kind and the shown curves in step. Choice index 0 is all particles and index
 * i names m_kinds[i - 1], so each selection maps to an element id or to -1. ShowKinds rebuilds the
 * list from the controller's groups; Choose and the choice event set speed_kind, and between runs
 * Choose also samples again at once.
 */
#include "View/speeds_page.h"
#include <algorithm>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include "Engine/observables.h"
#include "Engine/world_controller.h"
#include "Model/atoms.h"

std::vector<int> SpeedsSeries() { return {c_series_speeds, c_series_speeds_maxwell}; }

SpeedsPage::SpeedsPage(wxWindow* parent, WorldController& c)
    : View2D(parent, -1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL), m_kind(nullptr), m_c(c) {
    SetAxisNames("Speed (m/s)", "Probability density (s/m)");
    AddSeries(c_series_speeds, "Black: Speeds", *wxBLACK);
    AddSeries(c_series_speeds_maxwell, "Red: Maxwell-Boltzmann", *wxRED);

    // The chart goes below a row with the choice: the page's own sizer is rebuilt around it.
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, -1, "Speeds of"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    m_kind = new wxChoice(this, -1);
    m_kind->SetToolTip("Whose speeds are shown. The Maxwell-Boltzmann curve is at their own temperature; "
                       "during a run a new choice shows from the next plot point on.");
    row->Add(m_kind, 0, wxALIGN_CENTER_VERTICAL);
    // m_plot is taken out of the page's original sizer before the new column that holds it
    // replaces that sizer.
    GetSizer()->Detach(m_plot);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row, 0, wxALL, 5);
    column->Add(m_plot, 1, wxEXPAND);
    SetSizer(column);
    m_kind->Bind(wxEVT_CHOICE, &SpeedsPage::OnKind, this);
    ShowKinds();
}

void SpeedsPage::ShowKinds() {
    const int sel = m_kind->GetSelection();
    // Remembers the shown element id, not the index, because rebuilding may shift positions.
    // Example: kinds {6, 18} with selection 2 keep 18 shown, wherever it now sorts.
    const int shown = sel >= 1 && size_t(sel) <= m_kinds.size() ? m_kinds[size_t(sel - 1)] : -1;
    m_kinds.clear();
    for (const ParticleGroup& g : m_c.m_groups)
        if (std::find(m_kinds.begin(), m_kinds.end(), g.element_id) == m_kinds.end()) m_kinds.push_back(g.element_id);
    std::sort(m_kinds.begin(), m_kinds.end());
    m_kind->Clear();
    m_kind->Append("All particles");
    int keep = 0;
    for (size_t k = 0; k < m_kinds.size(); ++k) {
        m_kind->Append(wxString::FromUTF8(Element::GetElementInstance(m_kinds[k])->get_element_name()));
        if (m_kinds[k] == shown) keep = int(k) + 1;
    }
    m_kind->SetSelection(keep);
    // Keeps the sampler on the kind that is actually selected, or -1 when the old kind is gone.
    m_c.m_observables.speed_kind = keep == 0 ? -1 : m_kinds[size_t(keep - 1)];
    Layout();
}

void SpeedsPage::Choose(int kind) {
    const auto at = std::find(m_kinds.begin(), m_kinds.end(), kind);
    // A kind that is not listed falls back to all particles.
    const int sel = at == m_kinds.end() ? 0 : int(at - m_kinds.begin()) + 1;
    m_kind->SetSelection(sel);
    m_c.m_observables.speed_kind = sel == 0 ? -1 : kind;
    // Between runs nothing moves the particles, so the page can show the new kind at once; during
    // a run only the run thread samples them.
    if (m_c.HasRunThreads()) return;
    Sample s;
    SampleSpeeds(m_c, m_c.m_observables, s);
    Plotter::Set(c_series_speeds, s.speed_bins, s.speed_density);
    Plotter::Set(c_series_speeds_maxwell, s.speed_bins, s.speed_maxwell);
    m_plot->UpdateAll();
    m_plot->Fit();
}

void SpeedsPage::OnKind(wxCommandEvent& e) {
    const int sel = e.GetSelection();
    Choose(sel >= 1 && size_t(sel) <= m_kinds.size() ? m_kinds[size_t(sel - 1)] : -1);
}
