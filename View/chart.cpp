/*
 * Draws 2-D line and point charts with wxGraphicsContext. An mpWindow owns a list of layers (axis
 * scales, XY series, text, a marker line), a view range in data units, and a plot area worked out
 * from the client size and the legend band. Each paint first asks the layers to update their data,
 * then Render fills the background, draws every layer's grid before any layer's data, and adds the
 * legend and the area border. The wheel zooms about the cursor, a left drag pans, and the
 * right-button menu offers Fit and zoom. After Fit the view follows the data; any zoom or pan
 * stops that until the next Fit.
 */
#include "View/chart.h"
#include <algorithm>
#include <cmath>
#include <memory>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/settings.h>

namespace {

// Look: a light window, a white plot area with a hairline border, a faint grid, grey axes.
const wxColour c_window_bg(246, 247, 249);
const wxColour c_area_bg(255, 255, 255);
const wxColour c_area_border(210, 214, 221);
const wxColour c_grid(232, 235, 240);
const wxColour c_axis(96, 103, 115);
const wxColour c_label(72, 78, 90);

// Margins around the plot area, in pixels: room for the tick labels left and below.
const double c_margin_left = 64, c_margin_right = 18, c_margin_top = 14, c_margin_bottom = 32;
// Wanted spacing of ticks, in pixels.
const double c_tick_spacing_x = 90, c_tick_spacing_y = 48;
const double c_tick_len = 4;
// Relative margin that Fit leaves around the data.
const double c_fit_pad_x = 0.03, c_fit_pad_y = 0.06;
// Pixel coordinates are kept within this range: cairo works in 24.8 fixed point.
const double c_pixel_limit = 1e6;
// The legend band: its left and top, the stroke before each name and the gap to the name, the
// gap between entries, the padding of a row round the text, and the room between the band and the
// plot area.
const double c_legend_left = 10, c_legend_top = 6, c_legend_stroke = 18, c_legend_stroke_gap = 5;
const double c_legend_entry_gap = 18, c_legend_row_pad = 4, c_legend_below = 6;

// The centre of a device pixel, so that one-pixel lines are crisp.
double Crisp(double v) { return std::floor(v) + 0.5; }

double ClampPixel(double v) { return std::max(-c_pixel_limit, std::min(c_pixel_limit, v)); }

wxFont TickFont(const wxFont& base) {
    wxFont f = base;
    // One point smaller than the base font, down to 8: a 9-point font becomes 8, and an 8-point
    // font stays 8.
    if (f.GetPointSize() > 8) f.SetPointSize(f.GetPointSize() - 1);
    return f;
}

wxFont NameFont(const wxFont& base) {
    wxFont f = base;
    f.SetWeight(wxFONTWEIGHT_BOLD);
    return f;
}

// Widens an empty or inverted range around its value.
void WidenRange(double& lo, double& hi) {
    if (hi < lo) std::swap(lo, hi);
    const double c = 0.5 * (lo + hi);
    // A zero or almost zero span is widened by 10 % of its centre on each side, or to ±1 around
    // zero: 5..5 becomes 4.5..5.5, and 0..0 becomes -1..1.
    if (hi - lo <= std::fabs(c) * 1e-12 || hi - lo <= 1e-300) {
        const double half = c != 0 ? std::fabs(c) * 0.1 : 1.0;
        lo = c - half;
        hi = c + half;
    }
}

} // namespace

// Ticks at 1, 2 or 5 times a power of ten. For example lo 0, hi 7.3 and 4 ticks give raw 1.825,
// mag 1, f 1.825 and step 2, so the ticks are 0, 2, 4 and 6. An empty, inverted or non-finite
// range returns no ticks and sets the step to 0.
std::vector<double> mpTicks(double lo, double hi, int max_ticks, double* step) {
    std::vector<double> ticks;
    if (step) *step = 0;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo) || max_ticks < 1) return ticks;
    const double raw = (hi - lo) / max_ticks;
    if (!std::isfinite(raw) || raw <= 0) return ticks;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / mag;
    // The tolerance keeps an exact 1, 2 or 5 (up to rounding of mag) from moving up a step.
    const double eps = 1e-9;
    const double s = (f <= 1 + eps ? 1 : f <= 2 + eps ? 2 : f <= 5 + eps ? 5 : 10) * mag;
    // Without eps, a lo that is a multiple of s up to rounding (such as 3.0000000000000004 steps)
    // would round up and lose its own tick.
    const double first = std::ceil(lo / s - eps) * s;
    // At most max_ticks + 2 values, whatever the rounding.
    for (int i = 0; i <= max_ticks + 1; ++i) {
        double v = first + i * s;
        if (v > hi + s * eps) break;
        // Exact zero instead of a rounding residue, so the label reads 0 and not something like
        // 1e-17.
        if (std::fabs(v) < s * eps) v = 0;
        ticks.push_back(v);
    }
    if (step) *step = s;
    return ticks;
}

