/*
 * Builds the Pressure page: the raw wall pressure in grey, a black running-average layer over it,
 * and the virial pressure in blue.
 */
#include "View/pressure_page.h"
#include <algorithm>
#include <wx/colour.h>
#include "Engine/observables.h"
#include "Engine/plotter.h"
#include "View/View2D.h"

namespace {

// The walls' pressure smoothed over the last c_pressure_window samples at each point: one
// interval's impacts on the walls of a dilute gas are few and scatter widely.
class RunningMean : public DataPlot {
public:
    explicit RunningMean(int series) : DataPlot(wxEmptyString, series) {}
    void UpdateData() override {
        DataPlot::UpdateData();
        const std::vector<float>& y = m_y_copy;
        m_mean.resize(y.size());
        double sum = 0;
        // A sliding-window sum: each new sample is added and the one c_pressure_window places back
        // is removed, so the first points average only the k + 1 samples there are. Example with a
        // window of 4: point 1 is (y0 + y1) / 2 and point 5 is (y2 + y3 + y4 + y5) / 4.
        for (size_t k = 0; k < y.size(); ++k) {
            sum += y[k];
            if (k >= size_t(c_pressure_window)) sum -= y[k - size_t(c_pressure_window)];
            m_mean[k] = float(sum / double(std::min(k + 1, size_t(c_pressure_window))));
        }
        // From here the layer draws the averages instead of the copied samples.
        m_ys = &m_mean;
    }

private:
    std::vector<float> m_mean;
};

} // namespace

std::vector<int> PressureSeries() {
    return {c_series_wall_pressure, c_series_wall_pressure_x, c_series_wall_pressure_y, c_series_wall_pressure_z,
            c_series_virial_pressure};
}

View2D* NewPressurePage(wxWindow* parent) {
    View2D* page = new View2D(parent, -1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    page->SetAxisNames("Time (ps)", "Pressure (bar)");
    page->AddSeries(c_series_wall_pressure, "Grey: Walls", wxColour(150, 150, 150));
    RunningMean* mean = new RunningMean(c_series_wall_pressure);
    const wxPen pen(*wxBLACK, 2, wxPENSTYLE_SOLID);
    mean->SetPen(pen);
    mean->SetContinuity(true);
    page->m_plot->AddLayer(mean);
    page->m_plot->AddLegend("Black: Walls, running average", pen);
    page->AddSeries(c_series_virial_pressure, "Blue: Virial", wxColour(0, 0, 255));
    return page;
}
