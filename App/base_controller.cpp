// The main frame: start-up, layout, menu, log, exit; run control; system composition; movie
// recording; preferences.
#include "App/base_controller.h"
#include <wx/dir.h>
#include <wx/filename.h>
#include <cmath>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <wx/datetime.h>
#include <wx/dirdlg.h>
#include <wx/statline.h>
#include <wx/sysopt.h>
#include "Files/atomic_file.h"
#include "App/page_tools.h"
#include "App/distance_page.h"
#include "Files/lammps_export.h"
#include "Files/movie.h"
#include "Files/setup_file.h"
#include <wx/numdlg.h>
#include "View/plot_export.h"
#include "App/pref_dialog.h"
#include "App/reach_panel.h"
#include "App/timeline_bar.h"
#include "Engine/relax.h"
#include "Engine/run_guard.h"
#include "Model/atoms.h"
#include "Model/units.h"
#include "View/View2D.h"
#include "View/diffusion_page.h"
#include "View/pressure_page.h"
#include "View/View3D.h"
#include "View/energy_page.h"
#include "View/speeds_page.h"
#include "View/run_status_bar.h"
#include <chrono>

// The build's version, as --version prints it, with the label the About box has always shown.
wxString BaseController::mv_version = "Corvane " CORVANE_VERSION " beta";

