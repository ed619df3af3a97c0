#include "App/timeline_bar.h"
#include <algorithm>

TimelineBar::TimelineBar(wxWindow* parent, std::function<void(size_t)> chosen)
    : wxPanel(parent, wxID_ANY), m_chosen(std::move(chosen)) {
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

void TimelineBar::ShowMoments(const std::vector<double>& times_ps, size_t current, bool enabled) {
    m_times = times_ps;
    const int last = std::max(1, int(m_times.size()) - 1);  // a slider needs a range
    if (m_slider->GetMax() != last) m_slider->SetRange(0, last);
    if (!m_times.empty()) current = std::min(current, m_times.size() - 1);
    if (m_slider->GetValue() != int(current)) m_slider->SetValue(int(current));
    m_slider->Enable(enabled && m_times.size() >= 2);
    wxString text = "no moments kept";
    if (!m_times.empty())
        text = wxString::Format("%.3f ps of %.3f .. %.3f ps (%zu kept)", m_times[std::min(current, m_times.size() - 1)],
                                m_times.front(), m_times.back(), m_times.size());
    if (m_range->GetLabel() != text) {
        m_range->SetLabel(text);
        Layout();
    }
}

size_t TimelineBar::Current() const { return size_t(std::max(0, m_slider->GetValue())); }

void TimelineBar::Choose(size_t i) {
    if (m_times.empty()) return;
    m_slider->SetValue(int(std::min(i, m_times.size() - 1)));
    if (m_chosen) m_chosen(Current());
}

void TimelineBar::OnSlider(wxCommandEvent&) {
    if (m_chosen && !m_times.empty()) m_chosen(std::min(Current(), m_times.size() - 1));
}
