// The "Distance" page: the histogram of all pair distances, or g(r) of one pair of kinds chosen
// above the chart ("Na-Cl", "O-O" for water with water, ...). The choice goes to the run through
// the controller's Observables.
#pragma once
#include <utility>
#include <vector>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/stattext.h>

class View2D;
class WorldController;

class DistancePage : public wxPanel {
public:
    DistancePage(wxWindow* parent, WorldController& c);
    View2D* Plot() const { return m_plot; }
    // Lists "All pairs" and every pair of the kinds in the roster, keeping the pair shown when
    // its kinds are still there (else back to all pairs).
    void ListPairs();
    // Shows item i of the choice (0 all pairs).
    void Show(int i);
    // The store ids the chart shows now.
    std::vector<int> Series() const;
    // "Na-Cl", "O-O": the pair's name, water by its oxygen.
    static wxString PairName(int a, int b);

    wxChoice* m_choice;
    wxStaticText* m_note;

private:
    void OnChoice(wxCommandEvent& e);

    WorldController& m_controller;
    View2D* m_plot;
    std::vector<std::pair<int, int> > m_pairs;  // element ids of items 1, 2, ...
    int m_shown = 0;
};
