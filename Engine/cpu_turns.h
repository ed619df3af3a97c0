// Whose turn it is on each processor during a run.
#pragma once
#include <semaphore.h>
#include <atomic>
#include <memory>
#include <vector>

class CpuTurns {
public:
    CpuTurns();
    ~CpuTurns();
    CpuTurns(const CpuTurns&) = delete;
    CpuTurns& operator=(const CpuTurns&) = delete;

    // Deals the threads of a run with n force and n integration threads onto the processors the
    // calling thread may use. False when a semaphore cannot be created.
    bool Init(int n);
    // Releases the semaphores; no thread of the run may be left (they have been joined).
    void Destroy();

    static int RunId() { return 0; }
    int ForceId(int k) const { return 1 + k; }
    int AdvanceId(int k) const { return 1 + m_n + k; }

    // Keeps the calling thread, thread id, on its slot's processor (a hint: failure changes only
    // the speed).
    void Place(int id) const;
    // The first thing a thread does: waits for its first turn unless it starts with one.
    bool Begin(int id);
    // A worker right after arriving at the opening passage of its phase: the turn goes on to the
    // next worker of its kind on the slot, if any, and comes back when that one has finished.
    bool AfterOpen(int id);
    // The run thread right after arriving at the opening passage of a phase (force or
    // integration): when it shares a slot, the turn goes to that slot's workers of the phase and
    // comes back when they have finished.
    bool RunAfterOpen(bool force_phase);
    // A worker right after arriving at the closing passage: passes the turn on and waits for its
    // next one.
    bool AfterClose(int id);
    // A worker that leaves the run after arriving at the closing passage: passes the turn on.
    void Leave(int id);
    void Break();

    // Uses at most this many of the allowed processors when positive (tests deal the threads as
    // on smaller machines).
    static int s_processor_limit;

    int Slots() const { return m_slots; }
    bool RunShares() const { return m_run_shares; }
    int SlotOf(int id) const { return m_slot[id]; }

private:
    bool Wait(int id);
    void Pass(int to);

    int m_n;
    int m_slots;
    bool m_run_shares;
    std::vector<int> m_cpu_of_slot;  // processor of each slot; empty: do not pin
    std::vector<int> m_slot;         // per thread id
    std::vector<int> m_next_open;    // per worker id: next worker at the opening passage, or -1
    std::vector<int> m_next_close;   // per worker id: who gets the turn at the closing passage
    std::vector<bool> m_starts;      // per thread id: holds its slot's first turn
    int m_run_next_force, m_run_next_advance;  // run thread's successors, -1 when it is alone
    std::unique_ptr<sem_t[]> m_sems;
    int m_sem_count;
    std::atomic<bool> m_broken;
};
