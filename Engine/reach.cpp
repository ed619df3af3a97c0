/*
 * Holds the outside actions a user applies to a running system: a spring pulling one particle
 * toward a target, and heating or cooling of a roster group, the whole system or a sphere. Every
 * setter of OutsideActions runs through Write, which publishes the full settings into m_shared and
 * an activity bit mask. ApplyPull adds the spring force and records the start position and force.
 * PullWork, once positions have moved, turns them into work, and ApplyHeating rescales velocities
 * and returns the energy it added. LookAt and DescribeParticle read one particle's state for
 * display.
 */
#include "Engine/reach.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include "Engine/world_controller.h"
#include "Model/atoms.h"
#include "Model/units.h"

// kJ/mol times 1e3 gives J/mol. Dividing by Avogadro and c_P0 undoes the factor that
// Plotter::KilojoulesPerMole applies.
double SpringToEngine(double kJ_per_mol_A2) { return kJ_per_mol_A2 * 1e3 / (double(c_P0) * c_avogadro); }

OutsideActions::OutsideActions() {
    m_settings.spring = float(SpringToEngine(c_default_spring_kJ_per_mol_A2));
    // Publishing the defaults here means readers of m_shared see the default spring before any
    // setter has run.
    m_shared.Store(m_settings);
}

template <class F>
void OutsideActions::Write(F change) {
    // The lock serialises writers, so each Store receives one complete set of settings. Bit 0 of
    // m_active is set while a particle is pulled, and bit 1 while heating is on.
    std::lock_guard<std::mutex> g(m_write);
    change(m_settings);
    m_shared.Store(m_settings);
    m_active.store((m_settings.pull >= 0 ? 1u : 0u) | (m_settings.heating ? 2u : 0u), std::memory_order_relaxed);
}

void OutsideActions::Pull(int index, float x, float y, float z) {
    Write([&](ReachSettings& s) {
        // Any negative index becomes -1, meaning no pull. An index past the particle count is
        // kept, and ApplyPull then ignores it.
        s.pull = index < 0 ? -1 : index;
        s.target[0] = x;
        s.target[1] = y;
        s.target[2] = z;
    });
}

void OutsideActions::MovePull(float x, float y, float z) {
    Write([&](ReachSettings& s) {
        s.target[0] = x;
        s.target[1] = y;
        s.target[2] = z;
    });
}

void OutsideActions::Release() {
    Write([](ReachSettings& s) { s.pull = -1; });
}

void OutsideActions::SetSpring(double kJ_per_mol_A2) {
    Write([&](ReachSettings& s) { s.spring = float(SpringToEngine(kJ_per_mol_A2)); });
}

void OutsideActions::Heat(int group, float rate_K_per_ps) {
    Write([&](ReachSettings& s) {
        s.heat_group = group < 0 ? -1 : group;
        s.heat_rate = rate_K_per_ps;
        // A zero radius selects the group path in HeatedParticles; a group of -1 there means the
        // whole system.
        s.heat_radius = 0;
        s.heating = true;
    });
}

void OutsideActions::HeatAround(float x, float y, float z, float radius, float rate_K_per_ps) {
    Write([&](ReachSettings& s) {
        s.heat_group = -1;
        s.heat_rate = rate_K_per_ps;
        // A radius of zero or less becomes 0, which makes HeatedParticles heat the whole system,
        // because heat_group is -1.
        s.heat_radius = radius > 0 ? radius : 0;
        s.heat_centre[0] = x;
        s.heat_centre[1] = y;
        s.heat_centre[2] = z;
        s.heating = true;
    });
}

void OutsideActions::StopHeating() {
    Write([](ReachSettings& s) { s.heating = false; });
}

void OutsideActions::ReleaseAll() {
    // Only the switches change; targets, spring and heating parameters stay for the next Pull or
    // Heat.
    Write([](ReachSettings& s) {
        s.pull = -1;
        s.heating = false;
    });
}

void OutsideActions::PublishWatched(const WorldController& c) {
    const int i = Watching();
    // While no particle is watched, m_look keeps the last look stored.
    if (i >= 0) m_look.Store(LookAt(c, i));
}

