/*
 * Gives the fields of the distribution forms tooltips by matching the label in front of each field
 * against a fixed table of hints. AddFormHints walks a form's children in order, remembers the
 * text of the last static label, and hands that label's hint to the next text field or choice.
 */
#include "App/control_hints.h"
#include <cstring>
#include <wx/wx.h>
#include "App/page_tools.h"

namespace {

// One table row: the label to look for and the tooltip for the field that follows it.
struct Hint {
    const char* label;  // the form's label, spaces at the ends ignored
    const char* text;
};

// Velocities of the forms are in angstrom per engine time unit (0.0633 ps).
const Hint c_form_hints[] = {
    {"Lat. Mode", "Which sites of the lattice block are kept: Even or Odd parity of i + j + k (two groups of "
                  "opposite parity on the same block make a rock-salt crystal)"},
    {"Lat. Coef.", "Distance between neighbouring lattice sites (angstrom, greater than 0)"},
    {"nx (row) :", "Sites per row along x (a whole number, 1 or more)"},
    {"ny (col) :", "Rows per layer along y; layers are stacked along z until the group is complete (a whole number, "
                   "1 or more)"},
    {"Origin x :", "x of the first lattice site (angstrom, any number)"},
    {"Origin y :", "y of the first lattice site (angstrom, any number)"},
    {"Origin z :", "z of the first lattice site (angstrom, any number)"},
    {"Centre x", "x of the centre of the region the particles are scattered in (angstrom; at least the radius or "
                 "half of Lx, so that no particle starts below 0)"},
    {"Centre y", "y of the centre of the region the particles are scattered in (angstrom; at least the radius or "
                 "half of Ly, so that no particle starts below 0)"},
    {"Centre z", "z of the centre of the region the particles are scattered in (angstrom; at least the radius or "
                 "half of Lz, so that no particle starts below 0)"},
    {"Radius", "Radius of the sphere the particles are scattered in (angstrom; greater than 0 and at most each "
               "centre coordinate)"},
    {"Lx", "Edge of the block the particles are scattered in, along x (angstrom; greater than 0 and at most twice "
           "Centre x)"},
    {"Ly", "Edge of the block the particles are scattered in, along y (angstrom; greater than 0 and at most twice "
           "Centre y)"},
    {"Lz", "Edge of the block the particles are scattered in, along z (angstrom; greater than 0 and at most twice "
           "Centre z)"},
    {"Temperature (K) :", "Temperature of the Maxwell-Boltzmann velocities and spins the group starts with (K, 0 to "
                          "1000000)"},
    {"Velocity x", "x velocity of every particle of the group (angstrom per 0.0633 ps, 1 is 1579 m/s; the speed at "
                   "most 100)"},
    {"Velocity y", "y velocity of every particle of the group (angstrom per 0.0633 ps, 1 is 1579 m/s; the speed at "
                   "most 100)"},
    {"Velocity z", "z velocity of every particle of the group (angstrom per 0.0633 ps, 1 is 1579 m/s; the speed at "
                   "most 100)"},
};

// Both sides are trimmed at the ends, so "Radius" matches "Radius " or "  Radius"; everything
// else, a colon included, must match exactly. The first matching row wins, and null is returned
// when none matches.
const char* FormHint(const wxString& label) {
    const wxString key = wxString(label).Trim(true).Trim(false);
    for (const Hint& h : c_form_hints)
        if (key == wxString(h.label).Trim(true).Trim(false)) return h.text;
    return nullptr;
}

} // namespace

void AddFormHints(wxWindow* form) {
    if (!form) return;
    wxString label;
    // Children are visited in the order the form holds them, so a field gets the hint of the
    // nearest static text before it.
    for (wxWindow* child : form->GetChildren()) {
        if (wxStaticText* t = dynamic_cast<wxStaticText*>(child)) {
            label = t->GetLabel();
            continue;
        }
        const char* hint = FormHint(label);
        if (hint && (dynamic_cast<wxTextCtrl*>(child) || dynamic_cast<wxChoice*>(child))) {
            child->SetToolTip(wxString::FromUTF8(hint));
            // A label is used once: a second field after it gets no hint unless its own label
            // comes first. A label with no hint, or one followed by a window that is neither field
            // nor choice, stays until the next static text replaces it.
            label.clear();
        }
    }
}
