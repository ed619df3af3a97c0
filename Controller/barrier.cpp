/*
 * A reusable barrier for a fixed number of threads that also adds up an int from each party and
 * returns the total to every one of them. Each cycle is named by phase, 0 or 1, which the last
 * arrival flips. Waiters poll with sched_yield when the cycle should end soon and otherwise sleep
 * on the condition variable; a smoothed duration per phase, measured from the first arrival to the
 * last, decides which. barrier_break makes current and later waits return -1.
 */
#include "Controller/barrier.h"
#include <sched.h>
#include <time.h>
#include <cstdlib>

namespace {

long long NowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// These read the flags without the mutex, for the polling loop.
int LoadPhase(const barrier_t* b) { return __atomic_load_n(&b->phase, __ATOMIC_ACQUIRE); }
bool LoadBroken(const barrier_t* b) { return __atomic_load_n(&b->broken, __ATOMIC_ACQUIRE); }

} // namespace

barrier_t* barrier_init(int n) {
    barrier_t* b = static_cast<barrier_t*>(std::malloc(sizeof(barrier_t)));
    if (!b) return nullptr;
    b->parties = n;
    b->arrived = 0;
    b->phase = 0;
    b->sum = 0;
    b->result = 0;
    b->broken = false;
    b->sleepers = 0;
    b->first_ns = 0;
    // Unknown until measured: the first cycles of each kind sleep.
    b->span_ns[0] = b->span_ns[1] = c_barrier_spin_ns + 1;
    if (pthread_mutex_init(&b->mutex, nullptr) != 0) {
        std::free(b);
        return nullptr;
    }
    if (pthread_cond_init(&b->cond, nullptr) != 0) {
        pthread_mutex_destroy(&b->mutex);
        std::free(b);
        return nullptr;
    }
    return b;
}

int barrier_wait(barrier_t* b, int value) {
    pthread_mutex_lock(&b->mutex);
    if (b->broken) {
        pthread_mutex_unlock(&b->mutex);
        return -1;
    }
    const int c = b->phase;
    const long long now = NowNs();
    b->sum += value;
    if (++b->arrived == 1) b->first_ns = now;
    if (b->arrived == b->parties) {
        // The last arrival completes the cycle and records how long it took.
        const long long span = now - b->first_ns;
        long long& typical = b->span_ns[c];
        // The typical span is a running average that weighs the old value three to one: 8000 ns
        // before and a 4000 ns cycle give 7000 ns.
        __atomic_store_n(&typical, (3 * __atomic_load_n(&typical, __ATOMIC_RELAXED) + span) / 4, __ATOMIC_RELAXED);
        b->result = b->sum;
        b->sum = 0;
        b->arrived = 0;
        // The phase is stored atomically because polling threads read it without holding the
        // mutex.
        __atomic_store_n(&b->phase, 1 - c, __ATOMIC_RELEASE);
        if (b->sleepers > 0) pthread_cond_broadcast(&b->cond);
        const int r = b->result;
        pthread_mutex_unlock(&b->mutex);
        return r;
    }
    // Expected time until the cycle completes; poll if it is short.
    const long long remaining = __atomic_load_n(&b->span_ns[c], __ATOMIC_RELAXED) - (now - b->first_ns);
    if (remaining <= c_barrier_spin_ns) {
        pthread_mutex_unlock(&b->mutex);
        // A poller gives the cycle twice its expected remainder plus 10 µs, then falls back to
        // sleeping: with 3000 ns expected, it yields for up to 16000 ns.
        const long long until = now + 2 * (remaining > 0 ? remaining : 0) + 10000;
        while (LoadPhase(b) == c && !LoadBroken(b) && NowNs() < until) sched_yield();
        pthread_mutex_lock(&b->mutex);
    }
    while (b->phase == c && !b->broken) {
        ++b->sleepers;
        pthread_cond_wait(&b->cond, &b->mutex);
        --b->sleepers;
    }
    // If the phase is unchanged after waking, the barrier was broken and the result is -1;
    // otherwise every party gets the cycle's sum.
    const int r = (b->phase == c) ? -1 : b->result;
    pthread_mutex_unlock(&b->mutex);
    return r;
}

void barrier_break(barrier_t* b) {
    pthread_mutex_lock(&b->mutex);
    __atomic_store_n(&b->broken, true, __ATOMIC_RELEASE);
    pthread_cond_broadcast(&b->cond);
    pthread_mutex_unlock(&b->mutex);
}

void barrier_destroy(barrier_t* b) {
    // A null barrier, as returned by a failed barrier_init, is ignored.
    if (!b) return;
    pthread_mutex_destroy(&b->mutex);
    pthread_cond_destroy(&b->cond);
    std::free(b);
}
