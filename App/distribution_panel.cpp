// The parameter forms of the distributions: building them, reading them back, and the short names
// shown in the particle-group list. Reading parses every field into a copy of the record, lets the
// record check it, and only then keeps it. GUI thread only.
#include "App/distribution_panel.h"
#include <wx/wx.h>
#include <algorithm>
#include <cassert>
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include "Files/number_text.h"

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

wxWindow* g_refused_field = nullptr;

// Refuses a form's value: remembers the field for the window and throws the message.
[[noreturn]] void Refuse(wxWindow* field, const char* message) {
    g_refused_field = field;
    throw message;
}

// A decimal field: the whole text as one finite number (number_text.h), or NaN when the text is
// not one ("12abc", "1e400", "nan", an empty field). The form does not refuse the NaN itself: it
// goes into the record, whose check names the field ("Origin X must be a number."), so a form and
// every other source of records are refused in the same words.
double FieldNumber(wxTextCtrl* t) {
    assert(t != nullptr);  // GetValues needs the form that CreatePanel built
    double d = 0;
    if (!ParseNumber(std::string(t->GetValue().utf8_str()), d)) return std::numeric_limits<double>::quiet_NaN();
    return d;
}

// The record's float for a field's number. A number beyond the float range has no float and
// becomes an infinity, refused like any other non-number.
float RecordFloat(double d) {
    if (std::fabs(d) > FLT_MAX) return d > 0 ? INFINITY : -INFINITY;
    return float(d);
}

// The same for fields whose record sets a bound far inside the float range (temperature, bulk
// velocity): a larger number stops at the float limit with its sign, so the record refuses it
// with that bound's message ("Temperature must be at most 1000000 K.") rather than calling 1e300
// not a number.
float BoundedFloat(double d) {
    if (std::isnan(d)) return float(d);
    return float(std::min(std::max(d, -double(FLT_MAX)), double(FLT_MAX)));
}

// A count field: the whole text must be a whole number. A count below the int range stops at its
// lowest, which the record refuses as too few; one above it is refused here, as no record could
// hold it.
void ReadCount(wxTextCtrl* t, int& out, const char* not_whole, const char* too_large) {
    assert(t != nullptr);
    long long n = 0;
    if (!ParseWholeNumber(std::string(t->GetValue().utf8_str()), n)) Refuse(t, not_whole);
    if (n > INT_MAX) Refuse(t, too_large);
    out = int(std::max(n, (long long)INT_MIN));
}

// Lets the record check what the form read; a refusal names the record's field, which `fields`
// maps to its control (indexed by the record's Field).
template <class Record, size_t N>
void Check(const Record& r, wxWindow* const (&fields)[N]) {
    try {
        r.Validate();
    } catch (const DistributionRefusal& refusal) {
        assert(refusal.field >= 0 && size_t(refusal.field) < N);
        Refuse(fields[refusal.field], refusal.message);
    }
}

// The rows the two lattice kinds share, in display order (the staggered form puts its mode choice
// above them), and their fields read back in parameter order: coefficient, origin, counts.
template <class Panel>
void AddLatticeRows(wxWindow* panel, wxSizer* grid, Panel& l) {
    l.m_coef_text = AddText(panel, grid, "Lat. Coef.", c_label_right, FloatText(l.m_params.coef), wxALL | wxEXPAND);
    l.m_nx_text = AddText(panel, grid, "nx (row) :", c_label_right, IntText(l.m_params.nx));
    l.m_ny_text = AddText(panel, grid, "ny (col) :", c_label_right, IntText(l.m_params.ny));
    l.m_origin_x_text = AddText(panel, grid, "Origin x :", c_label_right, FloatText(l.m_params.origin_x));
    l.m_origin_y_text = AddText(panel, grid, "Origin y :", c_label_right, FloatText(l.m_params.origin_y));
    l.m_origin_z_text = AddText(panel, grid, "Origin z :", c_label_right, FloatText(l.m_params.origin_z));
}

