// Location and velocity distributions of particle groups. Each object is the parameter record of
// its distribution and the owner of the form that edits it. Generation never needs a display:
// only CreatePanel and GetValues touch windows.
#pragma once
#include <string>
#include <vector>
#include "H/Hvector.h"

class wxWindow;
class wxPanel;
class wxString;
class wxTextCtrl;
class wxChoice;

// Uniform random points from the position generator (the C library's rand()).
void homo_sphere(float& x, float& y, float& z);  // in the unit ball
void homo_square(float& x, float& y, float& z);  // in the cube [-1, 1]^3
// Standard normal deviate from the velocity generator, whose state is separate from rand().
float gaussian();
// The velocity generator: 31-bit values, never seeded by the program, independent of rand().
long velocity_random();
// Puts the velocity generator back into the state of a fresh process (for tests; the program
// never calls it).
void velocity_random_reset();

// The field whose value a form's GetValues refused last (null before any refusal), so that the
// window can bring it to the front and give it the focus.
wxWindow* RefusedField();

class VelocityPanel {
public:
    virtual ~VelocityPanel() {}
    virtual wxPanel* CreatePanel(wxWindow* parent) = 0;
    // Reads the form; throws the message text (const char*) when a field is not valid.
    virtual void GetValues() = 0;
    virtual void Generate(float mass, int count, H::V::Hvector& vx, H::V::Hvector& vy, H::V::Hvector& vz) const = 0;
    virtual void Generate(float i1, float i2, float i3, int count, H::V::Hvector& wx, H::V::Hvector& wy,
                          H::V::Hvector& wz) const {
        (void)i1; (void)i2; (void)i3; (void)count; (void)wx; (void)wy; (void)wz;
    }
    virtual wxString WhoAmI() const = 0;
    virtual VelocityPanel* Duplicate() = 0;
};

class LocationPanel {
public:
    virtual ~LocationPanel() {}
    virtual wxPanel* CreatePanel(wxWindow* parent) = 0;
    virtual void GetValues() = 0;
    virtual void Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const = 0;
    virtual wxString WhoAmI() const = 0;
    virtual LocationPanel* Duplicate() = 0;
};

class MaxwellPanel : public VelocityPanel {
public:
    MaxwellPanel();
    ~MaxwellPanel() override;
    wxPanel* CreatePanel(wxWindow* parent) override;
    void GetValues() override;
    void Generate(float mass, int count, H::V::Hvector& vx, H::V::Hvector& vy, H::V::Hvector& vz) const override;
    void Generate(float i1, float i2, float i3, int count, H::V::Hvector& wx, H::V::Hvector& wy,
                  H::V::Hvector& wz) const override;
    wxString WhoAmI() const override;
    VelocityPanel* Duplicate() override;

    wxTextCtrl* m_temp_text;
    float m_temperature;  // units of 300 K
};

class BulkVelocityPanel : public VelocityPanel {
public:
    BulkVelocityPanel();
    ~BulkVelocityPanel() override;
    wxPanel* CreatePanel(wxWindow* parent) override;
    void GetValues() override;
    void Generate(float mass, int count, H::V::Hvector& vx, H::V::Hvector& vy, H::V::Hvector& vz) const override;
    using VelocityPanel::Generate;
    wxString WhoAmI() const override;
    VelocityPanel* Duplicate() override;

    wxTextCtrl* m_vx_text;
    wxTextCtrl* m_vy_text;
    wxTextCtrl* m_vz_text;
    float m_vx, m_vy, m_vz;
};

class LatticePanel : public LocationPanel {
public:
    LatticePanel();
    ~LatticePanel() override;
    wxPanel* CreatePanel(wxWindow* parent) override;
    void GetValues() override;
    void Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const override;
    wxString WhoAmI() const override;
    LocationPanel* Duplicate() override;

    wxTextCtrl* m_coef_text;
    wxTextCtrl* m_nx_text;
    wxTextCtrl* m_ny_text;
    wxTextCtrl* m_origin_x_text;
    wxTextCtrl* m_origin_y_text;
    wxTextCtrl* m_origin_z_text;
    float m_coef;
    float m_origin_x, m_origin_y, m_origin_z;
    int m_nx, m_ny;
};

class StaggeredPanel : public LocationPanel {
public:
    StaggeredPanel();
    ~StaggeredPanel() override;
    wxPanel* CreatePanel(wxWindow* parent) override;
    void GetValues() override;
    void Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const override;
    wxString WhoAmI() const override;
    LocationPanel* Duplicate() override;

    wxChoice* m_mode_choice;
    wxTextCtrl* m_coef_text;
    wxTextCtrl* m_nx_text;
    wxTextCtrl* m_ny_text;
    wxTextCtrl* m_origin_x_text;
    wxTextCtrl* m_origin_y_text;
    wxTextCtrl* m_origin_z_text;
    float m_coef;
    float m_origin_x, m_origin_y, m_origin_z;
    int m_mode;  // 0 "Even", 1 "Odd"
    int m_nx, m_ny;
};

class RandomSpherePanel : public LocationPanel {
public:
    RandomSpherePanel();
    ~RandomSpherePanel() override;
    wxPanel* CreatePanel(wxWindow* parent) override;
    void GetValues() override;
    void Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const override;
    wxString WhoAmI() const override;
    LocationPanel* Duplicate() override;

    wxTextCtrl* m_radius_text;
    wxTextCtrl* m_centre_x_text;
    wxTextCtrl* m_centre_y_text;
    wxTextCtrl* m_centre_z_text;
    float m_radius;
    float m_centre_x, m_centre_y, m_centre_z;
};

class RandomCubePanel : public LocationPanel {
public:
    RandomCubePanel();
    ~RandomCubePanel() override;
    wxPanel* CreatePanel(wxWindow* parent) override;
    void GetValues() override;
    void Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const override;
    wxString WhoAmI() const override;
    LocationPanel* Duplicate() override;

    wxTextCtrl* m_centre_x_text;
    wxTextCtrl* m_centre_y_text;
    wxTextCtrl* m_centre_z_text;
    wxTextCtrl* m_lx_text;
    wxTextCtrl* m_ly_text;
    wxTextCtrl* m_lz_text;
    float m_centre_x, m_centre_y, m_centre_z;
    float m_lx, m_ly, m_lz;
};

void GenVelocityFuncList(std::vector<std::string>& names);
void GenLocationFuncList(std::vector<std::string>& names);
VelocityPanel* GenVelocityPanel(int n);
LocationPanel* GenLocationPanel(int n);
