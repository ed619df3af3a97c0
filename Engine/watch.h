// For a thread that watches a word another thread will change, between its looks: the monotonic
// clock in nanoseconds (how long it has watched) and a pause that tells the processor it waits.
#pragma once
#include <time.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

inline long long WatchNowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

inline void WatchPause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}
