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
    : mpFXY(name), m_xs(&m_x_copy), m_ys(&m_y_copy), m_index(0), m_series(series), m_started_over(false) {}

DataPlot::DataPlot(const wxString& name, const std::vector<float>& xs, const std::vector<float>& ys)
    : mpFXY(name), m_xs(&xs), m_ys(&ys), m_index(0), m_series(-1), m_started_over(false) {}

void DataPlot::UpdateData() {
    if (m_series < 0) return;
    // A run only ever adds points (the distance histogram keeps its bins): fewer than at the last
    // copy means the store was emptied since, whoever emptied it.
    const size_t before = m_x_copy.size();
    // Copied under the store's lock; a series that does not exist draws nothing.
    if (!Plotter::Snapshot(m_series, m_x_copy, m_y_copy)) {
        m_x_copy.clear();
        m_y_copy.clear();
    }
    m_started_over = m_x_copy.size() < before;
}

void DataPlot::SetSeries(int series) {
    m_series = series;
    m_x_copy.clear();
    m_y_copy.clear();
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

std::vector<View2D*> View2D::s_pages;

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
    s_pages.push_back(this);
}

View2D::~View2D() { s_pages.erase(std::remove(s_pages.begin(), s_pages.end(), this), s_pages.end()); }

// The axes are the chart's first two layers.
void View2D::SetAxisNames(const wxString& x, const wxString& y) {
    m_plot->GetLayer(0)->SetName(x);
    m_plot->GetLayer(1)->SetName(y);
    m_plot->Refresh(false);
}

// The store is sized before any plot exists and never resized while plots live, so its size is
// read without the lock. The comparison is unsigned, so a negative n fails as well.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
void View2D::AddSeries(int n, const char* name) {
    assert(n < Plotter::m_series.size());
    AddSeries(n, name, SeriesColour(n));
}

void View2D::AddSeries(int n, const char* name, const wxColour& colour) {
    assert(n < Plotter::m_series.size());
    DataPlot* data = new DataPlot(wxEmptyString, n);
    const wxPen pen(colour, 2, wxPENSTYLE_SOLID);
    data->SetPen(pen);
    data->SetContinuity(true);
    m_plot->AddLayer(data);
    m_plot->AddLegend(wxString::FromUTF8(name), pen);
}
#pragma GCC diagnostic pop

void View2D::ShowSeries(size_t k, int n, const wxString& name) {
    size_t line = 0;
    for (size_t i = 0; i < m_plot->CountLayers(); ++i)
        if (DataPlot* d = dynamic_cast<DataPlot*>(m_plot->GetLayer(i))) {
            if (line++ != k) continue;
            d->SetSeries(n);
            m_plot->SetLegendName(k, name);
            m_plot->Fit();
            return;
        }
}

void View2D::EnableTimeMark() {
    if (m_time_mark) return;
    m_time_mark = new mpMarkerX;
    m_time_mark->SetPen(wxPen(wxColour(0, 110, 220), 1, wxPENSTYLE_SHORT_DASH));
    m_plot->AddLayer(m_time_mark, false);
}

void View2D::MarkTime(bool shown, double t_ps) {
    for (View2D* page : s_pages)
        if (page->m_time_mark && (shown || page->m_time_mark->Shown())) {
            page->m_time_mark->Mark(shown, t_ps);
            page->m_plot->Refresh(false);
        }
}

void View2D::Reset() {
    Plotter::ResetSeries();
    for (View2D* page : s_pages) page->m_plot->Fit();
}

void View2D::OnFit(wxCommandEvent&) { m_plot->Fit(); }