template <class Panel, class Record>
void ReadLatticeFields(Panel& l, Record& r) {
    r.coef = RecordFloat(FieldNumber(l.m_coef_text));
    r.origin_x = RecordFloat(FieldNumber(l.m_origin_x_text));
    r.origin_y = RecordFloat(FieldNumber(l.m_origin_y_text));
    r.origin_z = RecordFloat(FieldNumber(l.m_origin_z_text));
    ReadCount(l.m_nx_text, r.nx, "nx must be a whole number.", "nx must be at most 2147483647.");
    ReadCount(l.m_ny_text, r.ny, "ny must be a whole number.", "ny must be at most 2147483647.");
}

// The centre rows and fields of the two random kinds.
template <class Panel>
void AddCentreRows(wxWindow* panel, wxSizer* grid, Panel& p) {
    p.m_centre_x_text = AddText(panel, grid, "Centre x", c_label_right, FloatText(p.m_params.centre_x));
    p.m_centre_y_text = AddText(panel, grid, "Centre y", c_label_right, FloatText(p.m_params.centre_y));
    p.m_centre_z_text = AddText(panel, grid, "Centre z", c_label_right, FloatText(p.m_params.centre_z));
}

template <class Panel, class Record>
void ReadCentreFields(Panel& p, Record& r) {
    r.centre_x = RecordFloat(FieldNumber(p.m_centre_x_text));
    r.centre_y = RecordFloat(FieldNumber(p.m_centre_y_text));
    r.centre_z = RecordFloat(FieldNumber(p.m_centre_z_text));
}

} // namespace

wxWindow* RefusedField() { return g_refused_field; }

// ---------------------------------------------------------------------------------------------
// Factories: index = position in the name lists (distributions.h).

VelocityPanel* GenVelocityPanel(int index) { return GenVelocityPanel(DefaultVelocity(index)); }
LocationPanel* GenLocationPanel(int index) { return GenLocationPanel(DefaultLocation(index)); }

VelocityPanel* GenVelocityPanel(const VelocityDistribution& d) {
    if (const MaxwellVelocity* m = std::get_if<MaxwellVelocity>(&d)) return new MaxwellPanel(*m);
    return new BulkVelocityPanel(std::get<BulkVelocity>(d));
}

LocationPanel* GenLocationPanel(const LocationDistribution& d) {
    struct Make {
        LocationPanel* operator()(const LatticeLocation& r) const { return new LatticePanel(r); }
        LocationPanel* operator()(const StaggeredLocation& r) const { return new StaggeredPanel(r); }
        LocationPanel* operator()(const RandomSphereLocation& r) const { return new RandomSpherePanel(r); }
        LocationPanel* operator()(const RandomCubeLocation& r) const { return new RandomCubePanel(r); }
    };
    return std::visit(Make(), d);
}

// ---------------------------------------------------------------------------------------------
// Maxwell: the form shows and reads kelvin; the record keeps units of 300 K.

MaxwellPanel::MaxwellPanel(const MaxwellVelocity& p) : m_temp_text(nullptr), m_params(p) {}

wxPanel* MaxwellPanel::CreatePanel(wxWindow* parent) {
    wxPanel* panel = NewForm(parent);
    wxFlexGridSizer* grid = NewGrid();
    m_temp_text = AddText(panel, grid, "Temperature (K) :", c_label_plain, FloatText(300 * m_params.temperature));
    return Finish(panel, grid, c_refresh);
}

void MaxwellPanel::GetValues() {
    MaxwellVelocity r = m_params;
    r.temperature = BoundedFloat(FieldNumber(m_temp_text) / 300);
    wxWindow* const fields[] = {m_temp_text};
    Check(r, fields);
    m_params = r;
}

void MaxwellPanel::Generate(float mass, int count, H::V::Hvector& vx, H::V::Hvector& vy, H::V::Hvector& vz) const {
    m_params.Generate(mass, count, vx, vy, vz);
}

void MaxwellPanel::Generate(float i1, float i2, float i3, int count, H::V::Hvector& wx, H::V::Hvector& wy,
                            H::V::Hvector& wz) const {
    m_params.Generate(i1, i2, i3, count, wx, wy, wz);
}

