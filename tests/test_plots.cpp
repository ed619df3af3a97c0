// The chart kit and the plot pages: tick steps and labels, empty and filled series drawn off
// screen and read back, view keeping and fitting, the Fit command, the series assertion, and
// redraws racing the run thread's appends (meant to be run under ThreadSanitizer too).
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <fstream>
#include <unistd.h>
#include <vector>
#include <wx/frame.h>
#include "Engine/plotter.h"
#include "View/View2D.h"
#include "View/energy_page.h"
#include "View/plot_export.h"
#include "View/chart.h"
#include "wx_test_env.h"

namespace {

const wxSize c_size(600, 400);

struct Px {
    int r, g, b;
};

Px At(const wxImage& img, int x, int y) { return Px{img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)}; }

// Line pixels of a series colour. Anti-aliasing blends edges with the white plot area, so a
// 2-pixel line has a core that keeps the colour to within a few levels, and edge pixels that
// move towards white along the line (1, 1, 1) direction.
bool IsRed(const Px& p) { return p.r > 200 && p.g < 60 && p.b < 60; }
bool IsBlack(const Px& p) { return p.r < 40 && p.g < 40 && p.b < 40; }
bool IsBlue(const Px& p) { return p.b > 200 && p.r < 60 && p.g < 60; }
bool IsDarkGreen(const Px& p) { return p.g > 100 && p.r < 60 && p.b < 60; }
bool IsGrey(const Px& p) { return p.r > 100 && p.r < 160 && std::abs(p.r - p.g) < 12 && std::abs(p.r - p.b) < 12; }

// A colour found in a small square round (x, y): a line drawn through a point covers the pixel
// that contains it or a neighbour of it.
template <class Pred>
bool Near(const wxImage& img, double x, double y, Pred pred, int r = 1) {
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int px = int(std::floor(x)) + dx, py = int(std::floor(y)) + dy;
            if (px >= 0 && py >= 0 && px < img.GetWidth() && py < img.GetHeight() && pred(At(img, px, py)))
                return true;
        }
    return false;
}

template <class Pred>
int Count(const wxImage& img, const wxRect& r, Pred pred) {
    int n = 0;
    for (int y = r.GetTop(); y <= r.GetBottom(); ++y)
        for (int x = r.GetLeft(); x <= r.GetRight(); ++x) n += pred(At(img, x, y));
    return n;
}

DataPlot* DataLayer(mpWindow* w, int k) {
    int seen = 0;
    for (size_t i = 0; i < w->CountLayers(); ++i)
        if (DataPlot* d = dynamic_cast<DataPlot*>(w->GetLayer(i)))
            if (seen++ == k) return d;
    return nullptr;
}

class PlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        Plotter::Resize(c_series_count);
        Plotter::ResetSeries();
        frame = new wxFrame(nullptr, -1, wxT("plots test"));
        temp = new View2D(frame, -1, wxDefaultPosition, c_size, wxTAB_TRAVERSAL);
        temp->AddSeries(c_series_trans_temperature, "Black: Trans. Temperature");
        temp->AddSeries(c_series_rot_temperature, "Red:   Rot.   Temperature");
        frame->SetClientSize(c_size);
        frame->Show();
        ASSERT_TRUE(wxtest::PumpUntil([&] { return temp->m_plot->IsShownOnScreen(); }));
        wxtest::Pump(0.05);
    }
    void TearDown() override {
        frame->Destroy();
        wxtest::Pump(0.05);
        Plotter::ResetSeries();
    }
    wxFrame* frame = nullptr;
    View2D* temp = nullptr;
};

} // namespace

