// The main frame driven as a user would: buttons, choices, menus and modal dialogs, checking the
// log text, the controller's state and the window states (fresh, running, stopped, reset).
#include <gtest/gtest.h>
#include <functional>
#include <pthread.h>
#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/fileconf.h>
#include <wx/image.h>
#include <wx/testing.h>
#include <wx/wx.h>
#include "tests/frame_driver.h"
#include "tests/frame_test_main.h"
#include "App/base_controller.h"
#include "App/distance_page.h"
#include "Model/atoms.h"
#include "App/page_tools.h"
#include "Engine/thermostat.h"
#include "App/pref_dialog.h"
#include "Engine/observables.h"
#include "View/diffusion_page.h"
#include "View/View2D.h"
#include "View/View3D.h"
#include "View/run_status_bar.h"
#include "Model/energy.h"
#include "Model/units.h"
#include "Engine/run_state.h"
#include "Files/state_file.h"
#include <numeric>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>
#include <wx/checklst.h>
#include <wx/notebook.h>
#include "gui_leak_suppressions.h"

namespace {

std::vector<int> GroupIds(const WorldController& c) {
    std::vector<int> v;
    for (const ParticleGroup& g : c.m_groups) v.push_back(g.element_id);
    return v;
}

std::vector<int> GroupCounts(const WorldController& c) {
    std::vector<int> v;
    for (const ParticleGroup& g : c.m_groups) v.push_back(g.count);
    return v;
}

const char* const c_startup_log = "Plot Interval is 30\nRecord Interval is 1.00(psec)\n";

// The frame with its movie directory chooser answered by the test: the native chooser cannot be
// filled in programmatically, so the test stands in for the user's choice.
class TestFrame : public BaseController {
public:
    TestFrame()
        : BaseController(nullptr, -1, wxEmptyString, wxDefaultPosition, wxSize(-1, -1),
                         wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL) {}
    bool AskRecordDir(wxString& path) override {
        asked_at = path;
        if (answer.empty()) return false;
        path = answer;
        return true;
    }
    wxString answer;
    wxString asked_at;
};

// Answers the preferences dialog: types into its controls and presses OK, or cancels.
class ExpectPrefs : public wxExpectModalBase<PrefDialog, ExpectPrefs> {
public:
    ExpectPrefs(int steps, const wxString& record, int id) : m_steps(steps), m_record(record), m_id(id) {}

protected:
    int OnInvoked(PrefDialog* dlg) const override {
        dlg->TransferDataToWindow();
        dlg->m_plot_ctrl->SetValue(wxString::Format("%d", m_steps));
        dlg->m_record_ctrl->SetValue(m_record);
        if (m_id == wxID_OK) {
            wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
            dlg->ProcessWindowEvent(ok);
            return dlg->GetReturnCode();
        }
        return m_id;
    }

private:
    int m_steps;
    wxString m_record;
    int m_id;
};

// Answers the dialog of a run the guard stopped: its caption, and a message that names the time
// the run stopped at (read when the dialog shows) and one of the two causes.
class ExpectHalt : public wxExpectModalBase<wxMessageDialog, ExpectHalt> {
public:
    explicit ExpectHalt(const WorldController& c) : m_c(c) { Describe("the run stopped itself"); }

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_EQ(std::string(dlg->GetCaption().utf8_str()), "Error Has Occured");
        const double ps = double(m_c.m_stop_time * 6.3317515e-14f) * 1e12;
        bool matched = false;
        for (const char* cause : {"the velocities are no longer finite numbers", "the temperature rose above 1000000 K"}) {
            const wxString expected = wxString::Format(
                "The simulation stopped itself at %.3f psec: %s. Likely cause: overlapping particles or too large "
                "a time step. Revert rebuilds the particles.",
                ps, cause);
            matched = matched || dlg->GetMessage() == expected;
        }
        EXPECT_TRUE(matched) << dlg->GetMessage().utf8_str();
        m_message = dlg->GetMessage();
        return wxID_OK;
    }

public:
    mutable wxString m_message;

private:
    const WorldController& m_c;
};

const char* const c_run_caption = "Error Has Occured";
const char* const c_phys_caption = "Error has occured.";
const char* const c_too_many = "Too many particles: at most 50000 in all.";

const char* const c_overlap_question =
    "8 pairs of particles (groups 1 and 2: Ar) are closer than their force laws allow; a run from here would "
    "blow up.\nRelax them first (only those particles move apart, in small steps), run as is, or cancel?";

ExpectMessage RunError(const char* message) { return ExpectMessage(c_run_caption, message, wxID_OK); }
ExpectMessage PhysError(const char* message) { return ExpectMessage(c_phys_caption, message, wxID_OK); }
ExpectMessage StopQuestion(int answer) { return ExpectMessage("Simulation is still running.", "Stop Simulation ?", answer); }
// The offer to save a changed setup; name is "the new setup" or the file's name in quotes.
ExpectMessage SaveQuestion(const wxString& name, int answer) {
    return ExpectMessage("Unsaved changes", "Save the changes to " + name + " before they are lost?", answer);
}

// The setup document with its file choosers answered by the test.
class TestDocument : public SetupDocument {
public:
    explicit TestDocument(BaseController& f) : SetupDocument(f.DocumentParts()) {}
    wxString AskOpenPath() override { return open_answer; }
    wxString AskSavePath() override { return save_answer; }
    wxString AskStatePath() override { return state_answer; }
    wxString open_answer, save_answer, state_answer;
};

int WhitePixels(const wxImage& img, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h && y < img.GetHeight(); ++y)
        for (int x = x0; x < x0 + w && x < img.GetWidth(); ++x)
            if (img.GetRed(x, y) > 200 && img.GetGreen(x, y) > 200 && img.GetBlue(x, y) > 200) ++n;
    return n;
}

class FrameTest : public FrameDriverOf<TestFrame> {
protected:
    void TearDown() override {
        for (const std::string& d : temp_dirs) std::system(("rm -rf '" + d + "'").c_str());
        FrameDriverOf<TestFrame>::TearDown();
    }
    void Choose(wxChoice* c, int id, int sel) {
        c->SetSelection(sel);
        wxCommandEvent ev(wxEVT_CHOICE, id);
        ev.SetInt(sel);
        f->ProcessWindowEvent(ev);
    }
    void SelectRow(int k) {
        Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->SetSelection(k);
        wxCommandEvent ev(wxEVT_LISTBOX, ID_ATOM_LIST);
        ev.SetInt(k);
        f->ProcessWindowEvent(ev);
    }
    void Menu(int id) {
        wxCommandEvent ev(wxEVT_MENU, id);
        f->ProcessWindowEvent(ev);
    }
    // Two groups of 8 argon atoms on the same lattice sites (the second moving), run length set.
    void ComposeCoincidentArgon(const char* ps) {
        Add(c_element_argon, "8");
        Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->SetSelection(wxNOT_FOUND);
        Add(c_element_argon, "8");
        Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue(ps);
        Click(ID_SET);
    }
    std::string Log() const { return std::string(f->m_log->GetValue().utf8_str()); }
    // The log with everything up to and including the start-up lines removed.
    std::string LogAfterStartup() const {
        std::string s = Log();
        const size_t p = s.find(c_startup_log);
        return p == std::string::npos ? s : s.substr(p + std::string(c_startup_log).size());
    }
    void ExpectState(const char* toggle, bool revert, bool book) {
        EXPECT_EQ(f->m_start_btn->GetLabel(), toggle);
        EXPECT_EQ(f->m_revert_btn->IsEnabled(), revert);
        EXPECT_EQ(f->m_ctrl_book->IsEnabled(), book);
    }
    // The frame's setup document with its file choosers answered by the test.
    TestDocument* UseTestDocument() {
        TestDocument* doc = new TestDocument(*f);
        f->m_document.reset(doc);
        return doc;
    }
    // A fresh directory, removed after the test.
    std::string MakeTempDir() {
        char tmpl[] = "/tmp/corvane_setupXXXXXX";
        if (!mkdtemp(tmpl)) return "/nonexistent";
        temp_dirs.push_back(tmpl);
        return tmpl;
    }
    std::vector<std::string> temp_dirs;
};

} // namespace

TEST_F(FrameTest, FreshState) {
    ExpectState("Start", false, true);
    EXPECT_EQ(f->GetTitle(), "Corvane");
    EXPECT_EQ(f->m_time_text->GetLabel(), "Time =      0.000 (psec.)");
    EXPECT_EQ(Log(), c_startup_log);
    EXPECT_FALSE(Ctrl<wxSpinCtrl>(f, ID_PROCS)->IsEnabled());
    EXPECT_FALSE(Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT)->IsEnabled());
    EXPECT_FALSE(Ctrl<wxSlider>(f, ID_TEMP_SLIDER)->IsEnabled());
    EXPECT_FALSE(Ctrl<wxButton>(f, ID_CHANGE)->IsEnabled());
    EXPECT_EQ(Ctrl<wxTextCtrl>(f, ID_NUM_CTRL)->GetValue(), "27");
    EXPECT_EQ(Ctrl<wxChoice>(f, ID_ATOM_CHOICE)->GetCount(), 7u);
    EXPECT_EQ(Ctrl<wxChoice>(f, ID_ATOM_CHOICE)->GetString(6), "H2O");
    EXPECT_EQ(Ctrl<wxChoice>(f, ID_LOC_FUNC)->GetString(1), "Staggered Lattice");
    EXPECT_EQ(Plotter::m_series.size(), size_t(c_series_count));
    EXPECT_EQ(f->m_controller.m_plot_interval.load(), 30);
}

TEST_F(FrameTest, StartWithoutParticlesOrSettings) {
    {
        // One message says all that is missing and what to press.
        wxTEST_DIALOG(Toggle(true), RunError("Physical Parameters are not set: add a group of particles on the Physical "
                                             "val. page.\nSimulation Parameters are not set: press Set on the "
                                             "Simulation page."));
    }
    EXPECT_EQ(f->m_ctrl_book->GetSelection(), 1);
    EXPECT_FALSE(f->m_start_btn->GetValue());
    Add(c_element_argon, "8");
    f->m_ctrl_book->SetSelection(1);
    {
        wxTEST_DIALOG(Toggle(true), RunError("Simulation Parameters are not set: press Set on the Simulation page."));
    }
    EXPECT_EQ(f->m_ctrl_book->GetSelection(), 0);
    EXPECT_FALSE(f->m_start_btn->GetValue());
    EXPECT_FALSE(f->m_controller.m_running);
}

