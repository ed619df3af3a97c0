/*
 * Keeps a slider and a range label in step with the kept moments of a Timeline, and between runs
 * moves the WorldController to the moment the user picks. The state that matters is m_viewing: it
 * is c_none while the last moment (or nothing) is shown, and otherwise the index of a past moment.
 * ShowMoment sets it; BranchBeforeStart, Forget and SetBudget reset it. FollowRun rebuilds the
 * slider from the timeline's steps converted to picoseconds. Every change of the shown moment goes
 * through ShowMoment, which ends by calling the host's MomentShown.
 */
#include "App/timeline_bar.h"
#include <algorithm>
#include "Engine/run_state.h"
#include "Engine/timeline.h"
#include "Engine/world_controller.h"
#include "Model/units.h"
#include "View/View2D.h"

TimelineBar::TimelineBar(wxWindow* parent, Timeline& timeline, WorldController& c, Host& host)
    : wxPanel(parent, wxID_ANY), m_timeline(timeline), m_controller(c), m_host(host) {
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Timeline"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    m_slider = new wxSlider(this, wxID_ANY, 0, 0, 1, wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL);
    m_slider->SetToolTip("The kept moments of the run: drag back to one when the run is stopped (Left / Right "
                         "step in the 3D view, Ctrl+Home / Ctrl+End jump to the start and the last moment)");
    row->Add(m_slider, 1, wxEXPAND | wxRIGHT, 5);
    m_range = new wxStaticText(this, wxID_ANY, "no moments kept");
    row->Add(m_range, 0, wxALIGN_CENTER_VERTICAL);
    SetSizer(row);
    m_slider->Bind(wxEVT_SLIDER, &TimelineBar::OnSlider, this);
    m_slider->Enable(false);
}

// The timeline stays locked while the controller is marked running and also while it still has run
// threads.
bool TimelineBar::RunGoing() const { return m_controller.m_running || m_controller.HasRunThreads(); }

// A time comes from the step count multiplied by the controller's m_dt, converted from engine
// units by EngineToPs.
double TimelineBar::Ps(long long step) const { return EngineToPs(double(step) * double(m_controller.m_dt)); }

void TimelineBar::FollowRun() {
    const std::vector<long long> steps = m_timeline.Steps();
    std::vector<double> times;
    times.reserve(steps.size());
    for (long long k : steps) times.push_back(Ps(k));
    // The slider is placed on the past moment being viewed, or else on the last one.
    const size_t current = ViewingPast() ? m_viewing : (steps.empty() ? 0 : steps.size() - 1);
    ShowMoments(times, current, !RunGoing());
}

wxString TimelineBar::ViewingText() const {
    const std::vector<long long> steps = m_timeline.Steps();
    if (!ViewingPast() || m_viewing >= steps.size()) return wxEmptyString;
    return wxString::Format("viewing %.3f ps of %.3f ps", Ps(steps[m_viewing]), Ps(steps.back()));
}

void TimelineBar::ShowMoment(size_t i) {
    if (RunGoing()) return;
    const size_t n = m_timeline.Size();
    if (n == 0) return;
    // An index past the end is clamped. With 5 kept moments, ShowMoment(7) shows moment 4, the
    // last, and m_viewing stays c_none.
    i = std::min(i, n - 1);
    m_timeline.ShowAt(i, m_controller);
    m_viewing = i + 1 < n ? i : c_none;
    View2D::MarkTime(ViewingPast(), EngineToPs(m_controller.Time()));
    // FollowRun comes after m_viewing is set, so the slider and the label land on the moment just
    // shown.
    FollowRun();
    m_host.MomentShown(false);
}

bool TimelineBar::PastState(RunState& state) const {
    if (!ViewingPast()) return false;
    state = m_timeline.StateAt(m_viewing);
    return true;
}

