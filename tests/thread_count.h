// The number of threads of this process, from /proc: tests check that a run leaves none behind.
#pragma once
#include <dirent.h>
#include <time.h>

inline int ThreadCount() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// The thread count once it has come down to `expected`, looking again for up to two seconds: a
// thread that has ended and been joined can stay listed for a moment while the kernel finishes
// its exit. A thread that is really left behind is still counted when the time is up.
inline int SettledThreadCount(int expected) {
    int n = ThreadCount();
    for (int k = 0; k < 2000 && n > expected; ++k) {
        timespec t{0, 1000000};
        nanosleep(&t, nullptr);
        n = ThreadCount();
    }
    return n;
}