TEST_F(FrameTest, AddInsertChangeDeleteWithRowsAndLog) {
    Add(c_element_argon, "10");                      // Ar appended
    ASSERT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetCount(), 1u);
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetString(0), "Ar / 10 / Lattice : Maxwell");
    EXPECT_TRUE(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->IsChecked(0));
    Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->SetSelection(0);  // insert before row 0
    Add(c_element_neon, "3");
    ASSERT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetCount(), 2u);
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetString(0), "Ne / 3 / Lattice : Maxwell");
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(LogAfterStartup(), "Ar / 10 / Lattice : Maxwell is Appended.\nNe / 3 / Lattice : Maxwellis Inserted.\n");
    EXPECT_EQ(GroupIds(f->m_controller), (std::vector<int>{c_element_neon, c_element_argon}));
    EXPECT_EQ(f->m_controller.GetNumParticles(), 13);

    SelectRow(1);
    EXPECT_EQ(Ctrl<wxTextCtrl>(f, ID_NUM_CTRL)->GetValue(), "10");
    EXPECT_EQ(Ctrl<wxChoice>(f, ID_ATOM_CHOICE)->GetSelection(), 2);
    EXPECT_TRUE(Ctrl<wxButton>(f, ID_CHANGE)->IsEnabled());
    Ctrl<wxTextCtrl>(f, ID_NUM_CTRL)->SetValue("5");
    Click(ID_CHANGE);
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetString(1), "Ar / 5 / Lattice : Maxwell");
    EXPECT_EQ(GroupCounts(f->m_controller), (std::vector<int>{3, 5}));
    EXPECT_EQ(f->m_controller.GetNumParticles(), 8);

    Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->SetSelection(0);
    Click(ID_DELETE);
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetCount(), 1u);
    EXPECT_EQ(GroupIds(f->m_controller), (std::vector<int>{c_element_argon}));
    EXPECT_FALSE(Ctrl<wxButton>(f, ID_DELETE)->IsEnabled());
    EXPECT_EQ(LogAfterStartup(),
              "Ar / 10 / Lattice : Maxwell is Appended.\nNe / 3 / Lattice : Maxwellis Inserted.\n"
              "List Item 1 is selected.\nChanged to Ar / 5 / Lattice : Maxwell\nItem 0 is deleted.\n");
    Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->SetSelection(0);
    Click(ID_DELETE);
    EXPECT_FALSE(f->m_phys_param_set);
}

// After Delete nothing is selected or highlighted: Add appends, a click on any row selects it,
// and the last group can be deleted too.
TEST_F(FrameTest, DeleteLeavesNoPhantomSelection) {
    Add(c_element_helium, "2");
    Add(c_element_neon, "3");
    Add(c_element_argon, "4");
    SelectRow(1);
    Click(ID_DELETE);
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetSelection(), wxNOT_FOUND);
    EXPECT_FALSE(Ctrl<wxButton>(f, ID_DELETE)->IsEnabled());
    EXPECT_FALSE(Ctrl<wxButton>(f, ID_CHANGE)->IsEnabled());
    Add(c_element_krypton, "5");  // appended, not inserted before a phantom selection
    ASSERT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetCount(), 3u);
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetString(2), "Kr / 5 / Lattice : Maxwell");
    EXPECT_EQ(GroupIds(f->m_controller), (std::vector<int>{c_element_helium, c_element_argon, c_element_krypton}));
    for (int left = 3; left > 0; --left) {
        SelectRow(0);
        EXPECT_TRUE(Ctrl<wxButton>(f, ID_DELETE)->IsEnabled());
        Click(ID_DELETE);
        EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetCount(), unsigned(left - 1));
        EXPECT_EQ(f->m_controller.m_groups.size(), size_t(left - 1));
        EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetSelection(), wxNOT_FOUND);
    }
    EXPECT_FALSE(f->m_phys_param_set);
}

// A row's check box hides or shows its group at once, without a run and without touching the
// selection.
TEST_F(FrameTest, CheckBoxTogglesVisibilityAtOnce) {
    // The view draws once its window can take a GL context (then the kinds registered before
    // are built).
    f->m_view3d->RegisterAtom(c_element_argon);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (f->m_view3d->m_kinds.count(c_element_argon) == 0 && std::chrono::steady_clock::now() < end) {
        Pump();
        f->m_view3d->ReDraw(f->m_controller);
    }
    Add(c_element_argon, "8");
    Add(c_element_neon, "8");
    SelectRow(1);
    EXPECT_EQ(f->m_view3d->m_scene.Spheres(), 16u);
    Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->Check(0, false);
    wxCommandEvent ev(wxEVT_CHECKLISTBOX, ID_ATOM_LIST);
    ev.SetInt(0);
    f->ProcessWindowEvent(ev);
    EXPECT_EQ(f->m_view3d->m_scene.Spheres(), 8u);  // the view dropped the group already
    EXPECT_FALSE(f->m_controller.m_groups[0].visible);
    EXPECT_TRUE(f->m_controller.m_groups[1].visible);
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetSelection(), 1);
    EXPECT_TRUE(Ctrl<wxButton>(f, ID_CHANGE)->IsEnabled());
    Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->Check(0, true);
    f->ProcessWindowEvent(ev);
    EXPECT_TRUE(f->m_controller.m_groups[0].visible);
    EXPECT_EQ(f->m_view3d->m_scene.Spheres(), 16u);
}

// After composing, the time shown and the toggle say that the next run starts from 0.
TEST_F(FrameTest, ComposingShowsTheFreshTimeAndStart) {
    Add(c_element_argon, "8");
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("0.05");
    Click(ID_SET);
    Toggle(true);
    ASSERT_TRUE(TickUntilIdle());
    ExpectState("Restart", true, true);
    EXPECT_NE(f->m_time_text->GetLabel(), BaseController::TimeText(0));
    for (int action : {ID_ADD, ID_CHANGE, ID_DELETE}) {
        if (action == ID_ADD) Add(c_element_neon, "2");
        if (action == ID_CHANGE) {
            SelectRow(0);
            Click(ID_CHANGE);
        }
        if (action == ID_DELETE) {
            SelectRow(1);
            Click(ID_DELETE);
        }
        EXPECT_EQ(f->m_time_text->GetLabel(), BaseController::TimeText(0)) << action;
        EXPECT_EQ(f->m_start_btn->GetLabel(), "Start") << action;
        EXPECT_EQ(f->m_controller.m_time.load(), 0.0f);
        // Let the next action find the run finished again.
        f->m_controller.m_time = 1.0f;
        f->m_start_btn->SetLabel("Restart");
        f->m_time_text->SetLabel(BaseController::TimeText(1.0f));
    }
}

// The time label keeps its unit whole for long runs: digits are wider than the padding spaces,
// and the timer sets the label without laying the page out again, so the label's place must
// already fit its widest text inside the control panel.
TEST_F(FrameTest, TimeLabelStaysWhole) {
    const int panel_width = f->m_ctrl_panel->GetClientSize().x;
    for (double ps : {0.0, 100.0, 100.003, 99999.999, 8888888.888}) {
        const wxString text = BaseController::TimeText(float(ps * 1e-12 / 6.3317515e-14));
        f->m_time_text->SetLabel(text);  // as OnTimer does
        Pump();
        const wxRect r = f->m_time_text->GetRect();
        EXPECT_GE(r.width, f->m_time_text->GetTextExtent(text).x) << text.utf8_str();
        EXPECT_LE(r.GetRight(), panel_width) << text.utf8_str();
        EXPECT_TRUE(text.EndsWith("(psec.)"));
    }
}

TEST_F(FrameTest, SelectingRowEditsCopyUntilChange) {
    Choose(Ctrl<wxChoice>(f, ID_LOC_FUNC), ID_LOC_FUNC, 3);  // Random Cube
    Add(c_element_helium, "4");
    SelectRow(0);
    EXPECT_EQ(Ctrl<wxChoice>(f, ID_LOC_FUNC)->GetSelection(), 3);
    EXPECT_EQ(std::string(f->m_phys_panel->LocationForm().WhoAmI().utf8_str()), "Random Cube");
    // The form edits a copy: the stored group keeps its values until Change.
    RandomCubePanel* cube = dynamic_cast<RandomCubePanel*>(&f->m_phys_panel->LocationForm());
    ASSERT_NE(cube, nullptr);
    cube->m_params.lx = 7;
    EXPECT_EQ(std::get<RandomCubeLocation>(f->m_controller.m_groups[0].location).lx, 90.0f);
    // After an Add the forms show the values of the group just added, never defaults that no
    // group has: here the cube, and a Maxwell start of 30 K.
    Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->SetSelection(wxNOT_FOUND);
    MaxwellPanel* maxwell = dynamic_cast<MaxwellPanel*>(&f->m_phys_panel->VelocityForm());
    ASSERT_NE(maxwell, nullptr);
    maxwell->m_temp_text->SetValue("30");
    Add(c_element_helium, "2");
    ASSERT_EQ(f->m_controller.m_groups.size(), 2u);
    EXPECT_EQ(f->m_controller.m_groups[1].location.index(), 3u);
    EXPECT_FLOAT_EQ(std::get<MaxwellVelocity>(f->m_controller.m_groups[1].velocity).temperature, 30.0f / 300);
    EXPECT_EQ(std::string(f->m_phys_panel->LocationForm().WhoAmI().utf8_str()), "Random Cube");
    EXPECT_EQ(Ctrl<wxChoice>(f, ID_LOC_FUNC)->GetSelection(), 3);
    EXPECT_TRUE(f->m_phys_panel->LocationForm().Record() == f->m_controller.m_groups[1].location);
    EXPECT_TRUE(f->m_phys_panel->VelocityForm().Record() == f->m_controller.m_groups[1].velocity);
    maxwell = dynamic_cast<MaxwellPanel*>(&f->m_phys_panel->VelocityForm());
    ASSERT_NE(maxwell, nullptr);
    EXPECT_EQ(ParseDouble(maxwell->m_temp_text->GetValue()), 30.0) << maxwell->m_temp_text->GetValue();
}

TEST_F(FrameTest, AddOutsideBoxIsRemovedAgain) {
    Ctrl<wxTextCtrl>(f, ID_WALL_X)->SetValue("10.0");
    Click(ID_SET);
    {
        wxTEST_DIALOG(Add(c_element_argon, "27"), PhysError("X is outbounded"));
    }
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetCount(), 0u);
    EXPECT_TRUE(f->m_controller.m_groups.empty());
    EXPECT_FALSE(f->m_phys_param_set);
}

// Counts that would crash, hang or freeze the program are refused with a message; nothing changes.
TEST_F(FrameTest, BadParticleCountsAreRefused) {
    struct Case {
        const char* count;
        const char* message;
    };
    const char* const whole = "The number of particles must be a whole number from 1 to 50000.";
    for (const Case& k : {Case{"0", whole}, Case{"-5", whole}, Case{"abc", whole}, Case{"1e9", whole},
                          Case{"12abc", whole}, Case{"", whole}, Case{"2.5", whole}, Case{"1e400", whole},
                          Case{"50001", whole}, Case{"100000000", whole}, Case{"99999999999999999999", whole}}) {
        {
            wxTEST_DIALOG(Add(c_element_argon, k.count), PhysError(k.message));
        }
        EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetCount(), 0u) << k.count;
        EXPECT_TRUE(f->m_controller.m_groups.empty()) << k.count;
        EXPECT_EQ(wxWindow::FindFocus(), Ctrl<wxTextCtrl>(f, ID_NUM_CTRL)) << k.count;
    }
    EXPECT_EQ(LogAfterStartup(), "");
    // The largest count is taken (in a random cube, inside the walls); the total over all groups
    // is the roster's to refuse.
    Choose(Ctrl<wxChoice>(f, ID_LOC_FUNC), ID_LOC_FUNC, 3);
    Add(c_element_argon, "50000");
    EXPECT_EQ(f->m_controller.GetNumParticles(), 50000);
    {
        wxTEST_DIALOG(Add(c_element_argon, "1"), PhysError(c_too_many));
    }
    EXPECT_EQ(f->m_controller.m_groups.size(), 1u);
}

