// Reaching into a run from the window: a Ctrl+click on a drawn particle picks it (outline, status
// bar), a Ctrl+drag during a run pulls it to the point under the cursor, Heat and Cool change the
// temperature at the rate typed and refuse what they cannot use, and the drag spring of the
// preferences reaches the run. Mouse events are synthetic, sent where the view drew the particle.
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>
#include <wx/checklst.h>
#include <wx/fileconf.h>
#include <wx/testing.h>
#include <wx/tglbtn.h>
#include <wx/wx.h>
#include "tests/frame_driver.h"
#include "tests/frame_test_main.h"
#include "App/base_controller.h"
#include "App/pref_dialog.h"
#include "App/reach_panel.h"
#include "Engine/reach.h"
#include "Model/atoms.h"
#include "Model/units.h"
#include "View/View2D.h"
#include "View/View3D.h"
#include "View/run_status_bar.h"
#include "gui_leak_suppressions.h"

namespace {

// Where scene point p lands in the window, in pixels from the top left, by the transforms the
// view drew its last picture with (OpenGL's own projection, written out).
bool Project(const ViewTransform& t, const double p[3], double& x, double& y) {
    double eye[4], clip[4];
    for (int r = 0; r < 4; ++r)
        eye[r] = t.modelview[r] * p[0] + t.modelview[4 + r] * p[1] + t.modelview[8 + r] * p[2] + t.modelview[12 + r];
    for (int r = 0; r < 4; ++r)
        clip[r] = t.projection[r] * eye[0] + t.projection[4 + r] * eye[1] + t.projection[8 + r] * eye[2] +
                  t.projection[12 + r] * eye[3];
    if (!(clip[3] > 0)) return false;
    x = t.viewport[0] + (clip[0] / clip[3] + 1) / 2 * t.viewport[2];
    y = t.viewport[3] - (t.viewport[1] + (clip[1] / clip[3] + 1) / 2 * t.viewport[3]);
    return true;
}

class ReachWindowTest : public FrameDriver {
protected:
    void SetUp() override {
        FrameDriver::SetUp();
        view = f->m_view3d;
    }
    void Start() { Toggle(true); }
    void Stop() { Toggle(false); }
    // A mouse event on the view at window pixel (x, y), with Ctrl held.
    void Mouse(wxEventType type, double x, double y, bool left_down) {
        wxMouseEvent ev(type);
        ev.m_x = int(std::lround(x));
        ev.m_y = int(std::lround(y));
        ev.m_leftDown = left_down;
        ev.SetControlDown(true);
        ev.SetEventObject(view);
        view->ProcessWindowEvent(ev);
    }
    // Where the view drew particle i's first sphere in its last picture (false: not drawn).
    bool DrawnAt(int i, double& x, double& y) {
        const SceneBatch& s = view->m_scene;
        for (size_t k = 0; k < s.particle.size(); ++k)
            if (s.particle[k] == i) {
                const double p[3] = {s.centre[12 * k], s.centre[12 * k + 1], s.centre[12 * k + 2]};
                return Project(view->m_transform, p, x, y);
            }
        return false;
    }
    std::string PickedField() { return std::string(f->m_status_bar->GetStatusText(RunStatusBar::c_field_picked).utf8_str()); }
    void PressHeat(int id, bool down) {
        wxToggleButton* b = Ctrl<wxToggleButton>(f, id);
        b->SetValue(down);
        wxCommandEvent ev(wxEVT_TOGGLEBUTTON, id);
        ev.SetInt(down);
        f->ProcessWindowEvent(ev);
    }
    std::string Log() const { return std::string(f->m_log->GetValue().utf8_str()); }

    View3D* view = nullptr;
};

} // namespace

