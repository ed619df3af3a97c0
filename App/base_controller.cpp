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
#include <wx/mstream.h>
#include <wx/datetime.h>
#include <wx/dirdlg.h>
#include <wx/statline.h>
#include <wx/sysopt.h>
#include "Files/atomic_file.h"
#include "App/control_hints.h"
#include "Files/frame_index.h"
#include "Files/lammps_export.h"
#include "Files/movie.h"
#include "Files/number_text.h"
#include "Files/setup_file.h"
#include "Files/trajectory.h"
#include <wx/numdlg.h>
#include "View/plot_export.h"
#include "App/pref_dialog.h"
#include "Engine/relax.h"
#include "Engine/run_guard.h"
#include "Model/atoms.h"
#include "Model/units.h"
#include "View/View2D.h"
#include "View/View3D.h"
#include "View/energy_page.h"
#include "View/run_status_bar.h"
#include <chrono>

namespace {

// Encodes the picture as PNG in memory and writes it with the C library, so that a failure (a
// full disk, a removed folder) can name the system's reason.
std::string WritePng(const wxImage& image, const std::string& path) {
    wxMemoryOutputStream png;
    if (!image.IsOk() || !image.SaveFile(png, wxBITMAP_TYPE_PNG)) return path + ": the picture could not be encoded";
    std::vector<char> bytes(png.GetSize());
    png.CopyTo(bytes.data(), bytes.size());
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return CannotWrite(path, errno);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int err = ok ? 0 : errno;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) return CannotWrite(path, err ? err : errno);
    return std::string();
}

const char* const c_run_error = "Error Has Occured";
const char* const c_phys_error = "Error has occured.";

// A typed particle count as the roster takes it. The whole text (spaces aside) must be a base-10
// whole number; anything else ("1e9", "12abc", "") becomes -1, refused with the count message
// "1 or more". A count beyond an int is beyond the particle limit too, so it becomes the largest
// int (refused as too many).
int CountOf(const wxString& s) {
    const wxScopedCharBuffer text = s.utf8_str();
    const char* p = text.data();
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(p, &end, 10);
    if (end == p) return -1;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return -1;
    if ((errno == ERANGE && n > 0) || n > INT_MAX) return INT_MAX;
    return n < -INT_MAX ? -1 : int(n);
}

} // namespace

wxString BaseController::mv_version = "Corvane 0.20 beta";
int BaseController::s_frame_id = 0;

double ParseDouble(const wxString& s) {
    double v = 0;
    return ParseNumber(std::string(s.utf8_str()), v) ? v : std::nan("");
}

