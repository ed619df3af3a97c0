// The Simulation page: run length, threads, walls, thermostat with its target temperature, and
// the Set and Record buttons. It reads and shows run settings; the frame applies them.
#pragma once
#include <wx/wx.h>
#include "Files/setup_file.h"

class wxSpinCtrl;
class WorldController;

class SimulationPage : public wxPanel {
public:
    // The fields that can refuse what they hold.
    enum Field { c_length, c_box_x, c_box_y, c_box_z, c_temperature };

    // The thermostat's choice, its target field and slider act on `controller` at once (also
    // during a run).
    SimulationPage(wxWindow* parent, WorldController& controller);

    // The fields as typed (a number that cannot be read is NaN); nothing checked.
    RunSettings Fields() const;
    // The fields as a setup keeps them. Throws SetupError with the page's message when a field
    // cannot be used.
    RunSettings Settings() const;
    // The fields when each one holds a usable value; else the first refusal is shown with its
    // field in front and focused, and false.
    bool Read(RunSettings& r);
    // Puts settings into the fields, as if typed (the thermostat's target enabled with it).
    void ShowSettings(const RunSettings& r);
    // Shows a refusal of one field, brings the page and the field to the front; false.
    bool Refuse(Field field, const wxString& message);
    // The run length as typed, for messages that quote it.
    wxString LengthText() const;
    // The Record button's state, and whether it can be pressed now.
    void ShowRecording(bool on);
    bool CanRecord() const;

    // The thermostat's choice, Enter in its target field and its slider (the frame binds them).
    void OnSysCtrlChoice(wxCommandEvent& e);
    void OnSysTempText(wxCommandEvent& e);
    void OnSysTempSlider(wxCommandEvent& e);

private:
    wxTextCtrl* FieldCtrl(Field field) const;

    WorldController& m_controller;
    wxButton* m_set_btn;
    wxTextCtrl* m_time_ctrl;
    wxSpinCtrl* m_threads_spin;
    wxSpinCtrl* m_procs_spin;
    wxTextCtrl* m_wall_ctrl[3];
    wxChoice* m_thermostat_choice;
    wxTextCtrl* m_temp_ctrl;
    wxSlider* m_temp_slider;
    wxButton* m_record_btn;
};
