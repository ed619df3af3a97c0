/*
 * Computes the scalar pair force laws and their double-precision energies. Each calc_force forms d
 * = r2 - r1 and s = |d|^2, gets u ≈ 1/r, builds a scalar f with the wide-range products in double,
 * and returns d * f, or zero when s is 0.
 */
#include "Model/potentials.h"
#include <cmath>
#include "Model/units.h"
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

float approx_rsqrt(float s) {
#if defined(__SSE__)
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
#else
    // Software estimate at least as accurate as the instruction: bit-level seed plus two Newton
    // steps.
    union { float f; unsigned u; } c;
    c.f = s;
    c.u = 0x5f375a86u - (c.u >> 1);
    // Each line is one Newton step y(1.5 - 0.5 s y^2) toward 1/sqrt(s).
    float y = c.f * (1.5f - 0.5f * s * c.f * c.f);
    y = y * (1.5f - 0.5f * s * y * y);
    return y;
#endif
}

H::Hvec3D<float> LJ::calc_force(float epsilon, float sigma, H::Hvec3D<float>& r1, H::Hvec3D<float>& r2) {
    H::Hvec3D<float> d = r2 - r1;
    const float s = d.x * d.x + d.y * d.y + d.z * d.z;
    const float u = approx_rsqrt(s);
    const float u2 = u * u;
    const float x = sigma * sigma * u2;
    // x = (sigma/r)^2, so w = (sigma/r)^6.
    const float w = x * (x * x);
    const float m24e = -24.0f * epsilon;
    // f = -24 eps (2w^2 - w) / r^2; at r = 2^(1/6) sigma, w = 1/2 and f = 0, the energy minimum.
    const float f = float(double(m24e) * (double(w) * (double(w) + double(w) - 1.0) * double(u2)));
    // Coincident positions (s = 0) have no direction: no force instead of 0 * inf = NaN. A select,
    // not a branch.
    return d * (s > 0.0f ? f : 0.0f);
}

double LJ::energy(double epsilon, double sigma, double r) {
    const double x = sigma / r;
    const double x6 = x * x * x * x * x * x;
    return 4.0 * epsilon * (x6 * x6 - x6);
}

H::Hvec3D<float> Coulomb::calc_force(float q1, float q2, H::Hvec3D<float>& r1, H::Hvec3D<float>& r2) {
    H::Hvec3D<float> d = r2 - r1;
    const float s = d.x * d.x + d.y * d.y + d.z * d.z;
    const float u = 1.0f / std::sqrt(s);
    // f = -c_CB q1 q2 / r^3, using the exact 1/sqrt rather than the estimate.
    const float f = u * ((-c_CB) * q1 * q2 * u * u);
    return d * (s > 0.0f ? f : 0.0f);
}

double Coulomb::energy(double q1, double q2, double r) { return double(c_CB) * q1 * q2 / r; }

H::Hvec3D<float> BMH::calc_force(float A, float rho, float C, float D, H::Hvec3D<float>& r1, H::Hvec3D<float>& r2) {
    H::Hvec3D<float> d = r2 - r1;
    const float s = d.x * d.x + d.y * d.y + d.z * d.z;
    const float u = approx_rsqrt(s);
    const float u2 = u * u;
    const double a = double(-A / rho);
    // 1/(rho u) is r/rho, so this is exp(-r/rho).
    const double e = std::exp(-1.0 / double(rho * u));
    // 6C/r^8 + 8D/r^10, the dispersion part of dU/dr divided by r.
    const float p = (6.0f * C + (8.0f * D) * u2) * u2 * u2 * u2 * u2;
    const float f = float(a * e * double(u) + double(p));
    return d * (s > 0.0f ? f : 0.0f);
}

double BMH::energy(double A, double rho, double C, double D, double r) {
    const double r2 = r * r;
    const double r6 = r2 * r2 * r2;
    return A * std::exp(-r / rho) - C / r6 - D / (r6 * r2);
}