namespace {
double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace
wxString BaseController::s_dir_curr;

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
    EVT_BUTTON(ID_ADD, BaseController::OnAtomSetBtn)
    EVT_BUTTON(ID_CHANGE, BaseController::OnAtomEditBtn)
    EVT_BUTTON(ID_DELETE, BaseController::OnAtomDelBtn)
    EVT_LISTBOX(ID_ATOM_LIST, BaseController::OnListbox)
    EVT_CHECKLISTBOX(ID_ATOM_LIST, BaseController::OnAtomCheck)
    EVT_CHOICE(ID_LOC_FUNC, BaseController::OnAtomLocFuncChoice)
    EVT_CHOICE(ID_VEL_FUNC, BaseController::OnAtomVelFuncChoice)
    EVT_CHOICE(ID_THERMOSTAT, BaseController::OnSysCtrlChoice)
    EVT_TEXT_ENTER(ID_TEMP_TEXT, BaseController::OnSysTempText)
    EVT_SLIDER(ID_TEMP_SLIDER, BaseController::OnSysTempSlider)
    EVT_BUTTON(ID_RECORD, BaseController::OnRecordBtn)
    EVT_CLOSE(BaseController::OnClose)
wxEND_EVENT_TABLE()

BaseController::BaseController(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                               const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style), m_sim_param_set(false), m_phys_param_set(false),
      m_stopped(false), m_timer_idle(true), m_temp_plot(nullptr), m_dist_plot(nullptr), m_view3d(nullptr),
      m_timer(this, ID_TIMER), m_vel_distr(nullptr), m_loc_distr(nullptr), m_loc_func_panel(nullptr),
      m_vel_func_panel(nullptr) {
    LoadDistrLists();
    // The engine yields to the window: drawing, input and the timer come first (see gui_smoothness
    // in bench/ for what this costs the engine).
    m_controller.m_thread_niceness = c_engine_niceness;
    wxSystemOptions::SetOption("mac.textcontrol-use-mlte", 1);
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    SetMenuBar(NewMenuBar(0));

    wxBoxSizer* top = new wxBoxSizer(wxHORIZONTAL);

    // Left column: run buttons, time, control pages.
    m_ctrl_panel = new wxPanel(this, ID_CTRL_PANEL, wxDefaultPosition, wxSize(256, -1), wxTAB_TRAVERSAL);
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
    m_sim_panel = SimControlPanel(m_ctrl_book, 0);
    m_ctrl_book->AddPage(m_sim_panel, "Simulation", true);
    m_phys_panel = PhysControlPanel(m_ctrl_book, 0);
    m_ctrl_book->AddPage(m_phys_panel, "Physical val.", false);
    left->Add(m_ctrl_book, 1, wxEXPAND | wxALL, 5);
    m_ctrl_panel->SetSizer(left);
    left->Layout();
    left->Fit(m_ctrl_panel);
    top->Add(m_ctrl_panel, 0, wxEXPAND | wxALL, 5);

    // Right column: 3D view and plots, then the log.
    wxBoxSizer* right = new wxBoxSizer(wxVERTICAL);
    wxNotebook* views = new wxNotebook(this, -1);
    m_view3d = new View3D(views, -1, wxDefaultPosition, wxSize(640, 480), 0, "View3D");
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
    m_dist_plot = new View2D(views, -1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_dist_plot->SetAxisNames("Distance (A)", "Pairs");
    m_dist_plot->AddSeries(SeriesId("distance"), "Distribution");
    AddPlotExport(m_dist_plot, {SeriesId("distance")});
    views->AddPage(m_dist_plot, "Distance", false);
    m_energy_plot = NewEnergyPage(views);
    AddPlotExport(m_energy_plot, EnergySeries());
    views->AddPage(m_energy_plot, "Energy", false);
    // The Energy page draws the potential energy, which the force threads then sum on the plot
    // steps as they go.
    m_controller.m_sample_potential = true;
    right->Add(views, 1, wxEXPAND | wxALL, 5);
    m_log = new wxTextCtrl(this, -1, wxEmptyString, wxDefaultPosition, wxSize(-1, 128), wxTE_MULTILINE | wxTE_READONLY);
    m_log->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_ACTIVEBORDER));
    right->Add(m_log, 0, wxEXPAND | wxALL, 5);
    top->Add(right, 1, wxEXPAND);

    m_status_bar = new RunStatusBar(this);
    SetStatusBar(m_status_bar);
    AddControlHints(*this);

    SetSizer(top);
    Layout();
    top->Fit(this);

    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    InitSimulation();
    m_document.reset(new SetupDocument(*this));
}

