// The 3D view drawn by Mesa's software OpenGL under a (virtual) X display, read back through
// GetGLBuffer: colours, placement by position and orientation, hidden groups, the drag axes,
// the time text and the orientation of the saved picture.
#include <gtest/gtest.h>
#include <GL/freeglut.h>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>
#include <wx/frame.h>
#include "Engine/world_controller.h"
#include "Model/atoms.h"
#include "View/View3D.h"
#include "wx_test_env.h"

namespace {

const int c_width = 640, c_height = 480;
const int c_ar = c_element_argon, c_kr = c_element_krypton, c_water = c_element_water;
const double c_pi = 3.14159265358979323846;
const double c_eye_z = 600;                 // camera distance of the drawing tests (AimAtOrigin)
// Lighting of a face turned to the viewer: model ambient 0.2 plus diffuse 0.9 (both times the
// site colour). gluSphere is tessellated 16 x 16: a pixel inside the cap round the pole facing
// the viewer interpolates normals between the pole and the first ring, 11.25 degrees off, so the
// diffuse factor lies between cos(11.25 deg) and 1.
const double c_lit_max = 0.2 + 0.9;
const double c_lit_min = 0.2 + 0.9 * std::cos(11.25 * c_pi / 180);
// Colour channel rounding (1) plus the rounding of interpolated colours (1).
const int c_channel_tol = 2;
// Background: clear colour 0.1 in 8 bits.
const int c_bg = int(0.1 * 255 + 0.5);

struct Px {
    int r, g, b;
};

Px At(const wxImage& img, double col, double row) {
    const int x = int(std::floor(col)), y = int(std::floor(row));
    EXPECT_TRUE(x >= 0 && y >= 0 && x < img.GetWidth() && y < img.GetHeight()) << x << "," << y;
    return Px{img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)};
}

bool IsBackground(const Px& p) {
    return std::abs(p.r - c_bg) <= 1 && std::abs(p.g - c_bg) <= 1 && std::abs(p.b - c_bg) <= 1;
}

::testing::AssertionResult LitFacing(const Px& p, const View3D::Colour& c) {
    auto check = [](int got, float ch) {
        const double lo = std::min(255.0, 255 * ch * c_lit_min) - c_channel_tol;
        const double hi = std::min(255.0, 255 * ch * c_lit_max) + c_channel_tol;
        return got >= lo && got <= hi;
    };
    if (check(p.r, c.r) && check(p.g, c.g) && check(p.b, c.b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << p.r << "," << p.g << "," << p.b << ") is not the lit colour ("
                                         << c.r << "," << c.g << "," << c.b << ")";
}

// The site colour times one lighting factor, whatever the factor (no channel saturated).
::testing::AssertionResult SameHue(const Px& p, const View3D::Colour& c) {
    const double k = p.r / (255.0 * c.r);
    if (k > 0.3 && std::abs(p.g - k * 255 * c.g) <= c_channel_tol + 1 && std::abs(p.b - k * 255 * c.b) <= c_channel_tol + 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << p.r << "," << p.g << "," << p.b << ") is not a shade of ("
                                         << c.r << "," << c.g << "," << c.b << ")";
}

// Dominant channel with a clear margin: the hue survives any lighting factor.
bool Reddish(const Px& p) { return p.r > 100 && p.r > 3 * p.g && p.r > 3 * p.b; }
bool Greenish(const Px& p) { return p.g > 100 && p.g > 3 * p.r && p.g > 2 * p.b; }
bool Bluish(const Px& p) { return p.b > 100 && p.b > 3 * p.r && p.b > 3 * p.g; }

class View3DTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Element::s_element_list.empty()) Element::GenElementList();
        frame = new wxFrame(nullptr, -1, wxT("view3d test"));
        view = new View3D(frame, -1, wxDefaultPosition, wxSize(c_width, c_height), 0, wxT("View3D"));
        frame->SetClientSize(c_width, c_height);
        frame->Show();
        ASSERT_TRUE(wxtest::PumpUntil([&] { return view->GetXWindow() != 0 && view->IsShownOnScreen(); }));
        wxtest::Pump(0.2);  // mapped and exposed
        ASSERT_EQ(view->GetClientSize(), wxSize(c_width, c_height));
        c.reset(new WorldController);
        // The drawing of the particles alone; the walls and the legend have tests of their own.
        view->ShowBox(false);
        view->ShowLegend(false);
        AimAtOrigin();
    }
    // The drawing tests place particles round the world origin (the box corner) and project them
    // with the eye at c_eye_z on +z aiming at it; the start camera, which frames the box, has a
    // test of its own.
    void AimAtOrigin() {
        view->m_keep_fitted = false;
        for (float& p : view->m_pan) p = 0.0f;
        view->m_eye[0] = view->m_eye[1] = 0.0f;
        view->m_eye[2] = float(c_eye_z);
        view->DoResize();
    }
    void TearDown() override {
        c.reset();
        for (wxFrame* f : own_frames) f->Destroy();
        frame->Destroy();
        wxtest::Pump(0.05);
    }
    // A view of its own, as a program start creates it, in a frame of its own, shown and
    // realised. The walls are off unless asked for.
    View3D* ShowOwnView(int w, int h) {
        wxFrame* f = new wxFrame(nullptr, -1, wxT("own view"));
        own_frames.push_back(f);
        View3D* v = new View3D(f, -1, wxDefaultPosition, wxSize(w, h), 0, wxT("View3D"));
        f->SetClientSize(w, h);
        f->Show();
        EXPECT_TRUE(wxtest::PumpUntil([&] { return v->GetXWindow() != 0 && v->IsShownOnScreen(); }));
        wxtest::Pump(0.2);
        EXPECT_EQ(v->GetClientSize(), wxSize(w, h));
        v->ShowBox(false);
        v->ShowLegend(false);
        return v;
    }

    // Adds a group of one element with the given positions (and orientations for molecules).
    void AddGroup(int id, const std::vector<H::Hvec3D<float> >& pos, bool visible,
                  const std::vector<H::Hquat<float> >& q = {}) {
        groups.push_back(Group{id, pos, visible, q});
    }
    // Lays the groups out in the particle arrays as the roster would after UpdateAtoms.
    void Build() {
        int n = 0, m = 0;
        for (const Group& g : groups) {
            n += int(g.pos.size());
            if (Element::IsMolecule(g.id)) m += int(g.pos.size());
        }
        c->SetSize(unsigned(n), unsigned(m));
        c->m_elements.clear();
        c->m_groups.clear();
        int i = 0, j = 0;
        for (const Group& g : groups) {
            ParticleGroup roster;
            roster.element_id = g.id;
            roster.count = int(g.pos.size());
            roster.visible = g.visible;
            c->m_groups.push_back(roster);
            for (size_t k = 0; k < g.pos.size(); ++k, ++i) {
                c->m_elements.push_back(Element::GetElementInstance(g.id));
                c->SetLocation(i, g.pos[k]);
                c->m_ml[i] = -1;
                if (Element::IsMolecule(g.id)) {
                    c->m_ml[i] = j;
                    c->m_q[j++] = k < g.q.size() ? g.q[k] : H::Hquat<float>(1, 0, 0, 0);
                }
            }
        }
    }
    void SetFovy(float fovy) {
        view->m_fovy = fovy;
        view->DoResize();
    }
    // Column and row (image rows top-down) where a world point shows with the identity rotation.
    void Project(const H::Hvec3D<float>& p, double& col, double& row) const {
        const double f = 1 / std::tan(view->m_fovy * c_pi / 360);
        const double aspect = double(c_width) / c_height;
        const double nx = f / aspect * p.x / (c_eye_z - p.z);
        const double ny = f * p.y / (c_eye_z - p.z);
        col = (nx + 1) / 2 * c_width;
        row = (1 - ny) / 2 * c_height;
    }
    Px PixelOf(const wxImage& img, const H::Hvec3D<float>& p) const {
        double col = 0, row = 0;
        Project(p, col, row);
        return At(img, col, row);
    }
    std::unique_ptr<wxImage> Grab() { return std::unique_ptr<wxImage>(view->GetGLBuffer()); }
    void SendMouse(wxEventType type, int x, int y, bool left, bool shift = false, bool alt = false) {
        wxMouseEvent e(type);
        e.SetEventObject(view);
        e.m_x = x;
        e.m_y = y;
        e.m_leftDown = left;
        e.SetShiftDown(shift);
        e.SetAltDown(alt);
        view->GetEventHandler()->ProcessEvent(e);
    }

    struct Group {
        int id;
        std::vector<H::Hvec3D<float> > pos;
        bool visible;
        std::vector<H::Hquat<float> > q;
    };
    std::vector<Group> groups;
    std::vector<wxFrame*> own_frames;
    wxFrame* frame = nullptr;
    View3D* view = nullptr;
    std::unique_ptr<WorldController> c;
};

} // namespace

