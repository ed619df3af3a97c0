// Central pair force laws. Each returns the force on the particle at r1 caused by the one at r2:
// with d = r2 - r1 and r = |d|, F1 = (dU/dr) d / r. The caller adds F to one particle and -F to the
// other. The matching potential energies exist to check the forces against their gradients.
#pragma once
#include "H/Hvec3D.h"

// Approximate 1/sqrt(s) (relative error <= 1.5 * 2^-12), no refinement step.
float approx_rsqrt(float s);

struct LJ {
    float epsilon;  // k_B * 300 K
    float sigma;    // angstrom
    static H::Hvec3D<float> calc_force(float epsilon, float sigma, H::Hvec3D<float>& r1, H::Hvec3D<float>& r2);
    // U(r) = 4 eps [(sigma/r)^12 - (sigma/r)^6], double precision.
    static double energy(double epsilon, double sigma, double r);
};

struct Coulomb {
    float charge;  // e
    static H::Hvec3D<float> calc_force(float q1, float q2, H::Hvec3D<float>& r1, H::Hvec3D<float>& r2);
    // U(r) = c_CB q1 q2 / r, double precision.
    static double energy(double q1, double q2, double r);
};

struct BMH {
    static H::Hvec3D<float> calc_force(float A, float rho, float C, float D, H::Hvec3D<float>& r1, H::Hvec3D<float>& r2);
    // U(r) = A exp(-r/rho) - C/r^6 - D/r^8, double precision.
    static double energy(double A, double rho, double C, double D, double r);
};