// The precision follows the step. Step 0.5 gives one decimal (1.5), and step 20 gives none (40).
// Values of a million or more, and steps below 1e-4, use %g with just enough digits: v 2.5e6 with
// step 5e5 gives 2 digits, "2.5e+06".
wxString mpTickLabel(double v, double step) {
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(v)) return wxString::Format(wxT("%g"), v);
    if (std::fabs(v) < step * 1e-9) v = 0;
    if (std::fabs(v) >= 1e6 || step < 1e-4) {
        // Enough significant digits to tell neighbouring ticks apart.
        int digits = v == 0 ? 1 : int(std::ceil(std::log10(std::fabs(v) / step))) + 1;
        digits = std::max(1, std::min(15, digits));
        return wxString::Format(wxT("%.*g"), digits, v);
    }
    // The small bias keeps a power-of-ten step whose log10 lands just under the integer (0.01 as
    // -2.0000000000000004) from getting one decimal too many.
    const int decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
    wxString s = wxString::Format(wxT("%.*f"), decimals, v);
    // Rounding can leave "-0" or "-0.0" for a value that is zero to the shown precision.
    if (s.StartsWith(wxT("-")) && s.find_first_not_of(wxT("-0.")) == wxString::npos) s = s.Mid(1);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Layers

mpLayer::mpLayer(const wxString& name)
    : m_name(name), m_pen(*wxBLACK, 1, wxPENSTYLE_SOLID), m_font(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT)) {}

mpScaleX::mpScaleX(const wxString& name, mpAlign align, bool ticks) : mpLayer(name), m_align(align), m_ticks(ticks) {}

namespace {

// One tick wanted per 90 pixels of plot width, and at least one: a width of 400 asks mpTicks for
// 4.
std::vector<double> TicksX(const mpWindow& w, double* step) {
    return mpTicks(w.GetXmin(), w.GetXmax(), std::max(1, int(w.GetPlotArea().m_width / c_tick_spacing_x)), step);
}

std::vector<double> TicksY(const mpWindow& w, double* step) {
    return mpTicks(w.GetYmin(), w.GetYmax(), std::max(1, int(w.GetPlotArea().m_height / c_tick_spacing_y)), step);
}

} // namespace

// Vertical grid lines at the x ticks over the whole plot height. Crisp puts them on pixel centres.
void mpScaleX::PlotBackground(wxGraphicsContext& gc, const mpWindow& w) {
    const wxRect2DDouble& a = w.GetPlotArea();
    double step = 0;
    gc.SetPen(wxPen(c_grid, 1));
    for (double t : TicksX(w, &step)) {
        const double px = Crisp(w.x2p(t));
        gc.StrokeLine(px, a.GetTop(), px, a.GetBottom());
    }
}

