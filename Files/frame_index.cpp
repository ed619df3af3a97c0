#include "Files/frame_index.h"
#include <cerrno>
#include <cstdio>

bool AppendFrameIndex(const std::string& dir, int frame, const std::string& file, double time_ps, long step) {
    const std::string path = dir + "frames.csv";
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return false;
    bool ok = true;
    // A fresh table (or one emptied by the user) starts with its header; appending keeps the rows
    // of earlier runs into the same directory, whose frame numbers continue.
    if (std::ftell(f) == 0) ok = std::fputs("frame,file,time_ps,step\n", f) >= 0;
    // Time with enough digits to tell neighbouring steps apart at any time step we use (0.5 fs).
    ok = ok && std::fprintf(f, "%d,%s,%.6f,%ld\n", frame, file.c_str(), time_ps, step) > 0;
    const int err = errno;  // the first failure's reason, for the caller's message
    const bool closed = std::fclose(f) == 0;
    if (!ok) errno = err;
    return closed && ok;
}
