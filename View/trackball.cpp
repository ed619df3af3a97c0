#include "View/trackball.h"
#include <cmath>

namespace {
// Single-precision 1/sqrt(2): where the sphere hands over to the hyperbola.
const float c_seam = 0.70710677f;
// Single-precision square of c_seam: the hyperbola z = c_seam^2 / d meets the sphere at the seam
// with the same height.
const float c_seam_sq = 0.49999997f;
} // namespace

TrackBall::TrackBall() : m_quat(1.0f, H::Hvec3D<float>()) {}

float TrackBall::project_to_sphere(float x, float y) {
    const float d = std::sqrt(x * x + y * y);
    if (d < c_seam) {
        const float t = 1.0f - d * d;
        return float(std::sqrt(double(t)));
    }
    // Also taken when d is NaN: the comparison above is false.
    return c_seam_sq / d;
}

void TrackBall::track(float p1x, float p1y, float p2x, float p2y) {
    if (p1x == p2x && p1y == p2y) return;
    const H::Hvec3D<float> p1(p1x, p1y, project_to_sphere(p1x, p1y));
    const H::Hvec3D<float> p2(p2x, p2y, project_to_sphere(p2x, p2y));
    const H::Hvec3D<float> axis = p1 ^ p2;
    // Parallel lifted points (or non-finite input) define no rotation: the ideal result is the
    // identity, and normalising a zero axis would turn the orientation into NaN for good.
    const float axis_len = axis.length();
    if (!(axis_len > 0.0f) || !std::isfinite(axis_len)) return;
    float c = p1.dot(p2) / (p1.length() * p2.length());
    // For nearly parallel points rounding can push the cosine a few ulps past 1, where acos is
    // NaN; the clamp changes nothing for any cosine that is already in range.
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    const float angle = std::acos(c);
    const H::Hquat<float> r(axis, angle);
    m_quat = (r * m_quat).normalized();
}