// Every number field of the Simulation page reads its whole text as a finite number in its range,
// or refuses it with its own message and the focus, and the controller keeps what it had; the
// largest sensible value is taken.
TEST_F(FrameTest, SimulationFieldsRefuseWhatTheyCannotUse) {
    struct Field {
        wxTextCtrl* ctrl;
        const char* good;      // the largest sensible value
        const char* not_number;
        const char* range;     // the refusal of 0 and -5 (null: accepted)
        std::function<double()> value;  // what the controller holds for the field
        double expected_good;
    };
    const Field fields[] = {
        {Ctrl<wxTextCtrl>(f, ID_TIME_CTRL), "1000000000", "Time to Simulate must be a number.",
         "Time to Simulate must be greater than 0 and at most 1000000000 ps.", [&] { return f->m_controller.m_end_time; },
         PsToEngineTime(1e9)},
        {Ctrl<wxTextCtrl>(f, ID_WALL_X), "1000000", "Boundary Wall must be a number.", "Boundary Wall must be from 1 to 1000000 angstrom.",
         [&] { return double(f->m_controller.m_box_x); }, 1e6},
        {Ctrl<wxTextCtrl>(f, ID_WALL_Y), "1000000", "Boundary Wall must be a number.", "Boundary Wall must be from 1 to 1000000 angstrom.",
         [&] { return double(f->m_controller.m_box_y); }, 1e6},
        {Ctrl<wxTextCtrl>(f, ID_WALL_Z), "1000000", "Boundary Wall must be a number.", "Boundary Wall must be from 1 to 1000000 angstrom.",
         [&] { return double(f->m_controller.m_box_z); }, 1e6},
        {Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT), "1000000", "Temperature must be a number.", nullptr,
         [&] { return double(f->m_controller.m_temperature) * 300; }, double(float(1e6 / 300)) * 300},
    };
    for (const Field& field : fields) {
        const wxString defaults[5] = {"100.0", "100.0", "100.0", "100.0", "300.0"};
        wxTextCtrl* all[5] = {Ctrl<wxTextCtrl>(f, ID_TIME_CTRL), Ctrl<wxTextCtrl>(f, ID_WALL_X), Ctrl<wxTextCtrl>(f, ID_WALL_Y), Ctrl<wxTextCtrl>(f, ID_WALL_Z), Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT)};
        for (int k = 0; k < 5; ++k) all[k]->SetValue(defaults[k]);
        Click(ID_SET);
        ASSERT_TRUE(f->m_sim_param_set);
        const double before = field.value();
        struct Input {
            const char* text;
            const char* message;
        };
        const char* negative_T = "Temperature must not be negative.";
        const Input inputs[] = {{"1e400", field.not_number}, {"-1e400", field.not_number}, {"nan", field.not_number},
                                {"12abc", field.not_number}, {"", field.not_number}, {"0x10", field.not_number},
                                {"0", field.range},          {"-5", field.range ? field.range : negative_T},
                                {"2e6", field.range ? (field.ctrl == Ctrl<wxTextCtrl>(f, ID_TIME_CTRL) ? nullptr : field.range)
                                                    : "Temperature must be at most 1000000 K."}};
        for (const Input& in : inputs) {
            if (!in.message) continue;
            field.ctrl->SetValue(in.text);
            f->m_ctrl_book->SetSelection(1);
            {
                wxTEST_DIALOG(Click(ID_SET), RunError(in.message));
            }
            EXPECT_EQ(field.value(), before) << in.text << " changed the controller";
            EXPECT_EQ(f->m_ctrl_book->GetSelection(), 0) << in.text;
            EXPECT_EQ(wxWindow::FindFocus(), field.ctrl) << in.text;
        }
        field.ctrl->SetValue(field.good);
        Click(ID_SET);
        EXPECT_DOUBLE_EQ(field.value(), field.expected_good) << field.good;
    }
    // The thermostat's own paths into the target: Enter in the field, and choosing a bath.
    Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT)->SetValue("300");
    Choose(Ctrl<wxChoice>(f, ID_THERMOSTAT), ID_THERMOSTAT, 3);
    const float target = f->m_controller.m_temperature;
    for (const char* text : {"1e400", "abc", ""}) {
        Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT)->SetValue(text);
        wxCommandEvent enter(wxEVT_TEXT_ENTER, ID_TEMP_TEXT);
        {
            wxTEST_DIALOG(f->ProcessWindowEvent(enter), RunError("Temperature must be a number."));
        }
        {
            wxTEST_DIALOG(Choose(Ctrl<wxChoice>(f, ID_THERMOSTAT), ID_THERMOSTAT, 2), RunError("Temperature must be a number."));
        }
        EXPECT_EQ(f->m_controller.m_temperature, target) << text;
    }
}

// Set refuses a box that would leave composed particles outside, naming the axis and the group.
TEST_F(FrameTest, ShrinkingTheBoxBelowTheParticlesIsRefused) {
    Add(c_element_neon, "8");  // Ne: a 2 x 2 x 2 lattice, inside the box that the Ar lattice below overflows
    Add(c_element_argon, "27");
    Click(ID_SET);
    ASSERT_TRUE(f->m_sim_param_set);
    f->m_sim_param_set = false;
    const float box_before = f->m_controller.m_box_z;
    std::vector<float> z_before;
    for (int i = 0; i < 35; ++i) z_before.push_back(f->m_controller.m_z[i]);
    float max_z = 0, max_x = 0;
    for (int i = 0; i < 35; ++i) {
        max_z = std::max(max_z, f->m_controller.m_z[i]);
        max_x = std::max(max_x, f->m_controller.m_x[i]);
    }
    Ctrl<wxTextCtrl>(f, ID_WALL_Z)->SetValue(wxString::Format("%.3f", max_z - 0.5f));
    {
        wxTEST_DIALOG(Click(ID_SET), RunError("Z is outbounded (group 2, Ar)"));
    }
    EXPECT_FALSE(f->m_sim_param_set);
    EXPECT_EQ(f->m_controller.m_box_z, box_before);
    EXPECT_EQ(wxWindow::FindFocus(), Ctrl<wxTextCtrl>(f, ID_WALL_Z));
    for (int i = 0; i < 35; ++i) EXPECT_EQ(f->m_controller.m_z[i], z_before[size_t(i)]);
    // A box that still holds every particle is taken.
    Ctrl<wxTextCtrl>(f, ID_WALL_Z)->SetValue(wxString::Format("%.3f", max_z + 0.5f));
    Ctrl<wxTextCtrl>(f, ID_WALL_X)->SetValue(wxString::Format("%.3f", max_x + 0.5f));
    Click(ID_SET);
    EXPECT_TRUE(f->m_sim_param_set);
}

// A value a distribution form refuses brings its tab to the front and focuses the field, even
// when the user is looking at the other tab.
TEST_F(FrameTest, RefusedFormFieldComesToTheFront) {
    MaxwellPanel* maxwell = dynamic_cast<MaxwellPanel*>(&f->m_phys_panel->VelocityForm());
    ASSERT_NE(maxwell, nullptr);
    maxwell->m_temp_text->SetValue("-40");
    Ctrl<wxNotebook>(f, ID_DISTR_BOOK)->SetSelection(0);
    f->m_ctrl_book->SetSelection(0);
    {
        wxTEST_DIALOG(Add(c_element_argon, "8"), PhysError("Temperature might be smaller than zero!"));
    }
    EXPECT_EQ(f->m_ctrl_book->GetSelection(), 1);
    EXPECT_EQ(Ctrl<wxNotebook>(f, ID_DISTR_BOOK)->GetSelection(), 1);
    EXPECT_EQ(wxWindow::FindFocus(), maxwell->m_temp_text);
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetCount(), 0u);
}

TEST_F(FrameTest, SetLogsSettings) {
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("2.5");  // "2.5abc" is refused (SimulationFieldsRefuseWhatTheyCannotUse)
    Ctrl<wxSpinCtrl>(f, ID_THREADS)->SetValue(3);
    Click(ID_SET);
    EXPECT_TRUE(f->m_sim_param_set);
    EXPECT_EQ(LogAfterStartup(),
              "Bounding Box Max. X : 100.00 / Y : 100.00 / Z : 100.00\n"
              "Total Time to simulate is 2.5 (psec) with 3 threads\n");
    EXPECT_EQ(f->m_controller.m_num_threads, 3);
    EXPECT_FLOAT_EQ(f->m_controller.m_end_time, 2.5e-12f / 6.3317515e-14f);
}

// A negative temperature left in the field is refused when a thermostat is chosen, as Enter
// refuses it, and the target stays as it was.
TEST_F(FrameTest, NegativeTemperatureIsRefusedOnThermostatChange) {
    Choose(Ctrl<wxChoice>(f, ID_THERMOSTAT), ID_THERMOSTAT, 3);
    Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT)->SetValue("-20");
    f->m_ctrl_book->SetSelection(1);
    for (int mode : {2, 1}) {
        {
            wxTEST_DIALOG(Choose(Ctrl<wxChoice>(f, ID_THERMOSTAT), ID_THERMOSTAT, mode), RunError("Temperature must not be negative."));
        }
        EXPECT_FLOAT_EQ(f->m_controller.m_temperature, 1.0f) << mode;
        EXPECT_EQ(f->m_ctrl_book->GetSelection(), 0);
        EXPECT_EQ(wxWindow::FindFocus(), Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT));
    }
    Choose(Ctrl<wxChoice>(f, ID_THERMOSTAT), ID_THERMOSTAT, 0);  // no target needed: nothing to refuse
}

TEST_F(FrameTest, ThermostatChoiceAndTemperature) {
    Choose(Ctrl<wxChoice>(f, ID_THERMOSTAT), ID_THERMOSTAT, 3);
    EXPECT_TRUE(Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT)->IsEnabled());
    EXPECT_TRUE(f->m_controller.m_thermostat_on);
    EXPECT_FLOAT_EQ(f->m_controller.m_temperature, 1.0f);
    Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT)->SetValue("350.7");
    wxCommandEvent enter(wxEVT_TEXT_ENTER, ID_TEMP_TEXT);
    f->ProcessWindowEvent(enter);
    EXPECT_EQ(Ctrl<wxSlider>(f, ID_TEMP_SLIDER)->GetValue(), 350);
    EXPECT_FLOAT_EQ(f->m_controller.m_temperature, float(350.7 / 300));
    Ctrl<wxSlider>(f, ID_TEMP_SLIDER)->SetValue(420);
    wxCommandEvent slide(wxEVT_SLIDER, ID_TEMP_SLIDER);
    f->ProcessWindowEvent(slide);
    EXPECT_EQ(Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT)->GetValue(), "420");
    // The slide itself sets the bath's target, in units of 300 K (not only the text beside it).
    EXPECT_FLOAT_EQ(f->m_controller.m_temperature, 420.0f / 300);
    Choose(Ctrl<wxChoice>(f, ID_THERMOSTAT), ID_THERMOSTAT, 1);
    EXPECT_TRUE(f->m_controller.m_wall_thermostat);
    EXPECT_FALSE(f->m_controller.m_thermostat_on);
    Choose(Ctrl<wxChoice>(f, ID_THERMOSTAT), ID_THERMOSTAT, 0);
    EXPECT_FALSE(Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT)->IsEnabled());
    EXPECT_FALSE(f->m_controller.m_wall_thermostat);
}