namespace {
double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

// Nice steps between the window's thread and the run's threads.
const int c_engine_niceness = 10;

wxBEGIN_EVENT_TABLE(BaseController, wxFrame)
    EVT_MENU(ID_EXIT, BaseController::OnExit)
    EVT_MENU(wxID_EXIT, BaseController::OnExit)
    EVT_MENU(wxID_ABOUT, BaseController::OnAbout)
    EVT_MENU(wxID_PREFERENCES, BaseController::OnPreferences)
    EVT_MENU(ID_RELAX, BaseController::OnRelax)
    EVT_MENU(ID_NEW, BaseController::OnNew)
    EVT_MENU(ID_OPEN, BaseController::OnOpen)
    EVT_MENU_RANGE(ID_EXAMPLE_FIRST, ID_EXAMPLE_LAST, BaseController::OnOpenExample)
    EVT_MENU(ID_SAVE, BaseController::OnSave)
    EVT_MENU(ID_SAVE_AS, BaseController::OnSaveAs)
    EVT_MENU(ID_SAVE_STATE, BaseController::OnSaveState)
    EVT_MENU(ID_SAVE_STATE_AS, BaseController::OnSaveStateAs)
    EVT_MENU(ID_EXPORT_PLOTS, BaseController::OnExportPlots)
    EVT_MENU(ID_SAVE_SNAPSHOT, BaseController::OnSaveSnapshot)
    EVT_MENU(ID_MAKE_MOVIE, BaseController::OnMakeMovie)
    EVT_MENU(ID_EXPORT_LAMMPS, BaseController::OnExportLammps)
    EVT_MENU(ID_RUN_START, BaseController::OnRunStart)
    EVT_MENU(ID_RUN_REVERT, BaseController::OnRunRevert)
    EVT_MENU(ID_RUN_RECORD, BaseController::OnRunRecord)
    EVT_MENU(ID_VIEW_BOX, BaseController::OnViewBox)
    EVT_MENU(ID_VIEW_LEGEND, BaseController::OnViewLegend)
    EVT_MENU(ID_VIEW_RESET, BaseController::OnViewReset)
    EVT_MENU(ID_VIEW_FIT, BaseController::OnViewFit)
    EVT_BUTTON(ID_RELAX_BTN, BaseController::OnRelax)
    EVT_TIMER(ID_TIMER, BaseController::OnTimer)
    EVT_TOGGLEBUTTON(ID_START, BaseController::OnTglBtn)
    EVT_BUTTON(ID_REVERT, BaseController::OnResetBtn)
    EVT_BUTTON(ID_SET, BaseController::OnSimInitBtn)
    EVT_BUTTON(ID_RECORD, BaseController::OnRecordBtn)
    EVT_CLOSE(BaseController::OnClose)
wxEND_EVENT_TABLE()

BaseController::BaseController(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                               const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style), m_sim_param_set(false), m_phys_param_set(false),
      m_stopped(false), m_timer_idle(true), m_temp_plot(nullptr), m_dist_plot(nullptr), m_view3d(nullptr),
      m_timer(this, ID_TIMER), m_sim_panel(nullptr), m_phys_panel(nullptr) {
    // The engine yields to the window: drawing, input and the timer come first (see gui_smoothness
    // in bench/ for what this costs the engine).
    m_controller.m_thread_niceness = c_engine_niceness;
    m_controller.m_sample_watcher = &m_timeline;
    wxSystemOptions::SetOption("mac.textcontrol-use-mlte", 1);
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    SetMenuBar(NewMenuBar(0));

    wxBoxSizer* top = new wxBoxSizer(wxHORIZONTAL);
    // The left column first (it comes first in the window's tab order); its pages are filled in
    // once the 3D view they draw into exists.
    m_ctrl_panel = new wxPanel(this, ID_CTRL_PANEL, wxDefaultPosition, wxSize(256, -1), wxTAB_TRAVERSAL);

    wxSizer* right = ViewColumn();
    ControlColumn();
    top->Add(m_ctrl_panel, 0, wxEXPAND | wxALL, 5);
    top->Add(right, 1, wxEXPAND);
    WirePages();
    m_recorder.reset(new Recorder(m_controller, *m_view3d));

    m_status_bar = new RunStatusBar(this);
    SetStatusBar(m_status_bar);
    Tip(m_start_btn, "Start the run, stop it, or go on after a stop (Ctrl+R)");
    Tip(m_revert_btn, "Back to time 0: rebuild the particles from their distributions and empty the plots (Ctrl+Shift+R)");
    Tip(m_time_text, "Simulated time (ps)");

    SetSizer(top);
    Layout();
    top->Fit(this);

    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    InitSimulation();
    m_document.reset(new SetupDocument(DocumentParts()));
}

// The right column: the 3D view and the plot pages in a notebook, the heat/cool row, then the log.
wxSizer* BaseController::ViewColumn() {
    wxBoxSizer* right = new wxBoxSizer(wxVERTICAL);
    wxNotebook* views = new wxNotebook(this, -1);
    m_view3d = new View3D(views, -1, wxDefaultPosition, wxSize(640, 480), wxWANTS_CHARS, "View3D");
    m_view3d->m_key_hook = [this](int key, int modifiers) { return m_timeline_bar->Key(key, modifiers); };
    m_view3d->SetMinSize(wxSize(640, 480));
    views->AddPage(m_view3d, "3D View", true);
    // The plots point at the store's series, so it is sized once, before they exist.
    Plotter::Resize(c_series_count);
    m_temp_plot = new View2D(views, -1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_temp_plot->SetAxisNames("Time (ps)", "Temperature (K)");
    m_temp_plot->AddSeries(SeriesId("temperature.translational"), "Black: Trans. Temperature");
    m_temp_plot->AddSeries(SeriesId("temperature.rotational"), "Red:   Rot.   Temperature");
    AddPlotExport(m_temp_plot, {SeriesId("temperature.translational"), SeriesId("temperature.rotational")});
    views->AddPage(m_temp_plot, "Temperatue", false);
    m_dist_page = new DistancePage(views, m_controller);
    m_dist_plot = m_dist_page->Plot();
    AddPlotExport(m_dist_plot, [page = m_dist_page] { return page->Series(); });
    views->AddPage(m_dist_page, "Distance", false);
    m_energy_plot = NewEnergyPage(views);
    AddPlotExport(m_energy_plot, EnergySeries());
    views->AddPage(m_energy_plot, "Energy", false);
    // The Energy page draws the potential energy, which the force threads then sum on the plot
    // steps as they go.
    m_controller.m_sample_potential = true;
    m_speeds_plot = new SpeedsPage(views, m_controller);
    AddPlotExport(m_speeds_plot, SpeedsSeries());
    views->AddPage(m_speeds_plot, "Speeds", false);
    m_pressure_plot = NewPressurePage(views);
    AddPlotExport(m_pressure_plot, PressureSeries());
    views->AddPage(m_pressure_plot, "Pressure", false);
    m_diffusion_page = new DiffusionPage(views, m_controller);
    AddPlotExport(m_diffusion_page->m_plot, DiffusionSeries());
    views->AddPage(m_diffusion_page, "Diffusion", false);
    right->Add(views, 1, wxEXPAND | wxALL, 5);
    for (View2D* p : {m_temp_plot, m_energy_plot, m_pressure_plot, m_diffusion_page->m_plot}) p->EnableTimeMark();
    m_timeline_bar = new TimelineBar(this, m_timeline, m_controller, *this);
    right->Add(m_timeline_bar, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    // Under the views, outside the control pages (which are disabled while a run goes: reaching
    // in is for then).
    m_reach_panel = new ReachPanel(this, m_controller, *m_view3d, [this](const wxString& line) { Log(line); });
    m_view3d->SetReacher(m_reach_panel);
    right->Add(m_reach_panel, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    m_log = new wxTextCtrl(this, -1, wxEmptyString, wxDefaultPosition, wxSize(-1, 128), wxTE_MULTILINE | wxTE_READONLY);
    m_log->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_ACTIVEBORDER));
    right->Add(m_log, 0, wxEXPAND | wxALL, 5);

    return right;
}

// The left column: Start and Revert, the time, and the notebook with the two pages.
void BaseController::ControlColumn() {
    wxBoxSizer* left = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* run_row = new wxBoxSizer(wxHORIZONTAL);
    m_start_btn = new wxToggleButton(m_ctrl_panel, ID_START, "Start");
    run_row->Add(m_start_btn, 0, wxALL, 5);
    run_row->Add(64, 0);
    m_revert_btn = new wxButton(m_ctrl_panel, ID_REVERT, "Revert");
    m_revert_btn->Enable(false);
    run_row->Add(m_revert_btn, 0, wxALL, 5);
    left->Add(run_row, 0, wxALL, 5);
    m_time_text = new wxStaticText(m_ctrl_panel, ID_TIME_TEXT, "Time =      0.000 (psec.)");
    // Wide enough for every time the label can show: digits are wider than the spaces that pad
    // small times, so the initial text alone would clip the unit once the time grows.
    m_time_text->SetMinSize(m_time_text->GetTextExtent(TimeText(PsToEngine(8888888.888))) + wxSize(4, 0));
    left->Add(m_time_text, 0, wxALL | wxALIGN_RIGHT, 5);
    m_ctrl_book = new wxNotebook(m_ctrl_panel, ID_CTRL_BOOK);
    m_sim_panel = new SimulationPage(m_ctrl_book, m_controller);
    m_ctrl_book->AddPage(m_sim_panel, "Simulation", true);
    m_phys_panel = new CompositionPage(m_ctrl_book, m_controller, *m_view3d, *this);
    m_ctrl_book->AddPage(m_phys_panel, "Physical val.", false);
    left->Add(m_ctrl_book, 1, wxEXPAND | wxALL, 5);
    m_ctrl_panel->SetSizer(left);
    left->Layout();
    left->Fit(m_ctrl_panel);

}

void BaseController::WirePages() {
    // The pages' controls, wherever the event comes from: a click bubbles up from the page, and a
    // command sent to the frame by its id arrives here too.
    Bind(wxEVT_CHOICE, &SimulationPage::OnSysCtrlChoice, m_sim_panel, ID_THERMOSTAT);
    Bind(wxEVT_TEXT_ENTER, &SimulationPage::OnSysTempText, m_sim_panel, ID_TEMP_TEXT);
    Bind(wxEVT_SLIDER, &SimulationPage::OnSysTempSlider, m_sim_panel, ID_TEMP_SLIDER);
    Bind(wxEVT_BUTTON, &CompositionPage::OnAtomSetBtn, m_phys_panel, ID_ADD);
    Bind(wxEVT_BUTTON, &CompositionPage::OnAtomEditBtn, m_phys_panel, ID_CHANGE);
    Bind(wxEVT_BUTTON, &CompositionPage::OnAtomDelBtn, m_phys_panel, ID_DELETE);
    Bind(wxEVT_LISTBOX, &CompositionPage::OnListbox, m_phys_panel, ID_ATOM_LIST);
    Bind(wxEVT_CHECKLISTBOX, &CompositionPage::OnAtomCheck, m_phys_panel, ID_ATOM_LIST);
    Bind(wxEVT_CHOICE, &CompositionPage::OnAtomLocFuncChoice, m_phys_panel, ID_LOC_FUNC);
    Bind(wxEVT_CHOICE, &CompositionPage::OnAtomVelFuncChoice, m_phys_panel, ID_VEL_FUNC);
    Bind(wxEVT_TOGGLEBUTTON, &ReachPanel::OnHeat, m_reach_panel, ID_HEAT);
    Bind(wxEVT_TOGGLEBUTTON, &ReachPanel::OnHeat, m_reach_panel, ID_COOL);
    Bind(wxEVT_CHOICE, &ReachPanel::OnHeatSettings, m_reach_panel, ID_HEAT_TARGET);
    Bind(wxEVT_TEXT_ENTER, &ReachPanel::OnHeatSettings, m_reach_panel, ID_HEAT_RATE);
}

SetupDocument::Parts BaseController::DocumentParts() {
    return SetupDocument::Parts{*this, m_controller, *m_sim_panel, *m_phys_panel, *m_view3d, *this};
}

BaseController::~BaseController() {
    m_timer.Stop();
    // Release a run waiting for a frame, then stop it, before any window or the controller goes.
    if (m_controller.m_recording) m_recorder->Release();
    m_controller.Stop();
}

wxMenuBar* BaseController::NewMenuBar(int) {
    wxMenuBar* bar = new wxMenuBar;
    wxMenu* help = new wxMenu;
    help->Append(wxID_ABOUT, "&About...\tF1", "Show about dialog");
    help->Append(wxID_PREFERENCES, "Preferences...", "Preferences Dialog");
    bar->Append(help, "&Help");
    wxMenu* file = new wxMenu;
    file->Append(ID_NEW, "&New\tCtrl+N", "Start an empty setup");
    file->Append(ID_OPEN, "&Open...\tCtrl+O", "Open a setup file");
    wxMenu* examples = new wxMenu;
    const wxString dir = SetupDocument::ExamplesDir();
    wxArrayString found;
    if (!dir.empty()) wxDir::GetAllFiles(dir, &found, "*.cvn", wxDIR_FILES);
    found.Sort();
    m_example_paths.clear();
    for (size_t k = 0; k < found.size() && ID_EXAMPLE_FIRST + int(k) <= ID_EXAMPLE_LAST; ++k) {
        m_example_paths.Add(found[k]);
        examples->Append(ID_EXAMPLE_FIRST + int(k), wxFileName(found[k]).GetName(), found[k]);
    }
    file->AppendSubMenu(examples, "Open &Example", "Open one of the setups shipped with Corvane");
    file->Append(ID_SAVE, "&Save\tCtrl+S", "Save the setup");
    file->Append(ID_SAVE_AS, "Save &As...\tCtrl+Shift+S", "Save the setup under a new name");
    file->Append(ID_SAVE_STATE, "Save S&tate...", "Save the setup and the run as it is now, to continue it later");
    file->Append(ID_SAVE_STATE_AS, "Save State As...", "Save the setup and the run as it is now under a new name");
    file->AppendSeparator();
    file->Append(ID_EXPORT_PLOTS, "Export &Plot Data...", "Write every plotted series to one CSV table");
    file->Append(ID_SAVE_SNAPSHOT, "Save Snapshot (&XYZ)...", "Write the particles as they are now to an XYZ file");
    file->Append(ID_MAKE_MOVIE, "Make &Movie...", "Assemble recorded frames into an MP4 movie (needs ffmpeg)");
    file->Append(ID_EXPORT_LAMMPS, "Export for &LAMMPS...", "Write the system and its run as LAMMPS input, to run it on a cluster");
    file->AppendSeparator();
    file->Append(ID_EXIT, "e&Xit\tCtrl+Q", "");
    bar->Append(file, "File");
    wxMenu* edit = new wxMenu;
    edit->Append(wxNewId(), "&Cut\tALT-X", "");
    edit->Append(wxNewId(), "&Copy\tALT-C", "");
    bar->Append(edit, "&Edit");
    wxMenu* option = new wxMenu;
    option->Append(wxNewId(), "O&ption", "");
    option->Append(ID_RELAX, "&Relax Overlaps", "Move overlapping particles apart before a run");
    bar->Append(option, "&Option");
    // Shortcuts with Ctrl: plain keys belong to the fields being typed in.
    wxMenu* run = new wxMenu;
    run->Append(ID_RUN_START, "&Start / Stop\tCtrl+R", "Start the run, stop it, or go on after a stop");
    run->Append(ID_RUN_REVERT, "Re&vert\tCtrl+Shift+R", "Back to time 0 with freshly built particles");
    run->Append(ID_RUN_RECORD, "Re&cord\tCtrl+M", "Switch saving every recorded frame as a PNG on or off");
    bar->Append(run, "&Run");
    wxMenu* view = new wxMenu;
    view->AppendCheckItem(ID_VIEW_BOX, "Show &Box", "Draw the walls as a wire frame");
    view->AppendCheckItem(ID_VIEW_LEGEND, "Show &Legend", "Name the colour of every kind shown");
    view->Check(ID_VIEW_BOX, true);
    view->Check(ID_VIEW_LEGEND, true);
    view->AppendSeparator();
    view->Append(ID_VIEW_RESET, "&Reset View\tHome", "Back to the camera the view starts with");
    view->Append(ID_VIEW_FIT, "&Fit Box\tCtrl+B", "Aim at the box centre from where the whole box shows");
    bar->Append(view, "&View");
    return bar;
}

void BaseController::OnAbout(wxCommandEvent&) {
    wxMessageBox(mv_version + "\n" + "Written by the Corvane developers\n" + "Thanks for wxWidgets, \n" +
                     "mathplot, Loki and STL",
                 "About Corvane", wxOK | wxCENTRE, nullptr);
}

void BaseController::OnExit(wxCommandEvent&) {
    if (!m_controller.m_running) {
        Close(false);  // the close handler offers to save unsaved changes
        return;
    }
    wxMessageDialog ask(this, "Stop Simulation ?", "Simulation is still running.", wxYES_NO | wxNO_DEFAULT);
    if (ask.ShowModal() == wxID_YES) {
        Stop();
        Close(false);
    }
}

// The close box asks like "e&Xit" while a run is in progress; a close that cannot be refused
// stops the run. Either way the run's threads are gone before the controller is destroyed.
void BaseController::OnClose(wxCloseEvent& e) {
    if (m_controller.m_running) {
        if (e.CanVeto()) {
            wxMessageDialog ask(this, "Stop Simulation ?", "Simulation is still running.", wxYES_NO | wxNO_DEFAULT);
            if (ask.ShowModal() != wxID_YES) {
                e.Veto();
                return;
            }
        }
        Stop();
    }
    if (e.CanVeto() && m_document && !m_document->OfferToSave()) {
        e.Veto();
        return;
    }
    m_timer.Stop();
    Destroy();
}

bool BaseController::RefuseWhileRunning() {
    if (!m_controller.m_running) return true;
    ShowError("Stop the run first.", c_run_error);
    return false;
}

void BaseController::OnNew(wxCommandEvent&) {
    if (RefuseWhileRunning() && m_document->OfferToSave()) m_document->New();
}

void BaseController::OnOpen(wxCommandEvent&) {
    if (!RefuseWhileRunning() || !m_document->OfferToSave()) return;
    const wxString path = m_document->AskOpenPath();
    if (!path.empty()) m_document->Open(path);
}

void BaseController::OnOpenExample(wxCommandEvent& e) {
    const size_t k = size_t(e.GetId() - ID_EXAMPLE_FIRST);
    if (k >= m_example_paths.size() || !RefuseWhileRunning() || !m_document->OfferToSave()) return;
    // An example opens as a new, unnamed setup, so that Save never overwrites the shipped file.
    if (m_document->Open(m_example_paths[k])) m_document->Detach();
}

void BaseController::OnSave(wxCommandEvent&) { m_document->Save(); }
void BaseController::OnExportPlots(wxCommandEvent&) { AskAndExportAllSeries(this); }
// The particles change while a run goes; the snapshot is taken between runs.
void BaseController::OnSaveSnapshot(wxCommandEvent&) {
    if (RefuseWhileRunning()) AskAndSaveSnapshot(this, m_controller);
}
void BaseController::OnSaveAs(wxCommandEvent&) { m_document->SaveAs(); }

// State files: taken between runs; an opened one shows its run where it stood (SetupShown has
// reset the time and plots before), and Start goes on from there.
void BaseController::OnSaveState(wxCommandEvent&) {
    if (RefuseWhileRunning()) m_document->SaveState();
}
void BaseController::OnSaveStateAs(wxCommandEvent&) {
    if (RefuseWhileRunning()) m_document->SaveStateAs();
}
bool BaseController::PastState(RunState& state) { return m_timeline_bar->PastState(state); }

void BaseController::StateShown() {
    const wxString text = TimeText(m_controller.Time());
    m_time_text->SetLabel(text);
    m_view3d->ShowTime(text);
    m_view3d->ReDraw(m_controller);
    UpdatePlots();
    m_start_btn->SetLabel(m_controller.m_step > 0 ? "Restart" : "Start");
    m_revert_btn->Enable(true);
    ShowRunStatus();
}

// Recorded frames into an MP4 (Controller/movie.h): the directory, the frame rate, then ffmpeg.
void BaseController::OnMakeMovie(wxCommandEvent&) {
    const char* const caption = "Make Movie";
    if (FindFfmpeg().empty()) {
        wxMessageDialog(this, c_no_ffmpeg, caption, wxOK).ShowModal();
        return;
    }
    const wxString dir = wxDirSelector("Directory of the recorded frames", Recorder::s_dir_curr, wxDD_DEFAULT_STYLE, wxDefaultPosition, this);
    if (dir.empty()) return;
    const long fps = wxGetNumberFromUser("Frames per second of the movie", "Frame rate:", caption, 25, 1, 240, this);
    if (fps < 1) return;
    const std::string out = std::string(dir.utf8_str()) + "/movie.mp4";
    wxBusyCursor busy;
    const std::string failure = MakeMovie(std::string(dir.utf8_str()), int(fps), out);
    if (!failure.empty()) {
        wxMessageDialog(this, wxString::FromUTF8(failure.c_str()), caption, wxOK).ShowModal();
        return;
    }
    m_log->AppendText(wxString::Format("Movie %s is made at %ld frames/s.\n", wxString::FromUTF8(out.c_str()), fps));
}

// The particles as they are and the Simulation page's settings, as a LAMMPS run (lammps_export.h).
void BaseController::OnExportLammps(wxCommandEvent&) {
    const char* const caption = "Export for LAMMPS";
    if (!RefuseWhileRunning()) return;
    if (m_controller.m_groups.empty()) {
        wxMessageDialog(this, "There are no particles to export.", caption, wxOK).ShowModal();
        return;
    }
    RunSettings run;
    try {
        run = m_document->PageSettings();
    } catch (const SetupError& e) {
        wxMessageDialog(this, wxString::FromUTF8(e.what()), caption, wxOK).ShowModal();
        return;
    }
    const wxString dir = wxDirSelector("Directory for system.data and in.system", wxEmptyString, wxDD_DEFAULT_STYLE,
                                       wxDefaultPosition, this);
    if (dir.empty()) return;
    try {
        ExportLammps(m_controller, run, std::string(dir.utf8_str()));
    } catch (const std::runtime_error& e) {
        wxMessageDialog(this, wxString::FromUTF8(e.what()), caption, wxOK).ShowModal();
        return;
    }
    m_log->AppendText("The particles at " + TimeText(m_controller.Time()) + " are exported for LAMMPS to " + dir +
                      " (run: lmp -in in.system).\n");
}

bool BaseController::OpenSetup(const wxString& path) { return m_document->Open(path); }

// The Run menu does what the page's buttons do, and only when they could be pressed.
void BaseController::OnRunStart(wxCommandEvent&) {
    if (!m_start_btn->IsEnabled()) return;
    m_start_btn->SetValue(!m_start_btn->GetValue());
    wxCommandEvent e(wxEVT_TOGGLEBUTTON, ID_START);
    e.SetInt(m_start_btn->GetValue());
    OnTglBtn(e);
}

void BaseController::OnRunRevert(wxCommandEvent& e) {
    if (m_revert_btn->IsEnabled()) OnResetBtn(e);
}

void BaseController::OnRunRecord(wxCommandEvent& e) {
    if (m_sim_panel->CanRecord()) OnRecordBtn(e);
}

void BaseController::OnViewBox(wxCommandEvent& e) { m_view3d->ShowBox(e.IsChecked()); }
void BaseController::OnViewLegend(wxCommandEvent& e) { m_view3d->ShowLegend(e.IsChecked()); }
void BaseController::OnViewReset(wxCommandEvent&) { m_view3d->ResetView(); }
void BaseController::OnViewFit(wxCommandEvent&) { m_view3d->FitBox(); }

void BaseController::ShowRunStatus() {
    m_status_bar->Show(m_run_status.Update(m_controller, WallSeconds()));
    m_status_bar->ShowViewing(std::string(m_timeline_bar->ViewingText().utf8_str()));
    m_status_bar->ShowPicked(m_reach_panel->PickedText());
}

void BaseController::ShowError(const wxString& message, const wxString& caption) {
    wxMessageDialog(this, message, caption, wxOK).ShowModal();
}

wxString BaseController::TimeText(double t) {
    return wxString::Format("Time = %10.3f (psec.)", EngineToPs(t));
}

// ---------------------------------------------------------------------------------------------
// Run control

bool BaseController::InitSimParam() {
    RunSettings r;
    if (!m_sim_panel->Read(r)) return false;
    m_controller.m_end_time = PsToEngineTime(r.length_ps);
    m_controller.m_num_threads = r.threads;
    m_controller.m_box_x = float(r.box[0]);
    m_log->AppendText(wxString::Format("Bounding Box Max. X : %.2f / ", r.box[0]));
    m_controller.m_box_y = float(r.box[1]);
    m_log->AppendText(wxString::Format("Y : %.2f / ", r.box[1]));
    m_controller.m_box_z = float(r.box[2]);
    m_log->AppendText(wxString::Format("Z : %.2f\n", r.box[2]));
    m_controller.SetThermostat(r.thermostat);
    m_controller.SetTemperature(float(r.temperature_K / 300));
    m_sim_param_set = true;
    m_log->AppendText("Total Time to simulate is " + m_sim_panel->LengthText() +
                      wxString::Format(" (psec) with %d threads\n", m_controller.m_num_threads));
    return true;
}

// Set also refuses a box that leaves composed particles outside: the walls would squash them.
// (Revert applies the page before it rebuilds the particles, and a halted run's particles are
// rebuilt by Revert anyway, so the check belongs to Set alone.)
void BaseController::OnSimInitBtn(wxCommandEvent&) {
    if (m_controller.m_halt == 0 && !m_controller.m_running) {
        const RunSettings typed = m_sim_panel->Fields();
        float box[3];
        for (int a = 0; a < 3; ++a) box[a] = float(typed.box[a]);
        const BoxOutside out = FindOutsideBox(m_controller, box[0], box[1], box[2]);
        // A wall that is not positive is InitSimParam's to refuse, with its own message.
        if (out.particle >= 0 && box[out.axis] > 0) {
            m_sim_panel->Refuse(SimulationPage::Field(SimulationPage::c_box_x + out.axis),
                                wxString::FromUTF8(DescribeOutside(m_controller, out).c_str()));
            return;
        }
    }
    // The view shows the new walls at once (and, until the user moves the camera, fits them).
    if (InitSimParam() && !m_controller.m_running) m_view3d->ReDraw(m_controller);
}

void BaseController::OnTglBtn(wxCommandEvent&) {
    if (!m_start_btn->GetValue()) {
        Stop();
        return;
    }
    if (!m_phys_param_set || !m_sim_param_set) {
        // One message with everything that is missing and what to press for it.
        wxString message;
        if (!m_phys_param_set) message = "Physical Parameters are not set: add a group of particles on the Physical val. page.";
        if (!m_sim_param_set)
            message += wxString(message.empty() ? "" : "\n") +
                       "Simulation Parameters are not set: press Set on the Simulation page.";
        ShowError(message, c_run_error);
        m_ctrl_book->SetSelection(m_phys_param_set ? 0 : 1);
        m_start_btn->SetValue(false);
    } else {
        Start();
    }
}

void BaseController::Start() {
    if (!m_timeline_bar->BranchBeforeStart()) {
        m_start_btn->SetValue(false);
        return;
    }
    if (!(m_controller.m_step < m_controller.EndStep())) {
        m_start_btn->SetValue(false);
        ShowError(wxString::Format("The run length of %s psec. is reached. To go on, raise Time to Simulate and press "
                                   "Set; to run again from the start, press Revert.",
                                   m_sim_panel->LengthText()),
                  c_run_error);
        return;
    }
    if (m_controller.m_halt != 0) {  // the particles are still those of the halted run
        ShowError(HaltText(), c_run_error);
        m_start_btn->SetValue(false);
        return;
    }
    if (!AskAboutOverlaps()) {
        m_start_btn->SetValue(false);
        return;
    }
    const wxString started_at = wxDateTime::Now().Format("%c");
    m_phys_panel->ApplyVisibility();
    m_diffusion_page->BeforeStart();
    m_timeline.RunStarting(m_controller);
    if (!m_controller.Start()) {
        ShowError("The simulation could not be started: too few system resources for its threads.", c_run_error);
        m_start_btn->SetValue(false);
        return;
    }
    // Logged only once the run really goes: a start that failed is not a start.
    m_log->AppendText("The Simulation start now (" + started_at + ")\n");
    m_log->AppendText(wxString::Format("Time step is %.2f (fsec) with %d particles\n",
                                       double(m_controller.m_dt) * double(c_t0) * 1e15, m_controller.GetNumParticles()));
    m_run_status.Begin(m_controller, WallSeconds());
    m_view_budget.Reset();
    m_stopped = false;
    m_timer_idle = false;
    m_start_btn->SetLabel("Stop");
    m_revert_btn->Enable(false);
    m_ctrl_book->Enable(false);
    m_timeline_bar->FollowRun();
    m_ctrl_panel->Update();
}

void BaseController::Stop() {
    if (m_controller.m_recording) {
        if (!m_controller.IsDrawn()) SavePendingFrame();
        m_recorder->Release();
    }
    m_controller.Stop();
    m_timeline.RunStopped(m_controller);
    m_timeline_bar->FollowRun();
    m_reach_panel->Stopped();
    m_stopped = true;
    m_log->AppendText("The Simulation is stopped (" + wxDateTime::Now().Format("%c") + ")\n");
    m_start_btn->SetLabel("Restart");
    m_revert_btn->Enable(true);
    m_ctrl_book->Enable(true);
    m_start_btn->SetValue(false);
}

void BaseController::OnResetBtn(wxCommandEvent&) {
    InitSimParam();
    m_controller.UpdateAtoms();
    ResetTimeAndPlots();
}

void BaseController::OnTimer(wxTimerEvent&) {
    // Before anything else: a run that has ended shows its final figures before a halt's dialog.
    ShowRunStatus();
    if (m_controller.m_running) {
        // A pending frame first, while the run still waits at its record point: drawn after the
        // run moved on, the picture and its time text would belong to some later moment.
        const bool saved = m_controller.m_recording && !m_controller.IsDrawn();
        if (saved) SavePendingFrame();
        const wxString text = TimeText(m_controller.Time());
        m_time_text->SetLabel(text);
        // Repaint the label now: with a busy engine and software OpenGL the toolkit would
        // otherwise put it off until the run ends.
        m_time_text->Update();
        // (else the view already shows the frame just saved); a large scene is drawn less often
        // than the timer ticks, so that drawing it does not starve the run.
        const double now = WallSeconds();
        if (!saved && m_view_budget.Due(now)) {
            m_view3d->ShowTime(text);
            m_view3d->ReDraw(m_controller);
            m_view_budget.Spent(now, WallSeconds());
        }
        UpdatePlots();
        m_timeline_bar->FollowRun();
        m_timer_idle = false;
    } else if (!m_timer_idle) {
        const wxString text = TimeText(m_controller.Time());
        if (!m_stopped) Stop();  // the run ended by itself
        m_view3d->ShowTime(text);
        m_view3d->ReDraw(m_controller);
        m_time_text->SetLabel(text);
        UpdatePlots();
        // Idle before the dialog: ticks that come while it is open have nothing left to do.
        m_timer_idle = true;
        if (m_controller.m_halt != 0) ReportHalt();
    }
}

void BaseController::UpdatePlots() {
    for (View2D* p : {m_temp_plot, m_dist_plot, m_energy_plot, m_pressure_plot}) p->m_plot->UpdateAll();
    m_speeds_plot->m_plot->UpdateAll();
    m_diffusion_page->Update();
}

bool BaseController::AskAboutOverlaps() {
    const Overlaps o = FindOverlaps(m_controller);
    if (o.pairs == 0) return true;
    wxMessageDialog ask(this,
                        DescribeOverlaps(m_controller, o) +
                            " are closer than their force laws allow; a run from here would blow up.\n"
                            "Relax them first (only those particles move apart, in small steps), run as is, or cancel?",
                        "Overlapping particles", wxYES_NO | wxCANCEL | wxYES_DEFAULT);
    ask.SetYesNoCancelLabels("Relax", "Run as is", "Cancel");
    const int answer = ask.ShowModal();
    if (answer == wxID_CANCEL) return false;
    if (answer == wxID_YES) Relax(o);
    return true;
}

void BaseController::Relax(const Overlaps& o) {
    const std::string what = DescribeOverlaps(m_controller, o);
    const int steps = RelaxOverlaps(m_controller);
    const Overlaps left = FindOverlaps(m_controller);
    wxString line = wxString::Format("Relaxed %s in %d steps.", what, steps);
    if (left.pairs > 0) line += wxString::Format(" %d still overlap.", left.pairs);
    m_log->AppendText(line + "\n");
    // The particles moved outside any run: the kept moments no longer lead to them.
    m_timeline_bar->Forget();
    m_view3d->ReDraw(m_controller);
}

void BaseController::OnRelax(wxCommandEvent&) {
    if (m_controller.m_running) return;  // only between runs
    const Overlaps o = FindOverlaps(m_controller);
    if (o.pairs == 0) {
        m_log->AppendText("No particles overlap.\n");
        return;
    }
    Relax(o);
}

wxString BaseController::HaltText() const {
    return wxString::Format("The simulation stopped itself at %.3f psec: %s. Likely cause: overlapping particles "
                            "or too large a time step. Revert rebuilds the particles.",
                            EngineToPs(m_controller.m_stop_time),
                            RunHaltCause(RunHalt(m_controller.m_halt.load())));
}

void BaseController::ReportHalt() {
    const wxString text = HaltText();
    m_log->AppendText(text + "\n");
    ShowError(text, c_run_error);
}

void BaseController::InitSimulation() {
    m_timer.Start(33, wxTIMER_CONTINUOUS);
    PrefDialog d(this, ID_PREF_DIALOG, "Preferences");
    d.LoadValues();
    LoadPreferences(d);
}

// ---------------------------------------------------------------------------------------------
// Preferences

void BaseController::OnPreferences(wxCommandEvent&) {
    PrefDialog d(this, ID_PREF_DIALOG, "Preferences");
    if (d.ShowModal() == wxID_OK) LoadPreferences(d);
}

void BaseController::LoadPreferences(PrefDialog& d) {
    m_controller.m_plot_interval = d.GetPlotInterval();
    float r = d.GetRecordInterval();
    // A stored interval of zero or less would ask for a frame in every step for ever.
    if (!(r > 0)) r = 1.0f;
    m_controller.m_record_interval = float(double(r) * 1e-12 / c_t0);
    m_controller.m_reach.SetSpring(d.GetDragSpring());
    m_timeline_bar->SetBudget(size_t(d.GetTimelineMiB()) << 20);
    m_log->AppendText(wxString::Format("Plot Interval is %d\n", d.GetPlotInterval()));
    m_log->AppendText(wxString::Format("Record Interval is %.2f(psec)\n", double(r)));
}

// The one place where the clock, the plots, the status, the time shown and the toggle go back to
// the start; the view is redrawn with the particles as they are now.
void BaseController::ResetTimeAndPlots() {
    m_controller.SetClock(0);
    m_timeline_bar->Forget();
    m_reach_panel->Reset();
    View2D::Reset();
    m_dist_page->ListPairs();
    m_run_status.Clear();
    const wxString text = TimeText(0);
    m_time_text->SetLabel(text);
    m_view3d->ShowTime(text);
    m_view3d->ReDraw(m_controller);
    m_start_btn->SetLabel("Start");
    m_speeds_plot->ShowKinds();  // the kinds of the roster as it is now
}

// ---------------------------------------------------------------------------------------------
// What the pages and the setup document tell the frame

void BaseController::Log(const wxString& line) { m_log->AppendText(line); }

void BaseController::CompositionChanged() {
    m_phys_param_set = !m_controller.m_groups.empty();
    ResetTimeAndPlots();
}

void BaseController::SetupShown(bool run_set) {
    m_sim_param_set = run_set;
    m_phys_param_set = !m_controller.m_groups.empty();
    ResetTimeAndPlots();
}

// ---------------------------------------------------------------------------------------------
// Movie recording

void BaseController::OnRecordBtn(wxCommandEvent&) {
    wxString line;
    const Recorder::Switch now = m_recorder->Toggle([this](wxString& path) { return AskRecordDir(path); }, line);
    if (now != Recorder::c_cancelled) m_sim_panel->ShowRecording(now == Recorder::c_on);
    m_log->AppendText(line);
}

bool BaseController::AskRecordDir(wxString& path) {
    wxDirDialog dlg(this, "Select Directory to Save Movie Images", path, wxDD_DEFAULT_STYLE | wxDD_NEW_DIR_BUTTON,
                    wxDefaultPosition, wxDefaultSize);
    if (dlg.ShowModal() != wxID_OK) return false;
    path = dlg.GetPath();
    return true;
}

void BaseController::SavePendingFrame() {
    const wxString failure = m_recorder->SavePending(TimeText(m_controller.Time()));
    if (failure.empty()) return;
    m_sim_panel->ShowRecording(false);
    const wxString message = "Recording stopped: " + failure + ". The run goes on without recording.";
    m_log->AppendText(message + "\n");
    // After the timer's handler has returned, so that the view and the status bar go on showing
    // the run behind the dialog.
    CallAfter([this, message]() { ShowError(message, "Recording"); });
}

// ---------------------------------------------------------------------------------------------
// The timeline

void BaseController::MomentShown(bool plots_cut) {
    const wxString text = TimeText(m_controller.Time());
    m_time_text->SetLabel(text);
    m_view3d->ShowTime(text);
    m_view3d->ReDraw(m_controller);
    if (plots_cut) UpdatePlots();
    ShowRunStatus();
}
