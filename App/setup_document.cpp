/*
 * Keeps track of the open setup file: its path, whether it holds a run state, and m_clean, the
 * setup as last opened, saved or made new. IsChanged compares a fresh capture of the controller
 * and the simulation page with m_clean. Open reads the whole file, then applies it to the
 * controller, shows it on the pages, and restores any state. The Write methods capture the current
 * setup and end in Remember, which updates the path, the state flag and the title. Save and
 * SaveState fall back to the "As" methods when there is no usable path. Errors arrive as
 * SetupError or as thrown C strings and are shown in message boxes.
 */
#include "App/setup_document.h"
#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <cstdlib>
#include <wx/frame.h>
#include "App/composition_page.h"
#include "App/simulation_page.h"
#include "Engine/world_controller.h"
#include "Files/state_file.h"
#include "Model/units.h"
#include "View/View3D.h"

namespace {

const char* const c_open_error = "Cannot open the setup";
const char* const c_save_error = "Cannot save the setup";
const char* const c_state_error = "Cannot save the state";
const char* const c_wildcard = "Corvane setups (*.cvn)|*.cvn|All files (*)|*";

} // namespace

SetupDocument::SetupDocument(const Parts& parts) : m_parts(parts) {
    // The program starts with an empty roster and the page's defaults: nothing to save yet.
    try {
        // If the page's values cannot be captured, m_clean stays default-built; IsChanged then
        // reports a change because its own capture throws.
        m_clean = Current();
    } catch (const SetupError&) {
    }
    // The program title is set only when the window has no title yet.
    if (m_parts.window.GetTitle().empty()) m_parts.window.SetTitle(c_program_title);
}

RunSettings SetupDocument::PageSettings() const { return m_parts.simulation.Settings(); }

SetupRecord SetupDocument::Current() const { return CaptureSetup(m_parts.controller, PageSettings()); }

bool SetupDocument::IsChanged() const {
    try {
        return !(Current() == m_clean);
    } catch (const SetupError&) {
        return true;  // a page value that cannot be kept is a change that cannot be saved as it is
    }
}

void SetupDocument::Remember(const SetupRecord& s, const wxString& path, bool has_state) {
    m_clean = s;
    m_path = path;
    m_has_state = has_state;
    // For example "water.cvn - " followed by the program title, or the title alone when there is
    // no path.
    m_parts.window.SetTitle(path.empty() ? wxString(c_program_title)
                                         : wxFileName(path).GetFullName() + " - " + c_program_title);
}

void SetupDocument::Show(const SetupRecord& s, bool run_set) {
    m_parts.simulation.ShowSettings(s.run);  // as if typed and Set
    m_parts.composition.ShowGroups(s.groups);
    m_parts.host.SetupShown(run_set);
}

bool SetupDocument::Open(const wxString& path) {
    WorldController& c = m_parts.controller;
    if (c.m_running) {
        wxMessageDialog(&m_parts.window, "Stop the run before opening a setup.", c_open_error, wxOK).ShowModal();
        return false;
    }
    // A run that ended by itself still holds its threads, and a state is put back only without
    // them: joined now, so that Restore below has nothing left to refuse that the reader did not
    // check before the roster changed.
    c.Stop();
    try {
        // Read and checked whole, state and all, before the roster changes.
        const SavedRun run = ReadSavedRun(std::string(path.utf8_str()));
        const SetupRecord& s = run.setup;
        // The state is restored after ApplySetup, so it is put onto the roster just built from the
        // file.
        ApplySetup(s, c);
        Show(s, true);
        if (run.has_state) {
            try {
                c.Restore(run.state);
            } catch (const char* message) {
                // Restore reports a refusal as a C string; it is rethrown as SetupError with the
                // path so that the handler below shows it.
                throw SetupError(std::string(path.utf8_str()) + ": " + message);
            }
            m_parts.host.StateShown();
        }
        // Remember runs only after everything succeeded, so a refused file keeps the old path,
        // state flag and clean record.
        Remember(s, path, run.has_state);
        if (run.has_state)
            m_parts.host.Log(wxString::Format("State %s is opened at %.3f ps.\n", path, EngineToPs(c.Time())));
        else
            m_parts.host.Log("Setup " + path + " is opened.\n");
        return true;
    } catch (const SetupError& e) {
        // A refused file leaves the old roster (ApplySetup rebuilds its particles); the view shows
        // them again.
        m_parts.view.ReDraw(c);
        wxMessageDialog(&m_parts.window, wxString::FromUTF8(e.what()), c_open_error, wxOK).ShowModal();
        return false;
    }
}

void SetupDocument::New() {
    WorldController& c = m_parts.controller;
    c.m_groups.clear();
    c.UpdateAtoms();
    SetupRecord s;
    Show(s, false);  // a fresh program has not Set its page yet
    // The status bar shows the fresh page's run length, not the last run's.
    c.m_end_time = PsToEngineTime(s.run.length_ps);
    m_parts.host.ShowRunStatus();
    // With an empty path the title is the program's alone, and Save will ask where to write.
    Remember(s, wxString());
    m_parts.host.Log("New setup.\n");
}