TEST_F(View3DTest, ColourTableAndInitialState) {
    EXPECT_EQ(view->m_fovy, 25.0f);
    EXPECT_FALSE(view->m_dragging);
    ASSERT_EQ(View3D::atom_colour.size(), 8u);
    EXPECT_FLOAT_EQ(View3D::atom_colour["Ar"].r, 0.85f);
    EXPECT_FLOAT_EQ(View3D::atom_colour["O"].g, 0.1f);
    EXPECT_FLOAT_EQ(View3D::atom_colour["H"].b, 0.2f);
}

// Every two kinds can be told apart on a shaded sphere: their colours differ in hue by at least
// 20 degrees in CIELAB (shading changes lightness, not hue) and by at least 40 in Delta E. Argon's
// former dark red stood 13 degrees from oxygen's red.
TEST_F(View3DTest, EveryTwoSiteColoursDifferInHue) {
    auto lab = [](const View3D::Colour& c, double out[3]) {
        auto lin = [](double u) { return u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4); };
        const double r = lin(c.r), g = lin(c.g), b = lin(c.b);
        const double X = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
        const double Y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        const double Z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
        auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
        out[0] = 116 * f(Y) - 16;
        out[1] = 500 * (f(X) - f(Y));
        out[2] = 200 * (f(Y) - f(Z));
    };
    const char* const names[] = {"He", "Ne", "Ar", "Kr", "Na", "Cl", "H", "O"};
    for (size_t i = 0; i < 8; ++i)
        for (size_t j = i + 1; j < 8; ++j) {
            double a[3], b[3];
            lab(View3D::atom_colour[names[i]], a);
            lab(View3D::atom_colour[names[j]], b);
            double dh = std::abs(std::atan2(a[2], a[1]) - std::atan2(b[2], b[1])) * 180 / c_pi;
            if (dh > 180) dh = 360 - dh;
            const double de = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
            EXPECT_GE(dh, 20) << names[i] << " " << names[j];
            EXPECT_GE(de, 40) << names[i] << " " << names[j];
        }
}

TEST_F(View3DTest, ArgonSphereHasItsColourAtItsProjectedCentre) {
    SetFovy(2);  // about 23 pixels per angstrom: the sphere is some 86 pixels across
    view->RegisterAtom(c_ar);
    const H::Hvec3D<float> centre(0, 0, 0), off(5, -3, 0);
    AddGroup(c_ar, {centre, off}, true);
    Build();
    view->ReDraw(*c);
    std::unique_ptr<wxImage> img = Grab();
    ASSERT_EQ(img->GetWidth(), c_width);
    ASSERT_EQ(img->GetHeight(), c_height);
    // Positions near the origin project to the middle of the canvas.
    EXPECT_TRUE(LitFacing(At(*img, c_width / 2.0, c_height / 2.0), View3D::atom_colour["Ar"]));
    EXPECT_TRUE(LitFacing(PixelOf(*img, off), View3D::atom_colour["Ar"]));
    // Between the two spheres, and far from both: background.
    EXPECT_TRUE(IsBackground(PixelOf(*img, H::Hvec3D<float>(2.5f, -1.5f, 0))));
    EXPECT_TRUE(IsBackground(PixelOf(*img, H::Hvec3D<float>(-5, 3, 0))));
}