TEST(ChartTicks, NiceStepsAndBounds) {
    struct Case {
        double lo, hi;
        int max_ticks;
        double step;
        std::vector<double> ticks;
    };
    const Case cases[] = {
        {0, 1, 5, 0.2, {0, 0.2, 0.4, 0.6, 0.8, 1.0}},
        {0, 99.9, 10, 10, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
        {-3.7, 12.1, 6, 5, {0, 5, 10}},
        {-3.7, 12.1, 4, 5, {0, 5, 10}},
        {290, 310, 4, 5, {290, 295, 300, 305, 310}},
        {1e6, 3e6, 4, 5e5, {1e6, 1.5e6, 2e6, 2.5e6, 3e6}},
        {0.001, 0.0013, 3, 1e-4, {0.001, 0.0011, 0.0012, 0.0013}},
        {-1, -0.5, 5, 0.1, {-1, -0.9, -0.8, -0.7, -0.6, -0.5}},
    };
    for (const Case& c : cases) {
        double step = 0;
        const std::vector<double> t = mpTicks(c.lo, c.hi, c.max_ticks, &step);
        EXPECT_NEAR(step, c.step, c.step * 1e-12) << c.lo << " " << c.hi;
        ASSERT_EQ(t.size(), c.ticks.size()) << c.lo << " " << c.hi;
        for (size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], c.ticks[i], c.step * 1e-9);
        EXPECT_LE(int(t.size()), c.max_ticks + 1);
    }
    double step = 1;
    EXPECT_TRUE(mpTicks(2, 2, 5, &step).empty());
    EXPECT_EQ(step, 0);
    EXPECT_TRUE(mpTicks(0, NAN, 5, &step).empty());
    EXPECT_TRUE(mpTicks(5, 1, 5, &step).empty());
}

TEST(ChartTicks, Labels) {
    struct Case {
        double v, step;
        const char* text;
    };
    const Case cases[] = {
        {0.2 * 3, 0.2, "0.6"},       // 0.6000000000000001
        {-1e-17, 0.1, "0.0"},        // never "-0.0"
        {-0.04, 0.1, "0.0"},
        {-1e-14, 1, "0"},
        {300, 50, "300"},
        {1.5, 0.5, "1.5"},
        {0.0012, 1e-4, "0.0012"},
        {2.5e6, 5e5, "2.5e+06"},
        {-20, 5, "-20"},
    };
    for (const Case& c : cases) EXPECT_EQ(mpTickLabel(c.v, c.step), wxString(c.text)) << c.v;
}

TEST(DataPlotLayer, SequenceAndBoundsOverGivenVectors) {
    const std::vector<float> xs = {3, 1, 2}, ys = {-1, 5, 4};
    DataPlot d(wxEmptyString, xs, ys);
    double x = 0, y = 0;
    d.Rewind();
    std::vector<double> got;
    while (d.GetNextXY(x, y)) got.push_back(x * 10 + y);
    EXPECT_EQ(got, (std::vector<double>{29, 15, 24}));
    EXPECT_EQ(d.GetMinX(), 1);
    EXPECT_EQ(d.GetMaxX(), 3);
    EXPECT_EQ(d.GetMinY(), -1);
    EXPECT_EQ(d.GetMaxY(), 5);
    const std::vector<float> empty;
    DataPlot e(wxEmptyString, empty, empty);
    e.Rewind();
    EXPECT_FALSE(e.GetNextXY(x, y));
    EXPECT_EQ(e.GetMinX(), 0);
    EXPECT_EQ(e.GetMaxY(), 0);
    // A y vector shorter than x ends the sequence instead of being read past its end.
    const std::vector<float> short_y = {7};
    DataPlot s(wxEmptyString, xs, short_y);
    s.Rewind();
    EXPECT_TRUE(s.GetNextXY(x, y));
    EXPECT_FALSE(s.GetNextXY(x, y));
}

