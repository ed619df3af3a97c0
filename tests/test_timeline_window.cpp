// The timeline under the 3D view: after a run, dragging it back to a kept moment shows exactly
// that moment (the view renders byte for byte what the state captured then renders, the status
// bar says what is viewed), the keys step and jump through the moments, Save State takes the
// moment shown, and Start from there asks and then branches: the run goes on from that state and
// its plot series come out as the uninterrupted run's, with no point of the dropped future.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <wx/testing.h>
#include <wx/tglbtn.h>
#include <wx/wx.h>
#include "tests/controller_setup.h"
#include "tests/frame_driver.h"
#include "tests/frame_test_main.h"
#include "App/base_controller.h"
#include "App/pref_dialog.h"
#include "App/timeline_bar.h"
#include "Model/atoms.h"
#include "Model/units.h"
#include "View/View2D.h"
#include "View/View3D.h"
#include "View/run_status_bar.h"
#include "gui_leak_suppressions.h"

namespace {

class AnswerQuestion : public wxExpectModalBase<wxMessageDialog, AnswerQuestion> {
public:
    AnswerQuestion(const wxString& message, int answer) : m_message(message), m_answer(answer) { Describe(message); }

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_EQ(std::string(dlg->GetMessage().utf8_str()), std::string(m_message.utf8_str()));
        return m_answer;
    }

private:
    wxString m_message;
    int m_answer;
};

class TimelineWindowTest : public FrameDriver {
protected:
    void Start() { Toggle(true); }
    // The user drags the slider to moment i.
    void Drag(size_t i) {
        wxSlider* s = f->m_timeline_bar->m_slider;
        s->SetValue(int(i));
        wxCommandEvent ev(wxEVT_SLIDER, s->GetId());
        ev.SetInt(int(i));
        ev.SetEventObject(s);
        s->ProcessWindowEvent(ev);
    }
    std::string TimeField() const {
        return std::string(f->m_status_bar->GetStatusText(RunStatusBar::c_field_time).utf8_str());
    }
    double Ps(long long step) const { return EngineToPs(double(step) * double(f->m_controller.m_dt)); }
};

} // namespace

TEST_F(TimelineWindowTest, DragBackShowsTheMomentAndStartBranchesFromIt) {
    Add(c_element_argon, "27");
    SetLength("0.5");
    WorldController& c = f->m_controller;
    c.m_plot_interval = 4;
    // The first leg ends on a plot-sample step (1, 5, 9, ...), so the moment kept there is the
    // run thread's copy, not the state taken at the stop.
    const long long middle = 1 + 4 * 10;
    c.m_end_time = double(middle) * double(c.m_dt);
    Start();
    ASSERT_TRUE(TickUntilIdle());
    ASSERT_EQ(c.m_step, middle);
    const RunState at_middle = c.Capture();
    Click(ID_SET);  // the page's length again
    Start();
    ASSERT_TRUE(TickUntilIdle());
    const long long end = c.m_step;
    ASSERT_GT(end, middle + 8);
    const std::vector<Plotter::Series> whole = AllSeries();
    const RunState at_end = c.Capture();

    const std::vector<long long> steps = f->m_timeline.Steps();
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps.front(), 0);
    EXPECT_EQ(steps.back(), end);
    const size_t i = f->m_timeline.IndexAtOrBefore(middle);
    ASSERT_EQ(steps[i], middle);
    EXPECT_EQ(f->m_timeline_bar->Count(), steps.size());
    EXPECT_TRUE(f->m_timeline_bar->m_slider->IsEnabled());

    // Dragged back: the view renders the state captured at that step, byte for byte.
    Drag(i);
    EXPECT_TRUE(Identical(f->m_timeline.StateAt(i), at_middle));
    EXPECT_EQ(c.m_step, middle);
    EXPECT_EQ(f->m_time_text->GetLabel(), BaseController::TimeText(double(middle) * double(c.m_dt)));
    wxString viewing = wxString::Format("viewing %.3f ps of %.3f ps", Ps(middle), Ps(end));
    EXPECT_EQ(TimeField(), std::string(viewing.utf8_str()));
    EXPECT_TRUE(f->m_temp_plot->m_time_mark->Shown());
    EXPECT_FLOAT_EQ(float(f->m_temp_plot->m_time_mark->X()), float(Ps(middle)));
    std::unique_ptr<wxImage> shown(f->m_view3d->GetGLBuffer());
    for (int k = 0; k < at_middle.particles; ++k)
        c.SetLocation(k, H::Hvec3D<float>(at_middle.x[size_t(k)], at_middle.y[size_t(k)], at_middle.z[size_t(k)]));
    f->m_view3d->ShowTime(BaseController::TimeText(double(at_middle.step) * double(at_middle.dt)));
    f->m_view3d->ReDraw(c);
    std::unique_ptr<wxImage> want(f->m_view3d->GetGLBuffer());
    ASSERT_EQ(shown->GetSize(), want->GetSize());
    EXPECT_EQ(std::memcmp(shown->GetData(), want->GetData(), size_t(want->GetWidth()) * size_t(want->GetHeight()) * 3), 0);
    // The plots still hold the whole run.
    EXPECT_TRUE(SameBits(AllSeries()[c_series_trans_temperature].x, whole[c_series_trans_temperature].x));

    // Keys: Right and Left step, Ctrl+End to the last moment (the run's end, nothing viewed),
    // Ctrl+Home to the first; a plain Home stays the view's reset.
    EXPECT_TRUE(f->m_timeline_bar->Key(WXK_RIGHT, wxMOD_NONE));
    EXPECT_EQ(c.m_step, steps[i + 1]);
    EXPECT_TRUE(f->m_timeline_bar->Key(WXK_LEFT, wxMOD_NONE));
    EXPECT_EQ(c.m_step, middle);
    EXPECT_FALSE(f->m_timeline_bar->Key(WXK_HOME, wxMOD_NONE));
    EXPECT_TRUE(f->m_timeline_bar->Key(WXK_END, wxMOD_CONTROL));
    EXPECT_FALSE(f->m_timeline_bar->ViewingPast());
    EXPECT_TRUE(Identical(c.Capture(), at_end));
    EXPECT_NE(TimeField().rfind("viewing", 0), 0u);
    EXPECT_FALSE(f->m_temp_plot->m_time_mark->Shown());
    EXPECT_TRUE(f->m_timeline_bar->Key(WXK_HOME, wxMOD_CONTROL));
    EXPECT_EQ(c.m_step, 0);

    // Save State while viewing takes the moment shown, with the plots as they stood then.
    Drag(i);
    RunState saved;
    ASSERT_TRUE(f->PastState(saved));
    EXPECT_TRUE(Identical(saved, at_middle));

    // Start from the past moment: declined, nothing changes; accepted, the run branches.
    const wxString question =
        wxString::Format("Continue from %.3f ps? The %.3f ps after it are discarded.", Ps(middle), Ps(end) - Ps(middle));
    wxTEST_DIALOG(Start(), AnswerQuestion(question, wxID_NO));
    EXPECT_FALSE(c.m_running);
    EXPECT_EQ(f->m_timeline.Size(), steps.size());
    wxTEST_DIALOG(Start(), AnswerQuestion(question, wxID_YES));
    ASSERT_TRUE(TickUntilIdle());
    EXPECT_EQ(c.m_step, end);
    // Every series as the uninterrupted run left it: no point after the branch time before the
    // new ones, none missing.
    const std::vector<Plotter::Series> branched = AllSeries();
    for (int id = 0; id < c_series_count; ++id) {
        EXPECT_TRUE(SameBits(branched[size_t(id)].x, whole[size_t(id)].x)) << SeriesName(id);
        EXPECT_TRUE(SameBits(branched[size_t(id)].y, whole[size_t(id)].y)) << SeriesName(id);
    }
    EXPECT_TRUE(Identical(c.Capture(), at_end));
    EXPECT_EQ(f->m_timeline.Steps().back(), end);
}