void mpScaleX::Plot(wxGraphicsContext& gc, const mpWindow& w) {
    const wxRect2DDouble& a = w.GetPlotArea();
    double step = 0;
    const std::vector<double> ticks = TicksX(w, &step);

    // Centred: on the y = 0 line, clamped into the plot area when zero is off screen. Otherwise
    // along the bottom edge.
    double py = m_align == mpALIGN_CENTER ? w.y2p(0) : a.GetBottom();
    py = Crisp(std::max(a.GetTop(), std::min(a.GetBottom(), py)));
    gc.SetPen(wxPen(c_axis, 1));
    gc.StrokeLine(a.GetLeft(), py, a.GetRight(), py);

    gc.SetFont(TickFont(m_font), c_label);
    const double surface_bottom = w.GetSurfaceSize().y;
    // Starts far left, so the first label is always drawn. A skipped label does not move it, so
    // the next label is checked against the last one drawn.
    double last_right = -1e300;
    for (double t : ticks) {
        const double px = Crisp(w.x2p(t));
        if (m_ticks) gc.StrokeLine(px, py, px, py + c_tick_len);
        const wxString label = mpTickLabel(t, step);
        double tw = 0, th = 0;
        gc.GetTextExtent(label, &tw, &th);
        // The origin's label moves right of a vertical axis standing on it.
        const bool at_origin = t == 0 && w.GetXmin() < 0 && w.GetXmax() > 0;
        const double left = at_origin ? px + 4 : px - tw / 2;
        if (left < last_right + 4) continue;  // never let labels overlap
        // Below the axis line; above it when the line runs along the bottom of the surface.
        double top = py + c_tick_len + 2;
        // Labels that would straddle the bottom border of the plot area move below it.
        if (top < a.GetBottom() && top + th > a.GetBottom()) top = a.GetBottom() + c_tick_len + 2;
        // When the label would run off the bottom of the surface, it goes above the axis line
        // instead.
        if (top + th > surface_bottom) top = py - c_tick_len - 2 - th;
        gc.DrawText(label, left, top);
        last_right = left + tw;
    }

    gc.SetFont(NameFont(m_font), c_axis);
    double nw = 0, nh = 0;
    gc.GetTextExtent(m_name, &nw, &nh);
    // The axis name sits at the right end just above the line, or below it when above would leave
    // the plot area.
    double ny = py - nh - 3;
    if (ny < a.GetTop()) ny = py + 3;
    gc.DrawText(m_name, a.GetRight() - nw - 4, ny);
}

mpScaleY::mpScaleY(const wxString& name, mpAlign align, bool ticks) : mpLayer(name), m_align(align), m_ticks(ticks) {}

// Horizontal grid lines at the y ticks across the whole plot width.
void mpScaleY::PlotBackground(wxGraphicsContext& gc, const mpWindow& w) {
    const wxRect2DDouble& a = w.GetPlotArea();
    double step = 0;
    gc.SetPen(wxPen(c_grid, 1));
    for (double t : TicksY(w, &step)) {
        const double py = Crisp(w.y2p(t));
        gc.StrokeLine(a.GetLeft(), py, a.GetRight(), py);
    }
}

void mpScaleY::Plot(wxGraphicsContext& gc, const mpWindow& w) {
    const wxRect2DDouble& a = w.GetPlotArea();
    double step = 0;
    const std::vector<double> ticks = TicksY(w, &step);

    // Centred: on the x = 0 line, clamped into the area. Otherwise the left edge.
    double px = m_align == mpALIGN_CENTER ? w.x2p(0) : a.GetLeft();
    px = Crisp(std::max(a.GetLeft(), std::min(a.GetRight(), px)));
    gc.SetPen(wxPen(c_axis, 1));
    gc.StrokeLine(px, a.GetTop(), px, a.GetBottom());

    gc.SetFont(TickFont(m_font), c_label);
    // Ticks come in rising values, which means rising up the screen. A label is skipped when its
    // bottom would be within 2 pixels of the top of the last label drawn.
    double last_top = 1e300;
    for (double t : ticks) {
        const double py = Crisp(w.y2p(t));
        if (m_ticks) gc.StrokeLine(px - c_tick_len, py, px, py);
        const wxString label = mpTickLabel(t, step);
        double tw = 0, th = 0;
        gc.GetTextExtent(label, &tw, &th);
        const double top = py - th / 2;
        if (top + th > last_top - 2) continue;  // ticks run bottom-up; keep labels apart
        // Left of the axis line; right of it when there is no room on the left.
        double left = px - c_tick_len - 3 - tw;
        // Labels that would straddle the left border of the plot area move left of it.
        if (left < a.GetLeft() && left + tw > a.GetLeft() - 2) left = a.GetLeft() - c_tick_len - 3 - tw;
        // Less than 2 pixels from the surface's left edge: the label moves right of the axis line.
        if (left < 2) left = px + c_tick_len + 3;
        gc.DrawText(label, left, top);
        last_top = top;
    }

    gc.SetFont(NameFont(m_font), c_axis);
    double nw = 0, nh = 0;
    gc.GetTextExtent(m_name, &nw, &nh);
    // The name goes right of the axis line near the top, or left of it when it would pass the
    // area's right edge.
    double nx = px + 5;
    if (nx + nw > a.GetRight()) nx = px - nw - 5;
    gc.DrawText(m_name, nx, a.GetTop() + 2);
}