// A Ctrl+click on a drawn particle picks exactly that one; where spheres stand behind each other,
// the nearest: the status bar describes it and the view outlines it. A Ctrl+click on empty space
// lets go, and the bar's run fields come back.
TEST_F(ReachWindowTest, CtrlClickPicksTheDrawnParticle) {
    // A 3 x 3 x 3 argon lattice, particle ix + 3 iy + 9 iz, seen along z from its +z side (the
    // start camera): layer iz = 2 is in front.
    Add(c_element_argon, "27");
    view->ReDraw(f->m_controller);
    ASSERT_TRUE(view->m_has_transform);
    EXPECT_EQ(PickedField(), "");
    struct Case {
        int at;     // clicked on the middle of this particle's picture
        int picks;  // the nearest sphere under the cursor
    };
    const Case clicks[] = {{18, 18}, {22, 22}, {26, 26}, {0, 18}, {13, 22}, {8, 26}};
    for (const Case& k : clicks) {
        SCOPED_TRACE(k.at);
        double x = 0, y = 0;
        ASSERT_TRUE(DrawnAt(k.at, x, y));
        Mouse(wxEVT_LEFT_DOWN, x, y, true);
        Mouse(wxEVT_LEFT_UP, x, y, false);
        EXPECT_EQ(view->Picked(), k.picks);
        EXPECT_TRUE(view->m_picked_shown);
        Tick();
        const std::string want = DescribeParticle(f->m_controller, LookAt(f->m_controller, k.picks));
        EXPECT_EQ(PickedField(), want);
        EXPECT_EQ(want.find("Ar #" + std::to_string(k.picks + 1) + " (group 1) at ("), 0u) << want;
        EXPECT_FALSE(f->m_status_bar->m_gauge->IsShown());
    }
    // Far outside the box's picture.
    Mouse(wxEVT_LEFT_DOWN, 2, 2, true);
    Mouse(wxEVT_LEFT_UP, 2, 2, false);
    EXPECT_EQ(view->Picked(), -1);
    Tick();
    EXPECT_EQ(PickedField(), "");
    EXPECT_TRUE(f->m_status_bar->m_gauge->IsShown());

    // A new roster lets go of the pick; a water molecule is described with its dipole.
    double x = 0, y = 0;
    ASSERT_TRUE(DrawnAt(20, x, y));
    Mouse(wxEVT_LEFT_DOWN, x, y, true);
    EXPECT_EQ(view->Picked(), 20);
    Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->SetSelection(0);
    Click(ID_DELETE);
    EXPECT_EQ(view->Picked(), -1);
    Add(c_element_water, "1");
    view->ReDraw(f->m_controller);
    ASSERT_TRUE(DrawnAt(0, x, y));
    Mouse(wxEVT_LEFT_DOWN, x, y, true);
    Mouse(wxEVT_LEFT_UP, x, y, false);
    EXPECT_EQ(view->Picked(), 0);
    Tick();
    EXPECT_EQ(PickedField().find("H2O #1 (group 1) at ("), 0u) << PickedField();
    EXPECT_NE(PickedField().find(", dipole ("), std::string::npos) << PickedField();
}

