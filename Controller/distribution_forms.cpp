// The parameter forms of the distributions: building them, reading them back with validation,
// and the short names shown in the particle-group list. GUI thread only.
#include <wx/wx.h>
#include <cassert>
#include <climits>
#include <cmath>
#include "Controller/distribution_panel.h"

namespace {

// Label flags: the location forms right-align their labels, the velocity forms do not.
const int c_label_right = wxALL | wxALIGN_RIGHT;
const int c_label_plain = wxALL;
const int c_border = 5;

wxString FloatText(float v) { return wxString::Format("%f", double(v)); }
wxString IntText(int v) { return wxString::Format("%d", v); }

wxFlexGridSizer* NewGrid() { return new wxFlexGridSizer(0, 2, 0, 0); }

void AddLabel(wxWindow* panel, wxSizer* grid, const char* label, int flags) {
    grid->Add(new wxStaticText(panel, wxID_ANY, label), 0, flags, c_border);
}

wxTextCtrl* AddText(wxWindow* panel, wxSizer* grid, const char* label, int label_flags, const wxString& value,
                    int ctrl_flags = wxALL) {
    AddLabel(panel, grid, label, label_flags);
    wxTextCtrl* t = new wxTextCtrl(panel, wxID_ANY, value);
    grid->Add(t, 0, ctrl_flags, c_border);
    return t;
}

wxPanel* NewForm(wxWindow* parent) {
    return new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
}

enum FormFinish { c_fit, c_refresh };

wxPanel* Finish(wxPanel* panel, wxSizer* grid, FormFinish finish) {
    panel->SetSizer(grid);
    panel->Layout();
    if (finish == c_fit)
        grid->Fit(panel);
    else
        panel->Refresh();
    return panel;
}

// A float field: the whole text must be a decimal number whose float value is finite ("nan",
// "inf" or an overflow would put non-numbers into the particle state).
bool ReadFloat(const wxTextCtrl* t, float& out) {
    assert(t != nullptr);  // GetValues needs the form that CreatePanel built
    double d = 0;
    if (!t->GetValue().ToDouble(&d)) return false;
    const float f = float(d);
    if (!std::isfinite(f)) return false;
    out = f;
    return true;
}

wxWindow* g_refused_field = nullptr;

// Refuses a form's value: remembers the field for the window and throws the message.
[[noreturn]] void Refuse(wxTextCtrl* field, const char* message) {
    g_refused_field = field;
    throw message;
}

// An integer field: the whole text must be a base-10 integer that fits an int.
bool ReadInt(const wxTextCtrl* t, int& out) {
    assert(t != nullptr);
    long l = 0;
    if (!t->GetValue().ToLong(&l, 10)) return false;
    if (l < INT_MIN || l > INT_MAX) return false;
    out = int(l);
    return true;
}

// The rows the two lattice kinds share, in display order (the staggered form puts its mode choice
// above them), and their fields read back in parameter order: coefficient, origin, counts.
template <class Lattice>
void AddLatticeRows(wxWindow* panel, wxSizer* grid, Lattice& l) {
    l.m_coef_text = AddText(panel, grid, "Lat. Coef.", c_label_right, FloatText(l.m_coef), wxALL | wxEXPAND);
    l.m_nx_text = AddText(panel, grid, "nx (row) :", c_label_right, IntText(l.m_nx));
    l.m_ny_text = AddText(panel, grid, "ny (col) :", c_label_right, IntText(l.m_ny));
    l.m_origin_x_text = AddText(panel, grid, "Origin x :", c_label_right, FloatText(l.m_origin_x));
    l.m_origin_y_text = AddText(panel, grid, "Origin y :", c_label_right, FloatText(l.m_origin_y));
    l.m_origin_z_text = AddText(panel, grid, "Origin z :", c_label_right, FloatText(l.m_origin_z));
}

template <class Lattice>
void ReadLatticeFields(Lattice& l) {
    const char* invalid = "LatticePanel data is not valid";
    if (!ReadFloat(l.m_coef_text, l.m_coef)) Refuse(l.m_coef_text, invalid);
    if (!ReadFloat(l.m_origin_x_text, l.m_origin_x)) Refuse(l.m_origin_x_text, invalid);
    if (!ReadFloat(l.m_origin_y_text, l.m_origin_y)) Refuse(l.m_origin_y_text, invalid);
    if (!ReadFloat(l.m_origin_z_text, l.m_origin_z)) Refuse(l.m_origin_z_text, invalid);
    if (!ReadInt(l.m_nx_text, l.m_nx)) Refuse(l.m_nx_text, invalid);
    if (!ReadInt(l.m_ny_text, l.m_ny)) Refuse(l.m_ny_text, invalid);
}

// The centre rows and fields of the two random kinds.
template <class Random>
void AddCentreRows(wxWindow* panel, wxSizer* grid, Random& r) {
    r.m_centre_x_text = AddText(panel, grid, "Centre x", c_label_right, FloatText(r.m_centre_x));
    r.m_centre_y_text = AddText(panel, grid, "Centre y", c_label_right, FloatText(r.m_centre_y));
    r.m_centre_z_text = AddText(panel, grid, "Centre z", c_label_right, FloatText(r.m_centre_z));
}

template <class Random>
void ReadCentreFields(Random& r, const char* invalid) {
    if (!ReadFloat(r.m_centre_x_text, r.m_centre_x)) Refuse(r.m_centre_x_text, invalid);
    if (!ReadFloat(r.m_centre_y_text, r.m_centre_y)) Refuse(r.m_centre_y_text, invalid);
    if (!ReadFloat(r.m_centre_z_text, r.m_centre_z)) Refuse(r.m_centre_z_text, invalid);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Maxwell: the form shows and reads kelvin; the object keeps units of 300 K.

wxPanel* MaxwellPanel::CreatePanel(wxWindow* parent) {
    wxPanel* panel = NewForm(parent);
    wxFlexGridSizer* grid = NewGrid();
    m_temp_text = AddText(panel, grid, "Temperature (K) :", c_label_plain, FloatText(300 * m_temperature));
    return Finish(panel, grid, c_refresh);
}

void MaxwellPanel::GetValues() {
    float kelvin = 0;
    if (!ReadFloat(m_temp_text, kelvin)) Refuse(m_temp_text, "Maxwell Data is not valid.");
    m_temperature = kelvin / 300;
    // The spread of a component is sqrt(T / m): a negative temperature has none.
    if (m_temperature < 0) Refuse(m_temp_text, "Temperature might be smaller than zero!");
}

wxString MaxwellPanel::WhoAmI() const { return "Maxwell"; }

wxPanel* BulkVelocityPanel::CreatePanel(wxWindow* parent) {
    wxPanel* panel = NewForm(parent);
    wxFlexGridSizer* grid = NewGrid();
    m_vx_text = AddText(panel, grid, "Velocity x ", c_label_plain, FloatText(m_vx));
    m_vy_text = AddText(panel, grid, "Velocity y ", c_label_plain, FloatText(m_vy));
    m_vz_text = AddText(panel, grid, "Velocity z ", c_label_plain, FloatText(m_vz));
    return Finish(panel, grid, c_fit);
}

void BulkVelocityPanel::GetValues() {
    const char* invalid = "Bulk Velocity data is invalid";
    if (!ReadFloat(m_vx_text, m_vx)) Refuse(m_vx_text, invalid);
    if (!ReadFloat(m_vy_text, m_vy)) Refuse(m_vy_text, invalid);
    if (!ReadFloat(m_vz_text, m_vz)) Refuse(m_vz_text, invalid);
}

wxString BulkVelocityPanel::WhoAmI() const { return "Bulk"; }

// ---------------------------------------------------------------------------------------------
// Lattices: rows in display order, fields read in parameter order (coefficient, origin, counts).

wxPanel* LatticePanel::CreatePanel(wxWindow* parent) {
    wxPanel* panel = NewForm(parent);
    wxFlexGridSizer* grid = NewGrid();
    AddLatticeRows(panel, grid, *this);
    return Finish(panel, grid, c_refresh);
}

void LatticePanel::GetValues() { ReadLatticeFields(*this); }

wxString LatticePanel::WhoAmI() const { return "Lattice"; }

wxPanel* StaggeredPanel::CreatePanel(wxWindow* parent) {
    wxPanel* panel = NewForm(parent);
    wxFlexGridSizer* grid = NewGrid();
    AddLabel(panel, grid, "Lat. Mode", c_label_right);
    const wxString modes[2] = {"Even", "Odd"};
    m_mode_choice = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, modes);
    m_mode_choice->SetSelection(m_mode);
    grid->Add(m_mode_choice, 0, wxALL | wxEXPAND, c_border);
    AddLatticeRows(panel, grid, *this);
    return Finish(panel, grid, c_refresh);
}

void StaggeredPanel::GetValues() {
    assert(m_mode_choice != nullptr);
    m_mode = m_mode_choice->GetSelection();
    ReadLatticeFields(*this);
}

wxString StaggeredPanel::WhoAmI() const { return "Staggered"; }

// ---------------------------------------------------------------------------------------------
// Random kinds: besides parsing, the sphere or box must not reach below zero on any axis
// (touching zero is allowed). The sphere's messages name the axes in capitals, the cube's not.

wxPanel* RandomSpherePanel::CreatePanel(wxWindow* parent) {
    wxPanel* panel = NewForm(parent);
    wxFlexGridSizer* grid = NewGrid();
    AddCentreRows(panel, grid, *this);
    m_radius_text = AddText(panel, grid, "Radius", c_label_right, FloatText(m_radius));
    return Finish(panel, grid, c_fit);
}

void RandomSpherePanel::GetValues() {
    const char* invalid = "Random Sphere data is not valid";
    if (!ReadFloat(m_radius_text, m_radius)) Refuse(m_radius_text, invalid);
    ReadCentreFields(*this, invalid);
    if (m_radius > m_centre_x) Refuse(m_radius_text, "X coord. might be smaller than zero!");
    if (m_radius > m_centre_y) Refuse(m_radius_text, "Y coord. might be smaller than zero!");
    if (m_radius > m_centre_z) Refuse(m_radius_text, "Z coord. might be smaller than zero!");
}

wxString RandomSpherePanel::WhoAmI() const { return "Random Sphere"; }

wxPanel* RandomCubePanel::CreatePanel(wxWindow* parent) {
    wxPanel* panel = NewForm(parent);
    wxFlexGridSizer* grid = NewGrid();
    AddCentreRows(panel, grid, *this);
    m_lx_text = AddText(panel, grid, "Lx", c_label_right, FloatText(m_lx));
    m_ly_text = AddText(panel, grid, "Ly", c_label_right, FloatText(m_ly));
    m_lz_text = AddText(panel, grid, "Lz", c_label_right, FloatText(m_lz));
    return Finish(panel, grid, c_fit);
}

void RandomCubePanel::GetValues() {
    const char* invalid = "Random Cube data is not valid";
    ReadCentreFields(*this, invalid);
    if (!ReadFloat(m_lx_text, m_lx)) Refuse(m_lx_text, invalid);
    if (!ReadFloat(m_ly_text, m_ly)) Refuse(m_ly_text, invalid);
    if (!ReadFloat(m_lz_text, m_lz)) Refuse(m_lz_text, invalid);
    if (m_lx / 2 > m_centre_x) Refuse(m_lx_text, "x coord. might be smaller than zero!");
    if (m_ly / 2 > m_centre_y) Refuse(m_ly_text, "y coord. might be smaller than zero!");
    if (m_lz / 2 > m_centre_z) Refuse(m_lz_text, "z coord. might be smaller than zero!");
}

wxString RandomCubePanel::WhoAmI() const { return "Random Cube"; }

wxWindow* RefusedField() { return g_refused_field; }
