// The number of threads of this process, from /proc: tests check that a run leaves none behind.
#pragma once
#include <dirent.h>

inline int ThreadCount() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}
