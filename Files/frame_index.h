// The table of a recorded movie: frames.csv beside the numbered frames, one row per saved frame
// (frame number, file name, simulated time in ps, step), for assembling a movie at the right
// rate and for matching a frame with the measurements at its time.
#pragma once
#include <string>

// Appends one row to `dir` + "frames.csv" (`dir` ends with a path separator), writing the header
// line first when the file is new or empty. False when the file cannot be written.
bool AppendFrameIndex(const std::string& dir, int frame, const std::string& file, double time_ps, long step);
