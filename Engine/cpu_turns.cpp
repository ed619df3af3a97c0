/*
 * Hands turns between the run thread and its force and integration workers so that each processor
 * slot runs one of them at a time. Init deals the 2n workers round-robin onto min(n, processors)
 * slots. The run thread gets a slot of its own when there are more processors than n, and
 * otherwise shares slot 0. Init also records each thread id's successor at the opening and closing
 * passages. Each id owns one semaphore: Pass posts the successor's and Wait blocks on the caller's
 * own.
 */
#include "Engine/cpu_turns.h"
#include <pthread.h>
#include <sched.h>
#include <cerrno>
#include <new>

int CpuTurns::s_processor_limit = 0;

CpuTurns::CpuTurns()
    : m_n(0), m_slots(0), m_run_shares(true), m_run_next_force(-1), m_run_next_advance(-1), m_sem_count(0),
      m_broken(false) {}

CpuTurns::~CpuTurns() { Destroy(); }

bool CpuTurns::Init(int n) {
    Destroy();
    if (n < 1) return false;
    m_n = n;
    m_broken = false;

    std::vector<int> cpus;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    if (s_processor_limit > 0 && int(cpus.size()) > s_processor_limit) cpus.resize(size_t(s_processor_limit));
    const int processors = cpus.empty() ? 1 : int(cpus.size());

    // Example: n = 4 on 2 processors gives 2 slots, with the run thread sharing slot 0; n = 1 on 4
    // processors gives 1 slot, and the run thread takes slot 1.
    m_slots = n < processors ? n : processors;
    m_run_shares = n >= processors;
    const int run_slot = m_run_shares ? 0 : m_slots;
    m_cpu_of_slot.clear();
    // Slot m_slots exists only for a run thread that does not share; with a single processor
    // nothing is pinned and Place returns at once.
    if (processors >= 2)
        for (int s = 0; s <= m_slots && s < processors; ++s) m_cpu_of_slot.push_back(cpus[size_t(s)]);

    const int ids = 2 * n + 1;
    m_slot.assign(size_t(ids), 0);
    m_next_open.assign(size_t(ids), -1);
    m_next_close.assign(size_t(ids), -1);
    m_starts.assign(size_t(ids), false);
    m_slot[0] = run_slot;
    m_starts[0] = true;
    const int S = m_slots;
    for (int kind = 0; kind < 2; ++kind)
        for (int k = 0; k < n; ++k) {
            const int id = kind == 0 ? ForceId(k) : AdvanceId(k);
            const int s = k % S;
            m_slot[size_t(id)] = s;
            // Workers of one kind on a slot: k = s, s + S, s + 2S, ...
            if (k + S < n) m_next_open[size_t(id)] = kind == 0 ? ForceId(k + S) : AdvanceId(k + S);
            // The first worker of a kind on a slot hands the turn back at the closing passage: on
            // the run slot to the run thread, elsewhere to the first worker of the other kind on
            // the same slot.
            if (k >= S)
                m_next_close[size_t(id)] = kind == 0 ? ForceId(k - S) : AdvanceId(k - S);
            else if (s == run_slot)
                m_next_close[size_t(id)] = RunId();
            else
                m_next_close[size_t(id)] = kind == 0 ? AdvanceId(s) : ForceId(s);
            // Besides the run thread, only the first force worker of each slot the run thread does
            // not use holds a turn at the start.
            if (kind == 0 && k < S && s != run_slot) m_starts[size_t(id)] = true;
        }
    m_run_next_force = m_run_shares ? ForceId(0) : -1;
    m_run_next_advance = m_run_shares ? AdvanceId(0) : -1;

    m_sems.reset(new (std::nothrow) sem_t[size_t(ids)]);
    if (!m_sems) return false;
    for (int i = 0; i < ids; ++i) {
        if (sem_init(&m_sems[size_t(i)], 0, 0) != 0) {
            for (int j = 0; j < i; ++j) sem_destroy(&m_sems[size_t(j)]);
            m_sems.reset();
            return false;
        }
    }
    m_sem_count = ids;
    return true;
}

void CpuTurns::Destroy() {
    for (int i = 0; i < m_sem_count; ++i) sem_destroy(&m_sems[size_t(i)]);
    m_sem_count = 0;
    m_sems.reset();
}

void CpuTurns::Place(int id) const {
    const int s = m_slot[size_t(id)];
    if (s >= int(m_cpu_of_slot.size())) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(m_cpu_of_slot[size_t(s)], &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

bool CpuTurns::Wait(int id) {
    if (m_broken.load(std::memory_order_acquire)) return false;
    // Retries only when a signal interrupted the wait; the broken flag is read again because Break
    // posts every semaphore to wake waiters.
    while (sem_wait(&m_sems[size_t(id)]) != 0 && errno == EINTR) {
    }
    return !m_broken.load(std::memory_order_acquire);
}

void CpuTurns::Pass(int to) {
    if (to >= 0) sem_post(&m_sems[size_t(to)]);
}

bool CpuTurns::Begin(int id) { return m_starts[size_t(id)] ? !m_broken.load() : Wait(id); }

bool CpuTurns::AfterOpen(int id) {
    const int next = m_next_open[size_t(id)];
    if (next < 0) return !m_broken.load();
    Pass(next);
    return Wait(id);
}

bool CpuTurns::RunAfterOpen(bool force_phase) {
    const int next = force_phase ? m_run_next_force : m_run_next_advance;
    if (next < 0) return !m_broken.load();
    Pass(next);
    return Wait(RunId());
}

bool CpuTurns::AfterClose(int id) {
    Pass(m_next_close[size_t(id)]);
    return Wait(id);
}

void CpuTurns::Leave(int id) { Pass(m_next_close[size_t(id)]); }

void CpuTurns::Break() {
    m_broken.store(true, std::memory_order_release);
    for (int i = 0; i < m_sem_count; ++i) sem_post(&m_sems[size_t(i)]);
}
