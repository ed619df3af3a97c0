#include "App/control_hints.h"
#include <cstring>
#include <wx/wx.h>
#include "App/base_controller.h"

namespace {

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

const char* FormHint(const wxString& label) {
    const wxString key = wxString(label).Trim(true).Trim(false);
    for (const Hint& h : c_form_hints)
        if (key == wxString(h.label).Trim(true).Trim(false)) return h.text;
    return nullptr;
}

void Tip(wxWindow* w, const char* text) {
    if (w) w->SetToolTip(wxString::FromUTF8(text));
}

} // namespace

void AddFormHints(wxWindow* form) {
    if (!form) return;
    wxString label;
    for (wxWindow* child : form->GetChildren()) {
        if (wxStaticText* t = dynamic_cast<wxStaticText*>(child)) {
            label = t->GetLabel();
            continue;
        }
        const char* hint = FormHint(label);
        if (hint && (dynamic_cast<wxTextCtrl*>(child) || dynamic_cast<wxChoice*>(child))) {
            child->SetToolTip(wxString::FromUTF8(hint));
            label.clear();
        }
    }
}

void AddControlHints(BaseController& f) {
    Tip(f.m_start_btn, "Start the run, stop it, or go on after a stop (Ctrl+R)");
    Tip(f.m_revert_btn, "Back to time 0: rebuild the particles from their distributions and empty the plots (Ctrl+Shift+R)");
    Tip(f.m_time_text, "Simulated time (ps)");
    // Simulation page.
    Tip(f.m_set_btn, "Apply run length, threads, walls and thermostat of this page");
    Tip(f.m_time_ctrl, "Run length: simulated time to reach (ps)");
    Tip(f.m_threads_spin, "Threads that compute the forces (1 to 10; more than the processors brings nothing)");
    Tip(f.m_procs_spin, "Processors for the run (not used: the threads share the machine's processors)");
    Tip(f.m_wall_x_ctrl, "Position of the far wall along x; the near wall is at 0 (angstrom)");
    Tip(f.m_wall_y_ctrl, "Position of the far wall along y; the near wall is at 0 (angstrom)");
    Tip(f.m_wall_z_ctrl, "Position of the far wall along z; the near wall is at 0 (angstrom)");
    Tip(f.m_thermostat_choice, "How the temperature is held: not at all (NVE), by the walls, by rescaling the "
                               "velocities, or by a Berendsen bath");
    Tip(f.m_temp_ctrl, "Target temperature of the thermostat (K); press Enter to apply");
    Tip(f.m_temp_slider, "Target temperature of the thermostat (K, 0 to 10000)");
    Tip(f.m_record_btn, "Save every recorded frame as a numbered PNG in a directory you choose (Ctrl+M)");
    // Physical val. page.
    Tip(f.m_atom_choice, "Kind of particle of the group");
    Tip(f.m_num_ctrl, "Number of particles in the group (a whole number)");
    Tip(f.m_loc_func_choice, "How the group's starting positions are laid out");
    Tip(f.m_vel_func_choice, "How the group's starting velocities are drawn");
    Tip(f.m_add_btn, "Add the group described above to the list (before the selected row, if any)");
    Tip(f.m_change_btn, "Replace the selected group by the one described above");
    Tip(f.m_delete_btn, "Remove the selected group");
    Tip(f.m_atom_list, "The groups of the system, in particle order; the check box shows or hides a group in the 3D view");
    AddFormHints(f.m_loc_func_panel);
    AddFormHints(f.m_vel_func_panel);
    // The Relax button has no member of its own.
    Tip(f.FindWindow(ID_RELAX_BTN), "Move overlapping particles apart before a run");
}
