// What every page of the window does the same way: reads a number field, shows a refusal in a
// dialog, brings a page to the front of its notebook and puts the focus in a refused field.
#pragma once
#include <wx/wx.h>

// Captions of the refusals of the run controls and of the composition.
const char* const c_run_error = "Error Has Occured";
const char* const c_phys_error = "Error has occured.";

// The whole text as one finite decimal number (Files/number_text.h); NaN when it is not one, so
// that every range check refuses it.
double ParseDouble(const wxString& s);
void ShowError(wxWindow* parent, const wxString& message, const wxString& caption);
// Selects `page` in the notebook that holds it (nothing when its parent is no notebook).
void BringToFront(wxWindow* page);
// Focus to the field, its text selected for typing over.
void FocusField(wxWindow* field);
// A tooltip in UTF-8; nothing for a missing window.
void Tip(wxWindow* w, const char* text);
