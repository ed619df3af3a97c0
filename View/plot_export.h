// Data and pictures out of the plot pages: each plot's right-button menu gets "Export data
// (CSV)..." and "Save image (PNG)..."; the main frame's File menu exports every series at once and
// saves the current particles as an XYZ snapshot. The path-taking functions do the work (and are
// what the tests call); the menu commands only ask for a path first.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include <wx/string.h>

class View2D;
class WorldController;
class wxWindow;

// Adds the two export commands to the plot's menu; `series` are the store ids the plot shows.
void AddPlotExport(View2D* plot, const std::vector<int>& series);
// The same for a plot whose series change: `series` says which it shows at the moment of export.
void AddPlotExport(View2D* plot, std::function<std::vector<int>()> series);

// Each returns "" when done, else the reason (with the path) for a message.
std::string ExportSeriesCsv(const std::string& path, const std::vector<int>& series);
std::string ExportAllSeriesCsv(const std::string& path);
std::string SavePlotImage(View2D* plot, const std::string& path);
std::string SaveSnapshotXyz(const WorldController& c, const std::string& path);

// File > Export Plot Data... and File > Save Snapshot (XYZ)...: ask for a path, then do it.
void AskAndExportAllSeries(wxWindow* parent);
void AskAndSaveSnapshot(wxWindow* parent, const WorldController& c);