// The outline is the sphere's own, whether the sphere is traced per pixel or, on a GL without a
// shading language, drawn from facets: inside it at 95 % of the radius, background at 105 %,
// in every direction, for a sphere at the centre and one off the axis.
TEST_F(View3DTest, SphereOutlineHasItsRadiusTracedOrFaceted) {
    SetFovy(4);
    view->RegisterAtom(c_ar);
    const float r = Element::GetElementInstance(c_ar)->get_radius(0);
    const H::Hvec3D<float> centres[2] = {H::Hvec3D<float>(0, 0, 0), H::Hvec3D<float>(12, 8, 0)};
    AddGroup(c_ar, {centres[0], centres[1]}, true);
    Build();
    // Mesa's software renderer has the shading language: the traced path is the one under test.
    ASSERT_NE(view->m_sphere_program, 0u);
    for (const bool traced : {true, false}) {
        const unsigned program = view->m_sphere_program;
        if (!traced) view->m_sphere_program = 0;
        view->ReDraw(*c);
        std::unique_ptr<wxImage> img = Grab();
        view->m_sphere_program = program;
        for (const H::Hvec3D<float>& o : centres) {
            for (int k = 0; k < 8; ++k) {
                const float a = float(k * c_pi / 4);
                const H::Hvec3D<float> dir(std::cos(a), std::sin(a), 0);
                const Px in = PixelOf(*img, H::Hvec3D<float>(o.x + 0.95f * r * dir.x, o.y + 0.95f * r * dir.y, 0));
                const Px out = PixelOf(*img, H::Hvec3D<float>(o.x + 1.05f * r * dir.x, o.y + 1.05f * r * dir.y, 0));
                EXPECT_TRUE(Reddish(in) || SameHue(in, View3D::atom_colour["Ar"]))
                    << (traced ? "traced" : "faceted") << " direction " << k;
                EXPECT_TRUE(IsBackground(out)) << (traced ? "traced" : "faceted") << " direction " << k;
            }
            EXPECT_TRUE(LitFacing(PixelOf(*img, o), View3D::atom_colour["Ar"])) << (traced ? "traced" : "faceted");
        }
    }
}

TEST_F(View3DTest, NearerSphereHidesTheFartherOneWhateverTheDrawingOrder) {
    SetFovy(2);
    view->RegisterAtom(c_ar);
    view->RegisterAtom(c_water);
    // The argon atom is drawn first and stands 3 angstrom nearer than the water's oxygen, which
    // is drawn over the same pixels later.
    AddGroup(c_ar, {H::Hvec3D<float>(0, 0, 3)}, true);
    AddGroup(c_water, {H::Hvec3D<float>(0, 0, 0)}, true);
    Build();
    view->ReDraw(*c);
    std::unique_ptr<wxImage> img = Grab();
    EXPECT_TRUE(LitFacing(At(*img, c_width / 2.0, c_height / 2.0), View3D::atom_colour["Ar"]));
}

TEST_F(View3DTest, WaterShowsRedOxygenAndGreenHydrogensWhereItsOrientationPutsThem) {
    SetFovy(2);
    view->RegisterAtom(c_water);
    // A quarter turn about y carries the body z axis to -x: the molecule lies in the screen plane
    // with its hydrogens to the right of the oxygen.
    const H::Hquat<float> q(H::Hvec3D<float>(0, 1, 0), float(-c_pi / 2));
    const H::Hvec3D<float> at(0, 0, 0);
    AddGroup(c_water, {at}, true, {q});
    Build();
    view->ReDraw(*c);
    std::unique_ptr<wxImage> img = Grab();

    H::smart_ptr<Element> water = Element::GetElementInstance(c_water);
    const H::Hvec3D<float> o = at + q.rotate(water->get_site(0));
    ASSERT_EQ(water->get_atom_name(0), "O");
    const Px po = PixelOf(*img, o);
    EXPECT_TRUE(Reddish(po)) << po.r << "," << po.g << "," << po.b;
    EXPECT_TRUE(LitFacing(po, View3D::atom_colour["O"]));
    for (int s = 1; s <= 2; ++s) {
        ASSERT_EQ(water->get_atom_name(s), "H");
        const H::Hvec3D<float> h = at + q.rotate(water->get_site(s));
        ASSERT_GT(h.x, 0.4f);  // the orientation moved the hydrogen to the right
        // Beyond the oxygen's sphere along the O-H bond, still inside the hydrogen's sphere.
        const H::Hvec3D<float> dir = (h - o).normalized();
        const float reach = water->get_radius(0) + 0.3f;
        ASSERT_LT((h - o).length() + water->get_radius(s), reach + 1.0f);
        const H::Hvec3D<float> tip = o + dir * reach;
        const Px ph = PixelOf(*img, tip);
        EXPECT_TRUE(Greenish(ph)) << "site " << s << ": " << ph.r << "," << ph.g << "," << ph.b;
        // The mirror image of that point (where an unrotated or wrongly rotated molecule could
        // put a hydrogen) is empty.
        const H::Hvec3D<float> mirror(2 * o.x - tip.x, tip.y, tip.z);
        EXPECT_TRUE(IsBackground(PixelOf(*img, mirror))) << "site " << s;
    }
}

