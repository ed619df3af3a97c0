// State files: a setup file followed by the state its run had reached (RunState), so that a run
// can be kept, continued tomorrow, or chained from the command line, and goes on exactly as if it
// had never stopped.
#pragma once
#include <string>
#include "Engine/run_state.h"
#include "Files/setup_file.h"

class WorldController;

// The newest layout of the state part this program reads, and the one it writes.
const int c_state_format = 1;
// The line that ends the composition and starts the state part.
const char* const c_state_marker = "[state]";
// Largest state file read (the whole file, setup and state). 50,000 particles take about 6 MB;
// the rest is the plot store, which grows with every sample of a long run.
const long long c_state_max_bytes = 1LL << 30;  // 1 GiB

// A setup with, when the file held one, the state of its run.
struct SavedRun {
    SetupRecord setup;
    bool has_state = false;
    RunState state;
};

// The whole file: the setup's text (FormatSetup), then the state part. Every float and double is
// written as the shortest decimal that reads back to the same bits.
std::string FormatState(const SetupRecord& setup, const RunState& state);
// Writes setup and state to path whole or not at all (AtomicFile): a failed write never spoils an
// older file. Refuses, writing nothing, a state that would not open again (a run that blew up).
// Throws SetupError.
void WriteStateFile(const std::string& path, const SetupRecord& setup, const RunState& state);

// Reads a setup file with or without a state part. The setup part is read as ReadSetup reads it;
// the state part is checked whole against the composition (counts, time step, every number and
// counter) before anything is kept: a file from a newer format, a state of other counts, a file
// cut short or holding a number that is garbage or out of range is refused with the file, the
// line and the reason. Throws SetupError.
SavedRun ParseSavedRun(const std::string& text, const std::string& name);
SavedRun ReadSavedRun(const std::string& path);

// Applies the setup (ApplySetup) and then puts the state back (WorldController::Restore), between
// runs. Throws SetupError, leaving the controller's roster and particles as they were, when either
// cannot be used.
void ApplySavedRun(const SavedRun& run, WorldController& c);

// Why a captured state cannot be written (it would not be read back), "" when it can.
std::string StateRefusal(const RunState& state);