// A Ctrl+drag during a run pulls the picked atom to the point under the cursor: a lone atom on
// the spring, in a bath at 1 K that drains its swing, comes to rest there. The pull's work shows
// on the Energy page; letting go releases the pull, and so does Stop.
TEST_F(ReachWindowTest, CtrlDragDuringARunPullsTheParticleToTheCursor) {
    Add(c_element_argon, "1");
    wxChoice* thermostat = Ctrl<wxChoice>(f, ID_THERMOSTAT);
    thermostat->SetSelection(3);  // Berendsen
    wxCommandEvent choose(wxEVT_CHOICE, ID_THERMOSTAT);
    choose.SetInt(3);
    f->ProcessWindowEvent(choose);
    Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT)->SetValue("1");
    SetLength("100000");
    ASSERT_FLOAT_EQ(f->m_controller.m_temperature * 300, 1.0f);
    Start();
    ASSERT_TRUE(f->m_controller.m_running);
    view->ReDraw(f->m_controller);
    double x = 0, y = 0, cx = 0, cy = 0;
    ASSERT_TRUE(DrawnAt(0, x, y));
    const double middle[3] = {0.5 * f->m_controller.m_box_x, 0.5 * f->m_controller.m_box_y, 0.5 * f->m_controller.m_box_z};
    ASSERT_TRUE(Project(view->m_transform, middle, cx, cy));
    Mouse(wxEVT_LEFT_DOWN, x, y, true);
    ASSERT_EQ(view->Picked(), 0);
    // Where the picked atom is before the pull (the 1 K bath keeps it nearly still): the run
    // thread publishes it after its next step.
    ParticleLook at_pick = f->m_controller.m_reach.Watched();
    for (int k = 0; k < 2000 && at_pick.index != 0; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        at_pick = f->m_controller.m_reach.Watched();
    }
    ASSERT_EQ(at_pick.index, 0);
    // Across the window to the box's middle, in steps.
    for (int k = 1; k <= 10; ++k) Mouse(wxEVT_MOTION, x + (cx - x) * k / 10, y + (cy - y) * k / 10, true);
    ASSERT_TRUE(view->m_pull_shown);
    const double* target = view->m_pull_target;
    EXPECT_EQ(f->m_controller.m_reach.Read().pull, 0);

    // Tens of swings of the spring (4 ps each) and of the bath's 0.1 ps, however fast this build runs.
    auto distance = [target](const ParticleLook& p) {
        return std::sqrt(std::pow(p.x - target[0], 2) + std::pow(p.y - target[1], 2) + std::pow(p.z - target[2], 2));
    };
    const double t0 = f->m_controller.Time();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (EngineToPs(f->m_controller.Time() - t0) < 150 && std::chrono::steady_clock::now() < end) {
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    Tick();
    EXPECT_GT(distance(at_pick), 10.0);
    const ParticleLook last = f->m_controller.m_reach.Watched();
    ASSERT_EQ(last.index, 0);
    EXPECT_LT(distance(last), 0.5) << "at (" << last.x << ", " << last.y << ", " << last.z << "), pulled to ("
                                   << target[0] << ", " << target[1] << ", " << target[2] << ")";
    EXPECT_NE(PickedField().find(", pulled"), std::string::npos) << PickedField();

    Mouse(wxEVT_LEFT_UP, cx, cy, false);
    EXPECT_EQ(f->m_controller.m_reach.Read().pull, -1);
    EXPECT_FALSE(view->m_pull_shown);
    // A pull that Stop ends: Ctrl+drag again, then stop the run.
    view->ReDraw(f->m_controller);
    ASSERT_TRUE(DrawnAt(0, x, y));
    Mouse(wxEVT_LEFT_DOWN, x, y, true);
    Mouse(wxEVT_MOTION, cx, cy, true);
    EXPECT_EQ(f->m_controller.m_reach.Read().pull, 0);
    Stop();
    EXPECT_FALSE(f->m_controller.m_reach.Any());
    // Dragging a stopped run's particle moves nothing and says why, once.
    const float before[3] = {World::m_x[0], World::m_y[0], World::m_z[0]};
    Mouse(wxEVT_MOTION, cx + 20, cy, true);
    Mouse(wxEVT_MOTION, cx + 40, cy, true);
    Mouse(wxEVT_LEFT_UP, cx + 40, cy, false);
    EXPECT_FALSE(f->m_controller.m_reach.Any());
    EXPECT_TRUE(World::m_x[0] == before[0] && World::m_y[0] == before[1] && World::m_z[0] == before[2]);
    const std::string said = "Pulling works while the run goes: start the run, then Ctrl+drag the particle.\n";
    const std::string log = Log();
    EXPECT_NE(log.find(said), std::string::npos);
    EXPECT_EQ(log.find(said), log.rfind(said));

    // The Energy page's fifth line is the work from outside, as the run summed it.
    View2D* energy = f->m_energy_plot;
    ASSERT_EQ(energy->m_plot->CountLayers() >= 5, true);
    std::vector<float> xs, ys;
    Plotter::Snapshot(SeriesId("energy.external"), xs, ys);
    ASSERT_FALSE(ys.empty());
    EXPECT_NE(ys.back(), 0.0f);
}

