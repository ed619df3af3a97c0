// A small chart kit: a chart window that stacks layers (axes, point sequences, text) over one
// data-to-pixel mapping, drawn anti-aliased through wxGraphicsContext.
#pragma once
#include <vector>
#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/geometry.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/pen.h>
#include <wx/window.h>

class wxGraphicsContext;
class mpWindow;

// Commands of the chart's pop-up menu.
enum { mpID_FIT = 2000, mpID_ZOOM_IN, mpID_ZOOM_OUT };

// Where an axis line stands: at the data origin (kept inside the plot area), or on the border.
enum mpAlign { mpALIGN_CENTER, mpALIGN_BORDER };

// Tick positions inside [lo, hi]: the multiples of a step of 1, 2 or 5 times a power of ten,
// the smallest such step that gives at most max_ticks intervals over the range. The step is
// returned through step (0 and no ticks for an empty or non-finite range).
std::vector<double> mpTicks(double lo, double hi, int max_ticks, double* step);
// The label of tick v: as many decimals as the step needs, no "-0"; %g for very large or small.
wxString mpTickLabel(double v, double step);

// A drawing layer. The window owns its layers and deletes them.
class mpLayer {
public:
    explicit mpLayer(const wxString& name = wxEmptyString);
    virtual ~mpLayer() {}

    // Whether the layer has data that contributes to the window's bounding box, and whether it
    // has any now (a layer without points does not stretch the box to its zeros).
    virtual bool HasBBox() const { return false; }
    virtual bool HasData() { return true; }
    virtual double GetMinX() { return 0; }
    virtual double GetMaxX() { return 0; }
    virtual double GetMinY() { return 0; }
    virtual double GetMaxY() { return 0; }
    // Pulls fresh data before the bounding box is computed and before every paint.
    virtual void UpdateData() {}
    // Whether the last UpdateData found fewer points than the one before: the data were emptied
    // for a new run, and the window goes back to following them.
    virtual bool StartedOver() const { return false; }
    // Draws what lies under every layer (grid lines), before any layer's Plot.
    virtual void PlotBackground(wxGraphicsContext&, const mpWindow&) {}
    // Draws the layer for the window's current view and plot area.
    virtual void Plot(wxGraphicsContext& gc, const mpWindow& w) = 0;

    const wxString& GetName() const { return m_name; }
    void SetName(const wxString& name) { m_name = name; }
    const wxPen& GetPen() const { return m_pen; }
    void SetPen(const wxPen& pen) { m_pen = pen; }
    const wxFont& GetFont() const { return m_font; }
    void SetFont(const wxFont& font) { m_font = font; }

protected:
    wxString m_name;
    wxPen m_pen;
    wxFont m_font;
};

// Horizontal axis: grid lines at the ticks, the axis line, tick marks, labels and its name.
class mpScaleX : public mpLayer {
public:
    explicit mpScaleX(const wxString& name = wxT("X"), mpAlign align = mpALIGN_CENTER, bool ticks = true);
    void PlotBackground(wxGraphicsContext& gc, const mpWindow& w) override;
    void Plot(wxGraphicsContext& gc, const mpWindow& w) override;

private:
    mpAlign m_align;
    bool m_ticks;
};

// Vertical axis, the same for y.
class mpScaleY : public mpLayer {
public:
    explicit mpScaleY(const wxString& name = wxT("Y"), mpAlign align = mpALIGN_CENTER, bool ticks = true);
    void PlotBackground(wxGraphicsContext& gc, const mpWindow& w) override;
    void Plot(wxGraphicsContext& gc, const mpWindow& w) override;

private:
    mpAlign m_align;
    bool m_ticks;
};

// A sequence of (x, y) points pulled through Rewind / GetNextXY, drawn with the layer's pen as
// joined line segments (continuous) or as dots.
class mpFXY : public mpLayer {
public:
    explicit mpFXY(const wxString& name = wxEmptyString);
    virtual void Rewind() = 0;
    virtual bool GetNextXY(double& x, double& y) = 0;
    bool HasBBox() const override { return true; }
    bool HasData() override;
    void SetContinuity(bool continuous) { m_continuous = continuous; }
    bool GetContinuity() const { return m_continuous; }
    void Plot(wxGraphicsContext& gc, const mpWindow& w) override;
    // The pixel positions of all points for the window's current view, in sequence order.
    std::vector<wxPoint2DDouble> ScreenPoints(const mpWindow& w);

protected:
    bool m_continuous;
};

// A text placed by percentages of the plot area: centred horizontally at x_percent of its width,
// its top at y_percent of its height from the top; drawn in the pen's colour.
class mpText : public mpLayer {
public:
    mpText(const wxString& name, int x_percent, int y_percent);
    void Plot(wxGraphicsContext& gc, const mpWindow& w) override;
    int GetXPercent() const { return m_x_percent; }
    int GetYPercent() const { return m_y_percent; }

private:
    int m_x_percent;
    int m_y_percent;
};

// A vertical line across the plot area at abscissa x, drawn in the pen's colour while shown and
// inside the view; it stretches no bounding box.
class mpMarkerX : public mpLayer {
public:
    mpMarkerX() {}
    void Plot(wxGraphicsContext& gc, const mpWindow& w) override;
    void Mark(bool shown, double x) {
        m_shown = shown;
        m_x = x;
    }
    bool Shown() const { return m_shown; }
    double X() const { return m_x; }

private:
    bool m_shown = false;
    double m_x = 0;
};