BaseController::~BaseController() {
    m_timer.Stop();
    // Release a run waiting for a frame, then stop it, before any window or the controller goes.
    if (m_controller.m_recording) {
        m_controller.SetDrawn(true);
        m_controller.CondSignal();
    }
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

// Recorded frames into an MP4 (Controller/movie.h): the directory, the frame rate, then ffmpeg.
void BaseController::OnMakeMovie(wxCommandEvent&) {
    const char* const caption = "Make Movie";
    if (FindFfmpeg().empty()) {
        wxMessageDialog(this, c_no_ffmpeg, caption, wxOK).ShowModal();
        return;
    }
    const wxString dir = wxDirSelector("Directory of the recorded frames", s_dir_curr, wxDD_DEFAULT_STYLE, wxDefaultPosition, this);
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
    if (m_record_btn->IsEnabled()) OnRecordBtn(e);
}

void BaseController::OnViewBox(wxCommandEvent& e) { m_view3d->ShowBox(e.IsChecked()); }
void BaseController::OnViewLegend(wxCommandEvent& e) { m_view3d->ShowLegend(e.IsChecked()); }
void BaseController::OnViewReset(wxCommandEvent&) { m_view3d->ResetView(); }
void BaseController::OnViewFit(wxCommandEvent&) { m_view3d->FitBox(); }

void BaseController::ShowRunStatus() { m_status_bar->Show(m_run_status.Update(m_controller, WallSeconds())); }

void BaseController::ShowError(const wxString& message, const wxString& caption) {
    wxMessageDialog(this, message, caption, wxOK).ShowModal();
}

wxString BaseController::TimeText(double t) {
    return wxString::Format("Time = %10.3f (psec.)", EngineToPs(t));
}

// ---------------------------------------------------------------------------------------------
// Run control

wxPanel* BaseController::SimControlPanel(wxWindow* parent, int) {
    wxPanel* p = new wxPanel(parent, -1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxBoxSizer* s = new wxBoxSizer(wxVERTICAL);
    auto separator = [&]() { s->Add(new wxStaticLine(p, -1, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 0, wxEXPAND | wxALL, 5); };

    m_set_btn = new wxButton(p, ID_SET, "Set");
    wxBoxSizer* set_row = new wxBoxSizer(wxHORIZONTAL);
    set_row->Add(m_set_btn, 0, wxALL, 5);
    set_row->AddStretchSpacer();
    // The same command as Option > Relax Overlaps, where a user composing a system looks for it.
    wxButton* relax = new wxButton(p, ID_RELAX_BTN, "Relax");
    relax->SetToolTip("Move overlapping particles apart before a run");
    set_row->Add(relax, 0, wxALL, 5);
    s->Add(set_row, 0, wxEXPAND);
    separator();
    s->Add(new wxStaticText(p, -1, "Time to Simulate"), 0, wxALL, 5);
    wxBoxSizer* time_row = new wxBoxSizer(wxHORIZONTAL);
    m_time_ctrl = new wxTextCtrl(p, ID_TIME_CTRL, "100.0");
    time_row->Add(m_time_ctrl, 0, wxALL, 5);
    time_row->Add(new wxStaticText(p, -1, "psec."), 0, wxALL, 5);
    s->Add(time_row, 0, wxEXPAND);
    s->Add(new wxStaticText(p, -1, "Num. Threads to Calc."), 0, wxALL, 5);
    m_threads_spin = new wxSpinCtrl(p, ID_THREADS, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 10, 1);
    s->Add(m_threads_spin, 0, wxALL, 5);
    s->Add(new wxStaticText(p, -1, "Num. Processors to Calc."), 0, wxALL, 5);
    m_procs_spin = new wxSpinCtrl(p, ID_PROCS, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 100000, 0);
    m_procs_spin->Enable(false);
    s->Add(m_procs_spin, 0, wxALL, 5);
    separator();
    s->Add(new wxStaticText(p, -1, "Boundary Wall"), 0, wxALL, 5);
    const char* wall_labels[3] = {" X : Min. 0.0 ---- Max.", " Y : Min. 0.0 ---- Max.", " Z : Min. 0.0 ---- Max."};
    wxTextCtrl** walls[3] = {&m_wall_x_ctrl, &m_wall_y_ctrl, &m_wall_z_ctrl};
    for (int i = 0; i < 3; ++i) {
        wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(p, -1, wall_labels[i]), 0, wxALL, 5);
        *walls[i] = new wxTextCtrl(p, -1, "100.0", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
        row->Add(*walls[i], 0, wxALL, 5);
        s->Add(row, 0, wxEXPAND);
    }
    separator();
    s->Add(new wxStaticText(p, -1, "Thermostat"), 0, wxALL, 5);
    const wxString modes[4] = {"Adiabatic(NVE)", "Wall Temp.", "Temp. Scaling(NVT)", "Berendsen(NVT)"};
    m_thermostat_choice = new wxChoice(p, ID_THERMOSTAT, wxDefaultPosition, wxDefaultSize, 4, modes);
    m_thermostat_choice->SetSelection(0);
    s->Add(m_thermostat_choice, 0, wxALL, 5);
    wxBoxSizer* temp_row = new wxBoxSizer(wxHORIZONTAL);
    temp_row->Add(new wxStaticText(p, -1, " Temperature (K)  = "), 0, wxALL, 5);
    m_temp_ctrl = new wxTextCtrl(p, ID_TEMP_TEXT, "300.0", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    m_temp_ctrl->Enable(false);
    temp_row->Add(m_temp_ctrl, 0, wxALL, 5);
    s->Add(temp_row, 0, wxEXPAND);
    m_temp_slider = new wxSlider(p, ID_TEMP_SLIDER, 300, 0, 10000, wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL);
    m_temp_slider->Enable(false);
    s->Add(m_temp_slider, 0, wxEXPAND | wxALL, 5);
    separator();
    s->Add(new wxStaticText(p, -1, "Movie Record"), 0, wxALL, 5);
    m_record_btn = new wxButton(p, ID_RECORD, "Record");
    s->Add(m_record_btn, 0, wxALL | wxALIGN_RIGHT, 5);
    p->SetSizer(s);
    s->Layout();
    s->Fit(p);
    return p;
}

bool BaseController::InitSimParam() {
    const double ps = ParseDouble(m_time_ctrl->GetValue());
    const double box[3] = {ParseDouble(m_wall_x_ctrl->GetValue()), ParseDouble(m_wall_y_ctrl->GetValue()),
                           ParseDouble(m_wall_z_ctrl->GetValue())};
    const double T = ParseDouble(m_temp_ctrl->GetValue());
    // Values that would make the run meaningless or corrupt it are refused before anything changes,
    // with the words a setup file's refusal uses.
    wxTextCtrl* walls[3] = {m_wall_x_ctrl, m_wall_y_ctrl, m_wall_z_ctrl};
    std::string refusal = LengthRefusal(ps);
    if (!refusal.empty()) return RefuseSimField(m_time_ctrl, refusal);
    for (int a = 0; a < 3; ++a) {
        refusal = BoxRefusal(box[a]);
        if (!refusal.empty()) return RefuseSimField(walls[a], refusal);
    }
    refusal = TemperatureRefusal(T);
    if (!refusal.empty()) return RefuseSimField(m_temp_ctrl, refusal);

    m_controller.m_end_time = PsToEngineTime(ps);
    m_controller.m_num_threads = m_threads_spin->GetValue();
    m_controller.m_box_x = float(box[0]);
    m_log->AppendText(wxString::Format("Bounding Box Max. X : %.2f / ", box[0]));
    m_controller.m_box_y = float(box[1]);
    m_log->AppendText(wxString::Format("Y : %.2f / ", box[1]));
    m_controller.m_box_z = float(box[2]);
    m_log->AppendText(wxString::Format("Z : %.2f\n", box[2]));
    m_controller.m_thermostat_mode = m_thermostat_choice->GetSelection();
    m_controller.SetTemperature(float(T / 300));
    m_sim_param_set = true;
    m_log->AppendText("Total Time to simulate is " + m_time_ctrl->GetValue() +
                      wxString::Format(" (psec) with %d threads\n", m_controller.m_num_threads));
    return true;
}

bool BaseController::RefuseSimField(wxTextCtrl* field, const wxString& message) {
    m_ctrl_book->SetSelection(0);
    ShowError(message, c_run_error);
    FocusField(field);
    return false;
}

// Set also refuses a box that leaves composed particles outside: the walls would squash them.
// (Revert applies the page before it rebuilds the particles, and a halted run's particles are
// rebuilt by Revert anyway, so the check belongs to Set alone.)
void BaseController::OnSimInitBtn(wxCommandEvent&) {
    if (m_controller.m_halt == 0 && !m_controller.m_running) {
        wxTextCtrl* walls[3] = {m_wall_x_ctrl, m_wall_y_ctrl, m_wall_z_ctrl};
        float box[3];
        for (int a = 0; a < 3; ++a) box[a] = float(ParseDouble(walls[a]->GetValue()));
        const BoxOutside out = FindOutsideBox(m_controller, box[0], box[1], box[2]);
        // A wall that is not positive is InitSimParam's to refuse, with its own message.
        if (out.particle >= 0 && box[out.axis] > 0) {
            RefuseSimField(walls[out.axis], wxString::FromUTF8(DescribeOutside(m_controller, out).c_str()));
            return;
        }
    }
    // The view shows the new walls at once (and, until the user moves the camera, fits them).
    if (InitSimParam() && !m_controller.m_running) m_view3d->ReDraw(m_controller);
}

void BaseController::OnSysCtrlChoice(wxCommandEvent&) {
    m_controller.m_thermostat_on = false;
    m_controller.m_wall_thermostat = false;
    const int mode = m_thermostat_choice->GetSelection();
    m_controller.m_thermostat_mode = mode;
    const double T = ParseDouble(m_temp_ctrl->GetValue());
    // The target is left as it was, as Enter in the field would leave it.
    const std::string refusal = mode != 0 ? TemperatureRefusal(T) : std::string();
    const bool usable = TemperatureRefusal(T).empty();
    switch (mode) {
    case 0:
        m_temp_ctrl->Enable(false);
        m_temp_slider->Enable(false);
        break;
    case 1:
        m_temp_ctrl->Enable(true);
        m_temp_slider->Enable(true);
        m_controller.m_wall_thermostat = true;
        if (usable) m_controller.SetTemperature(float(T / 300));
        break;
    case 2:
    case 3:
        m_temp_ctrl->Enable(true);
        m_temp_slider->Enable(true);
        m_controller.m_thermostat_on = true;
        if (usable) m_controller.SetTemperature(float(T / 300));
        break;
    default:
        break;
    }
    if (!refusal.empty()) RefuseSimField(m_temp_ctrl, refusal);
}

void BaseController::OnSysTempText(wxCommandEvent&) {
    const double T = ParseDouble(m_temp_ctrl->GetValue());
    // A negative target would turn the Berendsen factor into not-a-number and corrupt the run; an
    // infinite one would blow it up.
    const std::string refusal = TemperatureRefusal(T);
    if (!refusal.empty()) {
        RefuseSimField(m_temp_ctrl, refusal);
        return;
    }
    m_controller.SetTemperature(float(T / 300));
    m_temp_slider->SetValue(int(T));
}

void BaseController::OnSysTempSlider(wxCommandEvent&) {
    const int v = m_temp_slider->GetValue();
    m_temp_ctrl->SetValue(wxString::Format("%d", v));
    m_controller.SetTemperature(float(v) / 300.0f);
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
    if (!(m_controller.m_step < m_controller.EndStep())) {
        m_start_btn->SetValue(false);
        ShowError(wxString::Format("The run length of %s psec. is reached. To go on, raise Time to Simulate and press "
                                   "Set; to run again from the start, press Revert.",
                                   m_time_ctrl->GetValue()),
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
    for (unsigned i = 0; i < m_atom_list->GetCount(); ++i) m_controller.SetVisibleAt(int(i), m_atom_list->IsChecked(i));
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
    m_ctrl_panel->Update();
}

void BaseController::Stop() {
    if (m_controller.m_recording) {
        if (!m_controller.IsDrawn()) SavePendingFrame();
        m_controller.SetDrawn(true);
        m_controller.CondSignal();
    }
    m_controller.Stop();
    m_stopped = true;
    m_log->AppendText("The Simulation is stopped (" + wxDateTime::Now().Format("%c") + ")\n");
    m_start_btn->SetLabel("Restart");
    m_revert_btn->Enable(true);
    m_ctrl_book->Enable(true);
    m_start_btn->SetValue(false);
}

void BaseController::OnResetBtn(wxCommandEvent&) {
    m_controller.SetClock(0);
    InitSimParam();
    m_controller.UpdateAtoms();
    View2D::Reset();  // empties the store and refits every plot page, shown or not
    m_run_status.Clear();
    const wxString text = TimeText(0);
    m_time_text->SetLabel(text);
    m_view3d->ShowTime(text);
    m_view3d->ReDraw(m_controller);
    m_start_btn->SetLabel("Start");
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
    for (View2D* p : {m_temp_plot, m_dist_plot, m_energy_plot}) p->m_plot->UpdateAll();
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
    m_log->AppendText(wxString::Format("Plot Interval is %d\n", d.GetPlotInterval()));
    m_log->AppendText(wxString::Format("Record Interval is %.2f(psec)\n", double(r)));
}

// ---------------------------------------------------------------------------------------------
// System composition

void BaseController::LoadDistrLists() {
    std::vector<std::string> names;
    GenVelocityFuncList(names);
    for (const std::string& n : names) m_vel_func_names.Add(n);
    names.clear();
    GenLocationFuncList(names);
    for (const std::string& n : names) m_loc_func_names.Add(n);
    Element::GenElementList();
    Element::AvailableElementList(names);
    for (const std::string& n : names) m_atom_names.Add(n);
}

wxWindow* BaseController::PhysControlPanel(wxWindow* parent, int) {
    wxPanel* p = new wxPanel(parent, -1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxBoxSizer* s = new wxBoxSizer(wxVERTICAL);

    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 2, 0, 0);
    grid->Add(new wxStaticText(p, -1, "Atom :"), 0, wxALIGN_RIGHT | wxALL, 5);
    m_atom_choice = new wxChoice(p, ID_ATOM_CHOICE, wxDefaultPosition, wxDefaultSize, m_atom_names);
    m_atom_choice->SetSelection(0);
    grid->Add(m_atom_choice, 0, wxALL, 5);
    grid->Add(new wxStaticText(p, -1, "The Num. :"), 0, wxALIGN_RIGHT | wxALL, 5);
    m_num_ctrl = new wxTextCtrl(p, ID_NUM_CTRL, "27");
    grid->Add(m_num_ctrl, 1, wxEXPAND | wxALL, 5);
    s->Add(grid, 0, wxEXPAND | wxALL, 5);

    s->Add(new wxStaticText(p, -1, "Distribution"), 0, wxALIGN_CENTER | wxALL, 5);

    m_distr_book = new wxNotebook(p, ID_DISTR_BOOK);
    // The two pages: a choice of the distribution function over that function's parameters.
    auto page = [this](int id, const char* label, int choice_id, const wxArrayString& names, wxChoice*& choice,
                       wxWindow*& params, wxWindow* (BaseController::*make)(wxWindow*)) {
        wxPanel* pg = new wxPanel(m_distr_book, id);
        wxBoxSizer* ps = new wxBoxSizer(wxVERTICAL);
        wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(pg, -1, label), 0, wxALL, 5);
        choice = new wxChoice(pg, choice_id, wxDefaultPosition, wxDefaultSize, names);
        row->Add(choice, 1, wxEXPAND | wxALL, 5);
        ps->Add(row, 0, wxEXPAND | wxALL, 5);
        params = (this->*make)(pg);
        ps->Add(params, 0, wxEXPAND | wxALL, 5);
        pg->SetSizer(ps);
        ps->Fit(pg);
        return pg;
    };
    m_loc_page = page(ID_LOC_PAGE, "Function : ", ID_LOC_FUNC, m_loc_func_names, m_loc_func_choice, m_loc_func_panel,
                      &BaseController::LocFuncPanel);
    m_distr_book->AddPage(m_loc_page, "Location", true);
    m_vel_page = page(ID_VEL_PAGE, "Function :", ID_VEL_FUNC, m_vel_func_names, m_vel_func_choice, m_vel_func_panel,
                      &BaseController::VelFuncPanel);
    m_distr_book->AddPage(m_vel_page, "Velocity", false);
    s->Add(m_distr_book, 0, wxEXPAND | wxALL, 5);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    // Sized to their labels, so that all three fit the column's width.
    m_add_btn = new wxButton(p, ID_ADD, "Add", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    m_change_btn = new wxButton(p, ID_CHANGE, "Change", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    m_delete_btn = new wxButton(p, ID_DELETE, "Delete", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    m_change_btn->Enable(false);
    m_delete_btn->Enable(false);
    for (wxButton* b : {m_add_btn, m_change_btn, m_delete_btn}) {
        b->SetMinSize(wxSize(64, -1));
        buttons->Add(b, 0, wxALL, 3);
    }
    s->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    s->Add(new wxStaticText(p, -1, "Added Atom List"), 0, wxALL, 5);
    m_atom_list = new wxCheckListBox(p, ID_ATOM_LIST, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                     wxLB_SINGLE | wxLB_NEEDED_SB);
    s->Add(m_atom_list, 1, wxEXPAND | wxALL, 5);
    p->SetSizer(s);
    s->Layout();
    return p;
}

wxWindow* BaseController::LocFuncPanel(wxWindow* parent) {
    m_loc_distr = GenLocationPanel(0);
    m_loc_func_choice->SetSelection(0);
    return m_loc_distr->CreatePanel(parent);
}

wxWindow* BaseController::VelFuncPanel(wxWindow* parent) {
    m_vel_distr = GenVelocityPanel(0);
    m_vel_func_choice->SetSelection(0);
    return m_vel_distr->CreatePanel(parent);
}

// Puts a new parameter form in place of the old one on a distribution page.
void BaseController::SwapForm(wxPanel* page, wxWindow*& form, wxWindow* fresh) {
    wxSizer* s = page->GetSizer();
    s->Detach(form);
    form->Destroy();
    form = fresh;
    AddFormHints(form);
    s->Add(form, 0, wxEXPAND | wxALL, 5);
    s->Layout();
    RelayoutPhysPage();
}

void BaseController::ReplaceLocPanel(LocationPanel* distr) {
    m_loc_distr = distr;
    SwapForm(m_loc_page, m_loc_func_panel, m_loc_distr->CreatePanel(m_loc_page));
}

void BaseController::ReplaceVelPanel(VelocityPanel* distr) {
    m_vel_distr = distr;
    SwapForm(m_vel_page, m_vel_func_panel, m_vel_distr->CreatePanel(m_vel_page));
}

void BaseController::GenDefaultLocFuncPanel() { SwapForm(m_loc_page, m_loc_func_panel, LocFuncPanel(m_loc_page)); }

void BaseController::GenDefaultVelFuncPanel() { SwapForm(m_vel_page, m_vel_func_panel, VelFuncPanel(m_vel_page)); }

// A new parameter form may need more room than the old one: let the notebooks and the column
// recompute their sizes so that no row of the form is cut off.
void BaseController::RelayoutPhysPage() {
    m_distr_book->InvalidateBestSize();
    m_phys_panel->Layout();
    m_ctrl_book->InvalidateBestSize();
    m_ctrl_panel->Layout();
}

// The group the page's controls describe (the forms already read back).
ParticleGroup BaseController::ComposedGroup() const {
    ParticleGroup g;
    g.element_id = m_atom_choice->GetSelection();
    g.count = CountOf(m_num_ctrl->GetValue());
    g.visible = true;
    g.location = m_loc_distr->Record();
    g.velocity = m_vel_distr->Record();
    return g;
}

wxString BaseController::GenListBoxItem() {
    return m_atom_names[m_atom_choice->GetSelection()] + " / " + m_num_ctrl->GetValue() + " / " +
           m_loc_distr->WhoAmI() + " : " + m_vel_distr->WhoAmI();
}

// A new composition starts its next run from 0: the time shown, the view (redrawn here with the
// new particles) and the toggle say so at once.
void BaseController::ResetTimeAndPlots() {
    m_controller.SetClock(0);
    View2D::Reset();
    m_run_status.Clear();
    const wxString text = TimeText(0);
    m_time_text->SetLabel(text);
    m_view3d->ShowTime(text);
    m_view3d->ReDraw(m_controller);
    m_start_btn->SetLabel("Start");
}

void BaseController::OnAtomSetBtn(wxCommandEvent&) {
    const int e = m_atom_choice->GetSelection();
    if (!ReadForms()) return;
    const int s = m_atom_list->GetSelection();
    const wxString row = GenListBoxItem();
    const ParticleGroup group = ComposedGroup();
    wxString suffix;
    int g;
    try {
        if (s == wxNOT_FOUND) {
            g = m_controller.AppendAtom(group);
            m_atom_list->Append(row);
            m_atom_list->Check(m_atom_list->GetCount() - 1);
            suffix = " is Appended.\n";
        } else {
            g = m_controller.InsertAtom(s, group);
            m_atom_list->Insert(row, s);
            m_atom_list->Check(s);
            m_atom_list->SetSelection(wxNOT_FOUND);
            suffix = "is Inserted.\n";
        }
    } catch (const char* msg) {
        // A count the engine cannot hold: nothing was added.
        ShowError(msg, c_phys_error);
        return;
    }
    m_controller.UpdateAtoms();
    m_view3d->RegisterAtom(e);
    try {
        m_controller.CheckBoundaryBox();
    } catch (const char* msg) {
        ShowError(msg, c_phys_error);
        m_atom_list->Delete(g);
        m_controller.DeleteAtom(g);
        m_controller.UpdateAtoms();
        return;
    }
    // The forms keep the values just added (the group's own): a user adding similar groups edits
    // from there, and a form never shows defaults that no group has.
    m_phys_param_set = true;
    m_log->AppendText(row + suffix);
    ResetTimeAndPlots();
}

bool BaseController::ReadForms() {
    // The count first: the whole text as one whole number a group can hold.
    long long count = 0;
    if (!ParseWholeNumber(std::string(m_num_ctrl->GetValue().utf8_str()), count) || count < 1 ||
        count > WorldController::c_max_particles) {
        m_ctrl_book->SetSelection(1);
        ShowError(wxString::Format("The number of particles must be a whole number from 1 to %d.",
                                   WorldController::c_max_particles),
                  c_phys_error);
        FocusField(m_num_ctrl);
        return false;
    }
    for (int page = 0; page < 2; ++page) {
        try {
            if (page == 0) m_loc_distr->GetValues();
            else m_vel_distr->GetValues();
        } catch (const char* msg) {
            m_ctrl_book->SetSelection(1);
            m_distr_book->SetSelection(page);
            ShowError(msg, c_phys_error);
            FocusField(RefusedField());
            return false;
        }
    }
    return true;
}

void BaseController::FocusField(wxWindow* field) {
    if (!field) return;
    field->SetFocus();
    if (wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(field)) text->SelectAll();
}

void BaseController::OnAtomEditBtn(wxCommandEvent&) {
    const int s = m_atom_list->GetSelection();
    if (s == wxNOT_FOUND) {
        m_change_btn->Enable(false);
        m_delete_btn->Enable(false);
        return;
    }
    const int e = m_atom_choice->GetSelection();
    if (!ReadForms()) return;
    try {
        m_controller.ChangeAtom(s, ComposedGroup());
    } catch (const char* msg) {
        ShowError(msg, c_phys_error);
        return;
    }
    m_controller.UpdateAtoms();
    m_view3d->RegisterAtom(e);
    const wxString row = GenListBoxItem();
    m_atom_list->SetString(s, row);
    try {
        m_controller.CheckBoundaryBox();
    } catch (const char* msg) {
        m_view3d->ReDraw(m_controller);  // the change stays: show it
        ShowError(msg, c_phys_error);
        return;
    }
    m_log->AppendText("Changed to " + row + "\n");
    ResetTimeAndPlots();
}

void BaseController::OnAtomDelBtn(wxCommandEvent&) {
    const int s = m_atom_list->GetSelection();
    if (s != wxNOT_FOUND) {
        m_atom_list->Delete(s);
        m_controller.DeleteAtom(s);
        m_log->AppendText(wxString::Format("Item %d is deleted.\n", s));
    }
    m_controller.UpdateAtoms();
    m_delete_btn->Enable(false);
    m_change_btn->Enable(false);
    // Nothing stays selected (nor highlighted): Add appends, and a click on any row selects it.
    m_atom_list->SetSelection(wxNOT_FOUND);
    if (m_controller.m_groups.empty()) m_phys_param_set = false;
    ResetTimeAndPlots();
}

void BaseController::OnListbox(wxCommandEvent& ev) {
    const int k = ev.GetSelection();
    if (k < 0 || size_t(k) >= m_controller.m_groups.size()) return;
    m_log->AppendText(wxString::Format("List Item %d is selected.\n", k));
    const ParticleGroup& group = m_controller.m_groups[size_t(k)];
    m_atom_choice->SetSelection(group.element_id);
    m_num_ctrl->SetValue(wxString::Format("%d", group.count));
    m_loc_func_choice->SetSelection(int(group.location.index()));
    m_vel_func_choice->SetSelection(int(group.velocity.index()));
    // Forms on copies, so editing them does not touch the stored group until Change.
    ReplaceLocPanel(GenLocationPanel(group.location));
    m_loc_page->GetSizer()->Fit(m_loc_page);
    ReplaceVelPanel(GenVelocityPanel(group.velocity));
    m_vel_page->GetSizer()->Fit(m_vel_page);
    m_delete_btn->Enable(true);
    m_change_btn->Enable(true);
    m_phys_panel->Layout();
    m_phys_panel->Fit();
    m_phys_panel->Update();
    m_phys_panel->Refresh();
}

// A row's check box shows or hides its group at once; the selection stays as it was.
void BaseController::OnAtomCheck(wxCommandEvent& ev) {
    const int k = ev.GetInt();
    if (k < 0 || size_t(k) >= m_controller.m_groups.size()) return;
    m_controller.SetVisibleAt(k, m_atom_list->IsChecked(unsigned(k)));
    m_view3d->ReDraw(m_controller);
}

void BaseController::OnAtomLocFuncChoice(wxCommandEvent&) {
    const int i = m_loc_func_choice->GetSelection();
    ReplaceLocPanel(GenLocationPanel(i));
    m_phys_panel->Fit();
    m_phys_panel->Refresh();
}

void BaseController::OnAtomVelFuncChoice(wxCommandEvent&) {
    const int i = m_vel_func_choice->GetSelection();
    ReplaceVelPanel(GenVelocityPanel(i));
    m_phys_panel->Fit();
    m_phys_panel->Refresh();
}

// ---------------------------------------------------------------------------------------------
// Movie recording

void BaseController::OnRecordBtn(wxCommandEvent&) {
    if (m_controller.m_recording) {
        m_controller.m_recording = false;
        m_controller.SetDrawn(false);
        m_record_btn->SetLabel("Off");
        m_log->AppendText("Recording Movie File is stopped\n");
        return;
    }
    wxString path = s_dir_curr;
    if (AskRecordDir(path)) {
        m_controller.m_recording = true;
        s_dir_curr = path + "/";
        m_log->AppendText("Recording Directory is set : " + s_dir_curr + "\n");
        m_controller.m_record_dir = std::string(s_dir_curr.utf8_str());
        m_record_btn->SetLabel("On");
    } else {
        m_log->AppendText("Setting Recording Directory Canceled\n");
    }
}

bool BaseController::AskRecordDir(wxString& path) {
    wxDirDialog dlg(this, "Select Directory to Save Movie Images", path, wxDD_DEFAULT_STYLE | wxDD_NEW_DIR_BUTTON,
                    wxDefaultPosition, wxDefaultSize);
    if (dlg.ShowModal() != wxID_OK) return false;
    path = dlg.GetPath();
    return true;
}

wxString BaseController::SaveFrame() const {
    wxImage* image = m_view3d->GetGLBuffer();
    const wxString file = wxString::Format("%04d", s_frame_id) + ".png";
    const std::string dir = m_controller.m_record_dir;
    const std::string png = dir + std::string(file.utf8_str());
    std::string failure = WritePng(*image, png);
    delete image;
    const long long step = m_controller.m_step;
    const double t_ps = EngineToPs(m_controller.Time());
    if (failure.empty() && !AppendFrameIndex(dir, s_frame_id, std::string(file.utf8_str()), t_ps, long(step)))
        failure = CannotWrite(dir + "frames.csv", errno);
    // The same record point as a trajectory frame, for viewers and analysis tools.
    if (failure.empty() && !AppendXyzFrame(dir + "trajectory.xyz", m_controller, t_ps))
        failure = CannotWrite(dir + "trajectory.xyz", errno);
    ++s_frame_id;
    return wxString::FromUTF8(failure.c_str());
}

void BaseController::SavePendingFrame() {
    const wxString text = TimeText(m_controller.Time());
    m_view3d->ShowTime(text);
    m_view3d->ReDraw(m_controller);
    const wxString failure = SaveFrame();
    if (!failure.empty()) m_controller.m_recording = false;  // before the release: no further frame
    m_controller.SetDrawn(true);
    m_controller.CondSignal();
    if (failure.empty()) return;
    m_record_btn->SetLabel("Off");
    const wxString message = "Recording stopped: " + failure + ". The run goes on without recording.";
    m_log->AppendText(message + "\n");
    // After the timer's handler has returned, so that the view and the status bar go on showing
    // the run behind the dialog.
    CallAfter([this, message]() { ShowError(message, "Recording"); });
}