// A Berendsen bath whose target was set with the slider heats the run towards that target.
TEST_F(FrameTest, SlidTargetIsWhereTheBathTakesTheRun) {
    Add(c_element_argon, "27");  // drawn at 300 K
    Choose(Ctrl<wxChoice>(f, ID_THERMOSTAT), ID_THERMOSTAT, 3);
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("2");
    Click(ID_SET);
    Ctrl<wxSlider>(f, ID_TEMP_SLIDER)->SetValue(900);
    wxCommandEvent slide(wxEVT_SLIDER, ID_TEMP_SLIDER);
    f->ProcessWindowEvent(slide);
    Toggle(true);
    ASSERT_TRUE(TickUntilIdle());
    Sample last;
    ASSERT_TRUE(Plotter::Latest(last));
    // Twenty coupling times: the bath has brought the atoms close to 900 K.
    EXPECT_NEAR(last.trans_temperature, 900.0, 150.0);
}

TEST_F(FrameTest, RunEndsByItselfThenRestartOnlyReleases) {
    Add(c_element_argon, "8");
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("0.05");
    Click(ID_SET);
    Toggle(true);
    ExpectState("Stop", false, false);
    ASSERT_TRUE(TickUntilIdle());
    ExpectState("Restart", true, true);
    EXPECT_TRUE(f->m_stopped);
    EXPECT_FALSE(f->m_controller.HasRunThreads());
    const std::string log = LogAfterStartup();
    EXPECT_EQ(log.find("The Simulation start now ("), log.rfind("The Simulation start now ("));
    EXPECT_NE(log.find("The Simulation is stopped ("), std::string::npos);
    // Later ticks do nothing; the stop is logged once.
    Tick();
    Tick();
    EXPECT_EQ(LogAfterStartup(), log);
    // The run is complete: the toggle is released and the user is told how to go on.
    {
        wxTEST_DIALOG(Toggle(true), RunError("The run length of 0.05 psec. is reached. To go on, raise Time to "
                                             "Simulate and press Set; to run again from the start, press Revert."));
    }
    EXPECT_FALSE(f->m_start_btn->GetValue());
    EXPECT_FALSE(f->m_controller.m_running);
    EXPECT_EQ(LogAfterStartup(), log);
    std::vector<float> x, y;
    Plotter::Snapshot(c_series_trans_temperature, x, y);
    EXPECT_FALSE(x.empty());
}

int FailingThreadCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

// A run whose threads cannot be created says so, is not logged as started, and leaves the frame
// ready to start again.
TEST_F(FrameTest, FailedStartIsReportedNotLogged) {
    Add(c_element_argon, "8");
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("0.05");
    Click(ID_SET);
    const std::string before = LogAfterStartup();
    WorldController::s_thread_create = &FailingThreadCreate;
    {
        wxTEST_DIALOG(Toggle(true),
                      RunError("The simulation could not be started: too few system resources for its threads."));
    }
    WorldController::s_thread_create = &pthread_create;
    EXPECT_EQ(LogAfterStartup(), before);
    EXPECT_FALSE(f->m_start_btn->GetValue());
    ExpectState("Start", false, true);
    EXPECT_FALSE(f->m_controller.m_running);
    Toggle(true);
    ASSERT_TRUE(TickUntilIdle());
    EXPECT_NE(LogAfterStartup().find("The Simulation start now ("), std::string::npos);
}

// Two groups on the same lattice sites, moving: the run blows up. It stops itself; the log and a
// dialog say when and why; the view and plots hold no NaN; Restart is refused with the same
// message; Revert makes the frame ready for a new run.
TEST_F(FrameTest, BlowUpStopsTheRunAndSaysWhy) {
    ComposeCoincidentArgon("10");
    {
        wxTEST_DIALOG(Toggle(true), ExpectMessage("Overlapping particles", c_overlap_question, wxID_NO));  // Run as is
    }
    bool ended = false;
    {
        wxTEST_DIALOG(ended = TickUntilIdle(), ExpectHalt(f->m_controller));
    }
    ASSERT_TRUE(ended);
    EXPECT_NE(f->m_controller.m_halt.load(), 0);
    EXPECT_LT(f->m_controller.m_time.load(), f->m_controller.m_end_time);
    const std::string log = LogAfterStartup();
    EXPECT_NE(log.find("The Simulation is stopped ("), std::string::npos);
    EXPECT_NE(log.find("\nThe simulation stopped itself at "), std::string::npos) << log;
    std::vector<float> x, y;
    Plotter::Snapshot(c_series_trans_temperature, x, y);
    for (float v : y) EXPECT_TRUE(std::isfinite(v));
    ExpectState("Restart", true, true);
    {
        wxTEST_DIALOG(Toggle(true), ExpectHalt(f->m_controller));
    }
    EXPECT_FALSE(f->m_controller.m_running);
    EXPECT_FALSE(f->m_start_btn->GetValue());
    Click(ID_REVERT);  // Revert
    EXPECT_EQ(f->m_controller.m_halt.load(), 0);
    EXPECT_EQ(f->m_controller.m_time.load(), 0.0f);
}

// The same overlapping groups: Start offers to relax them. Cancel starts nothing; Relax moves
// them apart, logs it and the run goes to its end; the menu's Relax then finds nothing to do.
TEST_F(FrameTest, OverlapsAreOfferedForRelaxing) {
    ComposeCoincidentArgon("2");
    {
        wxTEST_DIALOG(Toggle(true), ExpectMessage("Overlapping particles", c_overlap_question, wxID_CANCEL));
    }
    EXPECT_FALSE(f->m_controller.m_running);
    EXPECT_FALSE(f->m_start_btn->GetValue());
    ExpectState("Start", false, true);
    {
        wxTEST_DIALOG(Toggle(true), ExpectMessage("Overlapping particles", c_overlap_question, wxID_YES));
    }
    EXPECT_NE(LogAfterStartup().find("Relaxed 8 pairs of particles (groups 1 and 2: Ar) in "), std::string::npos);
    EXPECT_EQ(LogAfterStartup().find("still overlap"), std::string::npos);
    ASSERT_TRUE(TickUntilIdle());
    EXPECT_EQ(f->m_controller.m_halt.load(), 0);
    EXPECT_EQ(f->m_controller.m_step.load(), f->m_controller.EndStep());
    Menu(ID_RELAX);
    EXPECT_NE(LogAfterStartup().find("No particles overlap.\n"), std::string::npos);
    // The page's button does the same: relaxes a fresh overlap between runs.
    Click(ID_REVERT);  // Revert: the lattices coincide again
    Click(ID_RELAX_BTN);
    EXPECT_NE(LogAfterStartup().rfind("Relaxed 8 pairs of particles (groups 1 and 2: Ar) in "),
              LogAfterStartup().find("Relaxed 8 pairs of particles (groups 1 and 2: Ar) in "));
}

