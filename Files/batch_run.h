// The headless batch mode: a setup run from the command line without any display, for scripts,
// classrooms and CI. Options are parsed with CLI11.
#pragma once
#include <iosfwd>
#include <string>

struct BatchOptions {
    std::string setup;
    double time_ps = 0;      // run length; 0 keeps the setup's
    int threads = 0;         // 0 keeps the setup's
    std::string energy_csv;  // energy table, one row per interval ("" for none)
    std::string xyz;         // extended-XYZ trajectory, a frame per interval ("" for none)
    std::string save_state;  // the setup and the run's state at its end (state_file.h; "" for none)
    double every_ps = 1.0;   // the output interval
    bool relax = false;      // move overlapping particles apart before the run
    // Whether the options were given at all (an empty file name is refused, not ignored; a given
    // interval longer than the run is refused, the default one shortens to the run).
    bool has_energy = false, has_xyz = false, has_every = false, has_save_state = false;
};


// Runs a batch; messages to `err`, the summary to `out`. Returns the exit status.
int RunBatch(const BatchOptions& o, std::ostream& out, std::ostream& err);

// Writes the setup as a LAMMPS run into dir (--export-lammps SETUP DIR). Returns the exit status.
int ExportLammpsBatch(const std::string& setup, const std::string& dir, std::ostream& out, std::ostream& err);

// True when the command line asks for batch mode (or help) rather than the window.
bool IsBatchCommandLine(int argc, char** argv);
// Parses the command line and runs it.
int BatchMain(int argc, char** argv);