bool TimelineBar::BranchBeforeStart() {
    if (!ViewingPast()) return true;
    // Going on from a past moment drops what came after it.
    const std::vector<long long> steps = m_timeline.Steps();
    // For example, viewing 12.5 ps with the last kept moment at 40 ps reports 27.5 ps to be
    // discarded.
    const double at = Ps(steps[m_viewing]), discarded = Ps(steps.back()) - at;
    wxMessageDialog ask(wxGetTopLevelParent(this),
                        wxString::Format("Continue from %.3f ps? The %.3f ps after it are discarded.", at, discarded),
                        "Continue from a past moment", wxYES_NO | wxNO_DEFAULT);
    // Any answer but Yes, including closing the dialog, keeps the timeline whole and makes the
    // caller skip the start.
    if (ask.ShowModal() != wxID_YES) return false;
    m_timeline.BranchAt(m_viewing, m_controller);
    m_viewing = c_none;
    View2D::MarkTime(false, 0);
    m_host.MomentShown(true);
    m_host.Log(wxString::Format("Continued from %.3f ps; the %.3f ps after it are discarded.\n", at, discarded));
    return true;
}

void TimelineBar::SetBudget(size_t bytes) {
    // The moment shown is found again by its step: thinning renumbers the kept moments.
    const long long shown = ViewingPast() ? (long long)m_controller.m_step : -1;
    m_timeline.SetBudget(bytes);
    if (shown >= 0) {
        // m_viewing is cleared first so that, if ShowMoment returns early (a run going or nothing
        // kept), no stale index is left behind.
        m_viewing = c_none;
        ShowMoment(m_timeline.IndexAtOrBefore(shown));
    } else {
        FollowRun();
    }
}

void TimelineBar::Forget() {
    m_timeline.Clear();
    m_viewing = c_none;
    View2D::MarkTime(false, 0);
    FollowRun();
}

bool TimelineBar::Key(int key, int modifiers) {
    if (RunGoing() || m_timeline.Size() < 2) return false;
    // Stepping starts from the viewed past moment, or else from the last one. Left at moment 0 or
    // Right at the last still counts as used, so the key goes no further.
    const size_t last = m_timeline.Size() - 1, at = ViewingPast() ? m_viewing : last;
    if (modifiers == wxMOD_NONE && key == WXK_LEFT) {
        if (at > 0) ShowMoment(at - 1);
        return true;
    }
    if (modifiers == wxMOD_NONE && key == WXK_RIGHT) {
        if (at < last) ShowMoment(at + 1);
        return true;
    }
    if (modifiers == wxMOD_CONTROL && key == WXK_HOME) {
        ShowMoment(0);
        return true;
    }
    if (modifiers == wxMOD_CONTROL && key == WXK_END) {
        ShowMoment(last);
        return true;
    }
    return false;
}

void TimelineBar::ShowMoments(const std::vector<double>& times_ps, size_t current, bool enabled) {
    m_times = times_ps;
    // With zero or one moment the range is still 0..1, and the slider stays disabled because fewer
    // than two moments are kept.
    const int last = std::max(1, int(m_times.size()) - 1);  // a slider needs a range
    if (m_slider->GetMax() != last) m_slider->SetRange(0, last);
    if (!m_times.empty()) current = std::min(current, m_times.size() - 1);
    if (m_slider->GetValue() != int(current)) m_slider->SetValue(int(current));
    m_slider->Enable(enabled && m_times.size() >= 2);
    wxString text = "no moments kept";
    if (!m_times.empty())
        text = wxString::Format("%.3f ps of %.3f .. %.3f ps (%zu kept)", m_times[std::min(current, m_times.size() - 1)],
                                m_times.front(), m_times.back(), m_times.size());
    // The label and layout change only when the text differs, because FollowRun calls this on
    // every tick of a run; the relayout gives a longer label room.
    if (m_range->GetLabel() != text) {
        m_range->SetLabel(text);
        Layout();
    }
}

// A negative slider value is read as 0.
size_t TimelineBar::Current() const { return size_t(std::max(0, m_slider->GetValue())); }

void TimelineBar::Choose(size_t i) {
    if (m_times.empty()) return;
    m_slider->SetValue(int(std::min(i, m_times.size() - 1)));
    ShowMoment(Current());
}

void TimelineBar::OnSlider(wxCommandEvent&) {
    if (!m_times.empty()) ShowMoment(std::min(Current(), m_times.size() - 1));
}