TEST_F(View3DTest, HiddenGroupsAreSkippedAndLaterGroupsDrawAtTheirOwnPositions) {
    SetFovy(4);  // about 11.5 pixels per angstrom
    view->RegisterAtom(c_ar);
    view->RegisterAtom(c_water);
    const H::Hvec3D<float> left(-5, 0, 0), hidden1(0, 0, 0), hidden2(0, 6, 0), right(5, 0, 0), kr(0, -6, 0);
    AddGroup(c_ar, {left}, true);
    AddGroup(c_ar, {hidden1, hidden2}, false);
    AddGroup(c_water, {right}, true);
    AddGroup(c_kr, {kr}, true);  // never registered: draws nothing
    Build();
    view->ReDraw(*c);
    std::unique_ptr<wxImage> img = Grab();
    EXPECT_TRUE(LitFacing(PixelOf(*img, left), View3D::atom_colour["Ar"]));
    EXPECT_TRUE(IsBackground(PixelOf(*img, hidden1)));
    EXPECT_TRUE(IsBackground(PixelOf(*img, hidden2)));
    EXPECT_TRUE(Reddish(PixelOf(*img, right)));  // the water's oxygen, seen from the front
    EXPECT_TRUE(IsBackground(PixelOf(*img, kr)));

    // Showing the hidden group again draws it at its own positions.
    c->m_groups[1].visible = true;
    view->ReDraw(*c);
    img = Grab();
    EXPECT_TRUE(LitFacing(PixelOf(*img, hidden1), View3D::atom_colour["Ar"]));
    EXPECT_TRUE(LitFacing(PixelOf(*img, hidden2), View3D::atom_colour["Ar"]));
    EXPECT_TRUE(Reddish(PixelOf(*img, right)));
}

TEST_F(View3DTest, AxesShowWhileDraggingAndVanishOnRelease) {
    Build();  // an empty scene
    view->ReDraw(*c);
    const double ppu = (c_height / 2.0) / (c_eye_z * std::tan(12.5 * c_pi / 180));  // pixels per unit at fovy 25
    const double cx = c_width / 2.0, cy = c_height / 2.0;
    // Middles of the x and y shafts (length 40, radius 1, about 3.6 pixels thick) and the z cone
    // pointing at the viewer.
    auto look = [&](const wxImage& img, bool& red, bool& green, bool& blue) {
        red = green = blue = false;
        for (int d = -2; d <= 2; ++d) {
            red = red || Reddish(At(img, cx + 20 * ppu, cy + d));
            green = green || Greenish(At(img, cx + d, cy - 20 * ppu));
            blue = blue || Bluish(At(img, cx + d, cy + d));
        }
    };
    std::unique_ptr<wxImage> img = Grab();
    bool red, green, blue;
    look(*img, red, green, blue);
    EXPECT_FALSE(red || green || blue) << "axes before any drag";

    SendMouse(wxEVT_LEFT_DOWN, 320, 240, true);
    SendMouse(wxEVT_MOTION, 321, 240, true);
    EXPECT_TRUE(view->m_dragging);
    view->Update();  // paint the requested refresh now
    wxtest::Pump(0.1);
    img = Grab();
    look(*img, red, green, blue);
    EXPECT_TRUE(red);
    EXPECT_TRUE(green);
    EXPECT_TRUE(blue);

    SendMouse(wxEVT_LEFT_UP, 321, 240, false);
    EXPECT_FALSE(view->m_dragging);
    img = Grab();  // no paint event needed: the release redraws at once
    look(*img, red, green, blue);
    EXPECT_FALSE(red || green || blue) << "axes after release";
}

TEST_F(View3DTest, MouseRotatesZoomsAndPans) {
    // Rotation: the trackball gets the window mapped to -1..1 with y up.
    SendMouse(wxEVT_MOTION, 100, 200, false);  // no button: only remembered
    EXPECT_FALSE(view->m_dragging);
    SendMouse(wxEVT_MOTION, 160, 180, true);
    TrackBall ref;
    ref.track(float((2.0 * 100 - c_width) / c_width), float((c_height - 2.0 * 200) / c_height),
              float((2.0 * 160 - c_width) / c_width), float((c_height - 2.0 * 180) / c_height));
    EXPECT_EQ(view->m_trackball.m_quat.w, ref.m_quat.w);
    EXPECT_EQ(view->m_trackball.m_quat.x, ref.m_quat.x);
    EXPECT_EQ(view->m_trackball.m_quat.y, ref.m_quat.y);
    EXPECT_EQ(view->m_trackball.m_quat.z, ref.m_quat.z);
    SendMouse(wxEVT_LEFT_UP, 160, 180, false);

    // Zoom: 100 degrees per window height, dragging down widens the view.
    view->m_trackball = TrackBall();
    SendMouse(wxEVT_LEFT_DOWN, 300, 100, true, true);  // a press starts each drag where it is
    SendMouse(wxEVT_MOTION, 300, 148, true, true);
    EXPECT_FLOAT_EQ(view->m_fovy, 25.0f + 48 * 100.0f / c_height);
    SendMouse(wxEVT_MOTION, 300, 100, true, true);
    EXPECT_FLOAT_EQ(view->m_fovy, 25.0f);
    SendMouse(wxEVT_LEFT_UP, 300, 100, false);

    // Pan with the identity rotation: 0.3 units per pixel, following the mouse (y up).
    view->DoResize();
    view->ReDraw(*c);  // renders, leaving the identity model-view
    SendMouse(wxEVT_LEFT_DOWN, 200, 200, true, false, true);
    SendMouse(wxEVT_MOTION, 210, 190, true, false, true);
    EXPECT_FLOAT_EQ(view->m_pan[0], 3.0f);
    EXPECT_FLOAT_EQ(view->m_pan[1], 3.0f);
    EXPECT_FLOAT_EQ(view->m_pan[2], 0.0f);
    SendMouse(wxEVT_LEFT_UP, 210, 190, false);
}

