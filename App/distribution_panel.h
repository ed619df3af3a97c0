// The forms that edit the distributions of a particle group. Each object holds the parameter
// record of its distribution (distributions.h) and builds the form that edits it; reading the form
// back parses every field and leaves the checks to the record, so a form refuses exactly what a
// setup file or any other source of records would have refused.
#pragma once
#include <string>
#include <vector>
#include "Engine/distributions.h"
#include "H/Hvector.h"

class wxWindow;
class wxPanel;
class wxString;
class wxTextCtrl;
class wxChoice;

// The field whose value a form's GetValues refused last (null before any refusal), so that the
// window can bring it to the front and give it the focus.
wxWindow* RefusedField();

class VelocityPanel {
public:
    virtual ~VelocityPanel() {}
    virtual wxPanel* CreatePanel(wxWindow* parent) = 0;
    // Reads the form into the record; throws the message text (const char*) and leaves the record
    // as it was when a field is not valid.
    virtual void GetValues() = 0;
    virtual void Generate(float mass, int count, H::V::Hvector& vx, H::V::Hvector& vy, H::V::Hvector& vz) const = 0;
    virtual void Generate(float i1, float i2, float i3, int count, H::V::Hvector& wx, H::V::Hvector& wy,
                          H::V::Hvector& wz) const {
        (void)i1; (void)i2; (void)i3; (void)count; (void)wx; (void)wy; (void)wz;
    }
    virtual wxString WhoAmI() const = 0;
    virtual VelocityPanel* Duplicate() = 0;
    // The parameters as the record the roster keeps.
    virtual VelocityDistribution Record() const = 0;
};

class LocationPanel {
public:
    virtual ~LocationPanel() {}
    virtual wxPanel* CreatePanel(wxWindow* parent) = 0;
    virtual void GetValues() = 0;
    virtual void Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const = 0;
    virtual wxString WhoAmI() const = 0;
    virtual LocationPanel* Duplicate() = 0;
    virtual LocationDistribution Record() const = 0;
};

class MaxwellPanel : public VelocityPanel {
public:
    explicit MaxwellPanel(const MaxwellVelocity& p = MaxwellVelocity());
    wxPanel* CreatePanel(wxWindow* parent) override;
    void GetValues() override;
    void Generate(float mass, int count, H::V::Hvector& vx, H::V::Hvector& vy, H::V::Hvector& vz) const override;
    void Generate(float i1, float i2, float i3, int count, H::V::Hvector& wx, H::V::Hvector& wy,
                  H::V::Hvector& wz) const override;
    wxString WhoAmI() const override;
    VelocityPanel* Duplicate() override;
    VelocityDistribution Record() const override { return m_params; }

    wxTextCtrl* m_temp_text;
    MaxwellVelocity m_params;
};

class BulkVelocityPanel : public VelocityPanel {
public:
    explicit BulkVelocityPanel(const BulkVelocity& p = BulkVelocity());
    wxPanel* CreatePanel(wxWindow* parent) override;
    void GetValues() override;
    void Generate(float mass, int count, H::V::Hvector& vx, H::V::Hvector& vy, H::V::Hvector& vz) const override;
    using VelocityPanel::Generate;
    wxString WhoAmI() const override;
    VelocityPanel* Duplicate() override;
    VelocityDistribution Record() const override { return m_params; }

    wxTextCtrl* m_vx_text;
    wxTextCtrl* m_vy_text;
    wxTextCtrl* m_vz_text;
    BulkVelocity m_params;
};

class LatticePanel : public LocationPanel {
public:
    explicit LatticePanel(const LatticeLocation& p = LatticeLocation());
    wxPanel* CreatePanel(wxWindow* parent) override;
    void GetValues() override;
    void Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const override;
    wxString WhoAmI() const override;
    LocationPanel* Duplicate() override;
    LocationDistribution Record() const override { return m_params; }

    wxTextCtrl* m_coef_text;
    wxTextCtrl* m_nx_text;
    wxTextCtrl* m_ny_text;
    wxTextCtrl* m_origin_x_text;
    wxTextCtrl* m_origin_y_text;
    wxTextCtrl* m_origin_z_text;
    LatticeLocation m_params;
};

class StaggeredPanel : public LocationPanel {
public:
    explicit StaggeredPanel(const StaggeredLocation& p = StaggeredLocation());
    wxPanel* CreatePanel(wxWindow* parent) override;
    void GetValues() override;
    void Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const override;
    wxString WhoAmI() const override;
    LocationPanel* Duplicate() override;
    LocationDistribution Record() const override { return m_params; }

    wxChoice* m_mode_choice;
    wxTextCtrl* m_coef_text;
    wxTextCtrl* m_nx_text;
    wxTextCtrl* m_ny_text;
    wxTextCtrl* m_origin_x_text;
    wxTextCtrl* m_origin_y_text;
    wxTextCtrl* m_origin_z_text;
    StaggeredLocation m_params;
};

class RandomSpherePanel : public LocationPanel {
public:
    explicit RandomSpherePanel(const RandomSphereLocation& p = RandomSphereLocation());
    wxPanel* CreatePanel(wxWindow* parent) override;
    void GetValues() override;
    void Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const override;
    wxString WhoAmI() const override;
    LocationPanel* Duplicate() override;
    LocationDistribution Record() const override { return m_params; }

    wxTextCtrl* m_radius_text;
    wxTextCtrl* m_centre_x_text;
    wxTextCtrl* m_centre_y_text;
    wxTextCtrl* m_centre_z_text;
    RandomSphereLocation m_params;
};

class RandomCubePanel : public LocationPanel {
public:
    explicit RandomCubePanel(const RandomCubeLocation& p = RandomCubeLocation());
    wxPanel* CreatePanel(wxWindow* parent) override;
    void GetValues() override;
    void Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const override;
    wxString WhoAmI() const override;
    LocationPanel* Duplicate() override;
    LocationDistribution Record() const override { return m_params; }

    wxTextCtrl* m_centre_x_text;
    wxTextCtrl* m_centre_y_text;
    wxTextCtrl* m_centre_z_text;
    wxTextCtrl* m_lx_text;
    wxTextCtrl* m_ly_text;
    wxTextCtrl* m_lz_text;
    RandomCubeLocation m_params;
};

// A form with the defaults of distribution index n (the name lists' order); the caller owns it.
VelocityPanel* GenVelocityPanel(int n);
LocationPanel* GenLocationPanel(int n);
// A form editing a copy of the given record.
VelocityPanel* GenVelocityPanel(const VelocityDistribution& d);
LocationPanel* GenLocationPanel(const LocationDistribution& d);
