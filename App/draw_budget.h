// Paces a drawing that can be expensive (the 3D view of tens of thousands of particles on a
// software renderer takes a large part of a second) so that it takes at most a given share of the
// window thread's time: after a drawing that took d, the next one is due (1/share - 1) d later.
// Small scenes, drawn in a few milliseconds, stay due at every tick of the timer; a large one is
// drawn less often, and the engine and the rest of the window keep their time.
#pragma once

class DrawBudget {
public:
    explicit DrawBudget(double share) : m_share(share) {}
    bool Due(double now_s) const { return now_s >= m_next_s; }
    // A drawing ran from start_s to end_s.
    void Spent(double start_s, double end_s) { m_next_s = end_s + (end_s - start_s) * (1 / m_share - 1); }
    // Due at once (a new run, a changed scene).
    void Reset() { m_next_s = 0; }

private:
    double m_share;
    double m_next_s = 0;
};
