// A reusable barrier for N parties built on a mutex and a condition variable.
#pragma once
#include <pthread.h>

// Longest expected remaining wait (nanoseconds) that a waiter watches instead of sleeping.
const long long c_barrier_spin_ns = 1000000;
// Least time a waiter that watches at all watches before it sleeps: waking a sleeper costs tens
// of microseconds on a virtual machine, and the phases of a step are often uneven by more than
// their typical span.
const long long c_barrier_min_spin_ns = 100000;

struct barrier_t {
    pthread_mutex_t mutex;
    int parties;
    int arrived;
    int phase;  // also read without the mutex by watching waiters (atomic access)
    int sum;
    int result;  // atomic access: watching waiters read it without the mutex
    pthread_cond_t cond;
    bool broken;  // atomic access
    int sleepers;            // waiters inside pthread_cond_wait
    long long first_ns;      // steady-clock time of the current cycle's first arrival (atomic access)
    long long span_ns[2];    // typical first-arrival-to-completion time of cycles of phase 0 and 1
    bool spin;               // whether waiters may watch before they sleep
};

// Null when memory is exhausted or the mutex or condition variable cannot be initialised.
// Without `spin` every waiter sleeps at once: for parties that share processors, where a watching
// waiter would hold the processor the party it waits for needs.
barrier_t* barrier_init(int n, bool spin = true);
// Blocks until all parties of the current cycle have arrived; returns the sum of their values,
// or -1 when the barrier is broken.
int barrier_wait(barrier_t* b, int value);
// The two halves of barrier_wait. barrier_arrive counts the caller into the current cycle (and
// completes it when the caller is the last party) and returns a ticket for barrier_await, or -1
// when the barrier is broken. barrier_await(b, ticket) blocks until that cycle has completed and
// returns barrier_wait's result. A party must await its ticket before it arrives again.
int barrier_arrive(barrier_t* b, int value);
int barrier_await(barrier_t* b, int ticket);
void barrier_break(barrier_t* b);
void barrier_destroy(barrier_t* b);
