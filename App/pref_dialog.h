// The preferences dialog: plot and record intervals, kept in the toolkit's file configuration.
#pragma once
#include <wx/wx.h>

class PrefDialog : public wxDialog {
public:
    // The plot interval is a whole number of steps from 1 to c_max_plot_steps; the record interval
    // a number of picoseconds greater than 0 and at most c_max_record_ps.
    static const int c_max_plot_steps = 100000;
    static constexpr double c_max_record_ps = 1e6;
    // The spring of a Ctrl+drag, kJ/mol/A^2: more than 0, at most c_max_spring.
    static constexpr double c_max_spring = 100;
    // The memory the timeline's kept moments may take, MiB: c_min_timeline_mib to c_max_timeline_mib.
    static constexpr int c_min_timeline_mib = 16;
    static constexpr int c_max_timeline_mib = 65536;
    static constexpr int c_default_timeline_mib = 256;

    PrefDialog(wxWindow* parent, int id, const wxString& title);
    // Stored values outside those ranges (a hand-edited file) give way to the defaults.
    void LoadValues();
    void SaveValues();
    void OnOK(wxCommandEvent& e);
    int GetPlotInterval() const { return m_plot_steps; }
    // The record interval in picoseconds; 0 when the kept text is not an interval the dialog takes.
    float GetRecordInterval() const;
    // The drag spring in kJ/mol/A^2 (the default when the kept text is not one the dialog takes).
    double GetDragSpring() const;
    // The timeline's memory budget in MiB.
    int GetTimelineMiB() const { return m_timeline_mib; }
    // Reads the fields into m_plot_steps, m_record_text and m_spring_text. When a field is refused,
    // all keep their values, and message and field tell the user which one and why.
    bool ReadFields(wxString& message, wxWindow*& field);

    int m_plot_steps;
    wxString m_record_text;
    wxString m_spring_text;
    wxTextCtrl* m_plot_ctrl;
    wxTextCtrl* m_record_ctrl;
    wxTextCtrl* m_spring_ctrl = nullptr;
    int m_timeline_mib = c_default_timeline_mib;
    wxTextCtrl* m_timeline_ctrl = nullptr;

private:
    wxDECLARE_DYNAMIC_CLASS(PrefDialog);
    wxDECLARE_EVENT_TABLE();
    PrefDialog() : m_plot_steps(30), m_plot_ctrl(nullptr), m_record_ctrl(nullptr) {}
};
