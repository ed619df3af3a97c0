// The preferences dialog: plot and record intervals, kept in the toolkit's file configuration.
#pragma once
#include <wx/wx.h>

class PrefDialog : public wxDialog {
public:
    PrefDialog(wxWindow* parent, int id, const wxString& title);
    void LoadValues();
    void SaveValues();
    void OnOK(wxCommandEvent& e);
    int GetPlotInterval() const { return m_plot_steps; }
    // The record interval in picoseconds: the text's leading number, 0 when there is none.
    float GetRecordInterval() const;

    int m_plot_steps;
    wxString m_record_text;

private:
    wxDECLARE_DYNAMIC_CLASS(PrefDialog);
    wxDECLARE_EVENT_TABLE();
    PrefDialog() : m_plot_steps(30) {}
};