TEST_F(FrameTest, StopAndRestartResume) {
    Add(c_element_argon, "27");
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("100000");
    Click(ID_SET);
    Toggle(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Tick();
    Toggle(false);
    ExpectState("Restart", true, true);
    EXPECT_FALSE(f->m_controller.m_running);
    EXPECT_FALSE(f->m_controller.HasRunThreads());
    const float t = f->m_controller.m_time;
    EXPECT_GT(t, 0);
    Toggle(true);
    ExpectState("Stop", false, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Toggle(false);
    EXPECT_GT(f->m_controller.m_time.load(), t);
}

TEST_F(FrameTest, RevertEmptiesPlotsAndResetsTime) {
    Add(c_element_argon, "8");
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("0.05");
    Click(ID_SET);
    Toggle(true);
    ASSERT_TRUE(TickUntilIdle());
    std::vector<float> x, y;
    Plotter::Snapshot(c_series_trans_temperature, x, y);
    ASSERT_FALSE(x.empty());
    const std::string before = LogAfterStartup();
    Click(ID_REVERT);
    ExpectState("Start", true, true);
    EXPECT_EQ(f->m_controller.m_time.load(), 0.0f);
    EXPECT_EQ(f->m_time_text->GetLabel(), "Time =      0.000 (psec.)");
    Plotter::Snapshot(c_series_trans_temperature, x, y);
    EXPECT_TRUE(x.empty());
    // The Simulation page is applied again, with its log lines.
    EXPECT_EQ(LogAfterStartup().substr(before.size()),
              "Bounding Box Max. X : 100.00 / Y : 100.00 / Z : 100.00\n"
              "Total Time to simulate is 0.05 (psec) with 1 threads\n");
}

TEST_F(FrameTest, QuitWhileRunningNoThenYes) {
    Add(c_element_argon, "27");
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("100000");
    Click(ID_SET);
    Toggle(true);
    {
        wxTEST_DIALOG(Menu(ID_EXIT), StopQuestion(wxID_NO));
    }
    EXPECT_TRUE(f->m_controller.m_running);
    EXPECT_TRUE(f->IsShown());
    {
        // The composition was never saved: after the run stops, the exit offers to save it.
        wxTEST_DIALOG(Menu(wxID_EXIT), StopQuestion(wxID_YES), SaveQuestion("the new setup", wxID_NO));
    }
    EXPECT_FALSE(f->m_controller.m_running);
    EXPECT_NE(LogAfterStartup().find("The Simulation is stopped ("), std::string::npos);
    Pump();  // the frame is destroyed at idle time
    f = nullptr;
}

TEST_F(FrameTest, CloseBoxWhileRunningAsksAndStops) {
    Add(c_element_argon, "27");
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("100000");
    Click(ID_SET);
    Toggle(true);
    {
        wxTEST_DIALOG(EXPECT_FALSE(f->Close(false)), StopQuestion(wxID_NO));
    }
    EXPECT_TRUE(f->m_controller.m_running);
    {
        wxTEST_DIALOG(f->Close(false), StopQuestion(wxID_YES), SaveQuestion("the new setup", wxID_NO));
    }
    EXPECT_FALSE(f->m_controller.m_running);
    EXPECT_FALSE(f->m_controller.HasRunThreads());
    Pump();
    f = nullptr;
}

TEST_F(FrameTest, RecordingWritesNumberedUprightFrames) {
    char tmpl[] = "/tmp/corvane_movieXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const wxString dir(tmpl);
    f->answer = dir;
    Click(ID_RECORD);
    EXPECT_EQ(Ctrl<wxButton>(f, ID_RECORD)->GetLabel(), "On");
    EXPECT_EQ(LogAfterStartup(), "Recording Directory is set : " + std::string(tmpl) + "/\n");
    Add(c_element_argon, "8");
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("0.5");
    Click(ID_SET);
    // Record interval 1 ps > run length: only the first frame (at 0.1 of the interval) is due,
    // so shorten it through the controller as the preferences would.
    f->m_controller.m_record_interval = float(0.1e-12 / 6.3317515e-14);
    const int first = Recorder::s_frame_id;
    Toggle(true);
    ASSERT_TRUE(TickUntilIdle());
    const int saved = Recorder::s_frame_id - first;
    EXPECT_GE(saved, 3);
    const wxSize canvas = f->m_view3d->GetClientSize();
    for (int i = 0; i < saved; ++i) {
        const wxString name = dir + "/" + wxString::Format("%04d", first + i) + ".png";
        wxImage img;
        ASSERT_TRUE(img.LoadFile(name, wxBITMAP_TYPE_PNG)) << name;
        EXPECT_EQ(img.GetSize(), canvas);
        // Upright: the white time text sits in the bottom-left corner, nothing white at the top.
        EXPECT_GT(WhitePixels(img, 0, img.GetHeight() - 40, 300, 40), 20) << name;
        EXPECT_EQ(WhitePixels(img, 0, 0, 300, 40), 0) << name;
        // The frame is the canvas's picture, legend included: argon's swatch in the upper right.
        const View3D::Colour ar = View3D::atom_colour["Ar"];
        int swatch = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = img.GetWidth() - 150; x < img.GetWidth(); ++x)
                swatch += std::abs(img.GetRed(x, y) - 255 * ar.r) <= 1 && std::abs(img.GetGreen(x, y) - 255 * ar.g) <= 1 &&
                          std::abs(img.GetBlue(x, y) - 255 * ar.b) <= 1;
        EXPECT_GE(swatch, 100) << name;  // 12 x 12 pixels
    }
    // Beside the pictures, a trajectory with one frame of the 8 atoms per picture.
    std::ifstream xyz(std::string(tmpl) + "/trajectory.xyz");
    int frames = 0, lines = 0;
    for (std::string l; std::getline(xyz, l); ++lines) frames += l.rfind("Lattice=", 0) == 0;
    EXPECT_EQ(frames, saved);
    EXPECT_EQ(lines, saved * (2 + 8));
    // Recording off, then on into another directory: numbering continues.
    Click(ID_RECORD);
    EXPECT_EQ(Ctrl<wxButton>(f, ID_RECORD)->GetLabel(), "Off");
    f->answer.clear();
    Click(ID_RECORD);
    EXPECT_EQ(f->asked_at, dir + "/");  // the chooser opens at the last directory
    EXPECT_FALSE(f->m_controller.m_recording);
    EXPECT_NE(LogAfterStartup().find("Recording Movie File is stopped\nSetting Recording Directory Canceled\n"),
              std::string::npos);

    // A second directory chosen in the same session: its first frame continues the numbering.
    char tmpl2[] = "/tmp/corvane_movieXXXXXX";
    ASSERT_NE(mkdtemp(tmpl2), nullptr);
    f->answer = tmpl2;
    Click(ID_RECORD);
    ASSERT_TRUE(f->m_controller.m_recording);
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("0.7");
    Click(ID_SET);
    const int next = Recorder::s_frame_id;
    EXPECT_EQ(next, first + saved);
    Toggle(true);
    ASSERT_TRUE(TickUntilIdle());
    ASSERT_GT(Recorder::s_frame_id, next);
    wxImage img;
    EXPECT_TRUE(img.LoadFile(wxString(tmpl2) + "/" + wxString::Format("%04d", next) + ".png", wxBITMAP_TYPE_PNG));
    EXPECT_FALSE(wxFileExists(wxString(tmpl2) + "/" + wxString::Format("%04d", 0) + ".png"));
}

// A frame that cannot be written (here its directory was removed after it was chosen) turns
// recording off with the file and the system's reason in a dialog and the log; the run goes on to
// its end.
TEST_F(FrameTest, FailedFrameWriteStopsRecordingNotTheRun) {
    const std::string dir = MakeTempDir();
    f->answer = wxString::FromUTF8(dir.c_str());
    Click(ID_RECORD);
    ASSERT_TRUE(f->m_controller.m_recording);
    Add(c_element_argon, "8");
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("0.5");
    Click(ID_SET);
    f->m_controller.m_record_interval = float(0.1e-12 / 6.3317515e-14);
    ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
    const wxString file = wxString::FromUTF8(dir.c_str()) + "/" + wxString::Format("%04d", Recorder::s_frame_id) + ".png";
    const wxString message =
        "Recording stopped: " + file + ": cannot be written (No such file or directory). The run goes on without recording.";
    Toggle(true);
    bool ended = false;
    wxTEST_DIALOG((ended = TickUntilIdle(), Pump()), ExpectMessage("Recording", message, wxID_OK));
    EXPECT_TRUE(ended);
    EXPECT_FALSE(f->m_controller.m_recording);
    EXPECT_EQ(Ctrl<wxButton>(f, ID_RECORD)->GetLabel(), "Off");
    EXPECT_NE(Log().find(std::string(message.utf8_str()) + "\n"), std::string::npos) << Log();
    EXPECT_EQ(f->m_controller.m_step.load(), 100) << "the run reaches its end (0.5 ps of 5 fs steps)";
}

// Every record point k r gives exactly one frame, whose picture is the state the run held there
// (compared with a render of the positions and clock taken while the run waited for that frame),
// and frames.csv lists each frame with its file, its time (k r to within a step) and its step.
// At two record intervals, ten frames or more each.
TEST_F(FrameTest, RecordedFramesShowTheirRecordPoints) {
    Add(c_element_argon, "8");
    struct Held {
        std::vector<float> x, y, z;
        float time;
    };
    for (const double interval_ps : {0.1, 0.05}) {
        char tmpl[] = "/tmp/corvane_movieXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        f->answer = tmpl;
        if (f->m_controller.m_recording) Click(ID_RECORD);  // off, then on into this interval's directory
        Click(ID_RECORD);
        ASSERT_TRUE(f->m_controller.m_recording);
        Click(ID_REVERT);  // Revert: the clock back at 0
        Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue(interval_ps > 0.07 ? "1.05" : "0.52");
        Click(ID_SET);
        f->m_controller.m_record_interval = float(interval_ps * 1e-12 / 6.3317515e-14);
        const int first = Recorder::s_frame_id;
        std::vector<Held> held;
        Toggle(true);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (f->m_controller.m_running && std::chrono::steady_clock::now() < end) {
            // Only while the run waits at a record point (its state holds still until the tick
            // saves the frame), so that every frame saved has its state taken.
            if (!f->m_controller.IsDrawn()) {
                Held h{{}, {}, {}, f->m_controller.m_time};
                for (int i = 0; i < World::m_num; ++i) {
                    h.x.push_back(World::m_x[i]);
                    h.y.push_back(World::m_y[i]);
                    h.z.push_back(World::m_z[i]);
                }
                held.push_back(h);
                Tick();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_FALSE(f->m_controller.m_running);
        Tick();
        const int saved = Recorder::s_frame_id - first;
        ASSERT_GE(saved, 10) << interval_ps;
        ASSERT_EQ(size_t(saved), held.size()) << interval_ps;

        std::ifstream csv(std::string(tmpl) + "/frames.csv");
        std::string line;
        ASSERT_TRUE(std::getline(csv, line));
        EXPECT_EQ(line, "frame,file,time_ps,step");
        const double dt_ps = double(f->m_controller.m_dt) * 6.3317515e-14 * 1e12;
        for (int k = 0; k < saved; ++k) {
            ASSERT_TRUE(std::getline(csv, line)) << k;
            int frame = -1;
            char file[64] = "";
            double t = -1;
            long step = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "%d,%63[^,],%lf,%ld", &frame, file, &t, &step), 4) << line;
            const std::string name = wxString::Format("%04d.png", first + k).ToStdString();
            EXPECT_EQ(frame, first + k);
            EXPECT_EQ(std::string(file), name);
            EXPECT_NEAR(t, (k + 1) * interval_ps, 0.5 * dt_ps + 1e-9) << name;
            EXPECT_EQ(step, std::lround(t / dt_ps)) << name;

            wxImage saved_img;
            ASSERT_TRUE(saved_img.LoadFile(wxString(tmpl) + "/" + name, wxBITMAP_TYPE_PNG)) << name;
            for (size_t i = 0; i < held[k].x.size(); ++i)
                f->m_controller.SetLocation(int(i), H::Hvec3D<float>(held[k].x[i], held[k].y[i], held[k].z[i]));
            f->m_view3d->ShowTime(BaseController::TimeText(held[k].time));
            f->m_view3d->ReDraw(f->m_controller);
            std::unique_ptr<wxImage> render(f->m_view3d->GetGLBuffer());
            ASSERT_EQ(render->GetSize(), saved_img.GetSize());
            const size_t bytes = size_t(render->GetWidth()) * size_t(render->GetHeight()) * 3;
            EXPECT_EQ(std::memcmp(render->GetData(), saved_img.GetData(), bytes), 0) << name << " is not its record point";
        }
        EXPECT_FALSE(std::getline(csv, line)) << "a frame too many: " << line;
    }
}

TEST_F(FrameTest, StopWhileRunWaitsForFrame) {
    char tmpl[] = "/tmp/corvane_movieXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    f->answer = tmpl;
    Click(ID_RECORD);
    Add(c_element_argon, "8");
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("1000");
    Click(ID_SET);
    f->m_controller.m_record_interval = 1e-3f;  // a frame in the first step
    const int first = Recorder::s_frame_id;
    Toggle(true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (f->m_controller.IsDrawn() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    ASSERT_FALSE(f->m_controller.IsDrawn());
    Toggle(false);  // no tick in between: Stop saves the waiting frame and releases the run
    EXPECT_FALSE(f->m_controller.HasRunThreads());
    EXPECT_EQ(Recorder::s_frame_id, first + 1);
}

TEST_F(FrameTest, PreferencesSavedReloadedAndCancel) {
    {
        wxTEST_DIALOG(Menu(wxID_PREFERENCES), ExpectPrefs(12, "0.5", wxID_OK));
    }
    EXPECT_EQ(f->m_controller.m_plot_interval.load(), 12);
    EXPECT_FLOAT_EQ(f->m_controller.m_record_interval.load(), float(0.5e-12 / 6.3317515e-14));
    EXPECT_EQ(LogAfterStartup(), "Plot Interval is 12\nRecord Interval is 0.50(psec)\n");
    {
        wxTEST_DIALOG(Menu(wxID_PREFERENCES), ExpectPrefs(99, "7", wxID_CANCEL));
    }
    EXPECT_EQ(f->m_controller.m_plot_interval.load(), 12);
    // A new frame (a new program start) reads the stored values.
    delete f;
    f = new TestFrame;
    f->m_timer.Stop();
    EXPECT_EQ(Log(), "Plot Interval is 12\nRecord Interval is 0.50(psec)\n");
    wxFileConfig store(wxTheApp->GetAppName(), wxEmptyString, wxEmptyString, wxEmptyString,
                       wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
    EXPECT_EQ(store.Read("Pref/record_interval", ""), "0.5");
    // Put the defaults back for the other tests of this process.
    store.Write("Pref/plot_interval", 30L);
    store.Write("Pref/record_interval", "1.0");
    store.Flush();
}

TEST_F(FrameTest, ZeroRecordIntervalIsRefused) {
    {
        wxTEST_DIALOG(Menu(wxID_PREFERENCES),
                      ExpectPrefs(30, "0", wxID_OK),
                      RunError("Record Sampling Interval must be greater than zero."));
    }
    EXPECT_EQ(LogAfterStartup(), "");
}

// Both fields of the preferences take the whole text as one number in their range, or OK refuses
// it with the field's own message, focuses the field and keeps what the dialog held; the largest
// values reach the controller, and stored values out of range give way to the defaults.
TEST_F(FrameTest, PreferencesRefuseWhatTheirFieldsCannotTake) {
    struct Input {
        const char* text;
        const char* message;
    };
    const char* const plot_whole = "Plot Sampling Interval must be a whole number.";
    const char* const plot_range = "Plot Sampling Interval must be from 1 to 100000 steps.";
    const char* const record_number = "Record Sampling Interval must be a number.";
    const char* const record_positive = "Record Sampling Interval must be greater than zero.";
    const char* const record_range = "Record Sampling Interval must be at most 1000000 ps.";
    struct Field {
        bool plot;
        std::vector<Input> inputs;
    };
    const Field fields[] = {
        {true,
         {{"1e400", plot_whole}, {"-1e400", plot_whole}, {"nan", plot_whole}, {"12abc", plot_whole}, {"", plot_whole},
          {"2.5", plot_whole}, {"1e3", plot_whole}, {"99999999999999999999", plot_whole}, {"0", plot_range},
          {"-5", plot_range}, {"100001", plot_range}}},
        {false,
         {{"1e400", record_number}, {"-1e400", record_number}, {"nan", record_number}, {"12abc", record_number},
          {"", record_number}, {"0x10", record_number}, {"0", record_positive}, {"-5", record_positive},
          {"1e-50", record_positive}, {"1000000.5", record_range}, {"1e300", record_range}}},
    };
    {
        PrefDialog d(f, wxID_ANY, "Preferences");
        d.Show();
        Pump();
        for (const Field& field : fields) {
            wxTextCtrl* ctrl = field.plot ? d.m_plot_ctrl : d.m_record_ctrl;
            for (const Input& in : field.inputs) {
                d.m_plot_ctrl->SetValue("45");  // the other field is valid and has the focus
                d.m_record_ctrl->SetValue("2.5");
                (field.plot ? d.m_record_ctrl : d.m_plot_ctrl)->SetFocus();
                Pump();
                ctrl->SetValue(in.text);
                wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
                {
                    wxTEST_DIALOG(d.ProcessWindowEvent(ok), RunError(in.message));
                }
                EXPECT_TRUE(d.IsShown()) << in.text;
                EXPECT_EQ(wxWindow::FindFocus(), ctrl) << in.text;
                EXPECT_EQ(d.GetPlotInterval(), 30) << in.text;  // the stored values, as the dialog opened
                EXPECT_EQ(d.m_record_text, "1.0") << in.text;
            }
        }
    }
    // The largest values are taken; a refusal through the menu leaves the controller as it was.
    {
        wxTEST_DIALOG(Menu(wxID_PREFERENCES), ExpectPrefs(100000, " 1e6 ", wxID_OK));
    }
    EXPECT_EQ(f->m_controller.m_plot_interval.load(), 100000);
    EXPECT_FLOAT_EQ(f->m_controller.m_record_interval.load(), float(1e6 * 1e-12 / 6.3317515e-14));
    {
        wxTEST_DIALOG(Menu(wxID_PREFERENCES), ExpectPrefs(0, "2", wxID_OK), RunError(plot_range));
    }
    EXPECT_EQ(f->m_controller.m_plot_interval.load(), 100000);
    EXPECT_FLOAT_EQ(f->m_controller.m_record_interval.load(), float(1e6 * 1e-12 / 6.3317515e-14));
    // Stored values no dialog would have saved (a hand-edited file) give way to the defaults.
    wxFileConfig store(wxTheApp->GetAppName(), wxEmptyString, wxEmptyString, wxEmptyString,
                       wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
    EXPECT_EQ(store.Read("Pref/plot_interval", 0L), 100000L);
    for (const std::pair<long, const char*>& stored :
         {std::make_pair(0L, "12abc"), std::make_pair(100001L, "0"), std::make_pair(-5L, "1e400")}) {
        store.Write("Pref/plot_interval", stored.first);
        store.Write("Pref/record_interval", stored.second);
        store.Flush();
        PrefDialog d(f, wxID_ANY, "Preferences");
        EXPECT_EQ(d.GetPlotInterval(), 30) << stored.first;
        EXPECT_EQ(d.GetRecordInterval(), 1.0f) << stored.second;
        EXPECT_EQ(d.m_plot_ctrl->GetValue(), "30");
        EXPECT_EQ(d.m_record_ctrl->GetValue(), "1.0");
    }
    // Put the defaults back for the other tests of this process.
    store.Write("Pref/plot_interval", 30L);
    store.Write("Pref/record_interval", "1.0");
    store.Flush();
}

TEST_F(FrameTest, AboutBox) {
    wxTEST_DIALOG(Menu(wxID_ABOUT),
                  ExpectMessage("About Corvane",
                                "Corvane " CORVANE_VERSION " beta\nWritten by the Corvane developers\nThanks for wxWidgets, \n"
                                "mathplot, Loki and STL",
                                wxID_OK));
}

// A setup saved, cleared by New and opened again comes back whole: the list, the roster, the
// Simulation page, the title; nothing is offered for saving when nothing changed.
TEST_F(FrameTest, SetupSavedClearedAndOpenedAgain) {
    const std::string dir = MakeTempDir();
    TestDocument* doc = UseTestDocument();
    Add(c_element_argon, "8");
    Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->SetSelection(wxNOT_FOUND);
    Choose(Ctrl<wxChoice>(f, ID_LOC_FUNC), ID_LOC_FUNC, 2);  // Random Sphere
    Add(c_element_neon, "5");
    Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->Check(1, false);
    wxCommandEvent check(wxEVT_CHECKLISTBOX, ID_ATOM_LIST);
    check.SetInt(1);
    f->ProcessWindowEvent(check);
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("12.5");
    Choose(Ctrl<wxChoice>(f, ID_THERMOSTAT), ID_THERMOSTAT, 3);
    Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT)->SetValue("250");
    Click(ID_SET);
    EXPECT_TRUE(doc->IsChanged());

    doc->save_answer = dir + "/mine";  // the extension is added
    Menu(ID_SAVE);
    const std::string path = dir + "/mine.cvn";
    EXPECT_EQ(f->GetTitle(), "mine.cvn - Corvane");
    EXPECT_FALSE(doc->IsChanged());
    const SetupRecord saved = ReadSetup(path);
    ASSERT_EQ(saved.groups.size(), 2u);
    EXPECT_FALSE(saved.groups[1].visible);
    EXPECT_EQ(saved.run.thermostat, RunSettings::c_berendsen);
    EXPECT_EQ(saved.run.temperature_K, 250.0);
    EXPECT_EQ(saved.run.length_ps, 12.5);

    Menu(ID_NEW);  // saved: no question
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetCount(), 0u);
    EXPECT_TRUE(f->m_controller.m_groups.empty());
    EXPECT_EQ(f->GetTitle(), "Corvane");
    EXPECT_FALSE(Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT)->IsEnabled());

    doc->open_answer = path;
    Menu(ID_OPEN);
    ASSERT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetCount(), 2u);
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetString(0), "Ar / 8 / Lattice : Maxwell");
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetString(1), "Ne / 5 / Random Sphere : Maxwell");
    EXPECT_TRUE(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->IsChecked(0));
    EXPECT_FALSE(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->IsChecked(1));
    EXPECT_TRUE(f->m_controller.m_groups == saved.groups);
    EXPECT_EQ(f->m_controller.GetNumParticles(), 13);
    EXPECT_EQ(Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->GetValue(), "12.5");
    EXPECT_EQ(Ctrl<wxChoice>(f, ID_THERMOSTAT)->GetSelection(), 3);
    EXPECT_TRUE(Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT)->IsEnabled());
    EXPECT_EQ(Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT)->GetValue(), "250");
    EXPECT_TRUE(f->m_controller.m_thermostat_on);
    EXPECT_FLOAT_EQ(f->m_controller.m_temperature, 250.0f / 300);
    EXPECT_EQ(f->GetTitle(), "mine.cvn - Corvane");
    EXPECT_FALSE(doc->IsChanged());
    EXPECT_NE(LogAfterStartup().find("Setup " + path + " is opened.\n"), std::string::npos);
    // Opened settings count as Set: the run starts at once (13 atoms may already have run their
    // 12.5 ps by the time we look).
    Toggle(true);
    EXPECT_TRUE(f->m_controller.m_running || f->m_controller.m_step.load() > 0);
    Toggle(false);
}

