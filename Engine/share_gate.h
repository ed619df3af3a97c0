// Where a run's threads meet: the run thread opens a phase of so many parts, every thread (the
// run thread too) takes parts from one counter until none is left, and the run thread waits
// until every part is done. Nobody waits for a thread that has not come: when another program
// takes a processor (the window drawing), the threads that still run do the late one's parts,
// instead of waiting at a barrier for it. What a part computes depends only on its number, so the
// results do not depend on which thread did which part.
#pragma once
#include <atomic>
#include <cstdint>

class ShareGate {
public:
    // With `watch`, a waiter watches for a while before it sleeps: only for threads that each have
    // a processor of their own (with fewer processors, a watcher would hold the processor that the
    // thread it waits for needs).
    void SetWatch(bool watch) { m_watch = watch; }

    // Run thread: opens phase `phase` with parts 0 .. parts-1 and returns the opening's number.
    // The previous phase must be done (AwaitDone) first.
    uint32_t Open(int phase, int parts);
    // The number of the latest opening: a worker created now passes it to its first AwaitOpen.
    uint32_t Latest() const { return m_opening.load(std::memory_order_acquire); }
    // Worker: waits for an opening after `seen`, sets `seen` to it and returns its phase. A worker
    // that comes late joins the latest opening (the parts of the ones it missed are taken).
    int AwaitOpen(uint32_t& seen);
    // Any thread: the next part of opening `opening`, or -1 when none is left or a newer opening
    // has replaced it.
    int Take(uint32_t opening);
    // Any thread: the part it took is done (its results written before).
    void Done();
    // Run thread: waits until every part of the open phase is done; the parts' results are then
    // visible to it.
    void AwaitDone();

private:
    bool WatchFor(const std::atomic<uint32_t>& word, uint32_t differs_from) const;

    // Opening number in the high half, the next part in the low half: a thread that takes a part
    // of an opening that has been replaced finds the number changed and takes nothing.
    std::atomic<uint64_t> m_next{0};
    std::atomic<uint32_t> m_opening{0};  // workers sleep on it
    std::atomic<uint32_t> m_done{0};     // the run thread sleeps on it
    std::atomic<int> m_phase{0};
    std::atomic<int> m_parts{0};
    std::atomic<int> m_sleepers{0};      // workers asleep or about to be
    std::atomic<int> m_run_asleep{0};
    bool m_watch = true;
};