// Points are drawn as dots until m_continuous is set.
mpFXY::mpFXY(const wxString& name) : mpLayer(name), m_continuous(false) {}

// Rewinds the layer and reads one point, which leaves the layer part-way through its data. Readers
// must Rewind first, as ScreenPoints does.
bool mpFXY::HasData() {
    Rewind();
    double x = 0, y = 0;
    return GetNextXY(x, y);
}

std::vector<wxPoint2DDouble> mpFXY::ScreenPoints(const mpWindow& w) {
    std::vector<wxPoint2DDouble> pts;
    Rewind();
    double x = 0, y = 0;
    while (GetNextXY(x, y)) {
        // A non-finite point cannot be placed; it would also put cairo into its error state.
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        // Clamped to ±1e6 pixels, so points far outside the view stay within cairo's range.
        pts.push_back(wxPoint2DDouble(ClampPixel(w.x2p(x)), ClampPixel(w.y2p(y))));
    }
    return pts;
}

namespace {

// Long lines have many points per pixel column. Consecutive points in one column are reduced to
// the first, the lowest, the highest and the last, which draws the same pixels.
std::vector<wxPoint2DDouble> ReduceColumns(const std::vector<wxPoint2DDouble>& pts) {
    std::vector<wxPoint2DDouble> out;
    out.reserve(pts.size() / 2);
    size_t i = 0;
    while (i < pts.size()) {
        // A run is the consecutive points whose x falls in one pixel column. The line may come
        // back to the same column later, and that starts a new run.
        const double col = std::floor(pts[i].m_x);
        size_t j = i, lo = i, hi = i;
        while (j < pts.size() && std::floor(pts[j].m_x) == col) {
            if (pts[j].m_y < pts[lo].m_y) lo = j;
            if (pts[j].m_y > pts[hi].m_y) hi = j;
            ++j;
        }
        // Runs of up to four points are kept as they are. Ten points in one column shrink to four.
        if (j - i <= 4) {
            out.insert(out.end(), pts.begin() + i, pts.begin() + j);
        } else {
            out.push_back(pts[i]);
            // The extremes keep the order they had in the run, so the path visits them in
            // sequence.
            out.push_back(pts[std::min(lo, hi)]);
            out.push_back(pts[std::max(lo, hi)]);
            out.push_back(pts[j - 1]);
        }
        i = j;
    }
    return out;
}

} // namespace

void mpFXY::Plot(wxGraphicsContext& gc, const mpWindow& w) {
    std::vector<wxPoint2DDouble> pts = ScreenPoints(w);
    if (pts.empty()) return;
    const wxRect2DDouble& a = w.GetPlotArea();
    // Nothing is drawn outside the plot area. ResetClip at the end lets later layers draw
    // anywhere.
    gc.Clip(a.m_x, a.m_y, a.m_width, a.m_height);
    if (m_continuous && pts.size() >= 2) {
        // Reduced only beyond four points per pixel of width on average: more than 2000 points in
        // a 500-pixel area.
        if (pts.size() > size_t(4 * a.m_width)) pts = ReduceColumns(pts);
        wxPen pen = m_pen;
        pen.SetJoin(wxJOIN_ROUND);
        pen.SetCap(wxCAP_ROUND);
        gc.SetPen(pen);
        gc.StrokeLines(pts.size(), pts.data());
    } else {
        gc.SetPen(*wxTRANSPARENT_PEN);
        gc.SetBrush(wxBrush(m_pen.GetColour()));
        // The dot radius is the pen width, and at least 1.5 pixels, so thin pens still leave
        // visible dots.
        const double r = std::max(1.5, double(m_pen.GetWidth()));
        for (const wxPoint2DDouble& p : pts) gc.DrawEllipse(p.m_x - r, p.m_y - r, 2 * r, 2 * r);
    }
    gc.ResetClip();
}

mpText::mpText(const wxString& name, int x_percent, int y_percent)
    : mpLayer(name), m_x_percent(x_percent), m_y_percent(y_percent) {}

