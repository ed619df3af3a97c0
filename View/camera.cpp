#include "View/camera.h"
#include <algorithm>
#include <cmath>

namespace {
const double c_pi = 3.14159265358979323846;
const double c_zoom_in = 0.25;   // closest, in fit distances
const double c_zoom_out = 4.0;   // farthest, in fit distances
const double c_notch = 1.15;     // distance factor per wheel notch
const double c_start_near = 100, c_start_far = 1000;
} // namespace

double BoxSize::HalfDiagonal() const { return 0.5 * std::sqrt(double(x) * x + double(y) * y + double(z) * z); }

double UsableFovy(double fovy) { return fovy > 0.5 && fovy < 179.5 ? fovy : c_start_fovy; }

double FitDistance(const BoxSize& box, double fovy, double aspect) {
    fovy = UsableFovy(fovy);
    if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 1;
    const double half_y = fovy * c_pi / 360;
    const double half_x = std::atan(std::tan(half_y) * aspect);
    const double half = std::min(half_x, half_y);
    return std::max(box.HalfDiagonal(), 1e-3) / std::sin(half);
}

DistanceLimits ZoomLimits(const BoxSize& box, double fovy, double aspect) {
    const double fit = FitDistance(box, fovy, aspect);
    return DistanceLimits{c_zoom_in * fit, c_zoom_out * fit};
}

double WheelDistance(double distance, double notches, const DistanceLimits& limits) {
    double d = distance;
    if (std::isfinite(notches)) d = distance * std::pow(c_notch, -notches);
    if (!std::isfinite(d)) d = limits.hi;
    return std::min(std::max(d, limits.lo), limits.hi);
}

void ClipPlanes(double distance, const BoxSize& box, double& near_plane, double& far_plane) {
    const double scale = distance / c_start_eye_distance;
    near_plane = c_start_near * scale;
    // The box centre may be up to one diagonal off the aim point (ClampPan), and the box reaches
    // a half diagonal beyond its centre.
    far_plane = std::max(c_start_far * scale, distance + 3 * box.HalfDiagonal());
}

void ClampPan(float pan[3], const BoxSize& box) {
    const double c[3] = {0.5 * box.x, 0.5 * box.y, 0.5 * box.z};
    const double off[3] = {c[0] + pan[0], c[1] + pan[1], c[2] + pan[2]};
    const double r = std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]);
    const double limit = 2 * box.HalfDiagonal();
    if (std::isfinite(r) && r <= limit) return;
    // Back along the line to the box centre (to the centre itself when the pan is not a number).
    const double k = std::isfinite(r) ? limit / r : 0;
    for (int a = 0; a < 3; ++a) pan[a] = float(-c[a] + (std::isfinite(r) ? off[a] * k : 0));
}
