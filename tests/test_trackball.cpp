// The trackball: sphere/hyperbola lift, drag to rotation, composition and normalisation.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include "View/trackball.h"

namespace {

// Rounding of a handful of single-precision operations: a few ulps of values of order 1.
const float c_float_tol = 4e-7f;

double Norm(const H::Hquat<float>& q) {
    return std::sqrt(double(q.w) * q.w + double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z);
}

// Reference in double: lift, cross product, angle, quaternion of the drag.
void DragQuat(double ax, double ay, double bx, double by, double q[4]) {
    auto lift = [](double x, double y) {
        const double d = std::sqrt(x * x + y * y);
        return d < std::sqrt(0.5) ? std::sqrt(1 - d * d) : 0.5 / d;
    };
    const double p1[3] = {ax, ay, lift(ax, ay)}, p2[3] = {bx, by, lift(bx, by)};
    const double c[3] = {p1[1] * p2[2] - p1[2] * p2[1], p1[2] * p2[0] - p1[0] * p2[2],
                         p1[0] * p2[1] - p1[1] * p2[0]};
    const double cl = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    const double n1 = std::sqrt(p1[0] * p1[0] + p1[1] * p1[1] + p1[2] * p1[2]);
    const double n2 = std::sqrt(p2[0] * p2[0] + p2[1] * p2[1] + p2[2] * p2[2]);
    const double angle = std::acos((p1[0] * p2[0] + p1[1] * p2[1] + p1[2] * p2[2]) / (n1 * n2));
    q[0] = std::cos(angle / 2);
    for (int i = 0; i < 3; ++i) q[i + 1] = c[i] / cl * std::sin(angle / 2);
}

} // namespace

TEST(TrackBall, StartsAtIdentity) {
    TrackBall t;
    EXPECT_EQ(t.m_quat.w, 1.0f);
    EXPECT_EQ(t.m_quat.x, 0.0f);
    EXPECT_EQ(t.m_quat.y, 0.0f);
    EXPECT_EQ(t.m_quat.z, 0.0f);
}

TEST(TrackBall, ProjectToSphere) {
    struct Case {
        float x, y, z;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f},                        // top of the sphere
        {0.6f, 0.0f, 0.8f},                        // on the sphere: 0.6^2 + 0.8^2 = 1
        {0.0f, -0.6f, 0.8f},
        {0.70710677f, 0.0f, 0.70710677f},          // the seam, hyperbola side
        {0.70710672f, 0.0f, 0.70710683f},          // one ulp inside, sphere side
        {2.0f, 0.0f, 0.25f},                       // hyperbola 0.5 / d
        {1.2f, 1.6f, 0.25f},                       // d = 2 off the axes
        {-3.0f, 4.0f, 0.1f},                       // d = 5
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TrackBall::project_to_sphere(c.x, c.y), c.z, 2 * c_float_tol) << c.x << ", " << c.y;
    // Both branches agree at the seam to within the rounding of the seam constant itself.
    EXPECT_NEAR(TrackBall::project_to_sphere(0.70710677f, 0), TrackBall::project_to_sphere(0.7071067f, 0), 1e-6f);
}

TEST(TrackBall, ZeroDragLeavesOrientationUnchanged) {
    TrackBall t;
    t.track(0.1f, 0.2f, 0.3f, -0.1f);
    const H::Hquat<float> before = t.m_quat;
    for (float p : {0.0f, 0.5f, -0.9f, 1.5f}) {
        t.track(p, -p, p, -p);
        EXPECT_EQ(t.m_quat.w, before.w);
        EXPECT_EQ(t.m_quat.x, before.x);
        EXPECT_EQ(t.m_quat.y, before.y);
        EXPECT_EQ(t.m_quat.z, before.z);
    }
}

