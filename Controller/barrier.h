// A reusable barrier for N parties built on a mutex and a condition variable.
//
// Waiters test the phase, not the count, so a thread that leaves and comes straight back starts
// the next cycle while slow threads of the previous cycle are still waking. barrier_break wakes
// every waiter for good; it is how a run that could not start all its threads releases the ones
// that did start (a broken barrier returns -1 at once from every later wait).
#pragma once
#include <pthread.h>

struct barrier_t {
    pthread_mutex_t mutex;
    int parties;
    int arrived;
    int phase;
    int sum;
    int result;
    pthread_cond_t cond;
    bool broken;
};

// Null when memory is exhausted or the mutex or condition variable cannot be initialised.
barrier_t* barrier_init(int n);
// Blocks until all parties of the current cycle have arrived; returns the sum of their values,
// or -1 when the barrier is broken.
int barrier_wait(barrier_t* b, int value);
void barrier_break(barrier_t* b);
void barrier_destroy(barrier_t* b);