// Changes are offered for saving before New or Open would lose them: Cancel keeps everything, No
// drops them, Yes saves first.
TEST_F(FrameTest, UnsavedChangesAreOfferedForSaving) {
    const std::string dir = MakeTempDir();
    TestDocument* doc = UseTestDocument();
    Add(c_element_argon, "8");
    {
        wxTEST_DIALOG(Menu(ID_NEW), SaveQuestion("the new setup", wxID_CANCEL));
    }
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetCount(), 1u);
    {
        wxTEST_DIALOG(Menu(ID_NEW), SaveQuestion("the new setup", wxID_NO));
    }
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetCount(), 0u);

    Add(c_element_krypton, "4");
    doc->save_answer = dir + "/first.cvn";
    doc->open_answer = "";  // the file chooser is cancelled after the save
    {
        wxTEST_DIALOG(Menu(ID_OPEN), SaveQuestion("the new setup", wxID_YES));
    }
    EXPECT_EQ(ReadSetup(dir + "/first.cvn").groups.size(), 1u);
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetCount(), 1u);
    SelectRow(0);
    Ctrl<wxTextCtrl>(f, ID_NUM_CTRL)->SetValue("6");
    Click(ID_CHANGE);
    {
        wxTEST_DIALOG(Menu(ID_NEW), SaveQuestion("\"first.cvn\"", wxID_CANCEL));
    }
}

// A file that cannot be used is refused with its name, line, key and reason; the composition
// stays as it was.
TEST_F(FrameTest, BadSetupIsRefusedAndNothingChanges) {
    const std::string dir = MakeTempDir();
    TestDocument* doc = UseTestDocument();
    Add(c_element_helium, "27");
    const std::string bad = dir + "/bad.cvn";
    std::ofstream(bad) << "format = 1\n[[group]]\nelement = \"Ar\"\ncount = 8\n[group.location]\n"
                          "kind = \"random-sphere\"\nradius = 60\n[group.velocity]\nkind = \"maxwell\"\n";
    doc->open_answer = bad;
    {
        wxTEST_DIALOG(Menu(ID_OPEN), SaveQuestion("the new setup", wxID_NO),
                      ExpectMessage("Cannot open the setup",
                                    bad + ": line 7, group 1.location.radius: X coord. might be smaller than zero!",
                                    wxID_OK));
    }
    ASSERT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetCount(), 1u);
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetString(0), "He / 27 / Lattice : Maxwell");
    EXPECT_EQ(GroupIds(f->m_controller), std::vector<int>{c_element_helium});
    EXPECT_EQ(f->m_controller.GetNumParticles(), 27);
    EXPECT_EQ(f->GetTitle(), "Corvane");
}

// Every shipped example opens from the menu as an unnamed copy: Save asks for a new file.
TEST_F(FrameTest, ExamplesOpenFromTheMenu) {
    TestDocument* doc = UseTestDocument();
    ASSERT_GE(f->m_example_paths.size(), 4u);
    for (size_t k = 0; k < f->m_example_paths.size(); ++k) {
        Menu(ID_EXAMPLE_FIRST + int(k));
        EXPECT_GT(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetCount(), 0u) << k;
        EXPECT_EQ(f->GetTitle(), wxFileName(f->m_example_paths[k]).GetFullName() + " (example) - Corvane");
        EXPECT_TRUE(doc->Path().empty());
        EXPECT_FALSE(doc->IsChanged());
    }
    doc->save_answer = "";  // the chooser is cancelled: nothing written, the example untouched
    Menu(ID_SAVE);
    EXPECT_TRUE(doc->Path().empty());
}

