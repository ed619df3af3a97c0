// The timeline under the 3D view: a slider over the kept moments of the run (Engine/timeline.h),
// oldest at the left, with the range of their times beside it. It follows the run while one goes
// (disabled, at the right end); between runs the user drags it (or steps with the keys) back to a
// kept moment, which the window then shows, and Start continues from that moment after asking.
#pragma once
#include <cstddef>
#include <functional>
#include <vector>
#include <wx/wx.h>

class Timeline;
class WorldController;
struct RunState;

class TimelineBar : public wxPanel {
public:
    // What the window does for the timeline.
    class Host {
    public:
        // The controller now holds another moment of the run (shown from the timeline, or the
        // moment a branch goes on from): show its time, particles and status; `plots_cut` when the
        // plot series lost their later points.
        virtual void MomentShown(bool plots_cut) = 0;
        virtual void Log(const wxString& line) = 0;

    protected:
        ~Host() {}
    };

    TimelineBar(wxWindow* parent, Timeline& timeline, WorldController& c, Host& host);

    // The slider brought up to date with the kept moments (during a run, on every tick).
    void FollowRun();
    // Shows kept moment i (between runs only).
    void ShowMoment(size_t i);
    // Whether a moment before the last is shown, and its status text
    // ("viewing 12.500 ps of 40.000 ps"; empty otherwise).
    bool ViewingPast() const { return m_viewing != c_none; }
    wxString ViewingText() const;
    // The state of the past moment shown (false when the last, or none, is shown).
    bool PastState(RunState& state) const;
    // Before Start: from a past moment, asks whether to discard what came after it and, if so,
    // branches there. False when the user declined (the run must not start).
    bool BranchBeforeStart();
    // A new memory budget for the timeline; when thinning drops the moment shown, the nearest kept
    // one before it is shown instead.
    void SetBudget(size_t bytes);
    // The kept moments no longer lead to the particles (a new roster, Revert, Relax): forgets them.
    void Forget();
    // The timeline's keys while the 3D view has the keyboard and no run goes: Left / Right step
    // one moment, Ctrl+Home / Ctrl+End jump to the first / last; true when the key was used.
    bool Key(int key, int modifiers);

    // The slider as the user moves it (tests).
    void ShowMoments(const std::vector<double>& times_ps, size_t current, bool enabled);
    size_t Current() const;
    size_t Count() const { return m_times.size(); }
    // Moves to moment i as a drag there would.
    void Choose(size_t i);

    wxSlider* m_slider;
    wxStaticText* m_range;

private:
    static const size_t c_none = size_t(-1);
    void OnSlider(wxCommandEvent& e);
    bool RunGoing() const;
    double Ps(long long step) const;

    Timeline& m_timeline;
    WorldController& m_controller;
    Host& m_host;
    std::vector<double> m_times;
    size_t m_viewing = c_none;  // the moment shown when it is not the last one
};
