/*
 * Sums mass times squared speed over the particles for the translational temperature and, when
 * there are molecules, takes the rotational one. It then classifies the larger of the two as not
 * finite, too hot, or sound.
 */
#include "Controller/run_guard.h"
#include <cmath>
#include "Model/world.h"

RunHalt CheckRunState(const World& w, double& kelvin) {
    const int n = w.m_num;
    double s = 0;
    for (int i = 0; i < n; ++i) {
        const double vx = w.m_vx[i], vy = w.m_vy[i], vz = w.m_vz[i];
        s += double(w.m_mass[i]) * (vx * vx + vy * vy + vz * vz);
    }
    // The engine's temperature unit is 300 K (the plots show T x 300).
    const double trans = n > 0 ? s / (3.0 * n) * 300 : 0;
    const double rot = w.m_mum > 0 ? double(w.GetRotTemperature()) * 300 : 0;
    // fmax would quietly drop a NaN operand, so finiteness is checked before the two are compared.
    kelvin = std::isfinite(trans) && std::isfinite(rot) ? std::fmax(trans, rot) : NAN;
    if (!std::isfinite(kelvin)) return RunHalt::NotFinite;
    return kelvin > c_guard_max_kelvin ? RunHalt::TooHot : RunHalt::None;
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
