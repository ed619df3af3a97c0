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
    // pressure.
    enum {
        c_field_time,
        c_field_gauge,
        c_field_left,
        c_field_rate,
        c_field_dt,
        c_field_particles,
        c_field_temperature,
        c_field_pressure,
        c_fields
    };

    explicit RunStatusBar(wxWindow* parent);
    // Shows the figures; fields whose text did not change are left alone (no repaint).
    void Show(const RunStatusFigures& f);

    wxGauge* m_gauge;  // 0 .. 1000 of the run length

private:
    void OnSize(wxSizeEvent& e);
    void PlaceGauge();
    std::vector<std::string> m_shown;
};
