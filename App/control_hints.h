// Tooltips on the controls of the Simulation and Physical val. pages: what each one does and in
// which unit it is read. The pages are built elsewhere; this only attaches the hints, to the
// frame's controls once and to each distribution form whenever one is put in place.
#pragma once

class BaseController;
class wxWindow;

void AddControlHints(BaseController& f);
// Every field and choice of a distribution form, found by the label in front of it.
void AddFormHints(wxWindow* form);
