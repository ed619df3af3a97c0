// The timeline under the 3D view: a slider over the kept moments of the run (Engine/timeline.h),
// oldest at the left, with the range of their times beside it. The window moves it while a run
// goes (disabled, at the right end) and lets the user drag it when the run is stopped.
#pragma once
#include <functional>
#include <vector>
#include <wx/wx.h>

class TimelineBar : public wxPanel {
public:
    // `chosen` is told the index of the moment the user moved the slider to.
    TimelineBar(wxWindow* parent, std::function<void(size_t)> chosen);
    // The moments' times (ps, oldest first), the one shown, and whether the user may move it.
    void ShowMoments(const std::vector<double>& times_ps, size_t current, bool enabled);
    size_t Current() const;
    size_t Count() const { return m_times.size(); }
    // Moves to moment i as a drag there would, telling `chosen`.
    void Choose(size_t i);

    wxSlider* m_slider;
    wxStaticText* m_range;

private:
    void OnSlider(wxCommandEvent& e);
    std::function<void(size_t)> m_chosen;
    std::vector<double> m_times;
};
