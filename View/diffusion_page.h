// The Diffusion page: each kind's mean-square displacement against time, the self-diffusion
// coefficient from its slope, and the choice of origin (time zero or each Start).
#pragma once
#include <string>
#include <vector>
#include <wx/panel.h>

class View2D;
class WorldController;
class wxChoice;
class wxStaticText;

class DiffusionPage : public wxPanel {
public:
    DiffusionPage(wxWindow* parent, WorldController& controller);
    // Refreshes the chart and the coefficients (the window's timer).
    void Update();
    // A run is about to start: with the origin at each Start, the series start over.
    void BeforeStart();
    // The coefficients line as shown: "D (1e-9 m^2/s): Ar 2.31, H2O 0.85".
    static std::string CoefficientsText();

    View2D* m_plot;
    wxChoice* m_origin;
    wxStaticText* m_coefficients;

private:
    void OnOrigin(wxCommandEvent& e);
    WorldController& m_controller;
};

// The store's series the page shows and exports, one per kind.
std::vector<int> DiffusionSeries();
