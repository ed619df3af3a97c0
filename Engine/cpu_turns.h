// Whose turn it is on each processor during a run.
//
// A run has 2N + 1 threads (the run thread, N force threads, N integration threads) but only N
// (or N + 1) of them have work at any moment, and a machine often has no more processors than
// that. Threads waiting at a barrier watch it without sleeping (barrier.h); if a waiting thread
// and a working one shared a processor, the scheduler would share it between them by time slices
// and the phase would take twice as long; giving the processor up with sched_yield instead costs
// a system call per look. So the run's threads are dealt onto processor slots, at most one slot
// per processor the process may use, and on each slot exactly one thread at a time holds the
// turn: the others sleep on their semaphore until the holder passes the turn on. Handing over
// a turn on one processor costs a few microseconds, a few times per step; a thread watching a
// barrier is never in another's way.
//
// Slots: with S = min(N, processors), force thread k and integration thread k use slot k mod S;
// the run thread shares slot 0 when N >= processors and has slot S to itself otherwise. Each slot
// keeps to the processor of its number (among the allowed ones) when there are two or more.
//
// Turn order on a slot, per step: [run thread: before the force phase] -> its force threads
// arrive at the opening passage one after another, in index order, and the last of them keeps
// the turn -> they compute in the reverse order, each passing the turn back when it arrives at the
// closing passage -> [run thread: between the phases] -> the integration threads, the same way ->
// [run thread: after the phase]. On a slot without the run thread the force threads pass the
// turn to the integration threads and those back to the force threads. So every thread that
// waits at a barrier while holding the turn has only other slots to wait for, and a barrier
// cycle that needs a slot's several threads lets each of them arrive first.
//
// Break releases every thread waiting for a turn for good (a run that could not start all its
// threads); a broken Wait returns false.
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