ParticleLook LookAt(const WorldController& c, int i) {
    ParticleLook p;
    // Out-of-range indices return the default-constructed look.
    if (i < 0 || i >= World::m_num || i >= c.GetNumParticles()) return p;
    p.index = i;
    p.x = World::m_x[i];
    p.y = World::m_y[i];
    p.z = World::m_z[i];
    p.vx = World::m_vx[i];
    p.vy = World::m_vy[i];
    p.vz = World::m_vz[i];
    if (c.IsMolecule(i)) {
        // The body frame's dipole: from the heaviest site (water's oxygen) to the middle of the
        // others (its hydrogens).
        const H::smart_ptr<Element> e = Element::GetElementInstance(c.GetId(i));
        int heavy = 0;
        // The comparison is strict, so among equally heavy sites the lowest index is taken.
        for (int s = 1; s < e->get_num_site(); ++s)
            if (e->get_mass(s) > e->get_mass(heavy)) heavy = s;
        double neg[3] = {0, 0, 0}, pos[3] = {0, 0, 0};
        int nn = 0, np = 0;
        for (int s = 0; s < e->get_num_site(); ++s) {
            const H::Hvec3D<float> q = e->get_site(s);
            const double at[3] = {q.x, q.y, q.z};
            double* sum = s == heavy ? neg : pos;
            (s == heavy ? nn : np) += 1;
            for (int a = 0; a < 3; ++a) sum[a] += at[a];
        }
        // At least one other site is needed; otherwise the look keeps its default dipole and
        // molecule stays false.
        if (nn > 0 && np > 0) {
            double d[3], len = 0;
            for (int a = 0; a < 3; ++a) {
                // This is the mean of the other sites minus the heavy one. It is then scaled to
                // unit length and turned by the molecule's orientation matrix.
                d[a] = pos[a] / np - neg[a] / nn;
                len += d[a] * d[a];
            }
            len = std::sqrt(len);
            float m[4][4];
            c.GetglMultMatrix(i, m);
            // Column-major, as the view turns a molecule's sites: (M v)_r = sum_k m[k][r] v_k.
            for (int r = 0; r < 3 && len > 0; ++r)
                p.dipole[r] = float((m[0][r] * d[0] + m[1][r] * d[1] + m[2][r] * d[2]) / len);
            p.molecule = true;
        }
    }
    return p;
}

std::string DescribeParticle(const WorldController& c, const ParticleLook& p) {
    if (p.index < 0 || p.index >= c.GetNumParticles()) return std::string();
    const H::smart_ptr<Element> e = Element::GetElementInstance(c.GetId(p.index));
    const double speed =
        std::sqrt(double(p.vx) * p.vx + double(p.vy) * p.vy + double(p.vz) * p.vz) * double(c_V0);
    char text[256];
    // Index and group are shown counting from 1.
    int n = std::snprintf(text, sizeof text, "%s #%d (group %d) at (%.1f, %.1f, %.1f) A, %.0f m/s",
                          e->get_element_name().c_str(), p.index + 1, c.GroupOf(p.index) + 1, double(p.x),
                          double(p.y), double(p.z), speed);
    // Rounded as shown, and a component that shows as zero without a sign.
    double d[3];
    for (int a = 0; a < 3; ++a) {
        d[a] = std::round(double(p.dipole[a]) * 100) / 100;
        // Example: -0.004 rounds to -0.0, which printf would print as -0.00; the assignment turns
        // it into +0.
        if (d[a] == 0) d[a] = 0;
    }
    // The dipole is appended only when the first part was written in full.
    if (p.molecule && n > 0 && size_t(n) < sizeof text)
        std::snprintf(text + n, sizeof text - size_t(n), ", dipole (%.2f, %.2f, %.2f)", d[0], d[1], d[2]);
    return text;
}