TEST_F(View3DTest, SavedPictureIsCanvasSizedAndUpright) {
    SetFovy(4);
    view->RegisterAtom(c_ar);
    const H::Hvec3D<float> top(0, 12, 0);  // about 140 pixels above the centre
    AddGroup(c_ar, {top}, true);
    Build();
    view->ShowTime(wxT("Time = 12.345 (psec.)"));
    view->ReDraw(*c);
    std::unique_ptr<wxImage> img = Grab();
    ASSERT_EQ(img->GetWidth(), view->GetClientSize().x);
    ASSERT_EQ(img->GetHeight(), view->GetClientSize().y);
    double col = 0, row = 0;
    Project(top, col, row);
    ASSERT_LT(row, c_height / 2.0 - 100);
    EXPECT_TRUE(LitFacing(At(*img, col, row), View3D::atom_colour["Ar"]));
    EXPECT_TRUE(IsBackground(At(*img, col, c_height - row)));  // where a flipped image would have it
    // The time text starts at the lower-left corner: white pixels in the bottom rows only.
    auto white_in_rows = [&](int r0, int r1) {
        int n = 0;
        for (int y = r0; y < r1; ++y)
            for (int x = 0; x < 250; ++x) {
                const Px p = At(*img, x, y);
                n += p.r > 200 && p.g > 200 && p.b > 200;
            }
        return n;
    };
    EXPECT_GT(white_in_rows(c_height - 30, c_height), 50);
    EXPECT_EQ(white_in_rows(0, 30), 0);
}

// The time text stands inside the lower-left corner, whatever the canvas size: its lowest row
// (the tails of "p" and of the brackets) and its first column keep clear of the edges, and the "p"
// is whole, its tail reaching well below the baseline the "T" stands on. Saved movie frames are
// this same picture.
TEST_F(View3DTest, TimeTextStandsWholeInsideTheLowerLeftCorner) {
    const char* const prefix = "Time = 12.345 (";
    const wxString text = wxString(prefix) + wxT("psec.)");
    const auto width_of = [](const char* s) {
        return glutBitmapLength(GLUT_BITMAP_TIMES_ROMAN_24, reinterpret_cast<const unsigned char*>(s));
    };
    struct Size {
        int w, h;
    };
    for (const Size& s : {Size{c_width, c_height}, Size{330, 90}, Size{900, 200}}) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        View3D* v = s.w == c_width && s.h == c_height ? view : ShowOwnView(s.w, s.h);
        Build();  // no particles: white is the text's only colour
        v->ShowTime(text);
        v->ReDraw(*c);
        std::unique_ptr<wxImage> img(v->GetGLBuffer());
        ASSERT_EQ(img->GetSize(), wxSize(s.w, s.h));
        auto white = [&](int x, int y) { return img->GetRed(x, y) > 200 && img->GetGreen(x, y) > 200 && img->GetBlue(x, y) > 200; };
        // The lowest white row in columns [x0, x1), -1 for none; and the whole text's extent.
        auto lowest_in = [&](int x0, int x1) {
            int lowest = -1;
            for (int y = 0; y < s.h; ++y)
                for (int x = x0; x < x1; ++x)
                    if (white(x, y)) lowest = y;
            return lowest;
        };
        int n = 0, left = s.w, top = s.h;
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                if (white(x, y)) {
                    ++n;
                    left = std::min(left, x);
                    top = std::min(top, y);
                }
        ASSERT_GT(n, 100);
        const int bottom = lowest_in(0, s.w);
        EXPECT_GE(left, 4);
        EXPECT_LE(bottom, s.h - 5) << "the text's lowest row must keep a few rows clear of the edge";
        EXPECT_LT(s.h - top, 40) << "the text keeps to the corner";
        // "T" first, the "p" after the prefix (interior columns, clear of the neighbours).
        const int origin = View3D::c_time_margin;
        const int t_bottom = lowest_in(origin, origin + width_of("T"));
        const int p_start = origin + width_of(prefix);
        const int p_bottom = lowest_in(p_start + 2, p_start + width_of("p") - 2);
        ASSERT_GE(t_bottom, 0);
        EXPECT_GE(p_bottom - t_bottom, 4) << "the tail of the p";
        EXPECT_EQ(p_bottom, bottom) << "nothing reaches lower than the tails";
    }
}

TEST_F(View3DTest, WorkBeforeTheWindowIsShownIsKeptForLater) {
    // A view whose frame has not been shown yet cannot take a context: registration and time text
    // wait for the first occasion that can.
    wxFrame* f2 = new wxFrame(nullptr, -1, wxT("late"));
    View3D* v2 = new View3D(f2, -1, wxDefaultPosition, wxSize(320, 240), 0, wxT("View3D"));
    v2->ShowBox(false);
    v2->RegisterAtom(c_ar);
    v2->ShowTime(wxT("88"));
    EXPECT_TRUE(v2->m_kinds.empty());
    f2->SetClientSize(320, 240);
    f2->Show();
    ASSERT_TRUE(wxtest::PumpUntil([&] { return v2->GetXWindow() != 0 && v2->IsShownOnScreen(); }));
    wxtest::Pump(0.2);
    // At the box centre, where the start camera aims.
    AddGroup(c_ar, {H::Hvec3D<float>(50, 50, 50)}, true);
    Build();
    v2->ReDraw(*c);
    EXPECT_EQ(v2->m_kinds.count(c_ar), 1u);
    std::unique_ptr<wxImage> img(v2->GetGLBuffer());
    ASSERT_EQ(img->GetWidth(), 320);
    EXPECT_TRUE(SameHue(At(*img, 160, 120), View3D::atom_colour["Ar"]));  // a few pixels at fovy 25
    f2->Destroy();
}

