// A reusable barrier for N parties built on a mutex and a condition variable.
//
// Waiters test the phase, not the count, so a thread that leaves and comes straight back starts
// the next cycle while slow threads of the previous cycle are still waking. barrier_break wakes
// every waiter for good; it is how a run that could not start all its threads releases the ones
// that did start (a broken barrier returns -1 at once from every later wait).
//
// Short waits do not sleep. Waking a thread that sleeps on the condition variable costs tens of
// microseconds on some machines, as much as a whole step of a small system, and a run's
// barriers alternate between long cycles (the force phase) and short ones (the integration
// phase, the run thread's own work between phases). So the barrier keeps, for each of the two
// alternating cycle kinds (phase 0 and phase 1), the typical time from a cycle's first arrival
// to its completion; a waiter whose cycle is expected to complete within c_barrier_spin_ns
// polls the phase, yielding the processor between looks so that it never keeps a runnable
// thread from working, and sleeps on the condition variable only if the cycle takes longer.
#pragma once
#include <pthread.h>

// Longest expected remaining wait (nanoseconds) that a waiter polls through instead of sleeping.
const long long c_barrier_spin_ns = 1000000;

struct barrier_t {
    pthread_mutex_t mutex;
    int parties;
    int arrived;
    int phase;  // also read without the mutex by polling waiters (atomic access)
    int sum;
    int result;
    pthread_cond_t cond;
    bool broken;  // atomic access
    int sleepers;            // waiters inside pthread_cond_wait
    long long first_ns;      // steady-clock time of the current cycle's first arrival
    long long span_ns[2];    // typical first-arrival-to-completion time of cycles of phase 0 and 1
};

// Null when memory is exhausted or the mutex or condition variable cannot be initialised.
barrier_t* barrier_init(int n);
// Blocks until all parties of the current cycle have arrived; returns the sum of their values,
// or -1 when the barrier is broken.
int barrier_wait(barrier_t* b, int value);
void barrier_break(barrier_t* b);
void barrier_destroy(barrier_t* b);
