// A reusable barrier for N parties built on a mutex and a condition variable.
//
// Waiters test the phase, not the count, so a thread that leaves and comes straight back starts
// the next cycle while slow threads of the previous cycle are still waking. barrier_break wakes
// every waiter for good; it is how a run that could not start all its threads releases the ones
// that did start (a broken barrier returns -1 at once from every later wait).
//
// A wait is an arrival followed by waiting for the cycle to complete; the run's threads also use
// the two halves apart (barrier_arrive, then barrier_await), so that a thread can hand its
// processor to another between them (see cpu_turns.h).
//
// Short waits do not sleep. Waking a thread that sleeps on the condition variable costs about
// ten microseconds on virtual machines, as much as a whole step of a small system, and a run's
// barriers alternate between long cycles (the force phase) and short ones (the integration
// phase, the run thread's own work between phases). So the barrier keeps, for each of the two
// alternating cycle kinds (phase 0 and phase 1), the typical time from a cycle's first arrival
// to its completion; a waiter whose cycle is expected to complete within c_barrier_spin_ns
// watches the phase (a pause instruction between looks, no system call), and sleeps on the
// condition variable once the cycle has taken clearly longer than expected.
#pragma once
#include <pthread.h>

// Longest expected remaining wait (nanoseconds) that a waiter watches instead of sleeping.
const long long c_barrier_spin_ns = 1000000;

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
};

// Null when memory is exhausted or the mutex or condition variable cannot be initialised.
barrier_t* barrier_init(int n);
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