TEST_F(PlotTest, PagesHaveAxesDataLayersAndALegend) {
    // x axis, y axis, then a data layer per series; a legend entry per series, in its pen.
    ASSERT_EQ(temp->m_plot->CountLayers(), 4u);
    EXPECT_NE(dynamic_cast<mpScaleX*>(temp->m_plot->GetLayer(0)), nullptr);
    EXPECT_NE(dynamic_cast<mpScaleY*>(temp->m_plot->GetLayer(1)), nullptr);
    const std::vector<mpLegendEntry>& legend = temp->m_plot->GetLegend();
    ASSERT_EQ(legend.size(), 2u);
    for (int n = 0; n < 2; ++n) {
        DataPlot* d = dynamic_cast<DataPlot*>(temp->m_plot->GetLayer(2 + n));
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->GetContinuity());
        EXPECT_EQ(d->GetPen().GetWidth(), 2);
        EXPECT_EQ(d->GetPen().GetColour(), n == 0 ? *wxBLACK : *wxRED);
        EXPECT_EQ(legend[size_t(n)].pen.GetColour(), d->GetPen().GetColour());
    }
    EXPECT_EQ(legend[0].name, wxT("Black: Trans. Temperature"));
    EXPECT_EQ(legend[1].name, wxT("Red:   Rot.   Temperature"));
}

TEST_F(PlotTest, EmptySeriesShowOnlyAxesAndLegends) {
    mpWindow* w = temp->m_plot;
    w->UpdateAll();
    EXPECT_EQ(w->GetBBoxMinX(), 0);
    EXPECT_EQ(w->GetBBoxMaxX(), 0);
    EXPECT_EQ(w->GetBBoxMinY(), 0);
    EXPECT_EQ(w->GetBBoxMaxY(), 0);
    const wxImage img = w->RenderImage(c_size);
    const wxRect2DDouble a = w->PlotAreaFor(c_size);
    // No line in the plot area; each legend entry, above it, in its colour.
    const wxRect area(int(a.m_x), int(a.m_y), int(a.m_width), int(a.m_height));
    EXPECT_EQ(Count(img, area, IsRed), 0);
    EXPECT_EQ(Count(img, area, IsBlack), 0);
    const std::vector<wxRect2DDouble> legend = w->LegendRects(c_size);
    ASSERT_EQ(legend.size(), 2u);
    auto pixels = [](const wxRect2DDouble& r) { return wxRect(int(r.m_x), int(r.m_y), int(r.m_width), int(r.m_height)); };
    EXPECT_GT(Count(img, pixels(legend[0]), IsBlack), 20) << "the black legend";
    EXPECT_GT(Count(img, pixels(legend[1]), IsRed), 20) << "the red legend";
    // The x axis line at y = 0 (the middle of the initial view), in the axis grey.
    const Px axis = At(img, int(a.m_x + a.m_width * 0.7), int(std::floor(w->y2p(0))));
    EXPECT_LT(axis.r, 140);
    EXPECT_NEAR(axis.r, axis.b - 19, 12);  // bluish grey (96, 103, 115)
}

TEST_F(PlotTest, SeriesDrawsJoinedSegmentsInItsColour) {
    const int n = 12;
    for (int i = 0; i < n; ++i) {
        Plotter::Add(c_series_trans_temperature, float(i), float(300 + 10 * std::sin(i)));
        Plotter::Add(c_series_rot_temperature, float(i), float(250 + 20 * (i % 3)));
    }
    mpWindow* w = temp->m_plot;
    w->Fit();
    float top = 290;
    for (int i = 0; i < n; ++i) top = std::max(top, float(300 + 10 * std::sin(i)));
    EXPECT_EQ(w->GetBBoxMinX(), 0);
    EXPECT_EQ(w->GetBBoxMaxX(), n - 1);
    EXPECT_EQ(w->GetBBoxMinY(), 250);
    EXPECT_EQ(w->GetBBoxMaxY(), top);
    const wxImage img = w->RenderImage(c_size);
    const wxRect2DDouble a = w->GetPlotArea();
    for (int k = 0; k < 2; ++k) {
        DataPlot* d = DataLayer(w, k);
        ASSERT_NE(d, nullptr);
        const std::vector<wxPoint2DDouble> pts = d->ScreenPoints(*w);
        ASSERT_EQ(int(pts.size()), n);  // n points, n - 1 segments
        for (const wxPoint2DDouble& p : pts) EXPECT_TRUE(a.Contains(p)) << "Fit shows every point";
        // The middle of every segment carries the series colour.
        for (int i = 0; i + 1 < n; ++i) {
            const double mx = (pts[i].m_x + pts[i + 1].m_x) / 2, my = (pts[i].m_y + pts[i + 1].m_y) / 2;
            if (k == 0) {
                EXPECT_TRUE(Near(img, mx, my, IsBlack)) << "black segment " << i;
            } else {
                EXPECT_TRUE(Near(img, mx, my, IsRed)) << "red segment " << i;
            }
        }
    }
}

