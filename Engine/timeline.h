// The moments of a run kept to go back to: snapshots of the run state taken while a run goes,
// within a memory budget, from which the window shows a past moment or continues the run.
//
// Who takes them: the run thread, at the end of a plot-sample step when one is due, copies the
// particles into a buffer that it alone holds while it fills it, and then hands it over under the
// timeline's lock; the window thread adds the state a run starts from and the one it stops in
// (WorldController::Capture, between runs). Every read of the kept moments takes the same lock.
//
// The plot store is not copied: the series a moment saw are a prefix of the store as long as the
// run goes on from the moment last kept, so a moment keeps each series' length, and only the
// series that each sample replaces whole (the histograms) and the last sample itself.
//
// Budget and thinning: a moment is due every `Stride()`-th plot sample (1 at first). When the
// next moment would take the kept ones (and the buffers waiting to be reused) past the budget,
// the stride doubles and every kept moment that is not on the new stride's grid goes, except the
// first and the last, so the kept moments stay evenly spread over the whole run. When no more
// than the first and the last are left, the newest moment replaces the last. Freed buffers are
// reused by the moments that follow and count towards the budget, so the memory held stays
// within it (or within two moments and one buffer, when even those exceed it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>
#include "Engine/run_state.h"
#include "Engine/world_controller.h"

class Timeline : public SampleWatcher {
public:
    static constexpr size_t c_default_budget = size_t(256) << 20;  // bytes
    // What the moments functions throw for an index past the last moment.
    static const char* const c_no_such_moment;

    explicit Timeline(size_t budget_bytes = c_default_budget);
    ~Timeline();

    // Window thread, between runs (SetBudget at any time).
    // Forgets every moment: the next run's start becomes the first.
    void Clear();
    // The budget in bytes; thins at once when the kept moments exceed a lowered one (also while
    // a run goes).
    void SetBudget(size_t bytes);
    size_t Budget() const;
    // Before Start: keeps the state the run starts from as the first moment when none is kept,
    // and the random sources (which a run never draws from) for the moments the run takes.
    void RunStarting(const WorldController& c);
    // After a run ended and was joined: keeps the state it stopped in as the last moment, unless
    // the last one is already at that step.
    void RunStopped(const WorldController& c);

    // Run thread, at the end of every plot-sample step (plot_steps: the cadence counter as the
    // step leaves it): counts the sample and, when a moment is due, copies the state.
    void Sampled(const WorldController& c, int plot_steps) override;

    // Any thread.
    size_t Size() const;
    // The steps of the kept moments, oldest first.
    std::vector<long long> Steps() const;
    // The samples counted when each kept moment was taken (its place on the stride's grid).
    std::vector<long long> Ordinals() const;
    int Stride() const;
    // Bytes held: the kept moments and the buffers waiting to be reused.
    size_t Bytes() const;
    // The nearest kept moment at or before `step` (0 when none is).
    size_t IndexAtOrBefore(long long step) const;

    // Moment i as a full record, with the plot store's series cut to the lengths they had then.
    RunState StateAt(size_t i) const;
    // Between runs: puts moment i's particles, clock and counters into c, leaving the plot store
    // and the run thread's sample alone (the plots keep showing the whole run).
    void ShowAt(size_t i, WorldController& c) const;
    // Between runs: drops every moment after i, cuts the plot store back to moment i's and puts
    // the whole record into c, so the next Start continues from moment i exactly.
    void BranchAt(size_t i, WorldController& c);

private:
    struct Moment;
    // Makes room for one more moment and returns the buffer it goes into. Lock held.
    std::unique_ptr<Moment> Room(size_t need);
    // Doubles the stride and drops what is off its grid; false when nothing could go. Lock held.
    bool Thin();
    void Keep(std::unique_ptr<Moment> m);  // lock held
    std::unique_ptr<Moment> FromState(RunState&& s, long long ordinal, bool on_grid) const;

    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<Moment> > m_moments;
    std::vector<std::unique_ptr<Moment> > m_pool;
    size_t m_budget;
    size_t m_bytes = 0;       // m_moments and m_pool together
    long long m_samples = 0;  // plot samples counted since the first moment
    int m_stride = 1;
    std::vector<int32_t> m_position_random, m_velocity_random;
};
