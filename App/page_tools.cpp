/*
 * Helpers the pages share: a number field reads as NaN when refused, a refusal shows in a modal
 * dialog, and a refused field's page comes forward with the field focused.
 */
#include "App/page_tools.h"
#include <cmath>
#include <string>
#include <wx/notebook.h>
#include "Files/number_text.h"

double ParseDouble(const wxString& s) {
    double v = 0;
    return ParseNumber(std::string(s.utf8_str()), v) ? v : std::nan("");
}

void ShowError(wxWindow* parent, const wxString& message, const wxString& caption) {
    wxMessageDialog(parent, message, caption, wxOK).ShowModal();
}

void BringToFront(wxWindow* page) {
    wxNotebook* book = page ? dynamic_cast<wxNotebook*>(page->GetParent()) : nullptr;
    if (!book) return;
    // FindPage gives wxNOT_FOUND when the notebook does not list this page; then the selection
    // stays as it is.
    const int k = book->FindPage(page);
    if (k != wxNOT_FOUND) book->SetSelection(size_t(k));
}

void FocusField(wxWindow* field) {
    if (!field) return;
    field->SetFocus();
    // Only text fields get their text selected; other controls, such as a choice, just take the
    // focus.
    if (wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(field)) text->SelectAll();
}

void Tip(wxWindow* w, const char* text) {
    if (w) w->SetToolTip(wxString::FromUTF8(text));
}
