/*
 * GuardSumsOf sums m v^2 and an |L|^2 / I_min bound over inclusive ranges of particles and
 * molecules. Callers add up the parts of every range, and JudgeRunState compares the totals per
 * degree of freedom with the limit; CheckRunState does both over everything in one call.
 */
#include "Engine/run_guard.h"
#include <cmath>
#include "Model/world.h"

GuardSums GuardSumsOf(const World& w, int lo, int hi, int mlo, int mhi) {
    GuardSums g;
    for (int i = lo; i <= hi; ++i) {
        const double vx = w.m_vx[i], vy = w.m_vy[i], vz = w.m_vz[i];
        g.kinetic += double(w.m_mass[i]) * (vx * vx + vy * vy + vz * vz);
    }
    for (int k = mlo; k <= mhi; ++k) {
        const double jx = w.m_jx[k], jy = w.m_jy[k], jz = w.m_jz[k];
        // The largest of the three stored values is taken as 1 / I_min, so this product bounds the
        // molecule's rotational term from above.
        const double inv_min = std::fmax(std::fmax(double(w.m_Ix[k]), double(w.m_Iy[k])), double(w.m_Iz[k]));
        g.bound += (jx * jx + jy * jy + jz * jz) * inv_min;
    }
    return g;
}

RunHalt JudgeRunState(const World& w, const GuardSums& total) {
    // The engine's temperature unit is 300 K (the plots show T x 300).
    const double limit = c_guard_max_kelvin / 300;
    const double s = total.kinetic, bound = total.bound;
    const int n = w.m_num;
    if (!std::isfinite(s)) return RunHalt::NotFinite;
    // The test is per degree of freedom: with 1000 particles and a sum of 2e7, 2e7 / 3000 = 6667
    // exceeds 1e6 / 300 = 3333, so the result is TooHot.
    if (n > 0 && s / (3.0 * n) > limit) return RunHalt::TooHot;
    const int M = w.m_mum;
    if (M == 0) return RunHalt::None;
    if (!std::isfinite(bound)) return RunHalt::NotFinite;
    // A bound within the limit settles the check without taking the costlier exact rotational
    // temperature.
    if (bound / (3.0 * M) <= limit) return RunHalt::None;
    const double rot = w.GetRotTemperature();
    if (!std::isfinite(rot)) return RunHalt::NotFinite;
    return rot > limit ? RunHalt::TooHot : RunHalt::None;
}

RunHalt CheckRunState(const World& w) {
    return JudgeRunState(w, GuardSumsOf(w, 0, w.m_num - 1, 0, w.m_mum - 1));
}

const char* RunHaltCause(RunHalt h) {
    switch (h) {
    case RunHalt::NotFinite:
        return "the velocities are no longer finite numbers";
    case RunHalt::TooHot:
        return "the temperature rose above 1000000 K";
    default:
        return "";
    }
}
