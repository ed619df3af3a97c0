/*
 * Writes plot data as CSV, a plot's picture as PNG and the current particles as an XYZ frame. Each
 * writer returns an empty string on success, or else the failure's message. Runtime errors from
 * writing are caught and turned into that string, and Report shows it in a dialog only when it is
 * not empty. The menu handlers and File commands first ask for a path; an empty path does nothing.
 */
#include "View/plot_export.h"
#include <cstdio>
#include <stdexcept>
#include <wx/filedlg.h>
#include <wx/mstream.h>
#include <wx/msgdlg.h>
#include "Files/atomic_file.h"
#include "Files/plot_data.h"
#include "Files/trajectory.h"
#include "Engine/world_controller.h"
#include "Model/units.h"
#include "View/View2D.h"

namespace {

// The ids are bound on each plot's own window, so every plot reuses the same two.
enum { ID_EXPORT_CSV = 2100, ID_SAVE_PNG = 2101 };

const char* const c_export_error = "Cannot export";

std::string Ask(wxWindow* parent, const char* title, const char* file, const char* wildcard) {
    const wxString path = wxFileSelector(title, wxEmptyString, file, wxEmptyString, wildcard,
                                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT, parent);
    // wxFileSelector returns an empty string when the dialog is cancelled, which the callers treat
    // as no action.
    return std::string(path.utf8_str());
}

void Report(wxWindow* parent, const std::string& failure) {
    if (!failure.empty()) wxMessageDialog(parent, wxString::FromUTF8(failure.c_str()), c_export_error, wxOK).ShowModal();
}

std::string WriteOrReason(const std::string& path, const std::string& text) {
    try {
        WriteTextFile(path, text);
        return std::string();
    } catch (const std::runtime_error& e) {
        // Only std::runtime_error becomes a message; other exceptions propagate.
        return e.what();
    }
}

} // namespace

std::string ExportSeriesCsv(const std::string& path, const std::vector<int>& series) {
    return WriteOrReason(path, SeriesCsv(series));
}

std::string ExportAllSeriesCsv(const std::string& path) { return WriteOrReason(path, AllSeriesCsv()); }

std::string SavePlotImage(View2D* plot, const std::string& path) {
    wxSize size = plot->m_plot->GetClientSize();
    // A hidden or collapsed plot would give a tiny image, so 640 x 480 is used whenever either
    // side is under 16 pixels.
    if (size.x < 16 || size.y < 16) size = wxSize(640, 480);
    const wxImage image = plot->m_plot->RenderImage(size);
    // Encoding into memory first means a failed encode returns before any file is opened.
    wxMemoryOutputStream png;
    if (!image.SaveFile(png, wxBITMAP_TYPE_PNG)) return path + ": cannot be written (no PNG encoder)";
    try {
        AtomicFile out(path);
        const size_t n = size_t(png.GetLength());
        std::vector<char> bytes(n);
        png.CopyTo(bytes.data(), n);
        // A short write returns before Commit is reached.
        if (std::fwrite(bytes.data(), 1, n, out.stream()) != n) return path + ": cannot be written";
        out.Commit();
        return std::string();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

std::string SaveSnapshotXyz(const WorldController& c, const std::string& path) {
    try {
        AtomicFile out(path);
        // The frame is stamped with the controller's time, converted from engine units to ps.
        out.Check(WriteXyzFrame(out.stream(), c, EngineToPs(c.Time())));
        out.Commit();  // names the reason of a failed write
        return std::string();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

void AddPlotExport(View2D* plot, const std::vector<int>& series) {
    // The fixed list is captured by value and returned unchanged at each export.
    AddPlotExport(plot, [series] { return series; });
}

void AddPlotExport(View2D* plot, std::function<std::vector<int>()> series) {
    wxMenu& menu = plot->m_plot->GetPopup();
    menu.AppendSeparator();
    menu.Append(ID_EXPORT_CSV, "Export data (CSV)...", "Write this plot's data as a table");
    menu.Append(ID_SAVE_PNG, "Save image (PNG)...", "Save this plot as a picture");
    // series() is called when the command is picked, so the CSV holds whatever the plot shows at
    // that moment.
    plot->m_plot->Bind(wxEVT_MENU, [plot, series](wxCommandEvent&) {
        const std::string path = Ask(plot, "Export the plot's data", "plot.csv", "CSV files (*.csv)|*.csv");
        if (!path.empty()) Report(plot, ExportSeriesCsv(path, series()));
    }, ID_EXPORT_CSV);
    plot->m_plot->Bind(wxEVT_MENU, [plot](wxCommandEvent&) {
        const std::string path = Ask(plot, "Save the plot as a picture", "plot.png", "PNG images (*.png)|*.png");
        if (!path.empty()) Report(plot, SavePlotImage(plot, path));
    }, ID_SAVE_PNG);
}

void AskAndExportAllSeries(wxWindow* parent) {
    const std::string path = Ask(parent, "Export all plot data", "plots.csv", "CSV files (*.csv)|*.csv");
    if (!path.empty()) Report(parent, ExportAllSeriesCsv(path));
}

void AskAndSaveSnapshot(wxWindow* parent, const WorldController& c) {
    const std::string path = Ask(parent, "Save the particles as XYZ", "snapshot.xyz", "XYZ files (*.xyz)|*.xyz");
    if (!path.empty()) Report(parent, SaveSnapshotXyz(c, path));
}
