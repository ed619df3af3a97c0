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

// The count to compare against later: taken once the listing has held still for ten looks a
// millisecond apart, since a thread joined just before (the runtime's first-thread helper, an
// earlier test's run) can still be listed while it exits, and would make a settled count
// later look one short.
inline int BaselineThreadCount() {
    int n = ThreadCount();
    for (int still = 0, k = 0; still < 10 && k < 2000; ++k) {
        timespec t{0, 1000000};
        nanosleep(&t, nullptr);
        const int m = ThreadCount();
        still = (m == n) ? still + 1 : 0;
        n = m;
    }
    return n;
}
