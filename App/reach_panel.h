// Reaching into a run from the window: the particle picked in the 3D view (outlined, described in
// the status bar), the pull of a Ctrl+drag handed to the run, and heating or cooling a group, the
// whole system or the region around the picked particle at a set rate. The run does the work
// (Engine/reach.h); this box only turns what the user does into those actions.
#pragma once
#include <functional>
#include <string>
#include <wx/wx.h>
#include "View/View3D.h"

class WorldController;
class wxToggleButton;

class ReachPanel : public wxPanel, public View3D::Reacher {
public:
    // Radius of the region "Around the picked particle" heats: the particle and its first two
    // shells of neighbours in a liquid or crystal.
    static constexpr float c_heat_radius = 10.0f;  // angstrom
    // Rates the field takes, K/ps.
    static constexpr double c_min_rate = 0.1, c_max_rate = 100000;

    ReachPanel(wxWindow* parent, WorldController& c, View3D& view, std::function<void(const wxString&)> log);

    // View3D::Reacher.
    void Picked(int particle) override;
    void PullTo(const double target[3]) override;
    void PullEnd() override;

    // The picked particle as the status bar describes it now (empty: none picked).
    std::string PickedText();
    // A new roster, a revert or an opened setup: nothing picked, pulled or heated, and the heating
    // choice lists the groups as they are now.
    void Reset();
    // The run stopped: the pull and the heating end (Restart starts without them).
    void Stopped();

    // Heat and Cool: reads the rate and hands the heating to the run (or stops it).
    void OnHeat(wxCommandEvent& e);
    // A new target or rate while heating applies at once.
    void OnHeatSettings(wxCommandEvent& e);

    wxChoice* m_target;
    wxTextCtrl* m_rate;
    wxToggleButton* m_heat;
    wxToggleButton* m_cool;

private:
    // Hands the heating the buttons ask for to the run; false (buttons released) after saying
    // why when the rate or the target cannot be used.
    bool ApplyHeating();
    void StopHeating();

    WorldController& m_controller;
    View3D& m_view;
    std::function<void(const wxString&)> m_log;
    int m_picked = -1;
    bool m_pulling = false;
    bool m_told_stopped = false;  // "pulling works while the run goes" said for this drag
    std::string m_last_text;      // while the run has not handed over the new pick's look yet
};