void mpMarkerX::Plot(wxGraphicsContext& gc, const mpWindow& w) {
    if (!m_shown) return;
    const wxRect2DDouble& a = w.GetPlotArea();
    const double px = w.x2p(m_x);
    // Drawn only when m_x maps inside the plot area. A non-finite position fails the test and
    // draws nothing.
    if (!(px >= a.m_x && px <= a.m_x + a.m_width)) return;
    gc.SetPen(m_pen);
    gc.StrokeLine(px, a.m_y, px, a.m_y + a.m_height);
}

void mpText::Plot(wxGraphicsContext& gc, const mpWindow& w) {
    const wxRect2DDouble& a = w.GetPlotArea();
    gc.SetFont(m_font, m_pen.GetColour());
    double tw = 0, th = 0;
    gc.GetTextExtent(m_name, &tw, &th);
    // Percentages of the plot area: x 50 centres the text. The left edge is held at least 4 pixels
    // inside the area.
    double left = a.m_x + a.m_width * m_x_percent / 100.0 - tw / 2;
    left = std::max(a.m_x + 4, left);
    const double top = a.m_y + a.m_height * m_y_percent / 100.0;
    // A translucent plate keeps the text readable over grid and data.
    gc.SetPen(*wxTRANSPARENT_PEN);
    // White with alpha 215 of 255.
    gc.SetBrush(wxBrush(wxColour(255, 255, 255, 215)));
    gc.DrawRoundedRectangle(left - 5, top - 1, tw + 10, th + 2, 3);
    gc.DrawText(m_name, left, top);
}

// ---------------------------------------------------------------------------------------------
// Window

wxBEGIN_EVENT_TABLE(mpWindow, wxWindow)
    EVT_PAINT(mpWindow::OnPaint)
    EVT_SIZE(mpWindow::OnSize)
    EVT_ERASE_BACKGROUND(mpWindow::OnEraseBackground)
    EVT_MOUSEWHEEL(mpWindow::OnMouseWheel)
    EVT_LEFT_DOWN(mpWindow::OnLeftDown)
    EVT_LEFT_UP(mpWindow::OnLeftUp)
    EVT_MOTION(mpWindow::OnMotion)
    EVT_RIGHT_DOWN(mpWindow::OnRightDown)
    EVT_MENU(mpID_FIT, mpWindow::OnFit)
    EVT_MENU(mpID_ZOOM_IN, mpWindow::OnZoomIn)
    EVT_MENU(mpID_ZOOM_OUT, mpWindow::OnZoomOut)
wxEND_EVENT_TABLE()

mpWindow::mpWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxWindow(parent, id, pos, size, style | wxFULL_REPAINT_ON_RESIZE),
      m_legend_font(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT)),
      m_xmin(-1), m_xmax(1), m_ymin(-1), m_ymax(1),
      m_bb_minx(0), m_bb_maxx(0), m_bb_miny(0), m_bb_maxy(0),
      m_double_buffer(false),
      m_panning(false) {
    // With this style, and an OnEraseBackground that does nothing, every pixel comes from OnPaint:
    // Render fills the whole surface.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_popup.Append(mpID_FIT, wxT("Fit"), wxT("Show all data"));
    m_popup.Append(mpID_ZOOM_IN, wxT("Zoom in"));
    m_popup.Append(mpID_ZOOM_OUT, wxT("Zoom out"));
    // A usable plot area before the first size event, so the coordinate maps work from the start.
    m_surface = GetClientSize();
    m_area = PlotAreaFor(m_surface);
}

// The window owns its layers: AddLayer takes them, and they are deleted here.
mpWindow::~mpWindow() {
    for (mpLayer* l : m_layers) delete l;
}

bool mpWindow::AddLayer(mpLayer* layer, bool refresh) {
    if (!layer) return false;
    m_layers.push_back(layer);
    if (refresh) UpdateAll();
    return true;
}

// The entry goes in unnamed, then SetLegendName sets the name and measures it.
void mpWindow::AddLegend(const wxString& name, const wxPen& pen) {
    m_legend.push_back(mpLegendEntry{wxEmptyString, pen, 0, 0});
    SetLegendName(m_legend.size() - 1, name);
}