void TakeIntoBox(float p[3], float bx, float by, float bz) {
    const float b[3] = {bx, by, bz};
    for (int a = 0; a < 3; ++a) {
        // A NaN coordinate becomes the wall at 0: no point of the box is nearer, and none is NaN.
        if (!(p[a] > 0)) p[a] = 0;
        // Each coordinate is clamped to [0, side]. For example, (-1, 5, 12) in a box of side 10
        // becomes (0, 5, 10).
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
    // This is a Hooke spring toward the clamped target, added to whatever force the arrays already
    // hold. force and from are kept for PullWork.
    for (int a = 0; a < 3; ++a) force[a] = double(s.spring) * (double(p[a]) - from[a]);
    World::m_fx[i] += float(force[0]);
    World::m_fy[i] += float(force[1]);
    World::m_fz[i] += float(force[2]);
    return i;
}

double PullWork(const WorldController&, int i, const double force[3], const double from[3]) {
    // The -1 that ApplyPull returns for no pull passes straight through as zero work.
    if (i < 0) return 0;
    // The force is treated as constant over the move. For example, a force of (2, 0, 0) and a move
    // of 0.5 along x give work 1.
    return force[0] * (double(World::m_x[i]) - from[0]) + force[1] * (double(World::m_y[i]) - from[1]) +
           force[2] * (double(World::m_z[i]) - from[2]);
}

namespace {

// Sum of m v^2 over the particles listed, in double precision.
double TwiceKinetic(const std::vector<int>& heated) {
    double s = 0;
    for (int i : heated) {
        const double vx = World::m_vx[i], vy = World::m_vy[i], vz = World::m_vz[i];
        s += double(World::m_mass[i]) * (vx * vx + vy * vy + vz * vz);
    }
    return s;
}

// The particles the settings heat in this step: a roster group (the roster lays groups out one
// after another), the whole system, or those whose centres lie in the region.
void HeatedParticles(const WorldController& c, const ReachSettings& s, std::vector<int>& heated) {
    heated.clear();
    // The sphere takes precedence over the group, and a centre exactly on its surface is included.
    if (s.heat_radius > 0) {
        const double r2 = double(s.heat_radius) * s.heat_radius;
        for (int i = 0; i < World::m_num; ++i) {
            const double dx = World::m_x[i] - s.heat_centre[0], dy = World::m_y[i] - s.heat_centre[1],
                         dz = World::m_z[i] - s.heat_centre[2];
            if (dx * dx + dy * dy + dz * dz <= r2) heated.push_back(i);
        }
        return;
    }
    int lo = 0, hi = World::m_num;
    if (s.heat_group >= 0) {
        // An out-of-range group leaves the list empty, and ApplyHeating then does nothing.
        if (s.heat_group >= int(c.m_groups.size())) return;
        // Groups lie one after another: counts {100, 50} put group 1 at [100, 150), with the end
        // clamped to the particle count.
        for (int g = 0; g < s.heat_group; ++g) lo += c.m_groups[size_t(g)].count;
        hi = std::min(World::m_num, lo + c.m_groups[size_t(s.heat_group)].count);
    }
    for (int i = lo; i < hi; ++i) heated.push_back(i);
}

} // namespace

double ApplyHeating(WorldController& c, const ReachSettings& s) {
    if (!s.heating) return 0;
    // Run thread only; kept between steps so that heating allocates nothing once it has begun.
    static thread_local std::vector<int> heated;
    HeatedParticles(c, s, heated);
    // The list is refilled on every call, so a region heats whichever particles are inside it at
    // this step.
    if (heated.empty()) return 0;
    const double before = TwiceKinetic(heated);
    // Temperature in units of 300 K (k_B = 1): m v^2 summed over the 3 n degrees of freedom.
    const double t = before / (3.0 * double(heated.size()));
    if (!(t > 0) || !std::isfinite(t)) return 0;  // nothing moves: no direction to heat along
    const double dt_ps = EngineToPs(double(c.m_dt));
    // heat_rate / 300 turns K/ps into the 300 K unit. A negative rate cools, floored at zero
    // temperature. Example: t = 1 (300 K), 30 K/ps and 0.002 ps give wanted = 1.0002 and f ≈
    // 1.0001.
    const double wanted = std::max(0.0, t + double(s.heat_rate) / 300 * dt_ps);
    const float f = float(std::sqrt(wanted / t));
    for (int i : heated) {
        World::m_vx[i] *= f;
        World::m_vy[i] *= f;
        World::m_vz[i] *= f;
    }
    // What the rounded factor actually changed.
    return 0.5 * (TwiceKinetic(heated) - before);
}
