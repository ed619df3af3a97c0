/*
 * Shows either the distribution of all pair distances or g(r) of one pair of the kinds in the
 * roster, over a chart of the chosen series. ListPairs rebuilds the choice from the roster; Show
 * points the controller's observables at the chosen pair and swaps the note, the axis name and the
 * series; Series reports which series is drawn. Entry 0 is All pairs and entry i above 0 is
 * m_pairs[i - 1].
 */
#include "App/distance_page.h"
#include <algorithm>
#include <wx/sizer.h>
#include "Engine/plotter.h"
#include "Engine/world_controller.h"
#include "Model/atoms.h"
#include "View/View2D.h"

namespace {
const char* const c_all_pairs = "All pairs";
const char* const c_counts_note = "Pairs of particles per 0.1 A of distance.";
const char* const c_g_note = "g(r): pairs over an ideal gas in the box these particles fill, up to its shortest side.";
} // namespace

DistancePage::DistancePage(wxWindow* parent, WorldController& c)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL), m_controller(c) {
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    m_choice = new wxChoice(this, wxID_ANY);
    m_choice->SetToolTip("Show all pair distances, or g(r) of one pair of kinds (water by its oxygen)");
    row->Add(m_choice, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    m_note = new wxStaticText(this, wxID_ANY, c_counts_note);
    row->Add(m_note, 1, wxALIGN_CENTER_VERTICAL);
    column->Add(row, 0, wxEXPAND | wxALL, 4);
    m_plot = new View2D(this, -1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_plot->SetAxisNames("Distance (A)", "Pairs");
    m_plot->AddSeries(c_series_distance, "Distribution");
    column->Add(m_plot, 1, wxEXPAND);
    SetSizer(column);
    m_choice->Bind(wxEVT_CHOICE, &DistancePage::OnChoice, this);
    ListPairs();
}

wxString DistancePage::PairName(int a, int b) {
    if (Element::s_element_list.empty()) Element::GenElementList();
    // Each kind is named by its first site (index 0); the element list is built first if it is
    // still empty.
    auto site = [](int id) { return wxString::FromUTF8(Element::s_element_list[size_t(id)]->get_atom_name(0).c_str()); };
    return site(a) + "-" + site(b);
}

void DistancePage::ListPairs() {
    // The pair shown before is remembered by its kinds, not its entry number, since the entries
    // are rebuilt below.
    const std::pair<int, int> shown = m_shown > 0 ? m_pairs[size_t(m_shown - 1)] : std::make_pair(-1, -1);
    std::vector<int> kinds;
    for (const ParticleGroup& g : m_controller.m_groups)
        if (g.count > 0) kinds.push_back(g.element_id);
    std::sort(kinds.begin(), kinds.end());
    kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
    m_pairs.clear();
    m_choice->Clear();
    m_choice->Append(c_all_pairs);
    int keep = 0;
    // Each unordered pair once (j starts at i): kinds {1, 3} give (1,1), (1,3), (3,3) as entries 1
    // to 3. When the remembered pair is gone, keep stays 0 and All pairs is shown.
    for (size_t i = 0; i < kinds.size(); ++i)
        for (size_t j = i; j < kinds.size(); ++j) {
            m_pairs.emplace_back(kinds[i], kinds[j]);
            m_choice->Append(PairName(kinds[i], kinds[j]));
            if (m_pairs.back() == shown) keep = int(m_pairs.size());
        }
    Show(keep);
}

void DistancePage::Show(int i) {
    // With 3 pairs, entries 0 to 3 are valid; 4 or -1 falls back to 0, All pairs.
    if (i < 0 || i > int(m_pairs.size())) i = 0;
    m_choice->SetSelection(i);
    const bool pair = i > 0;
    const std::pair<int, int> p = pair ? m_pairs[size_t(i - 1)] : std::make_pair(-1, -1);
    if (i != m_shown || !pair) {
        // A g(r) of another pair stays out of sight until this one's first sample.
        Plotter::Set(c_series_pair_distance, {}, {});
    }
    // All pairs sets both kinds to -1.
    m_controller.m_observables.pair_kind_a = p.first;
    m_controller.m_observables.pair_kind_b = p.second;
    m_shown = i;
    m_note->SetLabel(pair ? c_g_note : c_counts_note);
    m_plot->SetAxisNames("Distance (A)", pair ? "g(r)" : "Pairs");
    m_plot->ShowSeries(0, pair ? c_series_pair_distance : c_series_distance,
                       pair ? "g(r) " + PairName(p.first, p.second) : wxString("Distribution"));
    Layout();
}

void DistancePage::OnChoice(wxCommandEvent& e) { Show(e.GetSelection()); }

std::vector<int> DistancePage::Series() const {
    // The id of the series the chart draws now, which depends on whether a pair is chosen.
    return {m_shown > 0 ? int(c_series_pair_distance) : int(c_series_distance)};
}
