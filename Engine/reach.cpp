#include "Engine/reach.h"
#include <algorithm>
#include <cmath>
#include <thread>
#include "Engine/world_controller.h"
#include "Model/units.h"

double SpringToEngine(double kJ_per_mol_A2) { return kJ_per_mol_A2 * 1e3 / (double(c_P0) * c_avogadro); }

OutsideActions::OutsideActions() : m_spring(float(SpringToEngine(c_default_spring_kJ_per_mol_A2))) {}

template <class F>
void OutsideActions::Write(F change) {
    std::lock_guard<std::mutex> g(m_write);
    // The fields are stored with release and loaded with acquire: a reader that sees any field of
    // this write also sees the odd count before it, and so takes its picture again. (No fences:
    // ThreadSanitizer does not follow them.)
    const unsigned s = m_seq.load(std::memory_order_relaxed);
    m_seq.store(s + 1, std::memory_order_relaxed);
    change();
    m_active.store((m_pull.load(std::memory_order_relaxed) >= 0 ? 1u : 0u) |
                       (m_heating.load(std::memory_order_relaxed) ? 2u : 0u),
                   std::memory_order_relaxed);
    m_seq.store(s + 2, std::memory_order_release);
}

void OutsideActions::Pull(int index, float x, float y, float z) {
    Write([&] {
        m_pull.store(index < 0 ? -1 : index, std::memory_order_release);
        m_tx.store(x, std::memory_order_release);
        m_ty.store(y, std::memory_order_release);
        m_tz.store(z, std::memory_order_release);
    });
}

void OutsideActions::MovePull(float x, float y, float z) {
    Write([&] {
        m_tx.store(x, std::memory_order_release);
        m_ty.store(y, std::memory_order_release);
        m_tz.store(z, std::memory_order_release);
    });
}

void OutsideActions::Release() {
    Write([&] { m_pull.store(-1, std::memory_order_release); });
}

void OutsideActions::SetSpring(double kJ_per_mol_A2) {
    Write([&] { m_spring.store(float(SpringToEngine(kJ_per_mol_A2)), std::memory_order_release); });
}

void OutsideActions::Heat(int group, float rate_K_per_ps) {
    Write([&] {
        m_heat_group.store(group < 0 ? -1 : group, std::memory_order_release);
        m_heat_rate.store(rate_K_per_ps, std::memory_order_release);
        m_heating.store(true, std::memory_order_release);
    });
}

void OutsideActions::StopHeating() {
    Write([&] { m_heating.store(false, std::memory_order_release); });
}

void OutsideActions::ReleaseAll() {
    Write([&] {
        m_pull.store(-1, std::memory_order_release);
        m_heating.store(false, std::memory_order_release);
    });
}

ReachSettings OutsideActions::Read() const {
    ReachSettings r;
    for (int tries = 0;; ++tries) {
        const unsigned s0 = m_seq.load(std::memory_order_acquire);
        if (s0 & 1u) {
            // A write is in progress: a few stores, unless its thread was descheduled.
            if (tries > 64) std::this_thread::yield();
            continue;
        }
        r.pull = m_pull.load(std::memory_order_acquire);
        r.target[0] = m_tx.load(std::memory_order_acquire);
        r.target[1] = m_ty.load(std::memory_order_acquire);
        r.target[2] = m_tz.load(std::memory_order_acquire);
        r.spring = m_spring.load(std::memory_order_acquire);
        r.heating = m_heating.load(std::memory_order_acquire);
        r.heat_group = m_heat_group.load(std::memory_order_acquire);
        r.heat_rate = m_heat_rate.load(std::memory_order_acquire);
        if (m_seq.load(std::memory_order_relaxed) == s0) return r;
    }
}

void TakeIntoBox(float p[3], float bx, float by, float bz) {
    const float b[3] = {bx, by, bz};
    for (int a = 0; a < 3; ++a) {
        // A NaN coordinate becomes the wall at 0: no point of the box is nearer, and none is NaN.
        if (!(p[a] > 0)) p[a] = 0;
        if (p[a] > b[a]) p[a] = b[a];
    }
}

int ApplyPull(WorldController& c, const ReachSettings& s, double force[3], double from[3]) {
    const int i = s.pull;
    if (i < 0 || i >= World::m_num) return -1;
    float p[3] = {s.target[0], s.target[1], s.target[2]};
    TakeIntoBox(p, c.m_box_x, c.m_box_y, c.m_box_z);
    from[0] = World::m_x[i];
    from[1] = World::m_y[i];
    from[2] = World::m_z[i];
    for (int a = 0; a < 3; ++a) force[a] = double(s.spring) * (double(p[a]) - from[a]);
    World::m_fx[i] += float(force[0]);
    World::m_fy[i] += float(force[1]);
    World::m_fz[i] += float(force[2]);
    return i;
}

double PullWork(const WorldController&, int i, const double force[3], const double from[3]) {
    if (i < 0) return 0;
    return force[0] * (double(World::m_x[i]) - from[0]) + force[1] * (double(World::m_y[i]) - from[1]) +
           force[2] * (double(World::m_z[i]) - from[2]);
}

namespace {

// Sum of m v^2 over particles lo .. hi - 1, in double precision.
double TwiceKinetic(int lo, int hi) {
    double s = 0;
    for (int i = lo; i < hi; ++i) {
        const double vx = World::m_vx[i], vy = World::m_vy[i], vz = World::m_vz[i];
        s += double(World::m_mass[i]) * (vx * vx + vy * vy + vz * vz);
    }
    return s;
}

} // namespace

double ApplyHeating(WorldController& c, const ReachSettings& s) {
    if (!s.heating) return 0;
    // The group's particles: the roster lays groups out one after another.
    int lo = 0, hi = World::m_num;
    if (s.heat_group >= 0) {
        if (s.heat_group >= int(c.m_groups.size())) return 0;
        lo = 0;
        for (int g = 0; g < s.heat_group; ++g) lo += c.m_groups[size_t(g)].count;
        hi = std::min(World::m_num, lo + c.m_groups[size_t(s.heat_group)].count);
    }
    if (hi <= lo) return 0;
    const double before = TwiceKinetic(lo, hi);
    // Temperature in units of 300 K (k_B = 1): m v^2 summed over the 3 n degrees of freedom.
    const double t = before / (3.0 * (hi - lo));
    if (!(t > 0) || !std::isfinite(t)) return 0;  // nothing moves: no direction to heat along
    const double dt_ps = EngineToPs(double(c.m_dt));
    const double wanted = std::max(0.0, t + double(s.heat_rate) / 300 * dt_ps);
    const float f = float(std::sqrt(wanted / t));
    for (int i = lo; i < hi; ++i) {
        World::m_vx[i] *= f;
        World::m_vy[i] *= f;
        World::m_vz[i] *= f;
    }
    // What the rounded factor actually changed.
    return 0.5 * (TwiceKinetic(lo, hi) - before);
}
