// The main frame: owns the simulation controller, the control pages, the 3D view, the plot pages,
// the log and the refresh timer. Every handler runs on the GUI thread.
#pragma once
#include <memory>
#include <wx/wx.h>
#include <wx/checklst.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>
#include "H/smart_ptr.h"
#include "App/distribution_panel.h"
#include "Engine/plotter.h"
#include "App/draw_budget.h"
#include "Engine/run_status.h"
#include "App/setup_document.h"
#include "Engine/world_controller.h"

struct Overlaps;
class View2D;
class View3D;
class PrefDialog;
class RunStatusBar;

// Window ids of the frame's controls and commands (tests send events by them).
enum FrameId {
    ID_CTRL_PANEL = 299,
    ID_START = 300,
    ID_REVERT = 301,
    ID_TIME_TEXT = 302,
    ID_CTRL_BOOK = 303,
    ID_SET = 305,
    ID_TIME_CTRL = 306,
    ID_THREADS = 307,
    ID_PROCS = 308,
    ID_THERMOSTAT = 309,
    ID_TEMP_SLIDER = 310,
    ID_TEMP_TEXT = 311,
    ID_ATOM_CHOICE = 312,
    ID_NUM_CTRL = 313,
    ID_DISTR_BOOK = 314,
    ID_LOC_PAGE = 315,
    ID_LOC_FUNC = 316,
    ID_VEL_PAGE = 324,
    ID_VEL_FUNC = 325,
    ID_ADD = 327,
    ID_CHANGE = 328,
    ID_DELETE = 329,
    ID_ATOM_LIST = 330,
    ID_RECORD = 331,
    ID_TIMER = 334,
    ID_EXIT = 336,
    ID_RELAX = 337,
    ID_RELAX_BTN = 338,
    ID_NEW = 339,
    ID_OPEN = 340,
    ID_SAVE = 341,
    ID_SAVE_AS = 342,
    ID_EXPORT_PLOTS = 343,
    ID_SAVE_SNAPSHOT = 344,
    ID_MAKE_MOVIE = 345,
    ID_EXPORT_LAMMPS = 346,
    ID_RUN_START = 347,   // Run menu: the Start toggle, Revert and Record as commands
    ID_RUN_REVERT = 348,
    ID_RUN_RECORD = 349,
    ID_EXAMPLE_FIRST = 350,  // File > Open Example, one id per shipped example
    ID_EXAMPLE_LAST = 369,
    ID_VIEW_BOX = 370,  // View menu
    ID_VIEW_LEGEND = 371,
    ID_VIEW_RESET = 372,
    ID_VIEW_FIT = 373,
    ID_PREF_DIALOG = 5108
};

// Leading numeric part of a text, as strtod reads it; 0 when there is none. How the Simulation
// page reads its fields.
double ParseDouble(const wxString& s);

class BaseController : public wxFrame {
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
    void ShowRunStatus();
    // The plot pages redrawn from the store.
    void UpdatePlots();
    RunStatusBar* m_status_bar = nullptr;
    RunStatus m_run_status;
    // The 3D view's redraws while a run goes take at most this share of the window's thread.
    DrawBudget m_view_budget{0.3};
    View2D* m_energy_plot = nullptr;
    // Opens a setup file given on the command line.
    bool OpenSetup(const wxString& path);
    std::unique_ptr<SetupDocument> m_document;
    wxArrayString m_example_paths;  // File > Open Example, in menu order
    void LoadPreferences(PrefDialog& d);

    // Run control.
    wxPanel* SimControlPanel(wxWindow* parent, int);
    // Copies the Simulation page into the controller. Returns false, changing nothing, when a run
    // length, box size or temperature would make the run meaningless or corrupt it.
    bool InitSimParam();
    void OnSimInitBtn(wxCommandEvent& e);
    void OnSysCtrlChoice(wxCommandEvent& e);
    void OnSysTempText(wxCommandEvent& e);
    void OnSysTempSlider(wxCommandEvent& e);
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

