// Picking a particle in the 3D view: the ray of a click, built from the view's matrices, meets
// the sphere drawn under the cursor, the nearest of those in line, and none beside them; a drag's
// target lies in the plane through the particle facing the camera. The cameras are made here from
// their definitions (a perspective frustum and an eye looking at a point), and the points are
// projected to the window by the same definitions, independently of the code under test.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "View/picking.h"

namespace {

struct V3 {
    double x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Unit(V3 a) { return (1 / std::sqrt(Dot(a, a))) * a; }

struct Pose {
    const char* name;
    V3 eye, target, up;
    double fovy, near_plane, far_plane;
    int width, height;
};

// The camera's matrices: a symmetric perspective frustum and a rigid eye frame (column-major).
ViewTransform Camera(const Pose& p) {
    ViewTransform t{};
    const double f = 1 / std::tan(p.fovy * M_PI / 360), aspect = double(p.width) / p.height;
    const double n = p.near_plane, fa = p.far_plane;
    double* P = t.projection;
    P[0] = f / aspect;
    P[5] = f;
    P[10] = (fa + n) / (n - fa);
    P[11] = -1;
    P[14] = 2 * fa * n / (n - fa);
    const V3 fw = Unit(p.target - p.eye), s = Unit(Cross(fw, p.up)), u = Cross(s, fw);
    double* M = t.modelview;
    const V3 rows[3] = {s, u, -1.0 * fw};
    for (int r = 0; r < 3; ++r) {
        M[0 + r] = rows[r].x;
        M[4 + r] = rows[r].y;
        M[8 + r] = rows[r].z;
        M[12 + r] = -Dot(rows[r], p.eye);
    }
    M[15] = 1;
    t.viewport[0] = t.viewport[1] = 0;
    t.viewport[2] = p.width;
    t.viewport[3] = p.height;
    return t;
}

// Where a scene point appears in the window, y from the top (as the mouse reports it).
void ToWindow(const Pose& p, V3 q, double& wx, double& wy) {
    const V3 fw = Unit(p.target - p.eye), s = Unit(Cross(fw, p.up)), u = Cross(s, fw);
    const V3 d = q - p.eye;
    const double depth = Dot(d, fw);  // along the view
    const double f = 1 / std::tan(p.fovy * M_PI / 360), aspect = double(p.width) / p.height;
    const double ndc_x = f / aspect * Dot(d, s) / depth, ndc_y = f * Dot(d, u) / depth;
    wx = (ndc_x + 1) / 2 * p.width;
    wy = p.height - (ndc_y + 1) / 2 * p.height;
}

const Pose c_poses[] = {
    {"front", {50, 50, 300}, {50, 50, 50}, {0, 1, 0}, 25, 100, 1000, 800, 600},
    {"above, turned", {-120, 260, 140}, {50, 50, 50}, {0, 0, 1}, 40, 20, 2000, 640, 640},
    {"close, wide", {20, 30, 45}, {60, 55, 40}, {0, 1, 0}, 70, 1, 500, 1024, 500},
};

struct Scene {
    std::vector<float> x, y, z, r;
    void Add(V3 c, float radius) {
        x.push_back(float(c.x));
        y.push_back(float(c.y));
        z.push_back(float(c.z));
        r.push_back(radius);
    }
};

} // namespace

TEST(Picking, TheSphereUnderTheCursorAndTheNearestInLine) {
    for (const Pose& p : c_poses) {
        const ViewTransform t = Camera(p);
        // Three spheres in directions well apart as the camera sees them, at different depths,
        // and a fourth straight behind the first.
        const V3 fw = Unit(p.target - p.eye), s = Unit(Cross(fw, p.up)), u = Cross(s, fw);
        const double reach = std::sqrt(Dot(p.target - p.eye, p.target - p.eye));
        const V3 centres[3] = {p.eye + reach * Unit(fw), p.eye + (0.8 * reach) * Unit(fw + 0.15 * s + 0.05 * u),
                               p.eye + (1.2 * reach) * Unit(fw - 0.1 * s - 0.12 * u)};
        Scene scene;
        for (const V3& c : centres) scene.Add(c, 1.8f);
        scene.Add(centres[0] + 10.0 * Unit(centres[0] - p.eye), 1.8f);
        for (int i = 0; i < 3; ++i) {
            const V3 c = centres[i];
            const double radius = scene.r[size_t(i)];
            // Across the line of sight from the eye to this sphere.
            const V3 side = Unit(Cross(c - p.eye, u));
            struct Click {
                double offset;  // across the line of sight, in radii, at the centre's depth
                int expected;
            };
            // Inside the outline picks the sphere (sphere 0 hides the one behind it), just
            // outside it picks nothing.
            for (const Click& k : {Click{0, i}, Click{0.95, i}, Click{-0.95, i}, Click{1.05, -1}, Click{-1.3, -1}}) {
                double wx, wy;
                ToWindow(p, c + (k.offset * radius) * side, wx, wy);
                Ray ray;
                ASSERT_TRUE(RayThrough(t, wx, wy, ray)) << p.name;
                EXPECT_EQ(NearestHit(ray, scene.x, scene.y, scene.z, scene.r), k.expected)
                    << p.name << ", sphere " << i << ", offset " << k.offset;
            }
        }
        // Without sphere 0 the one behind it is picked; a sphere not drawn (radius 0) never is.
        Scene behind = scene;
        behind.r[0] = 0;
        double wx, wy;
        ToWindow(p, centres[0], wx, wy);
        Ray ray;
        ASSERT_TRUE(RayThrough(t, wx, wy, ray));
        EXPECT_EQ(NearestHit(ray, behind.x, behind.y, behind.z, behind.r), 3) << p.name;
    }
}

// A drag's target: the ray through a point of the plane facing the camera meets that plane at
// that very point, and the view direction is the camera's.
TEST(Picking, DragTargetsLieInThePlaneFacingTheCamera) {
    for (const Pose& p : c_poses) {
        const ViewTransform t = Camera(p);
        double dir[3];
        ViewDirection(t, dir);
        const V3 fw = Unit(p.target - p.eye);
        EXPECT_NEAR(dir[0], fw.x, 1e-9) << p.name;
        EXPECT_NEAR(dir[1], fw.y, 1e-9) << p.name;
        EXPECT_NEAR(dir[2], fw.z, 1e-9) << p.name;
        const V3 particle = {40, 60, 45}, up = Unit(Cross(Cross(fw, p.up), fw));
        const V3 cursor = particle + 7.5 * up;  // a point of the particle's facing plane
        double wx, wy;
        ToWindow(p, cursor, wx, wy);
        Ray ray;
        ASSERT_TRUE(RayThrough(t, wx, wy, ray));
        const double point[3] = {particle.x, particle.y, particle.z};
        double out[3];
        ASSERT_TRUE(OnFacingPlane(ray, point, dir, out));
        EXPECT_NEAR(out[0], cursor.x, 1e-6) << p.name;
        EXPECT_NEAR(out[1], cursor.y, 1e-6) << p.name;
        EXPECT_NEAR(out[2], cursor.z, 1e-6) << p.name;
    }
}

TEST(Picking, ACollapsedViewGivesNoRay) {
    ViewTransform t = Camera(c_poses[0]);
    Ray ray;
    t.viewport[2] = 0;
    EXPECT_FALSE(RayThrough(t, 10, 10, ray));
    t = Camera(c_poses[0]);
    for (double& m : t.modelview) m = 0;
    EXPECT_FALSE(RayThrough(t, 10, 10, ray));
}

// Among thousands: a 20 x 20 x 20 block of touching spheres seen from the front. A click on the
// middle of a front sphere picks it, and a click on where a sphere of the second layer sits (it
// hides behind its column's front sphere) picks that front sphere.
TEST(Picking, TheFrontSphereOfAThickBlock) {
    const Pose& p = c_poses[0];
    const ViewTransform t = Camera(p);
    const int n = 20;
    const double spacing = 3.8;
    Scene block;
    auto index = [n](int ix, int iy, int iz) { return ix + n * (iy + n * iz); };
    auto centre = [&](int ix, int iy, int iz) {
        return V3{50 + (ix - 9.5) * spacing, 50 + (iy - 9.5) * spacing, 50 + (iz - 9.5) * spacing};
    };
    for (int iz = 0; iz < n; ++iz)
        for (int iy = 0; iy < n; ++iy)
            for (int ix = 0; ix < n; ++ix) block.Add(centre(ix, iy, iz), 1.7f);
    int wrong = 0;
    for (int iy = 0; iy < n; ++iy)
        for (int ix = 0; ix < n; ++ix)
            for (int iz : {n - 1, n - 2}) {
                double wx, wy;
                ToWindow(p, centre(ix, iy, iz), wx, wy);
                Ray ray;
                ASSERT_TRUE(RayThrough(t, wx, wy, ray));
                if (NearestHit(ray, block.x, block.y, block.z, block.r) != index(ix, iy, n - 1)) ++wrong;
            }
    EXPECT_EQ(wrong, 0) << "of " << 2 * n * n << " clicks";
}
