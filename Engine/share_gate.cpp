#include "Engine/share_gate.h"
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <climits>
#include "Engine/barrier.h"
#include "Engine/watch.h"

namespace {

// Sleeps while *word still holds `value` (returns at once when it does not, or on a wake-up).
void FutexWait(std::atomic<uint32_t>& word, uint32_t value) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word is 32 bits");

} // namespace

uint32_t ShareGate::Open(int phase, int parts) {
    const uint32_t opening = m_opening.load(std::memory_order_relaxed) + 1;
    m_phase.store(phase, std::memory_order_relaxed);
    m_parts.store(parts, std::memory_order_relaxed);
    m_done.store(0, std::memory_order_relaxed);
    m_next.store(uint64_t(opening) << 32, std::memory_order_release);
    m_opening.store(opening, std::memory_order_seq_cst);
    // A worker counts itself a sleeper before its last look at m_opening, so one of the two
    // sides sees the other.
    if (m_sleepers.load(std::memory_order_seq_cst) > 0) FutexWake(m_opening, INT_MAX);
    return opening;
}

bool ShareGate::WatchFor(const std::atomic<uint32_t>& word, uint32_t differs_from) const {
    if (!m_watch) return false;
    const long long until = WatchNowNs() + c_barrier_min_spin_ns;
    for (;;) {
        for (int k = 0; k < 64; ++k) {
            if (word.load(std::memory_order_acquire) != differs_from) return true;
            WatchPause();
        }
        if (WatchNowNs() >= until) return false;
    }
}

int ShareGate::AwaitOpen(uint32_t& seen) {
    if (!WatchFor(m_opening, seen)) {
        while (m_opening.load(std::memory_order_acquire) == seen) {
            m_sleepers.fetch_add(1, std::memory_order_seq_cst);
            if (m_opening.load(std::memory_order_seq_cst) == seen) FutexWait(m_opening, seen);
            m_sleepers.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    seen = m_opening.load(std::memory_order_acquire);
    // Written before that opening was published: its phase, or a newer one's, whose parts are
    // then all taken by the time this thread would look (the run thread opens a phase only after
    // the one before is done), so Take(seen) gives nothing.
    return m_phase.load(std::memory_order_relaxed);
}

int ShareGate::Take(uint32_t opening) {
    uint64_t w = m_next.load(std::memory_order_acquire);
    for (;;) {
        if (uint32_t(w >> 32) != opening) return -1;
        const int next = int(uint32_t(w));
        // m_parts belongs to this opening unless a newer one has begun, and then the exchange
        // below fails.
        if (next >= m_parts.load(std::memory_order_relaxed)) return -1;
        if (m_next.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire)) return next;
    }
}

void ShareGate::Done() {
    const uint32_t done = m_done.fetch_add(1, std::memory_order_seq_cst) + 1;
    if (int(done) == m_parts.load(std::memory_order_relaxed) && m_run_asleep.load(std::memory_order_seq_cst))
        FutexWake(m_done, 1);
}

void ShareGate::AwaitDone() {
    const uint32_t parts = uint32_t(m_parts.load(std::memory_order_relaxed));
    if (m_done.load(std::memory_order_acquire) >= parts) return;
    const long long until = m_watch ? WatchNowNs() + c_barrier_min_spin_ns : 0;
    while (m_watch) {
        for (int k = 0; k < 64; ++k) {
            if (m_done.load(std::memory_order_acquire) >= parts) return;
            WatchPause();
        }
        if (WatchNowNs() >= until) break;
    }
    for (;;) {
        m_run_asleep.store(1, std::memory_order_seq_cst);
        const uint32_t done = m_done.load(std::memory_order_seq_cst);
        if (done >= parts) break;
        FutexWait(m_done, done);
    }
    m_run_asleep.store(0, std::memory_order_relaxed);
}
