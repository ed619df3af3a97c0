// The frame's status bar while a run goes: simulated time against the run length with a progress
// gauge, the wall-clock time left, steps per second, the time step, the particle count and the
// current temperatures (Controller/run_status.h computes them).
#pragma once
#include <string>
#include <vector>
#include <wx/gauge.h>
#include <wx/statusbr.h>
#include "Engine/run_status.h"

class RunStatusBar : public wxStatusBar {
public:
    // Field order: time / length, gauge, left, steps/s, time step, particles, temperatures,
    // pressure, and the picked particle (no width while none is picked).
    enum {
        c_field_time,
        c_field_gauge,
        c_field_left,
        c_field_rate,
        c_field_dt,
        c_field_particles,
        c_field_temperature,
        c_field_pressure,
        c_field_picked,
        c_fields
    };

    explicit RunStatusBar(wxWindow* parent);
    // Shows the figures; fields whose text did not change are left alone (no repaint).
    void Show(const RunStatusFigures& f);
    // The picked particle's description (empty: none picked). While one is, the gauge and the
    // figures of the run's pace give their room to it; time, temperatures and pressure stay.
    void ShowPicked(const std::string& text);
    // While a past moment of the run is shown, its text ("viewing 12.500 ps of 40.000 ps") takes
    // the time field; empty gives the field back to the run's time.
    void ShowViewing(const std::string& text);

    wxGauge* m_gauge;  // 0 .. 1000 of the run length
    std::string m_viewing;  // shown in the time field instead of the run's time when not empty

protected:
#ifdef __WXGTK__
    // A field given no width is neither drawn nor repainted when its text changes: the toolkit
    // would clip to (or invalidate) a rectangle of negative width. Its text is still kept.
    void DrawField(wxDC& dc, int i, int textHeight) override;
    void DoUpdateStatusText(int i) override;
#endif

private:
    void OnSize(wxSizeEvent& e);
    void PlaceGauge();
    void SetWidths(bool picked);
    bool m_picked_layout = false;
    bool Hidden(int field) const;
    std::vector<std::string> m_shown;
};
