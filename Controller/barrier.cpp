#include "Controller/barrier.h"
#include <cstdlib>

barrier_t* barrier_init(int n) {
    barrier_t* b = static_cast<barrier_t*>(std::malloc(sizeof(barrier_t)));
    if (!b) return nullptr;
    b->parties = n;
    b->arrived = 0;
    b->phase = 0;
    b->sum = 0;
    b->result = 0;
    b->broken = false;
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
    b->sum += value;
    if (++b->arrived == b->parties) {
        b->phase = 1 - c;
        b->result = b->sum;
        b->sum = 0;
        b->arrived = 0;
        pthread_cond_broadcast(&b->cond);
    }
    while (b->phase == c && !b->broken) pthread_cond_wait(&b->cond, &b->mutex);
    const int r = (b->phase == c) ? -1 : b->result;
    pthread_mutex_unlock(&b->mutex);
    return r;
}

void barrier_break(barrier_t* b) {
    pthread_mutex_lock(&b->mutex);
    b->broken = true;
    pthread_cond_broadcast(&b->cond);
    pthread_mutex_unlock(&b->mutex);
}

void barrier_destroy(barrier_t* b) {
    if (!b) return;
    pthread_mutex_destroy(&b->mutex);
    pthread_cond_destroy(&b->cond);
    std::free(b);
}
