#include "App/pref_dialog.h"
#include <cmath>
#include <string>
#include <wx/fileconf.h>
#include <wx/notebook.h>
#include "Engine/reach.h"
#include "Files/number_text.h"

wxIMPLEMENT_DYNAMIC_CLASS(PrefDialog, wxDialog);

wxBEGIN_EVENT_TABLE(PrefDialog, wxDialog)
    EVT_BUTTON(wxID_OK, PrefDialog::OnOK)
wxEND_EVENT_TABLE()

namespace {
const int c_plot_text_id = 301;
const int c_record_text_id = 302;
const int c_spring_text_id = 303;
const int c_default_plot_steps = 30;
const char* const c_default_record_text = "1.0";

// The file configuration named after the application, local and global files enabled.
wxFileConfig* OpenStore() {
    return new wxFileConfig(wxTheApp ? wxTheApp->GetAppName() : wxString("corvane"), wxEmptyString,
                            wxEmptyString, wxEmptyString, wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
}

bool PlotStepsInRange(long long steps) { return steps >= 1 && steps <= PrefDialog::c_max_plot_steps; }

// Why a plot interval's text is refused, or null when it is one (then in steps).
const char* PlotRefusal(const wxString& text, long long& steps) {
    if (!ParseWholeNumber(std::string(text.utf8_str()), steps)) return "Plot Sampling Interval must be a whole number.";
    if (!PlotStepsInRange(steps)) return "Plot Sampling Interval must be from 1 to 100000 steps.";
    return nullptr;
}

// Why a record interval's text is refused, or null when it is one (then in ps). Zero or less would
// hand a frame to the window in every step for ever; so would a number too small for the float
// the run keeps.
const char* RecordRefusal(const wxString& text, double& ps) {
    if (!ParseNumber(std::string(text.utf8_str()), ps)) return "Record Sampling Interval must be a number.";
    if (ps > PrefDialog::c_max_record_ps) return "Record Sampling Interval must be at most 1000000 ps.";
    if (!(float(ps) > 0)) return "Record Sampling Interval must be greater than zero.";
    return nullptr;
}
// Why a drag spring's text is refused, or null when it is one (then in kJ/mol/A^2). A spring of
// zero would pull nothing; a much stiffer one than the limit would make a dragged particle ring
// faster than the time step follows (at 100 kJ/mol/A^2 an argon atom's period, 0.4 ps, is still
// 80 of its 5 fs steps).
const char* SpringRefusal(const wxString& text, double& k) {
    if (!ParseNumber(std::string(text.utf8_str()), k)) return "Drag Spring must be a number.";
    if (!(k > 0) || k > PrefDialog::c_max_spring) return "Drag Spring must be greater than 0 and at most 100 kJ/mol/A^2.";
    return nullptr;
}

// Why a timeline budget's text is refused, or null when it is one (then in MiB).
const char* TimelineRefusal(const wxString& text, long long& mib) {
    if (!ParseWholeNumber(std::string(text.utf8_str()), mib)) return "Timeline Memory must be a whole number of MiB.";
    if (mib < PrefDialog::c_min_timeline_mib || mib > PrefDialog::c_max_timeline_mib)
        return "Timeline Memory must be from 16 to 65536 MiB.";
    return nullptr;
}

wxString DefaultSpringText() { return wxString::Format("%g", c_default_spring_kJ_per_mol_A2); }
} // namespace

PrefDialog::PrefDialog(wxWindow* parent, int id, const wxString& title)
    : wxDialog(parent, id, title, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER),
      m_plot_steps(c_default_plot_steps), m_plot_ctrl(nullptr), m_record_ctrl(nullptr) {
    LoadValues();

    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    wxNotebook* book = new wxNotebook(this, -1);
    wxPanel* page = new wxPanel(book, -1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxBoxSizer* ps = new wxBoxSizer(wxVERTICAL);

    // Rows start with a stretch so that label and control sit at the right edge. The plot interval
    // is a plain text field, not a spin control: GTK's spin button rewrites what was typed when it
    // loses the focus ("12abc" becomes 12, 0 the lowest value), so a mistyped value would be taken
    // as some other number before OK could refuse it.
    auto row = [page, ps](const char* label, int id, const wxString& text, const char* tip) {
        wxBoxSizer* r = new wxBoxSizer(wxHORIZONTAL);
        r->AddStretchSpacer();
        r->Add(new wxStaticText(page, -1, label), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        wxTextCtrl* field = new wxTextCtrl(page, id, text);
        field->SetToolTip(tip);
        r->Add(field, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        ps->Add(r, 1, wxEXPAND);
        return field;
    };
    m_plot_ctrl = row("Plot Sampling Interval (steps) : ", c_plot_text_id, wxString::Format("%d", m_plot_steps),
                      "Steps between two samples of the plots (a whole number, 1 to 100000)");
    m_record_ctrl = row("Record Sampling Interval (psec) : ", c_record_text_id, m_record_text,
                        "Simulated time between two frames saved while recording a movie (ps, greater than 0 and "
                        "at most 1000000)");
    m_spring_ctrl = row("Drag Spring (kJ/mol/A^2) : ", c_spring_text_id, m_spring_text,
                        "Force constant of the spring that pulls a Ctrl+dragged particle towards the cursor "
                        "(greater than 0, at most 100; 1 moves an argon atom through a liquid in a few ps)");
    m_timeline_ctrl = row("Timeline Memory (MiB) : ", wxID_ANY, wxString::Format("%d", m_timeline_mib),
                          "Memory the run's kept moments may take (16 to 65536 MiB); when full, every second older "
                          "moment goes, the first and the last stay");
    page->SetSizer(ps);
    book->AddPage(page, "Simulation");
    top->Add(book, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK, "&OK"), 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL, "&Cancel"), 0, wxALL, 5);
    top->Add(buttons, 1, wxALIGN_CENTER | wxALL, 5);

    SetSizer(top);
    top->Fit(this);
    top->SetSizeHints(this);
    Layout();
}

void PrefDialog::LoadValues() {
    wxFileConfig* store = OpenStore();
    long plot = c_default_plot_steps;
    store->Read("Pref/plot_interval", &plot, long(c_default_plot_steps));
    m_plot_steps = PlotStepsInRange(plot) ? int(plot) : c_default_plot_steps;
    m_record_text = store->Read("Pref/record_interval", c_default_record_text);
    double ps = 0;
    if (RecordRefusal(m_record_text, ps)) m_record_text = c_default_record_text;
    m_spring_text = store->Read("Pref/drag_spring", DefaultSpringText());
    double k = 0;
    if (SpringRefusal(m_spring_text, k)) m_spring_text = DefaultSpringText();
    long mib = c_default_timeline_mib;
    store->Read("Pref/timeline_mib", &mib, long(c_default_timeline_mib));
    m_timeline_mib = mib >= c_min_timeline_mib && mib <= c_max_timeline_mib ? int(mib) : c_default_timeline_mib;
    delete store;
}

void PrefDialog::SaveValues() {
    wxFileConfig* store = OpenStore();
    store->Write("Pref/plot_interval", long(m_plot_steps));
    store->Write("Pref/record_interval", m_record_text);
    store->Write("Pref/drag_spring", m_spring_text);
    store->Write("Pref/timeline_mib", long(m_timeline_mib));
    store->Flush();
    delete store;
}

float PrefDialog::GetRecordInterval() const {
    double ps = 0;
    return RecordRefusal(m_record_text, ps) ? 0.0f : float(ps);
}

double PrefDialog::GetDragSpring() const {
    double k = 0;
    return SpringRefusal(m_spring_text, k) ? c_default_spring_kJ_per_mol_A2 : k;
}

bool PrefDialog::ReadFields(wxString& message, wxWindow*& field) {
    long long steps = 0;
    double ps = 0, k = 0;
    if (const char* refusal = PlotRefusal(m_plot_ctrl->GetValue(), steps)) {
        message = refusal;
        field = m_plot_ctrl;
        return false;
    }
    if (const char* refusal = RecordRefusal(m_record_ctrl->GetValue(), ps)) {
        message = refusal;
        field = m_record_ctrl;
        return false;
    }
    // In the dialog's order, so that the topmost refused field is named.
    if (const char* refusal = SpringRefusal(m_spring_ctrl->GetValue(), k)) {
        message = refusal;
        field = m_spring_ctrl;
        return false;
    }
    long long mib = 0;
    if (const char* refusal = TimelineRefusal(m_timeline_ctrl->GetValue(), mib)) {
        message = refusal;
        field = m_timeline_ctrl;
        return false;
    }
    m_spring_text = m_spring_ctrl->GetValue();
    m_timeline_mib = int(mib);
    m_plot_steps = int(steps);
    m_record_text = m_record_ctrl->GetValue();
    return true;
}

void PrefDialog::OnOK(wxCommandEvent&) {
    wxString message;
    wxWindow* field = nullptr;
    if (!ReadFields(message, field)) {
        wxMessageDialog(this, message, "Error Has Occured", wxOK).ShowModal();
        field->SetFocus();
        if (wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(field)) text->SelectAll();
        return;
    }
    if (IsModal())
        EndModal(wxID_OK);
    else {
        SetReturnCode(wxID_OK);
        Show(false);
    }
    SaveValues();
}