TEST(TrackBall, HorizontalDragTurnsAboutVerticalAxis) {
    TrackBall t;
    t.track(-0.2f, 0.0f, 0.2f, 0.0f);
    // The axis p1 x p2 has exact zero x and z components for points on the x axis.
    EXPECT_EQ(t.m_quat.x, 0.0f);
    EXPECT_EQ(t.m_quat.z, 0.0f);
    double q[4];
    DragQuat(-0.2, 0, 0.2, 0, q);
    EXPECT_NEAR(t.m_quat.w, q[0], 1e-6);
    EXPECT_NEAR(t.m_quat.y, q[2], 1e-6);
    EXPECT_GT(t.m_quat.y, 0.0f);
    // The point facing the viewer follows the mouse to the right.
    const H::Hvec3D<float> front = t.m_quat.rotate(H::Hvec3D<float>(0, 0, 1));
    EXPECT_GT(front.x, 0.3f);
    EXPECT_NEAR(front.y, 0.0f, c_float_tol);
}

TEST(TrackBall, VerticalDragTurnsAboutHorizontalAxis) {
    TrackBall t;
    t.track(0.0f, -0.3f, 0.0f, 0.3f);
    EXPECT_EQ(t.m_quat.y, 0.0f);
    EXPECT_EQ(t.m_quat.z, 0.0f);
    // Dragging up tips the front upwards: rotation about -x.
    EXPECT_LT(t.m_quat.x, 0.0f);
    const H::Hvec3D<float> front = t.m_quat.rotate(H::Hvec3D<float>(0, 0, 1));
    EXPECT_GT(front.y, 0.3f);
}

TEST(TrackBall, NewRotationIsComposedFromTheLeft) {
    TrackBall t;
    t.track(-0.2f, 0.0f, 0.2f, 0.0f);
    t.track(0.0f, -0.3f, 0.0f, 0.3f);
    double a[4], b[4];
    DragQuat(-0.2, 0, 0.2, 0, a);
    DragQuat(0, -0.3, 0, 0.3, b);
    // b * a (Hamilton product): the second drag acts in screen space after the first.
    const double w = b[0] * a[0] - b[1] * a[1] - b[2] * a[2] - b[3] * a[3];
    const double x = b[0] * a[1] + b[1] * a[0] + b[2] * a[3] - b[3] * a[2];
    const double y = b[0] * a[2] - b[1] * a[3] + b[2] * a[0] + b[3] * a[1];
    const double z = b[0] * a[3] + b[1] * a[2] - b[2] * a[1] + b[3] * a[0];
    EXPECT_NEAR(t.m_quat.w, w, 2e-6);
    EXPECT_NEAR(t.m_quat.x, x, 2e-6);
    EXPECT_NEAR(t.m_quat.y, y, 2e-6);
    EXPECT_NEAR(t.m_quat.z, z, 2e-6);
    // The opposite order would give a z component of the other sign.
    EXPECT_GT(std::fabs(z), 1e-3);
}

TEST(TrackBall, StaysUnitAfterManyDrags) {
    TrackBall t;
    std::srand(12345);
    auto r = [] { return 2.0f * float(std::rand()) / float(RAND_MAX) - 1.0f; };
    for (int i = 0; i < 20000; ++i) {
        const float x = 1.5f * r(), y = 1.5f * r();
        // Mostly mouse-sized steps, some of one pixel of a 4000-pixel window, some long ones.
        const float step = (i % 3 == 0) ? 5e-4f : (i % 3 == 1) ? 0.02f : 0.8f;
        t.track(x, y, x + step * r(), y + step * r());
    }
    // Each step renormalises; what remains is the rounding of that normalisation.
    EXPECT_NEAR(Norm(t.m_quat), 1.0, 1e-6);
    EXPECT_TRUE(std::isfinite(t.m_quat.w) && std::isfinite(t.m_quat.x) && std::isfinite(t.m_quat.y) &&
                std::isfinite(t.m_quat.z));
}

TEST(TrackBall, TinyDragsNeverProduceNaN) {
    // One-pixel drags on large windows lift to nearly parallel points whose cosine can round past 1.
    for (float w : {640.0f, 1920.0f, 3840.0f, 7680.0f}) {
        for (int px = 0; px < 400; ++px) {
            TrackBall t;
            const float x = (2.0f * float(px) * 9.7f - w) / w;
            const float y = 0.37f * x;
            t.track(x, y, x + 2.0f / w, y);
            t.track(x, y, x, y + 2.0f / w);
            ASSERT_TRUE(std::isfinite(t.m_quat.w)) << w << " " << px;
            ASSERT_NEAR(Norm(t.m_quat), 1.0, 1e-6);
        }
    }
}