TEST_F(PlotTest, DistanceChartDrawsSeriesTwoInBlue) {
    View2D* dist = new View2D(frame, -1, wxDefaultPosition, c_size, 0);
    dist->AddSeries(c_series_distance, "Distribution");
    std::vector<float> x(1000), y(1000);
    for (int i = 0; i < 1000; ++i) {
        x[i] = float(i * 0.1);
        y[i] = float(std::exp(-(x[i] - 30) * (x[i] - 30) / 50) * 400);
    }
    Plotter::Set(2, x, y);
    dist->m_plot->Fit();
    const wxImage img = dist->m_plot->RenderImage(c_size);
    DataPlot* d = DataLayer(dist->m_plot, 0);
    ASSERT_NE(d, nullptr);
    const std::vector<wxPoint2DDouble> pts = d->ScreenPoints(*dist->m_plot);
    ASSERT_EQ(pts.size(), 1000u);
    for (int i : {0, 250, 290, 300, 310, 500, 998}) EXPECT_TRUE(Near(img, pts[i].m_x, pts[i].m_y, IsBlue)) << i;
    // Nothing of the temperature page leaks onto this one.
    EXPECT_EQ(Count(img, wxRect(wxPoint(0, 0), c_size), IsRed), 0);
}

TEST_F(PlotTest, UpdateAllKeepsTheViewAndFitShowsTheData) {
    mpWindow* w = temp->m_plot;
    w->SetView(0, 10, 0, 100);
    Plotter::Add(c_series_trans_temperature, 50, 1000);
    Plotter::Add(c_series_trans_temperature, 60, 2000);
    w->UpdateAll();
    EXPECT_EQ(w->GetXmin(), 0);
    EXPECT_EQ(w->GetXmax(), 10);
    EXPECT_EQ(w->GetYmax(), 100);
    EXPECT_EQ(w->GetBBoxMaxX(), 60);
    EXPECT_EQ(w->GetBBoxMaxY(), 2000);
    // The Fit command of the page (id 2000) fits the chart to the data.
    wxCommandEvent fit(wxEVT_MENU, mpID_FIT);
    temp->GetEventHandler()->ProcessEvent(fit);
    EXPECT_LE(w->GetXmin(), 50);
    EXPECT_GE(w->GetXmax(), 60);
    EXPECT_LE(w->GetYmin(), 1000);
    EXPECT_GE(w->GetYmax(), 2000);
    EXPECT_LT(w->GetXmax() - w->GetXmin(), 10 * 1.2) << "a fit, not just a wider view";
    // The chart's own menu command does the same.
    w->SetView(-5, 5, -5, 5);
    wxCommandEvent fit2(wxEVT_MENU, mpID_FIT);
    w->GetEventHandler()->ProcessEvent(fit2);
    EXPECT_LE(w->GetXmin(), 50);
    EXPECT_GE(w->GetYmax(), 2000);
    // Fitting a single point (an empty box) still gives a usable view around it.
    Plotter::ResetSeries();
    Plotter::Add(c_series_trans_temperature, 5, 300);
    w->Fit();
    EXPECT_LT(w->GetXmin(), 5);
    EXPECT_GT(w->GetXmax(), 5);
    EXPECT_LT(w->GetYmin(), 300);
    EXPECT_GT(w->GetYmax(), 300);
}