// An index out of range is ignored. The name is measured on a small off-screen image. Without a
// graphics context the size stays as it was (zero for a new entry). The plot area is then redone,
// because the legend band's height may change.
void mpWindow::SetLegendName(size_t i, const wxString& name) {
    if (i >= m_legend.size()) return;
    mpLegendEntry& e = m_legend[i];
    e.name = name;
    // Measured once, off screen, with the font the legend is drawn in.
    wxImage probe(4, 4);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(probe));
    if (gc) {
        gc->SetFont(m_legend_font, *wxBLACK);
        gc->GetTextExtent(name, &e.text_width, &e.text_height);
    }
    AreaFromWindow();
    Refresh(false);
}

std::vector<wxRect2DDouble> mpWindow::LegendLayout(double width, double* band_height) const {
    double row_height = 0;
    // Row height is the tallest text plus 4 pixels of padding.
    for (const mpLegendEntry& e : m_legend) row_height = std::max(row_height, e.text_height + c_legend_row_pad);
    // Rows span the page but for its margins (the tick labels' column included, so that more
    // entries share a row); an entry too wide for any row still gets one of its own.
    const double left = c_legend_left, right = width - c_margin_right;
    std::vector<wxRect2DDouble> rects;
    double x = left;
    int row = 0;
    for (const mpLegendEntry& e : m_legend) {
        const double w = c_legend_stroke + c_legend_stroke_gap + e.text_width;
        // An entry moves to the next row only when it is not first in its row and would pass the
        // right limit. With width 300 the limit is 282: entries 120 wide sit at x 10 and 148, and
        // the third wraps.
        if (x > left && x + w > right) {
            x = left;
            ++row;
        }
        rects.push_back(wxRect2DDouble(x, c_legend_top + row * row_height, w, row_height));
        x += w + c_legend_entry_gap;
    }
    // Band height is rows times row height, and 0 with no entries.
    if (band_height) *band_height = m_legend.empty() ? 0 : (row + 1) * row_height;
    return rects;
}

std::vector<wxRect2DDouble> mpWindow::LegendRects(const wxSize& size) const { return LegendLayout(size.x, nullptr); }

void mpWindow::UpdateLayersData() {
    bool started_over = false;
    for (mpLayer* l : m_layers) {
        l->UpdateData();
        // StartedOver is asked first, so every layer's flag is read.
        started_over = l->StartedOver() || started_over;
    }
    // A view the user had zoomed or panned belongs to data that are gone.
    if (started_over) {
        // Refitted even when the user had zoomed or panned.
        UpdateBBox();
        ShowBBox();
    }
}

void mpWindow::UpdateBBox() {
    bool any = false;
    for (mpLayer* l : m_layers) {
        // The union covers layers that have a bounding box and at least one point. With none of
        // these it becomes all zero, and ShowBBox then widens that to -1..1.
        if (!l->HasBBox() || !l->HasData()) continue;
        const double x0 = l->GetMinX(), x1 = l->GetMaxX(), y0 = l->GetMinY(), y1 = l->GetMaxY();
        if (!any) {
            m_bb_minx = x0, m_bb_maxx = x1, m_bb_miny = y0, m_bb_maxy = y1;
            any = true;
        } else {
            m_bb_minx = std::min(m_bb_minx, x0);
            m_bb_maxx = std::max(m_bb_maxx, x1);
            m_bb_miny = std::min(m_bb_miny, y0);
            m_bb_maxy = std::max(m_bb_maxy, y1);
        }
    }
    if (!any) m_bb_minx = m_bb_maxx = m_bb_miny = m_bb_maxy = 0;
}

void mpWindow::UpdateAll() {
    // While the view follows the data, Fit updates and reframes. Otherwise the data and bounds
    // update but the user's view stays.
    if (m_follow_data) {
        Fit();
        return;
    }
    UpdateLayersData();
    UpdateBBox();
    Refresh(false);
}

void mpWindow::Fit() {
    UpdateLayersData();
    UpdateBBox();
    ShowBBox();
    Refresh(false);
}

void mpWindow::ShowBBox() {
    // Padding of 3 % in x and 6 % in y: x data 0..100 show as -3..103.
    const double dx = (m_bb_maxx - m_bb_minx) * c_fit_pad_x;
    const double dy = (m_bb_maxy - m_bb_miny) * c_fit_pad_y;
    PlaceView(m_bb_minx - dx, m_bb_maxx + dx, m_bb_miny - dy, m_bb_maxy + dy);
    m_follow_data = true;
}