wxString MaxwellPanel::WhoAmI() const { return ShortName(VelocityDistribution(m_params)); }
VelocityPanel* MaxwellPanel::Duplicate() { return new MaxwellPanel(m_params); }

BulkVelocityPanel::BulkVelocityPanel(const BulkVelocity& p)
    : m_vx_text(nullptr), m_vy_text(nullptr), m_vz_text(nullptr), m_params(p) {}

wxPanel* BulkVelocityPanel::CreatePanel(wxWindow* parent) {
    wxPanel* panel = NewForm(parent);
    wxFlexGridSizer* grid = NewGrid();
    m_vx_text = AddText(panel, grid, "Velocity x ", c_label_plain, FloatText(m_params.vx));
    m_vy_text = AddText(panel, grid, "Velocity y ", c_label_plain, FloatText(m_params.vy));
    m_vz_text = AddText(panel, grid, "Velocity z ", c_label_plain, FloatText(m_params.vz));
    return Finish(panel, grid, c_fit);
}

void BulkVelocityPanel::GetValues() {
    BulkVelocity r = m_params;
    r.vx = BoundedFloat(FieldNumber(m_vx_text));
    r.vy = BoundedFloat(FieldNumber(m_vy_text));
    r.vz = BoundedFloat(FieldNumber(m_vz_text));
    wxWindow* const fields[] = {m_vx_text, m_vy_text, m_vz_text};
    Check(r, fields);
    m_params = r;
}

void BulkVelocityPanel::Generate(float mass, int count, H::V::Hvector& vx, H::V::Hvector& vy, H::V::Hvector& vz) const {
    m_params.Generate(mass, count, vx, vy, vz);
}

wxString BulkVelocityPanel::WhoAmI() const { return ShortName(VelocityDistribution(m_params)); }
VelocityPanel* BulkVelocityPanel::Duplicate() { return new BulkVelocityPanel(m_params); }

// ---------------------------------------------------------------------------------------------
// Lattices: rows in display order, fields read in parameter order (coefficient, origin, counts).

LatticePanel::LatticePanel(const LatticeLocation& p)
    : m_coef_text(nullptr), m_nx_text(nullptr), m_ny_text(nullptr), m_origin_x_text(nullptr),
      m_origin_y_text(nullptr), m_origin_z_text(nullptr), m_params(p) {}

wxPanel* LatticePanel::CreatePanel(wxWindow* parent) {
    wxPanel* panel = NewForm(parent);
    wxFlexGridSizer* grid = NewGrid();
    AddLatticeRows(panel, grid, *this);
    return Finish(panel, grid, c_refresh);
}

void LatticePanel::GetValues() {
    LatticeLocation r = m_params;
    ReadLatticeFields(*this, r);
    wxWindow* const fields[] = {m_coef_text, m_nx_text, m_ny_text, m_origin_x_text, m_origin_y_text, m_origin_z_text};
    Check(r, fields);
    m_params = r;
}

void LatticePanel::Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const {
    m_params.Generate(count, x, y, z);
}

wxString LatticePanel::WhoAmI() const { return ShortName(LocationDistribution(m_params)); }
LocationPanel* LatticePanel::Duplicate() { return new LatticePanel(m_params); }

StaggeredPanel::StaggeredPanel(const StaggeredLocation& p)
    : m_mode_choice(nullptr), m_coef_text(nullptr), m_nx_text(nullptr), m_ny_text(nullptr),
      m_origin_x_text(nullptr), m_origin_y_text(nullptr), m_origin_z_text(nullptr), m_params(p) {}

wxPanel* StaggeredPanel::CreatePanel(wxWindow* parent) {
    wxPanel* panel = NewForm(parent);
    wxFlexGridSizer* grid = NewGrid();
    AddLabel(panel, grid, "Lat. Mode", c_label_right);
    const wxString modes[2] = {"Even", "Odd"};
    m_mode_choice = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, modes);
    m_mode_choice->SetSelection(m_params.mode);
    grid->Add(m_mode_choice, 0, wxALL | wxEXPAND, c_border);
    AddLatticeRows(panel, grid, *this);
    return Finish(panel, grid, c_refresh);
}

