/*
 * Turns a window click into a scene-space ray by inverting the product of the view's projection
 * and model-view matrices, then tests that ray against spheres or against a plane that faces the
 * camera. Every matrix here is a column-major double[16]. RayThrough builds the unit-direction ray
 * that NearestHit and OnFacingPlane use, and ViewDirection gives the plane normal that
 * OnFacingPlane expects.
 */
#include "View/picking.h"
#include <cmath>
#include <algorithm>
#include <limits>
#include <utility>

namespace {

// c = a b for column-major 4 x 4 matrices.
void Multiply(const double a[16], const double b[16], double c[16]) {
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            // Multiplies element (row, k) of a by element (k, col) of b; index col * 4 + row
            // addresses column col, row row.
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[col * 4 + k];
            c[col * 4 + row] = s;
        }
}

// Inverse by Gauss-Jordan elimination with partial pivoting; false for a singular matrix.
bool Invert(const double m[16], double inv[16]) {
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[c * 4 + r];
            a[r][c + 4] = r == c ? 1 : 0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        // Written as a negated comparison so that a NaN pivot also counts as singular.
        if (!(std::fabs(a[pivot][c]) > 1e-300)) return false;
        if (pivot != c)
            for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
        const double p = a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            if (f != 0)
                for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) inv[c * 4 + r] = a[r][c + 4];
    return true;
}

// m v for a column-major matrix.
void Apply(const double m[16], const double v[4], double out[4]) {
    for (int row = 0; row < 4; ++row) out[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool Normalise(double v[3]) {
    const double n = std::sqrt(Dot(v, v));
    // Rejects a zero, NaN or infinite length and leaves v unchanged.
    if (!(n > 0) || !std::isfinite(n)) return false;
    for (int k = 0; k < 3; ++k) v[k] /= n;
    return true;
}

} // namespace

bool RayThrough(const ViewTransform& t, double x, double y, Ray& ray) {
    if (t.viewport[2] <= 0 || t.viewport[3] <= 0) return false;
    double pm[16], inv[16];
    // The inverse of projection times model-view maps normalised device coordinates straight back
    // to scene coordinates.
    Multiply(t.projection, t.modelview, pm);
    if (!Invert(pm, inv)) return false;
    // Window to normalised device coordinates; the window's y runs down, the viewport's up.
    const double nx = 2 * (x - t.viewport[0]) / t.viewport[2] - 1;
    // Example: viewport (0, 0, 800, 600) and click (400, 150) give nx = 0 and ny = 2 * 450 / 600 -
    // 1 = 0.5.
    const double ny = 2 * ((t.viewport[3] - y) - t.viewport[1]) / t.viewport[3] - 1;
    double ends[2][3];
    for (int e = 0; e < 2; ++e) {
        // Depth -1 is the near plane and +1 the far plane; dividing by w undoes the perspective.
        const double ndc[4] = {nx, ny, e == 0 ? -1.0 : 1.0, 1.0};
        double p[4];
        Apply(inv, ndc, p);
        if (!(std::fabs(p[3]) > 0)) return false;
        for (int k = 0; k < 3; ++k) ends[e][k] = p[k] / p[3];
    }
    for (int k = 0; k < 3; ++k) {
        ray.origin[k] = ends[0][k];
        ray.direction[k] = ends[1][k] - ends[0][k];
    }
    return Normalise(ray.direction);
}

int NearestHit(const Ray& ray, const std::vector<float>& x, const std::vector<float>& y, const std::vector<float>& z,
               const std::vector<float>& r) {
    int best = -1;
    double best_t = std::numeric_limits<double>::infinity();
    const size_t n = std::min(std::min(x.size(), y.size()), std::min(z.size(), r.size()));
    for (size_t i = 0; i < n; ++i) {
        if (!(r[i] > 0)) continue;
        const double oc[3] = {x[i] - ray.origin[0], y[i] - ray.origin[1], z[i] - ray.origin[2]};
        const double b = Dot(oc, ray.direction);
        // With a unit direction, |origin + t d - centre|^2 = r^2 becomes t^2 - 2 b t + |oc|^2 -
        // r^2 = 0, so t = b ± sqrt(disc). Example: origin 0, d = (0, 0, -1), centre (0, 0, -10)
        // and r = 1 give b = 10, disc = 1 and entry t = 9.
        const double disc = b * b - (Dot(oc, oc) - double(r[i]) * r[i]);
        if (!(disc >= 0)) continue;
        const double root = std::sqrt(disc);
        // The entry point; a sphere cut by the near plane is met where the ray leaves it.
        double t = b - root;
        if (t < 0) t = b + root;
        // A sphere wholly behind the origin gives two negative roots and is skipped; on equal
        // distances the lower index wins.
        if (t >= 0 && t < best_t) {
            best_t = t;
            best = int(i);
        }
    }
    return best;
}

bool OnFacingPlane(const Ray& ray, const double point[3], const double normal[3], double out[3]) {
    const double denom = Dot(ray.direction, normal);
    if (!(std::fabs(denom) > 1e-12)) return false;
    const double d[3] = {point[0] - ray.origin[0], point[1] - ray.origin[1], point[2] - ray.origin[2]};
    // Distance along the ray that solves (point - origin)·n = t (d·n).
    const double t = Dot(d, normal) / denom;
    for (int k = 0; k < 3; ++k) out[k] = ray.origin[k] + t * ray.direction[k];
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

void ViewDirection(const ViewTransform& t, double out[3]) {
    double inv[16];
    out[0] = out[1] = 0;
    out[2] = -1;
    // A singular model-view leaves the default (0, 0, -1).
    if (!Invert(t.modelview, inv)) return;
    // The eye looks along -z of its own frame: that direction taken back to the scene.
    const double forward[4] = {0, 0, -1, 0};
    double v[4];
    // With w = 0 the vector is a direction, so the inverse's translation has no effect on it.
    Apply(inv, forward, v);
    double d[3] = {v[0], v[1], v[2]};
    if (Normalise(d))
        for (int k = 0; k < 3; ++k) out[k] = d[k];
}