    // System composition.
    wxWindow* PhysControlPanel(wxWindow* parent, int);
    void LoadDistrLists();
    wxWindow* LocFuncPanel(wxWindow* parent);
    wxWindow* VelFuncPanel(wxWindow* parent);
    void GenDefaultLocFuncPanel();
    void GenDefaultVelFuncPanel();
    wxString GenListBoxItem();
    ParticleGroup ComposedGroup() const;
    void OnAtomSetBtn(wxCommandEvent& e);
    void OnAtomEditBtn(wxCommandEvent& e);
    void OnAtomDelBtn(wxCommandEvent& e);
    void OnListbox(wxCommandEvent& e);
    void OnAtomCheck(wxCommandEvent& e);
    void OnAtomLocFuncChoice(wxCommandEvent& e);
    void OnAtomVelFuncChoice(wxCommandEvent& e);

    // Movie recording.
    void OnRecordBtn(wxCommandEvent& e);
    // Asks for the movie directory, starting at `path`; true with the chosen path when confirmed.
    virtual bool AskRecordDir(wxString& path);
    // Saves the view as the next frame with its rows in frames.csv and trajectory.xyz. Returns
    // the failure ("PATH: cannot be written (reason)"), empty when every file was written.
    wxString SaveFrame() const;
    // Draws the state the run holds at its record point, with its clock, saves it as the next
    // frame and releases the run. Only while the run waits for that frame. A frame that cannot be
    // written turns recording off (the run goes on) and says which file failed and why.
    void SavePendingFrame();
    // Number of the next movie image: counts for the life of the process.
    static int s_frame_id;
    // Last chosen movie directory, with a trailing "/"; the chooser opens there.
    static wxString s_dir_curr;

    // Text of the time label for controller time t.
    static wxString TimeText(double t);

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
    wxPanel* m_sim_panel;
    wxWindow* m_phys_panel;
    wxTextCtrl* m_log;
    wxArrayString m_atom_names;
    wxArrayString m_loc_func_names;
    wxArrayString m_vel_func_names;
    H::smart_ptr<VelocityPanel> m_vel_distr;
    H::smart_ptr<LocationPanel> m_loc_distr;
    Plotter m_plotter;

    // Simulation page.
    wxButton* m_set_btn;
    wxTextCtrl* m_time_ctrl;
    wxSpinCtrl* m_threads_spin;
    wxSpinCtrl* m_procs_spin;
    wxTextCtrl* m_wall_x_ctrl;
    wxTextCtrl* m_wall_y_ctrl;
    wxTextCtrl* m_wall_z_ctrl;
    wxChoice* m_thermostat_choice;
    wxTextCtrl* m_temp_ctrl;
    wxSlider* m_temp_slider;
    wxButton* m_record_btn;

    // Physical val. page.
    wxChoice* m_atom_choice;
    wxTextCtrl* m_num_ctrl;
    wxNotebook* m_distr_book;
    wxPanel* m_loc_page;
    wxPanel* m_vel_page;
    wxChoice* m_loc_func_choice;
    wxChoice* m_vel_func_choice;
    wxWindow* m_loc_func_panel;
    wxWindow* m_vel_func_panel;
    wxButton* m_add_btn;
    wxButton* m_change_btn;
    wxButton* m_delete_btn;
    wxCheckListBox* m_atom_list;

private:
    friend class SetupDocument;
    // False, after saying why, while a run is going (setups change between runs only).
    bool RefuseWhileRunning();
    // Reads both distribution forms; a refused value is shown, its page and tab come to the front
    // and its field gets the focus (false).
    bool ReadForms();
    // Shows a refused Simulation page value the same way; returns false.
    bool RefuseSimField(wxTextCtrl* field, const wxString& message);
    void FocusField(wxWindow* field);
    void ShowError(const wxString& message, const wxString& caption);
    void ResetTimeAndPlots();
    void ReplaceLocPanel(LocationPanel* distr);
    void ReplaceVelPanel(VelocityPanel* distr);
    void RelayoutPhysPage();
    void SwapForm(wxPanel* page, wxWindow*& form, wxWindow* fresh);

    wxDECLARE_EVENT_TABLE();
};
