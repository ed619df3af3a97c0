// Tooltips on the fields of the distribution forms: what each one does and in which unit it is
// read, attached whenever a form is put in place (the pages give their own controls theirs).
#pragma once

class wxWindow;

// Every field and choice of a distribution form, found by the label in front of it.
void AddFormHints(wxWindow* form);