// A chart follows its data until the user takes over the view, and again after a Fit.
TEST_F(PlotTest, FollowsDataUntilTheViewIsChanged) {
    mpWindow* w = temp->m_plot;
    EXPECT_TRUE(w->IsFollowingData());
    Plotter::Add(c_series_trans_temperature, 1, 300);
    Plotter::Add(c_series_trans_temperature, 2, 310);
    w->UpdateAll();
    EXPECT_LE(w->GetXmin(), 1);
    EXPECT_GE(w->GetXmax(), 2);
    EXPECT_LE(w->GetYmin(), 300);
    EXPECT_GE(w->GetYmax(), 310);
    Plotter::Add(c_series_trans_temperature, 8, 400);
    w->UpdateAll();
    EXPECT_GE(w->GetXmax(), 8);
    EXPECT_GE(w->GetYmax(), 400);
    w->Zoom(2.0, 100, 100);  // the user zooms: the view stays where the user put it
    EXPECT_FALSE(w->IsFollowingData());
    const double xmax = w->GetXmax();
    Plotter::Add(c_series_trans_temperature, 20, 500);
    w->UpdateAll();
    EXPECT_EQ(w->GetXmax(), xmax);
    w->Fit();
    EXPECT_TRUE(w->IsFollowingData());
    EXPECT_GE(w->GetXmax(), 20);
}

TEST_F(PlotTest, ResetEmptiesEverySeries) {
    Plotter::Add(c_series_trans_temperature, 1, 2);
    Plotter::Add(c_series_rot_temperature, 1, 2);
    Plotter::Set(c_series_distance, {1, 2}, {3, 4});
    Plotter::Add(c_series_total_energy, 1, 2);
    temp->Reset();
    for (int id = 0; id < c_series_count; ++id) {
        std::vector<float> x, y;
        ASSERT_TRUE(Plotter::Snapshot(id, x, y));
        EXPECT_TRUE(x.empty() && y.empty());
    }
    ASSERT_EQ(Plotter::m_series.size(), size_t(c_series_count));
    temp->m_plot->UpdateAll();
    EXPECT_EQ(temp->m_plot->GetBBoxMaxX(), 0);
}

TEST_F(PlotTest, AddSeriesBeyondTheStoreStops) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(temp->AddSeries(c_series_count, "none"), "n < Plotter::m_series.size\\(\\)");
    EXPECT_DEATH(temp->AddSeries(-1, "none"), "n < Plotter::m_series.size\\(\\)");
}