// Heat and Cool act at the rate typed on what the choice names, one at a time; a rate or a target
// they cannot use is refused with its reason and leaves nothing heating; Stop ends the heating.
TEST_F(ReachWindowTest, HeatAndCoolAtTheTypedRate) {
    Add(c_element_argon, "27");
    Add(c_element_neon, "8");
    ReachPanel* panel = f->m_reach_panel;
    std::vector<std::string> items;
    for (unsigned k = 0; k < panel->m_target->GetCount(); ++k) items.push_back(std::string(panel->m_target->GetString(k).utf8_str()));
    EXPECT_EQ(items, (std::vector<std::string>{"Whole system", "Group 1: Ar", "Group 2: Ne", "Around the picked particle"}));

    struct Refused {
        const char* rate;
        int target;
        const char* message;
    };
    const char* const bad_rate = "The heating rate must be a number from 0.1 to 100000 K/ps.";
    const Refused refused[] = {
        {"abc", 0, bad_rate},
        {"12abc", 0, bad_rate},
        {"", 0, bad_rate},
        {"nan", 0, bad_rate},
        {"0", 0, bad_rate},
        {"-5", 0, bad_rate},
        {"1e400", 0, bad_rate},
        {"100001", 0, bad_rate},
        {"50", 3, "Pick a particle first: Ctrl+click it in the 3D view."},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.rate);
        panel->m_rate->SetValue(r.rate);
        panel->m_target->SetSelection(r.target);
        wxTEST_DIALOG(PressHeat(ID_HEAT, true), ExpectMessage("Heat/cool", r.message, wxID_OK));
        EXPECT_FALSE(panel->m_heat->GetValue());
        EXPECT_FALSE(f->m_controller.m_reach.Any());
    }

    panel->m_target->SetSelection(1);
    panel->m_rate->SetValue("2000");
    PressHeat(ID_HEAT, true);
    ReachSettings s = f->m_controller.m_reach.Read();
    EXPECT_TRUE(s.heating);
    EXPECT_EQ(s.heat_group, 0);
    EXPECT_EQ(s.heat_rate, 2000.0f);
    EXPECT_NE(Log().find("Heating group 1 (Ar) at 2000 K/ps.\n"), std::string::npos);
    // Cool takes over from Heat.
    PressHeat(ID_COOL, true);
    EXPECT_FALSE(panel->m_heat->GetValue());
    s = f->m_controller.m_reach.Read();
    EXPECT_TRUE(s.heating);
    EXPECT_EQ(s.heat_rate, -2000.0f);
    PressHeat(ID_COOL, false);
    EXPECT_FALSE(f->m_controller.m_reach.Read().heating);
    EXPECT_NE(Log().find("The heating stopped.\n"), std::string::npos);

    // During a run: the whole system heated at 20000 K/ps warms by hundreds of kelvin. (The neon
    // sat on the argon's lattice sites.)
    Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->SetSelection(1);
    Click(ID_DELETE);
    ASSERT_EQ(f->m_controller.m_groups.size(), 1u);
    // A short run: at 20000 K/ps a run left going for 50 ps (half a second of a fast engine, while
    // the window's thread is held up under a sanitizer) would pass the guard's 1e6 K and halt.
    SetLength("1");
    panel->m_target->SetSelection(0);
    panel->m_rate->SetValue("20000");
    const double before = f->m_controller.GetTemperature() * 300.0;
    Start();
    PressHeat(ID_HEAT, true);
    // Watched without ticking the window, whose drawing can take long under a sanitizer; a run
    // that reached its end meanwhile has stopped by itself.
    const double t0 = f->m_controller.Time();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (f->m_controller.m_running && EngineToPs(f->m_controller.Time() - t0) < 0.05 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    Stop();
    const double after = f->m_controller.GetTemperature() * 300.0;
    EXPECT_GT(after, before + 500) << before << " K -> " << after << " K";
    EXPECT_FALSE(panel->m_heat->GetValue());
    EXPECT_FALSE(f->m_controller.m_reach.Any());
    EXPECT_NE(Log().find("The heating stopped with the run.\n"), std::string::npos);

    // Around the picked particle: the region is centred where the particle was drawn (one of the
    // front layer, which nothing hides).
    view->ReDraw(f->m_controller);
    double x = 0, y = 0;
    ASSERT_TRUE(DrawnAt(23, x, y));
    Mouse(wxEVT_LEFT_DOWN, x, y, true);
    Mouse(wxEVT_LEFT_UP, x, y, false);
    ASSERT_EQ(view->Picked(), 23);
    panel->m_target->SetSelection(int(panel->m_target->GetCount()) - 1);  // around the picked particle
    panel->m_rate->SetValue("100");
    PressHeat(ID_HEAT, true);
    s = f->m_controller.m_reach.Read();
    EXPECT_EQ(s.heat_radius, ReachPanel::c_heat_radius);
    EXPECT_EQ(s.heat_centre[0], World::m_x[23]);
    EXPECT_EQ(s.heat_centre[1], World::m_y[23]);
    EXPECT_EQ(s.heat_centre[2], World::m_z[23]);
    // A new group ends the heating but keeps the region chosen.
    Add(c_element_neon, "1");
    EXPECT_FALSE(panel->m_heat->GetValue());
    EXPECT_FALSE(f->m_controller.m_reach.Any());
    EXPECT_EQ(panel->m_target->GetStringSelection(), "Around the picked particle");
}

