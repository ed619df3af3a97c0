// A plot page: one chart window with named x and y axes, one line layer and one legend entry per
// series of the measurement store.
#pragma once
#include <vector>
#include <wx/panel.h>
#include "Engine/plotter.h"
#include "View/chart.h"

// A point-sequence layer over one series of the measurement store.
class DataPlot : public mpFXY {
public:
    // Draws series `series` of the store, through a copy refreshed under the store's lock.
    DataPlot(const wxString& name, int series);
    // Draws the given vectors as they are; the caller keeps them alive and unchanged while the
    // chart draws (no thread may write them).
    DataPlot(const wxString& name, const std::vector<float>& xs, const std::vector<float>& ys);

    // Draws series `series` of the store from the next update on.
    void SetSeries(int series);

    void UpdateData() override;
    bool StartedOver() const override { return m_started_over; }
    void Rewind() override;
    bool GetNextXY(double& x, double& y) override;
    double GetMinX() override;
    double GetMaxX() override;
    double GetMinY() override;
    double GetMaxY() override;

    const std::vector<float>* m_xs;
    const std::vector<float>* m_ys;
    int m_index;

protected:
    // The last copy of the store's series (layers that derive a curve from it read these).
    std::vector<float> m_x_copy, m_y_copy;

private:
    int m_series;  // series id in the store, -1 for caller-owned vectors
    bool m_started_over;
};

class View2D : public wxPanel {
public:
    View2D(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style);
    ~View2D() override;
    // Names the axes with what they show and its unit, "Time (ps)".
    void SetAxisNames(const wxString& x, const wxString& y);
    // Adds the line layer and the legend entry of series n; n must be below the number of series.
    void AddSeries(int n, const char* name);
    // The same in a colour of the caller's choosing: for pages whose series ids are beyond the
    // colour list.
    void AddSeries(int n, const char* name, const wxColour& colour);
    // Line k (in the order added) draws series n from now on, named name in the legend; the view
    // is fitted to it.
    void ShowSeries(size_t k, int n, const wxString& name);
    // Empties every series of the measurement store and fits every page to what is left, the
    // pages shown and hidden alike: they all draw from the one store, and a page left alone would
    // show the old run's range (or the user's zoom into it) until it is next refreshed.
    static void Reset();
    // Gives this page a vertical line at a time (pages whose abscissa is time in ps).
    void EnableTimeMark();
    // Shows the line at t_ps on every page that has one, or hides it, and repaints them.
    static void MarkTime(bool shown, double t_ps);
    mpMarkerX* m_time_mark = nullptr;
    void OnFit(wxCommandEvent& e);

    mpWindow* m_plot;
    Plotter m_plotter;

private:
    static std::vector<View2D*> s_pages;  // the pages alive, GUI thread only

    wxDECLARE_EVENT_TABLE();
};
