#include "App/setup_document.h"
#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <cstdlib>
#include "App/base_controller.h"
#include "Model/units.h"
#include "View/View3D.h"

namespace {

const char* const c_open_error = "Cannot open the setup";
const char* const c_save_error = "Cannot save the setup";
const char* const c_wildcard = "Corvane setups (*.cvn)|*.cvn|All files (*)|*";

wxString Number(double v) { return wxString::Format("%.9g", v); }

} // namespace

SetupDocument::SetupDocument(BaseController& frame) : m_frame(frame) {
    // The program starts with an empty roster and the page's defaults: nothing to save yet.
    try {
        m_clean = Current();
    } catch (const SetupError&) {
    }
    if (frame.GetTitle().empty()) frame.SetTitle(c_program_title);
}

RunSettings SetupDocument::PageSettings() const {
    RunSettings r;
    r.length_ps = ParseDouble(m_frame.m_time_ctrl->GetValue());
    r.threads = m_frame.m_threads_spin->GetValue();
    r.box[0] = ParseDouble(m_frame.m_wall_x_ctrl->GetValue());
    r.box[1] = ParseDouble(m_frame.m_wall_y_ctrl->GetValue());
    r.box[2] = ParseDouble(m_frame.m_wall_z_ctrl->GetValue());
    r.thermostat = m_frame.m_thermostat_choice->GetSelection();
    r.temperature_K = ParseDouble(m_frame.m_temp_ctrl->GetValue());
    try {
        r.Validate();
    } catch (const SetupError& e) {
        // "run.box: Boundary Wall must ..." -> the page's own words.
        const std::string what = e.what();
        throw SetupError(what.substr(what.find(": ") + 2));
    }
    return r;
}

SetupRecord SetupDocument::Current() const { return CaptureSetup(m_frame.m_controller, PageSettings()); }

bool SetupDocument::IsChanged() const {
    try {
        return !(Current() == m_clean);
    } catch (const SetupError&) {
        return true;  // a page value that cannot be kept is a change that cannot be saved as it is
    }
}

void SetupDocument::Remember(const SetupRecord& s, const wxString& path) {
    m_clean = s;
    m_path = path;
    m_frame.SetTitle(path.empty() ? wxString(c_program_title) : wxFileName(path).GetFullName() + " - " + c_program_title);
}

void SetupDocument::Show(const SetupRecord& s) {
    BaseController& f = m_frame;
    // The Simulation page, as if typed and Set.
    f.m_time_ctrl->SetValue(Number(s.run.length_ps));
    f.m_threads_spin->SetValue(s.run.threads);
    f.m_wall_x_ctrl->SetValue(Number(s.run.box[0]));
    f.m_wall_y_ctrl->SetValue(Number(s.run.box[1]));
    f.m_wall_z_ctrl->SetValue(Number(s.run.box[2]));
    f.m_thermostat_choice->SetSelection(s.run.thermostat);
    f.m_temp_ctrl->SetValue(Number(s.run.temperature_K));
    f.m_temp_slider->SetValue(int(s.run.temperature_K));
    const bool thermostat = s.run.thermostat != RunSettings::c_adiabatic;
    f.m_temp_ctrl->Enable(thermostat);
    f.m_temp_slider->Enable(thermostat);
    f.m_sim_param_set = true;

    // The group list: one checked (or not) row per group, as Add writes it.
    f.m_atom_list->Clear();
    for (const ParticleGroup& g : s.groups) {
        const wxString row = f.m_atom_names[size_t(g.element_id)] + wxString::Format(" / %d / ", g.count) +
                             ShortName(g.location) + " : " + ShortName(g.velocity);
        const int k = f.m_atom_list->Append(row);
        f.m_atom_list->Check(unsigned(k), g.visible);
        f.m_view3d->RegisterAtom(g.element_id);
    }
    f.m_atom_list->SetSelection(wxNOT_FOUND);
    f.m_change_btn->Enable(false);
    f.m_delete_btn->Enable(false);
    f.m_phys_param_set = !s.groups.empty();
    f.ResetTimeAndPlots();
}