// File > Open Example finds the examples beside the program in a build, in share/corvane/examples
// beside the bin directory of an installed one wherever that installation was moved, and
// otherwise in the source tree.
TEST_F(FrameTest, ExamplesAreFoundBesideTheProgramOrInItsInstalledData) {
    struct Case {
        std::vector<std::string> dirs;  // made under a fresh root, beside its bin/
        std::string found;              // under the root; "" for the source tree's
    };
    const std::vector<Case> cases = {
        {{"bin/examples"}, "bin/examples"},
        {{"share/corvane/examples"}, "share/corvane/examples"},
        {{"bin/examples", "share/corvane/examples"}, "bin/examples"},
        {{"share/corvane"}, ""},
        {{}, ""},
    };
    for (const Case& k : cases) {
        const std::string root = MakeTempDir();
        ASSERT_TRUE(wxFileName::Mkdir(root + "/bin", 0755, wxPATH_MKDIR_FULL));
        for (const std::string& d : k.dirs) ASSERT_TRUE(wxFileName::Mkdir(root + "/" + d, 0755, wxPATH_MKDIR_FULL));
        const std::string found(SetupDocument::ExamplesDir(root + "/bin").utf8_str());
        if (k.found.empty()) {
            EXPECT_NE(found.rfind(root, 0), 0u) << found;
            EXPECT_TRUE(wxFileName::FileExists(found + "/water-droplet.cvn")) << found;
        } else {
            EXPECT_EQ(found, root + "/" + k.found);
        }
    }
}

// The Energy page's layers, in legend order: kinetic (trans., rot.), potential, total.
std::vector<std::vector<float> > EnergyPageLines(View2D* page) {
    std::vector<std::vector<float> > lines;
    for (size_t k = 0; k < page->m_plot->CountLayers(); ++k)
        if (DataPlot* d = dynamic_cast<DataPlot*>(page->m_plot->GetLayer(k))) {
            d->UpdateData();
            lines.push_back(*d->m_ys);
        }
    return lines;
}

// On a mixed system (ions, water, argon) the page's first potential point is the potential energy
// of the starting positions as the double-precision energy function gives it, and the total is
// the sum of the page's three parts.
TEST_F(FrameTest, EnergyPageShowsTheStatesEnergies) {
    UseTestDocument();
    size_t salt = 0;
    while (salt < f->m_example_paths.size() && !f->m_example_paths[salt].Contains("rock-salt")) ++salt;
    ASSERT_LT(salt, f->m_example_paths.size());
    Menu(ID_EXAMPLE_FIRST + int(salt));
    Add(c_element_argon, "8");  // the page's lattice at the box corner, far from the salt
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("0.0004");  // under one step of water's 0.5 fs: one sampled step
    Click(ID_SET);
    const double pe = PotentialEnergy(f->m_controller.m_elements);
    Toggle(true);
    ASSERT_TRUE(TickUntilIdle());
    const std::vector<std::vector<float> > lines = EnergyPageLines(f->m_energy_plot);
    ASSERT_EQ(lines.size(), 5u);  // kinetic (2), potential, total, external work
    for (const std::vector<float>& l : lines) ASSERT_EQ(l.size(), 1u);
    const double want = Plotter::KilojoulesPerMole(pe);
    EXPECT_NEAR(lines[2][0], want, 1e-5 * std::abs(want));
    EXPECT_NEAR(lines[3][0], double(lines[0][0]) + lines[1][0] + lines[2][0], 1e-5 * std::abs(want));
    EXPECT_GT(lines[1][0], 0.0f);  // water turns
}

// A short adiabatic run of an argon crystal: the page's total energy stays flat (its spread well
// under the kinetic energy's own swing), and the status bar ends with the run's figures.
TEST_F(FrameTest, AdiabaticTotalIsFlatAndTheStatusBarSumsUpTheRun) {
    Add(c_element_argon, "64");
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("3");
    Click(ID_SET);
    Toggle(true);
    ASSERT_TRUE(TickUntilIdle());
    const std::vector<std::vector<float> > lines = EnergyPageLines(f->m_energy_plot);
    ASSERT_EQ(lines.size(), 5u);  // kinetic (2), potential, total, external work
    ASSERT_GE(lines[3].size(), 15u);
    auto spread = [](const std::vector<float>& v) {
        return double(*std::max_element(v.begin(), v.end())) - *std::min_element(v.begin(), v.end());
    };
    const double kinetic_mean = std::accumulate(lines[0].begin(), lines[0].end(), 0.0) / lines[0].size();
    EXPECT_GT(spread(lines[0]), 0.1 * kinetic_mean);  // the crystal trades kinetic for potential energy
    EXPECT_LT(spread(lines[3]), 0.01 * kinetic_mean) << "total energy drifts";
    EXPECT_TRUE(lines[1].size() == lines[0].size() && lines[1].back() == 0.0f);  // atoms do not turn

    RunStatusBar* bar = f->m_status_bar;
    // The run ends at its length: 600 steps of 5 fs, not a step past it.
    EXPECT_EQ(f->m_controller.m_step.load(), 600);
    EXPECT_EQ(bar->GetStatusText(RunStatusBar::c_field_time), "3.000 / 3.000 ps");
    EXPECT_EQ(bar->GetStatusText(RunStatusBar::c_field_left), "done");
    EXPECT_TRUE(bar->GetStatusText(RunStatusBar::c_field_rate).EndsWith(" steps/s"));
    EXPECT_GT(wxAtoi(bar->GetStatusText(RunStatusBar::c_field_rate)), 0);
    EXPECT_EQ(bar->GetStatusText(RunStatusBar::c_field_dt), "dt 5.00 fs");
    EXPECT_EQ(bar->GetStatusText(RunStatusBar::c_field_particles), "64 particles");
    Sample last;
    ASSERT_TRUE(Plotter::Latest(last));
    EXPECT_EQ(bar->GetStatusText(RunStatusBar::c_field_temperature), wxString::Format("T %.1f K", last.trans_temperature));
    EXPECT_EQ(bar->m_gauge->GetValue(), bar->m_gauge->GetRange());
    // The pressure: the walls' running average, and a point on the Pressure page for every
    // sample but the first (no wall step had happened yet); the Diffusion page's coefficient.
    double running = 0;
    ASSERT_TRUE(RunningPressure(running));
    EXPECT_EQ(bar->GetStatusText(RunStatusBar::c_field_pressure), wxString::Format("P %.3g bar", running));
    std::vector<float> t, p;
    ASSERT_TRUE(Plotter::Snapshot(c_series_wall_pressure, t, p));
    EXPECT_EQ(p.size() + 1, lines[0].size());
    EXPECT_EQ(DiffusionPage::CoefficientsText().rfind("D (1e-9 m^2/s): Ar ", 0), 0u) << DiffusionPage::CoefficientsText();
    EXPECT_EQ(f->m_diffusion_page->m_coefficients->GetLabel(), DiffusionPage::CoefficientsText());
    EXPECT_NE(Log().find("Time step is 5.00 (fsec) with 64 particles\n"), std::string::npos);
    // Revert: back to the start, no rate of a run that is gone.
    Click(ID_REVERT);
    Tick();
    EXPECT_EQ(bar->GetStatusText(RunStatusBar::c_field_time), "0.000 / 3.000 ps");
    EXPECT_EQ(bar->GetStatusText(RunStatusBar::c_field_rate), "");
    EXPECT_EQ(bar->m_gauge->GetValue(), 0);
    // File > New: the fresh page's run length, no particles and so no time step.
    {
        wxTEST_DIALOG(Menu(ID_NEW), SaveQuestion("the new setup", wxID_NO));
    }
    Tick();
    EXPECT_EQ(bar->GetStatusText(RunStatusBar::c_field_time), "0.000 / 100.000 ps");
    EXPECT_EQ(bar->GetStatusText(RunStatusBar::c_field_dt), "");
    EXPECT_EQ(bar->GetStatusText(RunStatusBar::c_field_particles), "0 particles");
    EXPECT_EQ(bar->GetStatusText(RunStatusBar::c_field_rate), "");
}

