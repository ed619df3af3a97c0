/*
 * Builds the Simulation page's controls in one column and converts between them and RunSettings:
 * Fields reads the raw text, Settings and Read check it with the setup file's rules, and
 * ShowSettings writes a setup back into the fields. Read and Refuse report one unusable field at a
 * time by showing the run error, bringing the page forward and focusing that field, found through
 * FieldCtrl. The thermostat handlers act on the controller as soon as the user changes them,
 * without waiting for Set, and enable the target field and slider only for modes that use a
 * target.
 */
#include "App/simulation_page.h"
#include <wx/spinctrl.h>
#include <wx/statline.h>
#include "App/frame_ids.h"
#include "App/page_tools.h"
#include "Engine/thermostat.h"
#include "Engine/world_controller.h"

namespace {
// Nine significant digits keep shown values short while keeping what was typed: 100.0 is shown as
// "100" and 0.1 as "0.1".
wxString Number(double v) { return wxString::Format("%.9g", v); }
} // namespace

SimulationPage::SimulationPage(wxWindow* parent, WorldController& controller)
    : wxPanel(parent, -1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL), m_controller(controller) {
    wxPanel* p = this;
    wxBoxSizer* s = new wxBoxSizer(wxVERTICAL);
    auto separator = [&]() { s->Add(new wxStaticLine(p, -1, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 0, wxEXPAND | wxALL, 5); };

    m_set_btn = new wxButton(p, ID_SET, "Set");
    wxBoxSizer* set_row = new wxBoxSizer(wxHORIZONTAL);
    set_row->Add(m_set_btn, 0, wxALL, 5);
    set_row->AddStretchSpacer();
    // The same command as Option > Relax Overlaps, where a user composing a system looks for it.
    wxButton* relax = new wxButton(p, ID_RELAX_BTN, "Relax");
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
    // The spin control holds the thread count within 1 to 10, which is why Read checks no thread
    // field.
    m_threads_spin = new wxSpinCtrl(p, ID_THREADS, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 10, 1);
    s->Add(m_threads_spin, 0, wxALL, 5);
    s->Add(new wxStaticText(p, -1, "Num. Processors to Calc."), 0, wxALL, 5);
    // The processor count is shown but disabled, and Fields never reads it.
    m_procs_spin = new wxSpinCtrl(p, ID_PROCS, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 100000, 0);
    m_procs_spin->Enable(false);
    s->Add(m_procs_spin, 0, wxALL, 5);
    separator();
    s->Add(new wxStaticText(p, -1, "Boundary Wall"), 0, wxALL, 5);
    const char* wall_labels[3] = {" X : Min. 0.0 ---- Max.", " Y : Min. 0.0 ---- Max.", " Z : Min. 0.0 ---- Max."};
    const int wall_ids[3] = {ID_WALL_X, ID_WALL_Y, ID_WALL_Z};
    for (int i = 0; i < 3; ++i) {
        wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(p, -1, wall_labels[i]), 0, wxALL, 5);
        m_wall_ctrl[i] = new wxTextCtrl(p, wall_ids[i], "100.0", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
        row->Add(m_wall_ctrl[i], 0, wxALL, 5);
        s->Add(row, 0, wxEXPAND);
    }
    separator();
    s->Add(new wxStaticText(p, -1, "Thermostat"), 0, wxALL, 5);
    // Each index of the choice is the thermostat mode number: Fields stores the selection as it
    // is, and OnSysCtrlChoice hands it to the controller.
    wxString modes[c_thermostats];
    for (int k = 0; k < c_thermostats; ++k) modes[k] = ThermostatLabel(k);
    m_thermostat_choice = new wxChoice(p, ID_THERMOSTAT, wxDefaultPosition, wxDefaultSize, c_thermostats, modes);
    m_thermostat_choice->SetSelection(0);
    s->Add(m_thermostat_choice, 0, wxALL, 5);
    wxBoxSizer* temp_row = new wxBoxSizer(wxHORIZONTAL);
    temp_row->Add(new wxStaticText(p, -1, " Temperature (K)  = "), 0, wxALL, 5);
    m_temp_ctrl = new wxTextCtrl(p, ID_TEMP_TEXT, "300.0", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    // The target field and slider start disabled; ShowSettings and OnSysCtrlChoice enable them for
    // modes that use a target.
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

    // What each control does and in which unit it is read.
    Tip(m_set_btn, "Apply run length, threads, walls and thermostat of this page");
    Tip(relax, "Move overlapping particles apart before a run");
    Tip(m_time_ctrl, "Run length: simulated time to reach (ps)");
    Tip(m_threads_spin, "Threads that compute the forces (1 to 10; more than the processors brings nothing)");
    Tip(m_procs_spin, "Processors for the run (not used: the threads share the machine's processors)");
    const char* axes = "xyz";
    for (int i = 0; i < 3; ++i)
        Tip(m_wall_ctrl[i], wxString::Format("Position of the far wall along %c; the near wall is at 0 (angstrom)", axes[i])
                                .utf8_str());
    Tip(m_thermostat_choice, "How the temperature is held: not at all (NVE), by the walls, by rescaling the "
                             "velocities, or by a Berendsen bath");
    Tip(m_temp_ctrl, "Target temperature of the thermostat (K); press Enter to apply");
    Tip(m_temp_slider, "Target temperature of the thermostat (K, 0 to 10000)");
    Tip(m_record_btn, "Save every recorded frame as a numbered PNG in a directory you choose (Ctrl+M)");
}

// Text goes through ParseDouble without checks, so a field that cannot be read still yields a
// value, left for Validate or the refusal functions to reject, instead of failing here.
RunSettings SimulationPage::Fields() const {
    RunSettings r;
    r.length_ps = ParseDouble(m_time_ctrl->GetValue());
    r.threads = m_threads_spin->GetValue();
    for (int a = 0; a < 3; ++a) r.box[a] = ParseDouble(m_wall_ctrl[a]->GetValue());
    r.thermostat = m_thermostat_choice->GetSelection();
    r.temperature_K = ParseDouble(m_temp_ctrl->GetValue());
    return r;
}

RunSettings SimulationPage::Settings() const {
    const RunSettings r = Fields();
    // The message is rethrown without everything up to and including its first ": ", leaving only
    // the part a user of this page can act on.
    try {
        r.Validate();
    } catch (const SetupError& e) {
        // "run.box: Boundary Wall must ..." -> the page's own words.
        const std::string what = e.what();
        throw SetupError(what.substr(what.find(": ") + 2));
    }
    return r;
}

// Values that would make the run meaningless or corrupt it are refused before anything changes,
// with the words a setup file's refusal uses.
bool SimulationPage::Read(RunSettings& r) {
    // The checks run in a fixed order (length, then walls x, y, z, then temperature) and stop at
    // the first refusal, so only one field is reported and focused. r is assigned only after all
    // of them pass, so a refused read leaves the caller's settings as they were.
    const RunSettings typed = Fields();
    std::string refusal = LengthRefusal(typed.length_ps);
    if (!refusal.empty()) return Refuse(c_length, refusal);
    for (int a = 0; a < 3; ++a) {
        refusal = BoxRefusal(typed.box[a]);
        // Adding the axis to c_box_x relies on the box fields being consecutive in the enum: axis
        // 2 gives c_box_z.
        if (!refusal.empty()) return Refuse(Field(c_box_x + a), refusal);
    }
    refusal = TemperatureRefusal(typed.temperature_K);
    if (!refusal.empty()) return Refuse(c_temperature, refusal);
    r = typed;
    return true;
}

void SimulationPage::ShowSettings(const RunSettings& r) {
    m_time_ctrl->SetValue(Number(r.length_ps));
    m_threads_spin->SetValue(r.threads);
    for (int a = 0; a < 3; ++a) m_wall_ctrl[a]->SetValue(Number(r.box[a]));
    m_thermostat_choice->SetSelection(r.thermostat);
    m_temp_ctrl->SetValue(Number(r.temperature_K));
    // The slider takes whole kelvins, so 300.7 K puts it at 300 while the field keeps 300.7.
    m_temp_slider->SetValue(int(r.temperature_K));
    // Every mode other than adiabatic enables the target field and slider.
    const bool thermostat = r.thermostat != RunSettings::c_adiabatic;
    m_temp_ctrl->Enable(thermostat);
    m_temp_slider->Enable(thermostat);
}

wxTextCtrl* SimulationPage::FieldCtrl(Field field) const {
    switch (field) {
    case c_length: return m_time_ctrl;
    case c_box_x:
    case c_box_y:
    // The same consecutive order indexes the wall array: c_box_y minus c_box_x is 1.
    case c_box_z: return m_wall_ctrl[field - c_box_x];
    case c_temperature: return m_temp_ctrl;
    }
    return nullptr;
}

bool SimulationPage::Refuse(Field field, const wxString& message) {
    // The page is brought forward before the error dialog so the user can see the field it names,
    // and focus is set afterwards so typing goes straight into that field.
    BringToFront(this);
    ShowError(this, message, c_run_error);
    FocusField(FieldCtrl(field));
    return false;
}

wxString SimulationPage::LengthText() const { return m_time_ctrl->GetValue(); }

void SimulationPage::ShowRecording(bool on) { m_record_btn->SetLabel(on ? "On" : "Off"); }

bool SimulationPage::CanRecord() const { return m_record_btn->IsEnabled(); }

void SimulationPage::OnSysCtrlChoice(wxCommandEvent&) {
    const int mode = m_thermostat_choice->GetSelection();
    m_controller.SetThermostat(mode);
    // Only the wall, scaling and Berendsen modes use a target, so only they enable its field and
    // slider.
    const bool target = mode == c_wall || mode == c_scaling || mode == c_berendsen;
    m_temp_ctrl->Enable(target);
    m_temp_slider->Enable(target);
    // The target is taken when the field holds a usable one, and left as it was otherwise, as
    // Enter in the field would leave it (then refused, unless no target is used).
    const double T = ParseDouble(m_temp_ctrl->GetValue());
    const std::string refusal = TemperatureRefusal(T);
    // The controller takes the target as a multiple of 300 K: 450 K in the field is sent as 1.5.
    if (target && refusal.empty()) m_controller.SetTemperature(float(T / 300));
    // The mode has already been sent to the controller. For example, choosing rescaling while the
    // field holds -5 sets the mode, keeps the previous target and then shows the refusal.
    if (mode != c_adiabatic && !refusal.empty()) Refuse(c_temperature, refusal);
}

// When Enter is pressed in the target field, a usable value goes to the controller and to the
// slider; a refused one changes neither.
void SimulationPage::OnSysTempText(wxCommandEvent&) {
    const double T = ParseDouble(m_temp_ctrl->GetValue());
    // A negative target would turn the Berendsen factor into not-a-number and corrupt the run; an
    // infinite one would blow it up.
    const std::string refusal = TemperatureRefusal(T);
    if (!refusal.empty()) {
        Refuse(c_temperature, refusal);
        return;
    }
    m_controller.SetTemperature(float(T / 300));
    // The int conversion truncates, so 450.9 K moves the slider to 450.
    m_temp_slider->SetValue(int(T));
}

// The slider only produces whole kelvins inside its range, so its value skips the refusal check.
// The field is overwritten with that integer: 450 is shown as "450" and sent as 1.5.
void SimulationPage::OnSysTempSlider(wxCommandEvent&) {
    const int v = m_temp_slider->GetValue();
    m_temp_ctrl->SetValue(wxString::Format("%d", v));
    m_controller.SetTemperature(float(v) / 300.0f);
}