// One line of a window's legend: a short stroke of the series' pen, then its name in the pen's
// colour.
struct mpLegendEntry {
    wxString name;
    wxPen pen;
    double text_width, text_height;  // of the name, in the legend's font
};

class mpWindow : public wxWindow {
public:
    mpWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = 0);
    ~mpWindow() override;

    // Takes ownership of the layer. Repaints when refresh is set.
    bool AddLayer(mpLayer* layer, bool refresh = true);
    size_t CountLayers() const { return m_layers.size(); }
    mpLayer* GetLayer(size_t i) const { return m_layers[i]; }
    // Adds a legend entry after the others. The entries stand side by side in a band above the
    // plot area, in more rows when the window is too narrow for one; the plot area gives up the
    // band's height.
    void AddLegend(const wxString& name, const wxPen& pen);
    // Renames legend entry i (in the order added).
    void SetLegendName(size_t i, const wxString& name);
    const std::vector<mpLegendEntry>& GetLegend() const { return m_legend; }
    // Where each legend entry (stroke and name) is drawn on a surface of this size.
    std::vector<wxRect2DDouble> LegendRects(const wxSize& size) const;

    // Refreshes the layers' data and the bounding box, then repaints keeping the current view;
    // while the chart follows its data (from creation, again after every Fit, and when a layer's
    // data started over, until the view is set, zoomed or panned) the view is fitted to the data
    // instead.
    void UpdateAll();
    // Refreshes data and bounding box and shows the whole bounding box (with a small margin);
    // from then on the chart follows its data.
    void Fit();
    // Shows the given data rectangle; an empty range is widened around its value. The chart
    // keeps this view on later updates.
    void SetView(double xmin, double xmax, double ymin, double ymax);
    bool IsFollowingData() const { return m_follow_data; }
    // Zooms by factor (> 1 magnifies) about the pixel position (px, py).
    void Zoom(double factor, double px, double py);

    void EnableDoubleBuffer(bool enable) { m_double_buffer = enable; }
    // The right-button menu, for commands added beside the chart's own.
    wxMenu& GetPopup() { return m_popup; }
    bool IsDoubleBufferEnabled() const { return m_double_buffer; }

    // The view, in data units.
    double GetXmin() const { return m_xmin; }
    double GetXmax() const { return m_xmax; }
    double GetYmin() const { return m_ymin; }
    double GetYmax() const { return m_ymax; }
    // The bounding box of the point layers as of the last UpdateAll or Fit; all 0 without data.
    double GetBBoxMinX() const { return m_bb_minx; }
    double GetBBoxMaxX() const { return m_bb_maxx; }
    double GetBBoxMinY() const { return m_bb_miny; }
    double GetBBoxMaxY() const { return m_bb_maxy; }

    // The plot area (inside the margins that hold the tick labels and the legend) for a surface of
    // this size.
    wxRect2DDouble PlotAreaFor(const wxSize& size) const;
    // The plot area of the pass being drawn, or of the window's current size.
    const wxRect2DDouble& GetPlotArea() const { return m_area; }
    // The size of the surface of the pass being drawn.
    const wxSize& GetSurfaceSize() const { return m_surface; }
    // Data to pixel and back, for the current view and plot area.
    double x2p(double x) const;
    double y2p(double y) const;
    double p2x(double px) const;
    double p2y(double py) const;

    // Draws background, plot area and every layer onto gc for a surface of this size.
    void Render(wxGraphicsContext& gc, const wxSize& size);
    // The chart drawn off screen at the given size (layers' data refreshed first).
    wxImage RenderImage(const wxSize& size);

private:
    void UpdateBBox();
    // Refreshes every layer's data; when one started over, the view is fitted to the new data.
    void UpdateLayersData();
    // Shows the bounding box with Fit's margin and follows the data from then on (no repaint).
    void ShowBBox();
    // Sets the view (no repaint); false, keeping the view, for a rectangle that cannot be shown.
    bool PlaceView(double xmin, double xmax, double ymin, double ymax);
    // The legend's rows for a surface this wide: each entry's rectangle, and the band's height.
    std::vector<wxRect2DDouble> LegendLayout(double width, double* band_height) const;
    // The plot area of the window itself (an off-screen pass may have left another one).
    void AreaFromWindow();
    void OnPaint(wxPaintEvent& e);
    void OnSize(wxSizeEvent& e);
    void OnEraseBackground(wxEraseEvent& e);
    void OnMouseWheel(wxMouseEvent& e);
    void OnLeftDown(wxMouseEvent& e);
    void OnLeftUp(wxMouseEvent& e);
    void OnMotion(wxMouseEvent& e);
    void OnRightDown(wxMouseEvent& e);
    void OnFit(wxCommandEvent& e);
    void OnZoomIn(wxCommandEvent& e);
    void OnZoomOut(wxCommandEvent& e);

    std::vector<mpLayer*> m_layers;
    std::vector<mpLegendEntry> m_legend;
    wxFont m_legend_font;
    bool m_follow_data = true;
    double m_xmin, m_xmax, m_ymin, m_ymax;
    double m_bb_minx, m_bb_maxx, m_bb_miny, m_bb_maxy;
    wxRect2DDouble m_area;
    wxSize m_surface;
    bool m_double_buffer;
    wxBitmap m_buffer;
    wxMenu m_popup;
    wxPoint m_menu_pos;   // where the pop-up menu was opened (zoom centre)
    bool m_panning;
    wxPoint m_pan_start;  // pixel position of the last pan step

    wxDECLARE_EVENT_TABLE();
};