// The timeline's memory in Preferences: whole MiB from 16 to 65536, refused otherwise with the
// field named, kept across dialogs and handed to the timeline.
TEST_F(TimelineWindowTest, MemoryBudgetFromPreferences) {
    PrefDialog d(f, ID_PREF_DIALOG, "Preferences");
    EXPECT_EQ(d.GetTimelineMiB(), PrefDialog::c_default_timeline_mib);
    const char* const whole = "Timeline Memory must be a whole number of MiB.";
    const char* const range = "Timeline Memory must be from 16 to 65536 MiB.";
    ExpectFieldReading(d, d.m_timeline_ctrl,
                       {{"abc", whole},
                        {"12abc", whole},
                        {"", whole},
                        {"nan", whole},
                        {"1e400", whole},
                        {"64.5", whole},
                        {"15", range},
                        {"65537", range},
                        {"64", nullptr}});
    EXPECT_EQ(d.GetTimelineMiB(), 64);
    d.SaveValues();
    PrefDialog again(f, ID_PREF_DIALOG, "Preferences");
    EXPECT_EQ(again.GetTimelineMiB(), 64);
    f->LoadPreferences(again);
    EXPECT_EQ(f->m_timeline.Budget(), size_t(64) << 20);
}

// Lowering the budget while a past moment is shown thins the moments; the window then shows a
// kept one (the nearest before), and the slider, the status text and Save State all name it.
TEST_F(TimelineWindowTest, LoweredBudgetKeepsTheMomentShownConsistent) {
    Add(c_element_argon, "27");
    SetLength("0.2");
    f->m_controller.m_plot_interval = 1;
    Start();
    ASSERT_TRUE(TickUntilIdle());
    const size_t n = f->m_timeline.Size();
    ASSERT_GE(n, 10u);
    f->m_timeline_bar->ShowMoment(n - 2);
    ASSERT_TRUE(f->m_timeline_bar->ViewingPast());
    f->m_timeline_bar->SetBudget(1);  // room for the first and the last at most
    const std::vector<long long> steps = f->m_timeline.Steps();
    ASSERT_LT(steps.size(), n);
    const long long shown = f->m_controller.m_step;
    EXPECT_NE(std::find(steps.begin(), steps.end(), shown), steps.end()) << "the particles shown are a kept moment";
    if (f->m_timeline_bar->ViewingPast()) {
        const wxString viewing = wxString::Format("viewing %.3f ps of %.3f ps", Ps(shown), Ps(steps.back()));
        EXPECT_EQ(f->m_timeline_bar->ViewingText(), viewing);
        RunState saved;
        ASSERT_TRUE(f->PastState(saved));
        EXPECT_EQ(saved.step, shown);
    }
    EXPECT_EQ(f->m_timeline_bar->m_slider->GetValue(),
              int(std::find(steps.begin(), steps.end(), shown) - steps.begin()));
}

int main(int argc, char** argv) { return frametest::Main(argc, argv, "corvane_timeline_window_test"); }
