// Recorded frames into a movie: an H.264 MP4 made by ffmpeg, run as a program with its arguments
// (no shell, so no path is ever read as a command).
#pragma once
#include <string>
#include <vector>

// The numbered frames (NNNN.png) of a directory: the first number and how many follow it without
// a gap; count 0 when there are none.
struct FrameRun {
    int first = 0;
    int count = 0;
};
FrameRun FindFrames(const std::string& dir);

// The ffmpeg arguments (argv[0] included) that make `out` from the run of frames in dir at fps
// frames per second: H.264, yuv420p (what players expect), even picture sizes.
std::vector<std::string> MovieCommand(const std::string& ffmpeg, const std::string& dir, const FrameRun& frames,
                                      int fps, const std::string& out);

// ffmpeg's path, "" when it is not installed (looked up in PATH).
std::string FindFfmpeg();

// Makes the movie; "" when done, else the reason. The movie is written under a temporary name
// beside `out` and renamed into place only when ffmpeg succeeded.
std::string MakeMovie(const std::string& dir, int fps, const std::string& out);

// What to tell a user who has no ffmpeg.
extern const char* const c_no_ffmpeg;