// The walls: with the camera aimed at the box corner, the edges along x and y
// run from the canvas centre to the right and up; the pixel in the middle of each edge has the
// frame's grey, a pixel beside it the background. Off: background there too.
TEST_F(View3DTest, BoxEdgesShowWhereTheProjectionPutsThem) {
    Build();  // no particles
    view->ShowBox(true);
    view->ReDraw(*c);
    auto grey = [](const Px& p) {
        const int g = int(c_box_rgb[0] * 255 + 0.5);
        return std::abs(p.r - g) <= 2 && std::abs(p.g - g) <= 2 && std::abs(p.b - g) <= 2;
    };
    // Every edge is drawn one pixel wide: look at the three pixels across it.
    auto edge_at = [&](const wxImage& img, const H::Hvec3D<float>& p, bool along_x) {
        double col = 0, row = 0;
        Project(p, col, row);
        bool hit = false;
        for (int d = -1; d <= 1; ++d) hit = hit || grey(along_x ? At(img, col, row + d) : At(img, col + d, row));
        return hit;
    };
    std::unique_ptr<wxImage> img = Grab();
    EXPECT_TRUE(edge_at(*img, H::Hvec3D<float>(50, 0, 0), true));
    EXPECT_TRUE(edge_at(*img, H::Hvec3D<float>(0, 50, 0), false));
    // The edge along y at x = 100 (the box's back face is nearer the middle: z = 0 is the front).
    EXPECT_TRUE(edge_at(*img, H::Hvec3D<float>(100, 50, 0), false));
    EXPECT_TRUE(IsBackground(PixelOf(*img, H::Hvec3D<float>(50, 25, 0))));
    // A box of another size draws its own edges.
    c->m_box_x = 60;
    view->ReDraw(*c);
    img = Grab();
    EXPECT_TRUE(edge_at(*img, H::Hvec3D<float>(60, 50, 0), false));
    EXPECT_FALSE(edge_at(*img, H::Hvec3D<float>(100, 50, 0), false));
    view->ShowBox(false);
    img = Grab();
    EXPECT_FALSE(edge_at(*img, H::Hvec3D<float>(50, 0, 0), true));
}

// One legend line per kind shown (a molecule: one per site colour), in roster order, hidden groups
// left out; each swatch is the very colour of the kind's spheres, and it is in the saved picture.
TEST_F(View3DTest, LegendNamesEveryKindShownInItsSpheresColour) {
    view->RegisterAtom(c_ar);
    view->RegisterAtom(c_water);
    view->RegisterAtom(c_kr);
    AddGroup(c_ar, {H::Hvec3D<float>(-5, 0, 0)}, true);
    AddGroup(c_kr, {H::Hvec3D<float>(0, 5, 0)}, false);
    AddGroup(c_water, {H::Hvec3D<float>(5, 0, 0)}, true);
    AddGroup(c_ar, {H::Hvec3D<float>(0, -5, 0)}, true);  // a kind already named
    Build();
    view->ShowLegend(true);
    view->ReDraw(*c);
    const char* const names[] = {"Ar", "H2O (O)", "H2O (H)"};
    const char* const sites[] = {"Ar", "O", "H"};
    ASSERT_EQ(view->m_legend.size(), 3u);
    std::unique_ptr<wxImage> img = Grab();
    const LegendLayout layout = PlaceLegend(view->m_legend, c_width);
    EXPECT_GT(layout.left, c_width / 2);  // upper right: the time text has the lower left
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(view->m_legend[size_t(k)].name, names[k]);
        const View3D::Colour& want = View3D::atom_colour[sites[k]];
        const Px p = At(*img, layout.SwatchColumn(), layout.SwatchRow(k));
        EXPECT_NEAR(p.r, 255 * want.r, 1) << names[k];
        EXPECT_NEAR(p.g, 255 * want.g, 1) << names[k];
        EXPECT_NEAR(p.b, 255 * want.b, 1) << names[k];
        // The name beside the swatch: white text.
        int white = 0;
        for (int y = layout.top + k * layout.pitch; y < layout.top + k * layout.pitch + layout.size; ++y)
            for (int x = layout.left + layout.size; x < layout.left + layout.size + 60; ++x) {
                const Px q = At(*img, x, y);
                white += q.r > 200 && q.g > 200 && q.b > 200;
            }
        EXPECT_GT(white, 5) << names[k];
    }
    // The spheres themselves are shades of those colours.
    EXPECT_TRUE(SameHue(PixelOf(*img, H::Hvec3D<float>(-5.5f, 0.5f, 0)), View3D::atom_colour["Ar"]));
    view->ShowLegend(false);
    img = Grab();
    EXPECT_TRUE(IsBackground(At(*img, layout.SwatchColumn(), layout.SwatchRow(0))));
}

