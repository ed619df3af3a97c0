// Framing the box: the fit distance shows the whole box turned any way, the wheel and the pan
// keep the camera within its bounds whatever the sequence of events, the clipping planes keep
// every part of the box.
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <random>
#include "View/camera.h"

namespace {

const double c_pi = 3.14159265358979323846;

struct Vec {
    double x, y, z;
};

// A random rotation (uniform unit quaternion) applied to v.
Vec Rotate(const Vec& v, const double q[4]) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    return Vec{m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
               m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

void RandomQuat(std::mt19937& g, double q[4]) {
    std::normal_distribution<double> n;
    double s = 0;
    for (int k = 0; k < 4; ++k) {
        q[k] = n(g);
        s += q[k] * q[k];
    }
    for (int k = 0; k < 4; ++k) q[k] /= std::sqrt(s);
}

} // namespace

// Seen from the fit distance along +z with the box centre at the aim point, every corner of the
// box, turned any way, projects inside the picture; and the box is not lost in it: it spans at
// least half of the narrower side for some turn.
TEST(Camera, FitDistanceShowsTheWholeBoxTurnedAnyWay) {
    struct Case {
        BoxSize box;
        double fovy, aspect;
    };
    const Case cases[] = {{{100, 100, 100}, 25, 640.0 / 480}, {{200, 50, 20}, 25, 640.0 / 480},
                          {{10, 10, 300}, 40, 0.5}, {{1, 1, 1}, 25, 2.0}};
    std::mt19937 g(7);
    for (const Case& c : cases) {
        const double d = FitDistance(c.box, c.fovy, c.aspect);
        const double ty = std::tan(c.fovy * c_pi / 360), tx = ty * c.aspect;
        double widest = 0;
        for (int turn = 0; turn < 200; ++turn) {
            double q[4];
            RandomQuat(g, q);
            for (int k = 0; k < 8; ++k) {
                const Vec corner{((k & 1) - 0.5) * c.box.x, ((k >> 1 & 1) - 0.5) * c.box.y, ((k >> 2 & 1) - 0.5) * c.box.z};
                const Vec p = Rotate(corner, q);
                const double depth = d - p.z;
                ASSERT_GT(depth, 0);
                const double nx = p.x / (depth * tx), ny = p.y / (depth * ty);
                EXPECT_LE(std::abs(nx), 1.0 + 1e-9) << c.box.x << " turn " << turn;
                EXPECT_LE(std::abs(ny), 1.0 + 1e-9) << c.box.x << " turn " << turn;
                widest = std::max(widest, std::max(std::abs(nx) * (tx > ty ? tx / ty : 1), std::abs(ny) * (ty > tx ? ty / tx : 1)));
            }
        }
        EXPECT_GT(widest, 0.5) << c.box.x;
    }
    // A field of view the Shift zoom took out of range frames with the start field instead.
    const BoxSize b;
    EXPECT_EQ(FitDistance(b, -30, 1.3), FitDistance(b, c_start_fovy, 1.3));
    EXPECT_EQ(FitDistance(b, 200, 1.3), FitDistance(b, c_start_fovy, 1.3));
}

// The view starts at the fit distance, well inside the limits whatever the box.
TEST(Camera, ZoomLimitsHoldTheFitDistance) {
    for (const BoxSize& b : {BoxSize{100, 100, 100}, BoxSize{5, 5, 5}, BoxSize{2000, 2000, 2000}}) {
        const DistanceLimits l = ZoomLimits(b, c_start_fovy, 4.0 / 3);
        const double fit = FitDistance(b, c_start_fovy, 4.0 / 3);
        EXPECT_LT(l.lo, fit);
        EXPECT_GT(l.hi, fit);
        EXPECT_GT(l.lo, 0);
    }
}

// Any sequence of wheel turns, including huge and not-a-number ones, stays within the limits;
// a turn towards the scene brings the camera closer, and back out returns it.
TEST(Camera, WheelNeverLeavesTheLimits) {
    const BoxSize b;
    const DistanceLimits l = ZoomLimits(b, c_start_fovy, 4.0 / 3);
    double d = FitDistance(b, c_start_fovy, 4.0 / 3);  // where the view starts
    EXPECT_LT(WheelDistance(d, 1, l), d);
    EXPECT_NEAR(WheelDistance(WheelDistance(d, 1, l), -1, l), d, 1e-9);
    std::mt19937 g(3);
    std::uniform_real_distribution<double> turn(-6, 6);
    for (int k = 0; k < 2000; ++k) {
        double notches = turn(g);
        if (k % 97 == 0) notches = 1e6;
        if (k % 89 == 0) notches = -1e6;
        if (k % 83 == 0) notches = std::nan("");
        d = WheelDistance(d, notches, l);
        ASSERT_GE(d, l.lo);
        ASSERT_LE(d, l.hi);
    }
}

TEST(Camera, ClipPlanesAreTheStartOnesAtTheStartAndKeepTheBox) {
    double n = 0, f = 0;
    ClipPlanes(c_start_eye_distance, BoxSize(), n, f);
    EXPECT_DOUBLE_EQ(n, 100);
    EXPECT_DOUBLE_EQ(f, 1000);
    for (const BoxSize& b : {BoxSize{100, 100, 100}, BoxSize{400, 400, 400}, BoxSize{3000, 10, 10}}) {
        const DistanceLimits l = ZoomLimits(b, c_start_fovy, 4.0 / 3);
        for (double d : {l.lo, FitDistance(b, c_start_fovy, 4.0 / 3), l.hi}) {
            ClipPlanes(d, b, n, f);
            EXPECT_GT(n, 0);
            // The farthest a box point can be from the eye: the box centre a diagonal off the aim
            // point (ClampPan), the box a half diagonal round it.
            EXPECT_GE(f, d + 3 * b.HalfDiagonal() - 1e-9);
        }
    }
}

// Wherever a pan goes, it comes back to within one box diagonal of the aim point, unchanged when
// it already was; the start pan (the box centre at the aim point) and a box corner at the aim
// point are within.
TEST(Camera, PanIsKeptNearTheBox) {
    const BoxSize b{100, 60, 30};
    const double limit = 2 * b.HalfDiagonal();
    for (const std::array<float, 3>& within : {std::array<float, 3>{-50, -30, -15}, std::array<float, 3>{0, 0, 0}}) {
        float pan[3] = {within[0], within[1], within[2]};
        ClampPan(pan, b);
        EXPECT_EQ(pan[0], within[0]);
        EXPECT_EQ(pan[1], within[1]);
        EXPECT_EQ(pan[2], within[2]);
    }
    std::mt19937 g(11);
    std::uniform_real_distribution<float> step(-500, 500);
    float pan[3] = {0, 0, 0};
    for (int k = 0; k < 2000; ++k) {
        for (float& p : pan) p += step(g);
        if (k % 101 == 0) pan[k % 3] = std::nanf("");
        if (k % 103 == 0) pan[k % 3] = 1e30f;
        const float before[3] = {pan[0], pan[1], pan[2]};
        ClampPan(pan, b);
        const double off[3] = {pan[0] + 0.5 * b.x, pan[1] + 0.5 * b.y, pan[2] + 0.5 * b.z};
        const double r = std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]);
        ASSERT_LE(r, limit * (1 + 1e-6)) << k;
        const double r_before = std::sqrt(std::pow(before[0] + 0.5 * b.x, 2) + std::pow(before[1] + 0.5 * b.y, 2) +
                                          std::pow(before[2] + 0.5 * b.z, 2));
        if (std::isfinite(r_before) && r_before <= limit) {
            EXPECT_EQ(pan[0], before[0]);
            EXPECT_EQ(pan[1], before[1]);
            EXPECT_EQ(pan[2], before[2]);
        }
    }
}