// While a run goes the status bar follows it: time, progress, time left and rate.
TEST_F(FrameTest, StatusBarFollowsARunningRun) {
    Add(c_element_argon, "27");
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("100000");
    Click(ID_SET);
    Toggle(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    RunStatusBar* bar = f->m_status_bar;
    while (std::chrono::steady_clock::now() < until && bar->GetStatusText(RunStatusBar::c_field_rate).empty()) {
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(bar->GetStatusText(RunStatusBar::c_field_rate).EndsWith(" steps/s"));
    EXPECT_TRUE(bar->GetStatusText(RunStatusBar::c_field_left).EndsWith(" left"));
    EXPECT_TRUE(bar->GetStatusText(RunStatusBar::c_field_time).EndsWith(
        wxString::Format(" / %.3f ps", double(f->m_controller.m_end_time) * double(c_t0) * 1e12)));
    EXPECT_LT(bar->m_gauge->GetValue(), bar->m_gauge->GetRange());
    Toggle(false);
    EXPECT_FALSE(f->m_controller.m_running);
}

// The Run menu's shortcuts are shown in the menus and do what the buttons do, only when the
// buttons could be pressed.
TEST_F(FrameTest, RunMenuShortcutsWorkLikeTheButtons) {
    wxMenuBar* bar = f->GetMenuBar();
    const std::pair<int, const char*> shortcuts[] = {{ID_RUN_START, "Ctrl+R"}, {ID_RUN_REVERT, "Ctrl+Shift+R"},
                                                     {ID_RUN_RECORD, "Ctrl+M"}, {ID_OPEN, "Ctrl+O"},
                                                     {ID_SAVE, "Ctrl+S"}, {ID_EXIT, "Ctrl+Q"},
                                                     {ID_VIEW_RESET, "Home"}, {ID_VIEW_FIT, "Ctrl+B"}};
    for (const auto& s : shortcuts) {
        wxMenuItem* item = bar->FindItem(s.first);
        ASSERT_NE(item, nullptr) << s.second;
        // A new object at every call, owned by the caller.
        std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        ASSERT_NE(accel, nullptr) << s.second;
        EXPECT_EQ(accel->ToString(), s.second);
    }
    Add(c_element_argon, "8");
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("100000");
    Click(ID_SET);
    Menu(ID_RUN_START);
    EXPECT_TRUE(f->m_controller.m_running);
    ExpectState("Stop", false, false);
    Menu(ID_RUN_REVERT);  // Revert is disabled while the run goes: nothing happens
    EXPECT_TRUE(f->m_controller.m_running);
    Menu(ID_RUN_START);
    EXPECT_FALSE(f->m_controller.m_running);
    ExpectState("Restart", true, true);
    Menu(ID_RUN_REVERT);
    EXPECT_EQ(f->m_controller.m_time.load(), 0.0f);
    EXPECT_EQ(f->m_start_btn->GetLabel(), "Start");
}

// The View menu reaches the 3D view: the walls and the legend on and off, Fit Box and Reset View.
TEST_F(FrameTest, ViewMenuDrivesTheView) {
    View3D* v = f->m_view3d;
    EXPECT_TRUE(v->m_show_box);
    EXPECT_TRUE(v->m_show_legend);
    for (int id : {ID_VIEW_BOX, ID_VIEW_LEGEND}) {
        wxCommandEvent ev(wxEVT_MENU, id);
        ev.SetInt(0);  // unchecked
        f->ProcessWindowEvent(ev);
    }
    EXPECT_FALSE(v->m_show_box);
    EXPECT_FALSE(v->m_show_legend);
    Add(c_element_argon, "8");
    Ctrl<wxTextCtrl>(f, ID_WALL_X)->SetValue("60");
    Click(ID_SET);
    v->ReDraw(f->m_controller);  // the view takes the box from the controller as it draws
    Menu(ID_VIEW_FIT);
    EXPECT_FLOAT_EQ(v->m_pan[0], -30.0f);
    EXPECT_FLOAT_EQ(v->m_pan[1], -50.0f);
    EXPECT_NE(v->m_eye[2], c_start_eye_distance);
    Menu(ID_VIEW_RESET);
    // Reset View: no turn, the box fitted and centred as Fit Box frames it.
    EXPECT_FLOAT_EQ(v->m_pan[0], -30.0f);
    EXPECT_FLOAT_EQ(v->m_pan[1], -50.0f);
    EXPECT_NEAR(v->EyeDistance(), FitDistance(BoxSize{60, 100, 100}, c_start_fovy, v->m_aspect), 1e-2);
}

// The plot pages name their axes with quantity and unit.
TEST_F(FrameTest, PlotPagesNameTheirAxes) {
    const struct {
        View2D* page;
        const char* x;
        const char* y;
    } pages[] = {{f->m_temp_plot, "Time (ps)", "Temperature (K)"},
                 {f->m_dist_plot, "Distance (A)", "Pairs"},
                 {f->m_pressure_plot, "Time (ps)", "Pressure (bar)"},
                 {f->m_diffusion_page->m_plot, "Time (ps)", "Mean-square displacement (A^2)"}};
    for (const auto& p : pages) {
        EXPECT_EQ(p.page->m_plot->GetLayer(0)->GetName(), p.x);
        EXPECT_EQ(p.page->m_plot->GetLayer(1)->GetName(), p.y);
    }
}

// The Distance page offers every pair of the kinds present (water by its oxygen); choosing one
// hands it to the run and shows its g(r), exported as shown; the choice outlives a change of the
// roster that keeps its kinds.
TEST_F(FrameTest, DistancePageChoosesAPairOfKinds) {
    DistancePage* page = f->m_dist_page;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->m_choice->GetCount(), 1u);  // no particles: all pairs only
    Add(c_element_sodium, "4");
    Add(c_element_chlorine, "4");
    Add(c_element_water, "4");
    const char* const listed[] = {"All pairs", "Na-Na", "Na-Cl", "Na-O", "Cl-Cl", "Cl-O", "O-O"};
    ASSERT_EQ(page->m_choice->GetCount(), std::size(listed));
    for (unsigned i = 0; i < std::size(listed); ++i) EXPECT_EQ(page->m_choice->GetString(i), listed[i]);
    auto choose = [&](const wxString& name) {
        const int i = page->m_choice->FindString(name);
        ASSERT_NE(i, wxNOT_FOUND) << name;
        page->m_choice->SetSelection(i);
        wxCommandEvent e(wxEVT_CHOICE, page->m_choice->GetId());
        e.SetInt(i);
        e.SetEventObject(page->m_choice);
        page->m_choice->ProcessWindowEvent(e);
    };
    mpWindow* chart = f->m_dist_plot->m_plot;
    choose("Na-Cl");
    EXPECT_EQ(chart->GetLayer(1)->GetName(), "g(r)");
    EXPECT_EQ(f->m_controller.m_observables.pair_kind_a, c_element_sodium);
    EXPECT_EQ(f->m_controller.m_observables.pair_kind_b, c_element_chlorine);
    EXPECT_EQ(page->Series(), std::vector<int>{c_series_pair_distance});
    Add(c_element_argon, "4");
    EXPECT_EQ(page->m_choice->GetStringSelection(), "Na-Cl");
    EXPECT_EQ(page->m_choice->GetCount(), 11u);
    choose("All pairs");
    EXPECT_EQ(chart->GetLayer(1)->GetName(), "Pairs");
    EXPECT_EQ(f->m_controller.m_observables.pair_kind_a, -1);
    EXPECT_EQ(page->Series(), std::vector<int>{c_series_distance});
    choose("O-O");
    EXPECT_EQ(f->m_controller.m_observables.pair_kind_a, c_element_water);
    EXPECT_EQ(f->m_controller.m_observables.pair_kind_b, c_element_water);
}

// Every control of both pages, and of every distribution form, says what it does; every field
// says its unit.
// A click starts at the control on its page and bubbles up to the frame, which wires the pages'
// controls: it is handled once, like the same command sent to the frame by its id.
TEST_F(FrameTest, ClicksOnThePagesReachTheirHandlersOnce) {
    Ctrl<wxChoice>(f, ID_ATOM_CHOICE)->SetSelection(c_element_argon);
    Ctrl<wxTextCtrl>(f, ID_NUM_CTRL)->SetValue("8");
    wxButton* add = Ctrl<wxButton>(f, ID_ADD);
    ASSERT_NE(add, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, ID_ADD);
    click.SetEventObject(add);
    add->ProcessWindowEvent(click);
    EXPECT_EQ(f->m_controller.m_groups.size(), 1u);
    EXPECT_EQ(Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->GetCount(), 1u);
    EXPECT_TRUE(f->m_phys_param_set);

    wxChoice* thermostat = Ctrl<wxChoice>(f, ID_THERMOSTAT);
    ASSERT_NE(thermostat, nullptr);
    thermostat->SetSelection(c_berendsen);
    wxCommandEvent choose(wxEVT_CHOICE, ID_THERMOSTAT);
    choose.SetInt(c_berendsen);
    choose.SetEventObject(thermostat);
    thermostat->ProcessWindowEvent(choose);
    EXPECT_TRUE(f->m_controller.m_thermostat_on);
    EXPECT_EQ(f->m_controller.m_thermostat_mode, int(c_berendsen));
    EXPECT_TRUE(Ctrl<wxTextCtrl>(f, ID_TEMP_TEXT)->IsEnabled());

    wxButton* set = Ctrl<wxButton>(f, ID_SET);
    ASSERT_NE(set, nullptr);
    wxCommandEvent press(wxEVT_BUTTON, ID_SET);
    press.SetEventObject(set);
    set->ProcessWindowEvent(press);
    EXPECT_TRUE(f->m_sim_param_set);
}

TEST_F(FrameTest, EveryControlOfBothPagesHasAHint) {
    auto check = [](wxWindow* root) {
        std::vector<wxWindow*> todo{root};
        int controls = 0;
        while (!todo.empty()) {
            wxWindow* w = todo.back();
            todo.pop_back();
            for (wxWindow* c : w->GetChildren()) todo.push_back(c);
            const bool field = dynamic_cast<wxTextCtrl*>(w) != nullptr;
            const bool control = field || dynamic_cast<wxChoice*>(w) || dynamic_cast<wxButton*>(w) ||
                                 dynamic_cast<wxToggleButton*>(w) || dynamic_cast<wxSpinCtrl*>(w) ||
                                 dynamic_cast<wxSlider*>(w) || dynamic_cast<wxCheckListBox*>(w);
            if (!control) continue;
            ++controls;
            const wxString tip = w->GetToolTipText();
            EXPECT_FALSE(tip.empty()) << w->GetClassInfo()->GetClassName() << " " << w->GetLabel();
            if (field) {
                EXPECT_TRUE(tip.Contains("angstrom") || tip.Contains("(ps)") || tip.Contains("(K") ||
                            tip.Contains("whole number"))
                    << tip;
            }
        }
        return controls;
    };
    EXPECT_GE(check(f->m_ctrl_panel), 20);
    for (int k = 0; k < 4; ++k) {
        Choose(Ctrl<wxChoice>(f, ID_LOC_FUNC), ID_LOC_FUNC, k);
        EXPECT_GE(check(f->m_phys_panel->LocationFormWindow()), 1) << k;
    }
    for (int k = 0; k < 2; ++k) {
        Choose(Ctrl<wxChoice>(f, ID_VEL_FUNC), ID_VEL_FUNC, k);
        EXPECT_GE(check(f->m_phys_panel->VelocityFormWindow()), 1) << k;
    }
}

int main(int argc, char** argv) { return frametest::Main(argc, argv, "corvane_test_frame"); }

// File > Save State... keeps the run where it was stopped; opened again (after New, on other
// particles), the run stands at the saved time with its plots, and Start goes on to the same bits
// as the run that never left the window. Save keeps a state file a state file; a run blown up
// cannot be saved as a state.
TEST_F(FrameTest, StateSavedOpenedAndContinued) {
    const std::string dir = MakeTempDir();
    TestDocument* doc = UseTestDocument();
    SetupRecord setup;
    LatticeLocation lattice;
    lattice.coef = 3.82f;
    lattice.origin_x = lattice.origin_y = lattice.origin_z = 40.0f;
    ParticleGroup argon;
    argon.element_id = c_element_argon;
    argon.count = 27;
    argon.location = lattice;
    setup.groups = {argon};
    setup.run.length_ps = 0.5;
    setup.run.threads = 2;
    const std::string setup_path = dir + "/argon.cvn";
    WriteSetup(setup_path, setup);
    doc->open_answer = setup_path;
    Menu(ID_OPEN);
    Toggle(true);
    ASSERT_TRUE(TickUntilIdle());
    ASSERT_EQ(f->m_time_text->GetLabel(), "Time =      0.500 (psec.)");
    const RunState saved = f->m_controller.Capture();

    doc->state_answer = dir + "/argon-half";  // the extension is added
    Menu(ID_SAVE_STATE);
    const std::string state_path = dir + "/argon-half.cvn";
    EXPECT_EQ(f->GetTitle(), "argon-half.cvn - Corvane");
    EXPECT_TRUE(doc->HasState());
    EXPECT_TRUE(Identical(ReadSavedRun(state_path).state, saved));
    EXPECT_NE(LogAfterStartup().find("State at 0.500 ps is saved to " + state_path + "\n"), std::string::npos);

    // The unbroken run, on to 1 ps in this window.
    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("1");
    Click(ID_SET);
    Toggle(true);
    ASSERT_TRUE(TickUntilIdle());
    const RunState unbroken = f->m_controller.Capture();
    // Save writes the state as it now is to the state file.
    Menu(ID_SAVE);
    EXPECT_EQ(ReadSavedRun(state_path).state.step, unbroken.step);
    WriteStateFile(state_path, setup, saved);  // back to 0.5 ps

    Menu(ID_NEW);
    doc->open_answer = setup_path;
    Menu(ID_OPEN);  // the particles of a fresh build, the clock at 0
    ASSERT_EQ(f->m_controller.m_step, 0);
    doc->open_answer = state_path;
    Menu(ID_OPEN);
    EXPECT_EQ(f->m_time_text->GetLabel(), "Time =      0.500 (psec.)");
    EXPECT_EQ(f->m_start_btn->GetLabel(), "Restart");
    EXPECT_TRUE(f->m_revert_btn->IsEnabled());
    EXPECT_TRUE(Identical(f->m_controller.Capture(), saved));
    std::vector<float> t, temperature;
    ASSERT_TRUE(Plotter::Snapshot(c_series_trans_temperature, t, temperature));
    EXPECT_EQ(t, saved.series[c_series_trans_temperature].x);
    EXPECT_FALSE(t.empty());
    EXPECT_NE(LogAfterStartup().find("State " + state_path + " is opened at 0.500 ps.\n"), std::string::npos);

    Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue("1");
    Click(ID_SET);
    Toggle(true);
    ASSERT_TRUE(TickUntilIdle());
    EXPECT_TRUE(Identical(f->m_controller.Capture(), unbroken)) << "the continued run differs";

    // A blown-up run is refused, and the file keeps what it had.
    f->m_controller.m_halt = 1;
    {
        wxTEST_DIALOG(Menu(ID_SAVE_STATE),
                      ExpectMessage("Cannot save the state",
                                    state_path + ": The run blew up: its state cannot be continued. Revert rebuilds the particles.",
                                    wxID_OK));
    }
    f->m_controller.m_halt = 0;
    EXPECT_TRUE(Identical(ReadSavedRun(state_path).state, saved));
}
