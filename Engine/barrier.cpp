#include "Engine/barrier.h"
#include <time.h>
#include <cstdlib>
#include "Engine/watch.h"

namespace {

int LoadPhase(const barrier_t* b) { return __atomic_load_n(&b->phase, __ATOMIC_ACQUIRE); }
bool LoadBroken(const barrier_t* b) { return __atomic_load_n(&b->broken, __ATOMIC_ACQUIRE); }

} // namespace

barrier_t* barrier_init(int n, bool spin) {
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
    b->spin = spin;
    // Unknown until measured: the first cycles of each kind sleep.
    b->span_ns[0] = b->span_ns[1] = c_barrier_spin_ns + 1;
    // Adaptive: a party that finds the record briefly held by another spins a little before it
    // sleeps; arrivals from different processors often meet, and holds last a few dozen cycles.
    pthread_mutexattr_t attr;
    bool attr_ok = pthread_mutexattr_init(&attr) == 0;
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
    if (attr_ok) pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
    const int mutex_rc = pthread_mutex_init(&b->mutex, attr_ok ? &attr : nullptr);
    if (attr_ok) pthread_mutexattr_destroy(&attr);
    if (mutex_rc != 0) {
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

int barrier_arrive(barrier_t* b, int value) {
    pthread_mutex_lock(&b->mutex);
    if (b->broken) {
        pthread_mutex_unlock(&b->mutex);
        return -1;
    }
    const int c = b->phase;
    const long long now = WatchNowNs();
    b->sum += value;
    if (++b->arrived == 1) __atomic_store_n(&b->first_ns, now, __ATOMIC_RELAXED);
    if (b->arrived == b->parties) {
        // The last arrival completes the cycle and records how long it took.
        const long long span = now - b->first_ns;
        long long& typical = b->span_ns[c];
        __atomic_store_n(&typical, (3 * __atomic_load_n(&typical, __ATOMIC_RELAXED) + span) / 4, __ATOMIC_RELAXED);
        __atomic_store_n(&b->result, b->sum, __ATOMIC_RELAXED);
        b->sum = 0;
        b->arrived = 0;
        __atomic_store_n(&b->phase, 1 - c, __ATOMIC_RELEASE);
        if (b->sleepers > 0) pthread_cond_broadcast(&b->cond);
    }
    pthread_mutex_unlock(&b->mutex);
    return c;
}

int barrier_await(barrier_t* b, int ticket) {
    if (ticket < 0) return -1;
    const int c = ticket;
    if (LoadPhase(b) != c) return __atomic_load_n(&b->result, __ATOMIC_RELAXED);
    // Expected time until the cycle completes; watch the phase if it is short. first_ns belongs to
    // this cycle unless it has completed meanwhile, and then the first look below ends the wait.
    const long long first = __atomic_load_n(&b->first_ns, __ATOMIC_RELAXED);
    const long long now = WatchNowNs();
    const long long remaining = __atomic_load_n(&b->span_ns[c], __ATOMIC_RELAXED) - (now - first);
    if (b->spin && remaining <= c_barrier_spin_ns) {
        const long long until = now + 2 * (remaining > 0 ? remaining : 0) + c_barrier_min_spin_ns;
        for (;;) {
            for (int k = 0; k < 64; ++k) {
                if (LoadPhase(b) != c) return __atomic_load_n(&b->result, __ATOMIC_RELAXED);
                WatchPause();
            }
            if (LoadBroken(b) || WatchNowNs() >= until) break;
        }
    }
    pthread_mutex_lock(&b->mutex);
    while (b->phase == c && !b->broken) {
        ++b->sleepers;
        pthread_cond_wait(&b->cond, &b->mutex);
        --b->sleepers;
    }
    const int r = (b->phase == c) ? -1 : b->result;
    pthread_mutex_unlock(&b->mutex);
    return r;
}

int barrier_wait(barrier_t* b, int value) { return barrier_await(b, barrier_arrive(b, value)); }

void barrier_break(barrier_t* b) {
    pthread_mutex_lock(&b->mutex);
    __atomic_store_n(&b->broken, true, __ATOMIC_RELEASE);
    pthread_cond_broadcast(&b->cond);
    pthread_mutex_unlock(&b->mutex);
}

void barrier_destroy(barrier_t* b) {
    if (!b) return;
    pthread_mutex_destroy(&b->mutex);
    pthread_cond_destroy(&b->cond);
    std::free(b);
}