// The run thread appends while the GUI repaints the live window and draws off screen.
TEST_F(PlotTest, RedrawWhileAnotherThreadAppends) {
    View2D* dist = new View2D(frame, -1, wxDefaultPosition, c_size, 0);
    dist->AddSeries(c_series_distance, "Distribution");
    temp->m_plot->SetView(0, 20000, -2, 2);
    const int c_points = 20000;
    std::atomic<bool> done(false), started(false);
    std::thread writer([&] {
        while (!started) std::this_thread::yield();
        std::vector<float> bins(1000), counts(1000);
        for (int i = 0; i < 1000; ++i) bins[i] = float(i * 0.1);
        for (int i = 0; i < c_points; ++i) {
            Plotter::Add(c_series_trans_temperature, float(i), std::sin(i * 0.01f));
            Plotter::Add(c_series_rot_temperature, float(i), std::cos(i * 0.01f));
            if (i % 50 == 0) {
                for (int b = 0; b < 1000; ++b) counts[b] = float((b * 7 + i) % 100);
                Plotter::Set(2, bins, counts);
            }
            // Give the GUI loop room to interleave with the appends.
            if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        done = true;
    });
    int passes = 0;
    while (!done || passes < 3) {
        temp->m_plot->UpdateAll();
        temp->m_plot->Update();  // paints now, from a fresh copy
        dist->m_plot->Fit();
        dist->m_plot->Update();
        if (passes % 10 == 0) temp->m_plot->RenderImage(wxSize(300, 200));
        while (wxTheApp->Pending()) wxTheApp->Dispatch();
        ++passes;
        started = true;
    }
    writer.join();
    temp->m_plot->UpdateAll();
    DataPlot* d0 = DataLayer(temp->m_plot, 0);
    DataPlot* d1 = DataLayer(temp->m_plot, 1);
    ASSERT_TRUE(d0 && d1);
    EXPECT_EQ(d0->m_xs->size(), size_t(c_points));
    EXPECT_EQ(d1->m_ys->size(), size_t(c_points));
    EXPECT_EQ(temp->m_plot->GetBBoxMaxX(), c_points - 1);
    EXPECT_GE(passes, 3);
}

// A plot's menu offers its data and its picture; both files appear whole where asked, and a place
// that cannot be written is reported, not left half-written.
TEST_F(PlotTest, PlotDataAndPictureExport) {
    AddPlotExport(temp, {c_series_trans_temperature, c_series_rot_temperature});
    wxMenu& menu = temp->m_plot->GetPopup();
    EXPECT_NE(menu.FindItem("Export data (CSV)..."), wxNOT_FOUND);
    EXPECT_NE(menu.FindItem("Save image (PNG)..."), wxNOT_FOUND);
    for (int i = 0; i < 20; ++i) Plotter::Add(c_series_trans_temperature, 0.1f * float(i), 300.0f + float(i));
    for (int i = 0; i < 20; ++i) Plotter::Add(c_series_rot_temperature, 0.1f * float(i), 200.0f);
    temp->m_plot->Fit();

    char tmpl[] = "/tmp/corvane_plotXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir(tmpl);
    EXPECT_EQ(ExportSeriesCsv(dir + "/t.csv", {c_series_trans_temperature, c_series_rot_temperature}), "");
    std::ifstream csv(dir + "/t.csv");
    std::string header, first;
    std::getline(csv, header);
    std::getline(csv, first);
    EXPECT_EQ(header, "time_ps,trans_temperature_K,rot_temperature_K");
    EXPECT_EQ(first, "0,300,200");

    EXPECT_EQ(SavePlotImage(temp, dir + "/t.png"), "");
    wxImage png;
    ASSERT_TRUE(png.LoadFile(wxString::FromUTF8((dir + "/t.png").c_str()), wxBITMAP_TYPE_PNG));
    EXPECT_EQ(png.GetSize(), temp->m_plot->GetClientSize());
    // The picture shows the black translational line somewhere in the plot area.
    EXPECT_GT(Count(png, wxRect(wxPoint(0, 0), png.GetSize()),
                    [](const Px& p) { return p.r < 40 && p.g < 40 && p.b < 40; }),
              20);

    const std::string nowhere = dir + "/no/such/dir/t.csv";
    EXPECT_EQ(ExportSeriesCsv(nowhere, {c_series_trans_temperature}).rfind(nowhere + ": cannot be written (", 0), 0u);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// Every page names its axes with the quantity and its unit (the frame names the temperature and
// distance pages as here, the Energy page names its own), and both names are drawn.
TEST_F(PlotTest, PagesNameTheirAxes) {
    View2D* dist = new View2D(frame, -1, wxDefaultPosition, c_size, 0);
    dist->AddSeries(c_series_distance, "Distribution");
    temp->SetAxisNames("Time (ps)", "Temperature (K)");
    dist->SetAxisNames("Distance (A)", "Pairs");
    View2D* energy = NewEnergyPage(frame);
    struct Case {
        View2D* page;
        const char *x, *y;
    };
    const Case cases[] = {{temp, "Time (ps)", "Temperature (K)"},
                          {dist, "Distance (A)", "Pairs"},
                          {energy, "Time (ps)", "Energy (kJ/mol, whole system)"}};
    for (const Case& c : cases) {
        mpWindow* w = c.page->m_plot;
        EXPECT_EQ(w->GetLayer(0)->GetName(), wxString(c.x));
        EXPECT_EQ(w->GetLayer(1)->GetName(), wxString(c.y));
        // Each name changes the picture: it differs from the one without that name.
        const wxImage named = w->RenderImage(c_size);
        auto differing = [&](const wxImage& other) {
            int n = 0;
            for (int y = 0; y < c_size.y; ++y)
                for (int x = 0; x < c_size.x; ++x) {
                    const Px a = At(named, x, y), b = At(other, x, y);
                    n += a.r != b.r || a.g != b.g || a.b != b.b;
                }
            return n;
        };
        c.page->SetAxisNames(wxEmptyString, c.y);
        EXPECT_GT(differing(w->RenderImage(c_size)), 30) << c.x;
        c.page->SetAxisNames(c.x, wxEmptyString);
        EXPECT_GT(differing(w->RenderImage(c_size)), 30) << c.y;
        c.page->SetAxisNames(c.x, c.y);
    }
}

namespace {

// A run's worth of samples on the temperature and energy series: n points over t_end ps.
void AddRun(double t_end, int n, double level) {
    for (int i = 0; i < n; ++i) {
        const float t = float(t_end * i / (n - 1));
        const float wiggle = float(1 + 0.01 * std::sin(i));
        Plotter::Add(c_series_trans_temperature, t, float(level / 6) * wiggle);
        Plotter::Add(c_series_trans_kinetic, t, float(level) * wiggle);
        Plotter::Add(c_series_potential, t, float(-2 * level) * wiggle);
        Plotter::Add(c_series_total_energy, t, float(-level));
    }
}

} // namespace

// After the store is emptied for another setup (or Revert), the pages show the new run, or an
// empty range before it has data, never the old run's range: also a page the user had zoomed, a
// page not on screen, and when the store was emptied without the pages being told (their next
// paint notices).
TEST_F(PlotTest, ResetPagesFitTheNewRun) {
    View2D* energy = NewEnergyPage(frame);
    struct Case {
        const char* how;
        bool zoomed;
        bool pages_told;
    };
    const Case cases[] = {{"following", false, true}, {"zoomed", true, true}, {"zoomed, store emptied alone", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        AddRun(800, 400, 1900);
        for (View2D* page : {temp, energy}) {
            page->m_plot->UpdateAll();
            ASSERT_GE(page->m_plot->GetXmax(), 800);
            if (c.zoomed) page->m_plot->Zoom(1.5, 300, 200);
        }
        if (c.pages_told) {
            View2D::Reset();
            for (View2D* page : {temp, energy}) {
                // At once, before the new run has data: an empty range.
                EXPECT_TRUE(page->m_plot->IsFollowingData());
                EXPECT_GE(page->m_plot->GetXmin(), -1.0);
                EXPECT_LE(page->m_plot->GetXmax(), 1.0);
            }
        } else {
            Plotter::ResetSeries();
        }
        AddRun(10, 50, 1500);
        for (View2D* page : {temp, energy}) {
            mpWindow* w = page->m_plot;
            if (c.pages_told)
                w->UpdateAll();  // the frame's timer tick
            else
                w->RenderImage(c_size);  // a paint
            EXPECT_NEAR(w->GetXmin(), 0, 0.5);
            EXPECT_NEAR(w->GetXmax(), 10, 0.5);
            EXPECT_LE(w->GetYmin(), page == energy ? -3000 : 250 * 0.99);
            EXPECT_GE(w->GetYmax(), page == energy ? 1500 : 250);
        }
        Plotter::ResetSeries();
    }
}

// The legend stands above the plot area, so it never hides a curve. For the energy curves of two
// typical runs (a crystal the thermostat heats and melts; water let go without one, the rotation
// handing heat to the translation), at the page's usual size and on a narrow page where the legend
// wraps onto more rows: no plotted point lies in a legend entry, the entries keep apart and
// inside the page, above the plot area, and each shows its colour.
TEST_F(PlotTest, LegendKeepsClearOfTheCurves) {
    View2D* energy = NewEnergyPage(frame);
    mpWindow* w = energy->m_plot;
    struct Run {
        const char* name;
        double trans0, trans1, rot0, rot1, pot0, pot1, tau_ps;
    };
    const Run runs[] = {{"argon melting under the thermostat", 0, 1900, 0, 0, -2100, -50, 8},
                        {"water without thermostat", 1000, 2200, 4200, 1500, -26500, -25000, 1}};
    bool (*const colours[])(const Px&) = {IsBlack, IsRed, IsBlue, IsDarkGreen, IsGrey};
    for (const Run& r : runs) {
        Plotter::ResetSeries();
        const int n = 600;
        for (int i = 0; i < n; ++i) {
            const double t = 10.0 * i / (n - 1), k = 1 - std::exp(-t / r.tau_ps), noise = 0.01 * std::sin(7.0 * i);
            const double trans = (r.trans0 + (r.trans1 - r.trans0) * k) * (1 + noise);
            const double rot = r.rot0 + (r.rot1 - r.rot0) * k;
            const double pot = (r.pot0 + (r.pot1 - r.pot0) * k) * (1 + noise);
            Plotter::Add(c_series_trans_kinetic, float(t), float(trans));
            Plotter::Add(c_series_rot_kinetic, float(t), float(rot));
            Plotter::Add(c_series_potential, float(t), float(pot));
            Plotter::Add(c_series_total_energy, float(t), float(trans + rot + pot));
        }
        w->Fit();
        for (const wxSize& size : {c_size, wxSize(300, 300)}) {
            SCOPED_TRACE(testing::Message() << r.name << ", " << size.x << " x " << size.y);
            const wxImage img = w->RenderImage(size);
            const wxRect2DDouble area = w->GetPlotArea();
            const std::vector<wxRect2DDouble> legend = w->LegendRects(size);
            ASSERT_EQ(legend.size(), 5u);  // the four energies and the external work
            for (size_t k = 0; k < legend.size(); ++k) {
                const wxRect2DDouble& e = legend[k];
                EXPECT_LE(e.GetBottom(), area.GetTop()) << k;
                EXPECT_GE(e.GetLeft(), 0) << k;
                EXPECT_LE(e.GetRight(), size.x) << k;
                EXPECT_GE(e.GetTop(), 0) << k;
                for (size_t j = 0; j < k; ++j) {
                    wxRect2DDouble both;
                    wxRect2DDouble::Intersect(e, legend[j], &both);
                    EXPECT_FALSE(both.m_width > 0 && both.m_height > 0) << k << " over " << j;
                }
                const wxRect px(int(e.m_x), int(e.m_y), int(e.m_width), int(e.m_height));
                EXPECT_GT(Count(img, px, colours[k]), 10) << "legend entry " << k;
            }
            if (size.x < c_size.x) {
                EXPECT_GT(legend.back().m_y, legend.front().m_y) << "wrapped onto another row";
            }
            for (int k = 0; k < 4; ++k) {
                DataPlot* d = DataLayer(w, k);
                ASSERT_NE(d, nullptr);
                const std::vector<wxPoint2DDouble> pts = d->ScreenPoints(*w);
                ASSERT_EQ(int(pts.size()), n);
                for (const wxPoint2DDouble& p : pts) {
                    ASSERT_TRUE(area.Contains(p)) << "Fit shows every point";
                    for (const wxRect2DDouble& e : legend) ASSERT_FALSE(e.Contains(p)) << "series " << k;
                }
            }
        }
    }
}