bool SetupDocument::Open(const wxString& path) {
    BaseController& f = m_frame;
    if (f.m_controller.m_running) {
        wxMessageDialog(&f, "Stop the run before opening a setup.", c_open_error, wxOK).ShowModal();
        return false;
    }
    try {
        const SetupRecord s = ReadSetup(std::string(path.utf8_str()));
        ApplySetup(s, f.m_controller);
        Show(s);
        Remember(s, path);
        f.m_log->AppendText("Setup " + path + " is opened.\n");
        return true;
    } catch (const SetupError& e) {
        // ApplySetup rebuilt the old roster's particles; the view shows them again.
        f.m_view3d->ReDraw(f.m_controller);
        wxMessageDialog(&f, wxString::FromUTF8(e.what()), c_open_error, wxOK).ShowModal();
        return false;
    }
}

void SetupDocument::New() {
    BaseController& f = m_frame;
    f.m_controller.m_groups.clear();
    f.m_controller.UpdateAtoms();
    SetupRecord s;
    Show(s);
    f.m_sim_param_set = false;  // a fresh program has not Set its page yet
    // The status bar shows the fresh page's run length, not the last run's.
    f.m_controller.m_end_time = PsToEngineTime(s.run.length_ps);
    f.ShowRunStatus();
    Remember(s, wxString());
    f.m_log->AppendText("New setup.\n");
}

void SetupDocument::Detach() {
    if (!m_path.empty()) m_frame.SetTitle(wxFileName(m_path).GetFullName() + " (example) - " + c_program_title);
    m_path.clear();
}

bool SetupDocument::WriteTo(const wxString& path) {
    try {
        const SetupRecord s = Current();
        WriteSetup(std::string(path.utf8_str()), s);
        Remember(s, path);
        m_frame.m_log->AppendText("Setup is saved to " + path + "\n");
        return true;
    } catch (const SetupError& e) {
        wxMessageDialog(&m_frame, wxString::FromUTF8(e.what()), c_save_error, wxOK).ShowModal();
        return false;
    }
}

bool SetupDocument::Save() { return m_path.empty() ? SaveAs() : WriteTo(m_path); }

bool SetupDocument::SaveAs() {
    wxString path = AskSavePath();
    if (path.empty()) return false;
    if (wxFileName(path).GetExt().empty()) path += ".cvn";
    return WriteTo(path);
}

bool SetupDocument::OfferToSave() {
    if (!IsChanged()) return true;
    const wxString name = m_path.empty() ? wxString("the new setup") : "\"" + wxFileName(m_path).GetFullName() + "\"";
    wxMessageDialog ask(&m_frame, "Save the changes to " + name + " before they are lost?", "Unsaved changes",
                        wxYES_NO | wxCANCEL | wxYES_DEFAULT);
    switch (ask.ShowModal()) {
    case wxID_YES: return Save();
    case wxID_NO: return true;
    default: return false;
    }
}

wxString SetupDocument::AskOpenPath() {
    return wxFileSelector("Open a setup", wxFileName(m_path).GetPath(), wxEmptyString, "cvn", c_wildcard,
                          wxFD_OPEN | wxFD_FILE_MUST_EXIST, &m_frame);
}

wxString SetupDocument::AskSavePath() {
    return wxFileSelector("Save the setup as", wxFileName(m_path).GetPath(), wxFileName(m_path).GetFullName(), "cvn",
                          c_wildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT, &m_frame);
}

wxString SetupDocument::ExamplesDir() {
    const wxString candidates[] = {
        wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath() + "/examples",
        CORVANE_EXAMPLES_DIR,
    };
    for (const wxString& d : candidates)
        if (wxDir::Exists(d)) return d;
    return wxString();
}
