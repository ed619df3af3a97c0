/*
 * Turns a directory of numbered PNG frames into an MP4 by running ffmpeg directly. MakeMovie finds
 * ffmpeg on PATH, takes the gapless run of frames that starts at the lowest number, checks the
 * frame rate, builds the argument list with MovieCommand and spawns ffmpeg to write a ".part" file
 * beside the target. Only after ffmpeg exits with status 0 is that file renamed onto the target.
 * On any failure the partial output is removed and the target is left as it was.
 */
#include "Files/movie.h"
#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

extern char** environ;

const char* const c_no_ffmpeg =
    "Making a movie needs ffmpeg, which is not installed. On Debian or Ubuntu: sudo apt-get install ffmpeg";

FrameRun FindFrames(const std::string& dir) {
    std::set<int> numbers;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const char* n = e->d_name;
            // Only names of exactly four digits plus ".png" count. For example, "0042.png" (8
            // characters) is taken, while "42.png" and "00042.png" are skipped. The set sorts the
            // numbers and drops duplicates.
            if (std::strlen(n) == 8 && std::strcmp(n + 4, ".png") == 0 && std::isdigit((unsigned char)n[0]) &&
                std::isdigit((unsigned char)n[1]) && std::isdigit((unsigned char)n[2]) && std::isdigit((unsigned char)n[3]))
                numbers.insert(std::atoi(std::string(n, 4).c_str()));
        }
        closedir(d);
    }
    FrameRun run;
    if (numbers.empty()) return run;
    run.first = *numbers.begin();
    while (numbers.count(run.first + run.count)) ++run.count;
    return run;
}

std::vector<std::string> MovieCommand(const std::string& ffmpeg, const std::string& dir, const FrameRun& frames,
                                      int fps, const std::string& out) {
    // The %04d pattern starts at -start_number, and -frames:v stops after the run, so frames past
    // a gap are never read. The pad filter rounds width and height up to even values, as yuv420p
    // needs; 641x480 becomes 642x480.
    return {ffmpeg,       "-y",          "-loglevel", "error",   "-framerate", std::to_string(fps),
            "-start_number", std::to_string(frames.first), "-i", dir + "/%04d.png", "-frames:v",
            std::to_string(frames.count), "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264",
            "-pix_fmt",   "yuv420p",     "-f",        "mp4",     out};
}

std::string FindFfmpeg() {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // An empty PATH entry means the current directory. The `<=` lets the loop still visit the
    // empty entry after a trailing colon, where start equals p.size().
    while (start <= p.size()) {
        const size_t end = p.find(':', start);
        const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/ffmpeg";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::string();
}

std::string MakeMovie(const std::string& dir, int fps, const std::string& out) {
    const std::string ffmpeg = FindFfmpeg();
    if (ffmpeg.empty()) return c_no_ffmpeg;
    const FrameRun frames = FindFrames(dir);
    if (frames.count == 0) return dir + ": no recorded frames (0000.png, 0001.png, ...)";
    if (fps < 1 || fps > 240) return "The frame rate must be from 1 to 240 frames per second.";
    const std::string tmp = out + ".part";
    const std::vector<std::string> args = MovieCommand(ffmpeg, dir, frames, fps, tmp);
    std::vector<char*> argv;
    // args outlives argv and is not changed after this point, so these pointers stay valid through
    // the spawn. The trailing nullptr ends the list.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, ffmpeg.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return "ffmpeg could not be started";
    int status = 0;
    // The wait is retried when a signal interrupts it, so the status tested below is the child's.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and is reported as -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::remove(tmp.c_str());
        return "ffmpeg could not make " + out + " (exit status " +
               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    }
    if (std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::remove(tmp.c_str());
        return out + ": cannot be written (" + std::strerror(errno) + ")";
    }
    return std::string();
}
