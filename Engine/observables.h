// What a physics class measures in a run besides temperatures and energies: the pressure on the
// walls and by the virial, the speed distribution, g(r) of one pair of kinds and the
// mean-square displacement. The run thread fills them into its plot sample.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>
#include "Engine/plotter.h"

class WorldController;

// The walls' share of the pressure: what the reflections gave each pair of opposite walls since
// the last sample. Run thread only (the walls are applied by the run thread).
struct WallImpulse {
    double momentum[3] = {0, 0, 0};  // per axis, both walls: sum of m |v| (1 + f), amu A / t0
    long long steps = 0;             // wall passes since the last sample
};

// Unfolded positions for the mean-square displacement. A reflecting wall mirrors the particle;
// unfolded, it goes on through the wall into the mirror image of the box, so that its path is
// the one it would take without that wall. Per particle and axis: the unfolded coordinate is
// 2 B image + sign * x (B the box size). Run thread only.
struct Unfolding {
    std::vector<int32_t> image;  // 3 per particle
    std::vector<int8_t> sign;    // 3 per particle, +1 or -1
    std::vector<double> origin;  // 3 per particle: unfolded position at the origin (angstrom)
    bool has_origin = false;
    // Sized for n particles, not yet reflected and without an origin, unless it already is.
    void Fit(int n) {
        if (image.size() == size_t(3 * n)) return;
        *this = Unfolding();
        image.assign(size_t(3 * n), 0);
        sign.assign(size_t(3 * n), 1);
    }
};

struct Observables {
    // Chosen by the window, read by the run thread at each sample.
    std::atomic<int> speed_kind{-1};   // element id whose speeds are shown; -1 all atoms, -2 none
    std::atomic<int> pair_kind_a{-1};  // g(r) of this pair of element ids; -1 none
    std::atomic<int> pair_kind_b{-1};
    // Set by the window to take the mean-square displacement's origin afresh at the next sample
    // (the last Start); otherwise the origin is the state at time zero.
    std::atomic<bool> origin_at_start{false};

    WallImpulse walls;
    Unfolding unfold;
};

// Pressure in bar of an amount in the engine's unit of pressure (k_B * 300 K per cubic angstrom).
double PressureBar(double engine_pressure);

// The walls' pressure as the status bar and the Pressure page smooth it: the mean of the last
// c_pressure_window samples.
const int c_pressure_window = 20;
// The running average of the walls' pressure now (bar); false before the first value.
bool RunningPressure(double& bar);

// The walls' pressure over the steps since the last sample and the virial route's for the state
// whose centre virial (sum of r . F over the centres, forces between particles only) is given;
// starts the next interval.
void SamplePressure(const WorldController& c, Observables& o, double centre_virial, Sample& s);
// Sum over the centres of r . F, the forces before they become accelerations, in double
// precision. Without periodic images it equals the pair virial sum over pairs of r_ij . f_ij.
double CentreVirial(const WorldController& c);

// The speed histogram of the chosen kind and the Maxwell-Boltzmann density beside it.
void SampleSpeeds(const WorldController& c, const Observables& o, Sample& s);
// g(r) of the chosen pair of kinds, on the samples that count distances (c.m_hist_this_step):
// the pair's distances (water by its oxygen sites; A-A each unordered pair once) in the bins of
// the all-pairs histogram, over what as many ideal-gas points in the box the pair's particles
// occupy would give, at the middle of each bin, up to the smallest side of that box.
void SamplePairDistances(const WorldController& c, const Observables& o, Sample& s);
// The set covariogram of an a x b x c box averaged over directions, at distance r up to the
// smallest side: the volume the box shares with itself shifted by r.
double BoxCovariogram(double a, double b, double c, double r);
// The probability that two points drawn independently and uniformly from an a x b x c box lie
// r0 to r1 apart (r1 up to the smallest side).
double BoxPairShell(double a, double b, double c, double r0, double r1);
// The mean-square displacement of each kind since the origin.
void SampleDisplacements(const WorldController& c, Observables& o, Sample& s);
// Sizes the unfolding for the particles and takes the origin when there is none yet, or afresh
// when the window asked for the last Start (run thread, before a run's first step).
void BeginDisplacements(const WorldController& c, Observables& o);
// The self-diffusion coefficient in 1e-9 m^2/s from a mean-square displacement series (ps,
// angstrom^2): MSD = 6 D t at long times, so D is a sixth of the least-squares slope over the
// series' second half (the first is left to the ballistic start). NaN with fewer than 4 points.
double DiffusionCoefficient(const std::vector<float>& t_ps, const std::vector<float>& msd_A2);
// Forgets the origin and the unfolding (new particles, Revert): the next sample starts afresh.
void ResetDisplacements(Observables& o);
