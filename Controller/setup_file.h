// Setup files: a whole composition and its run settings as commented, versioned TOML text (read and
// written with toml11), so that work can be kept, shared, scripted and run elsewhere.
//
// A setup holds every particle group in roster order (element, count, visibility, location and
// velocity distribution with their parameters) and the run settings of the Simulation page. Loading
// checks every value with the same checks the forms make, so a file can never build a state the
// window would have refused; building the particles from a loaded setup runs the same generators in
// the same order as composing it by hand.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>
#include "Controller/distributions.h"

class WorldController;

// The Simulation page's settings in the units the page shows.
struct RunSettings {
    enum Thermostat { c_adiabatic = 0, c_wall = 1, c_scaling = 2, c_berendsen = 3 };
    double length_ps = 100.0;     // Time to Simulate
    int threads = 1;
    double box[3] = {100.0, 100.0, 100.0};  // walls at 0 and these, angstrom
    int thermostat = c_adiabatic;
    double temperature_K = 300.0;  // the thermostat's target

    // Throws SetupError (without a file position) when a value would be refused by the page.
    void Validate() const;
    bool operator==(const RunSettings& o) const;
};

struct SetupRecord {
    std::vector<ParticleGroup> groups;
    RunSettings run;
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

// Reads a setup from text; `name` (the file name) prefixes every message. Throws SetupError.
SetupRecord ParseSetup(const std::string& text, const std::string& name);
// Reads a setup file. Throws SetupError (also when the file cannot be read).
SetupRecord ReadSetup(const std::string& path);
// The commented TOML text of a setup.
std::string FormatSetup(const SetupRecord& s);
// Writes the setup to path through a temporary file in the same directory, renamed over path
// only once it is complete, so a failed write never leaves half a file. Throws SetupError.
void WriteSetup(const std::string& path, const SetupRecord& s);

// The thermostat names a setup file uses, and the page's labels, in the choice's order.
const char* ThermostatKey(int thermostat);
const char* ThermostatLabel(int thermostat);

// Applies a setup to a controller between runs: the roster, then the run settings (engine units),
// and rebuilds the particles. Throws SetupError, leaving the controller as it was, when the groups
// would exceed the particle limit or a particle would start outside the box.
void ApplySetup(const SetupRecord& s, WorldController& c);
// The controller's roster with the given run settings.
SetupRecord CaptureSetup(const WorldController& c, const RunSettings& run);
