#include "View/View2D.h"
#include <algorithm>
#include <cassert>
#include <wx/sizer.h>

wxBEGIN_EVENT_TABLE(View2D, wxPanel)
    EVT_MENU(mpID_FIT, View2D::OnFit)
wxEND_EVENT_TABLE()

namespace {

// Line colour of series n; ids beyond the list are not supported.
const wxColour& SeriesColour(int n) {
    static const wxColour* const colours[] = {wxBLACK, wxRED, wxBLUE, wxGREEN, wxCYAN, wxLIGHT_GREY};
    assert(n >= 0 && n < 6);
    return *colours[n];
}

double MinOf(const std::vector<float>& v) { return v.empty() ? 0.0 : double(*std::min_element(v.begin(), v.end())); }
double MaxOf(const std::vector<float>& v) { return v.empty() ? 0.0 : double(*std::max_element(v.begin(), v.end())); }

} // namespace

DataPlot::DataPlot(const wxString& name, int series)
    : mpFXY(name), m_xs(&m_x_copy), m_ys(&m_y_copy), m_index(0), m_series(series) {}

DataPlot::DataPlot(const wxString& name, const std::vector<float>& xs, const std::vector<float>& ys)
    : mpFXY(name), m_xs(&xs), m_ys(&ys), m_index(0), m_series(-1) {}

void DataPlot::UpdateData() {
    if (m_series < 0) return;
    // Copied under the store's lock; a series that does not exist draws nothing.
    if (!Plotter::Snapshot(m_series, m_x_copy, m_y_copy)) {
        m_x_copy.clear();
        m_y_copy.clear();
    }
}

void DataPlot::Rewind() { m_index = 0; }

bool DataPlot::GetNextXY(double& x, double& y) {
    // The x values decide the number of points; a shorter y vector ends the sequence early
    // instead of being read past its end.
    if (m_index < 0 || size_t(m_index) >= m_xs->size() || size_t(m_index) >= m_ys->size()) return false;
    x = (*m_xs)[m_index];
    y = (*m_ys)[m_index];
    ++m_index;
    return true;
}

double DataPlot::GetMinX() { return MinOf(*m_xs); }
double DataPlot::GetMaxX() { return MaxOf(*m_xs); }
double DataPlot::GetMinY() { return MinOf(*m_ys); }
double DataPlot::GetMaxY() { return MaxOf(*m_ys); }

View2D::View2D(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style, wxT("panel")), m_plot(nullptr) {
    m_plot = new mpWindow(this, -1, wxPoint(0, 0), wxDefaultSize, wxSUNKEN_BORDER);
    m_plot->EnableDoubleBuffer(true);
    m_plot->AddLayer(new mpScaleX(wxT("X"), mpALIGN_CENTER, true));
    m_plot->AddLayer(new mpScaleY(wxT("Y"), mpALIGN_CENTER, true));
    wxBoxSizer* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(m_plot, 1, wxEXPAND, 0);
    SetSizer(sizer);
    Layout();
}

// The store is sized before any plot exists and never resized while plots live, so its size is
// read without the lock. The comparison is unsigned, so a negative n fails as well.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
void View2D::AddSeries(int n, const char* name) {
    assert(n < Plotter::m_series.size());
    AddSeries(n, name, SeriesColour(n), n);
}

void View2D::AddSeries(int n, const char* name, const wxColour& colour, int row) {
    assert(n < Plotter::m_series.size());
    DataPlot* data = new DataPlot(wxEmptyString, n);
    const wxPen pen(colour, 2, wxPENSTYLE_SOLID);
    data->SetPen(pen);
    data->SetContinuity(true);
    m_plot->AddLayer(data);
    // Legends centred at 20 % of the width, one under the other from 10 % of the height down.
    mpText* legend = new mpText(wxString::FromUTF8(name), 20, 10 + 4 * row);
    legend->SetPen(pen);
    m_plot->AddLayer(legend);
}
#pragma GCC diagnostic pop

void View2D::Reset() {
    Plotter::ResetSeries();
    m_plot->UpdateAll();
}

void View2D::OnFit(wxCommandEvent&) { m_plot->Fit(); }
