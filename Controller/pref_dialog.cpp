/*
 * Builds a preferences dialog with one notebook page holding a spin control for the plot interval
 * and a text field for the record interval, each bound by a generic validator to the member that
 * LoadValues fills from the application's file configuration. On OK, the validators copy the
 * controls back into those members and the record interval must be positive. The dialog then
 * closes and SaveValues writes and flushes both keys, so a cancelled dialog leaves the stored
 * values as they were.
 */
#include "Controller/pref_dialog.h"
#include <cstdlib>
#include <wx/fileconf.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>
#include <wx/valgen.h>

wxIMPLEMENT_DYNAMIC_CLASS(PrefDialog, wxDialog);

wxBEGIN_EVENT_TABLE(PrefDialog, wxDialog)
    EVT_BUTTON(wxID_OK, PrefDialog::OnOK)
wxEND_EVENT_TABLE()

namespace {
const int c_plot_spin_id = 301;
const int c_record_text_id = 302;

// The file configuration named after the application, local and global files enabled.
wxFileConfig* OpenStore() {
    // With no application object, a fixed fallback name is used. The caller owns the returned
    // store and deletes it.
    return new wxFileConfig(wxTheApp ? wxTheApp->GetAppName() : wxString("corvane"), wxEmptyString,
                            wxEmptyString, wxEmptyString, wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
}
} // namespace

PrefDialog::PrefDialog(wxWindow* parent, int id, const wxString& title)
    : wxDialog(parent, id, title, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER),
      m_plot_steps(30) {
    // The controls sit on a notebook page, not directly on the dialog, so Validate and
    // TransferDataFromWindow only reach them with recursive validation.
    SetExtraStyle(wxWS_EX_VALIDATE_RECURSIVELY);
    // Loaded before the controls are created, because the spin control and the text field take
    // their starting values from these members.
    LoadValues();

    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    wxNotebook* book = new wxNotebook(this, -1);
    wxPanel* page = new wxPanel(book, -1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxBoxSizer* ps = new wxBoxSizer(wxVERTICAL);

    // Rows start with a stretch so that label and control sit at the right edge.
    wxBoxSizer* row1 = new wxBoxSizer(wxHORIZONTAL);
    row1->AddStretchSpacer();
    row1->Add(new wxStaticText(page, -1, "Plot Sampling Interval (steps) : "), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxSpinCtrl* spin = new wxSpinCtrl(page, c_plot_spin_id, wxString::Format("%d", m_plot_steps), wxDefaultPosition,
                                      wxDefaultSize, wxSP_ARROW_KEYS, 1, 100000, m_plot_steps);
    row1->Add(spin, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    ps->Add(row1, 1, wxEXPAND);

    wxBoxSizer* row2 = new wxBoxSizer(wxHORIZONTAL);
    row2->AddStretchSpacer();
    row2->Add(new wxStaticText(page, -1, "Record Sampling Interval (psec) : "), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxTextCtrl* text = new wxTextCtrl(page, c_record_text_id, m_record_text);
    row2->Add(text, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    ps->Add(row2, 1, wxEXPAND);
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

    // FindWindow searches all descendants, so it finds the controls on the page. From here on,
    // TransferDataFromWindow writes the controls into these two members.
    FindWindow(c_plot_spin_id)->SetValidator(wxGenericValidator(&m_plot_steps));
    FindWindow(c_record_text_id)->SetValidator(wxGenericValidator(&m_record_text));
}

void PrefDialog::LoadValues() {
    wxFileConfig* store = OpenStore();
    long plot = 30;
    // A missing key gives 30; the value is read as long because that is the integer type the
    // configuration reads.
    store->Read("Pref/plot_interval", &plot, 30L);
    m_plot_steps = int(plot);
    // Kept as text and parsed only when GetRecordInterval is called; a missing key gives "1.0".
    m_record_text = store->Read("Pref/record_interval", "1.0");
    delete store;
}

void PrefDialog::SaveValues() {
    wxFileConfig* store = OpenStore();
    store->Write("Pref/plot_interval", long(m_plot_steps));
    store->Write("Pref/record_interval", m_record_text);
    store->Flush();
    delete store;
}

// strtod takes the leading number: "2.5ps" gives 2.5 and "abc" gives 0.
float PrefDialog::GetRecordInterval() const { return float(std::strtod(m_record_text.utf8_str(), nullptr)); }

void PrefDialog::OnOK(wxCommandEvent&) {
    // If either step fails the dialog stays open and nothing is saved.
    if (!Validate() || !TransferDataFromWindow()) return;
    // A record interval of zero or less would hand a frame to the GUI in every step for ever.
    if (!(GetRecordInterval() > 0)) {
        wxMessageDialog(this, "Record Sampling Interval must be greater than zero.", "Error Has Occured", wxOK)
            .ShowModal();
        return;
    }
    if (IsModal())
        EndModal(wxID_OK);
    else {
        SetReturnCode(wxID_OK);
        Show(false);
    }
    // Reached only after the interval check passes, so only accepted values are written.
    SaveValues();
}