// Wheel and drags of every kind, in any order, keep the eye distance within the zoom limits; Fit
// Box aims at the box centre from where every corner is in the picture; Reset View brings back the
// start camera.
TEST_F(View3DTest, ResetViewFitBoxAndTheZoomAndPanBounds) {
    Build();
    view->ReDraw(*c);
    const BoxSize box;
    const DistanceLimits limits = ZoomLimits(box, c_start_fovy, double(c_width) / c_height);
    auto wheel = [&](int rotation) {
        wxMouseEvent e(wxEVT_MOUSEWHEEL);
        e.SetEventObject(view);
        e.m_x = 300;
        e.m_y = 200;
        e.m_wheelRotation = rotation;
        e.m_wheelDelta = 120;
        view->GetEventHandler()->ProcessEvent(e);
    };
    auto drag = [&](int kind, int x0, int y0, int x1, int y1) {
        // kind: 0 left (turn), 1 Shift (field of view), 2 Alt (pan), 3 middle (pan)
        wxMouseEvent down(kind == 3 ? wxEVT_MIDDLE_DOWN : wxEVT_LEFT_DOWN);
        wxMouseEvent move(wxEVT_MOTION);
        wxMouseEvent up(kind == 3 ? wxEVT_MIDDLE_UP : wxEVT_LEFT_UP);
        for (wxMouseEvent* e : {&down, &move}) {
            e->SetEventObject(view);
            e->m_leftDown = kind != 3;
            e->m_middleDown = kind == 3;
            e->SetShiftDown(kind == 1);
            e->SetAltDown(kind == 2);
        }
        down.m_x = x0, down.m_y = y0, move.m_x = x1, move.m_y = y1, up.m_x = x1, up.m_y = y1;
        up.SetEventObject(view);
        view->GetEventHandler()->ProcessEvent(down);
        view->GetEventHandler()->ProcessEvent(move);
        view->GetEventHandler()->ProcessEvent(up);
    };
    EXPECT_DOUBLE_EQ(view->EyeDistance(), c_eye_z);
    wheel(120);
    EXPECT_LT(view->EyeDistance(), c_eye_z);  // towards the scene
    std::mt19937 g(5);
    std::uniform_int_distribution<int> kind(0, 4), px(0, c_width), py(0, c_height), notches(-30, 30);
    for (int k = 0; k < 300; ++k) {
        const int what = kind(g);
        if (what == 4)
            wheel(120 * notches(g));
        else if (what != 1)  // the Shift zoom has no limits: it is left out to keep the view sane
            drag(what, px(g), py(g), px(g), py(g));
        ASSERT_GE(view->EyeDistance(), limits.lo * (1 - 1e-6)) << k;
        ASSERT_LE(view->EyeDistance(), limits.hi * (1 + 1e-6)) << k;
    }
    // A middle drag far off the screen keeps the box centre within a box diagonal of the aim point.
    drag(3, 0, 0, 100000, -100000);
    const double off = std::sqrt(std::pow(view->m_pan[0] + 50.0, 2) + std::pow(view->m_pan[1] + 50.0, 2) +
                                 std::pow(view->m_pan[2] + 50.0, 2));
    EXPECT_LE(off, 2 * box.HalfDiagonal() * (1 + 1e-6));

    view->FitBox();
    EXPECT_FLOAT_EQ(view->m_pan[0], -50.0f);
    EXPECT_FLOAT_EQ(view->m_pan[1], -50.0f);
    EXPECT_FLOAT_EQ(view->m_pan[2], -50.0f);
    EXPECT_FLOAT_EQ(view->m_fovy, c_start_fovy);
    EXPECT_NEAR(view->EyeDistance(), FitDistance(box, c_start_fovy, double(c_width) / c_height), 1e-3);
    // Every corner of the box, turned as the trackball turns it, lies inside the canvas.
    float r[4][4];
    view->m_trackball.m_quat.build_rotmatrix(r);
    const float* M = &r[0][0];
    const double d = view->EyeDistance();
    const double ty = std::tan(c_start_fovy * c_pi / 360), tx = ty * c_width / c_height;
    for (int k = 0; k < 8; ++k) {
        const double p[3] = {(k & 1) * 100.0 - 50, (k >> 1 & 1) * 100.0 - 50, (k >> 2 & 1) * 100.0 - 50};
        const double e[3] = {M[0] * p[0] + M[4] * p[1] + M[8] * p[2], M[1] * p[0] + M[5] * p[1] + M[9] * p[2],
                             M[2] * p[0] + M[6] * p[1] + M[10] * p[2]};
        // The eye sits on its own axis, which the trackball does not turn.
        const double depth = d - e[2];
        EXPECT_LE(std::abs(e[0] / (depth * tx)), 1.0) << k;
        EXPECT_LE(std::abs(e[1] / (depth * ty)), 1.0) << k;
    }

    // Reset View: no turn, and the box fitted and centred as above.
    view->ResetView();
    EXPECT_EQ(view->m_fovy, c_start_fovy);
    EXPECT_EQ(view->m_eye[0], 0.0f);
    EXPECT_EQ(view->m_eye[1], 0.0f);
    EXPECT_NEAR(view->EyeDistance(), FitDistance(box, c_start_fovy, double(c_width) / c_height), 1e-3);
    EXPECT_EQ(view->m_pan[0], -50.0f);
    EXPECT_EQ(view->m_pan[1], -50.0f);
    EXPECT_EQ(view->m_pan[2], -50.0f);
    EXPECT_EQ(view->m_trackball.m_quat.w, 1.0f);
    EXPECT_EQ(view->m_trackball.m_quat.x, 0.0f);
}

namespace {

struct Camera {
    float fovy, eye[3], pan[3], q[4];
};

Camera CameraOf(const View3D& v) {
    const H::Hquat<float>& q = v.m_trackball.m_quat;
    return Camera{v.m_fovy, {v.m_eye[0], v.m_eye[1], v.m_eye[2]}, {v.m_pan[0], v.m_pan[1], v.m_pan[2]}, {q.w, q.x, q.y, q.z}};
}

::testing::AssertionResult SameCamera(const Camera& a, const Camera& b) {
    bool same = a.fovy == b.fovy;
    for (int k = 0; k < 3; ++k) same = same && a.eye[k] == b.eye[k] && a.pan[k] == b.pan[k];
    for (int k = 0; k < 4; ++k) same = same && a.q[k] == b.q[k];
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "eye z " << a.eye[2] << " / " << b.eye[2] << ", pan " << a.pan[0] << ","
                                         << a.pan[1] << "," << a.pan[2] << " / " << b.pan[0] << "," << b.pan[1] << ","
                                         << b.pan[2] << ", fovy " << a.fovy << " / " << b.fovy;
}

// Where the walls' wire frame shows in the picture: the bounding box of its grey pixels.
wxRect FramePixels(const wxImage& img) {
    const int g = int(c_box_rgb[0] * 255 + 0.5);
    int x0 = img.GetWidth(), y0 = img.GetHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x)
            if (std::abs(img.GetRed(x, y) - g) <= 2 && std::abs(img.GetGreen(x, y) - g) <= 2 && std::abs(img.GetBlue(x, y) - g) <= 2) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    return x1 < 0 ? wxRect() : wxRect(wxPoint(x0, y0), wxPoint(x1, y1));
}

} // namespace

