// The main frame: owns the simulation controller, the control pages, the 3D view, the plot pages,
// the log and the refresh timer. Every handler runs on the GUI thread.
#pragma once
#include <memory>
#include <wx/wx.h>
#include <wx/notebook.h>
#include <wx/tglbtn.h>
#include "App/composition_page.h"
#include "App/draw_budget.h"
#include "App/frame_ids.h"
#include "App/recorder.h"
#include "App/setup_document.h"
#include "App/simulation_page.h"
#include "App/timeline_bar.h"
#include "Engine/plotter.h"
#include "Engine/run_status.h"
#include "Engine/timeline.h"
#include "Engine/world_controller.h"

struct Overlaps;
class DistancePage;
class View2D;
class DiffusionPage;
class View3D;
class PrefDialog;
class ReachPanel;
class RunStatusBar;
class SpeedsPage;


class BaseController : public wxFrame,
                       public CompositionPage::Host,
                       public SetupDocument::Host,
                       public TimelineBar::Host {
public:
    BaseController(wxWindow* parent, int id, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style);
    ~BaseController() override;

    static wxString mv_version;

    // Frame (menu, about, exit, close box).
    wxMenuBar* NewMenuBar(int);
    void OnAbout(wxCommandEvent& e);
    void OnExit(wxCommandEvent& e);
    void OnClose(wxCloseEvent& e);
    void OnPreferences(wxCommandEvent& e);
    // Setup files (setup_document.h).
    void OnNew(wxCommandEvent& e);
    void OnOpen(wxCommandEvent& e);
    void OnOpenExample(wxCommandEvent& e);
    void OnSave(wxCommandEvent& e);
    void OnSaveAs(wxCommandEvent& e);
    // State files (Files/state_file.h): the setup with the run's state, between runs.
    void OnSaveState(wxCommandEvent& e);
    void OnSaveStateAs(wxCommandEvent& e);
    void StateShown() override;
    bool PastState(RunState& state) override;
    // Data out (View/plot_export.h).
    void OnExportPlots(wxCommandEvent& e);
    void OnSaveSnapshot(wxCommandEvent& e);
    void OnMakeMovie(wxCommandEvent& e);
    void OnExportLammps(wxCommandEvent& e);
    // Run menu (the page's buttons as keyboard commands) and View menu (3D view aids).
    void OnRunStart(wxCommandEvent& e);
    void OnRunRevert(wxCommandEvent& e);
    void OnRunRecord(wxCommandEvent& e);
    void OnViewBox(wxCommandEvent& e);
    void OnViewLegend(wxCommandEvent& e);
    void OnViewReset(wxCommandEvent& e);
    void OnViewFit(wxCommandEvent& e);
    // Run status in the status bar (run_status.h), refreshed on every timer tick.
    void ShowRunStatus() override;
    // The plot pages redrawn from the store.
    void UpdatePlots();
    RunStatusBar* m_status_bar = nullptr;
    RunStatus m_run_status;
    // The 3D view's redraws while a run goes take at most this share of the window's thread.
    DrawBudget m_view_budget{0.3};
    View2D* m_energy_plot = nullptr;
    View2D* m_pressure_plot = nullptr;
    DiffusionPage* m_diffusion_page = nullptr;
    SpeedsPage* m_speeds_plot = nullptr;
    DistancePage* m_dist_page = nullptr;  // the Distance page; its chart is m_dist_plot
    // Opens a setup file given on the command line.
    bool OpenSetup(const wxString& path);
    std::unique_ptr<SetupDocument> m_document;
    // The parts of the window a setup document works on.
    SetupDocument::Parts DocumentParts();
    wxArrayString m_example_paths;  // File > Open Example, in menu order
    void LoadPreferences(PrefDialog& d);

    // Run control.
    // Copies the Simulation page into the controller. Returns false, changing nothing, when a run
    // length, box size or temperature would make the run meaningless or corrupt it.
    bool InitSimParam();
    void OnSimInitBtn(wxCommandEvent& e);
    void OnTglBtn(wxCommandEvent& e);
    void Start();
    void Stop();
    void OnResetBtn(wxCommandEvent& e);
    void OnTimer(wxTimerEvent& e);
    // A run the guard stopped (run_guard.h): the message, and its report in the log and a dialog.
    wxString HaltText() const;
    void ReportHalt();
    // Overlapping particles (relax.h): asked about at Start (Relax, Run as is, Cancel; false for
    // Cancel), relaxed from the menu between runs.
    bool AskAboutOverlaps();
    void Relax(const Overlaps& o);
    void OnRelax(wxCommandEvent& e);
    void InitSimulation();

    // Movie recording (recorder.h): the Record button and the frames the run waits for.
    void OnRecordBtn(wxCommandEvent& e);
    // Asks for the movie directory, starting at `path`; true with the chosen path when confirmed.
    virtual bool AskRecordDir(wxString& path);
    // Saves the frame the run waits for and releases the run; a frame that cannot be written
    // turns recording off and says which file failed and why.
    void SavePendingFrame();

    // The timeline (Engine/timeline.h, App/timeline_bar.h): the kept moments of the run, shown
    // under the 3D view.
    Timeline m_timeline;
    TimelineBar* m_timeline_bar = nullptr;
    void MomentShown(bool plots_cut) override;

    // Text of the time label for controller time t.
    static wxString TimeText(double t);

    // The pages and the roster tell the frame (CompositionPage::Host, SetupDocument::Host).
    void Log(const wxString& line) override;
    void CompositionChanged() override;
    void SetupShown(bool run_set) override;

    bool m_sim_param_set;
    bool m_phys_param_set;
    bool m_stopped;
    // The timer has already seen the run ended (true at start-up, cleared by a running tick and
    // by Start, so a run that ends before the first tick is still noticed).
    bool m_timer_idle;
    WorldController m_controller;
    View2D* m_temp_plot;
    View2D* m_dist_plot;
    View3D* m_view3d;
    wxTimer m_timer;
    wxPanel* m_ctrl_panel;
    wxToggleButton* m_start_btn;
    wxButton* m_revert_btn;
    wxStaticText* m_time_text;
    wxNotebook* m_ctrl_book;
    SimulationPage* m_sim_panel;
    CompositionPage* m_phys_panel;
    ReachPanel* m_reach_panel = nullptr;  // picking, pulling, heating (reach_panel.h)
    wxTextCtrl* m_log;
    std::unique_ptr<Recorder> m_recorder;
    Plotter m_plotter;

private:
    wxSizer* ViewColumn();
    void ControlColumn();
    void WirePages();
    // False, after saying why, while a run is going (setups change between runs only).
    bool RefuseWhileRunning();
    void ShowError(const wxString& message, const wxString& caption);
    // A new composition, a revert or an opened setup: the next run starts from 0, and the time
    // shown, the plots, the status, the view and the toggle say so at once.
    void ResetTimeAndPlots();

    wxDECLARE_EVENT_TABLE();
};