void SetupDocument::Detach() {
    // Detach keeps the content but drops the path, so the next Save asks for a location; the title
    // marks the file as an example.
    if (!m_path.empty())
        m_parts.window.SetTitle(wxFileName(m_path).GetFullName() + " (example) - " + c_program_title);
    m_path.clear();
    m_has_state = false;
}

bool SetupDocument::WriteTo(const wxString& path) {
    try {
        const SetupRecord s = Current();
        WriteSetup(std::string(path.utf8_str()), s);
        Remember(s, path);
        m_parts.host.Log("Setup is saved to " + path + "\n");
        return true;
    } catch (const SetupError& e) {
        wxMessageDialog(&m_parts.window, wxString::FromUTF8(e.what()), c_save_error, wxOK).ShowModal();
        return false;
    }
}

bool SetupDocument::WriteStateTo(const wxString& path) {
    WorldController& c = m_parts.controller;
    if (c.m_running) {
        wxMessageDialog(&m_parts.window, "Stop the run before saving its state.", c_state_error, wxOK).ShowModal();
        return false;
    }
    try {
        const SetupRecord s = Current();
        RunState state;
        // A state the host offers through PastState is written in preference to the controller's
        // present one. Capture's thrown C strings are caught below.
        if (!m_parts.host.PastState(state)) state = c.Capture();
        WriteStateFile(std::string(path.utf8_str()), s, state);
        Remember(s, path, true);
        m_parts.host.Log(wxString::Format("State at %.3f ps is saved to %s\n", EngineToPs(c.Time()), path));
        return true;
    } catch (const SetupError& e) {
        wxMessageDialog(&m_parts.window, wxString::FromUTF8(e.what()), c_state_error, wxOK).ShowModal();
    } catch (const char* message) {
        wxMessageDialog(&m_parts.window, wxString::FromUTF8(message), c_state_error, wxOK).ShowModal();
    }
    return false;
}

bool SetupDocument::Save() {
    if (m_path.empty()) return SaveAs();
    // A file that was opened or saved with a state is saved with its state again.
    return m_has_state ? WriteStateTo(m_path) : WriteTo(m_path);
}

// Writes in place only when the current file already holds a state; otherwise asks for a path.
bool SetupDocument::SaveState() { return m_has_state && !m_path.empty() ? WriteStateTo(m_path) : SaveStateAs(); }

bool SetupDocument::SaveStateAs() {
    wxString path = AskStatePath();
    if (path.empty()) return false;
    // "run" becomes "run.cvn", while "run.txt" is kept as typed.
    if (wxFileName(path).GetExt().empty()) path += ".cvn";
    return WriteStateTo(path);
}

bool SetupDocument::SaveAs() {
    wxString path = AskSavePath();
    if (path.empty()) return false;
    if (wxFileName(path).GetExt().empty()) path += ".cvn";
    return WriteTo(path);
}

bool SetupDocument::OfferToSave() {
    // Returns true when the caller may go on: nothing changed, the save succeeded, or the user
    // chose No. Cancel or a failed save returns false.
    if (!IsChanged()) return true;
    const wxString name = m_path.empty() ? wxString("the new setup") : "\"" + wxFileName(m_path).GetFullName() + "\"";
    wxMessageDialog ask(&m_parts.window, "Save the changes to " + name + " before they are lost?", "Unsaved changes",
                        wxYES_NO | wxCANCEL | wxYES_DEFAULT);
    switch (ask.ShowModal()) {
    case wxID_YES: return Save();
    case wxID_NO: return true;
    // Cancel, and closing the dialog, both land here.
    default: return false;
    }
}

wxString SetupDocument::AskOpenPath() {
    // Opens in the current file's folder; with no path, wxFileName gives an empty folder.
    return wxFileSelector("Open a setup", wxFileName(m_path).GetPath(), wxEmptyString, "cvn", c_wildcard,
                          wxFD_OPEN | wxFD_FILE_MUST_EXIST, &m_parts.window);
}

wxString SetupDocument::AskSavePath() {
    return wxFileSelector("Save the setup as", wxFileName(m_path).GetPath(), wxFileName(m_path).GetFullName(), "cvn",
                          c_wildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT, &m_parts.window);
}

// Unlike AskSavePath, no file name is offered.
wxString SetupDocument::AskStatePath() {
    return wxFileSelector("Save the setup and the run's state as", wxFileName(m_path).GetPath(), wxEmptyString, "cvn",
                          c_wildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT, &m_parts.window);
}

wxString SetupDocument::ExamplesDir() {
    return ExamplesDir(wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath());
}

wxString SetupDocument::ExamplesDir(const wxString& program_dir) {
    // The candidates are tried in order, and the first directory that exists is used.
    const wxString candidates[] = {
        program_dir + "/examples",
        program_dir + "/" CORVANE_INSTALLED_EXAMPLES_DIR,
        CORVANE_EXAMPLES_DIR,
    };
    for (const wxString& d : candidates)
        if (wxDir::Exists(d)) {
            // "/usr/share/corvane/examples" rather than "/usr/bin/../share/...", in the menu's hints.
            wxFileName name = wxFileName::DirName(d);
            name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
            return name.GetPath();
        }
    // Empty when no candidate directory exists.
    return wxString();
}
