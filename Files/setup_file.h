// Setup files: a whole composition and its run settings as commented, versioned TOML text (read and
// written with toml11), so that work can be kept, shared, scripted and run elsewhere.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>
#include "Engine/distributions.h"
#include "Engine/thermostat.h"

class WorldController;

// The Simulation page's settings in the units the page shows.
struct RunSettings {
    // The engine's thermostat kinds (Engine/thermostat.h), also under these names.
    typedef ::Thermostat Thermostat;
    static constexpr Thermostat c_adiabatic = ::c_adiabatic;
    static constexpr Thermostat c_wall = ::c_wall;
    static constexpr Thermostat c_scaling = ::c_scaling;
    static constexpr Thermostat c_berendsen = ::c_berendsen;
    double length_ps = 100.0;     // Time to Simulate
    int threads = 1;
    double box[3] = {100.0, 100.0, 100.0};  // walls at 0 and these, angstrom
    int thermostat = c_adiabatic;  // a Thermostat, numbered as the page's choice
    double temperature_K = 300.0;  // the thermostat's target

    // Throws SetupError (without a file position) when a value would be refused by the page or
    // cannot make a sensible run (the message names the key and the bounds).
    void Validate() const;
    bool operator==(const RunSettings& o) const;
};

struct SetupRecord {
    std::vector<ParticleGroup> groups;
    RunSettings run;
    // Where the record was read from, for messages about it: the file name ("" when the record was
    // made in memory) and the 1-based line of each group's table, parallel to groups (empty when
    // unknown). Not part of the setup: two records of the same groups and settings are equal
    // wherever they came from.
    std::string name;
    std::vector<int> group_lines;
    bool operator==(const SetupRecord& o) const { return groups == o.groups && run == o.run; }
};

// A setup that cannot be read: the message names the file, the line and key where that is known,
// and the reason.
class SetupError : public std::runtime_error {
public:
    explicit SetupError(const std::string& what) : std::runtime_error(what) {}
};

// The newest format this program reads and the one it writes.
const int c_setup_format = 1;
// Most threads the Simulation page offers.
const int c_setup_max_threads = 10;

// What a setup file may be. A real setup is a few kilobytes: a handful of groups, lines under a
// hundred characters, keys of up to three parts, values nested two deep. The limits stand far
// above that and far below what hurts the reader: toml11 parses nested arrays, inline tables and
// dotted keys recursively (a few thousand levels exhaust the stack), copies the whole line for
// every value it tries on it (a long line of many values costs the square of its length), and
// spends about a microsecond and a few hundred bytes on every value and line. Within these limits
// any file is read or refused in about a second and a hundred megabytes; beyond them it is
// refused, with the line, before toml11 sees it.
const long c_setup_max_bytes = 4L << 20;     // 4 MiB; a larger file is refused unread
const int c_setup_max_line_length = 1024;    // bytes in one line
const int c_setup_max_lines = 100000;
const int c_setup_max_values = 100000;       // keys, values and array elements in all
const int c_setup_max_nesting = 32;          // levels of [ ] and { } in a value
const int c_setup_max_key_parts = 32;        // parts of a dotted key or table header
// Loading rebuilds the whole roster once per group, as adding the groups by hand does, which costs
// the groups times the particles: a hundred groups of the largest system take about a second.
const int c_setup_max_groups = 100;
// Values quoted from a file in messages (names, choices, keys) are cut to this many characters,
// followed by "...", so a hostile value cannot flood a dialog or the terminal.
const int c_setup_quoted_chars = 40;

// Run settings a run can make sense of. Walls closer than an angstrom hold no atom; beyond a
// million angstrom (0.1 mm) the single-precision coordinates lose the resolution of a bond. The
// run guard ends a run above a million kelvin, so a bath hotter than that cannot be run.
const double c_setup_min_box = 1.0;          // angstrom
const double c_setup_max_box = 1e6;          // angstrom
const double c_setup_max_kelvin = 1e6;
// Longest run length accepted (ps): its step count fits the clock exactly at any time step. A
// billion picoseconds (a millisecond) is some 1e12 femtosecond steps, far beyond any desktop run;
// longer lengths are typing errors or hostile files.
const double c_max_run_ps = 1e9;

// The refusal of one run setting, worded as the Simulation page and setup files word it; empty when
// the value can be used. NaN stands for a text that is not a number ("... must be a number.").
std::string LengthRefusal(double ps);
std::string BoxRefusal(double edge);
std::string TemperatureRefusal(double kelvin);

// Reads a setup from text; `name` (the file name) prefixes every message and is kept in the
// record. Text beyond the limits above is refused with its line before it is parsed. Throws
// SetupError.
SetupRecord ParseSetup(const std::string& text, const std::string& name);
// Reads a setup file. Only a regular file is read (a directory, device or FIFO is refused without
// being opened for reading), and none larger than c_setup_max_bytes (at most one byte more is
// read). Throws SetupError (also when the file cannot be read).
SetupRecord ReadSetup(const std::string& path);
// The text of a regular file of at most max_bytes, read as ReadSetup reads a setup (also used for
// state files); a larger one is refused as "too large for a <what>". Throws SetupError.
std::string ReadRegularFile(const std::string& path, long long max_bytes, const char* what);
// The commented TOML text of a setup.
std::string FormatSetup(const SetupRecord& s);
// Writes the setup to path through a temporary file in the same directory, renamed over path
// only once it is complete, so a failed write never leaves half a file. Throws SetupError.
void WriteSetup(const std::string& path, const SetupRecord& s);

// The thermostat names a setup file uses and the page's labels: ThermostatKey and ThermostatLabel
// (Engine/thermostat.h).

// Applies a setup to a controller between runs: the roster, then the run settings (engine units),
// and rebuilds the particles. Throws SetupError, leaving the controller as it was, when the groups
// would exceed the particle limit or a particle would start outside the box; the message starts
// with the group's place (GroupPlace) when the record knows it.
void ApplySetup(const SetupRecord& s, WorldController& c);
// Where a group of the record (0-based roster index) was read: "salt.cvn: line 12, group 2"
// ("salt.cvn: group 2" without its line, the file name alone for an index outside the groups),
// or "" for a record made in memory.
std::string GroupPlace(const SetupRecord& s, int group);
// The controller's roster with the given run settings.
SetupRecord CaptureSetup(const WorldController& c, const RunSettings& run);
