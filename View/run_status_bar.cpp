/*
 * A status bar that shows the run's figures, a progress gauge laid over the gauge field, and a
 * picked particle's description. It has two width layouts: the run layout hides the picked field,
 * and the picked layout gives no width to the fields from the gauge through the particle count.
 * m_shown caches each field's last text, so unchanged fields are not set again and the run time
 * can be restored once the viewing text is cleared.
 */
#include "View/run_status_bar.h"
#include <cmath>

namespace {
const int c_gauge_range = 1000;
} // namespace

RunStatusBar::RunStatusBar(wxWindow* parent) : wxStatusBar(parent, wxID_ANY), m_gauge(nullptr) {
    SetFieldsCount(c_fields);
    SetWidths(false);
    m_gauge = new wxGauge(this, wxID_ANY, c_gauge_range, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
    m_gauge->SetToolTip("How much of the run length is simulated");
    Bind(wxEVT_SIZE, &RunStatusBar::OnSize, this);
    m_shown.assign(c_fields, std::string());
    // Called after the widths are set, so the gauge field's rectangle already exists.
    PlaceGauge();
}

void RunStatusBar::SetWidths(bool picked) {
    // Widths in pixels, the gauge (or the picked particle) taking what is left.
    int run[c_fields] = {160, -1, 105, 95, 75, 105, 165, 95, 0};
    int with_picked[c_fields] = {160, 0, 0, 0, 0, 0, 165, 95, -1};
    // "viewing 12.500 ps of 40.000 ps" is longer than the run's time against its length.
    if (!m_viewing.empty()) run[c_field_time] = with_picked[c_field_time] = 240;
    m_picked_layout = picked;
    SetStatusWidths(c_fields, picked ? with_picked : run);
}

bool RunStatusBar::Hidden(int field) const {
    return m_picked_layout ? (field >= c_field_gauge && field <= c_field_particles) : field == c_field_picked;
}

#ifdef __WXGTK__
void RunStatusBar::DrawField(wxDC& dc, int i, int textHeight) {
    if (!Hidden(i)) wxStatusBar::DrawField(dc, i, textHeight);
}

void RunStatusBar::DoUpdateStatusText(int i) {
    if (!Hidden(i)) wxStatusBar::DoUpdateStatusText(i);
}
#endif

void RunStatusBar::ShowPicked(const std::string& text) {
    const std::string& shown = m_shown[c_field_picked];
    if (shown == text) return;
    // Widths change only when going from nothing picked to something picked, or back.
    const bool layout = shown.empty() != text.empty();
    m_shown[c_field_picked] = text;
    SetStatusText(wxString::FromUTF8(text.c_str()), c_field_picked);
    if (!layout) return;
    SetWidths(!text.empty());
    m_gauge->Show(text.empty());
    PlaceGauge();
}

void RunStatusBar::OnSize(wxSizeEvent& e) {
    PlaceGauge();
    e.Skip();
}

void RunStatusBar::PlaceGauge() {
    wxRect r;
    if (!GetFieldRect(c_field_gauge, r)) return;
    r.Deflate(2);
    if (r.width <= 0 || r.height <= 0) return;  // the field gave its room to the picked particle
    m_gauge->SetSize(r);
}

void RunStatusBar::ShowViewing(const std::string& text) {
    if (text == m_viewing) return;
    const bool layout = text.empty() != m_viewing.empty();
    m_viewing = text;
    if (layout) {
        SetWidths(m_picked_layout);
        PlaceGauge();
    }
    // Clearing restores the last run time kept in m_shown, because Show keeps caching it while the
    // viewing text is up.
    const std::string& shown = text.empty() ? m_shown[c_field_time] : text;
    SetStatusText(wxString::FromUTF8(shown.c_str()), c_field_time);
}

void RunStatusBar::Show(const RunStatusFigures& f) {
    // StatusTexts must return at least seven texts, in the order of the fields listed below.
    const std::vector<std::string> t = StatusTexts(f);
    const int fields[7] = {c_field_time,      c_field_left,        c_field_rate,    c_field_dt,
                           c_field_particles, c_field_temperature, c_field_pressure};
    for (int k = 0; k < 7; ++k) {
        if (m_shown[size_t(fields[k])] == t[size_t(k)]) continue;
        m_shown[size_t(fields[k])] = t[size_t(k)];
        // The new time is cached but not shown while the viewing text holds the field.
        if (fields[k] == c_field_time && !m_viewing.empty()) continue;
        SetStatusText(wxString::FromUTF8(t[size_t(k)].c_str()), fields[k]);
    }
    // Example: a fraction of 0.25 gives 250 of 1000.
    const int value = int(std::lround(f.fraction * c_gauge_range));
    if (m_gauge->GetValue() != value) m_gauge->SetValue(value);
}