void mpWindow::SetView(double xmin, double xmax, double ymin, double ymax) {
    // Any explicit view (zoom, pan) stops the refit on update until the next Fit.
    m_follow_data = false;
    if (PlaceView(xmin, xmax, ymin, ymax)) Refresh(false);
}

bool mpWindow::PlaceView(double xmin, double xmax, double ymin, double ymax) {
    // A non-finite corner (data that blew up) cannot be shown; keep the view.
    if (!std::isfinite(xmin) || !std::isfinite(xmax) || !std::isfinite(ymin) || !std::isfinite(ymax)) return false;
    // Finite corners whose difference overflows (near ±1e308) are also refused, so the old range
    // stays.
    if (!std::isfinite(xmax - xmin) || !std::isfinite(ymax - ymin)) return false;
    WidenRange(xmin, xmax);
    WidenRange(ymin, ymax);
    m_xmin = xmin, m_xmax = xmax, m_ymin = ymin, m_ymax = ymax;
    return true;
}

void mpWindow::Zoom(double factor, double px, double py) {
    if (!(factor > 0)) return;
    // The data point under (px, py) stays put while the spans shrink by factor. View 0..10 with
    // the cursor at x 2 and factor 2 becomes 1..6. A factor that is zero, negative or not a number
    // is ignored.
    const double cx = p2x(px), cy = p2y(py);
    SetView(cx - (cx - m_xmin) / factor, cx + (m_xmax - cx) / factor, cy - (cy - m_ymin) / factor,
            cy + (m_ymax - cy) / factor);
}

wxRect2DDouble mpWindow::PlotAreaFor(const wxSize& size) const {
    double band = 0;
    LegendLayout(size.x, &band);
    // The area starts below the legend band (6 + band + 6) or 14 pixels down. Width and height are
    // at least 1, so the coordinate maps never divide by zero. A 400 x 300 surface with no legend
    // gives (64, 14, 318, 254).
    const double top = band > 0 ? c_legend_top + band + c_legend_below : c_margin_top;
    const double w = std::max(1.0, size.x - c_margin_left - c_margin_right);
    const double h = std::max(1.0, size.y - top - c_margin_bottom);
    return wxRect2DDouble(c_margin_left, top, w, h);
}

double mpWindow::x2p(double x) const { return m_area.m_x + (x - m_xmin) / (m_xmax - m_xmin) * m_area.m_width; }
// Pixel y grows downwards, so ymax maps to the top of the area. p2x and p2y below are the inverse
// maps.
double mpWindow::y2p(double y) const { return m_area.m_y + (m_ymax - y) / (m_ymax - m_ymin) * m_area.m_height; }
double mpWindow::p2x(double px) const { return m_xmin + (px - m_area.m_x) / m_area.m_width * (m_xmax - m_xmin); }
double mpWindow::p2y(double py) const { return m_ymax - (py - m_area.m_y) / m_area.m_height * (m_ymax - m_ymin); }

void mpWindow::Render(wxGraphicsContext& gc, const wxSize& size) {
    // The size and area are stored first, so every layer's x2p and y2p use this surface, which may
    // be an image of another size than the window.
    m_surface = size;
    m_area = PlotAreaFor(size);
    gc.SetAntialiasMode(wxANTIALIAS_DEFAULT);
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.SetBrush(wxBrush(c_window_bg));
    gc.DrawRectangle(0, 0, size.x, size.y);
    gc.SetBrush(wxBrush(c_area_bg));
    gc.DrawRectangle(m_area.m_x, m_area.m_y, m_area.m_width, m_area.m_height);
    for (mpLayer* l : m_layers) l->PlotBackground(gc, *this);
    for (mpLayer* l : m_layers) l->Plot(gc, *this);
    const std::vector<wxRect2DDouble> legend = LegendLayout(size.x, nullptr);
    for (size_t i = 0; i < m_legend.size(); ++i) {
        const mpLegendEntry& e = m_legend[i];
        const wxRect2DDouble& r = legend[i];
        const double mid = std::round(r.m_y + r.m_height / 2);
        gc.SetPen(e.pen);
        gc.StrokeLine(r.m_x, mid, r.m_x + c_legend_stroke, mid);
        gc.SetFont(m_legend_font, e.pen.GetColour());
        gc.DrawText(e.name, r.m_x + c_legend_stroke + c_legend_stroke_gap, r.m_y + (r.m_height - e.text_height) / 2);
    }
    gc.SetBrush(*wxTRANSPARENT_BRUSH);
    gc.SetPen(wxPen(c_area_border, 1));
    // A hairline just outside the plot area, drawn last over the layers.
    gc.DrawRectangle(Crisp(m_area.m_x) - 1, Crisp(m_area.m_y) - 1, std::floor(m_area.m_width) + 1,
                     std::floor(m_area.m_height) + 1);
}