// The drag spring is a preference: refused outside (0, 100] kJ/mol/A^2 with its reason, kept
// across sessions and handed to the run.
TEST_F(ReachWindowTest, DragSpringIsAPreference) {
    PrefDialog d(f, ID_PREF_DIALOG, "Preferences");
    const char* const range = "Drag Spring must be greater than 0 and at most 100 kJ/mol/A^2.";
    ExpectFieldReading(d, d.m_spring_ctrl,
                       {{"abc", "Drag Spring must be a number."},
                        {"12abc", "Drag Spring must be a number."},
                        {"", "Drag Spring must be a number."},
                        {"nan", "Drag Spring must be a number."},
                        {"1e400", "Drag Spring must be a number."},
                        {"0", range},
                        {"-1", range},
                        {"100.5", range},
                        {"2.5", nullptr}});
    EXPECT_EQ(d.GetDragSpring(), 2.5);
    d.SaveValues();
    PrefDialog again(f, ID_PREF_DIALOG, "Preferences");
    EXPECT_EQ(again.GetDragSpring(), 2.5);
    f->LoadPreferences(again);
    EXPECT_FLOAT_EQ(f->m_controller.m_reach.Read().spring, float(SpringToEngine(2.5)));
    // A hand-edited stored value the field would refuse gives way to the default.
    {
        wxFileConfig store(wxTheApp->GetAppName(), wxEmptyString, wxEmptyString, wxEmptyString,
                           wxCONFIG_USE_LOCAL_FILE);
        store.Write("Pref/drag_spring", "nan");
        store.Flush();
    }
    PrefDialog edited(f, ID_PREF_DIALOG, "Preferences");
    EXPECT_EQ(edited.GetDragSpring(), c_default_spring_kJ_per_mol_A2);
    EXPECT_EQ(edited.m_spring_ctrl->GetValue(), "1");
}

int main(int argc, char** argv) { return frametest::Main(argc, argv, "corvane_reach_window_test"); }