// The view starts, and Reset View comes back, with the camera Fit Box sets: no turn, aimed at the
// box centre from the fit distance. In the picture the walls stand in the middle, whole. Until
// the camera is moved it keeps the box so framed when the walls or the canvas change; once moved
// (here the wheel) it stays where the user put it.
TEST_F(View3DTest, StartAndResetViewShowTheBoxFittedAndCentred) {
    View3D* v = ShowOwnView(c_width, c_height);
    v->ShowBox(true);
    Build();  // no particles: the walls only
    const BoxSize box;
    auto expect_centred = [&](const char* when) {
        SCOPED_TRACE(when);
        v->ReDraw(*c);
        std::unique_ptr<wxImage> img(v->GetGLBuffer());
        const wxSize size = v->GetClientSize();
        const wxRect r = FramePixels(*img);
        ASSERT_FALSE(r.IsEmpty());
        EXPECT_NEAR(r.x + r.width / 2.0, size.x / 2.0, 2.0);
        EXPECT_NEAR(r.y + r.height / 2.0, size.y / 2.0, 2.0);
        EXPECT_GT(r.x, 0);
        EXPECT_GT(r.y, 0);
        EXPECT_LT(r.GetRight(), size.x - 1);
        EXPECT_LT(r.GetBottom(), size.y - 1);
        // Fitted, not lost in the picture (the fit frames the box's enclosing sphere, so a long
        // box seen end on takes less of it).
        EXPECT_GT(std::max(double(r.width) / size.x, double(r.height) / size.y), 0.3);
        // And the camera is Fit Box's, for this box and canvas.
        const Camera now = CameraOf(*v);
        v->FitBox();
        EXPECT_TRUE(SameCamera(now, CameraOf(*v)));
    };

    const Camera start = CameraOf(*v);
    EXPECT_EQ(start.q[0], 1.0f);
    EXPECT_EQ(start.fovy, c_start_fovy);
    EXPECT_FLOAT_EQ(start.pan[0], -50.0f);
    EXPECT_FLOAT_EQ(start.pan[2], -50.0f);
    EXPECT_NEAR(v->EyeDistance(), FitDistance(box, c_start_fovy, double(c_width) / c_height), 1e-3);
    expect_centred("at start");

    // Turned, zoomed and moved, then Reset View: the start camera again.
    v->m_trackball.track(0.1f, 0.2f, 0.5f, -0.3f);
    v->m_fovy = 40;
    v->m_pan[0] += 20;
    v->m_eye[2] *= 2;
    v->ResetView();
    EXPECT_TRUE(SameCamera(CameraOf(*v), start));
    expect_centred("after Reset View");

    // Untouched, it follows other walls and another canvas shape.
    c->m_box_x = 60;
    c->m_box_z = 200;
    expect_centred("with other walls");
    EXPECT_FLOAT_EQ(v->m_pan[2], -100.0f);
    own_frames.back()->SetClientSize(300, 460);
    ASSERT_TRUE(wxtest::PumpUntil([&] { return v->GetClientSize() == wxSize(300, 460); }));
    wxtest::Pump(0.1);
    expect_centred("in a narrow canvas");
    EXPECT_NEAR(v->EyeDistance(), FitDistance(BoxSize{60, 100, 200}, c_start_fovy, 300.0 / 460), 1e-2);

    // Moved by the user, it stays.
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.SetEventObject(v);
    wheel.m_wheelRotation = 120;
    wheel.m_wheelDelta = 120;
    v->GetEventHandler()->ProcessEvent(wheel);
    const Camera moved = CameraOf(*v);
    c->m_box_x = 100;
    v->ReDraw(*c);
    EXPECT_TRUE(SameCamera(CameraOf(*v), moved));
    v->ResetView();
    expect_centred("after Reset View with the last walls");
}

// The batch the view draws from: every sphere of a particle at the particle's position, the sites
// of a molecule turned by its orientation (the matrix as the controller hands it to GL), four
// corners each carrying the sphere's centre, colour and radius.
TEST(SceneBatch, PlacesAndTurnsEachSiteSphere) {
    const KindSpheres water = {{0, 0, 0.1f, 1.5f, {1, 0, 0}}, {0, 0.8f, -0.5f, 1.0f, {0, 1, 0}}};
    // A quarter turn about z: x -> y, y -> -x (column-major, as GetglMultMatrix fills it).
    const float quarter[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    SceneBatch b;
    b.Append(water, 10, 20, 30, quarter);
    b.Append({{0, 0, 0, 1.9f, {0.5f, 0.5f, 0.5f}}}, -1, -2, -3);
    ASSERT_EQ(b.Spheres(), 3u);
    const float want[3][7] = {
        {10, 20, 30.1f, 1.5f, 1, 0, 0},
        {10 - 0.8f, 20, 29.5f, 1.0f, 0, 1, 0},  // the hydrogen's +y offset now points along -x
        {-1, -2, -3, 1.9f, 0.5f, 0.5f, 0.5f},
    };
    for (int s = 0; s < 3; ++s) {
        for (int k = 0; k < 4; ++k) {
            const size_t v = size_t(4 * s + k) * 3;
            for (int a = 0; a < 3; ++a) {
                EXPECT_FLOAT_EQ(b.centre[v + a], want[s][a]) << "sphere " << s << " corner " << k;
                EXPECT_FLOAT_EQ(b.rgb[v + a], want[s][4 + a]);
            }
            EXPECT_FLOAT_EQ(b.corner[v + 2], want[s][3]);
            EXPECT_EQ(std::abs(b.corner[v]), 1.0f);
            EXPECT_EQ(std::abs(b.corner[v + 1]), 1.0f);
        }
    }
    b.Clear();
    EXPECT_EQ(b.Spheres(), 0u);
}