// Leaves m_surface and m_area at the image's size. The mouse handlers call AreaFromWindow first,
// so the window's own mapping is back in place before any zoom or pan.
wxImage mpWindow::RenderImage(const wxSize& size) {
    UpdateLayersData();
    wxImage image(size.x, size.y);
    {
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
        if (gc) Render(*gc, size);
    }  // the image receives the drawing when the context goes away
    return image;
}

void mpWindow::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    if (size.x <= 0 || size.y <= 0) return;
    // Every paint draws the layers' current data, whatever caused it.
    UpdateLayersData();
    if (m_double_buffer) {
        // The buffer is reallocated only when the client size has changed.
        if (!m_buffer.IsOk() || m_buffer.GetSize() != size) m_buffer.Create(size);
        {
            wxMemoryDC mdc(m_buffer);
            std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(mdc));
            if (gc) Render(*gc, size);
        }
        dc.DrawBitmap(m_buffer, 0, 0);
    } else {
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        if (gc) Render(*gc, size);
    }
}

void mpWindow::OnSize(wxSizeEvent& e) {
    // The plot area follows the new size. Skip lets the event reach other handlers too.
    AreaFromWindow();
    Refresh(false);
    e.Skip();
}

void mpWindow::OnEraseBackground(wxEraseEvent&) {}

void mpWindow::AreaFromWindow() {
    m_surface = GetClientSize();
    m_area = PlotAreaFor(m_surface);
}

void mpWindow::OnMouseWheel(wxMouseEvent& e) {
    AreaFromWindow();
    if (e.GetWheelRotation() == 0) return;
    // Up zooms in by 1.25 around the cursor, and down zooms out by the same factor.
    Zoom(e.GetWheelRotation() > 0 ? 1.25 : 1 / 1.25, e.GetX(), e.GetY());
}

void mpWindow::OnLeftDown(wxMouseEvent& e) {
    m_panning = true;
    m_pan_start = e.GetPosition();
    e.Skip();  // focus handling
}

void mpWindow::OnLeftUp(wxMouseEvent& e) {
    m_panning = false;
    e.Skip();
}

void mpWindow::OnMotion(wxMouseEvent& e) {
    // A motion without the left button held, such as after a release outside the window, ends the
    // pan.
    if (!m_panning || !e.LeftIsDown()) {
        m_panning = false;
        return;
    }
    AreaFromWindow();
    const wxPoint p = e.GetPosition();
    // The data range moves by the drag converted to data units. With a 500-pixel-wide area
    // spanning 10 units, a 50-pixel drag right shifts the view 1 unit left, so the data follow the
    // cursor. Downward pixels add to y, since pixel y runs the other way.
    const double dx = (p.x - m_pan_start.x) / m_area.m_width * (m_xmax - m_xmin);
    const double dy = (p.y - m_pan_start.y) / m_area.m_height * (m_ymax - m_ymin);
    // The start is updated at each motion, so each step adds only its own part of the drag.
    m_pan_start = p;
    SetView(m_xmin - dx, m_xmax - dx, m_ymin + dy, m_ymax + dy);
}

void mpWindow::OnRightDown(wxMouseEvent& e) {
    AreaFromWindow();
    // The click position is kept, so Zoom in and Zoom out centre on where the menu was opened.
    m_menu_pos = e.GetPosition();
    PopupMenu(&m_popup, m_menu_pos);
}

void mpWindow::OnFit(wxCommandEvent&) { Fit(); }

void mpWindow::OnZoomIn(wxCommandEvent&) { Zoom(2.0, m_menu_pos.x, m_menu_pos.y); }

void mpWindow::OnZoomOut(wxCommandEvent&) { Zoom(0.5, m_menu_pos.x, m_menu_pos.y); }