void StaggeredPanel::GetValues() {
    assert(m_mode_choice != nullptr);
    StaggeredLocation r = m_params;
    r.mode = m_mode_choice->GetSelection();
    ReadLatticeFields(*this, r);
    wxWindow* const fields[] = {m_coef_text,      m_nx_text,        m_ny_text,    m_origin_x_text,
                                m_origin_y_text, m_origin_z_text, m_mode_choice};
    Check(r, fields);
    m_params = r;
}

void StaggeredPanel::Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const {
    m_params.Generate(count, x, y, z);
}

wxString StaggeredPanel::WhoAmI() const { return ShortName(LocationDistribution(m_params)); }
LocationPanel* StaggeredPanel::Duplicate() { return new StaggeredPanel(m_params); }

// ---------------------------------------------------------------------------------------------
// Random kinds.

RandomSpherePanel::RandomSpherePanel(const RandomSphereLocation& p)
    : m_radius_text(nullptr), m_centre_x_text(nullptr), m_centre_y_text(nullptr), m_centre_z_text(nullptr),
      m_params(p) {}

wxPanel* RandomSpherePanel::CreatePanel(wxWindow* parent) {
    wxPanel* panel = NewForm(parent);
    wxFlexGridSizer* grid = NewGrid();
    AddCentreRows(panel, grid, *this);
    m_radius_text = AddText(panel, grid, "Radius", c_label_right, FloatText(m_params.radius));
    return Finish(panel, grid, c_fit);
}

void RandomSpherePanel::GetValues() {
    RandomSphereLocation r = m_params;
    r.radius = RecordFloat(FieldNumber(m_radius_text));
    ReadCentreFields(*this, r);
    wxWindow* const fields[] = {m_radius_text, m_centre_x_text, m_centre_y_text, m_centre_z_text};
    Check(r, fields);
    m_params = r;
}

void RandomSpherePanel::Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const {
    m_params.Generate(count, x, y, z);
}

wxString RandomSpherePanel::WhoAmI() const { return ShortName(LocationDistribution(m_params)); }
LocationPanel* RandomSpherePanel::Duplicate() { return new RandomSpherePanel(m_params); }

RandomCubePanel::RandomCubePanel(const RandomCubeLocation& p)
    : m_centre_x_text(nullptr), m_centre_y_text(nullptr), m_centre_z_text(nullptr), m_lx_text(nullptr),
      m_ly_text(nullptr), m_lz_text(nullptr), m_params(p) {}

wxPanel* RandomCubePanel::CreatePanel(wxWindow* parent) {
    wxPanel* panel = NewForm(parent);
    wxFlexGridSizer* grid = NewGrid();
    AddCentreRows(panel, grid, *this);
    m_lx_text = AddText(panel, grid, "Lx", c_label_right, FloatText(m_params.lx));
    m_ly_text = AddText(panel, grid, "Ly", c_label_right, FloatText(m_params.ly));
    m_lz_text = AddText(panel, grid, "Lz", c_label_right, FloatText(m_params.lz));
    return Finish(panel, grid, c_fit);
}

void RandomCubePanel::GetValues() {
    RandomCubeLocation r = m_params;
    ReadCentreFields(*this, r);
    r.lx = RecordFloat(FieldNumber(m_lx_text));
    r.ly = RecordFloat(FieldNumber(m_ly_text));
    r.lz = RecordFloat(FieldNumber(m_lz_text));
    wxWindow* const fields[] = {m_centre_x_text, m_centre_y_text, m_centre_z_text, m_lx_text, m_ly_text, m_lz_text};
    Check(r, fields);
    m_params = r;
}

void RandomCubePanel::Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const {
    m_params.Generate(count, x, y, z);
}

wxString RandomCubePanel::WhoAmI() const { return ShortName(LocationDistribution(m_params)); }
LocationPanel* RandomCubePanel::Duplicate() { return new RandomCubePanel(m_params); }
